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

// The arrays of a pass, kept between passes: a layout runs hundreds of them over the same bodies.
class Workspace {
  readonly isSmall: Uint8Array;
  readonly large: Int32Array;
  readonly next: Int32Array;
  readonly previous: Int32Array;
  readonly cellOf: Int32Array;
  readonly found: Int32Array;
  private head = new Int32Array(0);

  constructor(readonly length: number) {
    this.isSmall = new Uint8Array(length);
    this.large = new Int32Array(length);
    this.next = new Int32Array(length);
    this.previous = new Int32Array(length);
    this.cellOf = new Int32Array(length);
    this.found = new Int32Array(length);
  }

  // Cell heads, all empty.
  heads(cells: number): Int32Array {
    if (this.head.length < cells) this.head = new Int32Array(Math.max(cells, 2 * this.head.length));
    const head = this.head.subarray(0, cells);
    head.fill(-1);
    return head;
  }
}

let shared: Workspace | null = null;
const workspace = (length: number) => (shared?.length === length ? shared : (shared = new Workspace(length)));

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
  const work = workspace(length);
  const { isSmall, large, next, previous, cellOf } = work;
  let largeCount = 0;
  let smallWidth = 0;
  let smallHeight = 0;
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (let i = 0; i < length; i++) {
    if (halfWidth[i]! > SMALL_HALF_WIDTH || halfHeight[i]! > SMALL_HALF_HEIGHT) {
      isSmall[i] = 0;
      large[largeCount++] = i;
      continue;
    }
    isSmall[i] = 1;
    if (halfWidth[i]! > smallWidth) smallWidth = halfWidth[i]!;
    if (halfHeight[i]! > smallHeight) smallHeight = halfHeight[i]!;
    const xi = x[i]!;
    const yi = y[i]!;
    if (xi < left) left = xi;
    if (xi > right) right = xi;
    if (yi < top) top = yi;
    if (yi > bottom) bottom = yi;
  }
  if (!Number.isFinite(left)) left = top = right = bottom = 0;
  let cellWidth = 256;
  let cellHeight = 128;
  while (Math.ceil((right - left) / cellWidth + 1) * Math.ceil((bottom - top) / cellHeight + 1) > MAX_CELLS) {
    cellWidth *= 2;
    cellHeight *= 2;
  }
  const columns = Math.ceil((right - left) / cellWidth + 1);
  const rows = Math.ceil((bottom - top) / cellHeight + 1);
  const lastColumn = columns - 1;
  const lastRow = rows - 1;
  const head = work.heads(columns * rows);
  const cellAt = (px: number, py: number) => {
    const c = Math.floor((px - left) / cellWidth);
    const r = Math.floor((py - top) / cellHeight);
    return (r < 0 ? 0 : r > lastRow ? lastRow : r) * columns + (c < 0 ? 0 : c > lastColumn ? lastColumn : c);
  };
  // A cell's list runs from the highest index down, so that a walk for the pairs after a
  // cluster stops at the first index not above it; added in rising order, each goes first.
  for (let i = 0; i < length; i++) {
    if (!isSmall[i]) continue;
    const cell = cellAt(x[i]!, y[i]!);
    const first = head[cell]!;
    cellOf[i] = cell;
    previous[i] = -1;
    next[i] = first;
    if (first >= 0) previous[first] = i;
    head[cell] = i;
  }
  const place = (index: number, cell: number) => {
    cellOf[index] = cell;
    let before = -1;
    let at = head[cell]!;
    while (at > index) {
      before = at;
      at = next[at]!;
    }
    previous[index] = before;
    next[index] = at;
    if (before >= 0) next[before] = index;
    else head[cell] = index;
    if (at >= 0) previous[at] = index;
  };
  const move = (index: number) => {
    const cell = cellAt(x[index]!, y[index]!);
    const old = cellOf[index]!;
    if (cell === old) return;
    const before = previous[index]!;
    const after = next[index]!;
    if (before >= 0) next[before] = after;
    else head[old] = after;
    if (after >= 0) previous[after] = before;
    place(index, cell);
  };
  const found = work.found;
  let overlaps = 0;
  for (let i = 0; i < length; i++) {
    const wi = halfWidth[i]!;
    const hi = halfHeight[i]!;
    const fixedI = fixed[i] === 1;
    const reachX = wi + 48 + SLACK + 1;
    const reachY = hi + 28.8 + SLACK + 1;
    // The candidates after `after` near i's place, gathered again once i has moved SLACK away.
    let after = i;
    gathering: for (;;) {
      let foundCount = 0;
      const xi = x[i]!;
      const yi = y[i]!;
      let c0 = Math.floor((xi - reachX - smallWidth - left) / cellWidth);
      let c1 = Math.floor((xi + reachX + smallWidth - left) / cellWidth);
      let r0 = Math.floor((yi - reachY - smallHeight - top) / cellHeight);
      let r1 = Math.floor((yi + reachY + smallHeight - top) / cellHeight);
      c0 = c0 < 0 ? 0 : c0 > lastColumn ? lastColumn : c0;
      c1 = c1 < 0 ? 0 : c1 > lastColumn ? lastColumn : c1;
      r0 = r0 < 0 ? 0 : r0 > lastRow ? lastRow : r0;
      r1 = r1 < 0 ? 0 : r1 > lastRow ? lastRow : r1;
      for (let r = r0; r <= r1; r++) {
        const rowStart = r * columns;
        for (let c = c0; c <= c1; c++) {
          for (let j = head[rowStart + c]!; j > after; j = next[j]!) {
            const dx = x[j]! - xi;
            const dy = y[j]! - yi;
            if ((dx < 0 ? -dx : dx) < reachX + halfWidth[j]! && (dy < 0 ? -dy : dy) < reachY + halfHeight[j]!) {
              // Insertion keeps the candidates in index order; there are few.
              let at = foundCount++;
              while (at > 0 && found[at - 1]! > j) {
                found[at] = found[at - 1]!;
                at--;
              }
              found[at] = j;
            }
          }
        }
      }
      // `large` is in index order: only its tail lies after `after`.
      for (let k = largeCount - 1; k >= 0; k--) {
        const j = large[k]!;
        if (j <= after) break;
        const dx = x[j]! - xi;
        const dy = y[j]! - yi;
        if ((dx < 0 ? -dx : dx) < reachX + halfWidth[j]! && (dy < 0 ? -dy : dy) < reachY + halfHeight[j]!) {
          let at = foundCount++;
          while (at > 0 && found[at - 1]! > j) {
            found[at] = found[at - 1]!;
            at--;
          }
          found[at] = j;
        }
      }
      for (let k = 0; k < foundCount; k++) {
        const j = found[k]!;
        const dx = x[j]! - x[i]!;
        const ox = wi + halfWidth[j]! + 48 - Math.abs(dx);
        if (ox <= 0) continue;
        const dy = y[j]! - y[i]!;
        const oy = hi + halfHeight[j]! + 28.8 - Math.abs(dy);
        if (oy <= 0) continue;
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
        if (shareJ > 0 && isSmall[j]) move(j);
        if (shareI > 0 && (Math.abs(x[i]! - xi) > SLACK || Math.abs(y[i]! - yi) > SLACK)) {
          after = j;
          continue gathering;
        }
      }
      break;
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
