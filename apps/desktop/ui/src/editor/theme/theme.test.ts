import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { latexSupport } from "../grammar/language";
import { sourceHeadingMarks } from "./headings";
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
