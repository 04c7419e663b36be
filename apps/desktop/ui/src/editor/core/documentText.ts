// The document as one string, kept current by splicing each change into the previous string.
// Reporting the whole text after every keystroke then costs a splice, not a join of every
// line, which matters in files of hundreds of thousands of lines.
import { StateField, type ChangeSet } from "@codemirror/state";

export function spliceChanges(text: string, changes: ChangeSet): string {
  let result = "";
  let position = 0;
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    result += text.slice(position, fromA) + inserted.toString();
    position = toA;
  });
  return result + text.slice(position);
}

export const documentText = StateField.define<string>({
  create: (state) => state.doc.toString(),
  update: (text, tr) => (tr.docChanged ? spliceChanges(text, tr.changes) : text),
});
