// A line-by-line comparison of two texts: common ends matched first, then the shortest edit
// script between what remains. Gives up (null) on very long texts or very different ones.

export interface DiffLine {
  kind: "same" | "added" | "removed";
  text: string;
  before: number | null;
  after: number | null;
}

export const MAX_DIFF_LINES = 20000;
export const MAX_DIFF_EDITS = 2000;

export function splitLines(text: string): string[] {
  if (text === "") return [];
  const lines = text.split(/\r\n|\n/);
  if (lines[lines.length - 1] === "") lines.pop();
  return lines;
}

// The edit script between a and b as a list of operations over the middle parts.
function shortestEdits(a: readonly string[], b: readonly string[], maxEdits: number): ("same" | "added" | "removed")[] | null {
  const n = a.length;
  const m = b.length;
  const max = Math.min(n + m, maxEdits);
  const offset = max + 1;
  let v = new Int32Array(2 * max + 3);
  const trace: Int32Array[] = [];
  for (let d = 0; d <= max; d++) {
    trace.push(v.slice());
    const next = v.slice();
    for (let k = -d; k <= d; k += 2) {
      let x: number;
      if (k === -d || (k !== d && (v[offset + k - 1] as number) < (v[offset + k + 1] as number))) x = v[offset + k + 1] as number;
      else x = (v[offset + k - 1] as number) + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x++;
        y++;
      }
      next[offset + k] = x;
      if (x >= n && y >= m) {
        trace.push(next);
        return backtrack(trace, offset, n, m, d);
      }
    }
    v = next;
  }
  return null;
}

function backtrack(trace: Int32Array[], offset: number, n: number, m: number, depth: number): ("same" | "added" | "removed")[] {
  const ops: ("same" | "added" | "removed")[] = [];
  let x = n;
  let y = m;
  for (let d = depth; d >= 0; d--) {
    const v = trace[d] as Int32Array;
    const k = x - y;
    let previousK: number;
    if (d === 0) previousK = k;
    else if (k === -d || (k !== d && (v[offset + k - 1] as number) < (v[offset + k + 1] as number))) previousK = k + 1;
    else previousK = k - 1;
    const previousX = d === 0 ? 0 : (v[offset + previousK] as number);
    const previousY = previousX - previousK;
    while (x > previousX && y > previousY) {
      ops.push("same");
      x--;
      y--;
    }
    if (d === 0) break;
    if (x === previousX) {
      ops.push("added");
      y--;
    } else {
      ops.push("removed");
      x--;
    }
  }
  return ops.reverse();
}

export function lineDiff(oldText: string, newText: string, maxLines = MAX_DIFF_LINES, maxEdits = MAX_DIFF_EDITS): DiffLine[] | null {
  const a = splitLines(oldText);
  const b = splitLines(newText);
  if (a.length > maxLines || b.length > maxLines) return null;
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  const ops = shortestEdits(a.slice(start, endA), b.slice(start, endB), maxEdits);
  if (ops === null) return null;
  const lines: DiffLine[] = [];
  for (let i = 0; i < start; i++) lines.push({ kind: "same", text: a[i] as string, before: i + 1, after: i + 1 });
  let x = start;
  let y = start;
  for (const op of ops) {
    if (op === "same") lines.push({ kind: "same", text: a[x] as string, before: ++x, after: ++y });
    else if (op === "removed") lines.push({ kind: "removed", text: a[x] as string, before: ++x, after: null });
    else lines.push({ kind: "added", text: b[y] as string, before: null, after: ++y });
  }
  for (; x < a.length; x++, y++) lines.push({ kind: "same", text: a[x] as string, before: x + 1, after: y + 1 });
  return lines;
}
