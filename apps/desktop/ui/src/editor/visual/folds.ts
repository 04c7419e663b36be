// Lines that hold only markup in Visual mode: which collapse to nothing, which become gaps of
// a computed height, which blank lines stay as paragraph breaks, and where the comments of
// collapsed lines go (remarks at the end of the nearest visible line).
import type { EditorState, StateEffectType } from "@codemirror/state";
import { EditorSelection } from "@codemirror/state";
import { EditorView, WidgetType } from "@codemirror/view";
import { mergeRanges } from "./ranges";
import type { Range, VisualItem } from "./types";

export interface Remark {
  at: number;
  texts: string[];
  open: Range;
  caret: number;
}

export interface FoldPlan {
  folded: Set<number>;
  gaps: Map<number, number>;
  pages: Set<number>;
  folds: Range[];
  runs: Range[];
  notes: Remark[];
  headings: Set<number>;
  orphans: number[];
}

const minimumGap = 0.9;
const minimumPageGap = 1.6;
const markupLayouts = new Set(["hide", "space", "fill", "page", "break"]);

// The index of the last range starting at or before the position (-1 when none).
function lastStartingAtOrBefore(ranges: readonly Range[], position: number): number {
  let low = 0;
  let high = ranges.length - 1;
  let found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (ranges[middle]!.from <= position) {
      found = middle;
      low = middle + 1;
    } else high = middle - 1;
  }
  return found;
}

// Over merged, sorted ranges.
function overlaps(ranges: readonly Range[], from: number, to: number): boolean {
  const range = ranges[lastStartingAtOrBefore(ranges, Math.max(to, from + 1) - 1)];
  return !!range && range.to > from;
}

// With `lines`, only those lines are planned, from the items on them: the caller makes sure the
// line before and the line after are visible prose, so that nothing outside reaches in.
export function planLineFolds(
  state: EditorState,
  items: readonly VisualItem[],
  claimed: readonly Range[],
  foundRanges: readonly Range[],
  keepOpen: (line: number) => boolean,
  lines: { first: number; last: number } | null = null,
): FoldPlan {
  const doc = state.doc;
  const firstLine = lines?.first ?? 1;
  const lastLine = lines?.last ?? doc.lines;
  const found = mergeRanges(foundRanges);
  const lineOf = (position: number) => doc.lineAt(Math.min(position, doc.length)).number;
  const blockRenders = items.filter((item) => item.kind === "render" && item.variant === "block").map((item) => ({ from: item.from, to: item.to }));
  const trailing = new Map<number, number>();
  for (const item of items) {
    if (item.kind !== "comment" || item.line) continue;
    const line = doc.lineAt(item.from);
    if (item.to <= line.to) trailing.set(line.number, item.from);
  }
  const covering = mergeRanges([...blockRenders, ...claimed]);
  const inBlock = (number: number) => {
    const line = doc.line(number);
    const end = trailing.get(number) ?? line.to;
    const text = doc.sliceString(line.from, end);
    const trimmed = text.trim();
    if (trimmed === "") return false;
    const from = line.from + text.indexOf(trimmed);
    const to = from + trimmed.length;
    const range = covering[lastStartingAtOrBefore(covering, from)];
    return !!range && range.from <= from && range.to >= to;
  };

  const headingStarts = new Set<number>();
  const markup: Range[] = [];
  const spacers: { line: number; item: Extract<VisualItem, { kind: "layout" }> }[] = [];
  const comments = new Map<number, { text: string; start: number }[]>();
  const orphans: number[] = [];
  for (const item of items) {
    if (item.kind === "wrap") {
      if (item.level !== null) {
        const line = doc.lineAt(item.from);
        if (doc.sliceString(line.from, item.from).trim() === "") headingStarts.add(line.number);
      } else if (!overlaps(found, item.from, item.to)) {
        markup.push({ from: item.from, to: item.contentFrom }, { from: item.contentTo, to: item.to });
      }
      continue;
    }
    const layout = item.kind === "layout" && markupLayouts.has(item.effect);
    const glyph = item.kind === "glyph" && item.text === "" && doc.sliceString(item.from, item.from + 1) === "%";
    if (!(layout || item.kind === "comment" || glyph) || overlaps(found, item.from, item.to)) continue;
    markup.push({ from: item.from, to: item.to });
    if (item.kind === "layout" && item.effect !== "hide") spacers.push({ line: lineOf(item.from), item });
    if (item.kind === "comment" && item.text.trim() !== "") {
      const number = lineOf(item.from);
      const list = comments.get(number) ?? [];
      list.push({ text: item.text, start: item.from });
      comments.set(number, list);
      if (!item.line && inBlock(number)) orphans.push(item.from);
    }
  }
  const merged = mergeRanges(markup.filter((range) => range.to > range.from));

  // Lines whose every visible character is markup.
  const markupOnly = new Set<number>();
  const claimedMerged = mergeRanges(claimed);
  const candidates = new Set<number>();
  for (const range of merged) for (let n = lineOf(range.from); n <= lineOf(Math.max(range.from, range.to - 1)); n++) candidates.add(n);
  for (const number of candidates) {
    const line = doc.line(number);
    if (keepOpen(number) || line.text.trim() === "" || overlaps(claimedMerged, line.from, Math.max(line.to, line.from + 1))) continue;
    let only = true;
    let at = Math.max(0, lastStartingAtOrBefore(merged, line.from));
    for (let i = 0; i < line.text.length && only; i++) {
      if (/\s/.test(line.text[i]!)) continue;
      const position = line.from + i;
      while (at < merged.length && merged[at]!.to <= position) at++;
      const range = merged[at];
      if (!range || range.from > position) only = false;
    }
    if (only) markupOnly.add(number);
  }

  const gaps = new Map<number, number>();
  const pages = new Set<number>();
  const sums = new Map<number, { sum: number; brk: number; page: boolean }>();
  for (const { line, item } of spacers) {
    if (!markupOnly.has(line)) continue;
    const entry = sums.get(line) ?? { sum: 0, brk: 0, page: false };
    if (item.effect === "page") entry.page = true;
    else if (item.effect === "break" || doc.sliceString(item.from, item.from + 2) === "\\\\") entry.brk = Math.max(entry.brk, item.size);
    else entry.sum += item.size;
    sums.set(line, entry);
  }
  for (const [line, entry] of sums) {
    if (entry.sum + entry.brk <= 0 && !entry.page) continue;
    gaps.set(line, Math.round(Math.max(entry.sum + entry.brk, entry.page ? minimumPageGap : minimumGap) * 100) / 100);
    if (entry.page) pages.add(line);
  }
  const folded = new Set<number>();
  for (const line of markupOnly) if (!gaps.has(line)) folded.add(line);

  // Runs of blank lines show as one; leading ones vanish; a heading replaces the one before it.
  const headings = new Set<number>();
  let seen = firstLine > 1;
  let pending: number | null = null;
  // Lines read in one pass (finding each by number costs a search and a copy apiece).
  const reader = doc.iterLines(firstLine, lastLine + 1);
  let lineFrom = doc.line(firstLine).from;
  for (let number = firstLine; number <= lastLine; number++) {
    const text = reader.next().value;
    const from = lineFrom;
    lineFrom += text.length + 1;
    if (folded.has(number)) continue;
    const blank = text.trim() === "";
    if (blank && !keepOpen(number)) {
      const inside = claimedMerged[lastStartingAtOrBefore(claimedMerged, from)];
      if (inside && inside.to > from) {
        if (seen && pending === null) pending = number;
        continue;
      }
      if (!seen || pending !== null) folded.add(number);
      else pending = number;
      continue;
    }
    if (!blank || keepOpen(number)) {
      if (headingStarts.has(number)) {
        if (pending !== null) folded.add(pending);
        if (seen) headings.add(number);
      }
      seen = true;
      pending = null;
    }
  }

  // The next and previous visible line of every line, found once.
  // Only remarks need them, so they are found on the first remark.
  const low = Math.max(1, firstLine - 1);
  const high = Math.min(doc.lines, lastLine + 1);
  let nextVisible: Int32Array | null = null;
  let previousVisible: Int32Array | null = null;
  const nearestVisible = (from: number, to: number): number | null => {
    if (!nextVisible || !previousVisible) {
      const visibleAt = new Uint8Array(doc.lines + 2);
      for (let n = low; n <= high; n++) visibleAt[n] = !folded.has(n) && doc.line(n).text.trim() !== "" && !inBlock(n) ? 1 : 0;
      nextVisible = new Int32Array(doc.lines + 2);
      previousVisible = new Int32Array(doc.lines + 2);
      for (let n = high; n >= low; n--) nextVisible[n] = visibleAt[n + 1] ? n + 1 : n + 1 <= high ? nextVisible[n + 1]! : 0;
      for (let n = low; n <= high; n++) previousVisible[n] = visibleAt[n - 1] ? n - 1 : n - 1 >= low ? previousVisible[n - 1]! : 0;
    }
    return nextVisible[to] || previousVisible[from] || null;
  };
  const folds: Range[] = [];
  const runs: Range[] = [];
  const notes: Remark[] = [];
  const sorted = [...folded].sort((a, b) => a - b);
  for (let i = 0; i < sorted.length; ) {
    let j = i;
    while (j + 1 < sorted.length && sorted[j + 1] === sorted[j]! + 1) j++;
    const a = sorted[i]!;
    const b = sorted[j]!;
    const first = doc.line(a);
    const last = doc.line(b);
    folds.push({ from: a === 1 ? 0 : doc.line(a - 1).to, to: b === doc.lines ? last.to : doc.line(b + 1).from });
    const run = { from: first.from, to: last.to };
    runs.push(run);
    const texts: { text: string; start: number }[] = [];
    for (let n = a; n <= b; n++) texts.push(...(comments.get(n) ?? []));
    if (texts.length > 0) {
      const target = nearestVisible(a, b);
      if (target !== null) notes.push({ at: doc.line(target).from, texts: texts.map((entry) => entry.text), open: run, caret: texts[0]!.start + 1 });
    }
    i = j + 1;
  }
  const notesAt = new Map(notes.map((note) => [note.at, note]));
  const loose: { text: string; start: number }[] = [];
  for (const line of gaps.keys()) loose.push(...(comments.get(line) ?? []));
  for (const start of orphans) {
    const entry = comments.get(lineOf(start))?.find((comment) => comment.start === start);
    if (entry) loose.push(entry);
  }
  loose.sort((x, y) => x.start - y.start);
  for (const entry of loose) {
    const number = lineOf(entry.start);
    const target = nearestVisible(number, number);
    if (target === null) continue;
    const at = doc.line(target).from;
    const own = doc.line(number);
    const existing = notesAt.get(at);
    if (existing) {
      existing.texts.unshift(entry.text);
      existing.open = { from: Math.min(existing.open.from, own.from), to: Math.max(existing.open.to, own.to) };
      existing.caret = Math.min(existing.caret, entry.start + 1);
    } else {
      const note = { at, texts: [entry.text], open: { from: own.from, to: own.to }, caret: entry.start + 1 };
      notes.push(note);
      notesAt.set(at, note);
    }
  }
  return { folded, gaps, pages, folds, runs, notes, headings, orphans };
}

export class FoldedRunWidget extends WidgetType {
  override eq(): boolean {
    return true;
  }
  toDOM(): HTMLElement {
    const element = document.createElement("div");
    element.className = "cm-visual-folded-run";
    element.setAttribute("aria-hidden", "true");
    return element;
  }
  override get estimatedHeight(): number {
    return 0;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}

const commentIcon =
  '<svg width="13" height="13" viewBox="0 0 16 14" aria-hidden="true"><path d="M3 3.5A1.5 1.5 0 0 1 4.5 2h7A1.5 1.5 0 0 1 13 3.5v5A1.5 1.5 0 0 1 11.5 10H7.2L4.6 12.3c-.3.3-.8.1-.8-.4V10A1.5 1.5 0 0 1 3 8.5z" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linejoin="round"/></svg>';

// `open` and `caret` are offsets from the start of the widget's line when the lines it opens
// come before it, else from its end; the widget reads its line when pressed, so a remark moved
// with the text (not drawn anew) still opens its own lines, also after typing on its line.
export class RemarkWidget extends WidgetType {
  constructor(
    readonly texts: readonly string[],
    readonly open: Range,
    readonly caret: number,
    readonly openRun: StateEffectType<Range>,
    readonly fromEnd: boolean,
  ) {
    super();
  }
  override eq(other: WidgetType): boolean {
    return (
      other instanceof RemarkWidget && other.fromEnd === this.fromEnd && other.open.from === this.open.from && other.open.to === this.open.to &&
      other.caret === this.caret && other.texts.join("\n") === this.texts.join("\n")
    );
  }
  toDOM(view: EditorView): HTMLElement {
    const element = document.createElement("span");
    element.className = "cm-visual-remark";
    element.setAttribute("aria-hidden", "true");
    const mark = document.createElement("span");
    mark.className = "cm-visual-remark-mark";
    mark.innerHTML = commentIcon;
    const card = document.createElement("span");
    card.className = "cm-visual-remark-card";
    const label = document.createElement("span");
    label.className = "cm-visual-hover-label";
    label.textContent = this.texts.length === 1 ? "Comment" : "Comments";
    card.append(label);
    for (const text of this.texts) {
      const line = document.createElement("span");
      line.className = "cm-visual-hover-text";
      line.textContent = text.replace(/^[\s%]+|[\s%]+$/g, "");
      card.append(line);
    }
    const hint = document.createElement("span");
    hint.className = "cm-visual-hover-hint";
    hint.textContent = "Click to edit";
    card.append(hint);
    mark.append(card);
    element.append(mark);
    mark.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      event.stopPropagation();
      let at: number;
      try {
        const line = view.state.doc.lineAt(view.posAtDOM(element));
        at = this.fromEnd ? line.to : line.from;
      } catch {
        return;
      }
      const length = view.state.doc.length;
      const clamp = (pos: number) => Math.max(0, Math.min(at + pos, length));
      view.dispatch({
        selection: EditorSelection.cursor(clamp(this.caret)),
        effects: this.openRun.of({ from: clamp(this.open.from), to: clamp(this.open.to) }),
        scrollIntoView: true,
        userEvent: "select",
      });
      view.focus();
    });
    return element;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

// The hidden commands of a caret's line, for the label in the margin beside it.
export function markupLabel(state: EditorState, items: readonly VisualItem[], found: readonly Range[], number: number): { at: number; text: string } | null {
  const line = state.doc.line(number);
  const merged = mergeRanges(found);
  let text = "";
  let lastEnd = -1;
  for (const item of items) {
    if (item.kind !== "layout" || item.from < line.from || item.from > line.to || overlaps(merged, item.from, item.to)) continue;
    const raw = state.doc.sliceString(item.from, Math.min(item.to, line.to));
    const piece = raw.replace(/\s+/g, " ").trim();
    if (piece === "" || piece === "}" || /^\\\\\*?$/.test(piece)) continue;
    const trimmedEnd = item.from + raw.trimEnd().length;
    if (text !== "" && (item.from !== lastEnd || /^\s/.test(raw))) text += " ";
    text += piece;
    lastEnd = trimmedEnd;
  }
  if (text === "") return null;
  if (text.length > 48) text = `${text.slice(0, 45)}...`;
  const indent = /^\s*/.exec(line.text)![0].length;
  return { at: line.from + indent, text };
}

export class MarkupLabelWidget extends WidgetType {
  constructor(readonly text: string) {
    super();
  }
  override eq(other: WidgetType): boolean {
    return other instanceof MarkupLabelWidget && other.text === this.text;
  }
  toDOM(): HTMLElement {
    const element = document.createElement("span");
    element.className = "cm-visual-markup";
    element.setAttribute("aria-hidden", "true");
    const label = document.createElement("span");
    label.className = "cm-visual-markup-label";
    label.textContent = this.text;
    element.append(label);
    return element;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}
