// Sorted range sets and the small reads the Visual model is built on: the document body, the
// ranges other layers own, files that only define macros, and URLs shortened for display.
import { syntaxTree } from "@codemirror/language";
import { type EditorState, StateField } from "@codemirror/state";
import type { SyntaxNode, Tree } from "@lezer/common";
import { findManagedRegions } from "../blocks/scan";
import { documentText } from "../core/documentText";
import { environmentBegin, environmentEnd } from "../grammar/nodes";
import { environmentName } from "../queries/tree";
import { parseReviewMarks } from "../render/review";
import type { Range } from "./types";

export function mergeRanges(ranges: readonly Range[]): Range[] {
  const sorted = ranges.filter((range) => range.to > range.from).sort((a, b) => a.from - b.from);
  const merged: Range[] = [];
  for (const range of sorted) {
    const last = merged[merged.length - 1];
    if (last && range.from <= last.to) last.to = Math.max(last.to, range.to);
    else merged.push({ from: range.from, to: range.to });
  }
  return merged;
}

export function firstRangeEndingAfter(set: readonly Range[], pos: number): number {
  let low = 0;
  let high = set.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (set[middle]!.to > pos) high = middle;
    else low = middle + 1;
  }
  return low;
}

export function rangesHit(set: readonly Range[], from: number, to: number): boolean {
  const range = set[firstRangeEndingAfter(set, from)];
  return range !== undefined && range.from < Math.max(to, from + 1);
}

export function rangesCover(set: readonly Range[], from: number, to: number): boolean {
  const range = set[firstRangeEndingAfter(set, from)];
  return range !== undefined && range.from <= from && range.to >= to;
}

export function childNodes(node: SyntaxNode): SyntaxNode[] {
  const children: SyntaxNode[] = [];
  for (let child = node.firstChild; child; child = child.nextSibling) children.push(child);
  return children;
}

export function groupContent(node: SyntaxNode): Range | null {
  if (node.name !== "Group") return null;
  const first = node.firstChild;
  const last = node.lastChild;
  if (!first || !last || first === last || first.name !== "{" || last.name !== "}") return null;
  return { from: first.to, to: last.from };
}

export function documentBody(state: EditorState, tree: Tree = syntaxTree(state)): { node: SyntaxNode | null; from: number; to: number } {
  const top = tree.topNode;
  for (let child = top.firstChild; child; child = child.nextSibling) {
    if (child.name !== "Environment" || environmentName(state, child) !== "document") continue;
    const begin = environmentBegin(child);
    const end = environmentEnd(child);
    return { node: child, from: begin ? begin.to : child.from, to: end ? end.from : child.to };
  }
  return { node: null, from: 0, to: state.doc.length };
}

const reviewCommand = /\\(?:added|deleted|replaced|comment|highlight)(?![A-Za-z])/;

const managedMarker = "%% BEGIN VASK";
const holdsMarks = (text: string) => text.includes(managedMarker) || reviewCommand.test(text);

// Whether the text may hold managed regions or review marks. A mark stands on one line, so a
// text without any keeps none through an edit whose changed lines hold none: the builds of a
// long text without marks then skip searching all of it on every key.
export const protectedMarks = StateField.define<boolean>({
  create: (state) => holdsMarks(state.field(documentText, false) ?? state.doc.toString()),
  update(holds, tr) {
    if (!tr.docChanged) return holds;
    if (holds) return holdsMarks(tr.state.field(documentText, false) ?? tr.state.doc.toString());
    const doc = tr.state.doc;
    let found = false;
    tr.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
      found ||= holdsMarks(doc.sliceString(doc.lineAt(fromB).from, doc.lineAt(toB).to));
    });
    return found;
  },
});

export function protectedRanges(state: EditorState): Range[] {
  if (state.field(protectedMarks, false) === false) return [];
  const text = state.field(documentText, false) ?? state.doc.toString();
  const ranges: Range[] = [];
  if (text.includes(managedMarker)) {
    for (const region of findManagedRegions(text)) ranges.push({ from: region.from, to: region.to });
  }
  if (reviewCommand.test(text)) {
    for (const mark of parseReviewMarks(text)) ranges.push({ from: mark.from, to: mark.to });
  }
  return ranges;
}

const definitionLine = /^\\(?:def|gdef|edef|xdef|newcommand|renewcommand|providecommand|DeclareRobustCommand)(?![A-Za-z@])/;

export function isDefinitionsFile(text: string): boolean {
  if (/\\documentclass|\\begin\s*\{document\}/.test(text)) return false;
  let definitions = 0;
  let others = 0;
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    if (line === "" || line.startsWith("%")) continue;
    if (definitionLine.test(line)) definitions++;
    else others++;
  }
  return definitions >= 3 && definitions >= 2 * others;
}

export function urlText(url: string): string {
  return url
    .trim()
    .replace(/^https?:\/\//, "")
    .replace(/^www\./, "")
    .replace(/\/$/, "");
}

// For each entry of a list, the largest end among it and the entries before it: with it a scan
// for the entries around a position starts at the first one that can reach it.
const reachCache = new WeakMap<readonly { to: number }[], Float64Array>();

export function reachOf(items: readonly { to: number }[]): Float64Array {
  let reach = reachCache.get(items);
  if (reach) return reach;
  reach = new Float64Array(items.length);
  let most = -1;
  for (let i = 0; i < items.length; i++) {
    most = Math.max(most, items[i]!.to);
    reach[i] = most;
  }
  reachCache.set(items, reach);
  return reach;
}

// A run of a sorted list's entries, from index `from` to `to`, moved by `delta` (and, for caret
// pieces, their item indexes by `shift`). Typing moves every entry after the caret: a list made
// of runs moves them by changing a number, and makes the moved entries only when read.
export interface ListRun<T extends Range> {
  list: readonly T[];
  from: number;
  to: number;
  delta: number;
  shift: number;
}

// The reaches of a run alone, read at `index - offset`, when entries before it in its list reach into it.
const runReaches = new WeakMap<object, Float64Array>();

export function runReach(run: ListRun<Range>): { reach: ArrayLike<number>; offset: number } {
  const reach = reachOf(run.list);
  // When nothing before the run reaches past its first start, the list's own reaches are the run's.
  if (run.from === 0 || reach[run.from - 1]! <= run.list[run.from]!.from) return { reach, offset: 0 };
  let own = runReaches.get(run);
  if (!own) {
    own = new Float64Array(run.to - run.from);
    let most = -1;
    for (let i = run.from; i < run.to; i++) own[i - run.from] = most = Math.max(most, run.list[i]!.to);
    runReaches.set(run, own);
  }
  return { reach: own, offset: run.from };
}

// The first index in [low, high) whose value (at `index - offset`) is above `pos` in a list of
// rising values (`high` if none).
export function firstAbove(values: ArrayLike<number>, low: number, high: number, pos: number, offset = 0): number {
  while (low < high) {
    const middle = (low + high) >> 1;
    if (values[middle - offset]! > pos) high = middle;
    else low = middle + 1;
  }
  return low;
}

// The first index of a run whose entry starts at or after `pos` (its `to` if none).
export function firstStartingFrom(run: ListRun<Range>, pos: number): number {
  let low = run.from;
  let high = run.to;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (run.list[middle]!.from + run.delta >= pos) high = middle;
    else low = middle + 1;
  }
  return low;
}

// Runs a list may hold before its short runs are joined into lists of their own.
const maxRuns = 48;
const shortRun = 256;

// A sorted list of ranges held as runs of older lists; the entries are made into one list only
// when it is read whole.
export class RunList<T extends Range> {
  private list: T[] | null = null;
  private runs: readonly ListRun<T>[];
  private counts: number[] | null = null;
  readonly length: number;
  constructor(
    runs: readonly ListRun<T>[],
    private readonly move: (entry: T, delta: number, shift: number) => T,
  ) {
    let joined = joinRuns(runs);
    if (joined.length > maxRuns) joined = joinShortRuns(joined, move);
    this.runs = joined;
    let length = 0;
    for (const run of this.runs) length += run.to - run.from;
    this.length = length;
    if (this.runs.length > maxRuns) this.whole;
  }
  get whole(): T[] {
    if (!this.list) {
      const runs = this.runs;
      const only = runs[0];
      if (runs.length === 1 && only!.from === 0 && only!.to === only!.list.length && only!.delta === 0 && only!.shift === 0) this.list = only!.list as T[];
      else {
        const list: T[] = [];
        for (const run of runs) for (let i = run.from; i < run.to; i++) list.push(this.move(run.list[i]!, run.delta, run.shift));
        this.list = list;
      }
      this.runs = this.list.length > 0 ? [{ list: this.list, from: 0, to: this.list.length, delta: 0, shift: 0 }] : [];
      this.counts = null;
    }
    return this.list;
  }
  // Whether the entries are held as one list already.
  get joined(): boolean {
    return this.list !== null;
  }
  // Where each run starts among the entries.
  private runStarts(): number[] {
    if (!this.counts) {
      const counts: number[] = [];
      let at = 0;
      for (const run of this.runs) {
        counts.push(at);
        at += run.to - run.from;
      }
      this.counts = counts;
    }
    return this.counts;
  }
  at(index: number): T {
    if (this.list) return this.list[index]!;
    const counts = this.runStarts();
    let low = 0;
    let high = counts.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (counts[middle]! <= index) low = middle;
      else high = middle - 1;
    }
    const run = this.runs[low]!;
    return this.move(run.list[run.from + index - counts[low]!]!, run.delta, run.shift);
  }
  // The entries from index `from` to `to`, as a list.
  range(from: number, to: number): T[] {
    if (this.list) return this.list.slice(from, to);
    const out: T[] = [];
    for (const run of this.slice(from, to)) for (let i = run.from; i < run.to; i++) out.push(this.move(run.list[i]!, run.delta, run.shift));
    return out;
  }
  // The runs holding the entries from index `from` to `to`, moved by `delta` and `shift` more.
  slice(from: number, to: number, delta = 0, shift = 0): ListRun<T>[] {
    const out: ListRun<T>[] = [];
    let at = 0;
    for (const run of this.runs) {
      const size = run.to - run.from;
      const low = Math.max(from, at);
      const high = Math.min(to, at + size);
      if (low < high) out.push({ list: run.list, from: run.from + low - at, to: run.from + high - at, delta: run.delta + delta, shift: run.shift + shift });
      at += size;
    }
    return out;
  }
  // The index of the first entry that ends after the position.
  firstReaching(pos: number): number {
    let base = 0;
    let most = -Infinity;
    for (const run of this.runs) {
      if (most > pos) return base;
      const { reach, offset } = runReach(run);
      const found = firstAbove(reach, run.from, run.to, pos - run.delta, offset);
      if (found < run.to) return base + found - run.from;
      most = Math.max(most, reach[run.to - 1 - offset]! + run.delta);
      base += run.to - run.from;
    }
    return base;
  }
  // The index of the first entry starting at or after the position.
  firstFrom(pos: number): number {
    let base = 0;
    for (const run of this.runs) {
      if (run.list[run.to - 1]!.from + run.delta >= pos) return base + firstStartingFrom(run, pos) - run.from;
      base += run.to - run.from;
    }
    return base;
  }
  // Indexes of the entries that overlap or touch one of the windows, in order.
  near(windows: readonly Range[]): number[] {
    const found = new Set<number>();
    for (const window of windows) {
      for (let i = this.firstReaching(window.from - 1); i < this.length; i++) {
        const entry = this.at(i);
        if (entry.from > window.to) break;
        if (entry.to >= window.from) found.add(i);
      }
    }
    return [...found].sort((a, b) => a - b);
  }
}

// Runs joined where they continue each other, the empty ones dropped.
function joinRuns<T extends Range>(runs: readonly ListRun<T>[]): ListRun<T>[] {
  const out: ListRun<T>[] = [];
  for (const run of runs) {
    if (run.to <= run.from) continue;
    const last = out[out.length - 1];
    if (last && last.list === run.list && last.to === run.from && last.delta === run.delta && last.shift === run.shift) out[out.length - 1] = { ...last, to: run.to };
    else out.push(run);
  }
  return out;
}

// Neighbouring short runs made into one list each (typing leaves a short run per keystroke
// beside the long runs of the list it started from, which stay as they are).
function joinShortRuns<T extends Range>(runs: readonly ListRun<T>[], move: (entry: T, delta: number, shift: number) => T): ListRun<T>[] {
  const out: ListRun<T>[] = [];
  let pending: T[] | null = null;
  const flush = () => {
    if (pending) out.push({ list: pending, from: 0, to: pending.length, delta: 0, shift: 0 });
    pending = null;
  };
  for (const run of runs) {
    const size = run.to - run.from;
    if (size >= shortRun || (pending && pending.length + size > 4 * shortRun)) {
      flush();
      if (size >= shortRun) {
        out.push(run);
        continue;
      }
    }
    pending ??= [];
    for (let i = run.from; i < run.to; i++) pending.push(move(run.list[i]!, run.delta, run.shift));
  }
  flush();
  return out;
}
