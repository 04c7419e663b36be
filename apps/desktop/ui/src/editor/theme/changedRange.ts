// Where a reparse changed the syntax tree. The parser hands back the nodes it could reuse as
// the very same objects, so comparing children by identity (at positions mapped through the
// edit) finds the part of the new tree that is new. Decorations drawn from the tree only need
// redrawing there; everywhere else the old ones map through the edit.
import type { ChangeDesc, Range as DecorationRange } from "@codemirror/state";
import type { Decoration, DecorationSet, ViewUpdate } from "@codemirror/view";
import { IterMode, Tree, TreeBuffer } from "@lezer/common";

export interface Range {
  from: number;
  to: number;
}

type Child = Tree | TreeBuffer;

// Buffers the parser built again over unchanged text (a \begin it read anew, say) hold the
// same numbers.
function sameBuffer(a: Child, b: Child): boolean {
  if (!(a instanceof TreeBuffer) || !(b instanceof TreeBuffer) || a.length !== b.length) return false;
  if (a.set !== b.set || a.buffer.length !== b.buffer.length) return false;
  for (let i = 0; i < a.buffer.length; i++) if (a.buffer[i] !== b.buffer[i]) return false;
  return true;
}

// The index of the last child of `tree` (placed at `offset`) starting at or before `pos`, or -1.
export function lastStartingBy(tree: Tree, offset: number, pos: number): number {
  const { positions } = tree;
  let low = 0;
  let high = positions.length - 1;
  let found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (offset + positions[middle]! <= pos) (found = middle), (low = middle + 1);
    else high = middle - 1;
  }
  return found;
}

// Whether `old` holds this very node (or a buffer of the same numbers) starting at `oldStart`.
export function heldAt(old: Tree, node: Child, oldStart: number): boolean {
  let tree = old;
  let offset = 0;
  for (;;) {
    const { children, positions } = tree;
    const found = lastStartingBy(tree, offset, oldStart);
    if (found < 0) return false;
    const child = children[found]!;
    const childStart = offset + positions[found]!;
    if (childStart === oldStart && (child === node || sameBuffer(child, node))) return true;
    if (!(child instanceof Tree) || childStart + child.length <= oldStart) return false;
    tree = child;
    offset = childStart;
  }
}

// Whether `old` has a node of this type over the same text (mapped back through `changes`,
// whose inverse is `back`).
export function sameShapeIn(old: Tree, changes: ChangeDesc, back: ChangeDesc, node: Tree, start: number): boolean {
  const end = start + node.length;
  const oldStart = back.mapPos(start, 1);
  const cursor = old.cursor(IterMode.IncludeAnonymous);
  if (!cursor.moveTo(oldStart, 1)) return false;
  for (;;) {
    if (cursor.from < oldStart) return false;
    if (cursor.type === node.type && cursor.from === oldStart && changes.mapPos(cursor.to, -1) === end) return true;
    if (!cursor.parent()) return false;
  }
}

class Comparison {
  private readonly back: ChangeDesc;
  readonly ranges: Range[] = [];

  // `within`: the part of the visited tree worth comparing (in its positions); nodes wholly
  // outside it count as unchanged.
  constructor(
    private readonly old: Tree,
    private readonly changes: ChangeDesc,
    private readonly within: Range | null = null,
  ) {
    this.back = changes.invertedDesc;
  }

  private mark(from: number, to: number): void {
    this.ranges.push({ from, to });
  }

  // Whether the old tree holds this very node where it now starts, untouched by the edit.
  private reused(node: Child, start: number): boolean {
    const oldStart = this.back.mapPos(start, 1);
    if (this.changes.mapPos(oldStart, 1) !== start) return false;
    if (this.changes.touchesRange(oldStart, oldStart + node.length)) return false;
    return heldAt(this.old, node, oldStart);
  }

  private sameShape(node: Tree, start: number): boolean {
    return sameShapeIn(this.old, this.changes, this.back, node, start);
  }

  visit(node: Child, start: number): void {
    if (this.within && (start > this.within.to || start + node.length < this.within.from)) return;
    if (this.reused(node, start)) return;
    if (!(node instanceof Tree)) {
      this.mark(start, start + node.length);
      return;
    }
    // A named node that is new, or that now spans other text, changes everything inside it.
    if (!node.type.isAnonymous && !this.sameShape(node, start)) {
      this.mark(start, start + node.length);
      return;
    }
    for (let i = 0; i < node.children.length; i++) this.visit(node.children[i]!, start + node.positions[i]!);
  }
}

// Where `next` (in positions after `changes`) holds other nodes than `old`: sorted ranges,
// apart from each other, empty when the trees agree everywhere. Text that one tree covers and
// the other doesn't (at the end of a partial tree) counts as changed. With `within` (positions
// after the changes) only nodes reaching into it are compared: a brace left open makes a new
// tree from the brace to the end of the text, and comparing the old nodes after it with the
// new ones cost a keystroke milliseconds in a long document, though only the drawn part is
// looked at.
export function changedTreeRanges(old: Tree, next: Tree, changes: ChangeDesc, within: Range | null = null): Range[] {
  const back = changes.invertedDesc;
  const oldWithin = within && { from: back.mapPos(within.from, -1), to: back.mapPos(within.to, 1) };
  // New nodes, then old nodes that are gone: a node that lost its parent (a formula that
  // ended) is reused as it was, but what it inherits has changed.
  const added = new Comparison(old, changes, within);
  added.visit(next, 0);
  const removed = new Comparison(next, back, oldWithin);
  removed.visit(old, 0);
  const ranges = [
    ...added.ranges,
    ...removed.ranges.map((r) => ({ from: changes.mapPos(r.from, -1), to: changes.mapPos(r.to, 1) })),
  ];
  const oldEnd = changes.mapPos(old.length, 1);
  if (oldEnd !== next.length) {
    ranges.push({ from: Math.min(oldEnd, next.length), to: Math.max(oldEnd, next.length) });
  }
  return mergeRanges(ranges);
}

// Sorts ranges and joins those that overlap or touch.
function mergeRanges(ranges: Range[]): Range[] {
  const sorted = [...ranges].sort((a, b) => a.from - b.from);
  const merged: Range[] = [];
  for (const range of sorted) {
    const last = merged[merged.length - 1];
    if (last && range.from <= last.to) last.to = Math.max(last.to, range.to);
    else merged.push({ ...range });
  }
  return merged;
}

// The one changed range of `changes` (old positions fromA-toA became fromB-toB, the text grew
// by delta), or null when it changed in more than one place or not at all.
export interface SoleChange {
  fromA: number;
  toA: number;
  fromB: number;
  toB: number;
  delta: number;
}

export function soleChange(changes: ChangeDesc): SoleChange | null {
  let found: SoleChange | null = null;
  let count = 0;
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    count += 1;
    found = { fromA, toA, fromB, toB, delta: toB - fromB - (toA - fromA) };
  });
  return count === 1 ? found : null;
}

// Where the text changed, in positions after the change.
function changedTextRanges(changes: ChangeDesc): Range[] {
  const ranges: Range[] = [];
  changes.iterChangedRanges((_fromA, _toA, fromB, toB) => void ranges.push({ from: fromB, to: toB }));
  return ranges;
}

// Draws decorations again where the document or its tree changed, keeping the rest.
// `decorations` is the old set mapped through the update's changes; `draw(from, to, cover)`
// gives the decorations that overlap from-to and may ask, through `cover`, for a wider range
// to be drawn (a decoration that depends on text further away). Answers null when the range
// keeps growing, so that the caller draws everything.
function redrawChanged(
  update: ViewUpdate,
  decorations: DecorationSet,
  changed: Range,
  draw: (from: number, to: number, cover: (range: Range) => void) => DecorationRange<Decoration>[],
  pad = 0,
): DecorationSet | null {
  const doc = update.state.doc;
  let from = Math.max(0, doc.lineAt(changed.from).from - pad);
  let to = Math.min(doc.length, doc.lineAt(changed.to).to + pad);
  if (from === to) {
    from = Math.max(0, from - 1);
    to = Math.min(doc.length, to + 1);
  }
  for (let round = 0; round < 8; round++) {
    // Old decorations reaching over the ends are drawn again whole.
    for (let grown = true; grown; ) {
      grown = false;
      decorations.between(from, to, (start, end) => {
        if (start >= to || end <= from) return;
        if (start < from) (from = start), (grown = true);
        if (end > to) (to = end), (grown = true);
      });
    }
    const added: DecorationRange<Decoration>[] = [];
    let wider = false;
    const cover = (range: Range) => {
      if (range.from < from) (from = range.from), (wider = true);
      if (range.to > to) (to = range.to), (wider = true);
    };
    for (const visible of update.view.visibleRanges) {
      const start = Math.max(visible.from, from);
      const end = Math.min(visible.to, to);
      if (start < end) added.push(...draw(start, end, cover));
    }
    for (const range of added) cover(range);
    if (wider) continue;
    const [keepFrom, keepTo] = [from, to];
    return decorations.update({
      filter: (start, end) => start >= keepTo || end <= keepFrom,
      filterFrom: keepFrom,
      filterTo: keepTo,
      add: added,
      sort: true,
    });
  }
  return null;
}

// Several decoration sets are redrawn after one update; the trees are compared once.
const comparisons = new WeakMap<ViewUpdate, { oldTree: Tree; tree: Tree; ranges: Range[] }>();

// The ranges to draw again after an update; none when mapping the old decorations is enough.
// The decorations redrawn this way lie in the visible ranges, which, when they are not the
// old ones mapped, make the update one whose viewport moved (drawn again whole); so the trees
// are compared only where those ranges reach.
function updateRanges(update: ViewUpdate, oldTree: Tree, tree: Tree): Range[] {
  const known = comparisons.get(update);
  if (known && known.oldTree === oldTree && known.tree === tree) return known.ranges;
  const text = update.docChanged ? changedTextRanges(update.changes) : [];
  const visible = update.view.visibleRanges;
  const within = visible.length > 0 ? { from: visible[0]!.from, to: visible[visible.length - 1]!.to } : null;
  const structure = tree === oldTree ? [] : changedTreeRanges(oldTree, tree, update.changes, within);
  const ranges = mergeRanges([...text, ...structure]);
  comparisons.set(update, { oldTree, tree, ranges });
  return ranges;
}

// The decorations after an update that edited the text or changed the tree (`oldTree` is the
// tree they were drawn from): the old ones mapped through the edit and drawn again where
// something changed. Null when a range keeps growing, so that the caller draws everything.
export function redrawAfterEdit(
  update: ViewUpdate,
  decorations: DecorationSet,
  oldTree: Tree,
  tree: Tree,
  draw: (from: number, to: number, cover: (range: Range) => void) => DecorationRange<Decoration>[],
  pad = 0,
): DecorationSet | null {
  let result: DecorationSet | null = decorations.map(update.changes);
  for (const range of updateRanges(update, oldTree, tree)) {
    result = redrawChanged(update, result, range, draw, pad);
    if (!result) return null;
  }
  return result;
}
