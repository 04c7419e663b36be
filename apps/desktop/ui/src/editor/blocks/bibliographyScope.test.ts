import { EditorState, type Extension } from "@codemirror/state";
import { documentText } from "../core/documentText";
import { describe, expect, it } from "vitest";
import { bibliographyMentions } from "../visual/model";
import { bibliographyMentionsField } from "./bibliographyScope";

describe("bibliography mentions kept through edits", () => {
  const doc = ["Text before.", "\\begin{thebibliography}{9}", "\\bibitem{a} A.", "\\end{thebibliography}", "After."].join("\n");
  const at = (needle: string, offset = 0) => doc.indexOf(needle) + offset;
  it.each([
    ["typing before them", { from: 4, insert: "xyz" }],
    ["typing after them", { from: doc.length, insert: " more" }],
    ["breaking one", { from: at("thebib", 3), to: at("thebib", 4) }],
    ["writing a new one", { from: 4, insert: " thebibliography " }],
    ["finishing one by its last letter", { from: 0, insert: "thebibliograph" }, "y"],
    ["joining one across a line break", { from: 0, insert: "thebib\nliography" }, null, [6, 7]],
  ])("matches a fresh search after %s", (_name, first, letter?: string | null, join?: number[]) => {
    // Read from the lines, and from the editor's one-string copy of the text.
    for (const extra of [[], [documentText]] as Extension[][]) check(first, letter, join, extra);
  });
  function check(first: { from: number; to?: number; insert?: string }, letter: string | null | undefined, join: number[] | undefined, extra: Extension[]) {
    let state = EditorState.create({ doc, extensions: [bibliographyMentionsField, extra] });
    state = state.update({ changes: first }).state;
    if (letter) state = state.update({ changes: { from: "thebibliograph".length, insert: letter } }).state;
    if (join) state = state.update({ changes: { from: join[0]!, to: join[1]! } }).state;
    expect(state.field(bibliographyMentionsField)).toEqual(bibliographyMentions(state.doc.toString()));
  }
});
