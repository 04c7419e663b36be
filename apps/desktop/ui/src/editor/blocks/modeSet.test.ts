import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { blocksContext, blocksView, destroyBlocksViews, lines } from "./testing";

afterEach(destroyBlocksViews);

// A letter as the editor's input hands it on: the input handlers first.
function typeAt(view: EditorView, at: number, text: string): void {
  view.dispatch({ selection: EditorSelection.cursor(at) });
  const spec = { changes: { from: at, insert: text }, selection: EditorSelection.cursor(at + text.length), userEvent: "input.type" };
  if (view.state.facet(EditorView.inputHandler).some((handler) => handler(view, at, at, text, () => view.state.update(spec)))) return;
  view.dispatch(spec);
}

describe("letters typed at a line's end", () => {
  it.each([
    ["after an empty item, past a space", lines("\\begin{itemize}", "  \\item", "\\end{itemize}"), "\\item", "  \\item x"],
    ["after an item's text, as typed", lines("\\begin{itemize}", "  \\item a", "\\end{itemize}"), "\\item a", "  \\item ax"],
    ["after a word in prose, as typed", lines("Some words", "", "More."), "words", "Some wordsx"],
    ["after a word on a line naming \\item in prose, as typed", lines("An \\item word", "", "More."), "word", "An \\item wordx"],
  ])("%s", (_name, doc, before, line) => {
    const view = blocksView(doc, blocksContext(true));
    const at = doc.indexOf(before) + before.length;
    typeAt(view, at, "x");
    expect(view.state.doc.lineAt(at).text).toBe(line);
  });
});
