import { EditorState } from "@codemirror/state";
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
    let state = EditorState.create({ doc, extensions: bibliographyMentionsField });
    state = state.update({ changes: first }).state;
    if (letter) state = state.update({ changes: { from: "thebibliograph".length, insert: letter } }).state;
    if (join) state = state.update({ changes: { from: join[0]!, to: join[1]! } }).state;
    expect(state.field(bibliographyMentionsField)).toEqual(bibliographyMentions(state.doc.toString()));
  });
});
