// The graph view's node places: a deterministic force layout in which each group is one cluster
// in a halo, connected clusters pull together, everything drifts to the origin and overlapping
// clusters are pushed apart. The same input always gives the same places.
import type { Point, Rect } from "../types";
import { Bodies, collide } from "./collisions";

export const NODE_WIDTH = 184;
export const NODE_HEIGHT = 52;
const GOLDEN_ANGLE = 2.399963229728653;
const COLUMN_STEP = 210;

export interface GraphInput {
  cards: readonly string[];
  groups: readonly { id: string; name: string; cards: readonly string[] }[];
  edges: readonly { a: string; b: string; weight?: number }[];
  heights?: Readonly<Record<string, number>>;
  pins?: Readonly<Record<string, { x: unknown; y: unknown }>>;
}

export interface Halo {
  id: string;
  name: string;
  cx: number;
  cy: number;
  rx: number;
  ry: number;
  labelY: number;
  cards: string[];
}

export interface GraphLayout {
  nodes: Record<string, Point>;
  heights: Record<string, number>;
  halos: Halo[];
  bounds: Rect | null;
}

interface Cluster {
  id: string;
  x: number;
  y: number;
  halfWidth: number;
  halfHeight: number;
  members: { id: string; dx: number; dy: number }[];
  count: number;
  fixed: boolean;
  halo: { id: string; name: string; labelOffset: number } | null;
}

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

type Weights = Map<string, Map<string, number>>;

function weightOf(weights: Weights, a: string, b: string): number {
  return weights.get(a)?.get(b) ?? 0;
}

// Members ordered so that strongly connected cards sit next to each other.
function memberOrder(members: readonly string[], weights: Weights): string[] {
  const inGroup = new Set(members);
  const total = (id: string) => {
    let sum = 0;
    for (const [other, w] of weights.get(id) ?? []) if (inGroup.has(other)) sum += w;
    return sum;
  };
  const remaining = new Set(members);
  const order: string[] = [];
  while (remaining.size > 0) {
    let seed: string | null = null;
    let seedWeight = -Infinity;
    for (const id of members) {
      if (!remaining.has(id)) continue;
      const w = total(id);
      if (w > seedWeight) {
        seed = id;
        seedWeight = w;
      }
    }
    const queue = [seed!];
    remaining.delete(seed!);
    while (queue.length > 0) {
      const current = queue.shift()!;
      order.push(current);
      const neighbours = [...(weights.get(current) ?? [])]
        .filter(([other]) => remaining.has(other))
        .sort(([a, wa], [b, wb]) => wb - wa || byText(a, b));
      for (const [other] of neighbours) {
        remaining.delete(other);
        queue.push(other);
      }
    }
  }
  return order;
}

function groupCluster(group: { id: string; name: string }, members: string[], weights: Weights, heights: Map<string, number>): Cluster {
  const order = memberOrder(members, weights);
  const n = order.length;
  const tallest = Math.max(...order.map((id) => heights.get(id)!));
  const pitch = tallest + 30;
  const columns = Math.min(n, Math.max(1, Math.round(Math.sqrt(1.4 * n))));
  const rows = Math.ceil(n / columns);
  const staggered = rows > 1 && columns > 1;
  const width = (columns - 1) * COLUMN_STEP + (staggered ? COLUMN_STEP / 2 : 0);
  const height = (rows - 1) * pitch;
  const placed = order.map((id, k) => {
    const row = Math.floor(k / columns);
    const column = k % columns;
    const inRow = Math.min(columns, n - row * columns);
    const shift = (columns - inRow) * (COLUMN_STEP / 2) + (staggered && row % 2 === 1 ? COLUMN_STEP / 2 : 0);
    return { id, dx: column * COLUMN_STEP + shift - width / 2, dy: row * pitch - height / 2 + 17 };
  });
  const rx = ((width + NODE_WIDTH) / 2) * Math.SQRT2 + 26;
  const ry = Math.max(((height + tallest + 34) / 2) * Math.SQRT2 + 26, tallest + 34 + 26);
  return {
    id: group.id,
    x: 0,
    y: 0,
    halfWidth: rx,
    halfHeight: ry,
    members: placed,
    count: n,
    fixed: false,
    halo: { id: group.id, name: group.name, labelOffset: (height + tallest + 34) / 2 - 4 },
  };
}

export function graphLayout(input: GraphInput): GraphLayout {
  const nodes = [...new Set(input.cards)].sort(byText);
  const present = new Set(nodes);
  const weights: Weights = new Map();
  const edges = [...input.edges].sort((x, y) => byText(x.a, y.a) || byText(x.b, y.b));
  for (const edge of edges) {
    if (edge.a === edge.b || !present.has(edge.a) || !present.has(edge.b)) continue;
    const w = edge.weight ?? 1;
    for (const [from, to] of [
      [edge.a, edge.b],
      [edge.b, edge.a],
    ] as const) {
      let row = weights.get(from);
      if (!row) weights.set(from, (row = new Map()));
      row.set(to, (row.get(to) ?? 0) + w);
    }
  }
  const heights = new Map<string, number>();
  for (const id of nodes) {
    const given = input.heights?.[id];
    heights.set(id, typeof given === "number" && Number.isFinite(given) && given > 0 ? given : NODE_HEIGHT);
  }

  const clusters: Cluster[] = [];
  const clusterOf = new Map<string, number>();
  const taken = new Set<string>();
  for (const group of [...input.groups].sort((x, y) => byText(x.id, y.id))) {
    const members = [...new Set(group.cards)].filter((id) => present.has(id) && !taken.has(id)).sort(byText);
    if (members.length === 0) continue;
    for (const id of members) {
      taken.add(id);
      clusterOf.set(id, clusters.length);
    }
    clusters.push(groupCluster(group, members, weights, heights));
  }
  for (const id of nodes) {
    if (taken.has(id)) continue;
    const pin = input.pins?.[id];
    const pinned = !!pin && typeof pin.x === "number" && Number.isFinite(pin.x) && typeof pin.y === "number" && Number.isFinite(pin.y);
    clusterOf.set(id, clusters.length);
    clusters.push({
      id,
      x: pinned ? (pin.x as number) : 0,
      y: pinned ? (pin.y as number) : 0,
      halfWidth: NODE_WIDTH / 2,
      halfHeight: heights.get(id)! / 2,
      members: [{ id, dx: 0, dy: 0 }],
      count: 1,
      fixed: pinned,
      halo: null,
    });
  }
  if (clusters.length === 0) return { nodes: {}, heights: {}, halos: [], bounds: null };

  // Links between clusters, keyed by the pair of cluster indices.
  const linkWeights = new Map<number, number>();
  for (const [from, row] of weights) {
    for (const [to, w] of row) {
      const a = clusterOf.get(from)!;
      const b = clusterOf.get(to)!;
      if (a >= b) continue;
      const key = a * clusters.length + b;
      linkWeights.set(key, (linkWeights.get(key) ?? 0) + w);
    }
  }
  const links = [...linkWeights]
    .map(([key, weight]) => ({ a: Math.floor(key / clusters.length), b: key % clusters.length, weight }))
    .sort((x, y) => x.a - y.a || x.b - y.b);
  const degree = new Array<number>(clusters.length).fill(0);
  for (const link of links) {
    degree[link.a]!++;
    degree[link.b]!++;
  }

  const startOrder = clusters
    .map((cluster, index) => ({ cluster, index }))
    .sort((p, q) => q.cluster.members.length - p.cluster.members.length || degree[q.index]! - degree[p.index]! || byText(p.cluster.id, q.cluster.id));
  startOrder.forEach(({ cluster }, k) => {
    if (cluster.fixed) return;
    const angle = k * GOLDEN_ANGLE;
    const radius = 1.2 * 150 * Math.sqrt(k);
    cluster.x = 1.4 * radius * Math.cos(angle);
    cluster.y = radius * Math.sin(angle);
  });

  const bodies = new Bodies(clusters.length);
  clusters.forEach((cluster, i) => {
    bodies.x[i] = cluster.x;
    bodies.y[i] = cluster.y;
    bodies.halfWidth[i] = cluster.halfWidth;
    bodies.halfHeight[i] = cluster.halfHeight;
    bodies.count[i] = cluster.count;
    bodies.fixed[i] = cluster.fixed ? 1 : 0;
  });
  const { x, y, halfWidth, halfHeight, count, fixed } = bodies;
  const iterations = clusters.length > 160 ? 140 : 260;
  for (let e = 0; e < iterations; e++) {
    const t = 1 - e / iterations;
    for (const { a, b, weight } of links) {
      if (fixed[a] && fixed[b]) continue;
      const dx = x[b]! - x[a]!;
      const dy = y[b]! - y[a]!;
      const d = Math.hypot(dx, dy) || 1;
      const rest = Math.max(halfWidth[a]!, halfHeight[a]!) + Math.max(halfWidth[b]!, halfHeight[b]!) + 48;
      const pull = Math.min(0.2, 0.04 * Math.log(1 + weight)) * t * (d - rest);
      const shareA = fixed[a] ? 0 : fixed[b] ? 1 : count[b]! / (count[a]! + count[b]!);
      const shareB = fixed[b] ? 0 : fixed[a] ? 1 : 1 - shareA;
      x[a] = x[a]! + (dx / d) * pull * shareA;
      y[a] = y[a]! + (dy / d) * pull * shareA;
      x[b] = x[b]! - (dx / d) * pull * shareB;
      y[b] = y[b]! - (dy / d) * pull * shareB;
    }
    for (let i = 0; i < clusters.length; i++) {
      if (fixed[i]) continue;
      x[i] = x[i]! - x[i]! * 0.012 * t;
      y[i] = y[i]! - y[i]! * 0.018 * t;
    }
    collide(bodies, 0.5);
  }
  for (let pass = 0; pass < 400; pass++) if (collide(bodies, 0.55) === 0) break;
  clusters.forEach((cluster, i) => {
    cluster.x = x[i]!;
    cluster.y = y[i]!;
  });

  const result: GraphLayout = { nodes: {}, heights: {}, halos: [], bounds: null };
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const cluster of clusters) {
    for (const member of cluster.members) {
      result.nodes[member.id] = { x: Math.round(cluster.x + member.dx), y: Math.round(cluster.y + member.dy) };
      result.heights[member.id] = heights.get(member.id)!;
    }
    if (cluster.halo) {
      result.halos.push({
        id: cluster.halo.id,
        name: cluster.halo.name,
        cx: Math.round(cluster.x),
        cy: Math.round(cluster.y),
        rx: Math.round(cluster.halfWidth),
        ry: Math.round(cluster.halfHeight),
        labelY: Math.round(cluster.y - cluster.halo.labelOffset),
        cards: cluster.members.map((m) => m.id),
      });
    }
    left = Math.min(left, cluster.x - cluster.halfWidth);
    top = Math.min(top, cluster.y - cluster.halfHeight);
    right = Math.max(right, cluster.x + cluster.halfWidth);
    bottom = Math.max(bottom, cluster.y + cluster.halfHeight);
  }
  result.bounds = { x: left, y: top, width: right - left, height: bottom - top };
  return result;
}
