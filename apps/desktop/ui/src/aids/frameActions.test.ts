import { describe, expect, it } from "vitest";
import { cheatSheetEntry } from "../editor/cheatsheet/entries";
import { symbols } from "../editor/symbols/symbols";
import { addReviewComment, afterStrikethrough, applyEquation, equationChange, insertCheatEntry, insertSymbol, markSelection, resolveAll, type AidContext } from "./frameActions";

const root = "\\documentclass{article}\n\\begin{document}\nSome text here.\n\\end{document}\n";

// Files as strings, the editor on the active one.
function fixture(files: Record<string, string>, active: string, selection: { from: number; to: number; cell?: boolean; math?: boolean }) {
  let sel = { ...selection };
  const notices: string[] = [];
  const ctx: AidContext = {
    active,
    root: "main.tex",
    activeText: () => files[active]!,
    rootText: async () => files["main.tex"] ?? null,
    setRootText: (text) => {
      files["main.tex"] = text;
    },
    info: (message, title) => notices.push(`${title}: ${message}`),
    hint: (message) => notices.push(message),
    editor: {
      selection: () => ({ ...sel, text: files[active]!.slice(sel.from, sel.to) }),
      insertText: (text) => {
        const t = files[active]!;
        files[active] = t.slice(0, sel.from) + text + t.slice(sel.to);
        const caret = text.indexOf("{}") >= 0 ? text.indexOf("{}") + 1 : text.length;
        sel = { from: sel.from + caret, to: sel.from + caret };
      },
      replaceRange: (from, to, text) => {
        const t = files[active]!;
        files[active] = t.slice(0, from) + text + t.slice(to);
        sel = { from: from + text.length, to: from + text.length };
      },
      selectRange: (from, to) => {
        sel = { from, to };
      },
      applyText: (path, text) => {
        files[path] = text;
        return true;
      },
      focus: () => {},
    },
  };
  return { ctx, files, notices, selection: () => sel };
}

const count = (text: string, part: string) => text.split(part).length - 1;

describe("inserting symbols and entries", () => {
  it.each<[string, string, boolean, string, string]>([
    ["a math symbol in prose", "\\subset", false, "Some text here.", "$\\subset$"],
    ["a math symbol in prose of a document that writes \\(…\\)", "\\subset", false, "Some \\(x\\) text here.", "\\(\\subset\\)"],
    ["a math symbol inside math", "\\subset", true, "Some text here.", "\\subset"],
    ["a symbol with arguments in prose", "\\frac{a}{b}", false, "Some text here.", "$\\frac{}{}$"],
    ["a text symbol in prose", "\\ldots", false, "Some text here.", "\\ldots"],
    ["a spacing symbol in prose", "\\quad", false, "Some text here.", "\\quad"],
  ])("inserts %s as LaTeX that builds", async (_name, command, math, body, inserted) => {
    const doc = root.replace("Some text here.", body);
    const at = doc.indexOf("here");
    const { ctx, files } = fixture({ "main.tex": doc }, "main.tex", { from: at, to: at, math });
    await insertSymbol(ctx, symbols.find((symbol) => symbol.command === command)!);
    expect(files["main.tex"]!.slice(at, at + inserted.length)).toBe(inserted);
  });

  it("adds amssymb once when \\mathbb{R} is inserted twice", async () => {
    const at = root.indexOf("here");
    const { ctx, files } = fixture({ "main.tex": root }, "main.tex", { from: at, to: at });
    const real = symbols.find((symbol) => symbol.command === "\\mathbb{R}")!;
    await insertSymbol(ctx, real);
    await insertSymbol(ctx, real);
    expect(count(files["main.tex"]!, "\\mathbb{R}")).toBe(2);
    expect(count(files["main.tex"]!, "\\usepackage{amssymb}")).toBe(1);
  });

  it("adds definecolor's package and colour once when inserted twice, from another file", async () => {
    const { ctx, files } = fixture({ "main.tex": root, "part.tex": "x\n" }, "part.tex", { from: 1, to: 1 });
    const entry = cheatSheetEntry("definecolor")!;
    await insertCheatEntry(ctx, entry);
    await insertCheatEntry(ctx, entry);
    expect(count(files["main.tex"]!, "\\usepackage{xcolor}")).toBe(1);
    expect(count(files["main.tex"]!, "\\definecolor{uniblue}")).toBe(1);
    expect(count(files["part.tex"]!, "\\textcolor{uniblue}{")).toBe(2);
  });

  it("refuses a multi-line entry in a table cell and leaves the file alone", async () => {
    const { ctx, files, notices } = fixture({ "main.tex": root }, "main.tex", { from: 50, to: 50, cell: true });
    await insertCheatEntry(ctx, cheatSheetEntry("itemize")!);
    expect(files["main.tex"]).toBe(root);
    expect(notices).toEqual(["This needs its own lines, so it can't go inside a table cell."]);
  });
});

describe("equations", () => {
  const inline = { from: 5, to: 12, contentFrom: 6, contentTo: 11, latex: "x + y", label: null, display: false, environment: null };
  const display = { ...inline, latex: "a", display: true, environment: "equation", label: "eq:a" };
  it.each([
    ["a new inline formula", { range: null, selection: { from: 2, to: 5, text: "x^2" } }, "x^2", false, { from: 2, to: 5, insert: "$x^2$" }],
    ["a new display formula", { range: null, selection: { from: 2, to: 2, text: "" } }, "y", true, { from: 2, to: 2, insert: "\\[\n  y\n\\]" }],
    ["a display formula asked for in a cell", { range: null, selection: { from: 2, to: 2, text: "", cell: true } }, "y", true, { from: 2, to: 2, insert: "$y$" }],
    ["an edited inline formula", { range: inline, selection: { from: 0, to: 0, text: "" } }, "z", false, { from: 6, to: 11, insert: "z" }],
    ["a cleared inline formula, dollars too", { range: inline, selection: { from: 0, to: 0, text: "" } }, "", false, { from: 5, to: 12, insert: "" }],
    ["a cleared equation keeps its environment", { range: display, selection: { from: 0, to: 0, text: "" } }, "", true, { from: 6, to: 11, insert: "\n   \\label{eq:a}\n" }],
    ["an unchanged formula", { range: inline, selection: { from: 0, to: 0, text: "" } }, "x + y", false, null],
  ])("%s", (_name, request, latex, isDisplay, expected) => {
    expect(equationChange(request, latex, isDisplay)).toEqual(expected);
  });

  it("writes the selected x^2 as inline math", () => {
    const { ctx, files } = fixture({ "main.tex": "a x^2 b" }, "main.tex", { from: 2, to: 5 });
    applyEquation(ctx, { range: null, selection: { from: 2, to: 5, text: "x^2" } }, "x^2", false);
    expect(files["main.tex"]).toBe("a $x^2$ b");
  });
});

describe("review marks", () => {
  it("marks the selection as added, gives the root the changes package once, and accept all restores it", async () => {
    const at = root.indexOf("text");
    const { ctx, files } = fixture({ "main.tex": root }, "main.tex", { from: at, to: at + 4 });
    await markSelection(ctx, "added");
    expect(files["main.tex"]).toContain("Some \\added{text} here.");
    expect(count(files["main.tex"]!, "\\usepackage{changes}")).toBe(1);
    const marked = files["main.tex"]!;
    const start = marked.indexOf("here");
    const again = fixture(files, "main.tex", { from: start, to: start + 4 });
    await markSelection(again.ctx, "deleted");
    expect(count(files["main.tex"]!, "\\usepackage{changes}")).toBe(1);
    resolveAll(again.ctx, true);
    expect(files["main.tex"]).toBe(root.replace("\\documentclass{article}\n", "\\documentclass{article}\n\\usepackage{changes}\n").replace(" here.", "."));
  });

  it.each([
    ["added", "Nothing selected: Select the text you want to mark first."],
    ["deleted", "Nothing selected: Select the text you want to mark first."],
  ] as const)("refuses to mark an empty selection as %s", async (kind, notice) => {
    const { ctx, files, notices } = fixture({ "main.tex": root }, "main.tex", { from: 3, to: 3 });
    await markSelection(ctx, kind);
    expect(notices).toEqual([notice]);
    expect(files["main.tex"]).toBe(root);
  });

  it("writes an empty comment with the cursor between its braces", async () => {
    const { ctx, files, selection } = fixture({ "main.tex": root, "part.tex": "ab" }, "part.tex", { from: 1, to: 1 });
    await addReviewComment(ctx);
    expect(files["part.tex"]).toBe("a\\comment{}b");
    expect(selection()).toEqual({ from: 10, to: 10 });
    expect(files["main.tex"]).toContain("\\usepackage{changes}");
  });

  it.each([
    [true, "Accept all changes: This file has no tracked changes."],
    [false, "Reject all changes: This file has no tracked changes."],
  ])("reports a file without marks (accept %s)", (accept, notice) => {
    const { ctx, notices } = fixture({ "main.tex": root }, "main.tex", { from: 0, to: 0 });
    resolveAll(ctx, accept);
    expect(notices).toEqual([notice]);
  });

  it("accepts nested marks in one go", () => {
    const { ctx, files } = fixture({ "main.tex": "x \\added{a \\comment{why}} y" }, "main.tex", { from: 0, to: 0 });
    resolveAll(ctx, true);
    expect(files["main.tex"]).toBe("x a y");
  });
});

describe("strikethrough", () => {
  it.each([
    ["part.tex", true, 1],
    ["part.tex", false, 0],
    ["main.tex", true, 0],
  ])("in %s (applied %s) adds ulem to the root %i times", async (active, applied, times) => {
    const { ctx, files } = fixture({ "main.tex": root, "part.tex": "\\sout{x}" }, active, { from: 0, to: 0 });
    await afterStrikethrough(ctx, applied);
    expect(count(files["main.tex"]!, "\\usepackage[normalem]{ulem}")).toBe(times);
  });
});
