// Where a new card goes on the board, and which card an arrow key moves to.
import { rectCenter, rectsOverlap } from "../board/geometry";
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

export function placeCard(size: { width: number; height: number }, occupied: readonly Rect[], options: PlaceOptions): Point {
  const { area } = options;
  const spacing = options.spacing ?? 24;
  const margin = spacing - 0.5;
  if (options.order === "nearest") {
    const anchor = options.anchor ?? { x: area.x + area.width / 2, y: area.y + area.height / 2 };
    const start = { x: anchor.x - size.width / 2, y: anchor.y - 24 };
    if (isFree(start.x, start.y, size, occupied, margin)) return start;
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
      for (const c of candidates) if (isFree(c.x, c.y, size, occupied, margin)) return { x: c.x, y: c.y };
    }
    return start;
  }
  const start = options.anchor ?? { x: area.x + spacing, y: area.y + spacing };
  const columns = Math.max(1, Math.floor((area.x + area.width - start.x + spacing) / (size.width + spacing)));
  for (let row = 0; row < 4000; row++) {
    const y = start.y + 16 * row;
    for (let c = 0; c < columns; c++) {
      const x = start.x + c * (size.width + spacing);
      if (isFree(x, y, size, occupied, margin)) return { x, y };
    }
  }
  return start;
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
