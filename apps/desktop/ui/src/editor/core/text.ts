// Pure text helpers of the editor operations.

// The single smallest change that turns one text into another: common prefix and suffix kept,
// the suffix never overlapping the prefix.
export function smallestChange(
  before: string,
  after: string,
): { from: number; to: number; insert: string } | null {
  if (before === after) return null;
  const limit = Math.min(before.length, after.length);
  let prefix = 0;
  while (prefix < limit && before.charCodeAt(prefix) === after.charCodeAt(prefix)) prefix++;
  let suffix = 0;
  while (
    suffix < limit - prefix &&
    before.charCodeAt(before.length - 1 - suffix) === after.charCodeAt(after.length - 1 - suffix)
  ) {
    suffix++;
  }
  return {
    from: prefix,
    to: before.length - suffix,
    insert: after.slice(prefix, after.length - suffix),
  };
}

// Caret offset inside inserted text: after the first "{}"'s opening brace, else after the first
// character of the first double space, else at the end.
export function insertionCaret(text: string): number {
  const braces = text.indexOf("{}");
  if (braces >= 0) return braces + 1;
  const spaces = text.indexOf("  ");
  if (spaces >= 0) return spaces + 1;
  return text.length;
}
