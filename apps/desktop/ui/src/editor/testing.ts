// Test helpers: syntax trees parsed to their end, so tree queries never depend on how much of
// a time-budgeted parse the machine got done.
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState, type EditorStateConfig } from "@codemirror/state";
import type { Tree } from "@lezer/common";
import type { EditorView } from "@codemirror/view";

// Parses `state` up to `upto` with no time limit; the work stays in the state's parse context.
export function completeTree(state: EditorState, upto = state.doc.length): Tree {
  const tree = ensureSyntaxTree(state, upto, Number.POSITIVE_INFINITY);
  if (!tree) throw new Error("The state has no language to parse with.");
  return tree;
}

export function parsedState(config: EditorStateConfig): EditorState {
  const state = EditorState.create(config);
  ensureSyntaxTree(state, state.doc.length, Number.POSITIVE_INFINITY);
  // A transaction takes the finished tree into the state's language field.
  return state.update({}).state;
}

// What the editor's parse worker does once it has finished: the view's whole tree, taken in by
// a transaction. A slow machine leaves the parse of a key's own transaction unfinished.
export function finishParse(view: EditorView): void {
  completeTree(view.state);
  view.dispatch({});
}
