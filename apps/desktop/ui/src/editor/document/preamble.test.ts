import { describe, expect, it } from "vitest";
import { macroPreview } from "./macroPreview";
import {
  addMacro,
  addPackage,
  changeMacro,
  documentPreamble,
  macroUsage,
  minimalChange,
  movePackage,
  parsePreamble,
  removeClassOption,
  removePackage,
  setDocumentClass,
  setPackageOptions,
  swapPackages,
} from "./preamble";

const lines = (...rows: string[]) => rows.join("\n");

describe("parsing", () => {
  it("reads class, packages with a trailing comment, macros and other runs", () => {
    const text = lines(
      "\\documentclass[a4paper, 11pt]{article}",
      "\\usepackage[utf8]{inputenc} % encoding",
      "\\usepackage{amsmath,amssymb}",
      "\\newcommand{\\R}[2][x]{#1+#2}",
      "\\newcommand\\foo[a]{bar}",
      "\\makeatletter",
      "\\def\\x{1}",
      "\\makeatother",
      "\\documentclass{book}",
      "",
    );
    const p = parsePreamble(text);
    expect(p.documentClass).toMatchObject({ name: "article", managed: false });
    expect(p.documentClass!.options!.items.map((i) => i.value)).toEqual(["a4paper", "11pt"]);
    expect(p.packages.map((e) => [e.name, e.options, e.command, e.index])).toEqual([
      ["inputenc", "utf8", 0, 0],
      ["amsmath", "", 1, 0],
      ["amssymb", "", 1, 1],
    ]);
    expect(p.macros.map((m) => [m.name, m.args, m.optional, m.definition])).toEqual([["\\R", 2, "x", "#1+#2"]]);
    expect(p.other.map((run) => [run.text, run.lines])).toEqual([
      ["\\newcommand\\foo[a]{bar}\n\\makeatletter\n\\def\\x{1}\n\\makeatother\n\\documentclass{book}", 5],
    ]);
  });

  it.each([
    ["a first line \\begin{document}", "\\begin{document}\nx", null],
    ["a commented-out begin", "\\usepackage{a}\n% \\begin{document}\n\\begin{document}", "\\usepackage{a}\n% \\begin{document}\n"],
    ["no begin", "\\usepackage{a}", null],
  ])("documentPreamble with %s", (_name, text, expected) => {
    expect(documentPreamble(text)?.source ?? null).toBe(expected);
  });
});

describe("reading on from an earlier reading", () => {
  const base = lines(
    "% leading comment",
    "\\documentclass[11pt]{article}",
    "%% BEGIN VASK PREAMBLE",
    "\\usepackage{geometry}",
    "%% END VASK PREAMBLE",
    "\\usepackage{amsmath} % maths",
    "\\usepackage{old}[2001/01/01]",
    "\\usepackage{plain}",
    "\\newcommand{\\R}{\\mathbb{R}}",
    "\\setlength{\\parskip}{1em}",
    "",
    "\\hypersetup{",
    "  colorlinks",
    "}",
    "\\makeatletter",
    "\\def\\x{1}",
    "\\makeatother",
    "\\newcommand{\\N}{\\mathbb{N}}",
    "",
  );
  const at = (text: string, anchor: string, insert: string, cut = 0) => {
    const i = text.indexOf(anchor);
    return text.slice(0, i) + insert + text.slice(i + cut);
  };
  it.each([
    ["a package added at the end", (t: string) => t + "\\usepackage{booktabs}\n"],
    ["a letter typed in a definition", (t: string) => at(t, "mathbb{N}", "x")],
    ["the class changed", (t: string) => at(t, "article", "report", 7)],
    ["a date put after a package", (t: string) => at(t, " % maths", "[2020/01/01]")],
    ["a date put right after a package's name", (t: string) => at(t, "}\n\\newcommand{\\R}", "}[2020/01/01]", 1)],
    ["a date taken off", (t: string) => at(t, "[2001/01/01]", "", 12)],
    ["a comment made code", (t: string) => at(t, "% leading", "", 2)],
    ["the blank line between runs removed", (t: string) => at(t, "\n\\hypersetup", "", 1)],
    ["a brace opened in a run", (t: string) => at(t, "1em}", "{")],
    ["the managed region edited", (t: string) => at(t, "geometry", "x")],
    ["a managed package renamed in place", (t: string) => at(t, "geometry", "geometrx", 8)],
    ["the end of a private block removed", (t: string) => at(t, "\\makeatother", "", 12)],
    ["a definition cut in two", (t: string) => at(t, "\\newcommand{\\R}", "\\newcommand{\\Q}{\n")],
    ["text in front of everything", (t: string) => "\\relax\n" + t],
    ["everything after the class removed", (t: string) => t.slice(0, t.indexOf("%% BEGIN"))],
  ])("%s: the same reading as from the top", (_, edit) => {
    let previous = parsePreamble(base);
    // Twice, so the second edit reads on from a reading that was itself read on.
    for (const text of [edit(base), edit(edit(base))]) {
      const reading = parsePreamble(text, undefined, previous);
      expect(reading).toEqual(parsePreamble(text));
      previous = reading;
    }
  });

  it("gives the earlier reading back for the same text, and keeps a preamble a body edit left alone", () => {
    const first = parsePreamble(base);
    expect(parsePreamble(base, undefined, first)).toBe(first);
    const document = `${base}\\begin{document}\nText.\n\\end{document}\n`;
    const reading = documentPreamble(document)!;
    expect(documentPreamble(document.replace("Text.", "More text."), reading)).toBe(reading);
    expect(documentPreamble(`% \\begin{document}\n${document}`)!.source).toBe(`% \\begin{document}\n${base}`);
  });
});

describe("edits", () => {
  const managed = lines(
    "\\documentclass{article}",
    "%% BEGIN VASK PREAMBLE",
    "\\usepackage{geometry}",
    "%% END VASK PREAMBLE",
    "",
  );

  it.each([
    ["remove one of two names", (t: string) => removePackage(parsePreamble(t), 1), "\\usepackage{amsmath,amssymb}\n", "\\usepackage{amsmath}\n"],
    [
      "split on options, keeping the indentation",
      (t: string) => setPackageOptions(parsePreamble(t), 1, "opts"),
      "  \\usepackage{amsmath,amssymb}\n",
      "  \\usepackage{amsmath}\n  \\usepackage[opts]{amssymb}\n",
    ],
    ["remove a package alone on its line", (t: string) => removePackage(parsePreamble(t), 0), "\\usepackage{a}\n\\usepackage{b}\n", "\\usepackage{b}\n"],
    ["add after the last package", (t: string) => addPackage(parsePreamble(t), "graphicx"), "\\documentclass{article}\n\\usepackage{a}\n% end\n", "\\documentclass{article}\n\\usepackage{a}\n\\usepackage{graphicx}\n% end\n"],
    ["add after the managed region", (t: string) => addPackage(parsePreamble(t), "x", "o"), managed, managed.replace("END VASK PREAMBLE\n", "END VASK PREAMBLE\n\\usepackage[o]{x}\n")],
    ["managed packages are untouched", (t: string) => removePackage(parsePreamble(t), 0), managed, managed],
    ["remove the only class option", (t: string) => removeClassOption(parsePreamble(t), 0), "\\documentclass[a4paper]{article}", "\\documentclass{article}"],
    ["remove a later class option", (t: string) => removeClassOption(parsePreamble(t), 1), "\\documentclass[a, b]{article}", "\\documentclass[a]{article}"],
    ["set a class below leading comments", (t: string) => setDocumentClass(parsePreamble(t), " book "), "% one\n% two\n\\usepackage{a}", "% one\n% two\n\\documentclass{book}\n\\usepackage{a}"],
    ["swap within a command", (t: string) => swapPackages(parsePreamble(t), 0, 1), "\\usepackage{a,b}", "\\usepackage{b,a}"],
    ["swap across commands", (t: string) => swapPackages(parsePreamble(t), 1, 1), "\\usepackage{a,b}\n\\usepackage{c}", "\\usepackage{a}\n\\usepackage{c}\n\\usepackage{b}"],
    ["move down two", (t: string) => movePackage(parsePreamble(t), 0, 2), "\\usepackage{a}\n\\usepackage{b}\n\\usepackage{c}", "\\usepackage{b}\n\\usepackage{c}\n\\usepackage{a}"],
    [
      "a macro with a default keeps one argument",
      (t: string) => changeMacro(parsePreamble(t), 0, { kind: "newcommand", name: "R", args: 0, definition: "#1" }),
      "\\newcommand{\\R}[2][x]{#1+#2}",
      "\\newcommand{\\R}[1][x]{#1}",
    ],
    [
      "add a macro after the last one",
      (t: string) => addMacro(parsePreamble(t), { kind: "newcommand", name: "N", args: 1, definition: "\\mathbb{N}^{#1}" }),
      "\\usepackage{a}\n\\newcommand{\\R}{x}\n",
      "\\usepackage{a}\n\\newcommand{\\R}{x}\n\\newcommand{\\N}[1]{\\mathbb{N}^{#1}}\n",
    ],
    ["an unbalanced macro is refused", (t: string) => addMacro(parsePreamble(t), { kind: "newcommand", name: "N", args: 0, definition: "{" }), "x", "x"],
  ])("%s", (_name, edit, before, after) => {
    expect(edit(before)).toBe(after);
  });

  it("minimalChange keeps the common prefix and suffix without overlap", () => {
    expect(minimalChange("abc", "abc")).toBeNull();
    expect(minimalChange("aXa", "aXXa")).toEqual({ from: 2, to: 2, insert: "X" });
    expect(minimalChange("abcd", "ad")).toEqual({ from: 1, to: 3, insert: "" });
  });
});

describe("macro usage and preview", () => {
  it("writes arguments with letters, the first in brackets with a default", () => {
    expect(macroUsage({ kind: "newcommand", name: "\\R", args: 2, definition: "", optional: "x" })).toBe("\\R[x]{y}");
    expect(macroUsage({ kind: "DeclareMathOperator", name: "\\tr", args: 0, definition: "tr" })).toBe("\\tr");
  });

  it("renders the preview with letters for arguments and nothing for an error", () => {
    const html = macroPreview({ kind: "newcommand", name: "\\p", args: 1, definition: "#1^{2}" }, {});
    expect(html).toContain("katex");
    expect(html).toContain("x");
    expect(macroPreview({ kind: "newcommand", name: "\\p", args: 0, definition: "\\frac{" }, {})).toBeNull();
    expect(macroPreview({ kind: "newcommand", name: "\\p", args: 0, definition: "  " }, {})).toBeNull();
    expect(macroPreview({ kind: "newcommand", name: "\\p", args: 0, definition: "\\href{javascript:x}{y}" }, {})).not.toContain("href=");
  });
});
