// The block layer of the rendered modes: the block list turned into widgets, hidden head and
// foot lines and line classes, kept in one state field that maps through safe edits.
import { ensureSyntaxTree, syntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import type { SyntaxNode, Tree } from "@lezer/common";
import { Annotation, ChangeSet, EditorSelection, StateEffect, StateField, type ChangeDesc, type EditorState, type Range, type SelectionRange, type Text, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet, WidgetType } from "@codemirror/view";
import { redo, undo } from "@codemirror/commands";
import type { DocumentOutline, FileMark, InactiveFile } from "../document/scanner";
import { setCellDefinitions } from "../tables/cells";
import { bareTableRange, findTablesInBlock, TableGridWidget, type GridContext, type TableRange, type TablesRuntime } from "../tables/document";
import { outlineOfText } from "../document/scanner";
import { documentText } from "../core/documentText";
import type { RenderContext } from "../render/context";
import { refreshesRendering } from "../render/live";
import { emptySplit, joinSplit, mapSplit, provideSplit, splitDecorations, type SplitSet } from "../core/splitDecorations";
import { captionRuns } from "./captions";
import { setBlockCaption, setBlockOption, graphicWidth } from "./fieldEdits";
import { blockTitle, buildBlocks, buildBlocksAfter, builtReach, isNumberedName, italicTheorems, shiftBlock, withStale } from "./model";
import type { BlocksHost } from "./host";
import { diagramFigure, DiagramFigureWidget, tikzWidgets, type PictureHost } from "./diagrams";
import { includeKey, performBlockAction, type BlockActionsHost } from "./actions";
import { InactiveBannerWidget, PdfCardWidget, inactiveEntry, includeDecoration, pdfRunEnd, runPages, type IncludesRuntime } from "./includes";
import { CodeHeadWidget, ColumnsHeadWidget, codeHeadData, columnsHeadData, type HeadPerform } from "./heads";
import { activeBranch, branchLabel, branchValue, conditionalSegments, documentDefinition } from "./conditionals";
import {
  BranchLabelWidget,
  CommentBlockWidget,
  ConditionalHeadWidget,
  SectionDividerWidget,
  expandedComments,
  expandedConditionals,
  shortValue,
  toggleExpanded,
  type BranchRow,
} from "./conditionalWidgets";
import { expandMacros } from "../definitions/expand";
import type { Block, TextSpan } from "./types";
import type { MacroDefinition } from "../definitions/scan";
import type { ReferenceList } from "../bibliography/citations";
import { ReferencesWidget, type BibliographyRuntime } from "../header/references";
import { pageHeaderRefresh } from "../header/view";
import { flattenLatex } from "./scan";
import { subfigurePanels } from "./model";
import { parsedSoFar } from "./parsed";
import { moveState, ReferenceMarkerWidget, ReferencesFootWidget, ReferencesHeadWidget, referencesBody } from "./references";
import { NomenclatureSymbolWidget, SubfiguresWidget } from "./widgets";
import {
  BlockHeadWidget,
  BulletWidget,
  EquationWidget,
  FigureWidget,
  HeadingNumberWidget,
  QedWidget,
  ScaffoldWidget,
  ShowAsBlockWidget,
  TermGapWidget,
  TheoremHeadWidget,
  type BlockRuntime,
  type ScaffoldEntry,
} from "./widgets";
import { afterPaint, deferrableKey, idleWork, KeyRun, layerSettler, pendingLayers, readingExact, settles, viewportWork } from "./idle";
import { parseBudget } from "../core/parseBudget";

export type HiddenKind = "edge" | "select" | "enter" | "marker" | "grid" | "nest";

export interface HiddenRange {
  from: number;
  // Inclusive.
  to: number;
  kind: HiddenKind;
  block: number;
  content: number;
}

export interface BlockState {
  blocks: Block[];
  decorated: boolean[];
  watched: boolean[];
  hidden: HiddenRange[];
  signature: string;
  // Both parts of `split` as one set.
  decorations: DecorationSet;
  split: SplitSet;
  revealed: number[];
  version: number;
  // Every block is as a build of the whole text gives it. Otherwise the blocks before `reach`
  // are, and those after it are an earlier version's, moved with the text, and not drawn.
  complete: boolean;
  reach: number;
  // The lines drawn: the editor lays out and compares every block widget and hidden line it
  // is given on each update, so only the blocks near the caret and the view are drawn. Null
  // when the whole text is.
  window?: LineWindow | null;
}

export interface LineWindow {
  from: number;
  to: number;
}

// What the block layer reads from the editor around it.
export interface BlocksContext {
  path(): string | null;
  visual(): boolean;
  inline(): RenderContext | null;
  host(): BlocksHost | null;
  outline(): DocumentOutline | null;
  tables?(): TablesRuntime | null;
  diagrams?(): PictureHost | null;
  // Menus, slash menu and gutter: root rule, preamble hand-off, snippets, choosers.
  actions?(): BlockActionsHost | null;
  // Included files in place or as cards; without it include lines stay LaTeX.
  includes?(): IncludesRuntime | null;
  // The equation editor for a math block, anchored at the widget's rectangle.
  editMath?: ((view: EditorView, block: Block, rect: DOMRect) => void) | null;
  openLayout?: (() => void) | null;
  openInclude?: ((path: string) => void) | null;
  // Writes a project macro definition in its own file; false when it could not.
  setDefinition?: ((definition: MacroDefinition, body: string) => boolean) | null;
  // The formatted reference list where a bibliography is printed.
  bibliography?: (() => BibliographyRuntime | null) | null;
  // Whether the page header stands in for the preamble here: it covers the title scaffold.
  headerShown?: () => boolean;
  // Title, authors and date as the page header reads them from the text and the files its
  // preamble reads in; null where the header has no reading of its own.
  titleFields?: ((text: string) => readonly [string, string, string] | null) | null;
}

const bareTabulars = new Set(["tabular", "tabular*", "tabularx", "tabulary", "longtable"]);

// What a grid asks of the blocks around it.
function gridContext(runtime: BlockRuntime): GridContext {
  return {
    editAsText(view, position) {
      const block = runtime.blocksAt(view, position).filter((candidate) => candidate.family === "table").pop();
      if (block) runtime.setText(view, block);
    },
    enclosingEnd(view, position) {
      const ends = runtime.blocksAt(view, position).filter((b) => b.family === "table" || b.family === "figure").map((b) => b.to);
      return ends.length > 0 ? Math.max(...ends) : null;
    },
    undo: (view) => void undo(view),
    redo: (view) => void redo(view),
  };
}

export const rerenderBlocks = StateEffect.define<null>();
export const revealBlock = StateEffect.define<number>({ map: (position, changes) => changes.mapPos(position, -1) });
export const clearRevealed = StateEffect.define<null>();
export const blockEdit = Annotation.define<boolean>();
// The view's visible range moved: the lines around it get their block decorations.
export const blocksWindow = StateEffect.define<LineWindow>();

// The most `BlockList.slack` grows before its bounds are computed again.
const maxSlack = 4000;

// Lines on each side of the caret or the visible range whose blocks are laid out.
const windowLines = 400;

// After an edit the blocks are built as far as this many lines past the window (the rest
// follows while the editor is idle, at most this many lines per slice), over a tree parsed some
// lines further.
const frontierLines = 100;
const idleLines = 1000;
const parseAheadLines = 200;
// The parser's time in one idle slice (ms): a key typed meanwhile waits for the slice, so a
// slice builds as far as the parse is done and leaves the rest of it to the next ones.
const idleParse = 4;

// Asks the field to build a slice more of a block list that stops short.
const buildRest = StateEffect.define<null>();

// The blocks of `state` from `previous` (the blocks of `startState`) as far as some lines past
// `target`, followed by the blocks of `stale` (the previous list in the new positions) after
// that. Null when the parser can't get that far in its time budget, or when the fresh part would
// end before `target`.
// With `given`, over that tree however far it reaches, and whatever the reach.
function nearBuild(previous: readonly Block[], startState: EditorState, changes: ChangeSet, state: EditorState, stale: BlockList, target: number, extra = frontierLines, given?: Tree, givenParsed?: number): { list: BlockList; reach: number } | null {
  const doc = state.doc;
  if (!stale.ordered) return null;
  const line = doc.lineAt(Math.min(target, doc.length)).number;
  const limit = doc.line(Math.min(doc.lines, line + extra)).to;
  const upto = doc.line(Math.min(doc.lines, line + extra + parseAheadLines)).to;
  const tree = given ?? ensureSyntaxTree(state, upto, parseBudget(200));
  if (!tree) return null;
  // The parse is sure only as far as asked, whatever the tree's length, until it is done.
  const parsed = given ? (givenParsed ?? tree.length) : syntaxTreeAvailable(state, doc.length) ? tree.length : upto;
  const fresh = buildBlocksAfter(previous, startState, changes, state, { tree, limit, parsed });
  const reach = builtReach(fresh);
  if (reach < target && !given) return null;
  const first = stale.firstFrom(reach);
  const joined = BlockList.joined(fresh, stale, first);
  if (joined) {
    // The build's own answer, which its record is kept by, for the next build to reuse.
    joined.origin = { blocks: fresh, state, changes: ChangeSet.empty(doc.length) };
    return { list: joined, reach };
  }
  const tail: Block[] = [];
  for (let i = first; i < stale.length; i++) tail.push(stale.at(i));
  return { list: BlockList.of(withStale(fresh, tail, first)), reach };
}

function mapReach(reach: number, changes: ChangeDesc): number {
  return reach >= changes.length ? changes.newLength : changes.mapPos(reach, -1);
}

function mapWindow(window: LineWindow, changes: ChangeDesc): LineWindow {
  return { from: changes.mapPos(window.from, -1), to: changes.mapPos(window.to, 1) };
}

function linesAround(doc: EditorState["doc"], from: number, to: number): LineWindow {
  const first = Math.max(1, doc.lineAt(from).number - windowLines);
  const last = Math.min(doc.lines, doc.lineAt(to).number + windowLines);
  return { from: doc.line(first).from, to: doc.line(last).to };
}

function windowAround(doc: EditorState["doc"], list: BlockList, from: number, to: number): LineWindow {
  const lines = linesAround(doc, from, to);
  return blockWindow(doc, list, lines.from, lines.to);
}

// Whether [from, to] lies in the window with half its margin to spare (or the window reaches
// the text's edge there).
function wellInside(doc: EditorState["doc"], window: LineWindow, from: number, to: number): boolean {
  const first = doc.lineAt(from).number - windowLines / 2;
  const last = doc.lineAt(to).number + windowLines / 2;
  return (first < 1 ? window.from <= 0 : window.from <= doc.line(first).from) && (last > doc.lines ? window.to >= doc.length : window.to >= doc.line(last).to);
}


// The window after a transaction: moved with the text, to the view's visible range
// (`blocksWindow`), and to the caret when a change or a caret move leaves it near its edge.
function nextWindow(previous: BlockState, tr: Transaction, list: () => BlockList): LineWindow | null {
  const doc = tr.state.doc;
  const old = previous.window ?? null;
  let window = old && tr.docChanged ? mapWindow(old, tr.changes) : old;
  for (const effect of tr.effects) if (effect.is(blocksWindow)) window = blockWindow(doc, list(), effect.value.from, effect.value.to);
  const { from, to } = tr.state.selection.main;
  if ((tr.docChanged || tr.selection) && (!window || !wellInside(doc, window, from, to))) window = windowAround(doc, list(), from, to);
  return window;
}

// The window grown over the blocks standing on its edges, so that none is cut.
function blockWindow(doc: EditorState["doc"], list: BlockList, from: number, to: number): LineWindow {
  let start = doc.lineAt(from).from;
  let end = doc.lineAt(to).to;
  for (const block of list.all()) {
    if (block.from < start && block.to >= start) start = doc.lineAt(Math.max(0, block.from)).from;
    if (block.from <= end && block.to > end) end = doc.lineAt(Math.min(doc.length, block.to)).to;
  }
  return { from: start, to: end };
}

// The window as far as the lines before the one holding `reach`, where fresh blocks end.
function freshPart(window: LineWindow, reach: number, doc: EditorState["doc"]): LineWindow {
  if (reach >= doc.length || window.to < reach) return window;
  return { from: window.from, to: Math.max(window.from, doc.lineAt(reach).from - 1) };
}

// Null when the window holds the whole text.
function drawnPart(window: LineWindow | null, doc: EditorState["doc"]): LineWindow | null {
  return window && (window.from > 0 || window.to < doc.length) ? window : null;
}

function sameWindow(a: LineWindow | null | undefined, b: LineWindow | null | undefined): boolean {
  return (!a && !b) || (!!a && !!b && a.from === b.from && a.to === b.to);
}

export function blockKey(path: string | null, block: Block): string {
  const base = `${path ?? ""}::${block.base}::`;
  return block.label ? base + block.label.text : `${base}#${block.ordinal}`;
}

export function indentStyle(list: number, inset: number): string {
  return list === 0 && inset === 0 ? "" : `--b-list:${list};--b-inset:${inset}`;
}

export function touchesSelection(state: EditorState, from: number, to: number): boolean {
  return state.selection.ranges.some((range) => range.from <= to && range.to >= from);
}

export function coversBlock(range: SelectionRange, block: Block): boolean {
  return !range.empty && range.from <= block.from && range.to >= block.to;
}

export function hiddenAt(hidden: readonly HiddenRange[], position: number): HiddenRange | null {
  let low = 0;
  let high = hidden.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const range = hidden[middle]!;
    if (range.to < position) low = middle + 1;
    else if (range.from > position) high = middle - 1;
    else return range;
  }
  return null;
}

export function innermostBlock(value: BlockState, position: number, test?: (block: Block) => boolean): Block | null {
  let found: Block | null = null;
  value.blocks.forEach((block, index) => {
    if (value.decorated[index] && block.from <= position && position <= block.to && (!test || test(block))) found = block;
  });
  return found;
}

export function caretInScaffold(state: EditorState, block: Block): boolean {
  const main = state.selection.main;
  if (!main.empty) return false;
  if (block.scaffold === "label") return (main.head >= block.from && main.head < block.to) || (main.head === block.anchor && main.goalColumn === undefined);
  return main.head > block.from && main.head < block.to;
}

const unsafeText = /[\\{}$%[\]\n&_^#~*]/;
const contentsKinds = new Set(["contents", "figures", "tables", "listings", "symbols"]);
const definitionCommand = /\\(?:[gex]?def|(?:re)?newcommand|providecommand|setboolean|setcounter)(?![A-Za-z])/;
const outlineCommand = /\\(?:part|chapter|section|subsection|subsubsection|paragraph|appendix|addcontentsline|caption|nomenclature|begin\{lstlisting\})(?![A-Za-z])/;

function spanTouched(span: TextSpan | null | undefined, from: number, to: number): boolean {
  return !!span && span.from <= to && span.to >= from;
}

type DocLike = { sliceString(from: number, to: number): string; lineAt(pos: number): { from: number; to: number } };

const lineBreakOrComment = /[\n%]/;

// Whether the blocks may be mapped through the change instead of being rebuilt. With `newDoc`,
// a fresh build has already found the same blocks after the change, so markup characters may
// have been typed; still not line breaks, comments, outline or definition commands, or text at
// the start of a line (its indentation is hidden or not).
export function isSafeChange(blocks: readonly Block[] | BlockList, changes: ChangeDesc, oldDoc: DocLike, inserted: (from: number, to: number) => string, newDoc?: DocLike): boolean {
  const list = blocks instanceof BlockList ? blocks : BlockList.of([...blocks]);
  const ranges: [number, number][] = [];
  let safe = true;
  const unsafe = newDoc ? lineBreakOrComment : unsafeText;
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    ranges.push([fromA, toA]);
    if (unsafe.test(oldDoc.sliceString(fromA, toA)) || unsafe.test(inserted(fromB, toB))) safe = false;
    if (safe && newDoc) {
      const before = oldDoc.sliceString(oldDoc.lineAt(fromA).from, oldDoc.lineAt(toA).to);
      const after = newDoc.sliceString(newDoc.lineAt(fromB).from, newDoc.lineAt(toB).to);
      if (outlineCommand.test(before) || outlineCommand.test(after) || definitionCommand.test(before) || definitionCommand.test(after)) safe = false;
      if (/^[ \t]*$/.test(oldDoc.sliceString(oldDoc.lineAt(fromA).from, fromA))) safe = false;
    }
  });
  if (!safe) return false;
  const { hasContents, hasConditional, titles } = list.kinds;
  for (const [from, to] of ranges) {
    if (titles.some((index) => list.from(index) > from)) return false;
    if (hasContents) {
      const lines = oldDoc.sliceString(oldDoc.lineAt(from).from, oldDoc.lineAt(to).to);
      if (outlineCommand.test(lines)) return false;
    }
    if (hasConditional) {
      const lines = oldDoc.sliceString(oldDoc.lineAt(from).from, oldDoc.lineAt(to).to);
      if (definitionCommand.test(lines)) return false;
    }
    for (const index of list.touching(from, to)) {
      if (list.to(index) < from) continue;
      const block = list.at(index);
      if (block.family === "math" || block.family === "diagram" || block.family === "table" || (block.family === "figure" && block.simple)) return false;
      if (from <= block.headTo || to >= block.footFrom) return false;
      if ([block.label, block.caption, block.option, block.graphic?.file, block.graphic?.options].some((span) => spanTouched(span, from, to))) return false;
      for (const item of block.items) {
        if (item.line <= to && item.content >= from) return false;
        if (spanTouched(item.term, from, to) || spanTouched(item.key, from, to)) return false;
      }
    }
  }
  return true;
}

function mapSpan(span: TextSpan | null, changes: ChangeDesc): TextSpan | null {
  const map = (pos: number, side: -1 | 1) => (pos > changes.length ? changes.newLength + (pos - changes.length) : changes.mapPos(pos, side));
  return span && { ...span, from: map(span.from, -1), to: map(span.to, 1) };
}

export function mapBlock(block: Block, changes: ChangeDesc): Block {
  // Some positions sit one past the document end (the foot of a last-line scaffold).
  const map = (pos: number, side: -1 | 1) => (pos < 0 ? pos : pos > changes.length ? changes.newLength + (pos - changes.length) : changes.mapPos(pos, side));
  const back = (pos: number) => map(pos, -1);
  const forward = (pos: number) => map(pos, 1);
  return {
    ...block,
    from: back(block.from),
    endFrom: back(block.endFrom),
    footFrom: back(block.footFrom),
    bodyFrom: back(block.bodyFrom),
    to: forward(block.to),
    beginTo: forward(block.beginTo),
    headTo: forward(block.headTo),
    bodyTo: forward(block.bodyTo),
    anchor: block.scaffold === "label" ? forward(block.anchor) : back(block.anchor),
    option: mapSpan(block.option, changes),
    label: mapSpan(block.label, changes),
    caption: mapSpan(block.caption, changes),
    graphic: block.graphic && {
      file: mapSpan(block.graphic.file, changes)!,
      options: mapSpan(block.graphic.options, changes),
      command: back(block.graphic.command),
    },
    items: block.items.map((item) => ({
      ...item,
      line: back(item.line),
      content: back(item.content),
      term: mapSpan(item.term, changes),
      ...(item.key ? { key: mapSpan(item.key, changes)! } : {}),
    })),
    branches: block.branches.map((branch) => ({ ...branch, keyword: back(branch.keyword), from: back(branch.from), keywordTo: forward(branch.keywordTo), to: forward(branch.to) })),
  };
}

// The span of the changes in the old document and the shift they leave after it.
function changeSpan(changes: ChangeDesc): { from: number; to: number; delta: number } {
  let from = -1;
  let to = -1;
  changes.iterChangedRanges((fromA, toA) => {
    if (from < 0) from = fromA;
    to = toA;
  });
  return { from, to, delta: changes.newLength - changes.length };
}

// Blocks through a change: those before it are kept, those after it shifted, the rest mapped.
export function mapBlocks(blocks: readonly Block[], changes: ChangeDesc): Block[] {
  const span = changeSpan(changes);
  if (span.from < 0) return [...blocks];
  return blocks.map((block) => {
    if (block.to + 1 < span.from && block.footFrom <= block.to + 1) return block;
    if (block.from > span.to && block.from >= 0) return span.delta === 0 ? block : shiftBlock(block, span.delta);
    return mapBlock(block, changes);
  });
}

interface BuildOrigin {
  blocks: readonly Block[];
  state: EditorState;
  changes: ChangeSet;
}

// The build a list of `state` came from, with the changes from its state to `changes`' end.
function originOf(list: BlockList, state: EditorState, changes: ChangeSet | null): BuildOrigin {
  const origin = list.origin ?? { blocks: list.all(), state, changes: ChangeSet.empty(state.doc.length) };
  return changes ? { ...origin, changes: origin.changes.compose(changes) } : origin;
}

interface BlockKinds {
  hasContents: boolean;
  // A conditional shows the value of a macro defined elsewhere in the text.
  hasConditional: boolean;
  titles: number[];
  // An include or pdf scaffold: included files show in place once in the whole text.
  hasIncludes: boolean;
  labels: number[];
}

// A stretch of a block list from index `at` on (to the next one), stored `shift` short of
// where it is.
interface ShiftRegion {
  at: number;
  shift: number;
}

// Regions a list keeps before it writes out its blocks: each edit in another place than the
// last adds one.
const maxRegions = 8;

// The list each written-out block array belongs to, so that a drawing given the array finds its order.
const owners = new WeakMap<readonly Block[], BlockList>();

// The blocks of a version in document order, those in shift regions stored short of where they
// are: a keystroke moves the blocks after it by changing numbers, and only the blocks between
// two places edited one after the other are rewritten. The whole list is written out once, when
// something reads it.
export class BlockList {
  private written: Block[] | null = null;
  private needs: Float64Array | null = null;
  // For a list mapped through changes: the built list it came from, that list's state and the
  // changes since, so that the next build reuses what that build found.
  origin: BuildOrigin | null = null;
  // How far the blocks' ends may have moved past `needs` since it was computed: a list mapped
  // through an edit keeps its source's array, an upper bound, instead of computing it again.
  private slack = 0;

  private constructor(
    private readonly stored: readonly Block[],
    // By index; the blocks before the first are stored where they are.
    private readonly regions: readonly ShiftRegion[],
    readonly kinds: BlockKinds,
    // Starts in order, so that the blocks after a position are a tail of the list.
    readonly ordered: boolean,
  ) {}

  static of(blocks: Block[]): BlockList {
    const list = BlockList.over(blocks, []);
    list.written = blocks;
    owners.set(blocks, list);
    return list;
  }

  // The list whose written-out blocks `blocks` are, if any.
  static owning(blocks: readonly Block[]): BlockList | null {
    return owners.get(blocks) ?? null;
  }

  private static over(stored: readonly Block[], regions: readonly ShiftRegion[]): BlockList {
    const kinds: BlockKinds = { hasContents: false, hasConditional: false, titles: [], hasIncludes: false, labels: [] };
    const list = new BlockList(stored, regions, kinds, true);
    let ordered = true;
    let last = -Infinity;
    for (let index = 0; index < stored.length; index++) {
      const block = stored[index]!;
      if (block.family === "scaffold" && contentsKinds.has(block.scaffold ?? "")) kinds.hasContents = true;
      if (block.family === "conditional") kinds.hasConditional = true;
      if (block.scaffold === "title") kinds.titles.push(index);
      if (block.scaffold === "include" || block.scaffold === "pdf") kinds.hasIncludes = true;
      if (block.scaffold === "label") kinds.labels.push(index);
      const from = list.from(index);
      if (from < 0 || from < last) ordered = false;
      last = from;
    }
    return ordered ? list : new BlockList(stored, regions, kinds, false);
  }

  // `fresh` (a build that stopped short) followed by the blocks of `stale` from `first` on,
  // where they stand in `stale`, as withStale joins them, without writing the stale ones out.
  // Null when some of those would need another parent.
  static joined(fresh: Block[], stale: BlockList, first: number): BlockList | null {
    if (!stale.ordered) return null;
    const offset = fresh.length - first;
    for (let i = first; i < stale.length; i++) {
      const parent = stale.stored[i]!.parent;
      if (parent >= 0 && (offset !== 0 || parent < first)) return null;
    }
    const regions: ShiftRegion[] = [{ at: fresh.length, shift: stale.shiftAt(first) }];
    for (const region of stale.regions) if (region.at > first) regions.push({ at: region.at + offset, shift: region.shift });
    const stored = fresh.concat(stale.stored.slice(first));
    return BlockList.over(stored, regions);
  }

  get length(): number {
    return this.stored.length;
  }

  private shiftAt(i: number): number {
    const regions = this.regions;
    for (let k = regions.length - 1; k >= 0; k--) if (i >= regions[k]!.at) return regions[k]!.shift;
    return 0;
  }

  from(i: number): number {
    return this.stored[i]!.from + this.shiftAt(i);
  }

  to(i: number): number {
    return this.stored[i]!.to + this.shiftAt(i);
  }

  at(i: number): Block {
    if (this.written) return this.written[i]!;
    const block = this.stored[i]!;
    const shift = this.shiftAt(i);
    return shift !== 0 ? shiftBlock(block, shift) : block;
  }

  all(): Block[] {
    if (!this.written) {
      const written: Block[] = new Array(this.stored.length);
      for (let i = 0; i < this.stored.length; i++) written[i] = this.at(i);
      this.written = written;
      owners.set(written, this);
    }
    return this.written;
  }

  // The first index from `low` on whose block starts at or past `position` (an ordered list).
  firstFrom(position: number, low = 0): number {
    for (let high = this.stored.length; low < high; ) {
      const mid = (low + high) >> 1;
      if (this.from(mid) >= position) high = mid;
      else low = mid + 1;
    }
    return low;
  }

  // Indices, in order, of the blocks reaching [from, to].
  reachingRange(from: number, to: number): number[] {
    const candidates = this.ordered ? this.touching(from, to) : Array.from({ length: this.stored.length }, (_, i) => i);
    return candidates.filter((i) => this.from(i) <= to && this.to(i) >= from);
  }

  // Whether a label scaffold's anchor may be at `head`.
  mayAnchor(i: number, head: number): boolean {
    const block = this.stored[i]!;
    return block.scaffold === "label" && (block.anchor < 0 ? block.anchor : block.anchor + this.shiftAt(i)) === head;
  }

  // Whether the block must be mapped through a change starting at `from` (see mapBlocks):
  // it reaches the change, or its foot lies past its end.
  private need(i: number): number {
    const block = this.stored[i]!;
    return block.footFrom > block.to + 1 ? Infinity : this.to(i) + 1;
  }

  // Indices before `end` of the blocks a change starting at `from` reaches.
  private reaching(from: number, end: number): number[] {
    if (!this.needs) {
      const needs = new Float64Array(this.stored.length);
      let max = -Infinity;
      for (let i = 0; i < this.stored.length; i++) needs[i] = max = Math.max(max, this.need(i));
      this.needs = needs;
      this.slack = 0;
    }
    const found: number[] = [];
    const bound = from - this.slack;
    for (let i = end - 1; i >= 0 && this.needs[i]! >= bound; i--) if (this.need(i) >= from) found.push(i);
    return found;
  }

  // Hands `needs` on to the list mapped through a change inserting `inserted` characters:
  // no block's end moves further than that.
  private passNeeds(next: BlockList, inserted: number): BlockList {
    if (this.needs && this.slack + inserted <= maxSlack) {
      next.needs = this.needs;
      next.slack = this.slack + inserted;
    }
    return next;
  }

  // Indices of the blocks up to the first starting past `to` that may reach `from`: all of
  // those that do, and some that do not.
  touching(from: number, to: number): number[] {
    let end = 0;
    if (!this.ordered) {
      while (end < this.stored.length && this.from(end) <= to) end++;
      return Array.from({ length: end }, (_, i) => i);
    }
    for (let high = this.stored.length; end < high; ) {
      const mid = (end + high) >> 1;
      if (this.from(mid) > to) high = mid;
      else end = mid + 1;
    }
    return this.reaching(from, end).reverse();
  }

  // The list through a change, as mapBlocks maps the blocks.
  map(changes: ChangeDesc): BlockList {
    const span = changeSpan(changes);
    if (span.from < 0) return this;
    if (!this.ordered) return BlockList.of(mapBlocks(this.all(), changes));
    let tail = 0;
    for (let high = this.stored.length; tail < high; ) {
      const mid = (tail + high) >> 1;
      if (this.from(mid) > span.to) high = mid;
      else tail = mid + 1;
    }
    let inserted = 0;
    changes.iterChangedRanges((_fromA, _toA, fromB, toB) => (inserted += toB - fromB));
    const reaching = this.reaching(span.from, tail);
    // Copied whole, then the moved blocks before this edit written where they are.
    const stored = this.stored.slice();
    const start = this.regions.length > 0 ? this.regions[0]!.at : tail;
    for (let i = start; i < tail; i++) stored[i] = this.at(i);
    for (const i of reaching) stored[i] = mapBlock(stored[i]!, changes);
    // The blocks from here on move by the change, each region keeping its own shift.
    const regions: ShiftRegion[] = [{ at: tail, shift: this.shiftAt(tail) + span.delta }];
    for (const region of this.regions) if (region.at > tail) regions.push({ at: region.at, shift: region.shift + span.delta });
    if (regions.length > maxRegions) {
      // Edited in many places: the blocks from here on are written where they are.
      for (let i = tail; i < stored.length; i++) stored[i] = shiftBlock(this.stored[i]!, this.shiftAt(i) + span.delta);
      return this.passNeeds(new BlockList(stored, [], this.kinds, true), inserted);
    }
    return this.passNeeds(new BlockList(stored, regions, this.kinds, true), inserted);
  }
}

function mapHidden(hidden: readonly HiddenRange[], changes: ChangeDesc, oldLength: number): HiddenRange[] {
  const span = changeSpan(changes);
  return hidden.map((range) => {
    if (span.from >= 0 && range.content < span.from && range.to < span.from) return range;
    if (span.from >= 0 && range.from > span.to && range.content <= oldLength && range.to <= oldLength)
      return span.delta === 0 ? range : { from: range.from + span.delta, to: range.to + span.delta, kind: range.kind, block: range.block, content: range.content + span.delta };
    return {
      ...range,
      from: changes.mapPos(Math.min(range.from, oldLength), -1),
      to: changes.mapPos(Math.min(range.to, oldLength), 1),
      content: changes.mapPos(Math.min(range.content, oldLength), -1),
    };
  });
}

function selectionSignature(state: EditorState, value: { list: BlockList; watched: readonly boolean[] }, visual: boolean): string {
  let signature = visual ? "v" : "";
  const main = state.selection.main;
  const { list, watched } = value;
  const ranges = state.selection.ranges;
  // Only a block the selection reaches draws differently, and a label at its anchor.
  let reached = list.reachingRange(main.from, main.to);
  if (ranges.length > 1) {
    const all = new Set(ranges.flatMap((range) => list.reachingRange(range.from, range.to)));
    reached = [...all].sort((a, b) => a - b);
  }
  const anchored = list.kinds.labels.filter((index) => list.mayAnchor(index, main.head));
  if (anchored.length > 0) reached = [...new Set([...reached, ...anchored])].sort((a, b) => a - b);
  for (const index of reached) {
    if (!watched[index]) continue;
    const from = list.from(index);
    const to = list.to(index);
    if (!ranges.some((range) => range.from <= to && range.to >= from) && !list.mayAnchor(index, main.head)) continue;
    const block = list.at(index);
    if (block.family === "scaffold") {
      if (coversBlock(main, block)) signature += `${index}s,`;
      else if (caretInScaffold(state, block)) signature += `${index}r,`;
    } else if (block.family === "math") {
      if (visual && block.base === "equation" && coversBlock(main, block)) signature += `${index}s,`;
      else if (block.bodyFrom >= 0 && touchesSelection(state, block.bodyFrom, block.bodyTo)) signature += `${index},`;
    } else if (block.family === "figure") {
      if (coversBlock(main, block)) signature += `${index}s,`;
    } else if (block.family === "diagram") {
      if (block.bodyFrom >= 0 && touchesSelection(state, block.bodyFrom, block.bodyTo)) signature += `${index}d,`;
    }
  }
  return signature;
}

interface LineInfo {
  trim: boolean;
  list: number;
  inset: number;
  classes: Set<string>;
}

// The header's reading of a title, once per text.
const titleCache = new WeakMap<object, readonly [string, string, string] | null>();
function titleFieldsOf(state: EditorState, context: BlocksContext): readonly [string, string, string] | null {
  if (!context.titleFields) return null;
  if (!titleCache.has(state.doc)) titleCache.set(state.doc, context.titleFields(state.doc.toString()));
  return titleCache.get(state.doc)!;
}

const outlineCache = new WeakMap<object, DocumentOutline>();

function outlineFor(state: EditorState, context: BlocksContext, window: LineWindow | null): DocumentOutline | null {
  const given = context.outline();
  if (given) return given;
  const cached = outlineCache.get(state.doc);
  if (cached) return cached;
  // Until the parser reaches the end only the blocks so far are drawn (those in the window at
  // least), and their heading numbers need only the text before them. The state's own tree can
  // lag behind a parse the blocks were built from: that parse counts.
  const tree = ensureSyntaxTree(state, state.doc.length, 0) ?? syntaxTree(state);
  const parsed = Math.max(tree.length, window ? Math.min(window.to + 1, state.doc.length) : 0);
  const partial = parsed < state.doc.length;
  try {
    const outline = outlineOfText(context.path(), partial ? state.doc.sliceString(0, parsed) : state.doc.toString());
    if (!partial) outlineCache.set(state.doc, outline);
    return outline;
  } catch {
    return null;
  }
}

// Text with no comment, its math closed on its own lines, whose commands are only these text markups and whose groups
// close on its own lines, standing outside every group and environment, adds nothing to the
// outline: moving it only shifts the lines of the marks.
const outlineText = /%|\$\$/;
const textMarkup = new Set(["emph", "textbf", "textit", "texttt", "textsc", "underline", "cite", "citep", "citet", "ref", "eqref", "autoref", "cref", "Cref", "pageref", "url"]);
const markupDefinition = new RegExp(String.raw`\\(?:[gex]?def|let|(?:re)?newcommand|providecommand|DeclareRobustCommand)\s*\*?\s*\{?\s*\\(?:${[...textMarkup].join("|")})(?![A-Za-z@])`);
// Whether a text defines one of those markups itself; a plain change keeps the answer.
const definesMarkup = new WeakMap<object, boolean>();

function plainForOutline(text: string): boolean {
  if (outlineText.test(text)) return false;
  for (const match of text.matchAll(/\\([A-Za-z@]+|[^A-Za-z@])/g)) if (!textMarkup.has(match[1]!)) return false;
  let depth = 0;
  for (const char of text) {
    if (char === "{") depth++;
    else if (char === "}" && --depth < 0) return false;
  }
  return depth === 0 && (text.split("$").length - 1) % 2 === 0;
}

// Whether a change's edge at `position` stands between constructs (at the top or in the
// document environment's body), not inside one.
function outsideConstructs(state: EditorState, position: number): boolean {
  const tree = syntaxTree(state);
  const container = (node: SyntaxNode) => node.name === "Document" || (node.name === "Environment" && state.doc.sliceString(node.from, node.from + 16) === "\\begin{document}");
  for (const side of [-1, 1] as const) {
    let node: SyntaxNode = tree.resolveInner(position, side);
    while (node.parent && !container(node.parent)) node = node.parent;
    if (!container(node) && node.name !== "Text" && node.from < position && node.to > position) return false;
  }
  return true;
}

// The outline after a change that adds nothing to it, from the one before, with its marks'
// lines moved; null when the outline has to be scanned again.
function mappedOutline(tr: Transaction): DocumentOutline | null {
  const old = outlineCache.get(tr.startState.doc);
  const state = tr.state;
  if (!old || syntaxTree(state).length < state.doc.length || syntaxTree(tr.startState).length < tr.startState.doc.length) return null;
  const oldDoc = tr.startState.doc;
  const doc = state.doc;
  let plain = true;
  tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    if (!plain) return;
    // A change ending at the start of a line in both texts leaves that line as it was.
    const lineAfter = toA > fromA || toB > fromB ? oldDoc.lineAt(toA).from === toA && doc.lineAt(toB).from === toB : false;
    const before = oldDoc.sliceString(oldDoc.lineAt(fromA).from, lineAfter ? toA : oldDoc.lineAt(toA).to);
    const after = doc.sliceString(doc.lineAt(fromB).from, lineAfter ? toB : doc.lineAt(toB).to);
    if (!plainForOutline(before) || !plainForOutline(after)) plain = false;
    else if (!outsideConstructs(tr.startState, fromA) || !outsideConstructs(tr.startState, toA) || !outsideConstructs(state, fromB) || !outsideConstructs(state, toB)) plain = false;
  });
  if (!plain) return null;
  let defines = definesMarkup.get(oldDoc);
  if (defines === undefined) definesMarkup.set(oldDoc, (defines = markupDefinition.test(oldDoc.toString())));
  definesMarkup.set(doc, defines);
  if (defines) return null;
  const line = (number: number) => (number >= 1 && number <= oldDoc.lines ? doc.lineAt(tr.changes.mapPos(oldDoc.line(number).from, 1)).number : number);
  const marks = new Map<string, FileMark[]>();
  for (const [file, list] of old.marks) marks.set(file, list.map((mark) => ({ ...mark, line: line(mark.line) })));
  const inactive = new Map<string, InactiveFile>();
  for (const [file, entry] of old.inactive) inactive.set(file, { ...entry, line: line(entry.line) });
  return { ...old, marks, inactive };
}

// An outline file's numbered heading marks by line, kept per marks array (a caret move keeps the outline).
const numberedCache = new WeakMap<readonly FileMark[], FileMark[]>();
function numberedHeadings(marks: readonly FileMark[]): FileMark[] {
  let found = numberedCache.get(marks);
  if (!found) {
    found = marks.filter((mark) => mark.kind === "heading" && !!mark.number);
    if (found.some((mark, i) => i > 0 && mark.line < found![i - 1]!.line)) found.sort((a, b) => a.line - b.line);
    numberedCache.set(marks, found);
  }
  return found;
}

const headingLevels: Record<string, number> = { part: 0, chapter: 1, section: 2, subsection: 3, subsubsection: 4, paragraph: 5 };

export function renderBlocks(
  state: EditorState,
  // A list is read by index, not written out.
  input: Block[] | BlockList,
  revealed: number[],
  context: BlocksContext,
  runtime: BlockRuntime,
  version: number,
  onShow: (view: EditorView, key: string) => void,
  // Draws only the blocks wholly inside these whole lines, and what else stands on them.
  window: { from: number; to: number } | null = null,
  // The list `blocks` came from, when the caller has it: a part drawn into a kept state takes
  // neither a list nor a signature of its own.
  given: BlockList | null = null,
): BlockState {
  const doc = state.doc;
  const text = state.field(documentText, false) ?? doc.toString();
  const path = context.path();
  const inline = context.inline();
  const host = context.host();
  const outline = outlineFor(state, context, window);
  const decorations: Range<Decoration>[] = [];
  const hidden: HiddenRange[] = [];
  const count = input.length;
  const blockAt = input instanceof BlockList ? (i: number) => input.at(i) : (i: number) => input[i]!;
  const allBlocks = () => (input instanceof BlockList ? input.all() : input);
  const decorated: boolean[] = new Array(count).fill(false);
  const watched: boolean[] = new Array(count).fill(false);
  // Of blocks in order of start, only those starting in the window are drawn.
  const source = input instanceof BlockList ? input : (given ?? BlockList.owning(input));
  const inOrder = !!window && !!source && source.ordered && source.length === count;
  const firstDrawn = inOrder ? source!.firstFrom(window!.from) : 0;
  const endDrawn = inOrder ? source!.firstFrom(window!.to + 1, firstDrawn) : count;
  const lines = new Map<number, LineInfo>();
  const runInLines = new Set<number>();
  const swallowed: [number, number][] = [];
  const definitionsSeen = new Map<string, ReturnType<typeof documentDefinition>>();
  const macrosKey = inline ? JSON.stringify(inline.macros) : "";
  // Each file shows in place once; later lines naming it become cards.
  const placedIncludes = new Set<string>();
  // Includes above a drawn window have shown their files already.
  const includesRuntime = window ? context.includes?.() : null;
  if (window && includesRuntime && (!source || source.kinds.hasIncludes)) {
    for (const block of allBlocks()) {
      if (block.from >= window.from || block.scaffold !== "include" || caretInScaffold(state, block)) continue;
      const placed = includesRuntime.resolve((block.args[0] ?? "").trim());
      if (placed !== null) placedIncludes.add(placed);
    }
  }
  const selectWidgetBlock = (view: EditorView, element: HTMLElement) => {
    const found = runtime.blockFor(view, element);
    if (found) runtime.select(view, found);
  };

  const lineInfo = (start: number): LineInfo => {
    let info = lines.get(start);
    if (!info) {
      info = { trim: false, list: 0, inset: 0, classes: new Set() };
      lines.set(start, info);
    }
    return info;
  };
  const eachLine = (from: number, to: number, apply: (info: LineInfo, start: number) => void) => {
    if (from < 0 || to < from) return;
    for (let line = doc.lineAt(from); ; line = doc.line(line.number + 1)) {
      apply(lineInfo(line.from), line.from);
      if (line.to >= to || line.number === doc.lines) break;
    }
  };
  // Hides [from, end): whole lines as a block replacement, or a piece inside a line.
  const hide = (from: number, end: number, block: number, kind: HiddenKind, widget: WidgetType | undefined, lineLevel: boolean, content?: number) => {
    if (end < from || (end === from && !lineLevel)) return;
    decorations.push((widget ? Decoration.replace({ widget, block: lineLevel }) : Decoration.replace({ block: lineLevel })).range(from, end));
    const to = lineLevel ? end : end - 1;
    hidden.push({ from, to, kind, block, content: content ?? Math.min(to + 1, doc.length) });
  };
  const replaceLines = (from: number, to: number, block: number, kind: HiddenKind, widget?: WidgetType) =>
    hide(doc.lineAt(from).from, doc.lineAt(to).to, block, kind, widget, true);
  const labelNumber = (block: Block) => (block.label ? (inline?.label(block.label.text) ?? null) : null);
  const runsOf = (span: TextSpan | null) => (span ? captionRuns(span.text, inline, text, span.from) : null);
  const captionEdit = (view: EditorView, element: HTMLElement, value: string) => {
    const block = runtime.blockFor(view, element);
    if (block) runtime.apply(view, block, (source, target) => setBlockCaption(source, target, value));
  };
  const optionEdit = (view: EditorView, element: HTMLElement, value: string) => {
    const block = runtime.blockFor(view, element);
    if (block) runtime.apply(view, block, (source, target) => setBlockOption(source, target, value));
  };
  const markNumber = (block: Block, kind: string): string | null => {
    const fromLabel = labelNumber(block);
    if (fromLabel) return fromLabel;
    const marks = outline?.marks.get(path ?? "main.tex") ?? outline?.marks.values().next().value;
    if (!marks) return null;
    const first = doc.lineAt(block.from).number;
    const last = doc.lineAt(block.to).number;
    return marks.find((mark) => mark.kind === kind && mark.line >= first && mark.line <= last && mark.number)?.number ?? null;
  };

  // Ranges whose blocks are not decorated, kept sorted by start; blocks come in order of start,
  // so one pointer over them answers "starts inside an earlier one".
  let swallowedSeen = 0;
  let swallowedEnd = -1;
  const insideSwallowed = (position: number) => {
    while (swallowedSeen < swallowed.length && swallowed[swallowedSeen]![0] <= position) {
      swallowedEnd = Math.max(swallowedEnd, swallowed[swallowedSeen]![1]);
      swallowedSeen++;
    }
    return position <= swallowedEnd;
  };
  const swallow = (from: number, to: number) => {
    let at = swallowed.length;
    while (at > swallowedSeen && swallowed[at - 1]![0] > from) at--;
    swallowed.splice(at, 0, [from, to]);
  };
  const drawBlock = (block: Block, index: number) => {
    if (window && (block.from < window.from || block.to > window.to)) return;
    if (insideSwallowed(block.from)) return;
    if (block.parent >= 0 && !decorated[block.parent]) return;
    const key = blockKey(path, block);
    if (host?.isText(key)) {
      swallow(block.from, block.to);
      decorations.push(Decoration.widget({ widget: new ShowAsBlockWidget(key, onShow), side: 1 }).range(Math.min(block.beginTo, doc.length)));
      return;
    }
    if (revealed.includes(block.from)) {
      swallow(block.from, block.to);
      return;
    }
    const indent = indentStyle(block.family === "list" ? Math.max(0, block.listLevel - 1) : block.listLevel, 0);
    const bodyLines = (apply: (info: LineInfo) => void) => {
      if (block.bodyFrom >= 0 && block.bodyTo >= block.bodyFrom) eachLine(block.bodyFrom, block.bodyTo, (info) => {
        info.list = Math.max(info.list, block.listLevel);
        apply(info);
      });
    };
    const edges = () => {
      if (block.headTo >= block.from) replaceLines(block.from, block.headTo, index, "edge");
      if (block.footFrom <= block.to && block.footFrom > block.headTo) replaceLines(block.footFrom, block.to, index, "edge");
    };
    const edgesWith = (widget: WidgetType) => {
      replaceLines(block.from, block.headTo, index, "edge", widget);
      if (block.footFrom <= block.to && block.footFrom > block.headTo) replaceLines(block.footFrom, block.to, index, "edge");
    };
    const main = state.selection.main;
    switch (block.family) {
      case "scaffold": {
        const kind = block.scaffold ?? "";
        if (caretInScaffold(state, block)) {
          watched[index] = true;
          return;
        }
        if (kind === "begin-document" || kind === "end-document" || kind === "label" || (kind === "title" && context.headerShown?.())) {
          replaceLines(block.from, block.to, index, "edge");
          // Shown again when the caret comes in (or, for a label, to its anchor).
          watched[index] = true;
        } else if (kind === "include" && context.includes?.()) {
          const made = includeDecoration(state, block, includeKey(path, block), context.includes()!, placedIncludes, selectWidgetBlock, inUnusedBranch(block));
          replaceLines(block.from, block.to, index, made.kind, made.widget);
          watched[index] = true;
        } else if (kind === "pdf") {
          pdfCard(block, index);
          watched[index] = true;
        } else if (kind === "bibliography") {
          const bibliography = context.bibliography?.() ?? null;
          if (!bibliography) return;
          const list = (bibliography.list() ?? null) as ReferenceList | null;
          const press = (view: EditorView, element: HTMLElement) => {
            const target = runtime.blockFor(view, element);
            if (target) runtime.select(view, target);
          };
          const manage = bibliography.manage ? () => bibliography.manage!() : undefined;
          const widget = new ReferencesWidget(list, list ? JSON.stringify(list) : "", manage, coversBlock(main, block), press, bibliographyTitle(doc.sliceString(block.from, block.to), inline), indent);
          replaceLines(block.from, block.to, index, "select", widget);
          watched[index] = true;
        } else if (kind === "include" || kind === "pdf") {
          // Included files without a host stay source here.
          return;
        } else {
          let entries: ScaffoldEntry[] = [];
          if (outline && kind === "contents") entries = outline.contents;
          else if (outline && (kind === "figures" || kind === "tables" || kind === "listings")) entries = outline[kind];
          else if (outline && kind === "symbols") entries = outline.symbols.map((entry) => ({ level: 0, number: "", title: entry.description, symbol: entry.symbol }));
          const argument = kind === "pagebreak" ? [/\\([A-Za-z]+)/.exec(doc.sliceString(block.from, block.to))?.[1] ?? ""] : kind === "title" ? (titleFieldsOf(state, context) ?? block.args) : block.args;
          replaceLines(block.from, block.to, index, "select", new ScaffoldWidget(runtime, indent, kind, argument, entries, coversBlock(main, block)));
          watched[index] = true;
        }
        break;
      }
      case "math": {
        const latex = block.math ?? "";
        // Without a label no build tells its number: one the document prints is not shown as
        // unresolved ("(?)" is for a label the build has not numbered yet).
        const numbered = isNumberedName(block.name) && block.label !== null;
        const number = numbered ? labelNumber(block) : null;
        const bodyCount = block.bodyFrom >= 0 ? doc.lineAt(block.bodyTo).number - doc.lineAt(block.bodyFrom).number + 1 : 1;
        const editing = block.bodyFrom >= 0 && touchesSelection(state, block.bodyFrom, block.bodyTo);
        watched[index] = true;
        if (context.visual() && block.base === "equation" && context.editMath) {
          const selected = coversBlock(main, block);
          replaceLines(block.from, block.to, index, "select", new EquationWidget(runtime, indent, latex, number, numbered, false, selected, bodyCount, macrosKey, true, block.from));
          swallow(block.from, block.to);
          break;
        }
        const widget = new EquationWidget(runtime, indent, latex, number, numbered, editing, false, bodyCount, macrosKey, false, context.visual() && !editing ? block.from : null);
        if (editing) {
          replaceLines(block.from, block.headTo, index, "edge", widget);
          if (block.footFrom <= block.to) replaceLines(block.footFrom, block.to, index, "edge");
          bodyLines((info) => {
            info.classes.add("cm-block-math-line");
            info.trim = true;
          });
        } else {
          replaceLines(block.from, block.to, index, "enter", widget);
          hidden[hidden.length - 1]!.content = block.bodyFrom >= 0 ? block.bodyFrom : block.from;
          swallow(block.from, block.to);
        }
        break;
      }
      case "figure": {
        const panels = block.simple ? null : subfigurePanels(doc.sliceString(block.beginTo, Math.max(block.beginTo, block.endFrom)));
        if (panels) {
          const shown = panels.map((panel) => ({
            file: panel.file,
            width: panel.width,
            caption: panel.caption === null ? null : (captionRuns(panel.caption, inline, text, block.from) ?? [{ kind: "text" as const, text: panel.caption.trim() }]),
          }));
          const widget = new SubfiguresWidget(runtime, indent, markNumber(block, "figure"), block.caption?.text ?? null, runsOf(block.caption), shown, coversBlock(main, block), version, captionEdit);
          replaceLines(block.from, block.to, index, "select", widget);
          swallow(block.from, block.to);
          watched[index] = true;
          break;
        }
        if (block.simple) {
          const width = graphicWidth(block);
          const figure = [
            runtime, indent, markNumber(block, "figure"), block.label?.text ?? null, block.option?.text ?? "", width,
            block.graphic?.file.text ?? null, block.caption?.text ?? null, runsOf(block.caption), coversBlock(main, block), version, captionEdit,
          ] as const;
          const diagram = diagramFigure(context, block);
          const widget = diagram ? new DiagramFigureWidget(diagram.host, key, diagram.source, ...figure) : new FigureWidget(...figure);
          replaceLines(block.from, block.to, index, "select", widget);
          swallow(block.from, block.to);
          watched[index] = true;
          break;
        }
        headed(block, index, "Figure", markNumber(block, "figure"), true);
        break;
      }
      case "table": {
        const tables = context.tables?.() ?? null;
        if (bareTabulars.has(block.name)) {
          const range = tables ? bareTableRange(state, block, block.name === "longtable" || insideCenter(block)) : null;
          if (!range) return;
          grid(range, index, indent, tables!);
          swallow(block.from, block.to);
          break;
        }
        if (block.base !== "table") return;
        headed(block, index, "Table", markNumber(block, "table"), true);
        if (tables) for (const range of findTablesInBlock(state, block)) grid(range, index, indent, tables);
        break;
      }
      case "abstract":
        headed(block, index, blockTitle(block.name), null, false);
        break;
      case "algorithm":
        headed(block, index, blockTitle(block.name), labelNumber(block), true);
        break;
      case "list":
      case "quote":
      case "center": {
        edges();
        bodyLines((info) => {
          info.trim = true;
          if (block.family === "quote") {
            info.inset = Math.max(info.inset, 1);
            info.classes.add("cm-block-quote");
          }
          if (block.family === "center") info.classes.add("cm-block-center");
        });
        for (const item of block.items) {
          const info = lineInfo(doc.lineAt(item.line).from);
          info.classes.add("cm-block-item");
          info.list = Math.max(info.list, block.listLevel);
          info.trim = false;
          if (item.term) {
            hide(item.line, item.term.from, index, "marker", undefined, false);
            decorations.push(Decoration.mark({ class: "cm-block-term" }).range(item.term.from, item.term.to));
            hide(item.term.to, item.content, index, "marker", new TermGapWidget(), false);
            info.classes.add("cm-block-item-term");
          } else if (item.content > item.line) {
            const lineEnd = doc.lineAt(item.line).to;
            hide(item.line, item.content, index, "marker", new BulletWidget(item.marker, item.content < lineEnd), false);
          }
        }
        break;
      }
      case "theorem":
        theorem(block, index);
        break;
      case "conditional":
        conditional(block, index, indent);
        break;
      case "comment": {
        const expanded = expandedComments.has(key);
        const run = block.name === "lines";
        const count = run || block.bodyFrom < 0 ? doc.lineAt(block.to).number - doc.lineAt(block.from).number + 1 : doc.lineAt(block.bodyTo).number - doc.lineAt(block.bodyFrom).number + 1;
        const widget = new CommentBlockWidget(runtime, indent, key, count, expanded);
        if (!expanded) {
          replaceLines(block.from, block.to, index, "edge", widget);
          swallow(block.from, block.to);
        } else {
          if (run) decorations.push(Decoration.widget({ widget, block: true, side: -1 }).range(block.from));
          else edgesWith(widget);
          eachLine(run ? block.from : block.bodyFrom, run ? block.to : block.bodyTo, (info) => {
            info.list = Math.max(info.list, block.listLevel);
            info.classes.add("cm-block-commented");
          });
        }
        break;
      }
      case "layout":
        if (block.name === "appendix") edgesWith(new SectionDividerWidget(runtime, indent, "Appendix"));
        else if (block.name === "titlepage") edgesWith(new BlockHeadWidget(runtime, indent, "layout", "Title page", null, null, null, false, false, false, null));
        else edges();
        bodyLines((info) => {
          info.trim = true;
          if (block.name === "flushright") info.classes.add("cm-block-right");
        });
        break;
      case "diagram": {
        const diagrams = context.diagrams?.() ?? null;
        if (!diagrams || block.name !== "tikzpicture") return;
        const active = block.bodyFrom >= 0 && touchesSelection(state, block.bodyFrom, block.bodyTo);
        const widgets = tikzWidgets(runtime, diagrams, key, doc.sliceString(block.from, block.to), active);
        decorations.push(Decoration.widget({ widget: widgets.head, block: true, side: -1 }).range(block.from));
        decorations.push(Decoration.widget({ widget: widgets.preview, block: true, side: 1 }).range(block.to));
        watched[index] = true;
        break;
      }
      case "code":
      case "columns":
        if (!codeOrColumnsHead(block, index, indent)) return;
        break;
      case "references": {
        const body = referencesBody(text, block);
        replaceLines(block.from, block.headTo, index, "edge", new ReferencesHeadWidget(runtime, indent, block.items.length, touchesSelection(state, block.from, block.to)));
        if (block.footFrom <= block.to && block.footFrom > block.headTo)
          replaceLines(block.footFrom, block.to, index, "edge", new ReferencesFootWidget(runtime, indent, moveState(body, !!host?.moveReferences)));
        bodyLines((info) => {
          info.classes.add("cm-block-references");
          info.trim = true;
        });
        for (const item of block.items) {
          const info = lineInfo(doc.lineAt(item.line).from);
          info.classes.add("cm-block-reference-item");
          info.trim = false;
          const end = Math.min(item.content, doc.lineAt(item.line).to);
          hide(item.line, end, index, "marker", new ReferenceMarkerWidget(runtime, item.marker, item.key?.text ?? ""), false, item.content);
        }
        break;
      }
      case "acronym": {
        const nomenclature = block.name === "nomenclature";
        const head = new BlockHeadWidget(runtime, indent, "acronym", nomenclature ? "Symbols" : "Abbreviations", null, null, null, false, touchesSelection(state, block.from, block.to), false, null);
        if (nomenclature) decorations.push(Decoration.widget({ widget: head, block: true, side: -1 }).range(block.from));
        else edgesWith(head);
        bodyLines((info) => (info.trim = true));
        for (const item of block.items) {
          const line = doc.lineAt(item.line);
          const info = lineInfo(line.from);
          info.classes.add("cm-block-acronym");
          info.trim = false;
          if (!item.term || !item.key) continue;
          const next = Math.min(line.to + 1, doc.length);
          if (nomenclature) {
            hide(item.line, item.content, index, "marker", new NomenclatureSymbolWidget(runtime, item.term.text), false, item.content);
          } else {
            hide(item.line, item.term.from, index, "marker", undefined, false, item.term.from);
            if (item.term.to > item.term.from) decorations.push(Decoration.mark({ class: "cm-acro-short" }).range(item.term.from, item.term.to));
            hide(item.term.to, item.key.from, index, "marker", undefined, false, item.key.from);
          }
          hide(item.key.to, line.to, index, "marker", undefined, false, next);
        }
        break;
      }
      default:
        // Tables and pictures without a host are shown as source.
        return;
    }
    decorated[index] = true;
  };
  for (let index = firstDrawn; index < endDrawn; index++) drawBlock(blockAt(index), index);

  // A macro's value: its definition in this document, else in the project, else the math macros.
  // Each name's definition is looked up once per rendering; the look-up reads the whole text.
  function ownDefinition(name: string): ReturnType<typeof documentDefinition> {
    if (!definitionsSeen.has(name)) definitionsSeen.set(name, documentDefinition(text, name));
    return definitionsSeen.get(name)!;
  }
  function lookup(name: string): string | null {
    const own = ownDefinition(name)?.body;
    const project = inline?.definitions.get(name)?.body;
    const raw = own ?? project ?? inline?.macros[`\\${name}`] ?? null;
    if (raw === null) return null;
    const expanded = inline && inline.definitions.size > 0 ? expandMacros(raw, inline.definitions) : raw;
    return expanded.trim();
  }

  function conditional(block: Block, index: number, indent: string): void {
    const name = block.args[0] ?? "";
    const key = blockKey(path, block);
    const active = activeBranch(block, lookup);
    const known = active !== null;
    const expanded = !known || expandedConditionals.has(key);
    const value = lookup(name);
    const projectDefinition = inline?.definitions.get(name) ?? null;
    const writable = ownDefinition(name) !== null || (projectDefinition !== null && !!context.setDefinition);
    const switchable = (branch: number) => known && writable && branchValue(block, block.branches[branch]!) !== null;
    const row = (branch: number): BranchRow => ({
      label: branchLabel(block, block.branches[branch]!),
      active: branch === active,
      dimmed: known && branch !== active,
      switchable: switchable(branch),
    });
    const inUse = active !== null && active >= 0 ? block.branches[active] : undefined;
    const others = block.branches.filter((branch, i) => i !== active && !branch.blank).length;
    const centered = (() => {
      for (let parent = block.parent; parent >= 0; parent = blockAt(parent).parent) if (blockAt(parent).family === "center") return true;
      return false;
    })();
    const data = {
      key, name, value: value === null ? null : shortValue(value), known, expanded, others,
      alternatives: block.branches.length - (inUse ? 1 : 0), empty: !inUse || inUse.blank,
      source: inline?.definitions.get(name)?.path ?? null, first: expanded && block.branches.length > 0 ? row(0) : null, centered,
    };
    const choose = (view: EditorView, element: HTMLElement, branch: number) => {
      const target = runtime.blockFor(view, element);
      if (!target || target.family !== "conditional") return;
      const chosen = target.branches[branch];
      const written = chosen ? branchValue(target, chosen) : null;
      if (written === null) return;
      const definition = documentDefinition(view.state.doc.toString(), target.args[0] ?? "");
      if (definition) {
        runtime.apply(view, target, () => [{ from: definition.offset, to: definition.offset + definition.body.length, insert: written }]);
        return;
      }
      const elsewhere = context.inline()?.definitions.get(target.args[0] ?? "");
      if (elsewhere) context.setDefinition?.(elsewhere, written);
    };
    const openDefinition = inline?.openDefinition && projectDefinition ? () => inline.openDefinition!(projectDefinition) : null;
    const parts = conditionalSegments(block, active, expanded);
    for (const segment of parts.segments) {
      if (segment.to < segment.from) continue;
      const widget =
        segment.widget === "head"
          ? new ConditionalHeadWidget(runtime, indent, data, choose, openDefinition)
          : segment.widget === "label"
            ? new BranchLabelWidget(runtime, indent, row(segment.branch), segment.branch, choose)
            : undefined;
      replaceLines(segment.from, Math.max(segment.from, segment.to), index, "edge", widget);
    }
    for (const span of parts.hidden) swallow(span.from, span.to);
    if (known) {
      block.branches.forEach((branch, i) => {
        if (i === active || branch.from < 0 || !parts.shown.some((span) => span.from === branch.from)) return;
        eachLine(branch.from, branch.to, (info) => info.classes.add("cm-cond-off"));
      });
    }
  }

  // Listings and columns keep their bodies as text; a head stands for the \\begin line.
  function codeOrColumnsHead(block: Block, index: number, indent: string): boolean {
    if (block.family === "code" && block.name !== "lstlisting") return false;
    if (block.headTo < block.from || block.footFrom > block.to) return false;
    const perform: HeadPerform = (view, target, action) => {
      const line = view.state.doc.lineAt(target.from);
      const all = runtime.blocksAt(view, target.from);
      const found = all.find((candidate) => candidate.from === target.from) ?? target;
      performBlockAction(view, context, runtime, { unit: { kind: "block", from: line.from, to: view.state.doc.lineAt(found.to).to, block: -1 }, block: found }, action);
    };
    const widget = block.family === "code" ? new CodeHeadWidget(runtime, indent, codeHeadData(block, markNumber(block, "listing")), perform) : new ColumnsHeadWidget(runtime, indent, columnsHeadData(block), perform);
    edgesOf(block, index, widget);
    if (block.bodyFrom >= 0 && block.bodyTo >= block.bodyFrom) {
      eachLine(block.bodyFrom, block.bodyTo, (info) => {
        info.list = Math.max(info.list, block.listLevel);
        if (block.family === "code") info.classes.add("cm-block-code");
      });
    }
    return true;
  }

  // Consecutive \\includepdf lines of one file make one card.
  function pdfCard(block: Block, index: number): void {
    const blocks = allBlocks();
    const last = blocks[pdfRunEnd(blocks, index, text)]!;
    const run = blocks.filter((candidate) => candidate.scaffold === "pdf" && candidate.from >= block.from && candidate.to <= last.to);
    const file = block.args[0] ?? "";
    const first = doc.lineAt(block.from).number;
    const end = doc.lineAt(Math.min(last.to, doc.length)).number;
    const mark = (outline?.marks.get(path ?? "main.tex") ?? []).find((entry) => (entry.kind === "toc" || entry.kind === "heading") && entry.title && entry.line >= first && entry.line <= end);
    const title = mark ? (mark.number ? `${mark.number} ${mark.title}` : mark.title) : file ? file.slice(file.lastIndexOf("/") + 1) : "PDF";
    const main = state.selection.main;
    const selected = !main.empty && main.from <= block.from && main.to >= last.to;
    const press = (view: EditorView, element: HTMLElement, _event: MouseEvent, to: number) => {
      const found = runtime.blockFor(view, element);
      if (!found) return;
      view.dispatch({ selection: EditorSelection.range(found.from, Math.max(found.to, Math.min(to, view.state.doc.length))), userEvent: "select" });
      view.focus();
    };
    replaceLines(block.from, last.to, index, "select", new PdfCardWidget((name) => runtime.thumbnail(name), { file, pages: runPages(run), selected, title, to: last.to }, press));
    swallow(block.from, last.to);
  }

  function edgesOf(block: Block, index: number, widget: WidgetType): void {
    replaceLines(block.from, block.headTo, index, "edge", widget);
    if (block.footFrom <= block.to && block.footFrom > block.headTo) replaceLines(block.footFrom, block.to, index, "edge");
  }

  // Whether the block lies in a branch of a condition other than the one in use.
  function inUnusedBranch(block: Block): boolean {
    for (let parent = block.parent; parent >= 0; parent = blockAt(parent).parent) {
      const owner = blockAt(parent);
      if (owner.family !== "conditional") continue;
      const active = activeBranch(owner, lookup);
      if (active === null) continue;
      const branch = owner.branches.findIndex((candidate) => candidate.from <= block.from && block.to <= candidate.to);
      if (branch >= 0 && branch !== active) return true;
    }
    return false;
  }

  function insideCenter(block: Block): boolean {
    for (let parent = block.parent; parent >= 0; parent = blockAt(parent).parent) if (blockAt(parent).name === "center") return true;
    return false;
  }

  function grid(range: TableRange, index: number, indent: string, tables: TablesRuntime): void {
    setCellDefinitions(inline?.definitions ?? null);
    const widget = new TableGridWidget(range.table, range.centered, tables, indent, tables.macrosKey(), gridContext(runtime), "en");
    replaceLines(range.from, range.to, index, "grid", widget);
  }

  function headed(block: Block, index: number, title: string, number: string | null, captioned: boolean): void {
    const below = !!block.caption && block.caption.from >= block.footFrom;
    const widget = new BlockHeadWidget(
      runtime, indentStyle(block.listLevel, 0), block.family, title, number, block.caption?.text ?? null, runsOf(block.caption), captioned,
      touchesSelection(state, block.from, block.to), below, captionEdit,
    );
    if (below) {
      replaceLines(block.from, block.headTo, index, "edge");
      replaceLines(block.footFrom, block.to, index, "edge", widget);
    } else {
      replaceLines(block.from, block.headTo, index, "edge", widget);
      if (block.footFrom <= block.to && block.footFrom > block.headTo) replaceLines(block.footFrom, block.to, index, "edge");
    }
    if (block.bodyFrom >= 0 && block.bodyTo >= block.bodyFrom) {
      eachLine(block.bodyFrom, block.bodyTo, (info) => {
        info.list = Math.max(info.list, block.listLevel);
        info.trim = true;
        info.classes.add(block.family === "abstract" ? "cm-block-abstract" : "cm-block-code");
      });
    }
  }

  function theorem(block: Block, index: number): void {
    const proof = block.base === "proof";
    const title = blockTitle(block.name);
    const name = block.option?.text ?? null;
    const head = new TheoremHeadWidget(runtime, title, proof ? null : labelNumber(block), name, !proof, proof, name ? captionRuns(name, inline, text, block.option!.from) : null, optionEdit);
    if (block.bodyFrom < 0) {
      replaceLines(block.from, block.to, index, "edge", head);
      return;
    }
    const firstLine = doc.lineAt(block.bodyFrom);
    const lastLine = doc.lineAt(block.bodyTo);
    const childAt = (from: number, to: number) => {
      for (let j = index + 1; j < count && blockAt(j).from <= block.to; j++) {
        const other = blockAt(j);
        if (other.parent === index && other.from <= to && other.to >= from) return true;
      }
      return false;
    };
    const firstText = firstLine.from + (/^\s*/.exec(firstLine.text)?.[0].length ?? 0);
    let runIn = false;
    if (childAt(firstLine.from, firstLine.to) || firstText >= firstLine.to) {
      replaceLines(block.from, block.headTo, index, "edge", head);
    } else {
      runIn = true;
      runInLines.add(doc.lineAt(block.from).from);
      decorations.push(Decoration.replace({ widget: head }).range(block.from, firstText));
      hidden.push({ from: block.from, to: firstText - 1, kind: "edge", block: index, content: firstText });
    }
    const lastBlank = lastLine.text.trim() === "" && lastLine.number !== firstLine.number;
    if (!childAt(lastLine.from, lastLine.to) && !lastBlank) {
      const end = lastLine.to;
      decorations.push((proof ? Decoration.replace({ widget: new QedWidget() }) : Decoration.replace({})).range(end, block.to));
      hidden.push({ from: end, to: block.to, kind: "edge", block: index, content: Math.min(block.to + 1, doc.length) });
    } else if (block.footFrom <= block.to) {
      replaceLines(block.footFrom, block.to, index, "edge", proof ? new QedWidget() : undefined);
    }
    eachLine(runIn ? block.from : firstLine.from, lastLine.to, (info, start) => {
      info.classes.add("cm-block-theorem");
      if (italicTheorems.has(block.base)) info.classes.add("cm-block-italic");
      info.list = Math.max(info.list, block.listLevel);
      if (!(runIn && start <= firstLine.from)) info.trim = true;
    });
  }

  // A file the document leaves out by a condition says so at its top.
  const inactive = window && window.from > 0 ? null : inactiveEntry(outline?.inactive, path);
  if (inactive) {
    const open = (file: string) => (context.includes?.() ? context.includes()!.open(file) : context.actions?.()?.openInclude?.(file));
    decorations.push(Decoration.widget({ widget: new InactiveBannerWidget({ name: inactive.name, value: inactive.value, file: inactive.file || null }, open), block: true, side: -1 }).range(0));
  }

  // Heading numbers from the outline, before the heading command.
  const marks = outline?.marks.get(path ?? "main.tex") ?? (outline && outline.marks.size === 1 ? outline.marks.values().next().value : undefined);
  const numbered = marks ? numberedHeadings(marks) : [];
  // Over a window, only the marks on its lines.
  let markAt = 0;
  let markEnd = numbered.length;
  if (window) {
    const firstLine = doc.lineAt(window.from).number;
    const lastLine = doc.lineAt(Math.min(window.to, doc.length)).number;
    const past = (line: number, low: number) => {
      for (let high = numbered.length; low < high; ) {
        const mid = (low + high) >> 1;
        if (numbered[mid]!.line >= line) high = mid;
        else low = mid + 1;
      }
      return low;
    };
    markAt = past(firstLine, 0);
    markEnd = past(lastLine + 1, markAt);
  }
  for (; markAt < markEnd; markAt++) {
    const mark = numbered[markAt]!;
    if (mark.line < 1 || mark.line > doc.lines) continue;
    const line = doc.line(mark.line);
    if (window && (line.from < window.from || line.to > window.to)) continue;
    const match = new RegExp(`\\\\${mark.command}(?![A-Za-z@*])`).exec(line.text);
    if (!match || /(^|[^\\])%/.test(line.text.slice(0, match.index))) continue;
    if (hiddenAt(sorted(hidden), line.from + match.index)) continue;
    decorations.push(Decoration.widget({ widget: new HeadingNumberWidget(mark.number, headingLevels[mark.command] ?? 2), side: -1 }).range(line.from + match.index));
  }

  // Indentation outside the drawn blocks is hidden, except in blocks shown as source (a
  // drawing's source stays editable under its preview) and in verbatim material or display
  // math, where it is part of what is shown.
  // Only blocks reaching the window count there.
  const kept: (readonly [number, number])[] = [];
  const keep = (index: number) => {
    const block = blockAt(index);
    if ((!decorated[index] || block.family === "diagram") && block.family !== "conditional" && block.family !== "scaffold") kept.push([block.from, block.to]);
  };
  if (inOrder) for (const index of source!.reachingRange(window!.from, window!.to)) keep(index);
  else for (let index = 0; index < count; index++) keep(index);
  // The state's own tree can stop short of a parse the blocks were built from: that parse.
  const tree = ensureSyntaxTree(state, window ? window.to : doc.length, 0) ?? syntaxTree(state);
  let keptAt = 0;
  let keptEnd = -1;
  const scanFrom = window ? window.from : 0;
  for (const match of (window ? text.slice(window.from, window.to + 1) : text).matchAll(/^[ \t]+(?=[^ \t\n\r])/gm)) {
    const start = scanFrom + match.index!;
    while (keptAt < kept.length && kept[keptAt]![0] <= start) keptEnd = Math.max(keptEnd, kept[keptAt++]![1]);
    if (window && (start < window.from || start > window.to)) continue;
    if (start <= keptEnd || lines.has(start) || hiddenAt(sorted(hidden), start)) continue;
    const first = start + match[0].length;
    let literal = false;
    for (let node: SyntaxNode | null = tree.resolveInner(first, 1); node; node = node.parent) {
      if (node.name === "VerbatimEnvironment" || node.name === "DisplayMath" || node.name === "VerbCommand") {
        literal = true;
        break;
      }
    }
    if (!literal) decorations.push(Decoration.replace({}).range(start, first));
  }

  // Line decorations and trimmed indentation.
  for (const [start, info] of lines) {
    const line = doc.lineAt(start);
    // A line hidden whole draws nothing; one whose break a run-in head hides draws the text after it.
    if (!runInLines.has(start) && hiddenAt(sorted(hidden), start)?.to === line.to && line.length > 0) continue;
    const style = indentStyle(info.list, info.inset);
    const classes = ["cm-block-line", ...info.classes].join(" ");
    decorations.push(Decoration.line(style ? { class: classes, attributes: { style } } : { class: classes }).range(start));
    if (info.trim) {
      const blanks = /^[ \t]*/.exec(line.text)![0].length;
      if (blanks > 0 && blanks < line.length && !hiddenAt(sorted(hidden), start)) decorations.push(Decoration.replace({}).range(start, start + blanks));
    }
  }

  const ordered = sorted(hidden);
  const list = input instanceof BlockList ? input : (given ?? BlockList.owning(input) ?? BlockList.of(input));
  return blockState(
    {
      decorated,
      watched,
      hidden: ordered,
      signature: given ? "" : selectionSignature(state, { list, watched }, context.visual()),
      ...splitFields(splitDecorations(decorations, doc, true)),
      revealed,
      version,
      complete: parsedToEnd(state),
      reach: parsedToEnd(state) ? doc.length : 0,
    },
    list,
  );
}

// The title a printed bibliography carries: its `title=` option as plain text, else "References".
export function bibliographyTitle(source: string, inline: RenderContext | null): string {
  const option = /\\printbibliography\s*\[([^\]\n]*)\]/.exec(source)?.[1] ?? "";
  const match = /(?:^|,)\s*title\s*=\s*(?:\{([^{}]*(?:\{[^{}]*\}[^{}]*)*)\}|([^,]*))/.exec(option);
  const raw = (match?.[1] ?? match?.[2] ?? "").trim();
  const expanded = inline && inline.definitions.size > 0 ? expandMacros(raw, inline.definitions) : raw;
  return flattenLatex(expanded) || "References";
}

// The parser may skip text out of view (the tree then ends early) or stop with a tree of full
// length still to be finished; only both checks together say the whole text was parsed.
export function parsedToEnd(state: EditorState): boolean {
  return syntaxTree(state).length >= state.doc.length && syntaxTreeAvailable(state, state.doc.length);
}

let sortedCache: { source: HiddenRange[]; length: number; result: HiddenRange[] } | null = null;
function sorted(hidden: HiddenRange[]): HiddenRange[] {
  if (sortedCache && sortedCache.source === hidden && sortedCache.length === hidden.length) return sortedCache.result;
  const result = [...hidden].sort((a, b) => a.from - b.from || a.to - b.to);
  sortedCache = { source: hidden, length: hidden.length, result };
  return result;
}

// A failed rendering (reach -1) is built again on the next change, not while idle.
function emptyState(version: number): BlockState {
  return blockState({ decorated: [], watched: [], hidden: [], signature: "", ...splitFields(emptySplit), revealed: [], version, complete: false, reach: -1 }, BlockList.of([]));
}

// A state whose `blocks` are written out from `list` when first read.
function blockState(fields: Omit<BlockState, "blocks">, list: BlockList): BlockState {
  const value = fields as BlockState;
  Object.defineProperty(value, "blocks", { get: () => list.all(), enumerable: true, configurable: true });
  Object.defineProperty(value, "list", { value: list, enumerable: false });
  return value;
}

function listOf(value: BlockState): BlockList {
  return (value as BlockState & { list?: BlockList }).list ?? BlockList.of(value.blocks);
}

// The state with some fields replaced, its block list kept as it is.
function withFields(value: BlockState, fields: Partial<Omit<BlockState, "blocks">>, list = listOf(value)): BlockState {
  const { decorated, watched, hidden, signature, decorations, split, revealed, version, complete, reach, window } = value;
  return blockState({ decorated, watched, hidden, signature, decorations, split, revealed, version, complete, reach, window, ...fields }, list);
}

// States left by keys whose rebuild waits for the next frame: their drawing is the last one
// mapped through the keys, every other field the exact value's, computed when first read.
const pendingStates = new WeakMap<BlockState, KeyRun<BlockState>>();
const exactFields = ["blocks", "decorated", "watched", "hidden", "signature", "revealed", "version", "complete", "reach", "window"] as const;

// A drawing mapped through a change: `to` is `from` mapped.
interface Drawn {
  from: SplitSet;
  to: SplitSet;
}

// The drawing the first key of a pending state's run was mapped from.
const runDrawings = new WeakMap<BlockState, SplitSet>();

// `rebuild` is given the drawing made here with the one it was mapped from, to keep when it
// maps the same.
function pendingState(previous: BlockState, tr: Transaction, rebuild: (origin: BlockState, step: Transaction, drawn: Drawn) => BlockState): BlockState {
  const split = mapSplit(previous.split, tr.changes);
  const before = pendingStates.get(previous);
  // A run that goes on was drawn from its first key's drawing, a new one from the last drawing.
  const from = before && !before.rebuilt ? runDrawings.get(previous)! : previous.split;
  const run = KeyRun.after(before, previous, tr, (run) => rebuild(run.origin, run.step, { from, to: split }));
  let decorations: DecorationSet | null = null;
  const value = { split } as BlockState;
  readingExact(value, run, exactFields);
  Object.defineProperty(value, "decorations", { get: () => (decorations ??= joinSplit(split)), enumerable: true, configurable: true });
  Object.defineProperty(value, "list", { get: () => listOf(run.value), enumerable: false });
  pendingStates.set(value, run);
  runDrawings.set(value, from);
  return value;
}

export function blocksPending(value: BlockState | undefined): boolean {
  return !!value && pendingStates.has(value);
}

// Moves the window with the view's visible range when it scrolls away from the caret.
function windowFollower(field: StateField<BlockState>) {
  return viewportWork(
    (view) => {
      const value = view.state.field(field, false);
      const { from, to } = view.viewport;
      return !!value && !blocksPending(value) && !(value.window && wellInside(view.state.doc, value.window, from, to));
    },
    (view) => blocksWindow.of(linesAround(view.state.doc, view.viewport.from, view.viewport.to)),
    {
      when: (update) => update.viewportChanged || settles(update.transactions),
      // The window still holds every drawn line: moving it changes nothing in sight yet.
      canWait: (view) => {
        const value = view.state.field(field, false);
        const window = value?.window;
        const { from, to } = view.viewport;
        return !!window && window.from <= from && window.to >= to && (value.complete || value.reach >= to);
      },
    },
  );
}

// Builds the rest of a block list that stops short, a slice at a time while the editor is idle.
function restBuilder(field: StateField<BlockState>) {
  return idleWork(
    (state) => {
      const value = state.field(field, false);
      return !!value && !blocksPending(value) && !value.complete && value.reach >= 0;
    },
    buildRest,
    afterPaint,
  );
}

// Whether a table of contents (or a list of figures, tables...) starts in the window; the
// window holds whole blocks.
function contentsIn(list: BlockList, window: LineWindow): boolean {
  if (!list.ordered) return true;
  for (let i = list.firstFrom(window.from); i < list.length && list.from(i) <= window.to; i++) {
    const block = list.at(i);
    if (block.family === "scaffold" && contentsKinds.has(block.scaffold ?? "")) return true;
  }
  return false;
}

// Structural equality of plain values (blocks and what they hold).
function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameValue(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  for (const key of keys) if (!sameValue((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key])) return false;
  return true;
}

// sameValue for two blocks, the plain fields first: most blocks compared are equal, and the
// generic walk over their keys costs several times more.
function sameBlock(a: Block, b: Block): boolean {
  if (a === b) return true;
  if (
    a.from !== b.from || a.to !== b.to || a.beginTo !== b.beginTo || a.endFrom !== b.endFrom || a.headTo !== b.headTo || a.footFrom !== b.footFrom ||
    a.bodyFrom !== b.bodyFrom || a.bodyTo !== b.bodyTo || a.anchor !== b.anchor || a.family !== b.family || a.name !== b.name || a.base !== b.base ||
    a.simple !== b.simple || a.parent !== b.parent || a.depth !== b.depth || a.listLevel !== b.listLevel || a.ordinal !== b.ordinal ||
    a.math !== b.math || a.scaffold !== b.scaffold
  )
    return false;
  return (
    sameValue(a.option, b.option) && sameValue(a.label, b.label) && sameValue(a.caption, b.caption) && sameValue(a.graphic, b.graphic) &&
    sameValue(a.items, b.items) && sameValue(a.args, b.args) && sameValue(a.branches, b.branches) && Object.keys(a).length === Object.keys(b).length
  );
}

// Whether the first `count` blocks of `a` equal the first `countB` of `b`.
function samePart(a: BlockList, b: BlockList, count: number, countB: number): boolean {
  if (count !== countB) return false;
  for (let i = 0; i < count; i++) if (!sameBlock(a.at(i), b.at(i))) return false;
  return true;
}

export function createBlocksField(context: BlocksContext, runtime: BlockRuntime, onShow: (view: EditorView, key: string) => void): StateField<BlockState> {
  return StateField.define<BlockState>({
    create(state) {
      try {
        const { from, to } = state.selection.main;
        // The blocks as far as the parser got (the first lines), the rest once the text is
        // drawn, while the editor is idle.
        const lines = linesAround(state.doc, from, to);
        const near = nearBuild([], state, ChangeSet.empty(state.doc.length), state, BlockList.of([]), lines.to, frontierLines, syntaxTree(state))!;
        const window = windowAround(state.doc, near.list, from, to);
        const reach = near.reach;
        return withFields(renderBlocks(state, near.list.all(), [], context, runtime, 0, onShow, drawnPart(freshPart(window, reach, state.doc), state.doc)), { window, reach, complete: reach >= state.doc.length }, near.list);
      } catch (error) {
        console.error("Block rendering failed, showing the source instead", error);
        return emptyState(0);
      }
    },
    update(previous, tr: Transaction) {
      try {
        return updateBlocks(previous, tr, context, runtime, onShow);
      } catch (error) {
        console.error("Block rendering failed, showing the source instead", error);
        return emptyState(previous.version + 1);
      }
    },
    provide: (field) => [
      EditorView.decorations.from(field, (value) => value.split.layout),
      EditorView.decorations.of((view) => view.state.field(field, false)?.split.inline ?? Decoration.none),
      windowFollower(field),
      restBuilder(field),
      pendingLayers.of((state) => blocksPending(state.field(field, false))),
      layerSettler,
    ],
  });
}

function splitFields(split: SplitSet): { split: SplitSet; decorations: DecorationSet } {
  return { split, decorations: joinSplit(split) };
}

// A key leaves the drawing mapped and the rebuild for the frame after its paint, also one the
// blocks map through: mapping the list and its window cost a plain letter about half a
// millisecond. Anything else, the settling effect included, starts from the exact value.
function updateBlocks(previous: BlockState, tr: Transaction, context: BlocksContext, runtime: BlockRuntime, onShow: (view: EditorView, key: string) => void): BlockState {
  const run = pendingStates.get(previous);
  if (deferrableKey(tr) && (!run || KeyRun.joins(run))) {
    // The rebuild asked the parser for the whole text: one step of it, which its reuse of the
    // old tree mostly finishes. Without it the tree of a letter stops past the view, and the keys
    // that come before the parser's idle time (an arrow right after typing) wait for the rest.
    ensureSyntaxTree(tr.state, tr.state.doc.length, 0);
    return pendingState(previous, tr, (origin, step, drawn) => {
      try {
        return rebuiltBlocks(origin, step, context, runtime, onShow, drawn);
      } catch (error) {
        console.error("Block rendering failed, showing the source instead", error);
        return emptyState(origin.version + 1);
      }
    });
  }
  return rebuiltBlocks(run ? run.value : previous, tr, context, runtime, onShow);
}

// Whether a change maps the blocks: before the reach of a list that stops short, and safe.
function safeChange(previous: BlockState, tr: Transaction): boolean {
  return (
    (previous.complete || changeSpan(tr.changes).to < previous.reach) &&
    isSafeChange(listOf(previous), tr.changes, tr.startState.doc, (from, to) => tr.state.doc.sliceString(from, to))
  );
}

// `mappedDrawing`, when the drawing of `previous` is its `from`, is the mapped drawing to keep, so that
// the editor is given the same set again.
function rebuiltBlocks(previous: BlockState, tr: Transaction, context: BlocksContext, runtime: BlockRuntime, onShow: (view: EditorView, key: string) => void, mappedDrawing?: Drawn): BlockState {
  const state = tr.state;
  let force = false;
  let version = previous.version;
  let revealed = tr.docChanged ? previous.revealed.map((position) => tr.changes.mapPos(position, -1)) : previous.revealed;
  let revealChanged = false;
  for (const effect of tr.effects) {
    if (effect.is(rerenderBlocks)) {
      force = true;
      version++;
    } else if (effect.is(revealBlock)) {
      revealed = [...revealed, effect.value];
      revealChanged = true;
    } else if (effect.is(clearRevealed)) {
      revealed = [];
      revealChanged = true;
    }
  }
  if (refreshesRendering(tr) || tr.effects.some((effect) => effect.is(toggleExpanded) || effect.is(pageHeaderRefresh))) force = true;
  const previousList = listOf(previous);
  const window = nextWindow(previous, tr, () => (tr.docChanged ? previousList.map(tr.changes) : previousList));
  // The drawing covers the window only: a window moved is drawn again.
  const moved = !sameWindow(window, previous.window && tr.docChanged ? mapWindow(previous.window, tr.changes) : previous.window);
  if (moved) force = true;
  let list = previousList;
  let mapped = false;
  // Lines moved between blocks: each block where it was, so only the lines changed are drawn again.
  let sameBlocks: { stale: BlockList; count: number } | null = null;
  let reach = tr.docChanged ? mapReach(previous.reach, tr.changes) : previous.reach;
  let complete = previous.complete;
  if (tr.docChanged) {
    // Blocks before the reach are a whole build's: a change before it maps them.
    const safe = safeChange(previous, tr);
    if (safe) {
      list = previousList.map(tr.changes);
      list.origin = originOf(previousList, tr.startState, tr.changes);
      mapped = true;
    } else {
      const stale = previousList.map(tr.changes);
      const origin = originOf(previousList, tr.startState, tr.changes);
      // When the parser can't get past the window in its budget, it is given one more for the
      // whole text; the blocks as far as it got, the rest while idle.
      const target = window ? window.to : state.doc.length;
      let near = nearBuild(origin.blocks, origin.state, origin.changes, state, stale, target);
      const cut = !near;
      if (!near) {
        ensureSyntaxTree(state, state.doc.length, parseBudget(200));
        const so = parsedSoFar(state);
        near = nearBuild(origin.blocks, origin.state, origin.changes, state, stale, target, frontierLines, so.tree, so.parsed);
      }
      list = near ? near.list : BlockList.of(buildBlocksAfter(origin.blocks, origin.state, origin.changes, state));
      reach = near ? near.reach : state.doc.length;
      complete = reach >= state.doc.length;
      // Markup typed in prose mostly leaves every block as it was: then the drawing moves
      // with the text like a safe change's. Only the fresh part is compared; the rest is the
      // old list's anyway.
      const inserted = (from: number, to: number) => state.doc.sliceString(from, to);
      const freshCount = (source: BlockList) => {
        let count = 0;
        while (count < source.length && source.from(count) < reach) count++;
        return count;
      };
      if (
        (previous.complete || changeSpan(tr.changes).to < previous.reach) &&
        // Past a reach short of the window the old drawing is not checked.
        (!cut || ensureSyntaxTree(state, state.doc.length, 0) !== null)
      ) {
        // The cheap test first: a line break never passes it, and mapping every block is not cheap.
        if (isSafeChange(previousList, tr.changes, tr.startState.doc, inserted, state.doc)) {
          if (samePart(list, stale, near ? freshCount(list) : list.length, near ? freshCount(stale) : stale.length)) mapped = true;
        } else if (movedLines(tr)) {
          const count = near ? freshCount(list) : list.length;
          if (count === (near ? freshCount(stale) : stale.length)) sameBlocks = { stale, count };
        }
      }
    }
  } else if (!previous.complete) {
    // The rest while idle, as far as a window moved past the fresh part, or as far as the
    // parser's tree has grown, from the list so far. An idle slice parses for a few
    // milliseconds and builds as far as the parse is done; it never builds the whole text.
    const rest = tr.effects.some((effect) => effect.is(buildRest));
    const beyond = moved && window !== null && window.to > previous.reach;
    const tree = syntaxTree(state);
    const { blocks, state: from, changes } = originOf(previousList, state, null);
    // As far as the parse is done, a slice's lines at most past the reach; not for a few lines
    // (a build costs about the same whatever it adds).
    const grownTree = () => {
      const so = parsedSoFar(state);
      const doc = state.doc;
      const line = doc.lineAt(Math.max(0, previous.reach)).number;
      if (so.parsed <= previous.reach || (so.parsed < doc.length && doc.lineAt(so.parsed).number < line + frontierLines)) return undefined;
      const upto = Math.min(so.parsed, doc.line(Math.min(doc.lines, line + idleLines)).to);
      return nearBuild(blocks, from, changes, state, previousList, upto, 0, so.tree, so.parsed);
    };
    let near: { list: BlockList; reach: number } | null | undefined;
    if (beyond) near = nearBuild(blocks, from, changes, state, previousList, window!.to);
    else if (rest) {
      // The parse goes on from where it is sure (not from the reach: a construct crossing the
      // parsed part holds the reach back until the parse gets past its end).
      const doc = state.doc;
      const sure = Math.max(previous.reach, parsedSoFar(state).parsed);
      ensureSyntaxTree(state, doc.line(Math.min(doc.lines, doc.lineAt(sure).number + idleLines + parseAheadLines)).to, idleParse);
      near = grownTree();
    }
    else if (tree !== syntaxTree(tr.startState) && tree.length > previous.reach) near = grownTree();
    if (near && near.reach > previous.reach) {
      list = near.list;
      reach = near.reach;
    } else if (near === null && beyond) {
      list = BlockList.of(buildBlocks(state));
      reach = state.doc.length;
    }
    complete = reach >= state.doc.length;
    // The part drawn was fresh already: it stays, also once the list is complete, unless a
    // table of contents drawn there shows the whole outline.
    const whole = complete && (!window || window.to >= previous.reach || (list.kinds.hasContents && contentsIn(list, window)));
    if (list !== previousList && !whole && !force && (!window || window.to <= previous.reach)) {
      const grown = (flags: readonly boolean[]) => Array.from({ length: list.length }, (_, i) => flags[i] ?? false);
      return withFields(previous, { decorated: grown(previous.decorated), watched: grown(previous.watched), reach, complete }, list);
    }
  }
  const kept = revealed.filter((position) => list.all().some((block) => block.from === position && touchesSelection(state, block.from, block.to)));
  if (kept.length !== revealed.length) revealChanged = true;
  revealed = kept;
  if (!revealChanged && revealed.length === previous.revealed.length && revealed.some((p, i) => p !== previous.revealed[i])) revealChanged = true;
  const signature = () => selectionSignature(state, { list, watched: previous.watched }, context.visual());
  if (list === previousList && !force && !revealChanged && (!tr.selection || signature() === previous.signature)) return previous;
  if (mapped && !force && !revealChanged && signature() === previous.signature) {
    const oldLength = tr.startState.doc.length;
    const layoutSplit = mappedDrawing && mappedDrawing.from === previous.split ? mappedDrawing.to : mapSplit(previous.split, tr.changes);
    return withFields(
      previous,
      {
        hidden: mapHidden(previous.hidden, tr.changes, oldLength),
        ...splitFields(layoutSplit),
        revealed,
        window,
        reach,
        complete,
      },
      list,
    );
  }
  if (!tr.docChanged && !force && !revealChanged && list === previousList) {
    const redrawn = redrawChanged(previous, state, revealed, context, runtime, onShow);
    if (redrawn) return redrawn;
  }
  // A paragraph moved leaves the outline as it was but for its lines: no scan of the whole text.
  let outlineMoved = !!context.outline();
  if (tr.docChanged && !context.outline() && !outlineCache.has(state.doc)) {
    const outline = mappedOutline(tr);
    if (outline) outlineCache.set(state.doc, outline);
    outlineMoved = !!outline;
  }
  // The headings away from the changes keep their numbers only when the outline moved with the text.
  if (sameBlocks && outlineMoved && !force && !revealChanged && signature() === previous.signature) {
    const redrawn = redrawMoved(previous, tr, list, sameBlocks, revealed, window, reach, complete, context, runtime, onShow);
    if (redrawn) return redrawn;
  }
  const drawn = window && !complete ? freshPart(window, reach, state.doc) : window;
  return withFields(renderBlocks(state, list.all(), revealed, context, runtime, version, onShow, drawnPart(drawn, state.doc)), { window, reach, complete }, list);
}

// Text that names something read elsewhere (numbers, references, definitions) or that draws
// the whole outline: its lines moved change more than themselves.
const farReaching = /\\(?:label|bibitem|tag|include|input|includepdf|bibliography|printbibliography|addbibresource|nomenclature|appendix|maketitle|tableofcontents|listof[a-z]+|printnomenclature)(?![A-Za-z])/;

// Whether the change moves or removes whole lines of plain text in a few places (a block dropped,
// lines cut), none of them far-reaching.
function movedLines(tr: Transaction): boolean {
  let count = 0;
  let plain = true;
  const oldDoc = tr.startState.doc;
  const newDoc = tr.state.doc;
  // The lines a range reaches; a range ending at a line start leaves that line as it was.
  const linesOf = (doc: Text, from: number, to: number) => doc.sliceString(doc.lineAt(from).from, doc.lineAt(to).from === to ? to : doc.lineAt(to).to);
  tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    count++;
    if (!plain) return;
    const before = linesOf(oldDoc, fromA, toA);
    const after = linesOf(newDoc, fromB, toB);
    for (const text of [before, after]) if (farReaching.test(text) || outlineCommand.test(text) || definitionCommand.test(text)) plain = false;
    // Landing inside a command or an environment changes what holds the lines.
    if (plain && !(edgesOutside(tr.startState, fromA, toA) && edgesOutside(tr.state, fromB, toB))) plain = false;
  });
  return plain && count <= 4;
}

function edgesOutside(state: EditorState, from: number, to: number): boolean {
  return syntaxTree(state).length >= to && outsideConstructs(state, from) && outsideConstructs(state, to);
}

// The lines of a change grown to the blank lines around them (a few lines at most), then over
// the top-level blocks standing on them.
function redrawnLines(doc: EditorState["doc"], list: BlockList, from: number, to: number): LineWindow {
  let first = doc.lineAt(from).number;
  let last = doc.lineAt(to).number;
  for (let n = 0; n < 20 && first > 1 && doc.line(first - 1).length > 0; n++) first--;
  if (first > 1) first--;
  for (let n = 0; n < 20 && last < doc.lines && doc.line(last + 1).length > 0; n++) last++;
  if (last < doc.lines) last++;
  let start = doc.line(first).from;
  let end = doc.line(last).to;
  for (let grown = true; grown; ) {
    grown = false;
    for (const index of list.reachingRange(start, end)) {
      let top = index;
      while (list.at(top).parent >= 0) top = list.at(top).parent;
      const blockFrom = doc.lineAt(Math.max(0, list.from(top))).from;
      const blockTo = doc.lineAt(Math.min(doc.length, list.to(top))).to;
      if (blockFrom < start || blockTo > end) {
        start = Math.min(start, blockFrom);
        end = Math.max(end, blockTo);
        grown = true;
      }
    }
  }
  return { from: start, to: end };
}

// After lines moved between blocks: when every block away from the changed lines is the
// mapped old one (`same.stale`, the first `same.count` compared), the drawing mapped through
// the change, and the lines around each changed range drawn again. Null when the whole drawing
// is needed: included files (shown in place once in the whole text), a title after a change
// (it reads the preamble), a block away from the changes that differs, or a changed range
// partly outside the drawn lines.
function redrawMoved(previous: BlockState, tr: Transaction, list: BlockList, same: { stale: BlockList; count: number }, revealed: number[], window: LineWindow | null, reach: number, complete: boolean, context: BlocksContext, runtime: BlockRuntime, onShow: (view: EditorView, key: string) => void): BlockState | null {
  const { hasIncludes, titles } = list.kinds;
  if (hasIncludes) return null;
  const state = tr.state;
  const doc = state.doc;
  const changed: LineWindow[] = [];
  tr.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
    const part = redrawnLines(doc, list, fromB, toB);
    const last = changed[changed.length - 1];
    if (last && part.from <= last.to + 1) last.to = Math.max(last.to, part.to);
    else changed.push(part);
  });
  if (titles.some((index) => list.from(index) >= changed[0]!.from)) return null;
  // Indices are kept by the flags and the signature: the blocks away from the changes must be the old ones.
  const near = new Set(changed.flatMap((part) => list.reachingRange(part.from, part.to)));
  for (let i = 0; i < same.count; i++) if (!near.has(i) && !sameBlock(list.at(i), same.stale.at(i))) return null;
  const drawn = drawnPart(window && !complete ? freshPart(window, reach, doc) : window, doc) ?? { from: 0, to: doc.length };
  const parts = changed.filter((part) => part.to >= drawn.from && part.from <= drawn.to);
  if (parts.some((part) => part.from < drawn.from || part.to > drawn.to)) return null;
  // A block that was drawn and now stands where nothing is drawn again keeps no flags.
  for (const part of changed) if (!parts.includes(part) && list.reachingRange(part.from, part.to).some((i) => previous.decorated[i] || previous.watched[i])) return null;
  let value = withFields(
    previous,
    {
      hidden: mapHidden(previous.hidden, tr.changes, tr.startState.doc.length),
      ...splitFields(mapSplit(previous.split, tr.changes)),
      revealed,
      window,
      reach,
      complete,
    },
    list,
  );
  for (const part of parts) {
    const next = redrawPart(value, state, revealed, part.from, part.to, context, runtime, onShow);
    if (!next) return null;
    value = next;
  }
  return value;
}

// Flags per block index in a selection signature.
function signatureFlags(signature: string): Map<number, string> {
  const flags = new Map<number, string>();
  for (const entry of signature.replace(/^v/, "").split(",")) {
    const match = /^(\d+)([a-z]*)$/.exec(entry);
    if (match) flags.set(Number(match[1]), (flags.get(Number(match[1])) ?? "") + match[2]);
  }
  return flags;
}

// A caret move that changes how a few blocks draw (a figure selected, a formula opened)
// redraws the top-level blocks holding them; the rest of the drawing stays. Null when the
// whole drawing is needed: included files show in place only once in the whole text.
function redrawChanged(previous: BlockState, state: EditorState, revealed: number[], context: BlocksContext, runtime: BlockRuntime, onShow: (view: EditorView, key: string) => void): BlockState | null {
  const list = listOf(previous);
  const signature = selectionSignature(state, { list, watched: previous.watched }, context.visual());
  if (signature === previous.signature) return withFields(previous, { revealed }, list);
  if (list.kinds.hasIncludes) return null;
  const before = signatureFlags(previous.signature);
  const after = signatureFlags(signature);
  const doc = state.doc;
  let from = Infinity;
  let to = -1;
  for (const index of new Set([...before.keys(), ...after.keys()])) {
    if (before.get(index) === after.get(index)) continue;
    if (index < 0 || index >= list.length) return null;
    let top = index;
    while (list.at(top).parent >= 0) top = list.at(top).parent;
    const blockFrom = list.from(top);
    const blockTo = list.to(top);
    if (blockFrom < 0 || blockTo > doc.length) return null;
    from = Math.min(from, doc.lineAt(blockFrom).from);
    to = Math.max(to, doc.lineAt(blockTo).to);
  }
  if (to < 0 || (!previous.complete && to >= previous.reach)) return null;
  return redrawPart(previous, state, revealed, from, to, context, runtime, onShow);
}

// `previous` with the whole lines [from, to] drawn again; null when a block straddles their edges.
function redrawPart(previous: BlockState, state: EditorState, revealed: number[], from: number, to: number, context: BlocksContext, runtime: BlockRuntime, onShow: (view: EditorView, key: string) => void): BlockState | null {
  const list = listOf(previous);
  const window = { from, to };
  // No block may straddle the window's edges.
  const reaching = list.reachingRange(from, to);
  if (reaching.some((i) => list.from(i) < from || list.to(i) > to)) return null;
  const part = renderBlocks(state, list, revealed, context, runtime, previous.version, onShow, window, list);
  // Copied only where the part draws differently.
  const merged = (flags: boolean[], drawn: readonly boolean[]) => {
    let result = flags;
    for (const i of reaching) {
      if (drawn[i] === result[i]) continue;
      if (result === flags) result = flags.slice();
      result[i] = drawn[i]!;
    }
    return result;
  };
  const decorated = merged(previous.decorated, part.decorated);
  const watched = merged(previous.watched, part.watched);
  const within = (rangeFrom: number, rangeTo: number) => rangeFrom >= from && rangeTo <= to;
  // Sorted by start: only the ranges starting in the window are sorted again.
  const start = (pos: number) => {
    let low = 0;
    for (let high = previous.hidden.length; low < high; ) {
      const mid = (low + high) >> 1;
      if (previous.hidden[mid]!.from < pos) low = mid + 1;
      else high = mid;
    }
    return low;
  };
  const first = start(from);
  const end = start(to + 1);
  const middle = [...previous.hidden.slice(first, end).filter((range) => !within(range.from, range.to)), ...part.hidden].sort((a, b) => a.from - b.from || a.to - b.to);
  const hidden = [...previous.hidden.slice(0, first), ...middle, ...previous.hidden.slice(end)];
  const replaced = (set: DecorationSet, added: DecorationSet) => {
    const ranges: Range<Decoration>[] = [];
    for (let cursor = added.iter(); cursor.value; cursor.next()) ranges.push(cursor.value.range(cursor.from, cursor.to));
    return set.update({ filter: (rangeFrom, rangeTo) => !within(rangeFrom, rangeTo), filterFrom: from, filterTo: to, add: ranges });
  };
  const split = { layout: replaced(previous.split.layout, part.split.layout), inline: replaced(previous.split.inline, part.split.inline) };
  return withFields(previous, { decorated, watched, hidden, signature: selectionSignature(state, { list, watched }, context.visual()), ...splitFields(split), revealed }, list);
}
