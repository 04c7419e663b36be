// The geometry of one layout of the viewer: where each page sits in the scrolling content,
// which pages are near the viewport, where the reader's place goes in a new layout, and how
// fine a page's canvas may be.
import type { PageSize } from "./zoom";

export const PAD = 24;
export const GAP = 20;
export const EXTRA_WIDTH = 48;
export const MAX_CANVAS_PIXELS = 16_777_216;

export interface PageBox {
  top: number;
  height: number;
}

export function pageBoxes(pages: readonly PageSize[], scale: number): PageBox[] {
  const boxes: PageBox[] = [];
  let top = PAD;
  for (const page of pages) {
    const height = page.height * scale;
    boxes.push({ top, height });
    top += height + GAP;
  }
  return boxes;
}

/** Height of the scrolling content: the last page's bottom and the bottom padding. */
export function contentHeight(boxes: readonly PageBox[]): number {
  const last = boxes[boxes.length - 1];
  return last ? last.top + last.height + PAD : 2 * PAD;
}

/** The content width: the widest page plus the margins when that exceeds the container. */
export function contentWidth(pages: readonly PageSize[], scale: number, clientWidth: number): number {
  const wanted = Math.ceil(Math.max(0, ...pages.map((page) => page.width)) * scale + EXTRA_WIDTH);
  return wanted > clientWidth + 0.5 ? wanted : clientWidth;
}

/** The last page whose top is at or above `y`, 0 when none is. */
export function pageAt(boxes: readonly PageBox[], y: number): number {
  let low = 0;
  let high = boxes.length - 1;
  let found = 0;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (boxes[middle]!.top <= y) {
      found = middle;
      low = middle + 1;
    } else high = middle - 1;
  }
  return found;
}

/** The reader's place: the page at the top of the viewport and how much of it lies above. */
export function placeAt(boxes: readonly PageBox[], scrollTop: number): { page: number; fraction: number } {
  if (boxes.length === 0) return { page: 0, fraction: 0 };
  const page = pageAt(boxes, scrollTop);
  const box = boxes[page]!;
  const fraction = box.height > 0 ? Math.min(1, Math.max(0, (scrollTop - box.top) / box.height)) : 0;
  return { page, fraction };
}

/** The scroll top that shows the same place in another layout (the last page when shorter). */
export function scrollTopFor(boxes: readonly PageBox[], place: { page: number; fraction: number }): number {
  if (boxes.length === 0) return 0;
  const box = boxes[Math.min(place.page, boxes.length - 1)]!;
  return box.top + place.fraction * box.height;
}

/** Pages whose boxes meet the viewport; the page at the scroll top when none does. */
export function pagesInView(boxes: readonly PageBox[], scrollTop: number, viewportHeight: number): number[] {
  const bottom = scrollTop + viewportHeight;
  const visible: number[] = [];
  for (let i = 0; i < boxes.length; i++) {
    const box = boxes[i]!;
    if (box.top < bottom && box.top + box.height > scrollTop) visible.push(i);
  }
  if (visible.length === 0 && boxes.length > 0) visible.push(Math.min(pageAt(boxes, scrollTop), boxes.length - 1));
  return visible;
}

/** Pages whose boxes meet the viewport, plus one before and one after. */
export function pagesToPrepare(boxes: readonly PageBox[], scrollTop: number, viewportHeight: number): number[] {
  const bottom = scrollTop + viewportHeight;
  const visible = pagesInView(boxes, scrollTop, viewportHeight);
  if (visible.length === 0) return [];
  const meets = (i: number) => boxes[i]!.top < bottom && boxes[i]!.top + boxes[i]!.height > scrollTop;
  if (visible.length === 1 && !meets(visible[0]!)) return visible;
  const first = Math.max(0, visible[0]! - 1);
  const last = Math.min(boxes.length - 1, visible[visible.length - 1]! + 1);
  const pages: number[] = [];
  for (let i = first; i <= last; i++) pages.push(i);
  return pages;
}

/** The canvas resolution factor: the device pixel ratio, lowered so no canvas exceeds the cap. */
export function canvasFactor(devicePixelRatio: number, cssWidth: number, cssHeight: number): number {
  const ratio = devicePixelRatio > 0 && Number.isFinite(devicePixelRatio) ? devicePixelRatio : 1;
  const area = cssWidth * cssHeight;
  if (area <= 0) return ratio;
  return Math.min(ratio, Math.sqrt(MAX_CANVAS_PIXELS / area));
}
