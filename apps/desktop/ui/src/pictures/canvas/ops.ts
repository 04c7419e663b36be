// The canvas's decisions that need no screen: descriptions, hit tests, edge paths, where N puts
// a node and where E connects next.
import { clipToBox, type NodeBox, type PictureGeometry, type Point } from "../geometry";
import { formatNumber, type PathPoint, type TikzEdge, type TikzModel, type TikzNode } from "../tikz/model";

export const scale = 1.6;
export const gridStep = 0.5;
export const fineStep = 0.1;
export const dragThreshold = 2;
export const edgeClip = 1;
export const maxGridSteps = 200;

export const arrowStyles = [
  { value: "", label: "No arrow" },
  { value: "->", label: "Arrow at the end" },
  { value: "<-", label: "Arrow at the start" },
  { value: "<->", label: "Arrows at both ends" },
] as const;

export const colours = [
  ["black", "Black", "#1d1d1b"],
  ["red", "Red", "#e0301e"],
  ["blue", "Blue", "#1f4fe0"],
  ["green", "Green", "#2e9d3a"],
  ["orange", "Orange", "#f08a24"],
  ["violet", "Violet", "#7d3cc8"],
  ["teal", "Teal", "#138a87"],
  ["brown", "Brown", "#9a6233"],
  ["gray", "Gray", "#8a8a8a"],
] as const;

export const readOnlyText = (reason: string) => `The canvas is read only because ${reason}. The preview still updates as you edit the source.`;
export const readyText = "Drag nodes to move them. Double-click to edit text or add a node.";
export const waitingText = "Waiting for the preview";
export const overlayHelp = "Tab selects nodes and edges. Arrow keys move the selected node, Shift for small steps. Enter edits text, E connects to the next node, N adds a node, Delete removes, Escape leaves the canvas.";
export const relativeText = "This node is placed relative to another node, so it can't be moved here. Change its position in the source.";
export const connectedText = (name: string) => `Connected to ${name}. Press E again to pick the following node.`;

export const pointText = (x: number, y: number) => `(${formatNumber(x)}, ${formatNumber(y)})`;

const pointName = (point: PathPoint) => point.name ?? pointText(point.x ?? 0, point.y ?? 0);

export function describe(model: TikzModel, id: string): string {
  const node = model.nodes.find((item) => item.id === id);
  if (node) {
    let text = node.kind === "coordinate" ? `Coordinate ${node.name ?? node.id}` : `Node ${node.name ?? node.text}`;
    if (node.at && node.x !== null && node.y !== null) text += ` at ${pointText(node.x, node.y)}`;
    if (!node.movable) text += ", placed relative to another node";
    return text;
  }
  const edge = model.edges.find((item) => item.id === id);
  if (!edge) return "";
  return `Edge from ${pointName(edge.from)} to ${pointName(edge.to)}${edge.label ? `, labelled ${edge.label.text}` : ""}`;
}

export const hitMargin = (node: TikzNode) => (node.kind === "coordinate" ? 5 : 2);
export const outlinePadding = (node: TikzNode) => (node.kind === "coordinate" ? 3 : 1.5);

// The topmost node, last in source order, whose box grown by the hit margin holds the point.
export function hitNode(model: TikzModel, boxes: ReadonlyMap<string, NodeBox>, point: Point): TikzNode | null {
  for (let i = model.nodes.length - 1; i >= 0; i--) {
    const node = model.nodes[i]!;
    const box = boxes.get(node.id);
    if (!box) continue;
    const m = hitMargin(node);
    if (point.x >= box.left - m && point.x <= box.left + box.width + m && point.y >= box.top - m && point.y <= box.top + box.height + m) return node;
  }
  return null;
}

const round = (n: number) => formatNumber(n);

// The drawn path of an edge between its clipped ends, with its corner for -| and |-.
export function edgePath(edge: TikzEdge, geometry: PictureGeometry, boxes: ReadonlyMap<string, NodeBox>): string | null {
  const end = (point: PathPoint): { center: Point; box: NodeBox | null } | null => {
    if (point.name !== null) {
      const box = boxes.get(point.name);
      return box ? { center: box.center, box } : null;
    }
    return { center: geometry.unitToView(point.x ?? 0, point.y ?? 0), box: null };
  };
  const a = end(edge.from);
  const b = end(edge.to);
  if (!a || !b) return null;
  const corner = edge.connector === "-|" ? { x: b.center.x, y: a.center.y } : edge.connector === "|-" ? { x: a.center.x, y: b.center.y } : null;
  const start = a.box ? clipToBox(corner ?? b.center, a.box, edgeClip) : a.center;
  const finish = b.box ? clipToBox(corner ?? a.center, b.box, edgeClip) : b.center;
  const points = corner ? [start, corner, finish] : [start, finish];
  return points.map((p, i) => `${i === 0 ? "M" : "L"}${round(p.x)},${round(p.y)}`).join(" ");
}

// Where N adds a node: 2 units right of the selected node, or the origin, moved down while
// another node lies close.
export function newNodePlace(model: TikzModel, selected: string | null): Point {
  const node = model.nodes.find((item) => item.id === selected);
  let x = node && node.x !== null ? node.x + 2 : 0;
  let y = node && node.y !== null ? node.y : 0;
  x = Math.round(x * 10) / 10;
  for (let i = 0; i < 40; i++) {
    const crowded = model.nodes.some((other) => other.x !== null && other.y !== null && Math.abs(other.x - x) < 0.75 && Math.abs(other.y - y) < 0.5);
    if (!crowded) break;
    y -= 1;
  }
  return { x, y };
}

// The node after `current`, in source order and wrapping around, that isn't `skip`.
export function followingNode(model: TikzModel, current: string, skip: string | null): TikzNode | null {
  const count = model.nodes.length;
  const start = model.nodes.findIndex((node) => node.id === current);
  for (let step = 1; step <= count; step++) {
    const node = model.nodes[(start + step + count) % count]!;
    if (node.id !== current && node.id !== skip) return node;
  }
  return null;
}

// Tab order: nodes first, then edges, in source order.
export function tabOrder(model: TikzModel): string[] {
  return [...model.nodes.map((node) => node.id), ...model.edges.map((edge) => edge.id)];
}
