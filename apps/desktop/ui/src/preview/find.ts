// Find in PDF, the parts that need no pages on screen: the query's pattern, the matches of a
// page's search text with their rectangles, the running status and the choice of the next match.
import { HYPHENS, LINE_HYPHEN, type PageText } from "./text";

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Match {
  start: number;
  rects: Rect[];
}

export interface SearchStatus {
  query: string;
  total: number;
  index: number | null;
  done: boolean;
}

const escape = (char: string) => char.replace(/[\\^$.*+?()[\]{}|/-]/g, "\\$&");
const HYPHEN_CLASS = `[${escape(HYPHENS)}${LINE_HYPHEN}]`;
const BETWEEN = `[${LINE_HYPHEN}\u00AD]?`;

/** The normalised query: trimmed, one space per run of white space, lower case. */
export function normalizeQuery(query: string): string {
  return query.trim().replace(/\s+/gu, " ").toLowerCase();
}

/** The pattern of a query, or null for a blank one. */
export function searchPattern(query: string): RegExp | null {
  const normal = normalizeQuery(query);
  if (normal === "") return null;
  const parts = [...normal].map((char) => (char === " " ? " ?" : HYPHENS.includes(char) ? HYPHEN_CLASS : escape(char)));
  return new RegExp(parts.join(BETWEEN), "gu");
}

/** Every non-empty match of `pattern` on the page, left to right, with its rectangles. */
export function pageMatches(page: PageText, pattern: RegExp): Match[] {
  const { text, items, offsets } = page.indexed;
  const found: Match[] = [];
  const search = new RegExp(pattern.source, pattern.flags.includes("g") ? pattern.flags : pattern.flags + "g");
  for (const hit of text.matchAll(search)) {
    if (hit[0].length === 0) continue;
    const start = hit.index;
    const end = start + hit[0].length;
    const rects: Rect[] = [];
    let i = start;
    while (i < end) {
      const item = items[i]!;
      let low = offsets[i]!;
      let high = low;
      let j = i + 1;
      for (; j < end && items[j] === item; j++) {
        low = Math.min(low, offsets[j]!);
        high = Math.max(high, offsets[j]!);
      }
      const box = page.boxes[item];
      if (box && box.length > 0) {
        const each = box.width / box.length;
        const from = Math.min(low, box.length);
        const to = Math.min(high + 1, box.length);
        if (to > from) rects.push({ x: box.x + each * from, y: box.y, width: each * (to - from), height: box.height });
      }
      i = j;
    }
    found.push({ start, rects });
  }
  return found;
}

export interface Current {
  page: number;
  ordinal: number;
}

/** `results[page]` is undefined while the page has not been searched. */
export type Results = (Match[] | undefined)[];

export function searchStatus(query: string, results: Results, pageCount: number, current: Current | null): SearchStatus {
  let total = 0;
  for (const list of results) total += list?.length ?? 0;
  let index: number | null = null;
  if (current) {
    let before = 0;
    let known = true;
    for (let page = 0; page < current.page; page++) {
      const list = results[page];
      if (!list) known = false;
      else before += list.length;
    }
    if (known) index = before + current.ordinal + 1;
  }
  let done = pageCount > 0;
  for (let page = 0; page < pageCount && done; page++) if (!results[page]) done = false;
  return { query, total, index, done };
}

/** The match after (+1) or before (−1) the current one, wrapping over pages; null without any. */
export function stepFrom(results: Results, pageCount: number, current: Current, direction: 1 | -1): Current | null {
  const here = results[current.page] ?? [];
  const ordinal = current.ordinal + direction;
  if (ordinal >= 0 && ordinal < here.length) return { page: current.page, ordinal };
  for (let k = 1; k <= pageCount; k++) {
    const page = (((current.page + direction * k) % pageCount) + pageCount) % pageCount;
    const list = results[page];
    if (list && list.length > 0) return { page, ordinal: direction > 0 ? 0 : list.length - 1 };
  }
  return null;
}

/**
 * Without a current match: forward takes the first match at or below the scroll top (else the
 * very first), backward the last above it (else the very last). `top` gives a match's content top.
 */
export function firstFrom(
  results: Results,
  scrollTop: number,
  direction: 1 | -1,
  top: (page: number, match: Match) => number,
): Current | null {
  const all: { at: Current; top: number }[] = [];
  results.forEach((list, page) => list?.forEach((match, ordinal) => all.push({ at: { page, ordinal }, top: top(page, match) })));
  if (all.length === 0) return null;
  if (direction > 0) return (all.find((entry) => entry.top >= scrollTop) ?? all[0]!).at;
  const above = all.filter((entry) => entry.top < scrollTop);
  return (above[above.length - 1] ?? all[all.length - 1]!).at;
}

/** The find bar's status text for the field's text and the latest status. */
export function statusText(fieldText: string, status: SearchStatus | null): string {
  if (fieldText.trim() === "" || !status || status.query !== fieldText) return "";
  if (status.total === 0) return status.done ? "No matches" : "Searching...";
  const count = `${status.total}${status.done ? "" : "+"}`;
  return status.index !== null ? `${status.index} of ${count}` : count;
}
