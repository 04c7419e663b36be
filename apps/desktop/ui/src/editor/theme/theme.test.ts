import { StateEffect, StateField } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { latexSupport } from "../grammar/language";
import { renderedLayers, sourceHeadingMarks } from "./headings";
import { parsedState } from "../testing";

let view: EditorView | null = null;
afterEach(() => view?.destroy());

const marks = (doc: string) => {
  view = new EditorView({
    state: parsedState({ doc, extensions: [latexSupport(), sourceHeadingMarks] }),
  });
  return [...view.contentDOM.querySelectorAll(".cm-heading, .cm-emph, .cm-strong")].map((el) => [
    el.className,
    el.textContent,
  ]);
};

describe("source heading marks", () => {
  it.each([
    ["a section title", "\\section{Intro}", [["cm-heading", "Intro"]]],
    ["a starred chapter", "\\chapter*{One}", [["cm-heading", "One"]]],
    ["emphasis and bold", "\\emph{a} \\textit{b} \\textbf{c}", [["cm-emph", "a"], ["cm-emph", "b"], ["cm-strong", "c"]]],
    ["an empty title", "\\section{}", []],
    ["a title with a nested group", "\\section{A{B}}", []],
    ["a title inside a comment", "% \\section{Intro}", []],
    ["a title inside verbatim", "\\begin{verbatim}\\section{Intro}\\end{verbatim}", []],
    ["a title inside \\verb", "\\verb|\\textbf{x}|", []],
    ["a paragraph, which is not marked", "\\paragraph{P}", []],
  ])("marks %s", (_name, doc, expected) => {
    expect(marks(doc)).toEqual(expected);
  });
});

describe("source heading marks under a rendering layer", () => {
  // A stand-in layer that hides the given ranges (or marks them with a look of its own), as a layer
  // drawing a command itself does; an effect swaps the ranges, as a caret entering the command
  // shows its source again.
  const hide = StateEffect.define<readonly [number, number][]>();
  const layer = (ranges: readonly [number, number][], marked = false) => {
    const set = (list: readonly [number, number][]): DecorationSet =>
      Decoration.set(list.map(([from, to]) => (marked ? Decoration.mark({ class: "own" }) : Decoration.replace({})).range(from, to)));
    const field = StateField.define<DecorationSet>({
      create: () => set(ranges),
      update: (value, tr) => tr.effects.reduce((v, e) => (e.is(hide) ? set(e.value) : v), value.map(tr.changes)),
    });
    return [field, renderedLayers.of((v) => v.state.field(field))];
  };
  const drawn = () =>
    [...view!.contentDOM.querySelectorAll(".cm-heading, .cm-emph, .cm-strong")].map((el) => [el.className, el.textContent]);
  const open = (doc: string, ranges: readonly [number, number][], marked = false) => {
    view = new EditorView({ state: parsedState({ doc, extensions: [latexSupport(), sourceHeadingMarks, layer(ranges, marked)] }) });
  };

  it.each([
    ["a hidden head drops its mark", "\\textbf{a} \\emph{b}", [[0, 8]], [["cm-emph", "b"]]],
    ["a hidden heading head drops its mark", "\\section{T}", [[0, 9]], []],
    ["a heading source under the layer's own mark drops its mark", "\\section{T}", [[0, 11]], [], true],
    ["hiding only the closing brace keeps the mark", "\\textbf{a}", [[9, 10]], [["cm-strong", "a"]]],
    ["a layer that draws nothing keeps every mark", "\\textbf{a} \\emph{b}", [], [["cm-strong", "a"], ["cm-emph", "b"]]],
  ] as [string, string, [number, number][], string[][], boolean?][])("%s", (_name, doc, ranges, expected, marked = false) => {
    open(doc, ranges, marked);
    expect(drawn()).toEqual(expected);
  });

  it("brings a mark back when the layer shows the source, and drops it again when it hides it", () => {
    open("\\textbf{a} x", [[0, 8]]);
    expect(drawn()).toEqual([]);
    view!.dispatch({ effects: hide.of([]) });
    expect(drawn()).toEqual([["cm-strong", "a"]]);
    view!.dispatch({ effects: hide.of([[0, 8]]) });
    expect(drawn()).toEqual([]);
  });
});
