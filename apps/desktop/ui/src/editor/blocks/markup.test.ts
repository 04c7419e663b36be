import { EditorSelection, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import type { DefinitionsMap, MacroDefinition } from "../definitions/scan";
import { documentText } from "../core/documentText";
import { latexSupport } from "../grammar/language";
import type { RenderContext } from "../render/context";
import { parsedState } from "../testing";
import { seededRandom } from "./testing";
import { headingLabels, headingLabelSpans } from "./headingLabels";
import { blocksInlineRendering } from "./inline";
import { expandToParts, readArguments, scanBlocksMarkup, type MarkupItem } from "./markup";
import { revealChip } from "./markupDecorations";

function definition(name: string, body: string, arity = 0, optional?: string): MacroDefinition {
  return { name, body, arity, ...(optional !== undefined ? { optional } : {}), path: "main.tex", offset: 0, line: 1 };
}

const definitions: DefinitionsMap = new Map([
  ["sfword", definition("sfword", "\\textsf{word}")],
  ["mathy", definition("mathy", "$x$")],
  ["proj", definition("proj", "Vask")],
  ["see", definition("see", "see \\eqref{#1}", 1)],
  ["mycite", definition("mycite", "\\cite[#1]{#2}", 2, "")],
]);

const context: RenderContext = {
  macros: {},
  definitions,
  acronyms: new Map([["ab", { short: "AB", long: "alpha beta", path: "acr.tex", line: 3 }]]),
  citation: (key) => (key === "k" ? "Smith 2020" : null),
  citations: () => null,
  label: () => null,
};

const views: EditorView[] = [];

function mount(doc: string, caret = 0, extra: Extension[] = []) {
  const state = parsedState({ doc, selection: EditorSelection.cursor(caret), extensions: [latexSupport(), blocksInlineRendering(() => context), extra] });
  const view = new EditorView({ state, parent: document.body });
  views.push(view);
  return view;
}

const lineText = (view: EditorView, n: number) => view.contentDOM.querySelectorAll(".cm-line")[n]!.textContent;

afterEach(() => {
  views.splice(0).forEach((view) => view.destroy());
  document.body.replaceChildren();
});

function scan(doc: string, withDefinitions = false): MarkupItem[] {
  const state = parsedState({ doc, extensions: [latexSupport()] });
  return scanBlocksMarkup(state, () => false, withDefinitions ? definitions : null);
}

describe("toned-down markup", () => {
  // The caret sits on the first line, away from the markup on the second.
  it.each([
    ["{\\bfseries word} after", "\u2219bfseriesword after"],
    ["a\\\\[2pt] b", "a\u21b5 2pt b"],
    ["a\\newline b", "a\u2219newlineb"],
    ["\\ifx\\a\\b yes\\fi", "\u2219ifx a byes\u2219fi"],
    ["\\vspace{1em}", "\u2219vspace 1em"],
    ["\\enquote{a \\enquote{b}}", "\u201ca \u2018b\u2019\u201d"],
    ['\\"{a} \\"o \\c{c} \\v{x}', "\u00e4 \u00f6 \u00e7 x\u030c"],
    ["\\glqq{}Wort\\grqq{} x~y", "\u201eWort\u201c x\u00a0y"],
    ["%%%%   word   %%%%", "%%%% word"],
    ["a  b\tc  ", "a b c  "],
    ["\\hypersetup{colorlinks, linkcolor=blue}", "\u2219hypersetupcolorlinks, linkcolor=blue"],
    ["\\markboth{\\textbf{Left}}{Left}", "\u2219markbothLeft"],
    ["\\newcommand{\\foo}[1]{bar #1}", "\u2219newcommand foo[1] bar #1"],
    ["\\sfword{} and \\mathy.", "word and \\mathy."],
    ["\\proj, \\see{eq:a}.", "Vask, see (??)."],
  ])("%j shows %j", (source, shown) => {
    const view = mount(`x\n${source}`);
    expect(lineText(view, 1)).toBe(shown);
  });

  it("keeps a font declaration inside its group or environment", () => {
    const view = mount("x\n{\\bfseries in} out\n\\begin{center}\\Large big\\end{center} after");
    const styled = [...view.contentDOM.querySelectorAll(".cm-blocks-styled")].map((node) => node.textContent);
    expect(styled).toEqual(["in", "big"]);
  });

  it("brings back the source the caret touches, and a macro's only from inside", () => {
    const doc = "x\n\\bfseries word \\proj end";
    const view = mount(doc, doc.indexOf("bfseries") + "bfseries".length);
    expect(lineText(view, 1)).toBe("\\bfseries word Vask end");
    const macro = doc.indexOf("\\proj");
    view.dispatch({ selection: EditorSelection.cursor(macro) });
    expect(lineText(view, 1)).toContain("Vask");
    view.dispatch({ selection: EditorSelection.cursor(macro + 2) });
    expect(lineText(view, 1)).toContain("\\proj");
  });

  it("draws banner comments as rules, folds a repeated one, and shows both on the caret's line", () => {
    const banner = "%".repeat(50);
    const view = mount(`x\n${banner}\n${banner}\ny`);
    const lines = view.contentDOM.querySelectorAll(".cm-line");
    expect(lines[1]!.classList.contains("cm-blocks-rule-line")).toBe(true);
    expect(lines[2]!.classList.contains("cm-blocks-fold-line")).toBe(true);
    expect(lines[1]!.textContent).toBe("");
    view.dispatch({ selection: EditorSelection.cursor(4) });
    expect(lineText(view, 1)).toBe(banner);
    expect(view.contentDOM.querySelectorAll(".cm-line")[1]!.classList.contains("cm-blocks-comment-line")).toBe(true);
  });

  it("marks a line of hidden markup as quiet", () => {
    const view = mount("x\n\\vspace{1em} % gap\ntext \\vspace{1em}");
    const lines = view.contentDOM.querySelectorAll(".cm-line");
    expect(lines[1]!.classList.contains("cm-blocks-quiet-line")).toBe(true);
    expect(lines[2]!.classList.contains("cm-blocks-quiet-line")).toBe(false);
  });

  it("shows acronyms with their first use, and an unknown key dashed", () => {
    const view = mount("x\n\\acs{ab} then \\ac{ab}, \\ac{ab} and \\ac{zz}.");
    const macros = [...view.contentDOM.querySelectorAll(".cm-blocks-macro")];
    expect(macros.map((node) => node.textContent)).toEqual(["AB", "alpha beta (AB)", "AB", "zz"]);
    expect(macros[3]!.classList.contains("cm-blocks-acronym-undefined")).toBe(true);
    expect((macros[3] as HTMLElement).title).toMatch(/no acronym with this key$/);
    const afterFull = scan("\\acf{ab} \\ac{ab}").filter((item) => item.kind === "acronym");
    expect(afterFull.map((item) => item.kind === "acronym" && item.first)).toEqual([false, false]);
  });

  it("turns a citing macro into a chip and keeps its punctuation with it", () => {
    const view = mount("x\nAs \\mycite[p.~3]{k}. Next");
    const chip = view.contentDOM.querySelector(".cm-chip-cite")!;
    expect(chip.textContent).toBe("Smith 2020");
    expect(chip.parentElement!.classList.contains("cm-nowrap")).toBe(true);
    const cite = scan("\\mycite[p.~3]{k}", true).find((item) => item.kind === "cite");
    expect(cite).toMatchObject({ keys: ["k"], command: "cite", notes: ["p.~3"] });
  });

  it("keeps a double-clicked chip as source while the selection stays inside", () => {
    const doc = "x\nSee \\cite{k} here.";
    const view = mount(doc);
    const from = doc.indexOf("\\cite");
    const to = doc.indexOf("} here") + 1;
    view.dispatch({ selection: EditorSelection.cursor(to - 1), effects: revealChip.of({ from, to }) });
    expect(lineText(view, 1)).toBe("See \\cite{k} here.");
    view.dispatch({ selection: EditorSelection.cursor(0) });
    expect(view.contentDOM.querySelector(".cm-chip-cite")?.textContent).toBe("Smith 2020");
  });

  it("leaves math, verbatim and environment lines alone", () => {
    const items = scan("$\\bfseries x$ \\verb|\\Large| \\begin{itemize}\\end{itemize}");
    expect(items.filter((item) => item.kind !== "style")).toEqual([]);
  });
});

describe("markup helpers", () => {
  it.each([
    ["[a][b]{c}{d}", 2, 2, ["a", "b"], ["c", "d"]],
    ["{c}[x]", 1, 2, [], ["c"]],
    ["[only]{g}", 0, 1, ["only"], []],
    ["{open\n\nclosed}", 1, 2, [], []],
  ])("readArguments(%j)", (text, groups, optionals, wantedOptionals, wantedGroups) => {
    const read = readArguments(text, 0, groups, optionals);
    expect(read.optionals).toEqual(wantedOptionals);
    expect(read.groups).toEqual(wantedGroups);
  });

  it.each([
    ["\\textbf{bold} --- \\fbox{x}", { parts: [{ kind: "text", text: "bold \u2013 x" }], boxed: true }],
    ["see \\ref{fig:a}", { parts: [{ kind: "text", text: "see " }, { kind: "ref", command: "ref", label: "fig:a" }], boxed: false }],
    ["\\enquote{q}\\vspace{2pt}", { parts: [{ kind: "text", text: "\u201cq\u201d" }], boxed: false }],
    ["$x$", null],
    ["\\begin{equation}x\\end{equation}", null],
    ["\\unknown", null],
    ["   ", null],
  ])("expandToParts(%j)", (text, expected) => {
    expect(expandToParts(text, definitions)).toEqual(expected);
  });

  it.each([
    ["\\section{Intro}\\label{sec:intro} % note", ["\\label{sec:intro}"]],
    ["\\section*[short]{Intro}  \\label{a}", ["  \\label{a}"]],
    ["\\section{Intro} text \\label{x}", []],
    ["Text \\label{y}", []],
  ])("heading labels in %j", (text, spans) => {
    expect(headingLabelSpans(text).map((span) => text.slice(span.from, span.to))).toEqual(spans);
  });
});

// With the editor's one-string copy of the text, the spans are read from it.
describe.each([
  ["the lines", []],
  ["the kept string", [documentText]],
])("heading labels through edits, read from %s", (_name, extra: Extension[]) => {
  it("keeps the hidden spans equal to a fresh reading", () => {
    const doc = "\\section{A}\\label{a}\ntext\n\\subsection{B} \\label{b}\nmore";
    const view = mount(doc, 0, extra);
    const edits: [number, number, string][] = [[13, 13, "x"], [doc.indexOf("text"), doc.indexOf("text"), "new "], [doc.indexOf("}", 30) + 1, doc.indexOf("}", 30) + 1, " words"], [0, 0, "%"]];
    for (const [from, to, insert] of edits) {
      view.dispatch({ changes: { from, to, insert } });
      const text = view.state.doc.toString();
      expect(view.state.field(headingLabels).spans).toEqual(headingLabelSpans(text));
    }
  });

  it.each([1, 2, 3])("draws the hidden spans a fresh reading finds after random edits (seed %i)", (start) => {
    const random = seededRandom(start);
    const doc = Array.from({ length: 30 }, (_, i) => (i % 3 === 0 ? `\\section{S${i}} \\label{s${i}}` : `Words ${i} here.`)).join("\n");
    const view = mount(doc, 0, extra);
    const pieces = ["x", " ", "\n", "}", "\\label{n}", "%", "\\section{T}"];
    for (let step = 0; step < 120; step++) {
      const length = view.state.doc.length;
      const at = random(length + 1);
      if (random(5) === 0 && at < length) view.dispatch({ changes: { from: at, to: Math.min(length, at + 1 + random(6)) } });
      else view.dispatch({ changes: { from: at, insert: pieces[random(pieces.length)]! } });
      const spans = headingLabelSpans(view.state.doc.toString());
      const drawn: { from: number; to: number }[] = [];
      for (let cursor = view.state.field(headingLabels).decorations.iter(); cursor.value; cursor.next()) drawn.push({ from: cursor.from, to: cursor.to });
      expect(view.state.field(headingLabels).spans, `step ${step}`).toEqual(spans);
      expect(drawn, `step ${step}`).toEqual(spans);
    }
  });
});

describe("markup scanned in a stretch", () => {
  // Enough paragraphs in the body that the parser nests its children, so the stretch's first
  // node is found by position inside nested parts of the tree.
  const paragraph = (n: number) => `Para ${n} {\\bfseries bold ${n}} and \\textbf{b}~x \\\\ gap\u00a0  here % note ${n}\n\\mbox{y} \\ldots{} end.\n`;
  const doc = ["\\documentclass{article}", "\\begin{document}", "", ...Array.from({ length: 400 }, (_, n) => paragraph(n)), "\\end{document}"].join("\n");
  const state = parsedState({ doc, extensions: [latexSupport()] });
  const all = scanBlocksMarkup(state, () => false, definitions);
  const key = (item: MarkupItem) => JSON.stringify(item);

  it.each([3, 150, 399])("finds in paragraph %i what the whole scan finds there", (n) => {
    const from = doc.indexOf(`Para ${n} `);
    const to = doc.indexOf("\n\n", from);
    const inside = all.filter((item) => item.from >= from && item.to <= to).map(key);
    expect(inside.length).toBeGreaterThan(3);
    expect(scanBlocksMarkup(state, () => false, definitions, { from, to }).filter((item) => item.from >= from && item.to <= to).map(key)).toEqual(inside);
  });
});
