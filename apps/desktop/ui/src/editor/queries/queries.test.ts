import { describe, expect, it } from "vitest";
import { latexSupport } from "../grammar/language";
import { scanInlineItems, mathAt, equationText, braceArgumentAfter, environmentName } from "./tree";
import {
  bracketOptions,
  controlSequenceEnd,
  findClosing,
  readDefinitionHead,
  skipBlanks,
  stripEquationLabel,
} from "./vocabulary";
import { syntaxTree } from "@codemirror/language";
import { parsedState } from "../testing";

const stateOf = (doc: string) => parsedState({ doc, extensions: latexSupport() });

describe("balanced scanning", () => {
  it.each([
    ["{a}", 0, "}", 2],
    ["{a{b}c}", 0, "}", 6],
    ["{a\\}b}", 0, "}", 5],
    ["{a\n\n}", 0, "}", -1],
    ["{a\nb}", 0, "}", 4],
    ["[a{]}]", 0, "]", 5],
    ["[a}]", 0, "]", -1],
    ["{a", 0, "}", -1],
  ] as const)("findClosing(%j) from %i for %s is %i", (text, open, closer, expected) => {
    expect(findClosing(text, open, closer)).toBe(expected);
  });

  it.each([
    [" \t\nx", 0, 3],
    [" \n\nx", 0, 1],
    ["x", 0, 0],
  ])("skipBlanks(%j) stops at %i", (text, index, expected) => {
    expect(skipBlanks(text, index)).toBe(expected);
  });

  it.each([
    ["\\foo bar", 0, 4],
    ["\\@x y", 0, 3],
    ["\\{", 0, 2],
    ["\\", 0, -1],
    ["foo", 0, -1],
  ])("controlSequenceEnd(%j) is %i", (text, index, expected) => {
    expect(controlSequenceEnd(text, index)).toBe(expected);
  });

  it.each([
    ["[a][b{]}] x", ["a", "b{]}"], 9],
    ["  [a] [b", ["a"], 5],
    ["x[a]", [], 0],
  ])("bracketOptions(%j)", (text, values, end) => {
    expect(bracketOptions(text)).toEqual({ values, end });
  });

  it.each([
    ["x = 1 \\label{ eq:a } \\nonumber", { latex: "x = 1", label: "eq:a" }],
    ["a \\notag\\\\ b\\label{x}\\label{y}", { latex: "a \\\\ b", label: "x" }],
    ["\\notagged", { latex: "\\notagged", label: null }],
  ])("stripEquationLabel(%j)", (text, expected) => {
    expect(stripEquationLabel(text)).toEqual(expected);
  });
});

describe("readDefinitionHead", () => {
  it.each([
    ["newcommand", "{\\foo}[1][x]{#1!} rest", { name: { from: 0, to: 6, braced: true }, headEnd: 12, bodies: [{ open: 12, close: 16 }], end: 17 }],
    ["newcommand", "*\\foo{x}", { name: { from: 1, to: 5, braced: false }, headEnd: 5, bodies: [{ open: 5, close: 7 }], end: 8 }],
    ["def", "\\x#1#2{(#1,#2)}", { name: { from: 0, to: 2, braced: false }, headEnd: 6, bodies: [{ open: 6, close: 14 }], end: 15 }],
    ["let", "\\a=\\b tail", { name: { from: 0, to: 2, braced: false }, headEnd: 5, bodies: [], end: 5 }],
    ["let", "\\a x", { name: { from: 0, to: 2, braced: false }, headEnd: 4, bodies: [], end: 4 }],
    ["newenvironment", "{box}[1]{\\begin{center}}{\\end{center}}", { name: { from: 0, to: 5, braced: true }, headEnd: 8, bodies: [{ open: 8, close: 23 }, { open: 24, close: 37 }], end: 38 }],
    ["DeclareMathOperator", "{\\tr}[x]{tr}", null],
    ["DeclareMathOperator", "{\\tr}{tr}", { name: { from: 0, to: 5, braced: true }, headEnd: 5, bodies: [{ open: 5, close: 8 }], end: 9 }],
  ])("reads \\%s%s", (command, text, expected) => {
    expect(readDefinitionHead(text, command)).toEqual(expected);
  });

  it.each([
    ["an unclosed name", "newcommand", "{\\foo"],
    ["a missing body", "newcommand", "{\\foo}[1]"],
    ["no name at all", "newcommand", "foo{x}"],
  ])("gives null for %s", (_why, command, text) => {
    expect(readDefinitionHead(text, command)).toBeNull();
  });
});

describe("scanInlineItems", () => {
  const scan = (doc: string) => scanInlineItems(stateOf(doc));

  it.each([
    ["inline math", "a $x^2$ b", [{ kind: "math", from: 2, to: 7, latex: "x^2", display: false, label: null }]],
    ["display math", "\\[ y \\]", [{ kind: "math", from: 0, to: 7, latex: "y", display: true, label: null }]],
    ["empty math gives nothing", "$ $", []],
    ["math ended by a blank line gives nothing", "$x\n\ny", []],
    ["an aligned environment", "\\begin{align*}x&=1\\label{e}\\end{align*}",
      [{ kind: "math", from: 0, to: 39, latex: "\\begin{aligned}x&=1\\end{aligned}", display: true, label: null }]],
    ["an equation with a label", "\\begin{equation}x\\label{e}\\end{equation}",
      [{ kind: "math", from: 0, to: 40, latex: "x", display: true, label: "e" }]],
    ["a gather", "\\begin{gather}a\\end{gather}",
      [{ kind: "math", from: 0, to: 27, latex: "\\begin{gathered}a\\end{gathered}", display: true, label: null }]],
    ["a starred heading", "\\section*{Intro}",
      [{ kind: "heading", from: 0, to: 16, contentFrom: 10, contentTo: 15, level: 2 }]],
    ["an empty heading gives nothing", "\\section{}", []],
    ["a heading with a short title", "\\section[S]{Long}",
      [{ kind: "heading", from: 0, to: 17, contentFrom: 12, contentTo: 16, level: 2 }]],
    ["a format", "\\textbf{b}", [{ kind: "format", from: 0, to: 10, contentFrom: 8, contentTo: 9, style: "bold" }]],
    ["a citation with a note", "\\cite[p.~3]{a, b,}",
      [{ kind: "cite", from: 0, to: 18, keys: ["a", "b"], command: "cite", notes: ["p.~3"] }]],
    ["a starred citation keeps its command", "\\citet*{k}",
      [{ kind: "cite", from: 0, to: 10, keys: ["k"], command: "citet*", notes: [] }]],
    ["a citation with only commas gives nothing", "\\cite{,}", []],
    ["an eqref", "\\eqref{e1,e2}", [{ kind: "ref", from: 0, to: 13, labels: ["e1", "e2"], parenthesized: true }]],
    ["a definition's head and body are skipped", "\\newcommand{\\foo}{$x$} $y$",
      [{ kind: "math", from: 23, to: 26, latex: "y", display: false, label: null }]],
    ["comments and verbatim are skipped", "% $a$\n\\verb|$b$| \\begin{verbatim}$c$\\end{verbatim}", []],
    ["a command without its argument gives nothing", "\\textbf x", []],
  ])("finds %s", (_name, doc, expected) => {
    expect(scan(doc)).toEqual(expected);
  });

  it("passes over nodes the skip test claims", () => {
    const doc = "\\[a\\] \\begin{equation}b\\end{equation} $c$";
    const items = scanInlineItems(stateOf(doc), 0, doc.length, () => true);
    expect(items.map((item) => item.kind === "math" && item.latex)).toEqual(["c"]);
  });

  it("scans only the range asked for", () => {
    const doc = "$a$ $b$ $c$";
    expect(scanInlineItems(stateOf(doc), 4, 7).map((item) => item.from)).toEqual([4]);
  });
});

describe("tree helpers", () => {
  it("reads a command's brace argument over bracket options", () => {
    const state = stateOf("\\section[a [b] c]{T}");
    const command = syntaxTree(state).topNode.firstChild!;
    const group = braceArgumentAfter(state, command);
    expect(group && state.sliceDoc(group.from, group.to)).toBe("{T}");
  });

  it("gives no argument when text follows the bracket options", () => {
    const state = stateOf("\\section[a] b{T}");
    expect(braceArgumentAfter(state, syntaxTree(state).topNode.firstChild!)).toBeNull();
  });

  it("trims environment names and gives null without a name", () => {
    const state = stateOf("\\begin{ itemize }x\\end{itemize}");
    expect(environmentName(state, syntaxTree(state).topNode.firstChild!)).toBe("itemize");
  });
});

describe("mathAt", () => {
  it.each([
    ["inside inline math", "a $x$ b", 3, { from: 2, to: 5, contentFrom: 3, contentTo: 4, latex: "x", label: null, display: false, environment: null }],
    ["inside a starred equation", "\\begin{equation*}y\\label{q}\\end{equation*}", 17,
      { from: 0, to: 42, contentFrom: 17, contentTo: 27, latex: "y", label: "q", display: true, environment: "equation*" }],
    ["inside math inside an align", "\\begin{align}\\text{$z$}\\end{align}", 20,
      { from: 19, to: 22, contentFrom: 20, contentTo: 21, latex: "z", label: null, display: false, environment: null }],
  ])("finds the math %s", (_name, doc, position, expected) => {
    expect(mathAt(stateOf(doc), position)).toEqual(expected);
  });

  it.each([
    ["inside an align", "\\begin{align}x\\end{align}", 14],
    ["in plain text", "a $x$ b", 7],
    ["in unterminated math", "$x\n\nb", 1],
  ])("finds nothing %s", (_name, doc, position) => {
    expect(mathAt(stateOf(doc), position)).toBeNull();
  });

  it.each([
    [{ display: true, label: "e" }, "x", "\n  x \\label{e}\n"],
    [{ display: true, label: null }, "x", "\n  x\n"],
    [{ display: false, label: "e" }, "x", "x"],
  ])("writes equation text for %j", (range, latex, expected) => {
    expect(equationText(range, latex)).toBe(expected);
  });
});
