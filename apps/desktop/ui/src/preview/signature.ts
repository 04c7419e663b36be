// A page's drawing as a short digest, to tell whether a rebuilt document's page looks exactly
// like the page on screen: then its canvas and text are kept instead of being made again.
// The digest is fed value by value from the operator list: a text page's list written out as
// text is some 200 KB, too slow to build on the page's thread while a newer build comes in.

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
// pdf.js names a document's fonts and objects after the document ("g_d3_f1"): two builds of
// one page differ only there.
const DOCUMENT_PREFIX = /g_d\d+_/g;

// Each value is fed with a tag of its kind and each list with its length, so that no two
// different structures feed the same words ([1, [2]] and [[1], 2]; "ab","c" and "a","bc").
const Tag = { null: 1, false: 2, true: 3, integer: 4, number: 5, string: 6, list: 7, object: 8, key: 9, end: 10 } as const;

const keyCodes = new Map<string, number>();
const float = new Float64Array(1);
const words = new Uint32Array(float.buffer);

/** Two independent 32-bit lanes (murmur3's mixing step each), 64 bits in all. */
class Digest {
  private a = 0x2f6b_1d35;
  private b = 0x9e37_79b9;
  private count = 0;

  word(value: number): void {
    let k = Math.imul(value | 0, 0xcc9e_2d51);
    k = Math.imul((k << 15) | (k >>> 17), 0x1b87_3593);
    this.a ^= k;
    this.a = Math.imul((this.a << 13) | (this.a >>> 19), 5) + 0xe654_6b64;
    let j = Math.imul(value | 0, 0x85eb_ca6b);
    j = Math.imul((j << 13) | (j >>> 19), 0xc2b2_ae35);
    this.b ^= j;
    this.b = Math.imul((this.b << 17) | (this.b >>> 15), 9) + 0x52dc_e729;
    this.count++;
  }

  number(value: number): void {
    if (Number.isInteger(value) && value >= -0x8000_0000 && value <= 0x7fff_ffff) {
      this.word(Tag.integer);
      this.word(value);
      return;
    }
    float[0] = value;
    this.word(Tag.number);
    this.word(words[0]!);
    this.word(words[1]!);
  }

  string(value: string): void {
    const text = value.length > 3 && value.includes("g_d") ? value.replace(DOCUMENT_PREFIX, "") : value;
    this.word(Tag.string);
    this.word(text.length);
    for (let i = 0; i < text.length; i++) this.word(text.charCodeAt(i));
  }

  // A glyph's few field names come back for every glyph of the page: each is fed as one word.
  private key(name: string): void {
    let code = keyCodes.get(name);
    if (code === undefined) {
      code = 0x811c_9dc5;
      for (let i = 0; i < name.length; i++) code = Math.imul(code ^ name.charCodeAt(i), 0x0100_0193);
      keyCodes.set(name, code);
    }
    this.word(Tag.key);
    this.word(code);
  }

  value(value: unknown): void {
    if (value === null || value === undefined) this.word(Tag.null);
    else if (typeof value === "number") this.number(value);
    else if (typeof value === "string") this.string(value);
    else if (typeof value === "boolean") this.word(value ? Tag.true : Tag.false);
    else if (Array.isArray(value)) {
      this.word(Tag.list);
      this.word(value.length);
      for (const item of value) this.value(item);
    } else if (ArrayBuffer.isView(value)) {
      const items = value as unknown as ArrayLike<number>;
      this.word(Tag.list);
      this.word(items.length);
      for (let i = 0; i < items.length; i++) this.number(items[i]!);
    } else if (typeof value === "object") {
      this.word(Tag.object);
      const record = value as Record<string, unknown>;
      for (const key in record) {
        // A glyph's character in its converted font says nothing its other fields don't.
        if (key === "fontChar" || record[key] === undefined || !Object.hasOwn(record, key)) continue;
        this.key(key);
        this.value(record[key]);
      }
      this.word(Tag.end);
    } else this.word(Tag.null);
  }

  toString(): string {
    const hex = (lane: number) => (lane >>> 0).toString(16).padStart(8, "0");
    return `${hex(this.a)}${hex(this.b)}-${this.count.toString(36)}`;
  }
}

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
  const digest = new Digest();
  digest.value([input.view, input.rotate, input.userUnit]);
  digest.value(input.fnArray);
  digest.value(input.argsArray);
  for (const name of fonts) {
    const font = input.font(name);
    digest.string(name);
    digest.value(font ? FONT_FIELDS.map((field) => font[field] ?? null) : null);
  }
  return digest.toString();
}
