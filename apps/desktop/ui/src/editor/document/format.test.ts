import { describe, expect, it } from "vitest";
import { applyTextEdits } from "../find/search";
import { figureInsertion, figureLabel, figurePackageChange, figureText, isImageFile, isSafeFigurePath } from "./figures";
import { formatPackage, inlineMathStyle, toggleFormat, toggleInlineMath, type ToggleResult } from "./format";

// "[" and "]" mark the selection, "|" a caret.
function marked(doc: string): { text: string; from: number; to: number } {
  const caret = doc.indexOf("|");
  if (caret >= 0) return { text: doc.replace("|", ""), from: caret, to: caret };
  const from = doc.indexOf("[");
  const to = doc.indexOf("]") - 1;
  return { text: doc.replace("[", "").replace("]", ""), from, to };
}

function shown(text: string, result: ToggleResult): string {
  const after = applyTextEdits(text, result.changes);
  const [a, b] = [Math.min(result.anchor, result.head), Math.max(result.anchor, result.head)];
  return a === b ? after.slice(0, a) + "|" + after.slice(a) : after.slice(0, a) + "[" + after.slice(a, b) + "]" + after.slice(b);
}

describe("format toggles", () => {
  it.each([
    ["a [\\textbf{word}] b", "textbf", "a [word] b"],
    ["a \\textbf{[word]} b", "textbf", "a [word] b"],
    ["a [word] b", "textbf", "a \\textbf{[word]} b"],
    ["\\textit{it|alic}", "emph", "it|alic"],
    ["plain |text", "textbf", "plain \\textbf{|}text"],
    ["plain \\textbf{|}text", "textbf", "plain |text"],
    ["\\textbf{a \\emph{b|}}", "textbf", "\\textbf{a \\emph{b\\textbf{|}}}"],
    ["\\textbf{a \\{ b|}", "textbf", "a \\{ b|"],
    ["\\mytextbf{a|}", "textbf", "\\mytextbf{a\\textbf{|}}"],
  ] as const)("%s with %s", (doc, kind, expected) => {
    const { text, from, to } = marked(doc);
    expect(shown(text, toggleFormat(text, from, to, kind))).toBe(expected);
  });

  it("a caret more than 4000 characters into its group counts as outside it", () => {
    const text = `\\textbf{${"x".repeat(4001)}}`;
    const result = toggleFormat(text, text.length - 1, text.length - 1, "textbf");
    expect(result.changes).toEqual([{ from: text.length - 1, to: text.length - 1, insert: "\\textbf{}" }]);
  });

  it.each([
    ["strike-through in a root without ulem", "\\documentclass{article}\n\\begin{document}\nx\n\\end{document}", "\\usepackage[normalem]{ulem}"],
    ["strike-through with ulem loaded", "\\documentclass{article}\n\\usepackage{ulem}\n\\begin{document}\n\\end{document}", null],
  ])("%s", (_name, text, expected) => {
    const change = formatPackage(text, "sout");
    expect(change ? change.insert.trim() : null).toBe(expected);
  });
});

describe("inline math", () => {
  it.each([
    ["a [b c] d", "dollar", "a $[b c]$ d"],
    ["a [b c] d", "paren", "a \\([b c]\\) d"],
    ["a $|$ b", "dollar", "a | b"],
    ["a $x [+] y$ b", "dollar", "a x [+] y b"],
    ["a [$x$] b", "dollar", "a [x] b"],
    ["a \\(x|\\) b", "dollar", "a x| b"],
    ["$$x$$ |", "dollar", "$$x$$ $|$"],
  ] as const)("%s (%s)", (doc, style, expected) => {
    const { text, from, to } = marked(doc);
    expect(shown(text, toggleInlineMath(text, from, to, style))).toBe(expected);
  });

  it.each([
    ["\\(a\\) \\(b\\) \\(c\\) $d$ $e$", "paren"],
    ["\\(a\\) \\(b\\) $d$ $e$", "dollar"],
    ["% \\(a\\) \\(b\\)\n$d$", "dollar"],
  ])("style of %j is %s", (text, style) => {
    expect(inlineMathStyle(text)).toBe(style);
  });
});

describe("figures", () => {
  it.each([
    ["My Photo (2).PNG", "fig:my-photo-2"],
    ["figures/Über_Größe.jpg", "fig:uber-gro-e"],
    ["---.png", "fig:figure"],
  ])("label of %s is %s", (path, label) => {
    expect(figureLabel(path)).toBe(label);
  });

  it.each([
    ["a.PNG", true],
    ["a.svg", true],
    ["notes.txt", false],
    [".png", false],
    ["dir.png/file", false],
  ])("isImageFile(%j) is %s", (name, expected) => expect(isImageFile(name)).toBe(expected));

  it.each([
    ["figures/a b.png", true],
    ["figures/a_b.png", true],
    ["figures/a%b.png", false],
    ["figures/a}b.png", false],
    ["figures/a\nb.png", false],
    ["figures/a#b.png", false],
    ["figures/a~b.png", false],
  ])("isSafeFigurePath(%j) is %s", (path, expected) => expect(isSafeFigurePath(path)).toBe(expected));

  it("writes six lines, with \\includesvg for an svg", () => {
    expect(figureText("a.svg").split("\n")).toEqual([
      "\\begin{figure}[htbp]",
      "  \\centering",
      "  \\includesvg[width=0.8\\linewidth]{a}",
      "  \\caption{Caption}",
      "  \\label{fig:a}",
      "\\end{figure}",
    ]);
  });

  const doc = "\\documentclass{article}\n\\begin{document}\nText here.\n\nMore.\n\\end{document}";
  const wrapped = "\\documentclass{article}\n\\begin{document}\nTheir work.\n\nTheir analysis on\nthe whole\nof the data.\n\\end{document}";
  it.each([
    ["a blank line", doc.indexOf("\n\nMore") + 1, "Text here.\n\n", "\n\nMore."],
    ["a text line", doc.indexOf("here"), "Text here.\n\n", "\n\nMore."],
    ["the preamble", 3, "\\begin{document}\n\n", "\n\nText here."],
    ["the first line of a paragraph", wrapped.indexOf("analysis"), "of the data.\n\n", "\n\n\\end{document}", wrapped],
    ["a blank line after a paragraph", wrapped.indexOf("\n\n") + 1, "Their work.\n\n", "\n\nTheir analysis", wrapped],
  ])("inserted on %s", (_name, position, before, after, text = doc) => {
    const placement = figureInsertion(text, position, "a.png");
    const doc = text;
    const result = doc.slice(0, placement.from) + placement.insert + doc.slice(placement.to);
    const figure = figureText("a.png");
    const at = result.indexOf(figure);
    expect(result.slice(at - before.length, at)).toBe(before);
    expect(result.slice(at + figure.length, at + figure.length + after.length)).toBe(after);
    expect(result.slice(placement.caption.from, placement.caption.to)).toBe("Caption");
  });

  it.each([
    ["an article", "\\documentclass{article}\n\\begin{document}\n\\end{document}", "graphicx", "\\usepackage{graphicx}"],
    ["beamer", "\\documentclass{beamer}\n\\begin{document}\n\\end{document}", "graphicx", null],
    ["beamer with svg", "\\documentclass{beamer}\n\\begin{document}\n\\end{document}", "svg", "\\usepackage{svg}"],
    ["a loaded package", "\\documentclass{article}\n\\usepackage{graphicx}\n\\begin{document}\n\\end{document}", "graphicx", null],
    ["no preamble", "Just text.", "graphicx", null],
  ])("package change for %s", (_name, text, pkg, expected) => {
    const change = figurePackageChange(text, pkg);
    expect(change ? change.insert.trim() : null).toBe(expected);
  });
});
