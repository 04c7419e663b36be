// Syntax nodes read straight from a tree's arrays, for walks that visit every node of a long
// document: the generic cursor allocated an object for each step through the small buffers
// the editor's parser keeps. Children come in the order and with the transparency a cursor
// gives them: anonymous nodes of the tree are seen through, mounted trees are entered.
import type { ChangeDesc } from "@codemirror/state";
import { IterMode, NodeProp, Tree, TreeBuffer, type NodeType, type SyntaxNode } from "@lezer/common";
import { heldAt, lastStartingBy, sameShapeIn } from "../theme/changedRange";

export class TreeNode {
  constructor(
    readonly type: NodeType,
    readonly from: number,
    readonly to: number,
    // The node's own tree, or the buffer it lies in with its index there.
    readonly tree: Tree | null,
    readonly buffer: TreeBuffer | null,
    readonly index: number,
  ) {}

  get name(): string {
    return this.type.name;
  }

  static top(tree: Tree): TreeNode {
    return new TreeNode(tree.type, 0, tree.length, tree, null, 0);
  }
}

// Called for each child; `tree`, `buffer` and `index` make a TreeNode of it when one is kept.
export type ChildVisitor = (type: NodeType, from: number, to: number, tree: Tree | null, buffer: TreeBuffer | null, index: number) => void;

// A tree's child is a buffer or a tree; this reads a field only buffers have, which the engine
// the editor runs in answers faster than `instanceof` on these alternating objects.
export function isBuffer(child: Tree | TreeBuffer): child is TreeBuffer {
  return (child as Partial<TreeBuffer>).buffer !== undefined;
}

function bufferRange(buffer: TreeBuffer, start: number, from: number, to: number, visit: ChildVisitor): void {
  const data = buffer.buffer;
  const types = buffer.set.types;
  for (let i = from; i < to; i = data[i + 3]!) visit(types[data[i]!]!, start + data[i + 1]!, start + data[i + 2]!, null, buffer, i);
}

function treeChildren(tree: Tree, offset: number, visit: ChildVisitor): void {
  const { children, positions } = tree;
  for (let i = 0; i < children.length; i++) {
    const start = offset + positions[i]!;
    let child = children[i]!;
    if (isBuffer(child)) {
      bufferRange(child, start, 0, child.buffer.length, visit);
      continue;
    }
    const mounted = child.prop(NodeProp.mounted);
    if (mounted && !mounted.overlay) child = mounted.tree;
    if (child.type.isAnonymous) treeChildren(child, start, visit);
    else visit(child.type, start, start + child.length, child, null, 0);
  }
}

export function eachChildAt(from: number, tree: Tree | null, buffer: TreeBuffer | null, index: number, visit: ChildVisitor): void {
  if (buffer) {
    const data = buffer.buffer;
    bufferRange(buffer, from - data[index + 1]!, index + 4, data[index + 3]!, visit);
  } else if (tree) treeChildren(tree, from, visit);
}

export function eachChild(node: TreeNode, visit: ChildVisitor): void {
  eachChildAt(node.from, node.tree, node.buffer, node.index, visit);
}

export function childrenOf(node: TreeNode): TreeNode[] {
  const children: TreeNode[] = [];
  eachChild(node, (type, from, to, tree, buffer, index) => children.push(new TreeNode(type, from, to, tree, buffer, index)));
  return children;
}

export type SpanVisitor = (type: NodeType, from: number, to: number) => void;

// The index of the child of `tree` (placed at `offset`) that holds `pos`, or -1. Children are in
// order and apart: the last non-empty one starting at or before `pos` is the only candidate.
function childHolding(tree: Tree, offset: number, pos: number): number {
  const { children, positions } = tree;
  let at = lastStartingBy(tree, offset, pos);
  while (at >= 0 && children[at]!.length === 0) at--;
  if (at < 0 || pos >= offset + positions[at]! + children[at]!.length) return -1;
  return at;
}

// Calls `visit` with the named nodes that hold `pos` (from <= pos < to), outermost first: the
// node `tree.resolveInner(pos, 1)` finds and its parents, without making node objects. False
// where a mounted tree would have to be entered, which this tree has none of, after the nodes
// above it were visited; the caller asks the tree then.
export function eachEnclosing(tree: Tree, pos: number, visit: SpanVisitor): boolean {
  let current: Tree = tree;
  let offset = 0;
  for (;;) {
    if (current.prop(NodeProp.mounted)) return false;
    // The top node is found even when it doesn't hold the position.
    if (!current.type.isAnonymous || current === tree) visit(current.type, offset, offset + current.length);
    const at = childHolding(current, offset, pos);
    if (at < 0) return true;
    const start = offset + current.positions[at]!;
    const child = current.children[at]!;
    if (isBuffer(child)) {
      bufferEnclosing(child, start, pos, visit);
      return true;
    }
    current = child;
    offset = start;
  }
}

// eachEnclosing for many positions, mostly in order: the path to the last one is kept, and the
// next descends from the deepest tree on it that holds its position.
export class EnclosingWalker {
  // The kept path, `levels` deep, and the spans found along it, `spans` of them; the arrays
  // are written by index rather than cut, which some engines do slowly.
  private readonly trees: Tree[] = [];
  private readonly offsets: number[] = [];
  // How many spans were found above each kept tree.
  private readonly above: number[] = [];
  private levels = 0;
  private readonly types: NodeType[] = [];
  private readonly froms: number[] = [];
  private readonly tos: number[] = [];
  private spans = 0;
  private readonly addSpan = (type: NodeType, from: number, to: number) => {
    this.types[this.spans] = type;
    this.froms[this.spans] = from;
    this.tos[this.spans++] = to;
  };

  constructor(private readonly tree: Tree) {}

  each(pos: number, visit: SpanVisitor): boolean {
    const { trees, offsets } = this;
    let level = this.levels;
    // The top is kept whether it holds the position or not.
    while (level > 1 && !(offsets[level - 1]! <= pos && pos < offsets[level - 1]! + trees[level - 1]!.length)) level--;
    let current = this.tree;
    let offset = 0;
    this.spans = 0;
    if (level > 0) {
      // The descent starts over at the deepest kept tree that holds the position.
      level--;
      current = trees[level]!;
      offset = offsets[level]!;
      this.spans = this.above[level]!;
    }
    this.levels = level;
    const complete = this.descend(current, offset, pos);
    for (let i = 0; i < this.spans; i++) visit(this.types[i]!, this.froms[i]!, this.tos[i]!);
    return complete;
  }

  private descend(current: Tree, offset: number, pos: number): boolean {
    for (;;) {
      this.trees[this.levels] = current;
      this.offsets[this.levels] = offset;
      this.above[this.levels++] = this.spans;
      if (current.prop(NodeProp.mounted)) return false;
      if (!current.type.isAnonymous || current === this.tree) this.addSpan(current.type, offset, offset + current.length);
      const at = childHolding(current, offset, pos);
      if (at < 0) return true;
      const start = offset + current.positions[at]!;
      const child = current.children[at]!;
      if (isBuffer(child)) {
        bufferEnclosing(child, start, pos, this.addSpan);
        return true;
      }
      current = child;
      offset = start;
    }
  }
}

function bufferEnclosing(buffer: TreeBuffer, start: number, pos: number, visit: SpanVisitor): void {
  const data = buffer.buffer;
  const types = buffer.set.types;
  const relative = pos - start;
  let from = 0;
  let to = data.length;
  for (;;) {
    let inside = -1;
    for (let i = from; i < to; i = data[i + 3]!) {
      if (data[i + 1]! <= relative && data[i + 2]! > relative) {
        inside = i;
        break;
      }
    }
    if (inside < 0) return;
    visit(types[data[inside]!]!, start + data[inside + 1]!, start + data[inside + 2]!);
    from = inside + 4;
    to = data[inside + 3]!;
  }
}

// The named nodes that hold `pos`, innermost first, as eachEnclosing finds them; null where it
// meets a mounted tree.
export function enclosingNodes(tree: Tree, pos: number): NodeSpan[] | null {
  const found: NodeSpan[] = [];
  if (!eachEnclosing(tree, pos, (type, from, to) => found.push({ name: type.name, from, to }))) return null;
  return found.reverse();
}

export interface NodeSpan {
  readonly name: string;
  readonly from: number;
  readonly to: number;
}

// The nodes around a position, innermost first, as resolveInner and its parents list them.
export function nodesAround(tree: Tree, pos: number): readonly NodeSpan[] {
  const found = enclosingNodes(tree, pos);
  if (found) return found;
  const nodes: SyntaxNode[] = [];
  for (let node: SyntaxNode | null = tree.resolveInner(pos, 1); node; node = node.parent) nodes.push(node);
  return nodes;
}

// Where the top-level nodes of two parses may differ: as changedTreeRanges compares them (the
// very same nodes, or buffers holding the same numbers, at positions mapped through the edit),
// but a named node `level` named nodes below the top is not looked into when the other tree has
// one of its type over the same text. A list of the top-level nodes only tells their spans and
// types, and a brace left open nests the rest of the text one level down, which a full
// comparison then walks node by node. Null when the trees agree; a text one tree covers and the
// other doesn't counts as changed.
export function changedTopSpan(old: Tree, next: Tree, changes: ChangeDesc, level: number): { from: number; to: number } | null {
  const span = { from: Infinity, to: -Infinity };
  const mark = (from: number, to: number) => ((span.from = Math.min(span.from, from)), (span.to = Math.max(span.to, to)));
  // What a node holds is marked within its own text, so nodes inside what is marked already
  // are passed over: a brace left open marks the rest of the text at once.
  const covered = (from: number, to: number) => from >= span.from && to <= span.to;
  new TopComparison(old, changes, level, mark, covered).visit(next, 0, 0);
  const mapped = (from: number, to: number) => [changes.mapPos(from, -1), changes.mapPos(to, 1)] as const;
  new TopComparison(next, changes.invertedDesc, level, (from, to) => mark(...mapped(from, to)), (from, to) => covered(...mapped(from, to))).visit(old, 0, 0);
  const oldEnd = changes.mapPos(old.length, 1);
  if (oldEnd !== next.length) mark(Math.min(oldEnd, next.length), Math.max(oldEnd, next.length));
  return span.from <= span.to ? span : null;
}

class TopComparison {
  private readonly back: ChangeDesc;
  // The span the changes cover, before and after them: positions outside it map by
  // arithmetic, which the many look-ups of a long body spend most of their time on otherwise.
  private fromA = Infinity;
  private toA = -Infinity;
  private fromB = Infinity;
  private toB = -Infinity;
  private readonly delta: number;

  constructor(
    private readonly old: Tree,
    private readonly changes: ChangeDesc,
    private readonly level: number,
    private readonly mark: (from: number, to: number) => void,
    private readonly covered: (from: number, to: number) => boolean,
  ) {
    this.back = changes.invertedDesc;
    changes.iterChangedRanges((fromA, toA, fromB, toB) => {
      this.fromA = Math.min(this.fromA, fromA);
      this.toA = Math.max(this.toA, toA);
      this.fromB = Math.min(this.fromB, fromB);
      this.toB = Math.max(this.toB, toB);
    });
    this.delta = changes.newLength - changes.length;
  }

  // Whether the old tree holds this very node where it now starts, untouched by the edit.
  private reused(node: Tree | TreeBuffer, start: number): boolean {
    let oldStart: number;
    if (start < this.fromB || start > this.toB) {
      oldStart = start < this.fromB ? start : start - this.delta;
      const oldEnd = oldStart + node.length;
      if (!(oldEnd < this.fromA || oldStart > this.toA) && this.changes.touchesRange(oldStart, oldEnd)) return false;
    } else {
      oldStart = this.back.mapPos(start, 1);
      if (this.changes.mapPos(oldStart, 1) !== start || this.changes.touchesRange(oldStart, oldStart + node.length)) return false;
    }
    return heldAt(this.old, node, oldStart);
  }

  // Whether the old tree has a node of this type over the same text.
  private sameShape(node: Tree, start: number): boolean {
    return sameShapeIn(this.old, this.changes, this.back, node, start);
  }

  // `depth`: how many named nodes hold this one (itself left out).
  visit(node: Tree | TreeBuffer, start: number, depth: number): void {
    if (this.covered(start, start + node.length) || this.reused(node, start)) return;
    if (isBuffer(node)) return this.mark(start, start + node.length);
    const named = !node.type.isAnonymous;
    if (named && !this.sameShape(node, start)) return this.mark(start, start + node.length);
    if (named && depth >= this.level) return;
    const inner = named ? depth + 1 : depth;
    for (let i = 0; i < node.children.length; i++) this.visit(node.children[i]!, start + node.positions[i]!, inner);
  }
}
