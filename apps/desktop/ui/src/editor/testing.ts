// Test helpers: syntax trees parsed to their end, so tree queries never depend on how much of
// a time-budgeted parse the machine got done.
import { ensureSyntaxTree, language } from "@codemirror/language";
import { EditorState, StateEffect, type EditorStateConfig } from "@codemirror/state";
import type { Tree } from "@lezer/common";
import type { EditorView } from "@codemirror/view";

// Parses `state` up to `upto` with no time limit; the work stays in the state's parse context.
export function completeTree(state: EditorState, upto = state.doc.length): Tree {
  const tree = ensureSyntaxTree(state, upto, Number.POSITIVE_INFINITY);
  if (!tree) throw new Error("The state has no language to parse with.");
  return tree;
}

// A state whose fields are all first built from the whole text's tree: created with the
// language alone, parsed to the end, then given the rest of the configuration. Created whole, the
// fields would see the language's first parse, which a slow machine stops short.
export function parsedState(config: EditorStateConfig): EditorState {
  const full = EditorState.create(config);
  const support = full.facet(language);
  if (!support) return full;
  const bare = EditorState.create({ ...config, extensions: support.extension });
  completeTree(bare);
  // The finished tree reaches the language's field only through a transaction of its own: a
  // reconfiguring one keeps the field's value, the first parse's tree.
  const whole = bare.update({}).state;
  return whole.update({ effects: StateEffect.appendConfig.of(config.extensions ?? []) }).state;
}

// What the editor's parse worker does once it has finished: the view's whole tree, taken in by
// a transaction. A slow machine leaves the parse of a key's own transaction unfinished.
export function finishParse(view: EditorView): void {
  completeTree(view.state);
  view.dispatch({});
}
