import { EditorState, type ChangeSpec } from "@codemirror/state";
import { EditorView, type DecorationSet } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { history, undo } from "@codemirror/commands";
import { latexSupport } from "../grammar/language";
import { parsedState } from "../testing";
import { blocksExtension } from "./modeSet";
import type { BlockState, BlocksContext } from "./render";
import { bodyStartOf, moveUnit, textUnits } from "./units";

const views: EditorView[] = [];
afterEach(() => {
  for (const view of views.splice(0)) view.destroy();
});

const context: BlocksContext = { path: () => "main.tex", visual: () => false, inline: () => null, host: () => null, outline: () => null };

const doc = [
  "\\documentclass{article}",
  "\\title{T}",
  "\\begin{document}",
  "\\maketitle",
  "\\section{One}",
  "First paragraph with \\emph{words} and $x^2$, see \\ref{fig:a}.",
  "",
  "\\begin{figure}",
  "  \\centering",
  "  \\includegraphics{a.png}",
  "  \\caption{Alpha}\\label{fig:a}",
  "\\end{figure}",
  "",
  "Second paragraph.",
  "",
  "\\begin{lstlisting}[language=Python,caption={Code}]",
  "x = 1",
  "\\end{lstlisting}",
  "\\section{Two}",
  "\\begin{itemize}",
  "  \\item one",
  "  \\item two",
  "\\end{itemize}",
  "",
  "\\begin{figure}",
  "  \\includegraphics{b.png}",
  "  \\caption{Beta}",
  "\\end{figure}",
  "",
  "Third paragraph.",
  "\\end{document}",
].join("\n");

function mount(text: string, selection?: { anchor: number; head?: number }) {
  const made = blocksExtension(context);
  const state = parsedState({ doc: text, selection, extensions: [latexSupport(), made.extension, history()] });
  const view = new EditorView({ state, parent: document.body });
  views.push(view);
  // The field of a state built from scratch on the same text and selection.
  const fresh = (state: EditorState) => parsedState({ doc: state.doc.toString(), selection: state.selection, extensions: [latexSupport(), made.extension] }).field(made.field);
  return { view, value: () => view.state.field(made.field), fresh };
}

function ranges(set: DecorationSet) {
  const out: { from: number; to: number; value: unknown }[] = [];
  for (let cursor = set.iter(); cursor.value; cursor.next()) out.push({ from: cursor.from, to: cursor.to, value: cursor.value });
  return out;
}

function expectSameDrawing(got: BlockState, want: BlockState) {
  expect(got.blocks).toEqual(want.blocks);
  expect(got.hidden).toEqual(want.hidden);
  expect(got.decorated).toEqual(want.decorated);
  expect(got.watched).toEqual(want.watched);
  expect(got.signature).toBe(want.signature);
  for (const part of ["layout", "inline"] as const) {
    const a = ranges(got.split[part]);
    const b = ranges(want.split[part]);
    expect(a.map(({ from, to }) => [from, to])).toEqual(b.map(({ from, to }) => [from, to]));
    a.forEach((range, i) => expect((range.value as { eq(other: unknown): boolean }).eq(b[i]!.value), `${part} decoration at ${range.from}`).toBe(true));
  }
}

// A paragraph or block (found by its first words) moved before the unit starting with `before`.
function move(text: string, blocks: BlockState["blocks"], what: string, before: string | null): ChangeSpec {
  const units = textUnits(text, blocks, bodyStartOf(text));
  const unit = units.find((candidate) => text.slice(candidate.from).startsWith(what))!;
  const target = before === null ? text.indexOf("\\end{document}") : units.find((candidate) => text.slice(candidate.from).startsWith(before))!.from;
  return moveUnit(text, unit, target);
}

describe("drawing after an edit away from most blocks", () => {
  const cases: { name: string; edit: (blocks: BlockState["blocks"]) => ChangeSpec }[] = [
    { name: "a paragraph moved down past figures and a listing", edit: (b) => move(doc, b, "First paragraph", "Third paragraph") },
    { name: "a paragraph moved up before a heading", edit: (b) => move(doc, b, "Third paragraph", "\\section{Two}") },
    { name: "a paragraph moved to the end", edit: (b) => move(doc, b, "Second paragraph", null) },
    { name: "a figure moved past another figure (numbers change)", edit: (b) => move(doc, b, "\\begin{figure}\n  \\centering", "Third paragraph") },
    { name: "a heading moved", edit: (b) => move(doc, b, "\\section{Two}", "Third paragraph") },
    { name: "a line typed between blocks", edit: () => ({ from: doc.indexOf("\n\nSecond") + 1, insert: "\nNew words \\textbf{here}.\n" }) },
    { name: "an unclosed group typed", edit: () => ({ from: doc.indexOf("Second paragraph") , insert: "\\textbf{" }) },
  ];
  it.each(cases)("$name draws as a fresh build does", ({ edit }) => {
    const { view, value, fresh } = mount(doc);
    view.dispatch({ changes: edit(value().blocks) });
    expectSameDrawing(value(), fresh(view.state));
  });

  it("undoing a move and moving again keep agreeing with a fresh build", () => {
    const { view, value, fresh } = mount(doc);
    view.dispatch({ changes: move(doc, value().blocks, "First paragraph", "Third paragraph") });
    undo(view);
    expectSameDrawing(value(), fresh(view.state));
    view.dispatch({ changes: move(doc, value().blocks, "Second paragraph", "\\section{Two}") });
    view.dispatch({ changes: move(view.state.doc.toString(), value().blocks, "Third paragraph", "\\section{One}") });
    expectSameDrawing(value(), fresh(view.state));
  });
});

describe("widgets after a caret move that only selects or opens them", () => {
  const text = [
    "\\begin{document}",
    "Intro.",
    "",
    "\\begin{figure}",
    "  \\includegraphics{a.png}",
    "  \\caption{Alpha}",
    "\\end{figure}",
    "",
    "\\begin{equation}",
    "  a^2 + b^2 = c^2",
    "\\end{equation}",
    "",
    "\\newpage",
    "",
    "Outro.",
    "\\end{document}",
  ].join("\n");
  const range = (start: string, end: string) => ({ anchor: text.indexOf(start), head: text.indexOf(end) + end.length });
  const at = (marker: string) => ({ anchor: text.indexOf(marker) });
  const steps: { name: string; selection: { anchor: number; head?: number } }[] = [
    { name: "a figure selected", selection: range("\\begin{figure}", "\\end{figure}") },
    { name: "the caret in an equation", selection: at("b^2") },
    { name: "a page break selected", selection: range("\\newpage", "\\newpage") },
    { name: "the caret back in prose", selection: at("Outro") },
  ];
  const drawn = (view: EditorView) => [...view.contentDOM.querySelectorAll(".cm-block-widget")].map((element) => element.outerHTML);

  it("draw as a fresh editor does at every step, keeping each widget's element", () => {
    const { view } = mount(text);
    const first = [...view.contentDOM.querySelectorAll(".cm-block-widget > *")];
    for (const step of steps) {
      view.dispatch({ selection: step.selection, userEvent: "select" });
      const { view: fresh } = mount(text, step.selection);
      expect(drawn(view), step.name).toEqual(drawn(fresh));
    }
    // Only class names changed on the way: what the widgets drew stays in the document.
    expect(first.every((element) => element.isConnected)).toBe(true);
  });
});
