// Where a rendered picture's TeX points lie on screen, from the position marks of its answer.

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface NodeBox extends Box {
  center: Point;
}

export interface PictureGeometry {
  // Points, with a margin of 4 on every side of the picture's bounding box.
  width: number;
  height: number;
  toView(point: Point): Point;
  unitToView(a: number, b: number): Point;
  viewDeltaToUnits(dx: number, dy: number): Point;
  viewToUnits(point: Point): Point;
  nodes: Map<string, NodeBox>;
}

const margin = 4;

function parseMarks(marks: readonly string[]): Map<string, Point> {
  const points = new Map<string, Point>();
  for (const mark of marks) {
    const colon = mark.lastIndexOf(":");
    if (colon < 0) continue;
    const numbers = mark.slice(colon + 1).split(",");
    if (numbers.length !== 2) continue;
    const x = Number(numbers[0]!.trim());
    const y = Number(numbers[1]!.trim());
    if (numbers.some((text) => text.trim() === "") || !Number.isFinite(x) || !Number.isFinite(y)) continue;
    points.set(mark.slice(0, colon), { x, y });
  }
  return points;
}

export function pictureGeometry(marks: readonly string[]): PictureGeometry | null {
  const points = parseMarks(marks);
  const ex = points.get("ex");
  const ey = points.get("ey");
  const o = points.get("o");
  const sw = points.get("sw");
  const ne = points.get("ne");
  if (!ex || !ey || !o || !sw || !ne) return null;
  const toView = (point: Point): Point => ({ x: point.x - sw.x + margin, y: ne.y + margin - point.y });
  const d = { x: ex.x - o.x, y: ex.y - o.y };
  const f = { x: ey.x - o.x, y: ey.y - o.y };
  const u = d.x * f.y - f.x * d.y;
  // A view offset (p, q) in TeX points, y upwards, back to picture units.
  const inverse = (p: number, q: number): Point => (u === 0 ? { x: 0, y: 0 } : { x: (p * f.y - q * f.x) / u, y: (q * d.x - p * d.y) / u });
  const nodes = new Map<string, NodeBox>();
  for (const [name, center] of points) {
    if (!name.startsWith("n:") || !name.endsWith(":c")) continue;
    const id = name.slice(2, -2);
    const a = points.get(`n:${id}:sw`);
    const b = points.get(`n:${id}:ne`);
    if (!a || !b) continue;
    const p = toView(a);
    const q = toView(b);
    const left = Math.min(p.x, q.x);
    const top = Math.min(p.y, q.y);
    nodes.set(id, { left, top, width: Math.abs(q.x - p.x), height: Math.abs(q.y - p.y), center: toView(center) });
  }
  return {
    width: ne.x - sw.x + 2 * margin,
    height: ne.y - sw.y + 2 * margin,
    toView,
    unitToView: (a, b) => toView({ x: o.x + a * d.x + b * f.x, y: o.y + a * d.y + b * f.y }),
    viewDeltaToUnits: (dx, dy) => inverse(dx, -dy),
    viewToUnits: (v) => inverse(v.x + sw.x - margin - o.x, ne.y + margin - v.y - o.y),
    nodes,
  };
}

// Where the line from the box's center towards `point` leaves the box grown by `extra`.
export function clipToBox(point: Point, box: Box, extra = 0): Point {
  const center = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  const dx = point.x - center.x;
  const dy = point.y - center.y;
  const halfWidth = box.width / 2 + extra;
  const halfHeight = box.height / 2 + extra;
  if (Math.abs(dx) <= halfWidth && Math.abs(dy) <= halfHeight) return center;
  const scale = Math.min(dx === 0 ? Infinity : halfWidth / Math.abs(dx), dy === 0 ? Infinity : halfHeight / Math.abs(dy));
  return { x: center.x + dx * scale, y: center.y + dy * scale };
}

export function snap(value: number, step: number): number {
  return Math.round(value / step) * step;
}

export function svgSize(svg: string): { width: number; height: number } | null {
  const match = /<svg\b[^>]*?\bviewBox\s*=\s*["']([^"']*)["']/i.exec(svg);
  if (!match) return null;
  const numbers = match[1]!.trim().split(/[\s,]+/).map(Number);
  if (numbers.length < 4 || !Number.isFinite(numbers[2]) || !Number.isFinite(numbers[3])) return null;
  return { width: numbers[2]!, height: numbers[3]! };
}
