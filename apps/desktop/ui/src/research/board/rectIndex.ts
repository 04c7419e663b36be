import type { Rect } from "../types";
import { rectsOverlap } from "./geometry";

// Rectangles by the cells of a coarse grid, so that overlap queries look at neighbours only.
export class RectIndex {
  private readonly cells = new Map<number, Rect[]>();
  private static readonly CELL = 256;

  private static span(low: number, high: number): [number, number] {
    return [Math.floor(low / RectIndex.CELL), Math.floor(high / RectIndex.CELL)];
  }

  private static key(cx: number, cy: number): number {
    return cx * 1_048_576 + cy;
  }

  add(rect: Rect): void {
    const [x0, x1] = RectIndex.span(rect.x, rect.x + rect.width);
    const [y0, y1] = RectIndex.span(rect.y, rect.y + rect.height);
    for (let cx = x0; cx <= x1; cx++) {
      for (let cy = y0; cy <= y1; cy++) {
        const key = RectIndex.key(cx, cy);
        const cell = this.cells.get(key);
        if (cell) cell.push(rect);
        else this.cells.set(key, [rect]);
      }
    }
  }

  static of(rects: readonly Rect[]): RectIndex {
    const index = new RectIndex();
    for (const rect of rects) index.add(rect);
    return index;
  }

  // Whether any rectangle overlaps `rect` with the margin, without collecting them.
  anyOverlap(rect: Rect, margin: number): boolean {
    const [x0, x1] = RectIndex.span(rect.x - margin, rect.x + rect.width + margin);
    const [y0, y1] = RectIndex.span(rect.y - margin, rect.y + rect.height + margin);
    for (let cx = x0; cx <= x1; cx++) {
      for (let cy = y0; cy <= y1; cy++) {
        for (const other of this.cells.get(RectIndex.key(cx, cy)) ?? []) if (rectsOverlap(rect, other, margin)) return true;
      }
    }
    return false;
  }

  // The lowest bottom edge among the rectangles that overlap `rect` with the margin, or -Infinity
  // when none does.
  lowestOverlap(rect: Rect, margin: number): number {
    const [x0, x1] = RectIndex.span(rect.x - margin, rect.x + rect.width + margin);
    const [y0, y1] = RectIndex.span(rect.y - margin, rect.y + rect.height + margin);
    let lowest = -Infinity;
    for (let cx = x0; cx <= x1; cx++) {
      for (let cy = y0; cy <= y1; cy++) {
        const cell = this.cells.get(RectIndex.key(cx, cy));
        if (!cell) continue;
        for (const other of cell) if (rectsOverlap(rect, other, margin)) lowest = Math.max(lowest, other.y + other.height);
      }
    }
    return lowest;
  }
}
