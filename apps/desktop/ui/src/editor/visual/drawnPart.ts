// The inline decorations handed to the editor only around the lines it draws. The editor walks
// every range of a set holding replacements on each update, scrolling included (such chunks are
// never shared between versions), and this layer has tens of thousands of them. Inline
// decorations change no heights, so the lines the editor does not draw never read them.
import type { EditorState } from "@codemirror/state";
import { Decoration, type DecorationSet, type EditorView } from "@codemirror/view";
import type { Range as DecorationRange } from "@codemirror/state";
import type { Range } from "./types";

// Characters kept on each side of the viewport and of the drawn line of each selection end (the
// editor also draws those out of view). Both are whole drawn lines already; a slack of 500 was
// no faster to type or move in.
const margin = 4000;

// `lineAt` gives the drawn line around a position: lines joined by a hidden line break are one.
export function drawnWindows(state: EditorState, viewport: Range, lineAt: (pos: number) => Range = (pos) => state.doc.lineAt(pos)): Range[] {
  const length = state.doc.length;
  const around = ({ from, to }: Range): Range => ({ from: Math.max(0, from - margin), to: Math.min(length, to + margin) });
  const windows = [around(viewport)];
  for (const range of state.selection.ranges) {
    windows.push(around(lineAt(range.from)));
    if (range.to !== range.from) windows.push(around(lineAt(range.to)));
  }
  windows.sort((a, b) => a.from - b.from);
  const merged: Range[] = [];
  for (const window of windows) {
    const last = merged[merged.length - 1];
    if (last && window.from <= last.to) last.to = Math.max(last.to, window.to);
    else merged.push({ ...window });
  }
  return merged;
}

// The ranges of `set` touching the windows (disjoint and sorted), each once; with `join`, the
// overlapping no-wrap marks as one (`joinNoWrap`).
export function setWithin(set: DecorationSet, windows: readonly Range[], join = false): DecorationSet {
  const ranges: DecorationRange<Decoration>[] = [];
  let previous = -1;
  for (const window of windows) {
    set.between(window.from, window.to, (from, to, value) => {
      // Already taken with the window before.
      if (previous >= 0 && from <= previous) return;
      ranges.push(value.range(from, to));
    });
    previous = window.to;
  }
  return Decoration.set(join ? joinNoWrap(ranges) : ranges, true);
}

// No-wrap marks that overlap drawn as one over their union (a chip's punctuation inside the
// words a line break glyph holds together): nested, each would be an inline block inside
// another, and where two only partly overlap the piece left outside would be a block of its own
// that the line may break before. Marks that only touch stay apart. Joined here, where the
// editor is handed its lines, so that a redrawn window and a whole drawing stay equal.
export function joinNoWrap(ranges: readonly DecorationRange<Decoration>[]): DecorationRange<Decoration>[] {
  const out: DecorationRange<Decoration>[] = [];
  const spans = ranges.filter((range) => range.value.spec.class === "cm-nowrap" && range.to > range.from).sort((a, b) => a.from - b.from);
  if (spans.length < 2) return [...ranges];
  for (const range of ranges) if (!(range.value.spec.class === "cm-nowrap" && range.to > range.from)) out.push(range);
  let open = spans[0]!;
  for (const span of spans.slice(1)) {
    if (span.from < open.to) {
      if (span.to > open.to) open = open.value.range(open.from, span.to);
    } else {
      out.push(open);
      open = span;
    }
  }
  out.push(open);
  return out;
}

const cache = new WeakMap<DecorationSet, { key: string; part: DecorationSet }>();

export function drawnPart(view: EditorView, set: DecorationSet): DecorationSet {
  if (set.size === 0) return set;
  const windows = drawnWindows(view.state, view.viewport, (pos) => view.lineBlockAt(pos));
  const key = windows.map((window) => `${window.from}-${window.to}`).join(",");
  const cached = cache.get(set);
  if (cached && cached.key === key) return cached.part;
  const part = setWithin(set, windows, true);
  cache.set(set, { key, part });
  return part;
}
