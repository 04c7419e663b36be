import { describe, expect, it } from "vitest";
import { findMergeAnchor, parseColumnSpec, parseTable, writeColumnSpec, type TableModel } from "./model";

const tabular = (spec: string, body: string) => `\\begin{tabular}{${spec}}\n${body}\n\\end{tabular}`;

function must(source: string): TableModel {
  const model = parseTable(source);
  if (!model) throw new Error("no table");
  return model;
}

const contents = (model: TableModel) => model.rows.map((row) => row.cells.map((cell) => (cell ? cell.content : null)));

describe("parseTable reads real tables", () => {
  it("reads a booktabs table with its rules, rows and indentation", () => {
    const model = must(
      "  \\begin{tabular}{lrr}\n    \\toprule\n    Name & Mass & Size \\\\\n    \\midrule\n    Ada & 12 & 3 \\\\ % first\n    \\bottomrule\n  \\end{tabular}",
    );
    expect(model.readOnly).toBeNull();
    expect(contents(model)).toEqual([["Name", "Mass", "Size"], ["Ada", "12", "3"]]);
    expect(model.bodyIndent).toBe("    ");
    expect(model.footIndent).toBe("  ");
    expect(model.rows[1]!.comment).toBe("% first");
    expect(model.gaps.map((gap) => gap.map((item) => (item.kind === "rule" ? item.name : item.kind)))).toEqual([["toprule"], ["midrule"], ["bottomrule"]]);
  });

  it.each([
    ["a last row without terminator", tabular("ll", "a & b \\\\\nc & d"), [["a", "b"], ["c", "d"]]],
    ["a trailing empty cell", tabular("ll", "a & b & \\\\"), [["a", "b"]]],
    ["a short row", tabular("lll", "a \\\\"), [["a", "", ""]]],
    ["a nested row break inside braces", tabular("ll", "a & \\textbf{b \\\\ c} \\\\"), [["a", "\\textbf{b \\\\ c}"]]],
    ["escaped specials", tabular("ll", "50\\% & \\& \\\\"), [["50\\%", "\\&"]]],
  ])("reads %s", (_name, source, expected) => {
    const model = must(source);
    expect(model.readOnly).toBeNull();
    expect(contents(model)).toEqual(expected);
  });

  it("marks missing places absent", () => {
    const model = must(tabular("lll", "a \\\\"));
    expect(model.rows[0]!.cells.map((cell) => cell!.absent)).toEqual([false, true, true]);
  });

  it.each([
    ["\\verb", tabular("ll", "\\verb|x| & b \\\\"), "This table uses \\verb, which the grid can't edit safely."],
    ["a stray \\end", tabular("ll", "a \\end{x} & b \\\\"), "This table has an unmatched \\end."],
    ["a stray brace", tabular("ll", "a } & b \\\\"), "This table has an unmatched closing brace."],
    ["a comment inside a row", tabular("ll", "a % note\n & b \\\\"), "This table has comments inside a row."],
    ["a blank line inside a row", tabular("ll", "a &\n\n b \\\\"), "This table has a blank line inside a row."],
    ["an open group", tabular("ll", "a & {b \\\\"), "This table has unbalanced braces."],
    ["a bad \\multicolumn", tabular("ll", "\\multicolumn{02}{c}{x} \\\\"), "This table has a \\multicolumn the grid can't read."],
    ["a bad \\multirow", tabular("ll", "\\multirow{x}{*}{y} & b \\\\"), "This table has a \\multirow the grid can't read."],
    ["too many cells", tabular("ll", "a & b & c \\\\"), "Row 1 has more cells than the table has columns."],
    ["content under a \\multirow", tabular("ll", "\\multirow{2}{*}{x} & a \\\\\ny & b \\\\"), "Merged cells in row 2 overlap other content."],
    ["a wide \\multicolumn", tabular("ll", "a & \\multicolumn{2}{c}{x} \\\\"), "A merged cell in row 1 runs past the last column."],
    ["a tall \\multirow", tabular("ll", "\\multirow{3}{*}{x} & a \\\\\n & b \\\\"), "A merged cell in row 1 runs past the last row."],
    ["overlapping \\multirows", tabular("ll", "a & \\multirow{2}{*}{x} \\\\\n\\multicolumn{2}{c}{\\multirow{2}{*}{y}} \\\\\n\\multicolumn{2}{c}{} \\\\"), "Merged cells in row 2 overlap each other."],
    ["a partial rule past the columns", tabular("ll", "a & b \\\\\n\\cline{2-3}"), "A partial rule in this table reaches past its columns."],
    ["a bad column format", tabular("l|>{x}|", "a \\\\"), "The grid doesn't understand this column format."],
  ])("makes a table with %s read-only with its message", (_name, source, message) => {
    expect(must(source).readOnly).toBe(message);
  });

  it.each([
    ["a comment before \\begin", "% \\begin{tabular}{ll}\na \\\\\n\\end{tabular}"],
    ["another environment", "\\begin{tikzpicture}{ll}\n\\end{tikzpicture}"],
    ["no \\end", "\\begin{tabular}{ll}\na & b \\\\"],
    ["an unclosed option", "\\begin{tabular}[t{ll}\n\\end{tabular}"],
    ["a missing width of tabularx", "\\begin{tabularx}{lX}\n\\end{tabularx}"],
  ])("is not a table with %s", (_name, source) => {
    expect(parseTable(source)).toBeNull();
  });

  it("reads merged cells: a \\multicolumn covers its places, a \\multirow stores its fillers", () => {
    const model = must(tabular("lll", "\\multicolumn{2}{c|}{Total} & 3 \\\\\n\\multicolumn{2}{c}{\\multirow{2}{*}{x}} & a \\\\\n\\multicolumn{2}{c}{} & b \\\\"));
    expect(model.readOnly).toBeNull();
    expect(model.rows[0]!.cells[1]).toBeNull();
    const total = model.rows[0]!.cells[0]!;
    expect([total.colspan, total.columnSpec, total.content]).toEqual([2, "c|", "Total"]);
    const merged = model.rows[1]!.cells[0]!;
    expect([merged.colspan, merged.rowspan, merged.multirow, merged.placeholders]).toEqual([2, 2, { vpos: "", options: "{*}" }, ["\\multicolumn{2}{c}{}"]]);
    expect(findMergeAnchor(model, 2, 1)).toEqual({ row: 1, column: 0 });
    expect(findMergeAnchor(model, 2, 2)).toEqual({ row: 2, column: 2 });
  });

  it("reads row prefixes, captions and rules of a longtable", () => {
    const model = must(
      "\\begin{longtable}{ll}\n\\caption{Results}\\label{tab:r}\\\\\n\\hline\\hline\n\\rowcolor{gray!10} a & b \\\\\n\\cline{2-3}\n\\cline{2}\n\\cline{a-b}\n\\endhead\n\\end{longtable}",
    );
    expect(model.readOnly).toBe("A partial rule in this table reaches past its columns.");
    const fixed = must("\\begin{longtable}{lll}\n\\caption{Results}\\label{tab:r}\\\\\n\\hline\\hline\n\\rowcolor{gray!10} a & b & c \\\\\n\\cline{2-3}\n\\cline{3}\n\\cline{a-b}\n\\end{longtable}");
    expect(fixed.readOnly).toBeNull();
    expect(fixed.gaps[0]).toMatchObject([
      { kind: "raw", text: "\\caption{Results}\\label{tab:r}\\\\" },
      { kind: "rule", name: "hline", inline: false },
      { kind: "rule", name: "hline", inline: true },
    ]);
    expect(fixed.rows[0]!.prefix).toBe("\\rowcolor{gray!10}");
    expect(fixed.rows[0]!.cells[0]!.content).toBe("a");
    expect(fixed.gaps[1]).toMatchObject([
      { kind: "rule", name: "cline", from: 2, to: 3 },
      { kind: "rule", name: "cline", from: 3, to: 3 },
      { kind: "raw", text: "\\cline{a-b}" },
    ]);
  });

  it("keeps a comment after the column format as the first gap's inline comment", () => {
    const model = must("\\begin{tabular}{ll} % cols\na & b \\\\\n\\end{tabular}");
    expect(model.gaps[0]).toEqual([{ kind: "comment", text: "% cols", inline: true, space: " " }]);
  });
});

describe("parseColumnSpec", () => {
  it.each([
    ["*{3}{c|}", ["c", "c", "c"], ["", "|", "|", "|"]],
    ["|l|c|r|", ["l", "c", "r"], ["|", "|", "|", "|"]],
    ["@{}lS[table-format=2.1]@{}", ["l", "S[table-format=2.1]"], ["@{}", "", "@{}"]],
    [">{\\centering\\arraybackslash}p{3cm}<{x}", [">{\\centering\\arraybackslash}p{3cm}<{x}"], ["", ""]],
  ])("reads %s", (text, raws, separators) => {
    const spec = parseColumnSpec(text)!;
    expect(spec.columns.map((column) => column.raw)).toEqual(raws);
    expect(spec.separators).toEqual(separators);
    expect(writeColumnSpec(spec)).toBe(text.startsWith("*") ? "c|c|c|" : text);
  });

  it("reads what a column means", () => {
    const [p, x, w, s] = parseColumnSpec(">{\\centering\\arraybackslash}p{3cm}>{\\raggedleft}Xw{r}{2em}S")!.columns;
    expect(p).toMatchObject({ align: "paragraph", width: "3cm", text: "center" });
    expect(x).toMatchObject({ align: "fill", text: "right" });
    expect(w).toMatchObject({ align: "right", width: "2em" });
    expect(s).toMatchObject({ align: "number", text: "center" });
  });

  it.each(["*{65}{c}", "", "p", ">{x}|l", "l<{x}|<{y}", "*{a}{c}", "l?"])("refuses %j", (text) => {
    expect(parseColumnSpec(text)).toBeNull();
  });
});
