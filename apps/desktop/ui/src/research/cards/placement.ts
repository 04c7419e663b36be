// Where a new card goes on the board, and which card an arrow key moves to.
import { rectCenter, rectsOverlap } from "../board/geometry";
import { RectIndex } from "../board/rectIndex";
import type { Point, Rect } from "../types";

export interface PlaceOptions {
  area: Rect;
  order?: "reading" | "nearest";
  anchor?: Point | null;
  spacing?: number;
}

function isFree(x: number, y: number, size: { width: number; height: number }, occupied: readonly Rect[], margin: number): boolean {
  const rect = { x, y, width: size.width, height: size.height };
  for (const other of occupied) if (rectsOverlap(rect, other, margin)) return false;
  return true;
}

const READING_ROWS = 4000;

// The first free row of one column in reading order, or null. `column` holds the obstacles that
// overlap the column horizontally, by top edge; each blocks an open interval of y, and one pass
// jumps over them instead of stepping 16 units at a time.
function firstFreeRow(x: number, start: Point, size: { width: number; height: number }, column: readonly Rect[], margin: number): number | null {
  let row = 0;
  while (row < READING_ROWS) {
    for (const o of column) {
      if (o.y - size.height - margin >= start.y + 16 * row) break;
      const high = o.y + o.height + margin;
      if (high > start.y + 16 * row) row = Math.max(row, Math.ceil((high - start.y) / 16));
    }
    if (row >= READING_ROWS) return null;
    // The interval arithmetic may round differently from the overlap test itself.
    if (isFree(x, start.y + 16 * row, size, column, margin)) return row;
    row++;
  }
  return null;
}

export function placeCard(size: { width: number; height: number }, occupied: readonly Rect[], options: PlaceOptions): Point {
  const { area } = options;
  const spacing = options.spacing ?? 24;
  const margin = spacing - 0.5;
  if (options.order === "nearest") {
    const anchor = options.anchor ?? { x: area.x + area.width / 2, y: area.y + area.height / 2 };
    const start = { x: anchor.x - size.width / 2, y: anchor.y - 24 };
    const index = RectIndex.of(occupied);
    const free = (x: number, y: number) => !index.anyOverlap({ x, y, width: size.width, height: size.height }, margin);
    if (free(start.x, start.y)) return start;
    const stepX = (size.width + spacing) / 2;
    for (let ring = 1; ring < 60; ring++) {
      const candidates: { x: number; y: number; distance: number }[] = [];
      for (let i = -ring; i <= ring; i++) {
        for (let j = -ring; j <= ring; j++) {
          if (Math.max(Math.abs(i), Math.abs(j)) !== ring) continue;
          const dx = i * stepX;
          const dy = j * 48;
          candidates.push({ x: start.x + dx, y: start.y + dy, distance: Math.sqrt(dx * dx + (1.4 * dy) ** 2) });
        }
      }
      candidates.sort((a, b) => a.distance - b.distance || a.y - b.y || a.x - b.x);
      for (const c of candidates) if (free(c.x, c.y)) return { x: c.x, y: c.y };
    }
    return start;
  }
  const start = options.anchor ?? { x: area.x + spacing, y: area.y + spacing };
  const columns = Math.max(1, Math.floor((area.x + area.width - start.x + spacing) / (size.width + spacing)));
  // Each obstacle goes to the columns it overlaps horizontally.
  const pitch = size.width + spacing;
  const byColumn: Rect[][] = Array.from({ length: columns }, () => []);
  for (const o of occupied) {
    const first = Math.max(0, Math.floor((o.x - margin - size.width - start.x) / pitch));
    const last = Math.min(columns - 1, Math.ceil((o.x + o.width + margin - start.x) / pitch));
    for (let c = first; c <= last; c++) {
      const x = start.x + c * pitch;
      if (x < o.x + o.width + margin && o.x < x + size.width + margin) byColumn[c]!.push(o);
    }
  }
  let best: { row: number; column: number } | null = null;
  for (let c = 0; c < columns; c++) {
    const column = byColumn[c]!.sort((a, b) => a.y - b.y);
    const row = firstFreeRow(start.x + c * pitch, start, size, column, margin);
    if (row !== null && (!best || row < best.row)) best = { row, column: c };
  }
  return best ? { x: start.x + best.column * (size.width + spacing), y: start.y + 16 * best.row } : start;
}

export type Direction = "left" | "right" | "up" | "down";

export function cardInDirection(from: Rect, items: readonly { id: string; rect: Rect }[], direction: Direction): string | null {
  const origin = rectCenter(from);
  let best: string | null = null;
  let bestScore = Infinity;
  for (const item of items) {
    const center = rectCenter(item.rect);
    const dx = center.x - origin.x;
    const dy = center.y - origin.y;
    const horizontal = direction === "left" || direction === "right";
    const forward = direction === "right" ? dx : direction === "left" ? -dx : direction === "down" ? dy : -dy;
    if (forward <= 1) continue;
    const score = forward + 2 * (horizontal ? Math.abs(dy) : Math.abs(dx));
    if (score < bestScore) {
      bestScore = score;
      best = item.id;
    }
  }
  return best;
}
