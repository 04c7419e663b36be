// The start of a text drawn in a box that shows a few lines and clips or clamps the rest: drawing
// all of a long one has the engine break every line of it (200,000 characters took most of a second).
const SHOWN_TEXT = 2000;

// The first 2,000 characters of `text`, never ending on half of a surrogate pair.
export function shownText(text: string): string {
  if (text.length <= SHOWN_TEXT) return text;
  const end = /[\uD800-\uDBFF]/.test(text[SHOWN_TEXT - 1]!) ? SHOWN_TEXT - 1 : SHOWN_TEXT;
  return text.slice(0, end);
}
