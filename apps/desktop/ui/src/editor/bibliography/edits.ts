// Text edits of the .bib card editor as pure functions: the smallest change that turns one
// text into another, appending a new entry, and removing an entry with its spacing.

export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

// The change from `before` to `after` within a range starting at `offset`, with the common
// prefix and suffix kept.
export function minimalChange(before: string, after: string, offset = 0): TextChange | null {
  if (before === after) return null;
  let start = 0;
  const shortest = Math.min(before.length, after.length);
  while (start < shortest && before.charCodeAt(start) === after.charCodeAt(start)) start++;
  let end = 0;
  while (end < shortest - start && before.charCodeAt(before.length - 1 - end) === after.charCodeAt(after.length - 1 - end)) end++;
  return { from: offset + start, to: offset + before.length - end, insert: after.slice(start, after.length - end) };
}

// The file with a new entry at its end: trailing whitespace dropped, a blank line before the
// entry unless the file is empty, a newline after it. Gives the change and the entry's range.
export function appendEntry(text: string, entry: string): { change: TextChange; from: number; to: number } {
  const kept = text.trimEnd().length;
  const lead = kept === 0 ? "" : "\n\n";
  const insert = `${lead}${entry}\n`;
  const from = kept + lead.length;
  return { change: { from: kept, to: text.length, insert }, from, to: from + entry.length };
}

// Deleting a range with the whitespace after it; at the end of the file, from the whitespace
// before it instead, leaving one newline when anything remains.
export function removalChange(text: string, from: number, to: number): TextChange {
  let after = to;
  while (after < text.length && /\s/.test(text[after]!)) after++;
  if (after < text.length) return { from, to: after, insert: "" };
  let before = from;
  while (before > 0 && /\s/.test(text[before - 1]!)) before--;
  return { from: before, to: text.length, insert: before === 0 ? "" : "\n" };
}
