// Spans that must not break across lines: a chip or formula with the punctuation around it, a
// replaced character with the word it belongs to.
import type { Range } from "./types";

// The text read around a position: a string, or a reader of some lines of the document.
export interface TextChars {
  readonly length: number;
  charAt(pos: number): string;
}

const opening = "([`\u2018\u201c";
const closing = ".,;:!?)]}'\u2019\u201d";

function blankAfter(doc: TextChars, at: number): number {
  return doc.charAt(at) === " " || doc.charAt(at) === "\t" ? at + 1 : at;
}

export function trailingPunctuation(doc: TextChars, pos: number): number {
  let at = pos;
  while (at < doc.length && closing.includes(doc.charAt(at))) at++;
  if (at === pos) return 0;
  return blankAfter(doc, at) - pos;
}

export function punctuationSpan(doc: TextChars, from: number, to: number): Range {
  let start = from;
  while (start > 0 && opening.includes(doc.charAt(start - 1))) start--;
  let end = to;
  while (end < doc.length && closing.includes(doc.charAt(end))) end++;
  if (end > to) end = blankAfter(doc, end);
  return { from: start, to: end };
}

const wordCharacter = /[^\s\\$]/;

export function quoteSpan(doc: TextChars, from: number, to: number, quote: string): Range | null {
  if (quote === "\u2018" || quote === "\u201c") {
    let end = to;
    while (end < doc.length && wordCharacter.test(doc.charAt(end))) end++;
    return end === to ? null : { from, to: blankAfter(doc, end) };
  }
  if (quote === "\u2019" || quote === "\u201d") {
    let start = from;
    while (start > 0 && wordCharacter.test(doc.charAt(start - 1))) start--;
    let end = to;
    while (end < doc.length && closing.includes(doc.charAt(end))) end++;
    if (start === from && end === to) return null;
    return { from: start, to: blankAfter(doc, end) };
  }
  return null;
}

export function wordSpan(doc: TextChars, from: number, to: number): Range | null {
  let start = from;
  while (start > 0 && /\S/.test(doc.charAt(start - 1))) start--;
  let end = to;
  while (end < doc.length && /\S/.test(doc.charAt(end))) end++;
  return start === from && end === to ? null : { from: start, to: end };
}
