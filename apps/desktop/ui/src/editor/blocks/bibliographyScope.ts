// Where Blocks mode's bibliography layer draws: the scope is looked up from the places
// "thebibliography" stands in the text, kept through edits instead of searched for in the
// whole text after every keystroke.
import { StateField, type EditorState } from "@codemirror/state";
import { documentText } from "../core/documentText";
import { bibliographyMentions, bibliographyScope } from "../visual/model";
import type { Range } from "../visual/types";

const word = "thebibliography";

export const bibliographyMentionsField = StateField.define<readonly number[]>({
  create: (state) => bibliographyMentions(state.field(documentText, false) ?? state.doc.toString()),
  update(mentions, tr) {
    if (!tr.docChanged) return mentions;
    // A mention stands on one line: only the changed lines can have brought or lost one.
    let reread = false;
    const before = tr.startState.doc;
    const after = tr.state.doc;
    tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
      if (reread) return;
      if (before.sliceString(before.lineAt(fromA).from, before.lineAt(toA).to).includes(word)) reread = true;
      else if (after.sliceString(after.lineAt(fromB).from, after.lineAt(toB).to).includes(word)) reread = true;
    });
    return reread ? bibliographyMentions(tr.state.field(documentText, false) ?? after.toString()) : mentions.map((at) => tr.changes.mapPos(at, 1));
  },
});

export function blocksBibliographyScope(state: EditorState): Range[] {
  return bibliographyScope(state, state.field(bibliographyMentionsField, false) ?? undefined);
}
