// A `\label{...}` right after a heading on its line is hidden and skipped by the caret: the
// heading already carries it.
import { StateField, type EditorState, type Range as DecorationRange, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import { documentText } from "../core/documentText";
import type { Range } from "../visual/types";
import { visualClaimedRanges } from "../visual/mode";
import { drawnWindows } from "../visual/drawnPart";

const headingWithLabel =
  /\\(?:part|chapter|section|subsection|subsubsection|paragraph)\*?(?:\[[^\]\n]*\])?\{[^\n]*?\}([^\S\n]*\\label\{[^{}\n]*\})[^\S\n]*(?=%|$)/gm;

export interface HeadingLabels {
  spans: readonly Range[];
  decorations: DecorationSet;
}

export function headingLabelSpans(text: string): Range[] {
  if (!text.includes("\\label")) return [];
  const spans: Range[] = [];
  headingWithLabel.lastIndex = 0;
  for (let match = headingWithLabel.exec(text); match; match = headingWithLabel.exec(text)) {
    const to = match.index + match[0].trimEnd().length;
    spans.push({ from: to - match[1]!.length, to });
  }
  return spans;
}

const hide = Decoration.replace({});

// The editor keeps the text as one string: joining the lines again costs a copy of the file.
const textOf = (state: EditorState) => state.field(documentText, false) ?? state.doc.toString();

// The whole set is made only when asked for (the caret's atomic ranges): a letter moves the
// spans, and the editor draws the labels from those around the lines it shows.
class Labels implements HeadingLabels {
  private set: DecorationSet | null = null;

  constructor(readonly spans: readonly Range[]) {}

  get decorations(): DecorationSet {
    return (this.set ??= Decoration.set(this.spans.map((span) => hide.range(span.from, span.to))));
  }
}

function build(text: string): HeadingLabels {
  return new Labels(headingLabelSpans(text));
}

// The first of the sorted spans that ends at or after `pos`.
function firstEndingAfter(spans: readonly Range[], pos: number): number {
  let low = 0;
  let high = spans.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (spans[middle]!.to < pos) low = middle + 1;
    else high = middle;
  }
  return low;
}

// A change within one line that neither held nor brings a label: the spans before the line
// stay as they are and those after it move by the change's length, without a look at each.
function shifted(value: HeadingLabels, tr: Transaction): HeadingLabels | null {
  let change: { fromA: number; toA: number; fromB: number; toB: number } | null = null;
  let count = 0;
  tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    count++;
    change = { fromA, toA, fromB, toB };
  });
  if (count !== 1 || !change) return null;
  const { fromA, toA, fromB, toB } = change as { fromA: number; toA: number; fromB: number; toB: number };
  const before = tr.startState.doc;
  const lineA = before.lineAt(fromA);
  if (lineA.to < toA) return null;
  const after = tr.state.doc;
  const lineB = after.lineAt(fromB);
  if (lineB.to < toB || lineB.text.includes("\\label")) return null;
  const spans = value.spans;
  const first = firstEndingAfter(spans, lineA.from);
  if (first < spans.length && spans[first]!.from <= lineA.to) return null;
  const delta = lineB.to - lineA.to;
  const moved = spans.slice(0, first);
  for (let index = first; index < spans.length; index++) moved.push({ from: spans[index]!.from + delta, to: spans[index]!.to + delta });
  return new Labels(moved);
}

// Spans on lines a change did not touch are mapped; the touched lines are read again.
function rebuild(value: HeadingLabels, tr: Transaction): HeadingLabels {
  const quick = shifted(value, tr);
  if (quick) return quick;
  const doc = tr.state.doc;
  const touched: { from: number; to: number }[] = [];
  let multiline = false;
  tr.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
    const from = doc.lineAt(fromB).from;
    const to = doc.lineAt(toB).to;
    if (doc.lineAt(fromB).number !== doc.lineAt(toB).number) multiline = true;
    touched.push({ from, to });
  });
  if (multiline || touched.length > 4) return build(textOf(tr.state));
  const inTouched = (pos: number) => touched.some((range) => pos >= range.from && pos <= range.to);
  const spans: Range[] = [];
  // Whether a span left or came on the touched lines; else every span only moved.
  let reread = false;
  for (const span of value.spans) {
    const from = tr.changes.mapPos(span.from, 1);
    const to = tr.changes.mapPos(span.to, -1);
    if (to > from && !inTouched(from)) spans.push({ from, to });
    else reread = true;
  }
  for (const range of touched) {
    for (const span of headingLabelSpans(doc.sliceString(range.from, range.to))) {
      spans.push({ from: span.from + range.from, to: span.to + range.from });
      reread = true;
    }
  }
  if (reread) spans.sort((a, b) => a.from - b.from);
  return new Labels(spans);
}

// The labels around the lines the editor draws, made again only when the spans or those
// lines change. A set over every labelled heading is walked range by range on each update.
const drawn = new WeakMap<HeadingLabels, { key: string; set: DecorationSet }>();

function drawnLabels(view: EditorView, value: HeadingLabels): DecorationSet {
  const spans = value.spans;
  if (spans.length === 0) return Decoration.none;
  const windows = drawnWindows(view.state, view.viewport, (pos) => view.lineBlockAt(pos));
  const key = windows.map((window) => `${window.from}-${window.to}`).join(",");
  const cached = drawn.get(value);
  if (cached && cached.key === key) return cached.set;
  const ranges: DecorationRange<Decoration>[] = [];
  for (const window of windows) {
    for (let index = firstEndingAfter(spans, window.from); index < spans.length && spans[index]!.from <= window.to; index++) {
      const span = spans[index]!;
      // Already taken with the window before.
      if (ranges.length > 0 && ranges[ranges.length - 1]!.from >= span.from) continue;
      ranges.push(hide.range(span.from, span.to));
    }
  }
  const set = Decoration.set(ranges);
  drawn.set(value, { key, set });
  return set;
}

export const headingLabels = StateField.define<HeadingLabels>({
  create: (state) => build(textOf(state)),
  update: (value, tr) => (tr.docChanged ? rebuild(value, tr) : value),
  provide: (field) => [
    // Through a function: the hidden labels change no heights, and the editor compares the sets
    // given directly over the whole text on every update to keep its height map.
    EditorView.decorations.of((view) => {
      const value = view.state.field(field, false);
      return value ? drawnLabels(view, value) : Decoration.none;
    }),
    EditorView.atomicRanges.of((view) => view.state.field(field).decorations),
    visualClaimedRanges.of((state) => state.field(field, false)?.spans ?? []),
  ],
});
