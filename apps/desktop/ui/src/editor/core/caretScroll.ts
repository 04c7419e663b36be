// The scroll to the caret in the rendered modes, left out when it would move by less than a
// pixel: a scroller cannot, and the editor tried again on every key.
import type { Extension, SelectionRange } from "@codemirror/state";
import { EditorView } from "@codemirror/view";

interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

// Whether a caret needs less than a pixel of scrolling, on every side, to lie inside the
// clip less the margins: the editor's scroll to it would move by a fraction the scroller can't.
function withinAPixel(caret: Box, clip: Box, xMargin: number, yMargin: number): boolean {
  return caret.top >= clip.top + yMargin - 1 && caret.bottom <= clip.bottom - yMargin + 1 && caret.left >= clip.left + xMargin - 1 && caret.right <= clip.right - xMargin + 1;
}

// Rendered lines have fractional heights, so a caret scrolled to the margin stays a fraction of a
// pixel past it: the editor then scrolled by that fraction on every key, which moved nothing
// and, through the window's scroll, cost WebKit a layout each time. Only where the editor's
// scroller is the one scrolling element inside the window and has no sideways overflow;
// otherwise the editor's own scroll runs.
export function caretScrollSettled(view: EditorView, range: SelectionRange, options: { x: string; y: string; xMargin: number; yMargin: number }): boolean {
  if (!range.empty || options.x !== "nearest" || options.y !== "nearest") return false;
  const scroller = view.scrollDOM;
  if (scroller.scrollWidth > scroller.clientWidth) return false;
  const body = scroller.ownerDocument.body;
  for (let parent = scroller.parentElement; parent && parent !== body; parent = parent.parentElement) {
    const style = getComputedStyle(parent);
    if (/^(fixed|sticky)$/.test(style.position)) break;
    if ((parent.scrollHeight > parent.clientHeight && /auto|scroll/.test(style.overflowY)) || (parent.scrollWidth > parent.clientWidth && /auto|scroll/.test(style.overflowX))) return false;
  }
  // The rect the editor's own scroll would take (the public reads are not allowed while it scrolls).
  const drawn = (view as unknown as { docView?: { coordsAt?(pos: number, side: number): Box | null } }).docView;
  const caret = typeof drawn?.coordsAt === "function" ? drawn.coordsAt(range.head, range.assoc || 1) : null;
  if (!caret) return false;
  const box = scroller.getBoundingClientRect();
  // The scroller's and the window's view, as the editor's margins are taken from.
  const clip = {
    left: Math.max(box.left, 0),
    right: Math.min(box.left + scroller.clientWidth, window.innerWidth),
    top: Math.max(box.top, 0),
    bottom: Math.min(box.top + scroller.clientHeight, window.innerHeight),
  };
  const seen = { ...clip };
  for (const covered of view.state.facet(EditorView.coveredMargins)) {
    const margin = covered(view);
    if (!margin) continue;
    if (margin.top != null) clip.top = Math.max(clip.top, margin.top);
    if (margin.bottom != null) clip.bottom = Math.min(clip.bottom, margin.bottom);
    if (margin.left != null) clip.left = Math.max(clip.left, margin.left);
    if (margin.right != null) clip.right = Math.min(clip.right, margin.right);
  }
  for (const scroll of view.state.facet(EditorView.scrollMargins)) {
    const margin = scroll(view);
    if (!margin) continue;
    if (margin.top != null) clip.top = Math.max(clip.top, seen.top + margin.top);
    if (margin.bottom != null) clip.bottom = Math.min(clip.bottom, Math.min(box.bottom, window.innerHeight) - margin.bottom);
    if (margin.left != null) clip.left = Math.max(clip.left, seen.left + margin.left);
    if (margin.right != null) clip.right = Math.min(clip.right, Math.min(box.right, window.innerWidth) - margin.right);
  }
  return withinAPixel(caret, clip, options.xMargin, options.yMargin);
}

// One value for both rendered modes, so that Visual mode, which also has the Blocks set, runs
// the check once per scroll.
export const caretScroll: Extension = EditorView.scrollHandler.of(caretScrollSettled);
