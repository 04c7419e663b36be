// The clusters of the graph layout as parallel arrays (the all-pairs collision pass reads them
// more than a million times per pass on a large board), and that pass itself.

export class Bodies {
  readonly x: Float64Array;
  readonly y: Float64Array;
  readonly halfWidth: Float64Array;
  readonly halfHeight: Float64Array;
  readonly count: Float64Array;
  readonly fixed: Uint8Array;

  constructor(readonly length: number) {
    this.x = new Float64Array(length);
    this.y = new Float64Array(length);
    this.halfWidth = new Float64Array(length);
    this.halfHeight = new Float64Array(length);
    this.count = new Float64Array(length);
    this.fixed = new Uint8Array(length);
  }
}

// Clusters larger than a card node are few (one per group); they are looked at for every row.
const SMALL_HALF_WIDTH = 92;
const SMALL_HALF_HEIGHT = 64;
// Candidates are gathered around the first cluster's place widened by this much, so that its
// own moves within that distance need no new gathering.
const SLACK = 32;
const MAX_CELLS = 1 << 20;

// The small clusters by cells of their centres, as linked lists over the box they take at the
// start of a pass; a centre outside that box counts in the nearest edge cell, and so does every
// query, so that nothing is missed.
class CentreGrid {
  readonly head: Int32Array;
  readonly next: Int32Array;
  readonly previous: Int32Array;
  readonly cellOf: Int32Array;
  readonly columns: number;
  readonly rows: number;
  readonly cellWidth: number;
  readonly cellHeight: number;

  constructor(
    private readonly left: number,
    private readonly top: number,
    width: number,
    height: number,
    length: number,
  ) {
    let cellWidth = 256;
    let cellHeight = 128;
    while (Math.ceil(width / cellWidth + 1) * Math.ceil(height / cellHeight + 1) > MAX_CELLS) {
      cellWidth *= 2;
      cellHeight *= 2;
    }
    this.cellWidth = cellWidth;
    this.cellHeight = cellHeight;
    this.columns = Math.ceil(width / cellWidth + 1);
    this.rows = Math.ceil(height / cellHeight + 1);
    this.head = new Int32Array(this.columns * this.rows).fill(-1);
    this.next = new Int32Array(length).fill(-1);
    this.previous = new Int32Array(length).fill(-1);
    this.cellOf = new Int32Array(length).fill(-1);
  }

  column(x: number): number {
    return Math.min(this.columns - 1, Math.max(0, Math.floor((x - this.left) / this.cellWidth)));
  }

  row(y: number): number {
    return Math.min(this.rows - 1, Math.max(0, Math.floor((y - this.top) / this.cellHeight)));
  }

  // A cell's list runs from the highest index down, so that a walk for the pairs after a
  // cluster stops at the first index not above it.
  add(index: number, x: number, y: number): void {
    const cell = this.row(y) * this.columns + this.column(x);
    this.cellOf[index] = cell;
    let before = -1;
    let at = this.head[cell]!;
    while (at > index) {
      before = at;
      at = this.next[at]!;
    }
    this.previous[index] = before;
    this.next[index] = at;
    if (before >= 0) this.next[before] = index;
    else this.head[cell] = index;
    if (at >= 0) this.previous[at] = index;
  }

  move(index: number, x: number, y: number): void {
    const cell = this.row(y) * this.columns + this.column(x);
    const old = this.cellOf[index]!;
    if (cell === old) return;
    const before = this.previous[index]!;
    const after = this.next[index]!;
    if (before >= 0) this.next[before] = after;
    else this.head[old] = after;
    if (after >= 0) this.previous[after] = before;
    this.add(index, x, y);
  }
}

// Every pair i < j in order: boxes plus 48 across and 28.8 down that overlap are pushed apart
// along the axis of the smaller relative overlap, the heavier cluster moving less. Answers how
// many pairs overlapped.
//
// Only pairs that can overlap are looked at: small clusters through a grid of their centres,
// the large ones always. A pair not looked at is one that doesn't overlap at its turn (the
// second cluster of a pair moves only at its own turn in the row, and a gathering covers every
// place the first one takes until it has moved SLACK away), so the outcome is that of the
// plain all-pairs pass.
export function collide(bodies: Bodies, strength: number): number {
  const { x, y, halfWidth, halfHeight, count, fixed, length } = bodies;
  const large: number[] = [];
  const small = (j: number) => halfWidth[j]! <= SMALL_HALF_WIDTH && halfHeight[j]! <= SMALL_HALF_HEIGHT;
  let smallWidth = 0;
  let smallHeight = 0;
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (let i = 0; i < length; i++) {
    if (!small(i)) {
      large.push(i);
      continue;
    }
    smallWidth = Math.max(smallWidth, halfWidth[i]!);
    smallHeight = Math.max(smallHeight, halfHeight[i]!);
    left = Math.min(left, x[i]!);
    right = Math.max(right, x[i]!);
    top = Math.min(top, y[i]!);
    bottom = Math.max(bottom, y[i]!);
  }
  const grid = new CentreGrid(Number.isFinite(left) ? left : 0, Number.isFinite(top) ? top : 0, Math.max(0, right - left), Math.max(0, bottom - top), length);
  for (let i = 0; i < length; i++) if (small(i)) grid.add(i, x[i]!, y[i]!);
  const { head, next, columns } = grid;
  let found = new Int32Array(64);
  let foundCount = 0;
  const keep = (j: number) => {
    if (foundCount === found.length) {
      const larger = new Int32Array(found.length * 2);
      larger.set(found);
      found = larger;
    }
    // Insertion keeps the candidates in index order; there are few.
    let at = foundCount++;
    while (at > 0 && found[at - 1]! > j) {
      found[at] = found[at - 1]!;
      at--;
    }
    found[at] = j;
  };
  const gather = (i: number, after: number) => {
    foundCount = 0;
    const xi = x[i]!;
    const yi = y[i]!;
    const reachX = halfWidth[i]! + 48 + SLACK + 1;
    const reachY = halfHeight[i]! + 28.8 + SLACK + 1;
    const c0 = grid.column(xi - reachX - smallWidth);
    const c1 = grid.column(xi + reachX + smallWidth);
    const r0 = grid.row(yi - reachY - smallHeight);
    const r1 = grid.row(yi + reachY + smallHeight);
    for (let r = r0; r <= r1; r++) {
      for (let c = c0; c <= c1; c++) {
        for (let j = head[r * columns + c]!; j > after; j = next[j]!) {
          if (Math.abs(x[j]! - xi) < reachX + halfWidth[j]! && Math.abs(y[j]! - yi) < reachY + halfHeight[j]!) keep(j);
        }
      }
    }
    // `large` is in index order: only its tail lies after `after`.
    for (let k = large.length - 1; k >= 0; k--) {
      const j = large[k]!;
      if (j <= after) break;
      if (Math.abs(x[j]! - xi) < reachX + halfWidth[j]! && Math.abs(y[j]! - yi) < reachY + halfHeight[j]!) keep(j);
    }
  };
  let overlaps = 0;
  for (let i = 0; i < length; i++) {
    const wi = halfWidth[i]!;
    const hi = halfHeight[i]!;
    let gatheredX = x[i]!;
    let gatheredY = y[i]!;
    gather(i, i);
    for (let k = 0; k < foundCount; k++) {
      const j = found[k]!;
      const dx = x[j]! - x[i]!;
      const ox = wi + halfWidth[j]! + 48 - Math.abs(dx);
      if (ox <= 0) continue;
      const dy = y[j]! - y[i]!;
      const oy = hi + halfHeight[j]! + 28.8 - Math.abs(dy);
      if (oy <= 0) continue;
      const fixedI = fixed[i] === 1;
      const fixedJ = fixed[j] === 1;
      if (fixedI && fixedJ) continue;
      overlaps++;
      const shareI = fixedI ? 0 : fixedJ ? 1 : count[j]! / (count[i]! + count[j]!);
      const shareJ = fixedJ ? 0 : fixedI ? 1 : 1 - shareI;
      if (ox / (wi + halfWidth[j]!) < oy / (hi + halfHeight[j]!)) {
        const amount = ox * strength;
        const direction = dx > 0 ? 1 : dx < 0 ? -1 : i % 2 === 0 ? 1 : -1;
        x[i] = x[i]! - direction * amount * shareI;
        x[j] = x[j]! + direction * amount * shareJ;
      } else {
        const amount = oy * strength;
        const direction = dy > 0 ? 1 : dy < 0 ? -1 : j % 2 === 0 ? 1 : -1;
        y[i] = y[i]! - direction * amount * shareI;
        y[j] = y[j]! + direction * amount * shareJ;
      }
      if (shareJ > 0 && small(j)) grid.move(j, x[j]!, y[j]!);
      if (shareI > 0 && (Math.abs(x[i]! - gatheredX) > SLACK || Math.abs(y[i]! - gatheredY) > SLACK)) {
        gatheredX = x[i]!;
        gatheredY = y[i]!;
        gather(i, j);
        k = -1;
      }
    }
  }
  return overlaps;
}

// The same pass over every pair, for comparison in tests.
export function collideAllPairs(bodies: Bodies, strength: number): number {
  const { x, y, halfWidth, halfHeight, count, fixed, length } = bodies;
  let overlaps = 0;
  for (let i = 0; i < length; i++) {
    for (let j = i + 1; j < length; j++) {
      const dx = x[j]! - x[i]!;
      const ox = halfWidth[i]! + halfWidth[j]! + 48 - Math.abs(dx);
      if (ox <= 0) continue;
      const dy = y[j]! - y[i]!;
      const oy = halfHeight[i]! + halfHeight[j]! + 28.8 - Math.abs(dy);
      if (oy <= 0 || (fixed[i] && fixed[j])) continue;
      overlaps++;
      const shareI = fixed[i] ? 0 : fixed[j] ? 1 : count[j]! / (count[i]! + count[j]!);
      const shareJ = fixed[j] ? 0 : fixed[i] ? 1 : 1 - shareI;
      if (ox / (halfWidth[i]! + halfWidth[j]!) < oy / (halfHeight[i]! + halfHeight[j]!)) {
        const direction = dx > 0 ? 1 : dx < 0 ? -1 : i % 2 === 0 ? 1 : -1;
        x[i] = x[i]! - direction * ox * strength * shareI;
        x[j] = x[j]! + direction * ox * strength * shareJ;
      } else {
        const direction = dy > 0 ? 1 : dy < 0 ? -1 : j % 2 === 0 ? 1 : -1;
        y[i] = y[i]! - direction * oy * strength * shareI;
        y[j] = y[j]! + direction * oy * strength * shareJ;
      }
    }
  }
  return overlaps;
}
