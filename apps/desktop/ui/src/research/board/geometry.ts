// The geometry the canvas and the graph share: rectangles, the camera over an unbounded board,
// zoom limits, fitting and revealing rectangles, and wheel input.
import type { Point, Rect } from "../types";

export interface Camera {
  x: number;
  y: number;
  zoom: number;
}

export interface Insets {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export interface Size {
  width: number;
  height: number;
}

export const MAX_ZOOM = 2.5;
export const CANVAS_MIN_ZOOM = 0.2;
export const GRAPH_MIN_ZOOM = 0.05;
const NO_INSETS: Insets = { top: 0, right: 0, bottom: 0, left: 0 };

export function clampZoom(zoom: unknown, minimum: number): number {
  const value = typeof zoom === "number" && Number.isFinite(zoom) ? zoom : 1;
  return Math.min(MAX_ZOOM, Math.max(minimum, value));
}

export function rectsOverlap(a: Rect, b: Rect, margin = 0): boolean {
  return (
    a.x < b.x + b.width + margin &&
    b.x < a.x + a.width + margin &&
    a.y < b.y + b.height + margin &&
    b.y < a.y + a.height + margin
  );
}

export function containsPoint(rect: Rect, point: Point): boolean {
  return point.x >= rect.x && point.x <= rect.x + rect.width && point.y >= rect.y && point.y <= rect.y + rect.height;
}

export function rectCenter(rect: Rect): Point {
  return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
}

export function boundingBox(rects: readonly Rect[]): Rect | null {
  if (rects.length === 0) return null;
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const r of rects) {
    left = Math.min(left, r.x);
    top = Math.min(top, r.y);
    right = Math.max(right, r.x + r.width);
    bottom = Math.max(bottom, r.y + r.height);
  }
  return { x: left, y: top, width: right - left, height: bottom - top };
}

export function growRect(rect: Rect, amount: number | Partial<Insets>): Rect {
  const by = typeof amount === "number" ? { top: amount, right: amount, bottom: amount, left: amount } : { ...NO_INSETS, ...amount };
  return { x: rect.x - by.left, y: rect.y - by.top, width: rect.width + by.left + by.right, height: rect.height + by.top + by.bottom };
}

export function rectFromPoints(p: Point, q: Point): Rect {
  return { x: Math.min(p.x, q.x), y: Math.min(p.y, q.y), width: Math.abs(p.x - q.x), height: Math.abs(p.y - q.y) };
}

export function screenToBoard(camera: Camera, point: Point): Point {
  return { x: camera.x + point.x / camera.zoom, y: camera.y + point.y / camera.zoom };
}

export function boardToScreen(camera: Camera, point: Point): Point {
  return { x: (point.x - camera.x) * camera.zoom, y: (point.y - camera.y) * camera.zoom };
}

function insetArea(size: Size, insets: Insets): Size {
  return {
    width: Math.max(1, size.width - insets.left - insets.right),
    height: Math.max(1, size.height - insets.top - insets.bottom),
  };
}

export function visibleRect(camera: Camera, size: Size, insets: Insets = NO_INSETS): Rect {
  const area = insetArea(size, insets);
  const corner = screenToBoard(camera, { x: insets.left, y: insets.top });
  return { x: corner.x, y: corner.y, width: area.width / camera.zoom, height: area.height / camera.zoom };
}

export function zoomAbout(camera: Camera, zoom: number, screenPoint: Point, minimum: number): Camera {
  const next = clampZoom(zoom, minimum);
  const anchor = screenToBoard(camera, screenPoint);
  return { x: anchor.x - screenPoint.x / next, y: anchor.y - screenPoint.y / next, zoom: next };
}

export function fitRect(rect: Rect | null, size: Size, insets: Insets = NO_INSETS, maximum = 1, minimum = CANVAS_MIN_ZOOM): Camera {
  if (!rect) return { x: -insets.left, y: -insets.top, zoom: 1 };
  const grown = growRect(rect, 32);
  const area = insetArea(size, insets);
  const zoom = clampZoom(Math.min(maximum, area.width / grown.width, area.height / grown.height), minimum);
  const center = rectCenter(grown);
  return {
    x: center.x - (insets.left + area.width / 2) / zoom,
    y: center.y - (insets.top + area.height / 2) / zoom,
    zoom,
  };
}

// The nearest camera that shows the rectangle with `margin` screen pixels around it; the very
// same camera when it already does.
export function revealRect(camera: Camera, rect: Rect, size: Size, insets: Insets = NO_INSETS, margin = 24): Camera {
  const m = margin / camera.zoom;
  const visible = visibleRect(camera, size, insets);
  let dx = 0;
  let dy = 0;
  if (rect.width + 2 * m > visible.width || rect.x - m < visible.x) dx = rect.x - m - visible.x;
  else if (rect.x + rect.width + m > visible.x + visible.width) dx = rect.x + rect.width + m - (visible.x + visible.width);
  if (rect.height + 2 * m > visible.height || rect.y - m < visible.y) dy = rect.y - m - visible.y;
  else if (rect.y + rect.height + m > visible.y + visible.height) dy = rect.y + rect.height + m - (visible.y + visible.height);
  if (dx === 0 && dy === 0) return camera;
  return { x: camera.x + dx, y: camera.y + dy, zoom: camera.zoom };
}

export interface WheelInput {
  deltaX: number;
  deltaY: number;
  deltaMode: number; // 0 pixels, 1 lines, 2 pages
  ctrlKey: boolean;
  metaKey: boolean;
}

// The camera after one wheel event over `screenPoint`: Ctrl or Cmd zooms about the pointer
// (pinch gestures arrive as Ctrl plus wheel), otherwise the board pans.
export function wheelCamera(camera: Camera, wheel: WheelInput, screenPoint: Point, viewHeight: number, minimum: number): Camera {
  const scale = wheel.deltaMode === 1 ? 16 : wheel.deltaMode === 2 ? viewHeight : 1;
  const dx = wheel.deltaX * scale;
  const dy = wheel.deltaY * scale;
  if (wheel.ctrlKey || wheel.metaKey) {
    const rate = wheel.ctrlKey && !wheel.metaKey ? 0.01 : 0.0025;
    return zoomAbout(camera, camera.zoom * Math.exp(-dy * rate), screenPoint, minimum);
  }
  return { x: camera.x + dx / camera.zoom, y: camera.y + dy / camera.zoom, zoom: camera.zoom };
}

export function panCamera(start: Camera, movement: Point): Camera {
  return { x: start.x - movement.x / start.zoom, y: start.y - movement.y / start.zoom, zoom: start.zoom };
}

// Dot spacing in screen pixels: the canvas doubles a too-dense grid once, the graph until it is
// readable.
export function gridSpacing(zoom: number, graph: boolean): number {
  let spacing = 22 * zoom;
  if (graph) while (spacing < 11) spacing *= 2;
  else if (spacing < 11) spacing *= 2;
  return spacing;
}

// The canvas's dot grid for a camera, as a CSS background over the view: its tile size and the
// screen offset of its tiles.
export interface GridPattern {
  spacing: number;
  x: number;
  y: number;
}

export function gridPattern(camera: Camera): GridPattern {
  return { spacing: gridSpacing(camera.zoom, false), x: -camera.x * camera.zoom, y: -camera.y * camera.zoom };
}

// The grid painted once for a wheel gesture: a layer larger than the view by `margin` on every
// side, its tiles laid for the camera the gesture started from. A step then only moves and
// scales that picture; the pattern repeats, so any shift can be brought back within a tile.
export interface GridLayer {
  zoom: number;
  least: number;
  margin: Point;
  width: number;
  height: number;
  pattern: GridPattern;
}

// `least` is the smallest scale of the painted picture the layer still covers the view at; it is
// shown no larger than its inverse either, past which its dots would blur.
export function gridLayer(camera: Camera, size: Size, least = 1): GridLayer {
  const pattern = gridPattern(camera);
  const margin = (side: number) => Math.ceil((side / least - side + pattern.spacing) / 2) + 1;
  const m = { x: margin(size.width), y: margin(size.height) };
  return {
    zoom: camera.zoom,
    least,
    margin: m,
    width: size.width + 2 * m.x,
    height: size.height + 2 * m.y,
    pattern: { spacing: pattern.spacing, x: pattern.x + m.x, y: pattern.y + m.y },
  };
}

// How the layer is moved (from its place at minus its margin) and scaled to show `camera`'s grid
// over a view of `size`; null when it can't (the grid's spacing doubled or halved since, or the
// scale left its range), and the grid must be painted again.
export function gridLayerShift(layer: GridLayer, camera: Camera, size: Size): { x: number; y: number; scale: number } | null {
  const scale = camera.zoom / layer.zoom;
  const wanted = gridPattern(camera);
  if (scale < layer.least * (1 - 1e-9) || scale > (1 + 1e-9) / layer.least) return null;
  if (Math.abs(layer.pattern.spacing * scale - wanted.spacing) > 1e-6 * wanted.spacing) return null;
  // The layer's left edge on screen: any place a whole number of tiles from the wanted phase,
  // the one within a tile left of the view's edge.
  const edge = (position: number, offset: number, margin: number, extent: number, side: number) => {
    const phase = position - scale * offset;
    const at = phase - Math.ceil(phase / wanted.spacing) * wanted.spacing;
    return at + scale * extent >= side ? at + margin : null;
  };
  const x = edge(wanted.x, layer.pattern.x, layer.margin.x, layer.width, size.width);
  const y = edge(wanted.y, layer.pattern.y, layer.margin.y, layer.height, size.height);
  return x === null || y === null ? null : { x, y, scale };
}

export function boardTransform(camera: Camera): string {
  return `${boardShift(camera)} ${boardScale(camera)}`;
}

// The same transform as two, for a layer that shifts holding one that scales.
export function boardShift(camera: Camera): string {
  return `translate(${-camera.x * camera.zoom}px, ${-camera.y * camera.zoom}px)`;
}

export function boardScale(camera: Camera): string {
  return `scale(${camera.zoom})`;
}

const round = (value: number, decimals: number) => Math.round(value * 10 ** decimals) / 10 ** decimals;

export function storedCamera(camera: Camera): Camera {
  return { x: round(camera.x, 2), y: round(camera.y, 2), zoom: round(camera.zoom, 3) };
}
