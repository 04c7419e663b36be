// The Visual layer's height-changing decorations (joined lines, folded runs, display blocks)
// handed to the editor only around what it shows and the selection ends. The editor compares
// every replacement of a set it is given directly on each update, a caret move included (a
// chunk holding one is never shared), and keeps height-map nodes for each; far from the window
// the lines are estimated as the source's own, and the window moves before they come in sight.
import { StateEffect, StateField, type EditorState, type Extension, type Text } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type BlockInfo, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { mappedFrom } from "../core/splitDecorations";
import { setWithin } from "./drawnPart";
import type { Range } from "./types";

// Source lines kept on each side of the view's drawn range and of each selection end; what a
// window must hold may come within half of that of its edge before it moves.
const marginLines = 300;
const slackLines = marginLines / 2;
// Pixels beyond the visible part that a scroll is taken to draw (the editor draws about 1,000).
const drawnPx = 1500;
// Characters of a change past which the windows are not moved with the text but taken again.
const largeChange = 20000;
// Lines an edge grows at most over ranges crossing it (a paragraph's joined line breaks).
const growLines = 2000;

export interface LayoutWindow {
  // What the view drew when the window last moved, moved with the text.
  focus: Range;
  // Sorted and apart.
  windows: Range[];
  // The whole set the part is taken from, and the part given to the editor.
  source: DecorationSet;
  part: DecorationSet;
}

const mapRange = (range: Range, changes: { mapPos(pos: number, assoc?: number): number }): Range => ({
  from: changes.mapPos(range.from, -1),
  to: changes.mapPos(range.to, 1),
});

// The view drew (or is about to draw) this range.
export const moveLayoutWindow = StateEffect.define<Range>({ map: mapRange });

function selectionEnds(state: EditorState): number[] {
  const ends: number[] = [];
  for (const range of state.selection.ranges) {
    ends.push(range.from);
    if (range.to !== range.from) ends.push(range.to);
  }
  return ends;
}

// Whether [from, to] lies in a window with the slack to spare on both sides (or the window
// reaches the text's edge there).
export function windowHolds(doc: Text, windows: readonly Range[], from: number, to: number): boolean {
  const first = doc.lineAt(from).number - slackLines;
  const last = doc.lineAt(to).number + slackLines;
  const low = first < 1 ? 0 : doc.line(first).from;
  const high = last > doc.lines ? doc.length : doc.line(last).to;
  // The last window starting at or before `low`.
  let lo = 0;
  let hi = windows.length - 1;
  let found = -1;
  while (lo <= hi) {
    const middle = (lo + hi) >> 1;
    if (windows[middle]!.from <= low) {
      found = middle;
      lo = middle + 1;
    } else hi = middle - 1;
  }
  return found >= 0 && windows[found]!.to >= high;
}

// The window grown over the ranges of `layout` crossing its ends, so that no joined line is cut.
function grown(doc: Text, layout: DecorationSet, window: Range): Range {
  let { from: start, to: end } = window;
  for (let step = 0; step < growLines; step++) {
    let next = start;
    layout.between(start, start, (rangeFrom) => {
      if (rangeFrom < next) next = rangeFrom;
    });
    if (next === start) break;
    start = doc.lineAt(next).from;
  }
  for (let step = 0; step < growLines; step++) {
    let next = end;
    layout.between(end, end, (_rangeFrom, rangeTo) => {
      if (rangeTo > next) next = rangeTo;
    });
    if (next === end) break;
    end = doc.lineAt(next).to;
  }
  return start === window.from && end === window.to ? window : { from: start, to: end };
}

function linesAround(doc: Text, layout: DecorationSet, from: number, to: number): Range {
  return grown(doc, layout, { from: doc.line(Math.max(1, doc.lineAt(from).number - marginLines)).from, to: doc.line(Math.min(doc.lines, doc.lineAt(to).number + marginLines)).to });
}

// Windows grown over the ranges crossing their ends, joined where they meet.
function merged(doc: Text, layout: DecorationSet, windows: readonly Range[]): Range[] {
  const sorted = windows.map((window) => grown(doc, layout, window)).sort((a, b) => a.from - b.from);
  const out: Range[] = [];
  for (const window of sorted) {
    const last = out[out.length - 1];
    if (last && window.from <= last.to) out[out.length - 1] = { from: last.from, to: Math.max(last.to, window.to) };
    else out.push(window);
  }
  return out;
}

export function layoutWindows(state: EditorState, layout: DecorationSet, focus: Range): Range[] {
  const doc = state.doc;
  const windows = [linesAround(doc, layout, focus.from, focus.to)];
  for (const end of selectionEnds(state)) if (!windowHolds(doc, windows, end, end)) windows.push(linesAround(doc, layout, end, end));
  return merged(doc, layout, windows);
}

function sameWindows(a: readonly Range[], b: readonly Range[]): boolean {
  return a.length === b.length && a.every((range, n) => range.from === b[n]!.from && range.to === b[n]!.to);
}

// The window field over the set `layoutOf` reads from the state.
export function layoutWindowField(layoutOf: (state: EditorState) => DecorationSet) {
  const windowed = (source: DecorationSet, focus: Range, windows: Range[]): LayoutWindow => ({
    focus,
    windows,
    source,
    part: source.size === 0 ? Decoration.none : setWithin(source, windows),
  });
  return StateField.define<LayoutWindow>({
    create(state) {
      const source = layoutOf(state);
      // A new editor shows the text's start, or scrolls to the caret, which the window holds.
      const focus = { from: 0, to: 0 };
      return windowed(source, focus, layoutWindows(state, source, focus));
    },
    update(value, tr) {
      const state = tr.state;
      const source = layoutOf(state);
      let focus = tr.docChanged ? mapRange(value.focus, tr.changes) : value.focus;
      let windows = tr.docChanged ? value.windows.map((range) => mapRange(range, tr.changes)) : value.windows;
      let moved = false;
      for (const effect of tr.effects) {
        if (effect.is(moveLayoutWindow)) {
          focus = effect.value;
          moved = true;
        }
      }
      // A change this long (a file reloaded whole) would stretch the windows over it: they are
      // taken again, at the start of what the view showed, until the view tells more.
      let large = false;
      if (tr.docChanged) tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => void (large ||= toA - fromA > largeChange || toB - fromB > largeChange));
      if (large && !moved) focus = { from: focus.from, to: focus.from };
      const moving = windows;
      let next: Range[] | null = null;
      if (large || moved || ((tr.docChanged || tr.selection) && !selectionEnds(state).every((end) => windowHolds(state.doc, windows, end, end)))) next = layoutWindows(state, source, focus);
      // A line joined anew across an edge (an edit, a build of the rest of the text) grows the window.
      else if (source !== value.source) next = merged(state.doc, source, windows);
      if (next && !sameWindows(next, windows)) windows = next;
      if (source === value.source && windows === value.windows && !tr.docChanged) return focus === value.focus ? value : { ...value, focus };
      // A set mapped through the change (letters typed) gives its part mapped: the windows
      // moved with it, and a range the change brought to an edge would have grown it.
      if (tr.docChanged && windows === moving && mappedFrom(source, value.source, tr.changes)) return { focus, windows, source, part: value.part.map(tr.changes) };
      return windowed(source, focus, windows);
    },
    provide: (self) => EditorView.decorations.from(self, (value) => value.part),
  });
}

// What the editor keeps of its last measure and its scroll, read without asking it to measure.
interface ViewInternals {
  viewState?: {
    pixelViewport?: { top: number; bottom: number };
    scrollOffset?: number;
    scrollParent?: Element | null;
    lineBlockAtHeight?(height: number): BlockInfo;
    lineBlockAt?(pos: number): BlockInfo;
  };
  measureScheduled?: number;
}

type Snapshot = { range: { head: number }; yMargin: number };

// Moves the window to `focus` keeping the text in sight where it is: the heights above it
// change. With the scroll snapshot the editor draws the lines around the text in sight, not
// those the old scroll offset finds in the new heights, and the scroll is set at once, not at
// the editor's next measure, a frame after the one painted.
function moveKeepingSight(view: EditorView, focus: Range): void {
  const inner = (view as unknown as ViewInternals).viewState;
  if (!inner || inner.scrollParent !== view.scrollDOM || typeof inner.lineBlockAt !== "function") {
    view.dispatch({ effects: moveLayoutWindow.of(focus) });
    return;
  }
  const snapshot = view.scrollSnapshot();
  view.dispatch({ effects: [moveLayoutWindow.of(focus), snapshot] });
  const target = snapshot.value as unknown as Snapshot;
  const top = inner.lineBlockAt(target.range.head).top - target.yMargin;
  if (Math.abs(top - view.scrollDOM.scrollTop) >= 1) view.scrollDOM.scrollTop = top;
}

export function layoutWindowFollower(field: StateField<LayoutWindow>): Extension {
  const due = (view: EditorView, range: Range) => {
    const value = view.state.field(field, false);
    return !!value && !windowHolds(view.state.doc, value.windows, range.from, range.to);
  };
  const follower = ViewPlugin.fromClass(
    class {
      private pending = false;
      private gone = false;
      constructor(view: EditorView) {
        this.check(view);
      }
      update(update: ViewUpdate) {
        if (update.viewportChanged || update.docChanged) this.check(update.view);
      }
      destroy() {
        this.gone = true;
      }
      // After the update (a dispatch's, or the measure's that drew a scroll's lines), before the
      // frame is painted.
      private check(view: EditorView) {
        if (this.pending || !due(view, view.viewport)) return;
        this.pending = true;
        queueMicrotask(() => {
          this.pending = false;
          if (this.gone || !due(view, view.viewport)) return;
          // A measure still to come sets the scroll from its own anchor, or to the place a
          // transaction asked to scroll to.
          if ((view as unknown as ViewInternals).measureScheduled === -1) moveKeepingSight(view, view.viewport);
          else view.dispatch({ effects: moveLayoutWindow.of(view.viewport) });
        });
      }
    },
  );
  // A scroll moves the window before the editor measures and draws the lines it brings in, so
  // that they are drawn once, joined. The visible part is the last measured one moved by the scroll.
  const early = EditorView.domEventObservers({
    scroll(_event, view) {
      const inner = (view as unknown as ViewInternals).viewState;
      const sight = inner?.pixelViewport;
      if (!inner || !sight || inner.scrollParent !== view.scrollDOM || typeof inner.scrollOffset !== "number" || typeof inner.lineBlockAtHeight !== "function") return;
      if (!(sight.bottom > sight.top)) return;
      const scrollTop = view.scrollDOM.scrollTop;
      const shift = scrollTop - inner.scrollOffset;
      if (shift === 0) return;
      const top = Math.max(0, sight.top + shift);
      const bottom = Math.max(top, sight.bottom + shift);
      const focus = { from: inner.lineBlockAtHeight(Math.max(0, top - drawnPx)).from, to: inner.lineBlockAtHeight(bottom + drawnPx).to };
      if (due(view, focus)) moveKeepingSight(view, focus);
    },
  });
  return [follower, early];
}

export function windowedLayout(layoutOf: (state: EditorState) => DecorationSet): { field: StateField<LayoutWindow>; extension: Extension } {
  const field = layoutWindowField(layoutOf);
  return { field, extension: [field, layoutWindowFollower(field)] };
}
