// A line-by-line comparison of two texts: common ends matched first, then the shortest edit
// script between the changed middles, compared as small integers. Gives up (null) on texts
// that are too long or too different.

export type EditStep = "same" | "added" | "removed";

export interface LineDiffLimits {
  maxLines: number;
  maxEdits: number;
}

export const defaultLineDiffLimits: LineDiffLimits = { maxLines: 20000, maxEdits: 2000 };

export interface LineDiffRow {
  kind: EditStep;
  text: string;
  before: number | null;
  after: number | null;
}

export type CollapsedRow = LineDiffRow | { kind: "gap"; count: number };

// The search keeps a copy of the diagonals it may backtrack through; past this many entries
// the copy alone would take more memory than the web process can spare.
export const MAX_TRACE_ENTRIES = 16 * 1024 * 1024;

export function splitLines(text: string): string[] {
  if (text === "") return [];
  const lines = text.split(/\r?\n/);
  if (lines[lines.length - 1] === "") lines.pop();
  return lines;
}

// Step d keeps the diagonals -(d+1)..d+1 (2d + 3 entries); steps 0..d hold (d + 1)(d + 3).
const traceEntries = (d: number) => (d + 1) * (d + 3);

export function editScript(a: ArrayLike<number>, b: ArrayLike<number>, maxEdits: number): EditStep[] | null {
  const n = a.length;
  const m = b.length;
  const dMax = Math.max(0, Math.min(maxEdits, n + m));
  const offset = dMax + 1;
  const v = new Int32Array(2 * dMax + 3);
  // One copy per step, so the trace never needs a larger block copied into a new one; x
  // positions of shorter lists fit in 16 bits, which halves it.
  const narrow = n < 0xffff;
  const trace: (Int32Array | Uint16Array)[] = [];
  let found = -1;
  for (let d = 0; d <= dMax && found < 0; d++) {
    if (traceEntries(d) > MAX_TRACE_ENTRIES) return null;
    const diagonals = v.subarray(offset - d - 1, offset + d + 2);
    trace.push(narrow ? new Uint16Array(diagonals) : diagonals.slice());
    for (let k = -d; k <= d; k += 2) {
      const left = v[offset + k - 1]!;
      const right = v[offset + k + 1]!;
      let x = k === -d || (k !== d && left < right) ? right : left + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x++;
        y++;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return null;
  const steps: EditStep[] = [];
  let x = n;
  let y = m;
  for (let d = found; d >= 1; d--) {
    // The copy of step d holds the positions after step d - 1; diagonal k sits at k + d + 1.
    const copy = trace[d]!;
    const at = (k: number) => copy[k + d + 1]!;
    const k = x - y;
    const down = k === -d || (k !== d && at(k - 1) < at(k + 1));
    const previousK = down ? k + 1 : k - 1;
    const previousX = at(previousK);
    const previousY = previousX - previousK;
    while (x > previousX && y > previousY) {
      steps.push("same");
      x--;
      y--;
    }
    steps.push(down ? "added" : "removed");
    x = previousX;
    y = previousY;
  }
  while (x > 0 && y > 0) {
    steps.push("same");
    x--;
    y--;
  }
  return steps.reverse();
}

// A floor under the edits between two lists of small integers: whatever is not common to both
// (counted with repeats) must be added or removed.
function editsAtLeast(a: Int32Array, b: Int32Array, distinct: number): number {
  const counts = new Int32Array(distinct);
  for (let i = 0; i < a.length; i++) counts[a[i]!]!++;
  let common = 0;
  for (let i = 0; i < b.length; i++) {
    const id = b[i]!;
    if (counts[id]! > 0) {
      counts[id]!--;
      common++;
    }
  }
  return a.length + b.length - 2 * common;
}

export function lineDiff(first: string, second: string, limits: LineDiffLimits = defaultLineDiffLimits): LineDiffRow[] | null {
  const a = splitLines(first);
  const b = splitLines(second);
  if (a.length > limits.maxLines || b.length > limits.maxLines) return null;
  let lead = 0;
  while (lead < a.length && lead < b.length && a[lead] === b[lead]) lead++;
  let trail = 0;
  while (trail < a.length - lead && trail < b.length - lead && a[a.length - 1 - trail] === b[b.length - 1 - trail]) trail++;
  const ids = new Map<string, number>();
  const idOf = (line: string) => {
    let id = ids.get(line);
    if (id === undefined) {
      id = ids.size;
      ids.set(line, id);
    }
    return id;
  };
  const middleA = new Int32Array(a.length - lead - trail);
  for (let i = 0; i < middleA.length; i++) middleA[i] = idOf(a[lead + i]!);
  const middleB = new Int32Array(b.length - lead - trail);
  for (let i = 0; i < middleB.length; i++) middleB[i] = idOf(b[lead + i]!);
  // When even the floor is beyond the search's reach, the search would only run out.
  const floor = editsAtLeast(middleA, middleB, ids.size);
  if (floor > limits.maxEdits || traceEntries(floor) > MAX_TRACE_ENTRIES) return null;
  const script = editScript(middleA, middleB, limits.maxEdits);
  if (script === null) return null;
  const rows: LineDiffRow[] = [];
  let before = 0;
  let after = 0;
  const same = () => {
    const text = a[before]!;
    rows.push({ kind: "same", text, before: ++before, after: ++after });
  };
  for (let i = 0; i < lead; i++) same();
  for (const step of script) {
    if (step === "same") same();
    else if (step === "removed") {
      const text = a[before]!;
      rows.push({ kind: "removed", text, before: ++before, after: null });
    } else {
      const text = b[after]!;
      rows.push({ kind: "added", text, before: null, after: ++after });
    }
  }
  for (let i = 0; i < trail; i++) same();
  return rows;
}

export function collapseUnchanged(rows: readonly LineDiffRow[], context = 3): CollapsedRow[] {
  const marked = new Uint8Array(rows.length);
  rows.forEach((row, index) => {
    if (row.kind === "same") return;
    const last = Math.min(rows.length - 1, index + context);
    for (let i = Math.max(0, index - context); i <= last; i++) marked[i] = 1;
  });
  const out: CollapsedRow[] = [];
  let skipped = 0;
  rows.forEach((row, index) => {
    if (!marked[index]) {
      skipped++;
      return;
    }
    if (skipped > 0) out.push({ kind: "gap", count: skipped });
    skipped = 0;
    out.push(row);
  });
  if (skipped > 0) out.push({ kind: "gap", count: skipped });
  return out;
}

export function countLineChanges(rows: readonly LineDiffRow[]): { added: number; removed: number } {
  let added = 0;
  let removed = 0;
  for (const row of rows) {
    if (row.kind === "added") added++;
    else if (row.kind === "removed") removed++;
  }
  return { added, removed };
}
