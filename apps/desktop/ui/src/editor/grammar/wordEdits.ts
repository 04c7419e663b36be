// Edits the grammar reads as the same tree with its positions moved: letters and digits typed
// or removed inside a word only lengthen or shorten that word's token.
import type { Text, Transaction } from "@codemirror/state";

const plainWord = /^[A-Za-z0-9]*$/;
const wordCharacter = /[A-Za-z0-9]/;
// Names the grammar reads by their text: a control word the letters would lengthen, an
// environment name, and a listing head's options (its language).
const nameBefore = /\\[A-Za-z@]*$|\\(?:begin|end)\b/;
// Commands whose argument makes an environment or a character verbatim for the rest of the
// text; the tokenizer reads up to 240 characters past the command's name.
const definingBefore = /\\(?:DefineVerbatimEnvironment|RecustomVerbatimEnvironment|lstnewenvironment|newtcblisting|DeclareTCBListing|newminted|newenvironment|renewenvironment|MakeShortVerb|DefineShortVerb)/;
const definingReach = 260;

function insideWord(doc: Text, fromA: number, toA: number, inserted: string): boolean {
  const removed = doc.sliceString(fromA, toA);
  if (!plainWord.test(removed) || !plainWord.test(inserted) || (removed === "" && inserted === "")) return false;
  if (fromA === 0 || !wordCharacter.test(doc.sliceString(fromA - 1, fromA)) || !wordCharacter.test(doc.sliceString(toA, toA + 1))) return false;
  const line = doc.lineAt(fromA);
  if (nameBefore.test(doc.sliceString(Math.max(line.from, fromA - 100), fromA))) return false;
  return !definingBefore.test(doc.sliceString(Math.max(0, fromA - definingReach), fromA));
}

// Whether every change of `tr` edits the inside of a plain word: letters and digits between
// letters and digits, not part of a name the grammar reads (a control word, an environment
// name, a listing's options) nor of the argument of a command that defines verbatim text.
export function editsInsideWords(tr: Transaction): boolean {
  if (!tr.docChanged) return false;
  const doc = tr.startState.doc;
  let inside = true;
  tr.changes.iterChanges((fromA, toA, _fromB, _toB, text) => {
    if (inside && !insideWord(doc, fromA, toA, text.toString())) inside = false;
  });
  return inside;
}
