// A page's drawing as text, to tell whether a rebuilt document's page looks exactly like the
// page on screen: then its canvas and text are kept instead of being made again.

export const IMAGE_OPERATORS = [
  "paintImageXObject",
  "paintImageXObjectRepeat",
  "paintInlineImageXObject",
  "paintInlineImageXObjectGroup",
  "paintImageMaskXObject",
  "paintImageMaskXObjectGroup",
  "paintImageMaskXObjectRepeat",
  "paintSolidColorImageMask",
] as const;

export interface SignatureInput {
  view: number[];
  rotate: number;
  userUnit: number;
  fnArray: number[];
  argsArray: unknown[];
  /** The operator codes by pdf.js name. */
  ops: Record<string, number>;
  /** A font's object by name, or null when pdf.js has none. */
  font(name: string): Record<string, unknown> | null;
}

const FONT_FIELDS = ["bbox", "fontMatrix", "fallbackName", "bold", "italic", "black", "vertical", "missingFile"] as const;
const DOCUMENT_PREFIX = /g_d\d+_/g;

export function pageSignature(input: SignatureInput): string | null {
  const images = new Set(IMAGE_OPERATORS.map((name) => input.ops[name]).filter((code) => code !== undefined));
  if (input.fnArray.some((code) => images.has(code))) return null;
  const setFont = input.ops.setFont;
  const fonts: string[] = [];
  input.fnArray.forEach((code, i) => {
    if (code !== setFont) return;
    const name = (input.argsArray[i] as unknown[] | null)?.[0];
    if (typeof name === "string" && !fonts.includes(name)) fonts.push(name);
  });
  const fontEntries = fonts.map((name) => {
    const font = input.font(name);
    return [name, font ? FONT_FIELDS.map((field) => font[field] ?? null) : null];
  });
  const text = JSON.stringify(
    [[input.view, input.rotate, input.userUnit], input.fnArray, input.argsArray, fontEntries],
    (key, value: unknown) => (key === "fontChar" ? undefined : ArrayBuffer.isView(value) ? Array.from(value as Uint8Array) : value),
  );
  return text.replace(DOCUMENT_PREFIX, "");
}
