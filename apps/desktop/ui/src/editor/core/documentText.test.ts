import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { documentText } from "./documentText";

describe("document text", () => {
  it.each([
    ["an insertion", [{ from: 2, insert: "XY" }]],
    ["a deletion across lines", [{ from: 1, to: 7 }]],
    ["several ranges at once", [{ from: 0, insert: "<" }, { from: 4, to: 5, insert: "\n\n" }, { from: 9, insert: ">" }]],
    ["a replacement of everything", [{ from: 0, to: 9, insert: "new\ntext" }]],
  ])("stays equal to the document after %s", (_name, changes) => {
    let state = EditorState.create({ doc: "ab\ncd\nef\n", extensions: documentText });
    state = state.update({ changes }).state;
    state = state.update({ changes: { from: state.doc.length, insert: "!" } }).state;
    expect(state.field(documentText)).toBe(state.doc.toString());
  });
});
