// What the canvas decides without drawing: card heights before a card is measured, the first
// camera, which cards are worth drawing, and merge keys of nudges.
import type { CardView, Layout, Rect, View } from "../types";
import { CARD_WIDTH } from "./arrangement";
import { CANVAS_MIN_ZOOM, clampZoom, growRect, rectsOverlap, type Camera } from "./geometry";

export function estimatedHeight(card: CardView | undefined): number {
  if (!card) return 160;
  const withNote = card.note ? 48 : 0;
  switch (card.kind) {
    case "note":
      return 96 + 20 * Math.min(6, Math.ceil(card.note.length / 34));
    case "quote":
      return 96 + 20 * Math.min(6, Math.ceil((card.quote ?? "").length / 32)) + withNote;
    case "link":
      return 176 + (card.description ? 34 : 0) + withNote;
    default:
      return 168 + withNote;
  }
}

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function initialCamera(view: View): Camera {
  return { x: finite(view.x) ? view.x : 0, y: finite(view.y) ? view.y : 0, zoom: clampZoom(view.zoom, CANVAS_MIN_ZOOM) };
}

// Cards under the canvas, widened on every side by the larger of its sides (in board units).
export function drawnArea(camera: Camera, width: number, height: number): Rect {
  const board = { x: camera.x, y: camera.y, width: width / camera.zoom, height: height / camera.zoom };
  return growRect(board, Math.max(width, height) / camera.zoom);
}

export function cardsToDraw(layout: Layout, heightOf: (id: string) => number, area: Rect, always: ReadonlySet<string>): Set<string> {
  const out = new Set<string>();
  for (const [id, position] of Object.entries(layout.cards)) {
    if (always.has(id) || rectsOverlap({ x: position.x, y: position.y, width: CARD_WIDTH, height: heightOf(id) }, area)) out.add(id);
  }
  return out;
}

// The next drawn set, on the way to `target`: cards under the view (and `always`) join at once,
// the rest of the margin joins nearest to the view first, `budget` cards per call, so a pan or a
// settled zoom never mounts a whole margin in one frame. The previous set is returned as is when
// nothing changed, so that its identity can key what is built from it.
export function stepDrawn(
  previous: ReadonlySet<string>,
  target: ReadonlySet<string>,
  view: Rect,
  rectOf: (id: string) => Rect,
  always: ReadonlySet<string>,
  budget: number,
): { drawn: ReadonlySet<string>; pending: number } {
  const next = new Set<string>();
  const waiting: { id: string; distance: number }[] = [];
  const middle = { x: view.x + view.width / 2, y: view.y + view.height / 2 };
  for (const id of target) {
    if (previous.has(id) || always.has(id)) {
      next.add(id);
      continue;
    }
    const rect = rectOf(id);
    if (rectsOverlap(rect, view)) next.add(id);
    else waiting.push({ id, distance: Math.hypot(rect.x + rect.width / 2 - middle.x, rect.y + rect.height / 2 - middle.y) });
  }
  waiting.sort((a, b) => a.distance - b.distance);
  for (const { id } of waiting.slice(0, budget)) next.add(id);
  const pending = Math.max(0, waiting.length - budget);
  const same = next.size === previous.size && [...next].every((id) => previous.has(id));
  return { drawn: same ? previous : next, pending };
}

export function nudgeKey(ids: readonly string[]): string {
  return `nudge:${[...ids].sort().join(",")}`;
}

export function outsideNotice(count: number): string {
  return count === 1 ? "Your card is outside the view." : `Your ${count} cards are outside the view.`;
}

export function newGroupId(random: () => number = Math.random): string {
  let id = "g";
  for (let i = 0; i < 8; i++) id += Math.floor(random() * 36).toString(36);
  return id;
}

export const plural = (count: number, one: string, many: string) => (count === 1 ? one : many.replace("{count}", String(count)));
