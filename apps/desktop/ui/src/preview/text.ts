// The searchable text of one PDF page: a box per pdf.js text item, and the page's text in
// search form (lower case, one space for any run of white space, a marker where a word runs
// on over a line-end hyphen) with, for every character, the item and offset it came from.

export const LINE_HYPHEN = "\u0000";
export const HYPHENS = "-\u00AD\u2010\u2011";
const SOFT_HYPHEN = "\u00AD";

/** What this module reads of a pdf.js text item. */
export interface TextItemLike {
  str: string;
  transform: number[];
  width: number;
  hasEOL?: boolean;
  fontName?: string;
}

export interface TextStyleLike {
  ascent?: number;
  descent?: number;
}

export interface ItemBox {
  x: number;
  y: number;
  width: number;
  height: number;
  length: number;
}

export interface PageText {
  boxes: ItemBox[];
  indexed: { text: string; items: Int32Array; offsets: Int32Array };
}

type Matrix = [number, number, number, number, number, number];

const matrix = (m: readonly number[]): Matrix => [m[0] ?? 1, m[1] ?? 0, m[2] ?? 0, m[3] ?? 1, m[4] ?? 0, m[5] ?? 0];

function multiply(first: readonly number[], second: readonly number[]): Matrix {
  const [a0, a1, a2, a3, a4, a5] = matrix(first);
  const [b0, b1, b2, b3, b4, b5] = matrix(second);
  return [a0 * b0 + a2 * b1, a1 * b0 + a3 * b1, a0 * b2 + a2 * b3, a1 * b2 + a3 * b3, a0 * b4 + a2 * b5 + a4, a1 * b4 + a3 * b5 + a5];
}

const usable = (value: number | undefined, fallback: number) =>
  value === undefined || !Number.isFinite(value) || value === 0 ? fallback : value;

/** The box of an item, in PDF points from the page's top-left corner (viewport at scale 1). */
export function itemBox(item: TextItemLike, style: TextStyleLike | undefined, viewportTransform: readonly number[]): ItemBox {
  const t = multiply(viewportTransform, item.transform);
  const fontHeight = Math.hypot(t[2], t[3]);
  const ascent = Math.min(1, Math.max(0.6, usable(style?.ascent, 0.8)));
  const descent = Math.min(0, Math.max(-0.35, usable(style?.descent, -0.2)));
  return {
    x: t[4],
    y: t[5] - fontHeight * ascent,
    width: item.width,
    height: fontHeight * (ascent - descent),
    length: item.str.length,
  };
}

const WHITE = /\s/u;

export function searchText(items: readonly TextItemLike[]): PageText["indexed"] {
  const chars: string[] = [];
  const itemOf: number[] = [];
  const offsetOf: number[] = [];
  const last = () => chars[chars.length - 1] ?? "";
  const push = (char: string, item: number, offset: number) => {
    chars.push(char);
    itemOf.push(item);
    offsetOf.push(offset);
  };
  const space = (item: number, offset: number) => {
    if (chars.length > 0 && last() !== " " && last() !== LINE_HYPHEN) push(" ", item, offset);
  };
  items.forEach((item, index) => {
    const text = item.str;
    let offset = 0;
    for (const char of text) {
      const at = offset;
      offset += char.length;
      if (WHITE.test(char)) space(index, at);
      else if (char === SOFT_HYPHEN && offset < text.length) continue;
      else for (const unit of char.toLowerCase().split("")) push(unit, index, at);
    }
    if (item.hasEOL) {
      if (chars.length > 0 && last() !== "" && HYPHENS.includes(last())) chars[chars.length - 1] = LINE_HYPHEN;
      else space(index, text.length);
    }
  });
  return { text: chars.join(""), items: Int32Array.from(itemOf), offsets: Int32Array.from(offsetOf) };
}

export function pageText(
  items: readonly TextItemLike[],
  styles: Record<string, TextStyleLike | undefined>,
  viewportTransform: readonly number[],
): PageText {
  return {
    boxes: items.map((item) => itemBox(item, item.fontName ? styles[item.fontName] : undefined, viewportTransform)),
    indexed: searchText(items),
  };
}
