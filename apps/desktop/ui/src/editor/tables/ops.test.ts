import { describe, expect, it } from "vitest";
import { parseTable, type TableModel } from "./model";
import {
  clearCells, copyCells, deleteColumn, deleteRow, escapeCellText, insertColumn, insertRow, isValidGrid, mergeCells, moveColumn,
  moveRow, normalizeCellText, parseClipboard, parseDelimited, parseHtmlTable, pasteCells, setCaption, setCellText,
  setColumnAlignment, setHeaderRule, setRuleStyle, splitCell, findCaption,
} from "./ops";
import { hasHeaderRule, ruleStyleOf, tablePackages, tableRuleLines, writeTable } from "./writer";

function must(source: string): TableModel {
  const model = parseTable(source);
  if (!model || model.readOnly) throw new Error(model?.readOnly ?? "no table");
  return model;
}
function ok(model: TableModel | null): TableModel {
  if (!model) throw new Error("operation refused");
  expect(isValidGrid(model)).toBe(true);
  return model;
}
const plain = "\\begin{tabular}{ll}\n  a & b \\\\\n  c & d \\\\\n\\end{tabular}";

describe("writeTable", () => {
  it("writes an unedited table back byte for byte, whatever its layout", () => {
    const source = "  \\begin{tabular}{|l|c|}%x\n\\hline a&b\\\\[2pt]\n\n  c &   d\\tabularnewline \\hline\\hline\n\n\n\\end{tabular}}";
    expect(writeTable(must(source))).toBe(source);
  });

  it("aligns the rows of an edited table and keeps its terminators and comments", () => {
    const model = must("\\begin{tabular}{ll}\n  a & bb \\\\ % one\n  ccc & d \\\\\n\\end{tabular}");
    const edited = ok(setCellText(model, 0, 0, "a"));
    expect(edited).toBe(model);
    const changed = ok(setCellText(model, 1, 1, "d"));
    expect(changed).toBe(model);
    const dirty = ok(setCellText(model, 1, 1, "e"));
    expect(writeTable(dirty)).toBe("\\begin{tabular}{ll}\n  a   & bb \\\\ % one\n  ccc & e  \\\\\n\\end{tabular}");
  });

  it("lays out rules, last rows and wide characters", () => {
    const model = must("\\begin{tabular}{ll}\n  日本 & x \\\\ \\hline\n  \\hline \\hline\n  y & z\n\n\\end{tabular}");
    const text = writeTable(ok(setCellText(model, 1, 1, "zz")));
    expect(text).toBe("\\begin{tabular}{ll}\n  日本 & x  \\\\\n  \\hline\n  \\hline \\hline\n  y    & zz\n\\end{tabular}");
  });

  it("writes merged cells with their wrappers and widens spanned columns", () => {
    const model = ok(mergeCells(must("\\begin{tabular}{|l|c|r|}\n  a & b & c \\\\\n  d & e & f \\\\\n\\end{tabular}"), { top: 0, bottom: 1, left: 1, right: 2 }));
    const cell = model.rows[0]!.cells[1]!;
    expect([cell.columnSpec, cell.multirow, cell.placeholders, cell.content]).toEqual(["c|", { vpos: "", options: "{*}" }, ["\\multicolumn{2}{c|}{}"], "b c e f"]);
    expect(writeTable(model)).toBe(
      "\\begin{tabular}{|l|c|r|}\n  a & \\multicolumn{2}{c|}{\\multirow{2}{*}{b c e f}} \\\\\n  d & \\multicolumn{2}{c|}{}                         \\\\\n\\end{tabular}",
    );
    expect(tablePackages(model)).toEqual(["multirow"]);
    const split = ok(splitCell(model, 1, 2));
    expect(split.rows.map((row) => row.cells.map((c) => c?.content))).toEqual([["a", "b c e f", ""], ["d", "", ""]]);
    expect(split.rows[0]!.cells[1]!.multirow).toBeNull();
  });
});

describe("rule styles", () => {
  it.each([
    ["booktabs", ["\\toprule", "a & b \\\\", "\\midrule", "c & d \\\\", "\\bottomrule"], ["booktabs"]],
    ["lines", ["\\hline", "a & b \\\\", "\\hline", "c & d \\\\", "\\hline"], []],
  ] as const)("switches a rule-less table to %s", (style, lines, packages) => {
    const model = ok(setRuleStyle(must(plain), style));
    expect(writeTable(model)).toBe(["\\begin{tabular}{ll}", ...lines.map((line) => "  " + line), "\\end{tabular}"].join("\n"));
    expect(tablePackages(model)).toEqual(packages);
    expect(ruleStyleOf(model)).toBe(style);
    expect(hasHeaderRule(model)).toBe(true);
  });

  it("turns \\hline under every row into booktabs rules and drops the bars", () => {
    const model = ok(setRuleStyle(must("\\begin{tabular}{|l|l|}\n  \\hline\\hline\n  a & b \\\\ \\hline\n  c & d \\\\ \\cline{1-2}\n  \\hline\n\\end{tabular}"), "booktabs"));
    expect(writeTable(model)).toBe("\\begin{tabular}{ll}\n  \\toprule\n  a & b \\\\\n  \\midrule\n  c & d \\\\\n  \\cmidrule(lr){1-2}\n  \\bottomrule\n\\end{tabular}");
    const back = ok(setRuleStyle(model, "lines"));
    expect(back.gaps[2]!.map((item) => item.kind === "rule" && item.name)).toEqual(["cline", "hline"]);
    expect(ruleStyleOf(ok(setRuleStyle(back, "none")))).toBe("none");
  });

  it("adds only top and bottom rules to a one-row table", () => {
    const model = ok(setRuleStyle(must("\\begin{tabular}{l}\na \\\\\n\\end{tabular}"), "lines"));
    expect(model.gaps.map((gap) => gap.length)).toEqual([1, 1]);
  });

  it("toggles the header rule", () => {
    const on = ok(setHeaderRule(must(plain), true));
    expect(on.gaps[1]).toMatchObject([{ kind: "rule", name: "midrule" }]);
    expect(hasHeaderRule(ok(setHeaderRule(on, false)))).toBe(false);
    expect(setHeaderRule(must("\\begin{tabular}{l}\na \\\\\n\\end{tabular}"), true)).toBeNull();
  });

  it("draws rule lines: \\hline\\hline as one double rule, partial rules over their columns", () => {
    const model = must("\\begin{tabular}{lll}\na & b & c \\\\\n\\hline\\hline\n\\cmidrule(l){2-3}\nd & e & f \\\\\n\\end{tabular}");
    expect(tableRuleLines(model)[1]).toEqual([
      { weight: "light", from: 0, to: 2, trimLeft: false, trimRight: false, double: true },
      { weight: "light", from: 1, to: 2, trimLeft: true, trimRight: false, double: false },
    ]);
  });
});

describe("cell text", () => {
  it.each([
    ["a & b", "a \\& b"],
    ["50%", "50\\%"],
    ["#1", "\\#1"],
    ["x \\\\ y", "x \\newline y"],
    ["x \\\\[2pt]", "x \\newline"],
    ["{a", "{a}"],
    ["a}", "a"],
    ["a\r\nb\tc", "a b c"],
    ["\\& stays", "\\& stays"],
    ["ends in a \\", "ends in a \\textbackslash{}"],
  ])("stores typed %j as %j", (typed, stored) => {
    expect(normalizeCellText(typed)).toBe(stored);
  });

  it("escapes plain text from other programs", () => {
    expect(escapeCellText(" a_b & 50% ~ ^ {x} \\ $ # ")).toBe("a\\_b \\& 50\\% \\textasciitilde{} \\textasciicircum{} \\{x\\} \\textbackslash{} \\$ \\#");
  });
});

describe("rows and columns", () => {
  const merged = "\\begin{tabular}{ll}\n\\toprule\n\\multirow{2}{*}{x} & a \\\\\n & b \\\\\n\\midrule\nc & d \\\\\n\\bottomrule\n\\end{tabular}";

  it("grows a \\multirow when a row goes between its rows, not below it", () => {
    const inside = ok(insertRow(must(merged), 1));
    expect(inside.rows[0]!.cells[0]!.rowspan).toBe(3);
    expect(writeTable(inside)).toContain("\\multirow{3}{*}{x}");
    expect(ok(insertRow(must(merged), 2)).rows[0]!.cells[0]!.rowspan).toBe(2);
  });

  it("appends a row above the bottom rule and ends the old last row", () => {
    const ruled = ok(insertRow(must("\\begin{tabular}{ll}\n  a & b \\\\\n  \\bottomrule\n\\end{tabular}"), 1));
    expect(writeTable(ruled)).toBe("\\begin{tabular}{ll}\n  a & b \\\\\n    &   \\\\\n  \\bottomrule\n\\end{tabular}");
    const open = ok(insertRow(must("\\begin{tabular}{ll}\n  a & b \\\\\n  c & d\n\\end{tabular}"), 2));
    expect(writeTable(open)).toBe("\\begin{tabular}{ll}\n  a & b \\\\\n  c & d \\\\\n    &   \\\\\n\\end{tabular}");
  });

  it("moves a merged cell down when its first row goes", () => {
    const model = ok(deleteRow(must(merged), 0));
    const cell = model.rows[0]!.cells[0]!;
    expect([cell.content, cell.rowspan, cell.multirow]).toEqual(["x", 1, null]);
    expect(model.gaps[0]).toMatchObject([{ name: "toprule" }]);
  });

  it("keeps the heavier rule when the row between two rules goes", () => {
    const model = ok(deleteRow(must("\\begin{tabular}{l}\na \\\\\n\\midrule\nb \\\\\n\\bottomrule\n\\end{tabular}"), 1));
    expect(model.gaps[1]).toMatchObject([{ name: "bottomrule" }]);
  });

  it.each([
    ["deleting the only row", (m: TableModel) => deleteRow(m, 0)],
    ["deleting the only column", (m: TableModel) => deleteColumn(m, 0)],
    ["an index out of range", (m: TableModel) => insertRow(m, 5)],
  ])("refuses %s", (_name, run) => {
    expect(run(must("\\begin{tabular}{l}\na \\\\\n\\end{tabular}"))).toBeNull();
  });

  it("refuses to move a row a merged cell covers, moves others with their terminators", () => {
    expect(moveRow(must(merged), 1, 2)).toBeNull();
    const moved = ok(moveRow(must("\\begin{tabular}{l}\na \\\\\nb\n\\end{tabular}"), 1, 0));
    expect(moved.rows.map((row) => [row.cells[0]!.content, row.end])).toEqual([["b", "\\\\"], ["a", "\\\\"]]);
  });

  it("inserts, deletes and moves columns with the format and partial rules", () => {
    const model = must("\\begin{tabular}{|l|r|}\na & b \\\\\n\\cline{2-2}\n\\end{tabular}");
    const wider = ok(insertColumn(model, 1));
    expect(writeTable(wider).split("\n")[0]).toBe("\\begin{tabular}{|l|l|r|}");
    expect(wider.gaps[1]).toMatchObject([{ from: 3, to: 3 }]);
    const narrower = ok(deleteColumn(wider, 0));
    expect(writeTable(narrower).split("\n")[0]).toBe("\\begin{tabular}{|l|r|}");
    const swapped = ok(moveColumn(model, 0, 1));
    expect(swapped.rows[0]!.cells.map((c) => c!.content)).toEqual(["b", "a"]);
    expect(swapped.gaps[1]).toMatchObject([{ from: 1, to: 1 }]);
    expect(ok(deleteColumn(model, 1)).gaps[1]).toEqual([]);
  });

  it("sets a column's alignment", () => {
    const model = must("\\begin{tabular}{>{\\centering\\arraybackslash}p{2cm}l}\na & b \\\\\n\\end{tabular}");
    expect(ok(setColumnAlignment(model, 0, "right")).spec.columns[0]!.raw).toBe("r");
    expect(ok(setColumnAlignment(model, 1, "paragraph")).spec.columns[1]!.raw).toBe("p{3cm}");
    expect(setColumnAlignment(model, 1, "left")).toBe(model);
  });
});

describe("captions", () => {
  const long = "\\begin{longtable}{l}\n\\caption[Short]{Results}\\label{tab:r}\\\\\na \\\\\n\\end{longtable}";
  it("reads and replaces only the caption's text", () => {
    expect(findCaption(must(long))).toEqual({ gap: 0, item: 0, text: "Results", label: "tab:r" });
    const model = ok(setCaption(must(long), "New  results"));
    expect(writeTable(model)).toContain("\\caption[Short]{New results}\\label{tab:r}\\\\");
  });
  it.each([
    ["50% up", "50\\% up"],
    ["ends in \\", "ends in \\textbackslash{}"],
    ["{open", "{open}"],
  ])("writes a typed caption %j safely as %j", (typed, written) => {
    expect(findCaption(ok(setCaption(must(long), typed)))!.text).toBe(written);
  });
});

describe("clipboard", () => {
  it("copies a rectangle as tab-separated text and pastes it, growing the table", () => {
    const model = must(plain);
    expect(copyCells(model, { top: 0, bottom: 1, left: 1, right: 0 })).toBe("a\tb\nc\td");
    const grown = ok(pasteCells(model, 1, 1, [["x", "y"], ["z", "50%"]]));
    expect(grown.rows.map((row) => row.cells.map((c) => c!.content))).toEqual([["a", "b", ""], ["c", "x", "y"], ["", "z", "50\\%"]]);
    expect(grown.rows[1]!.end).toBe("\\\\");
    expect(pasteCells(model, 0, 0, [[]])).toBeNull();
  });

  it("ends the old last row when a paste adds rows below it", () => {
    const grown = ok(pasteCells(must("\\begin{tabular}{ll}\n  a & b\n\\end{tabular}"), 0, 0, [["x", "y"], ["z", "w"]]));
    expect(writeTable(grown)).toBe("\\begin{tabular}{ll}\n  x & y \\\\\n  z & w \\\\\n\\end{tabular}");
  });

  it("clears cells, or returns the same model when all are empty", () => {
    const model = must(plain);
    expect(ok(clearCells(model, { top: 0, bottom: 0, left: 0, right: 1 })).rows[0]!.cells.map((c) => c!.content)).toEqual(["", ""]);
    const empty = ok(clearCells(model, { top: 0, bottom: 1, left: 0, right: 1 }));
    expect(clearCells(empty, { top: 0, bottom: 1, left: 0, right: 1 })).toBe(empty);
  });

  it.each([
    ["the grid's own copy", "a\\&b\tc\n", "", "a\\&b\tc", { cells: [["a\\&b", "c"]], latex: true }],
    ["tab-separated text", "a\tb\r\nc\td\n\n", "", null, { cells: [["a", "b"], ["c", "d"]], latex: false }],
    ["CSV with quotes", 'a,"b,""c"""\nd,e', "", null, { cells: [["a", 'b,"c"'], ["d", "e"]], latex: false }],
    ["one field per line", "a\nb", "", null, { cells: [["a"], ["b"]], latex: false }],
    ["a single value", "word", "", null, null],
    ["an HTML table", "x", "<TABLE><tr><th colspan=2>A &amp; B</th></tr><tr><td>c<br>d</td><td>&#x1F600;</td></tr></table>", null, { cells: [["A & B", ""], ["c\nd", "😀"]], latex: false }],
  ])("reads %s", (_name, text, html, last, expected) => {
    expect(parseClipboard(text, html, last)).toEqual(expected);
  });

  it("reads HTML row spans and bad numeric entities without throwing", () => {
    expect(parseHtmlTable("<table><tr><td rowspan=2>a</td><td>b</td></tr><tr><td>&#x110000;&#xD800;&#99999999999;</td></tr></table>")).toEqual([
      ["a", "b"],
      ["", "\ufffd\ufffd\ufffd"],
    ]);
    expect(parseDelimited("a,b\n,\n", ",")).toEqual([["a", "b"]]);
  });
});
