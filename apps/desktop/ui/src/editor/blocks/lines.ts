// The comment-stripped form of a source line, the parts of an environment and character tests
// used throughout the block model, which reads long documents on every change: these work on
// the text in place rather than on cut-out pieces.
import { lineBeforeComment } from "./scan";

export function stripLineComment(line: string): string {
  return lineBeforeComment(line).trim();
}

// A regular expression's \s.
export function isSpace(code: number): boolean {
  if (code <= 32) return code === 32 || (code >= 9 && code <= 13);
  if (code < 0xa0) return false;
  return (
    code === 0xa0 || code === 0x1680 || (code >= 0x2000 && code <= 0x200a) || code === 0x2028 || code === 0x2029 ||
    code === 0x202f || code === 0x205f || code === 0x3000 || code === 0xfeff
  );
}

// text.startsWith(word, at), compared a character at a time: faster for the short words the
// block model looks for than a call into the engine.
export function wordAt(text: string, at: number, word: string): boolean {
  const start = Math.min(Math.max(at, 0), text.length);
  if (start + word.length > text.length) return false;
  for (let i = 0; i < word.length; i++) if (text.charCodeAt(start + i) !== word.charCodeAt(i)) return false;
  return true;
}

// text.slice(from, to).trim(), cut once.
export function trimmedSlice(text: string, from: number, to: number): string {
  while (from < to && isSpace(text.charCodeAt(from))) from++;
  while (to > from && isSpace(text.charCodeAt(to - 1))) to--;
  return text.slice(from, to);
}

// stripLineComment(text.slice(from, to)), read in place.
export function strippedLine(text: string, from: number, to: number): string {
  let end = from;
  for (; end < to; end++) {
    const code = text.charCodeAt(end);
    if (code === 92) end++;
    else if (code === 37) break;
  }
  return trimmedSlice(text, from, Math.min(end, to));
}

// The start and the end of the line at a position, as lastIndexOf("\n", position - 1) + 1 and
// indexOf("\n", position) (or the text's length) give them, clamping included. Lines are
// short: a loop over character codes beats a call into the engine.
export function lineStartAt(text: string, position: number): number {
  let at = Math.min(Math.max(position - 1, 0), text.length - 1);
  while (at >= 0 && text.charCodeAt(at) !== 10) at--;
  return at + 1;
}

export function lineEndAt(text: string, position: number): number {
  let at = Math.min(Math.max(position, 0), text.length);
  while (at < text.length && text.charCodeAt(at) !== 10) at++;
  return at;
}

// Whether [from, to) holds only white space other than line breaks.
export function blanksOnly(text: string, from: number, to: number): boolean {
  for (let i = from; i < to; i++) {
    const code = text.charCodeAt(i);
    if (code === 10 || !isSpace(code)) return false;
  }
  return true;
}

// The end of the white space other than line breaks from `from`, at most `to`.
export function skipBlanks(text: string, from: number, to: number): number {
  let i = from;
  while (i < to) {
    const code = text.charCodeAt(i);
    if (code === 10 || !isSpace(code)) break;
    i++;
  }
  return i;
}

// Whether [from, to), a piece of one line, holds only blanks and perhaps a comment
// (/^[^\S\n]*(?:%.*)?$/).
export function blanksOrComment(text: string, from: number, to: number): boolean {
  let i = skipBlanks(text, from, to);
  if (i >= to) return true;
  if (text.charCodeAt(i) !== 37) return false;
  for (i++; i < to; i++) {
    const code = text.charCodeAt(i);
    if (code === 10 || code === 13 || code === 0x2028 || code === 0x2029) return false;
  }
  return true;
}

export interface EnvironmentParts {
  name: string;
  beginTo: number;
  end: { from: number; to: number; name: string } | null;
}

// The name, the end of `\begin{name}` and the closing `\end{...}` of an environment node,
// read from the text (/\\begin\s*\{([^{}\n]*)\}/ at `from`): cheaper than walking the
// node's children.
export function environmentParts(text: string, from: number, to: number): EnvironmentParts | null {
  const open = nameBrace(text, from);
  const close = open < 0 ? -1 : nameEnd(text, open);
  if (close < 0) return null;
  const beginTo = close + 1;
  return { name: trimmedSlice(text, open + 1, close), beginTo, end: closingEnd(text, Math.max(beginTo, to - 120), to) };
}

// The name alone, for callers that need nothing else.
export function environmentName(text: string, from: number): string | null {
  const open = nameBrace(text, from);
  const close = open < 0 ? -1 : nameEnd(text, open);
  return close < 0 ? null : trimmedSlice(text, open + 1, close);
}

// The brace after `\begin` at `from`, -1 without one.
function nameBrace(text: string, from: number): number {
  if (!wordAt(text, from, "\\begin")) return -1;
  let open = from + 6;
  while (open < text.length && isSpace(text.charCodeAt(open))) open++;
  return text.charCodeAt(open) === 123 ? open : -1;
}

// The brace closing the name opened at `open`, -1 when a brace or line break comes first.
function nameEnd(text: string, open: number): number {
  let close = open + 1;
  for (; close < text.length; close++) {
    const code = text.charCodeAt(close);
    if (code === 123 || code === 125 || code === 10) break;
  }
  return text.charCodeAt(close) === 125 ? close : -1;
}

// `\end\s*{name}` ending exactly at `to` and starting at `from` or later.
function closingEnd(text: string, from: number, to: number): { from: number; to: number; name: string } | null {
  const close = to - 1;
  if (close < from || text.charCodeAt(close) !== 125) return null;
  // The name runs back to the nearest brace or line break, which has to be the opening brace.
  let open = close - 1;
  for (; open >= from; open--) {
    const code = text.charCodeAt(open);
    if (code === 123 || code === 125 || code === 10) break;
  }
  if (open < from || text.charCodeAt(open) !== 123) return null;
  let at = open;
  while (at > from && isSpace(text.charCodeAt(at - 1))) at--;
  const start = at - 4;
  if (start < from || !wordAt(text, start, "\\end")) return null;
  return { from: start, to, name: trimmedSlice(text, open + 1, close) };
}
