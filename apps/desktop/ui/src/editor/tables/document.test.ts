import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { buildBlocks } from "../blocks/model";
import { blocksExtension } from "../blocks/modeSet";
import type { BlocksContext } from "../blocks/render";
import { latexSupport } from "../grammar/language";
import { parsedState } from "../testing";
import {
  findTablesInBlock, isCellSafeText, mathAtCellPosition, minimalTextChanges, parseTableCached, pipeRowCells, pipeTableText, snippetCaretOffset,
  tableEditChanges, writeTableRead, type TableBlock, type TablesRuntime,
} from "./document";
import { parseTable } from "./model";
import { writeTable } from "./writer";
import { setCellText, mergeCells } from "./ops";

const lines = (...rows: string[]) => rows.join("\n");
const state = (doc: string) => parsedState({ doc, extensions: latexSupport() });

describe("finding tables", () => {
  const doc = lines(
    "\\begin{table}[h]",
    "\\centering",
    "\\begin{tabular}{ll}",
    "a & b \\\\",
    "\\end{tabular}",
    "% \\begin{tabular}{l}",
    "\\begin{minipage}{0.4\\linewidth}",
    "  \\begin{tabular}{l}",
    "  c \\\\",
    "  \\end{tabular}",
    "\\end{minipage}",
    "\\end{table}",
    "",
    "\\begin{longtable}{ll}",
    "x & y \\\\",
    "\\end{longtable}",
  );
  const s = state(doc);
  const blocks = buildBlocks(s);

  it("finds every tabular of a float, also inside a minipage, and skips a commented one", () => {
    const float = blocks.find((block) => block.name === "table")!;
    const ranges = findTablesInBlock(s, float);
    expect(ranges.map((range) => [doc.slice(range.from, range.to).split("\n")[0], range.centered])).toEqual([
      ["\\begin{tabular}{ll}", true],
      ["  \\begin{tabular}{l}", true],
    ]);
  });

  it("makes a bare longtable a table block of its own with whole lines", () => {
    const bare = blocks.filter((block) => block.family === "table" && block.name !== "table");
    expect(bare.map((block) => [block.name, doc.slice(block.from, block.to)])).toEqual([["longtable", "\\begin{longtable}{ll}\nx & y \\\\\n\\end{longtable}"]]);
  });

  it("keeps parsed models in a cache keyed by text", () => {
    const text = "\\begin{tabular}{l}\na \\\\\n\\end{tabular}";
    expect(parseTableCached(text)).toBe(parseTableCached(text));
  });
});

describe("writing edits back", () => {
  it.each([
    ["one changed character", "a & b \\\\\nc & d", "a & x \\\\\nc & d", [{ from: 14, to: 15, insert: "x" }]],
    ["two changed lines", "a & b\nc & d", "a & bb\nc & dd", [{ from: 15, to: 15, insert: "b" }, { from: 21, to: 21, insert: "d" }]],
    ["an added line", "a\nb\nc", "a\nb\nx\nc", [{ from: 14, to: 14, insert: "x\n" }]],
    ["equal texts", "a", "a", []],
  ])("changes only %s", (_name, before, after, expected) => {
    expect(minimalTextChanges(before, after, 10)).toEqual(expected);
  });

  const doc = lines("\\documentclass{article}", "\\begin{document}", "\\begin{tabular}{ll}", "a & b \\\\", "c & d \\\\", "\\end{tabular}", "\\end{document}");
  const at = doc.indexOf("\\begin{tabular}");
  const table = parseTableCached(doc.slice(at, doc.indexOf("\\end{tabular}") + "\\end{tabular}".length))!;

  it("drops an edit made against a table the document no longer holds", () => {
    const changed = state(doc.replace("c & d", "c & e"));
    expect(tableEditChanges(changed, at, table, setCellText(table, 0, 0, "z")!, true)).toBeNull();
  });

  it("loads multirow in the root file in the same change, and asks the root for it elsewhere", () => {
    const merged = mergeCells(table, { top: 0, bottom: 1, left: 0, right: 1 })!;
    const root = tableEditChanges(state(doc), at, table, merged, true)!;
    expect(root.rootPackages).toEqual([]);
    const line = doc.indexOf("\\begin{document}");
    expect(root.changes[0]).toEqual({ from: line, to: line, insert: "\\usepackage{multirow}\n" });
    const other = tableEditChanges(state(doc), at, table, merged, false)!;
    expect(other.rootPackages).toEqual(["multirow"]);
    expect(other.changes.every((change) => change.from >= at)).toBe(true);
  });
});

describe("one cell's commits on a table written here", () => {
  // The first commit lays each table out whole; the later ones start from text the writer made,
  // where a one-row rewrite and reread may stand in for the whole table's.
  const cases: [string, string, [number, number, string][]][] = [
    ["same width", lines("\\begin{tabular}{lr}", "  \\toprule", "  Name & 12 \\\\", "  \\midrule", "  Bob & 7 \\\\", "  Eve & 100 \\\\", "  \\bottomrule", "\\end{tabular}"), [[1, 1, "8"], [1, 1, "9"]]],
    ["a wider cell", lines("\\begin{tabular}{ll}", "a & b \\\\", "c & d \\\\", "\\end{tabular}"), [[0, 0, "x"], [1, 0, "much wider"]]],
    ["the only widest cell narrower", lines("\\begin{tabular}{ll}", "long text & b \\\\", "c & d \\\\", "\\end{tabular}"), [[1, 1, "e"], [0, 0, "s"]]],
    ["one of two widest cells narrower", lines("\\begin{tabular}{ll}", "wide & b \\\\", "also & d \\\\", "\\end{tabular}"), [[1, 1, "e"], [0, 0, "s"], [1, 0, "t"]]],
    ["a comment after the row", lines("\\begin{tabular}{ll}", "a & b \\\\ % first", "c & d \\\\", "\\end{tabular}"), [[1, 0, "x"], [0, 1, "y"]]],
    ["a rule after the row", lines("\\begin{tabular}{ll}", "a & b \\\\ \\hline", "c & d \\\\", "\\end{tabular}"), [[1, 0, "x"], [0, 1, "y"]]],
    ["a colour before the row", lines("\\begin{tabular}{ll}", "\\rowcolor{gray} a & b \\\\", "c & d \\\\", "\\end{tabular}"), [[1, 0, "x"], [0, 1, "y"]]],
    ["merged cells", lines("\\begin{tabular}{lll}", "\\multicolumn{2}{c}{ab} & c \\\\", "d & e & f \\\\", "\\end{tabular}"), [[1, 2, "x"], [1, 0, "y"]]],
    ["a row with places left out", lines("\\begin{tabular}{lll}", "a & b & c \\\\", "d \\\\", "\\end{tabular}"), [[0, 0, "x"], [1, 2, "z"]]],
    ["a last row without its break", lines("\\begin{tabular}{ll}", "a & b \\\\", "c & d", "\\end{tabular}"), [[0, 0, "x"], [1, 1, "y"]]],
    ["text that needs escaping", lines("\\begin{tabular}{ll}", "a & b \\\\", "c & d \\\\", "\\end{tabular}"), [[0, 0, "x"], [1, 1, "R&D 50%"]]],
    ["a caption typed into a one-column table", lines("\\begin{longtable}{l}", "a \\\\", "b \\\\", "\\end{longtable}"), [[0, 0, "x"], [1, 0, "\\caption{c}"]]],
  ];
  it.each(cases)("%s: the text and its reading are those of the whole table", (_, text, edits) => {
    let model = parseTableCached(text)!;
    for (const [row, column, value] of edits) {
      const next = setCellText(model, row, column, value)!;
      // The whole table written first, so what the writer keeps for later edits is its own.
      const whole = writeTable({ ...next });
      const written = writeTableRead(next);
      expect(written).toBe(whole);
      model = parseTableCached(written)!;
      expect(model).toEqual(parseTable(written));
    }
  });
});

describe("cell support", () => {
  it.each([
    ["x", true],
    ["\\textbf{x}", true],
    ["\\begin{equation}x\\end{equation}", false],
    ["a\nb", false],
    ["\\section{x}", false],
    ["\\sectionmark", true],
    ["$$x$$", false],
  ])("judges %j safe for a cell: %s", (text, safe) => {
    expect(isCellSafeText(text)).toBe(safe);
  });

  it("places the caret of a snippet and finds inline math", () => {
    expect(snippetCaretOffset("\\textbf{}")).toBe(8);
    expect(snippetCaretOffset("a  b")).toBe(2);
    expect(snippetCaretOffset("ab")).toBe(2);
    expect(mathAtCellPosition("a $x^2$ b", 4)).toMatchObject({ from: 2, to: 7, latex: "x^2", display: false });
    expect(mathAtCellPosition("a \\(y\\) b", 1)).toBeNull();
  });

  it.each([
    ["| a | b |", ["a", "b"]],
    ["  |one|two \\| three|  ", ["one", "two \\| three"]],
    ["| --- | :-: |", null],
    ["a | b", null],
  ])("reads the Markdown row %j", (line, cells) => {
    expect(pipeRowCells(line)).toEqual(cells);
  });

  it("writes typed Markdown cells as safe cell text", () => {
    const text = pipeTableText(["R&D", "50%", "a \\| b", "end\\"], "", "  ");
    expect(text.split("\n")[5]).toBe("    R\\&D & 50\\% & a \\textbar{} b & end\\textbackslash{} \\\\");
  });
});

describe("in the editor", () => {
  const views: EditorView[] = [];
  afterEach(() => {
    views.splice(0).forEach((view) => view.destroy());
    document.body.replaceChildren();
  });

  function editor(doc: string, runtime: TablesRuntime, head = doc.length) {
    const context: BlocksContext = {
      path: () => "main.tex", visual: () => false, inline: () => null, host: () => null, outline: () => null, tables: () => runtime,
    };
    const view = new EditorView({
      state: parsedState({ doc, selection: EditorSelection.cursor(head), extensions: [latexSupport(), blocksExtension(context).extension] }),
      parent: document.body.appendChild(document.createElement("div")),
    });
    views.push(view);
    return view;
  }

  function runtime(records: TableBlock[], root = true): TablesRuntime {
    return {
      host: {
        mount(_element, block) {
          records.push(block);
          return { update: (next) => records.push(next), focus: () => true, destroy: () => {} };
        },
      },
      isRoot: () => root,
      rootPreamble: vi.fn(),
      renderMath: (latex) => latex,
      macrosKey: () => "",
    };
  }

  it("draws a grid for a tabular and writes a cell edit back as one small change", () => {
    const records: TableBlock[] = [];
    const doc = lines("\\begin{table}", "\\begin{tabular}{ll}", "a & b \\\\", "\\end{tabular}", "\\end{table}", "");
    const view = editor(doc, runtime(records));
    expect(view.dom.querySelectorAll(".cm-table-grid")).toHaveLength(1);
    const block = records[records.length - 1]!;
    expect(block.apply(setCellText(block.table, 0, 1, "b & c")!)).toBe(true);
    expect(view.state.doc.toString()).toContain("a & b \\& c \\\\");
    // The record that edit was made from is stale now.
    expect(block.apply(setCellText(block.table, 0, 0, "z")!)).toBe(false);
  });

  it("turns a Markdown row into a booktabs table with booktabs loaded, and leaves a separator row alone", () => {
    const doc = lines("\\documentclass{article}", "\\begin{document}", "| Name | Size |", "\\end{document}");
    const end = doc.indexOf("|\n\\end") + 1;
    const view = editor(doc, runtime([]), end);
    const enter = (target: EditorView) => {
      const event = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
      target.contentDOM.dispatchEvent(event);
    };
    enter(view);
    const text = view.state.doc.toString();
    expect(text).toContain("\\usepackage{booktabs}\n\\begin{document}");
    expect(text).toContain(lines(
      "\\begin{table}[htbp]",
      "  \\centering",
      "  \\caption{}",
      "  \\begin{tabular}{ll}",
      "    \\toprule",
      "    Name & Size \\\\",
      "    \\midrule",
      "         &      \\\\",
      "    \\bottomrule",
      "  \\end{tabular}",
      "\\end{table}",
    ));
    const separator = lines("\\begin{document}", "| --- | --- |", "\\end{document}");
    const other = editor(separator, runtime([]), separator.indexOf("|\n\\end") + 1);
    enter(other);
    expect(other.state.doc.toString()).not.toContain("tabular");
  });
});
