// Spans that must not break across lines: a chip or formula with the punctuation around it, a
// replaced character with the word it belongs to.
import type { Range } from "./types";

const opening = "([`\u2018\u201c";
const closing = ".,;:!?)]}'\u2019\u201d";

function blankAfter(doc: string, at: number): number {
  return doc[at] === " " || doc[at] === "\t" ? at + 1 : at;
}

export function trailingPunctuation(doc: string, pos: number): number {
  let at = pos;
  while (at < doc.length && closing.includes(doc[at]!)) at++;
  if (at === pos) return 0;
  return blankAfter(doc, at) - pos;
}

export function punctuationSpan(doc: string, from: number, to: number): Range {
  let start = from;
  while (start > 0 && opening.includes(doc[start - 1]!)) start--;
  let end = to;
  while (end < doc.length && closing.includes(doc[end]!)) end++;
  if (end > to) end = blankAfter(doc, end);
  return { from: start, to: end };
}

const wordCharacter = /[^\s\\$]/;

export function quoteSpan(doc: string, from: number, to: number, quote: string): Range | null {
  if (quote === "\u2018" || quote === "\u201c") {
    let end = to;
    while (end < doc.length && wordCharacter.test(doc[end]!)) end++;
    return end === to ? null : { from, to: blankAfter(doc, end) };
  }
  if (quote === "\u2019" || quote === "\u201d") {
    let start = from;
    while (start > 0 && wordCharacter.test(doc[start - 1]!)) start--;
    let end = to;
    while (end < doc.length && closing.includes(doc[end]!)) end++;
    if (start === from && end === to) return null;
    return { from: start, to: blankAfter(doc, end) };
  }
  return null;
}

export function wordSpan(doc: string, from: number, to: number): Range | null {
  let start = from;
  while (start > 0 && /\S/.test(doc[start - 1]!)) start--;
  let end = to;
  while (end < doc.length && /\S/.test(doc[end]!)) end++;
  return start === from && end === to ? null : { from: start, to: end };
}
