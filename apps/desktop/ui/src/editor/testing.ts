// Test helper: an editor state whose syntax tree is complete, so tree queries don't depend on
// how much the initial parse got done within its time budget.
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState, type EditorStateConfig } from "@codemirror/state";

export function parsedState(config: EditorStateConfig): EditorState {
  const state = EditorState.create(config);
  ensureSyntaxTree(state, state.doc.length, 10000);
  // A transaction takes the finished tree into the state's language field.
  return state.update({}).state;
}
