// Visual mode as one extension: the field that keeps the items and decorations and decides
// when to rebuild them, the effects other features send it, the widget actions, the keys, the
// `$$` and `@` shortcuts, the links to find and the themes.
import { preloadFormulaFonts } from "./fonts";
import { mapSplit, type SplitSet } from "../core/splitDecorations";
import { caretBlink } from "../core/caretBlink";
import { deferrableKey, KeyRun, layerSettler, pendingLayers, readingExact } from "../blocks/idle";
import { drawnPart } from "./drawnPart";
import { changedTreeRanges, soleChange } from "../theme/changedRange";
import { renderedLayers } from "../theme/headings";
import { ensureSyntaxTree, syntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import {
  type ChangeDesc,
  EditorSelection,
  type EditorState,
  type Extension,
  Facet,
  Prec,
  StateEffect,
  StateField,
  type Transaction,
} from "@codemirror/state";
import { Decoration, EditorView, keymap } from "@codemirror/view";
import type { Tree, TreeCursor } from "@lezer/common";
import { revealProviders } from "../core/reveal";
import { positionContext } from "../document/input";
import { findCloseProviders } from "../find/state";
import { mathAt } from "../queries/tree";
import { editsInsideWords } from "../grammar/wordEdits";
import type { RenderContext } from "../render/context";
import { joinsNextLine } from "../render/characters";
import { changesLiveMath, refreshesRendering } from "../render/live";
import type { MathEdit } from "../render/mathWidget";
import { macroPopoverField, showMacroPopover } from "../render/popovers/macro";
import { closeReferencePopover, openReferencePopover, type ReferenceSuggestions } from "../render/popovers/state";
import { isOpenModifier } from "../render/popovers/texts";
import { referencePopovers } from "../render/popovers";
import { buildVisualDecorations, caretShowsRun, collapsingRuns, drawingWindow, editLines, redrawWindow, caretInRegion, itemsNear, shiftedPieceModel, claimedKey, liveCarets, revealRegion, revealSignature, showsSource, withoutRuns, type DecorationInput, type VisualValue } from "./decorations";
import { buildVisualItems, buildVisualItemsAround, type ClaimTest } from "./model";
import { itemList, shiftItem, VisualItems } from "./items";
import {
  caretPlacementFilter,
  clipboardFilter,
  deletePiece,
  headingEnter,
  horizontalMove,
  markupKeepingFilter,
  paragraphEnter,
  pieceOverlaps,
  verticalMove,
} from "./motion";
import { documentBody, firstRangeEndingAfter, mergeRanges, protectedMarks, protectedRanges } from "./ranges";
import type { DefinitionsMap } from "../definitions/scan";
import { visualRenderTheme, visualTheme } from "./theme";
import type { Range, VisualItem } from "./types";
import { visualHoverCards, type VisualActions } from "./widgets";
import { caretScroll } from "../core/caretScroll";
import { parseBudget } from "../core/parseBudget";

export interface VisualContext {
  context: () => RenderContext | null;
  edit?: ((math: { from: number; to: number }, rect: DOMRect | null) => void) | null;
  claim?: ClaimTest | null;
  references?: () => ReferenceSuggestions | null;
  insertMath?: ((view: EditorView, position: number) => boolean) | null;
  scope?: ((state: EditorState) => readonly Range[]) | null;
}

const fullParseBudgetMs = 100;

export const visualClaimedRanges = Facet.define<(state: EditorState) => readonly Range[]>();

const mapRange = (range: Range, mapping: { mapPos(pos: number, assoc?: number): number }) => ({
  from: mapping.mapPos(range.from, -1),
  to: mapping.mapPos(range.to, 1),
});

export const addFound = StateEffect.define<Range>({ map: mapRange });
export const clearFound = StateEffect.define<null>();
export const revealItem = StateEffect.define<Range>({ map: mapRange });
export const openRun = StateEffect.define<Range>({ map: mapRange });
export const focusChanged = StateEffect.define<boolean>();
export const freezeCarets = StateEffect.define<readonly number[] | null>();

export interface CaretFreeze {
  focused: boolean;
  frozen: readonly number[] | null;
}

export const caretFreeze = StateField.define<CaretFreeze>({
  create: () => ({ focused: false, frozen: null }),
  update(value, tr) {
    let next = value;
    if (next.frozen && tr.docChanged) next = { ...next, frozen: next.frozen.map((pos) => tr.changes.mapPos(pos)) };
    for (const effect of tr.effects) {
      if (effect.is(focusChanged)) next = { ...next, focused: effect.value };
      if (effect.is(freezeCarets)) next = { ...next, frozen: effect.value };
    }
    return next;
  },
});

export function stableCarets(state: EditorState): readonly number[] {
  const freeze = state.field(caretFreeze, false);
  if (!freeze) return [];
  if (freeze.frozen) return freeze.frozen;
  return freeze.focused ? liveCarets(state) : [];
}

// The key of a value that holds its claimed ranges but has not named them: building it over
// every claimed range cost a letter typed outside a bibliography more than the rest of the move.
// No key of ranges has this form.
const keyFromSpans = "spans";
const keyOf = (value: VisualValue): string => (value.key === keyFromSpans ? claimedKey(value.spans as Range[]) : value.key);

function claimedOf(state: EditorState): Range[] {
  return mergeRanges(state.facet(visualClaimedRanges).flatMap((provide) => provide(state)));
}

// Another layer's claims change without an edit too (a block shown as source while the caret is in it).
function claimsMoved(tr: Transaction): boolean {
  return tr.state.facet(visualClaimedRanges).some((provide) => provide(tr.state) !== provide(tr.startState));
}

const plainEdit = /^[\p{L}\p{N} ,.;:!?()]*$/u;

interface Mapping {
  mapPos(pos: number, assoc?: number): number;
}

function firstChangeStart(tr: Transaction): number {
  let first = Infinity;
  tr.changes.iterChangedRanges((fromA) => {
    first = Math.min(first, fromA);
  });
  return first;
}

// Letters typed inside a word away from the words that name a bibliography: the tree, and
// with it a bibliography scope, is the old one moved.
function keepsScope(tr: Transaction): boolean {
  if (!editsInsideWords(tr)) return false;
  let named = false;
  tr.changes.iterChangedRanges((fromA, _toA, fromB) => {
    if (tr.startState.doc.lineAt(fromA).text.includes("thebibliography") || tr.state.doc.lineAt(fromB).text.includes("thebibliography")) named = true;
  });
  return !named;
}

// A single change maps most positions by arithmetic; only those at or inside it ask the set.
function changeSpan(tr: Transaction): { toA: number; fromB: number; toB: number; delta: number } | null {
  return soleChange(tr.changes);
}

function quickMapping(tr: Transaction): Mapping {
  const change = soleChange(tr.changes);
  if (!change) return tr.changes;
  const { fromA, toA, delta } = change;
  return {
    mapPos: (pos, assoc = -1) => (pos < fromA ? pos : pos > toA ? pos + delta : tr.changes.mapPos(pos, assoc)),
  };
}

interface Changed {
  fromA: number;
  toA: number;
  fromB: number;
  toB: number;
  inserted: string;
}

function changesOf(tr: Transaction): Changed[] {
  const list: Changed[] = [];
  tr.changes.iterChanges((fromA, toA, fromB, toB, inserted) => list.push({ fromA, toA, fromB, toB, inserted: inserted.toString() }));
  return list;
}

// Whether the change can be mapped instead of rebuilding the model: null when not, "draw" when
// the items map but the lines around the change must be drawn anew (the unbreakable span beside
// a chip), "runs" when they map unless the runs of spaces around the change draw otherwise.
function fastPathApplies(tr: Transaction, old: VisualValue): "map" | "runs" | "draw" | null {
  if (!old.complete || old.found.length > 0) return null;
  let draw = false;
  let runs = false;
  const start = tr.startState;
  const carets = liveCarets(start);
  const changes = changesOf(tr);
  for (const change of changes) {
    if (!plainEdit.test(change.inserted) || !plainEdit.test(start.sliceDoc(change.fromA, change.toA))) return null;
    if (change.toA > change.fromA && pieceOverlaps(old.model, change.fromA, change.toA)) return null;
    if (old.collapsed.some((range) => range.from <= change.toA && range.to >= change.fromA)) runs = true;
    // Spaces that make or grow a run, or an indent, collapse: that needs a drawing unless the
    // caret keeps the run shown (runsAfterEdit).
    const around = tr.state.sliceDoc(Math.max(0, change.fromB - 1), change.toB + 1);
    if (/\t/.test(around)) draw = true;
    else if (/ {2}/.test(around)) runs = true;
    if (/[ \t]/.test(change.inserted) && tr.state.doc.lineAt(change.fromB).text.slice(0, change.fromB - tr.state.doc.lineAt(change.fromB).from).trim() === "") draw = true;
    // A line turning blank or back ends or joins paragraphs.
    if ((start.doc.lineAt(change.fromA).text.trim() === "") !== (tr.state.doc.lineAt(change.fromB).text.trim() === "")) return null;
    // Letters before a command at a line's start (\section, \item) decide whether the line
    // breaks around it read as spaces.
    const number = start.doc.lineAt(change.fromA).number;
    for (const line of [number - 1, number]) {
      if (line < 1 || line >= start.doc.lines) continue;
      if (joinsNextLine(start, start.doc.line(line).to) !== joinsNextLine(tr.state, tr.state.doc.line(line).to)) return null;
    }
    // Letters added, removed or split off at the end of a control word change its name.
    if (
      /\\[A-Za-z@]*$/.test(start.sliceDoc(Math.max(0, change.fromA - 40), change.fromA)) &&
      (/^[A-Za-z@]/.test(start.sliceDoc(change.fromA, change.fromA + 1)) || /^[A-Za-z@]/.test(tr.state.sliceDoc(change.fromB, change.fromB + 1)))
    ) return null;
    if (change.toA > change.fromA && change.inserted === "") {
      const text = tr.state.sliceDoc(Math.max(0, change.fromB - 1), change.fromB + 1);
      if (text === "{}") return null;
    }
  }
  // A chip or glyph keeps the word and punctuation beside it on one line: an edit in that word
  // (or just after the blank that ends it) changes the unbreakable span.
  const words = changes.map((change) => {
    let from = change.fromA;
    if (/[ \t]/.test(start.sliceDoc(from - 1, from))) from--;
    while (from > 0 && /\S/.test(start.sliceDoc(from - 1, from))) from--;
    let to = change.toA;
    while (to < start.doc.length && /\S/.test(start.sliceDoc(to, to + 1))) to++;
    return { from, to };
  });
  if (itemsNear(old.items, words).some((index) => old.items.at(index).kind !== "style")) draw = true;
  for (const index of itemsNear(old.items, changes.map((change) => ({ from: change.fromA, to: change.toA })))) {
    const item = old.items.at(index);
    if (item.kind === "hint") return null;
    if (revealRegion(item) && caretInRegion(item, carets)) return null;
    // An edit inside an item's own text (a formula, a key list) changes what the item holds.
    if (item.kind !== "wrap" && item.kind !== "style" && changes.some((change) => change.fromA > item.from && change.toA < item.to)) return null;
    // A comment runs to the end of its line; a line break takes the spaces after it.
    if (item.kind === "comment" && changes.some((change) => change.fromA === item.to)) return null;
    if (item.kind === "layout" && changes.some((change) => change.fromA <= item.to && change.toA >= item.to)) return null;
    // Letters typed right after a control word lengthen its name.
    if (changes.some((change) => change.fromA === item.to && /^[A-Za-z@]/.test(change.inserted)) && /\\[A-Za-z@]+$/.test(start.sliceDoc(Math.max(item.from, item.to - 40), item.to))) return null;
    if (item.kind === "wrap" && changes.some((change) => (change.fromA > item.from && change.toA < item.contentFrom) || (change.fromA > item.contentTo && change.toA < item.to))) return null;
    // The spaces after a declaration ({\bfseries x}) belong to the markup: an edit there moves the content start.
    if (item.kind === "wrap" && /[ \t]/.test(start.sliceDoc(item.contentFrom - 1, item.contentFrom)) && changes.some((change) => change.fromA <= item.contentFrom && change.toA >= item.contentFrom)) return null;
  }
  return draw ? "draw" : runs ? "runs" : "map";
}

// The collapsed runs after a typed edit that leaves every run of spaces around it shown, before
// and after (the caret in it, spaces only, no markup beside it): the drawing then maps, and only
// those runs are read again; the others move with the text. Null when the lines must be drawn.
export function runsAfterEdit(tr: Transaction, old: VisualValue, items: VisualItems, claimed: readonly Range[], edits: ReadonlySet<number>): Range[] | null {
  const change = soleChange(tr.changes);
  const start = tr.startState;
  const state = tr.state;
  if (!change || start.selection.ranges.length !== 1 || state.selection.ranges.length !== 1 || old.unclosed || old.opened) return null;
  const before = start.selection.main;
  const after = state.selection.main;
  if (!before.empty || !after.empty) return null;
  const { fromA, toA, fromB, toB, delta } = change;
  // Typed at the caret: only the runs around the edit can hold it, before and after.
  if (before.head < fromA || before.head > toA || after.head < fromB || after.head > toB) return null;
  const oldLine = start.doc.lineAt(fromA);
  const line = state.doc.lineAt(fromB);
  // Inside one line and past its indent, which hides apart from the runs.
  if (toA > oldLine.to || toB > line.to) return null;
  if (start.sliceDoc(oldLine.from, fromA).trim() === "" || state.sliceDoc(line.from, fromB).trim() === "") return null;
  const touches = (run: Range, from: number, to: number) => run.from <= to && run.to >= from;
  const runs: Range[] = [];
  let at = 0;
  for (; at < old.collapsed.length && old.collapsed[at]!.to < fromA; at++) runs.push(old.collapsed[at]!);
  const moved: Range[] = [];
  for (let index = at; index < old.collapsed.length; index++) {
    const run = old.collapsed[index]!;
    if (touches(run, fromA, toA)) {
      if (!caretShowsRun(run, before.head) || start.sliceDoc(run.from, run.to).includes("\t")) return null;
    } else moved.push(run.from >= toA ? { from: run.from + delta, to: run.to + delta } : run);
  }
  if (!edits.has(line.number)) {
    const indent = /^[ \t]*/.exec(line.text)![0].length;
    for (const run of collapsingRuns(state, line.text, line.from, indent, () => false)) {
      if (!touches(run, fromB, toB)) continue;
      if (!caretShowsRun(run, after.head) || state.sliceDoc(run.from, run.to).includes("\t")) return null;
      if (itemsNear(items, [{ from: run.from - 1, to: run.to + 1 }]).length > 0 || claimed.some((range) => touches(range, run.from - 1, run.to + 1))) return null;
      runs.push(run);
    }
  }
  return runs.concat(moved);
}

function sameRanges(a: readonly Range[], b: readonly Range[]): boolean {
  return a.length === b.length && a.every((range, n) => range.from === b[n]!.from && range.to === b[n]!.to);
}

// A typed range stays while an item touching it still reveals by that range alone.
export function pruneTyped(typed: readonly Range[], items: VisualItems, carets: readonly number[]): Range[] {
  if (typed.length === 0) return typed as Range[];
  return typed.filter((range) => itemsNear(items, [range]).some((index) => showsSource(items.at(index), carets, [range], false)));
}

// Text whose meaning reaches past its paragraph: definitions, conditionals, counters, the
// document's frame and language.
const farReaching =
  /\\(?:if|fi(?![A-Za-z@])|else|or(?![A-Za-z@])|footnote|new|renew|provide|def|gdef|edef|xdef|let|Declare|document|usepackage|RequirePackage|begin\s*\{document|end\s*\{document|makeat|input|include|select|foreign|other|acro|ac|Ac|gls|Gls)/;

// Whether a stretch closes every group and formula it opens and holds no comment: only then
// can its parse not reach into the text around it.
export function selfContained(text: string): boolean {
  let depth = 0;
  let dollars = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") {
      const next = text[i + 1];
      if (next === "[" || next === "]" || next === "(" || next === ")") return false;
      i++;
    } else if (c === "{") depth++;
    else if (c === "}") {
      if (--depth < 0) return false;
    } else if (c === "$") dollars++;
    else if (c === "%") return false;
  }
  return depth === 0 && dollars % 2 === 0;
}

const isAcronym = (item: VisualItem) => item.kind === "render" && item.nodes.some((node) => node.type === "acronym");

// Whether the top-level nodes outside a stretch are the same in two trees (shifted after it).
// Cursors, not nodes: a long document has tens of thousands of them. Where the trees hold the
// very same nodes (all but around the edit) the top-level nodes agree, so the walk starts and
// stops at the part where the trees differ.
export function sameNodesOutside(oldState: EditorState, oldTree: Tree, oldTo: number, state: EditorState, tree: Tree, from: number, to: number, changes: ChangeDesc | null = null): boolean {
  let low = -1;
  let high = Infinity;
  if (changes) {
    const differ = changedTreeRanges(oldTree, tree, changes);
    low = Math.min(from, differ[0]?.from ?? from);
    high = Math.max(to, differ[differ.length - 1]?.to ?? to);
  }
  const first = (at: EditorState, source: Tree): TreeCursor | null => {
    const body = documentBody(at, source).node ?? source.topNode;
    if (low >= 0) {
      // The nodes ending by `low` lie before every difference and the stretch: the same in both.
      const child = body.childAfter(low);
      return child ? child.cursor() : null;
    }
    const cursor = body.cursor();
    return cursor.firstChild() ? cursor : null;
  };
  // Moves to the first node from the cursor's on that lies outside the stretch.
  const outside = (cursor: TreeCursor, end: number): boolean => {
    for (;;) {
      if (cursor.to <= from || cursor.from >= end) return true;
      if (!cursor.nextSibling()) return false;
    }
  };
  const before = first(oldState, oldTree);
  const now = first(state, tree);
  let more = !!before && outside(before, oldTo);
  let moreNow = !!now && outside(now, to);
  const delta = to - oldTo;
  while (more && moreNow) {
    const shift = before!.from >= oldTo ? delta : 0;
    if (before!.type !== now!.type || before!.from + shift !== now!.from || before!.to + shift !== now!.to) return false;
    // Past every difference the rest are the same nodes in both.
    if (now!.from >= high) return true;
    more = before!.nextSibling() && outside(before!, oldTo);
    moreNow = now!.nextSibling() && outside(now!, to);
  }
  return more === moreNow;
}

type Around = { items: VisualItems; from: number; to: number; delta: number };

export interface VisualModeParts {
  extension: Extension;
  field: StateField<VisualValue>;
}

interface ScopeInputs {
  texts: string[];
  ranges: string;
  definitions: DefinitionsMap | null;
}

// What a scoped build reads inside its scope, each position taken from its range's start.
function scopeInputs(state: EditorState, scope: readonly Range[], claimed: readonly Range[], definitions: DefinitionsMap | null): ScopeInputs {
  const marks = [...claimed, ...protectedRanges(state)];
  const ranges = scope
    .map((range, n) =>
      marks
        .filter((mark) => mark.from <= range.to && mark.to >= range.from)
        .map((mark) => `${n}:${Math.max(mark.from, range.from) - range.from}-${Math.min(mark.to, range.to) - range.from}`)
        .sort()
        .join(","),
    )
    .join(";");
  return { texts: scope.map((range) => state.doc.sliceString(range.from, range.to)), ranges, definitions };
}

function sameScopeInputs(a: ScopeInputs, b: ScopeInputs): boolean {
  return a.definitions === b.definitions && a.ranges === b.ranges && a.texts.length === b.texts.length && a.texts.every((text, n) => text === b.texts[n]);
}

export function createVisualMode(options: VisualContext): VisualModeParts {
  const scoped = !!options.scope;
  const decorationOptions = {
    context: options.context,
    edit: options.edit ? ((math, rect) => options.edit!(math, rect)) as MathEdit : null,
    scope: options.scope ?? null,
  };
  let actions: VisualActions;

  // The build parses the rest of the text first (cheap: the parser reuses the old tree), so
  // that an edit does not leave a model of half a document to rebuild on every parse step.
  let builtComplete = false;
  // A scoped layer's last build and what it read: the text inside its scope, the claimed and
  // protected ranges there and the definitions. An edit outside the scope draws nothing new
  // inside it, so an edit that moved the scope away and back (a brace typed before the
  // bibliography, then closed) finds the items again instead of building them over the text.
  let lastScoped: { inputs: ScopeInputs; ranges: readonly Range[]; items: VisualItem[] } | null = null;
  // A newly opened editor builds on the tree parsed so far (the text in view) and the rest
  // once the parser has finished, so that it paints without parsing the whole text first.
  const build = (state: EditorState, claimed: Range[], parsedSoFar = false): VisualItem[] => {
    const scope = options.scope ? options.scope(state) : null;
    if (scope && scope.length === 0) {
      // Blocks mode without a bibliography: nothing to build, and no full parse for it.
      builtComplete = syntaxTreeAvailable(state, state.doc.length);
      return [];
    }
    // A scoped build needs only the bibliographies parsed so far (a key that the parse has just
    // reached one with does not wait for the rest): the parse's end builds it again.
    const soFar = parsedSoFar || !!scope;
    const tree = soFar ? null : ensureSyntaxTree(state, state.doc.length, parseBudget(fullParseBudgetMs));
    builtComplete = soFar ? syntaxTreeAvailable(state, state.doc.length) && syntaxTree(state).length >= state.doc.length : tree !== null;
    const definitions = options.context()?.definitions ?? null;
    const inScope = scope && scopeInputs(state, scope, claimed, definitions);
    if (scope && inScope && lastScoped && sameScopeInputs(lastScoped.inputs, inScope)) {
      const last = lastScoped;
      const places = last.items.map((item) => last.ranges.findIndex((range) => item.from >= range.from && item.to <= range.to));
      if (places.every((n) => n >= 0)) return last.items.map((item, i) => shiftItem(item, scope[places[i]!]!.from - last.ranges[places[i]!]!.from));
    }
    const items = buildVisualItems(state, {
      tree,
      claimed,
      claim: options.claim ?? null,
      scope,
      definitions,
    });
    lastScoped = scope && inScope ? { inputs: inScope, ranges: scope, items } : null;
    return items;
  };

  // The scope of a document version, read once per text and tree.
  const scopes = new WeakMap<object, { tree: Tree; ranges: readonly Range[] }>();
  const scopeOf = (state: EditorState): readonly Range[] | null => {
    // Only from the state's own tree, and only once that is the finished parse of the text. The
    // parser is not asked for more: for the state before a change it would parse a text no
    // state shows any more, and for the new one its scheduler parses on after the paint.
    const tree = syntaxTree(state);
    if (tree.length < state.doc.length) return null;
    const cached = scopes.get(state.doc);
    if (cached && cached.tree === tree) return cached.ranges;
    const ranges = options.scope!(state);
    scopes.set(state.doc, { tree, ranges });
    return ranges;
  };

  // The scope of a text whose tree is known to be that of the text before an edit, moved (letters
  // typed inside a word), kept as if read from the finished parse. Null while the parse is on.
  const movedScope = (state: EditorState, ranges: readonly Range[]): readonly Range[] | null => {
    const tree = syntaxTree(state);
    if (tree.length < state.doc.length) return null;
    scopes.set(state.doc, { tree, ranges });
    return ranges;
  };

  // A key paints first in the scoped layer: the value drawn is the last drawing mapped through
  // the key, every other field the exact value's, computed when first read; the build waits for
  // the frame after the paint (`blocks/idle.ts`), as the other Blocks layers' do. Also a letter
  // the layer moves with the text: moving its items and claimed ranges cost a letter typed far
  // from any bibliography about a third of a millisecond.
  const pendingRuns = new WeakMap<VisualValue, KeyRun<VisualValue>>();
  const noValue = {} as VisualValue;
  // What such a value takes from the exact one: all but the drawing.
  const exactFields = {
    items: 0, key: 0, shown: 0, model: 0, atomic: 0, found: 0, version: 0, spans: 0, complete: 0, typed: 0, fresh: 0, opened: 0,
    definitions: 0, collapsed: 0, unclosed: 0, treeDrawn: 0, pendingScope: 0,
  } satisfies Record<Exclude<keyof VisualValue, "split">, 0>;
  const exactNames = Object.keys(exactFields) as (keyof typeof exactFields)[];
  let exactUpdate: (old: VisualValue, tr: Transaction) => VisualValue = (old) => old;
  // A run's keys are all typed or deleted text (what the update asks of its events).
  const exactValue = (run: KeyRun<VisualValue>): VisualValue => exactUpdate(run.origin, run.keys === 1 ? run.step : Object.assign(run.step, { isUserEvent: () => true }));
  const pendingValue = (previous: VisualValue, tr: Transaction, run?: KeyRun<VisualValue>): VisualValue => {
    const next = KeyRun.after(run, previous, tr, exactValue);
    const value = { split: mapSplit(previous.split, tr.changes) } as VisualValue;
    readingExact(value, next, exactNames);
    pendingRuns.set(value, next);
    return value;
  };
  const leavingKeys = (update: (old: VisualValue, tr: Transaction) => VisualValue) => {
    if (!scoped) return update;
    exactUpdate = update;
    return (old: VisualValue, tr: Transaction): VisualValue => {
      const run = pendingRuns.get(old);
      if (deferrableKey(tr) && (!run || KeyRun.joins(run))) return pendingValue(old, tr, run);
      return update(run ? run.value : old, tr);
    };
  };

  // A scoped layer draws only inside its scope: an edit outside it that leaves the scope where
  // it was moves the items and decorations with the text. Null when a build is needed.
  // Before the parse has reached the end (a key on a busy machine), the scope is taken to move
  // with the text rather than parsing the whole text for it: the finished parse checks it.
  const mapOutsideScope = (tr: Transaction, old: VisualValue, claimed: Range[], typed: Range[], fresh: number[]): VisualValue | null => {
    if (!old.complete) return null;
    const verified = scopeOf(tr.startState);
    const before = verified ?? (old.pendingScope?.doc === tr.startState.doc ? old.pendingScope.ranges : null);
    const moved = (ranges: readonly Range[]) => ranges.map((range) => ({ from: tr.changes.mapPos(range.from, 1), to: tr.changes.mapPos(range.to, -1) }));
    const finished = (verified && keepsScope(tr) ? movedScope(tr.state, moved(verified)) : null) ?? scopeOf(tr.state);
    const after = finished ?? (before && moved(before));
    if (!before || !after || before.length !== after.length) return null;
    let clear = true;
    tr.changes.iterChangedRanges((fromA, toA) => {
      if (before.some((range) => fromA <= range.to && toA >= range.from)) clear = false;
    });
    if (!clear || !before.every((range, n) => tr.changes.mapPos(range.from, 1) === after[n]!.from && tr.changes.mapPos(range.to, -1) === after[n]!.to)) return null;
    // The claimed ranges in each scope range are its old ones moved. The change lies outside
    // every scope range, so a range met a scope range before it exactly when it does after.
    // Both lists are sorted and apart: those meeting a scope range are found by halving.
    const meeting = (ranges: readonly Range[], part: Range) => {
      let end = firstRangeEndingAfter(ranges, part.from - 1);
      const start = end;
      while (end < ranges.length && ranges[end]!.from <= part.to) end++;
      return ranges.slice(start, end);
    };
    for (let n = 0; n < before.length; n++) {
      const was = meeting(old.spans, before[n]!);
      const now = meeting(claimed, after[n]!);
      if (was.length !== now.length || was.some((range, i) => now[i]!.from !== tr.changes.mapPos(range.from, -1) || now[i]!.to !== tr.changes.mapPos(range.to, 1))) return null;
    }
    // The items move as runs, as on the unscoped letter path: mapping each one costs a letter
    // typed beside a long bibliography as much as its length.
    const mapping = quickMapping(tr);
    const span = changeSpan(tr);
    const shift = { edge: firstChangeStart(tr), toA: span ? span.toA : Infinity, delta: span ? span.delta : 0, mapping };
    const items = old.items.mapped(shift.edge, shift.toA, shift.delta, mapping);
    const collapsed = old.collapsed.map((range) => mapRange(range, mapping));
    const shown = revealSignature(tr.state, items, { found: [], typed, fresh, stable: stableCarets(tr.state) }, true, collapsed);
    if (shown !== old.shown) return null;
    return {
      ...old,
      // The key names the claimed ranges the value holds (a stale one rebuilt everything on the
      // next caret move), here only once it is asked for.
      key: keyFromSpans,
      items,
      model: shiftedPieceModel(
        old.model,
        items,
        shift,
        old.model.folds.map((fold) => ({ from: mapping.mapPos(fold.from, 1), to: mapping.mapPos(fold.to, -1) })),
      ),
      split: mapSplit(old.split, tr.changes),
      atomic: old.atomic.map(tr.changes),
      spans: claimed,
      typed,
      fresh,
      found: [],
      collapsed,
      pendingScope: finished ? undefined : { doc: tr.state.doc, ranges: after },
    };
  };

  // Whether the scope after a change is other than the one before it moved with the text, as far
  // as the finished parse tells (not while the parse runs).
  const scopeChanged = (tr: Transaction, old: VisualValue): boolean => {
    const before = scopeOf(tr.startState) ?? (old.pendingScope?.doc === tr.startState.doc ? old.pendingScope.ranges : null);
    const after = scopeOf(tr.state);
    if (!before || !after) return false;
    const maps = (pos: number, now: number) => tr.changes.mapPos(pos, -1) === now || tr.changes.mapPos(pos, 1) === now;
    return before.length !== after.length || !before.every((range, n) => maps(range.from, after[n]!.from) && maps(range.to, after[n]!.to));
  };

  // A change that leaves definitions alone rebuilds only its paragraphs; the rest of the
  // items move with the text. Null when a full build is needed.
  const buildAround = (tr: Transaction, old: VisualValue, claimed: Range[]): Around | null => {
    if (options.scope || !old.complete) return null;
    const change = soleChange(tr.changes);
    if (!change) return null;
    const { fromA, fromB, toB, delta } = change;
    const state = tr.state;
    const tree = ensureSyntaxTree(state, state.doc.length, parseBudget(fullParseBudgetMs));
    if (!tree) return null;
    const built = buildVisualItemsAround(state, { tree, claimed, claim: options.claim ?? null, definitions: options.context()?.definitions ?? null }, { from: fromB, to: toB });
    if (!built || built.items.some(isAcronym) || built.from > fromA) return null;
    const oldTo = built.to - delta;
    const before = tr.startState.sliceDoc(built.from, oldTo);
    const after = state.sliceDoc(built.from, built.to);
    if (!selfContained(before) || !selfContained(after) || farReaching.test(before) || farReaching.test(after) || /^\s*[[{]/.test(before) || /^\s*[[{]/.test(after)) return null;
    // The text around the paragraphs must parse as before: an unclosed group or formula can
    // change the tree far from them, on either side.
    const oldTree = syntaxTree(tr.startState);
    if (oldTree.length < tr.startState.doc.length || !sameNodesOutside(tr.startState, oldTree, oldTo, state, tree, built.from, built.to, tr.changes)) return null;
    // Those wholly before the paragraphs stay and those wholly after move, as runs of the old
    // list; only the items between are looked at one by one.
    const list = old.items;
    const first = Math.min(list.firstReaching(built.from), list.firstFrom(built.from));
    const last = list.firstFrom(oldTo + 1);
    const kept: VisualItem[] = [];
    const moved: VisualItem[] = [];
    for (let index = first; index < last; index++) {
      const item = list.at(index);
      if (item.to <= built.from && item.from < built.from) kept.push(item);
      else if (item.from >= oldTo && item.to > oldTo) moved.push(shiftItem(item, delta));
      else if (item.from < built.from || item.to > oldTo || isAcronym(item)) return null;
    }
    builtComplete = true;
    const between = kept.concat(built.items, moved);
    const items = new VisualItems([...list.slice(0, first), { list: between, from: 0, to: between.length, delta: 0, shift: 0 }, ...list.slice(last, list.length, delta)]);
    // Each part is in order; only where they meet can the order break (an empty item at the end).
    const order = (a: VisualItem, b: VisualItem) => a.from - b.from || b.to - a.to;
    const joins = [first + kept.length - 1, first + kept.length + built.items.length - 1];
    if (joins.some((at) => at >= 0 && at + 1 < items.length && order(items.at(at), items.at(at + 1)) > 0)) {
      return { items: itemList([...items.all].sort(order)), from: built.from, to: built.to, delta };
    }
    return { items, from: built.from, to: built.to, delta };
  };

  type Rest = { found: Range[]; typed: Range[]; fresh: number[]; opened: Range | null; version: number; complete?: boolean };
  const inputOf = (state: EditorState, claimed: Range[], rest: Rest): DecorationInput => ({
      claimed,
      found: rest.found,
      typed: rest.typed,
      fresh: rest.fresh,
      opened: rest.opened,
      version: rest.version,
      options: decorationOptions,
      actions,
      complete: rest.complete ?? syntaxTreeAvailable(state, state.doc.length),
      stable: stableCarets(state),
    });
  const decorate = (state: EditorState, items: VisualItems, claimed: Range[], rest: Rest): VisualValue =>
    buildVisualDecorations(state, items, inputOf(state, claimed, rest));

  // After a paragraph rebuild only the lines around it are drawn anew (null when they cannot
  // be drawn alone).
  const redrawAround = (tr: Transaction, old: VisualValue, around: Around, claimed: Range[], rest: Rest): VisualValue | null => {
    const state = tr.state;
    const carets = [...liveCarets(state), ...stableCarets(state), ...[...liveCarets(tr.startState), ...stableCarets(tr.startState)].map((pos) => tr.changes.mapPos(pos))];
    const window = drawingWindow(state, around.items, claimed, [{ from: around.from, to: around.to }], carets);
    return window && redrawWindow(old, tr.changes, around.delta, state, around.items, inputOf(state, claimed, rest), window);
  };

  const drawn = (view: EditorView) => {
    const value = view.state.field(field, false);
    return value === undefined ? Decoration.none : drawnPart(view, value.split.inline);
  };
  const field: StateField<VisualValue> = StateField.define<VisualValue>({
    create(state) {
      const claimed = claimedOf(state);
      const items = itemList(build(state, claimed, true));
      return decorate(state, items, claimed, { found: [], typed: [], fresh: [], opened: null, version: 0, complete: builtComplete });
    },
    update: leavingKeys((old, tr) => {
      const state = tr.state;
      // Items moved while the parse was unfinished: once it has finished, built again if the
      // scope is not where they were moved to (or they were moved on by another path).
      let scopeMoved = false;
      if (old.pendingScope && !tr.docChanged) {
        const now = scopeOf(state);
        if (now) {
          scopeMoved = old.pendingScope.doc !== state.doc || !sameRanges(now, old.pendingScope.ranges);
          old = { ...old, pendingScope: undefined };
        }
      }
      let found = old.found;
      let typed = old.typed;
      let opened = old.opened && tr.docChanged ? mapRange(old.opened, tr.changes) : old.opened;
      let revealed: Range | null = null;
      let foundChanged = false;
      for (const effect of tr.effects) {
        if (effect.is(addFound)) {
          found = mergeRanges([...found, effect.value]);
          foundChanged = true;
        } else if (effect.is(clearFound)) {
          if (found.length > 0) foundChanged = true;
          found = [];
        } else if (effect.is(revealItem)) {
          revealed = effect.value;
        } else if (effect.is(openRun)) {
          opened = effect.value;
        }
      }
      if (opened && (tr.selection || tr.docChanged)) {
        const first = state.doc.lineAt(opened.from).from;
        const last = state.doc.lineAt(opened.to).to;
        if (!state.selection.ranges.some((range) => range.head >= first && range.head <= last)) opened = null;
      }
      const openedChanged = (opened === null) !== (old.opened === null) || (!!opened && !!old.opened && !sameRanges([opened], [old.opened]));
      if (tr.docChanged && found.length > 0) {
        found = found.map((range) => mapRange(range, tr.changes)).filter((range) => range.to > range.from);
      }
      if (tr.selection && found.length > 0) {
        const kept = found.filter((range) => state.selection.ranges.some((sel) => sel.from <= range.to && sel.to >= range.from));
        if (kept.length !== found.length) foundChanged = true;
        found = kept;
      }
      if (tr.docChanged) typed = typed.map((range) => mapRange(range, tr.changes));
      if (revealed) typed = [...typed, revealed];
      const carets = liveCarets(state);
      const added: Range[] = [];
      if (!scoped && tr.docChanged && (tr.isUserEvent("input") || tr.isUserEvent("delete"))) {
        tr.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
          if (carets.some((caret) => caret >= fromB - 1 && caret <= toB + 1)) added.push({ from: fromB, to: toB });
        });
        typed = [...typed, ...added];
      }
      let fresh = old.fresh;
      if (tr.docChanged) {
        let next = fresh.map((pos) => tr.changes.mapPos(pos));
        if (tr.isUserEvent("input") || tr.isUserEvent("delete")) {
          tr.changes.iterChanges((_fromA, _toA, fromB, _toB, inserted) => {
            const text = inserted.toString();
            for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) next.push(fromB + i + 1);
          });
        }
        const heads = new Set(state.selection.ranges.map((range) => state.doc.lineAt(range.head).from));
        next = [...new Set(next)].filter((pos) => pos <= state.doc.length && state.doc.lineAt(pos).from === pos && heads.has(pos));
        if (next.length !== fresh.length || next.some((pos, n) => pos !== fresh[n])) fresh = next;
      } else if (tr.selection && fresh.length > 0) {
        const heads = new Set(state.selection.ranges.map((range) => state.doc.lineAt(range.head).from));
        const next = fresh.filter((pos) => heads.has(pos));
        if (next.length !== fresh.length) fresh = next;
      }
      const refresh =
        refreshesRendering(tr) || changesLiveMath(tr) || (options.context()?.definitions ?? null) !== old.definitions;
      const claimed = tr.docChanged || refresh || claimsMoved(tr) ? claimedOf(state) : (old.spans as Range[]);
      if (scoped && tr.docChanged && !refresh && !revealed && !openedChanged && found.length === 0 && old.found.length === 0) {
        const moved = mapOutsideScope(tr, old, claimed, typed, fresh);
        if (moved) return moved;
      }
      const key = claimedKey(claimed);
      const treeChanged = syntaxTree(state) !== syntaxTree(tr.startState);

      let items: VisualItems = old.items;
      let rebuiltItems = false;
      // Items mapped from a build on a complete tree are as good as that build.
      let complete: boolean | undefined = old.complete;
      let mappedAll: VisualValue | null = null;
      let around: Around | null = null;
      // A scope that moved otherwise than the text, or went, needs the items built again.
      const fast = tr.docChanged && !refresh && !revealed && !openedChanged && !(scoped && scopeChanged(tr, old)) ? fastPathApplies(tr, old) : null;
      if (fast) {
        const mapping = quickMapping(tr);
        const edge = firstChangeStart(tr);
        const span = changeSpan(tr);
        items = old.items.mapped(edge, span ? span.toA : Infinity, span ? span.delta : 0, mapping);
        const mappedKey = claimedKey((old.spans as Range[]).map((range) => mapRange(range, tr.changes)));
        // A range another layer claimed or gave up takes its items out of the scope or gives them back.
        if (scoped && mappedKey !== key) {
          items = itemList(build(state, claimed));
          complete = builtComplete;
        }
        const touchesAdded = itemsNear(items, added).some((index) => items.at(index).kind !== "wrap");
        typed = pruneTyped(typed, items, carets);
        const collapsed =
          fast === "map" ? old.collapsed.map((range) => mapRange(range, mapping))
          : fast === "runs" && !scoped ? runsAfterEdit(tr, old, items, claimed, editLines(state, carets, typed, fresh, scoped))
          : null;
        if (collapsed && !touchesAdded && mappedKey === key) {
          const shown = revealSignature(state, items, { found, typed, fresh, stable: stableCarets(state) }, scoped, collapsed);
          if (fast === "map" ? shown === old.shown : withoutRuns(shown) === withoutRuns(old.shown)) {
            mappedAll = {
              ...old,
              key,
              items,
              shown,
              model: shiftedPieceModel(
                old.model,
                items,
                { edge, toA: span ? span.toA : Infinity, delta: span ? span.delta : 0, mapping },
                old.model.folds.map((fold) => ({ from: mapping.mapPos(fold.from, 1), to: mapping.mapPos(fold.to, -1) })),
              ),
              split: mapSplit(old.split, tr.changes),
              atomic: old.atomic.map(tr.changes),
              spans: claimed,
              typed,
              fresh,
              found,
              collapsed,
            };
            return mappedAll;
          }
        }
        // The mapped items are a fresh build's: only the lines around the change need drawing.
        if (span && mappedKey === key) around = { items, from: span.fromB, to: span.toB, delta: span.delta };
        rebuiltItems = true;
      } else if (tr.docChanged || (treeChanged && !old.complete) || key !== keyOf(old) || refresh || scopeMoved) {
        const mappedKey = tr.docChanged && !refresh && claimedKey((old.spans as Range[]).map((range) => mapRange(range, tr.changes)));
        around = mappedKey === key ? buildAround(tr, old, claimed) : null;
        items = around ? around.items : itemList(build(state, claimed));
        rebuiltItems = true;
        complete = builtComplete;
      }
      if (!rebuiltItems) typed = pruneTyped(typed, items, carets);
      else if (items !== old.items) typed = pruneTyped(typed, items, carets);
      const typedSame = sameRanges(typed, old.typed);
      const version = refresh ? old.version + 1 : old.version;
      if (!rebuiltItems && !openedChanged && !foundChanged && typedSame && !(treeChanged && (!old.complete || !old.treeDrawn))) {
        const focusEffect = tr.effects.some((effect) => effect.is(focusChanged) || effect.is(freezeCarets));
        if (!tr.selection && !focusEffect) return fresh === old.fresh ? old : { ...old, fresh };
        const shown = revealSignature(state, items, { found, typed, fresh, stable: stableCarets(state) }, scoped, old.collapsed);
        if (shown === old.shown) return fresh === old.fresh ? old : { ...old, fresh };
      }
      // A caret move that changes what shows draws only the lines around the carets.
      if (!rebuiltItems && !tr.docChanged && old.complete) {
        const head = state.selection.main.head;
        around = { items, from: head, to: head, delta: 0 };
      }
      const rest = { found, typed, fresh, opened, version, complete };
      return (around && redrawAround(tr, old, around, claimed, rest)) || decorate(state, items, claimed, rest);
    }),
    provide: (self) => [
      EditorView.decorations.from(self, (value) => value.split.layout),
      EditorView.decorations.of(drawn),
      renderedLayers.of(drawn),
      EditorView.atomicRanges.of((view) => view.state.field(self, false)?.atomic ?? Decoration.none),
      scoped ? [pendingLayers.of((state) => pendingRuns.has(state.field(self, false) ?? noValue)), layerSettler] : [],
    ],
  });


  const itemAt = (view: EditorView, element: HTMLElement): { item: VisualItem; index: number } | null => {
    let pos: number;
    try {
      pos = view.posAtDOM(element);
    } catch {
      return null;
    }
    const items = view.state.field(field).items.all;
    const wanted = element.classList.contains("cm-chip-cite")
      ? "cite"
      : element.classList.contains("cm-chip-ref")
        ? "ref"
        : element.classList.contains("cm-visual-footnote")
          ? "footnote"
          : null;
    const eligible = (item: VisualItem) =>
      item.kind !== "wrap" && item.kind !== "glyph" && item.kind !== "style" && item.kind !== "layout" && (!wanted || item.kind === wanted);
    let found = -1;
    for (let index = 0; index < items.length; index++) if (items[index]!.from === pos && eligible(items[index]!)) { found = index; break; }
    if (found < 0) for (let index = 0; index < items.length; index++) if (items[index]!.from <= pos && items[index]!.to > pos && eligible(items[index]!)) { found = index; break; }
    if (found < 0) for (let index = 0; index < items.length; index++) if (items[index]!.from === pos && items[index]!.kind !== "style") { found = index; break; }
    return found < 0 ? null : { item: items[found]!, index: found };
  };

  const innerPosition = (item: VisualItem) =>
    item.kind === "math" ? item.contentFrom : Math.min(item.from + 1, item.to);

  actions = {
    select(view, element, open) {
      const hit = itemAt(view, element);
      if (!hit || (hit.item.kind !== "cite" && hit.item.kind !== "ref" && hit.item.kind !== "footnote")) return;
      const { item } = hit;
      if (open) {
        view.dispatch({
          selection: EditorSelection.single(item.from, item.to),
          effects: openReferencePopover.of({ kind: item.kind, from: item.from, to: item.to }),
          userEvent: "select",
        });
      } else {
        view.dispatch({ selection: EditorSelection.single(item.from, item.to), userEvent: "select" });
        view.focus();
      }
    },
    enter(view, element) {
      const hit = itemAt(view, element);
      if (!hit) return;
      const { item } = hit;
      view.dispatch({
        selection: scoped ? EditorSelection.cursor(innerPosition(item)) : EditorSelection.single(item.from, item.to),
        userEvent: "select.pointer",
      });
      view.focus();
    },
    reveal(view, element) {
      const hit = itemAt(view, element);
      if (!hit) return;
      const { item } = hit;
      view.dispatch({
        selection: EditorSelection.cursor(innerPosition(item)),
        effects: revealItem.of({ from: item.from, to: item.to }),
        userEvent: "select",
      });
      view.focus();
    },
    place(view, element, after) {
      const hit = itemAt(view, element);
      if (!hit) return;
      view.dispatch({ selection: EditorSelection.cursor(after ? hit.item.to : hit.item.from), userEvent: "select.pointer" });
      view.focus();
    },
    definition(view, element) {
      const hit = itemAt(view, element);
      const context = options.context();
      if (!hit || !context?.openDefinition) return;
      const { item } = hit;
      if ((item.kind === "macro" || item.kind === "render") && item.definition) context.openDefinition(item.definition);
    },
    macro(view, element) {
      const hit = itemAt(view, element);
      const context = options.context();
      if (!hit || !context) return;
      const { item } = hit;
      if ((item.kind === "macro" || item.kind === "render") && item.definition) showMacroPopover(view, item.from, item.to, item.definition, context, !scoped);
    },
  };

  const popovers = referencePopovers({
    items: (state) => state.field(field, false)?.items.all ?? [],
    references: () => options.references?.() ?? null,
    context: () => options.context() ?? { citation: () => null, label: () => null },
    reveal: (view, from, to) => {
      const item = view.state.field(field).items.all.find((candidate) => candidate.from === from && candidate.to === to);
      if (!item) return;
      view.dispatch({ selection: EditorSelection.cursor(innerPosition(item)), effects: revealItem.of({ from, to }), userEvent: "select" });
      view.focus();
    },
  });

  const enter = (view: EditorView): boolean => {
    const state = view.state;
    if (state.selection.ranges.length !== 1) return false;
    const range = state.selection.main;
    const value = state.field(field);
    if (!range.empty) {
      const item = value.items.all.find((candidate) => candidate.from === range.from && candidate.to === range.to && candidate.kind !== "wrap" && candidate.kind !== "style" && candidate.kind !== "glyph" && candidate.kind !== "layout" && candidate.kind !== "hint");
      if (!item) return false;
      if (item.kind === "cite" || item.kind === "ref" || item.kind === "footnote") {
        view.dispatch({ effects: openReferencePopover.of({ kind: item.kind, from: item.from, to: item.to }), userEvent: "select" });
        return true;
      }
      if ((item.kind === "macro" || item.kind === "render") && item.definition) {
        const context = options.context();
        if (!context) return false;
        showMacroPopover(view, item.from, item.to, item.definition, context, false);
        return true;
      }
      if (scoped) return false;
      if (item.kind === "math") {
        const math = mathAt(state, item.from + 1);
        if (!math || !options.edit) return false;
        const start = view.coordsAtPos(item.from);
        const end = view.coordsAtPos(item.to);
        const rect = start ? new DOMRect(start.left, start.top, Math.max(1, (end?.right ?? start.left) - start.left), Math.max(1, (end?.bottom ?? start.bottom) - start.top)) : null;
        options.edit(math, rect);
        return true;
      }
      view.dispatch({ selection: EditorSelection.cursor(innerPosition(item)), effects: revealItem.of({ from: item.from, to: item.to }), userEvent: "select" });
      return true;
    }
    const heading = headingEnter(state, value.items.all);
    if (heading) {
      view.dispatch(heading);
      return true;
    }
    if (scoped) return false;
    return paragraphEnter(view, value.items.all, value.spans, false);
  };

  const dollar = EditorView.inputHandler.of((view, from, to, text) => {
    if (scoped || text !== "$" || view.composing || !options.insertMath) return false;
    const state = view.state;
    const range = state.selection.main;
    if (state.selection.ranges.length !== 1 || !range.empty || range.head !== from || to !== from) return false;
    if (state.sliceDoc(from - 1, from) !== "$" || /[\\$]/.test(state.sliceDoc(from - 2, from - 1)) || state.sliceDoc(from, from + 1) === "$") return false;
    const without = state.update({ changes: { from: from - 1, to: from } }).state;
    if (positionContext(without, from - 1) !== "text") return false;
    view.dispatch({ changes: { from: from - 1, to: from }, selection: EditorSelection.cursor(from - 1), userEvent: "delete.backward" });
    options.insertMath(view, from - 1);
    return true;
  });

  const at = EditorView.inputHandler.of((view, from, to, text) => {
    if (scoped || text !== "@" || view.composing || !options.references?.()) return false;
    const state = view.state;
    const range = state.selection.main;
    if (state.selection.ranges.length !== 1 || !range.empty || range.head !== from || to !== from) return false;
    const before = state.sliceDoc(from - 1, from);
    if (before !== "" && !/[\s(\[~]/.test(before)) return false;
    if (positionContext(state, from) !== "text") return false;
    const value = state.field(field);
    if (value.spans.some((span) => from >= span.from && from <= span.to)) return false;
    if (value.items.all.some((item) => item.kind !== "wrap" && item.kind !== "style" && item.from < from && from < item.to)) return false;
    view.dispatch({
      changes: { from, insert: "@" },
      selection: EditorSelection.cursor(from + 1),
      effects: openReferencePopover.of({ kind: "insert", from, to: from + 1 }),
      userEvent: "input.type",
    });
    return true;
  });

  const pressHandlers = EditorView.domEventHandlers({
    mousedown(event, view) {
      if (event.button !== 0) return false;
      const stable = stableCarets(view.state);
      view.dispatch({ effects: freezeCarets.of(stable) });
      const release = () => {
        window.removeEventListener("mouseup", release, true);
        window.removeEventListener("blur", release);
        if (view.state.field(caretFreeze, false)?.frozen) view.dispatch({ effects: freezeCarets.of(null) });
      };
      window.addEventListener("mouseup", release, true);
      window.addEventListener("blur", release);
      return false;
    },
  });

  const openModifierPress = EditorView.domEventHandlers({
    mousedown(event, view) {
      if (event.button !== 0 || !isOpenModifier(event)) return false;
      const context = options.context();
      if (!context?.openDefinition) return false;
      const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
      if (pos === null) return false;
      const item = view.state.field(field).items.all.find((candidate) => (candidate.kind === "macro" || candidate.kind === "render") && candidate.definition && candidate.from <= pos && candidate.to >= pos);
      if (!item || (item.kind !== "macro" && item.kind !== "render") || !item.definition) return false;
      event.preventDefault();
      context.openDefinition(item.definition);
      return true;
    },
  });

  const focusTracker = EditorView.focusChangeEffect.of((_state, focusing) => focusChanged.of(focusing));

  const keys = Prec.high(
    keymap.of([
      { key: "ArrowRight", run: horizontalMove(field, true, false), shift: horizontalMove(field, true, true) },
      { key: "ArrowLeft", run: horizontalMove(field, false, false), shift: horizontalMove(field, false, true) },
      ...(scoped
        ? []
        : [
            { key: "ArrowDown", run: verticalMove(field, true, false), shift: verticalMove(field, true, true) },
            { key: "ArrowUp", run: verticalMove(field, false, false), shift: verticalMove(field, false, true) },
          ]),
      { key: "Backspace", run: deletePiece(field, false) },
      { key: "Delete", run: deletePiece(field, true) },
      { key: "Enter", run: enter },
      ...(scoped ? [] : [{ key: "Shift-Enter", run: (view: EditorView) => paragraphEnter(view, view.state.field(field).items.all, view.state.field(field).spans, true) }]),
      {
        key: "Escape",
        run: (view: EditorView) => {
          if (!view.state.field(popovers.field, false)) return false;
          view.dispatch({ effects: closeReferencePopover.of(null) });
          return true;
        },
      },
    ]),
  );

  const reveal = revealProviders.of((state, from, to) => {
    const value = state.field(field, false);
    if (!value) return [];
    return value.items.all.some((item) => item.kind !== "style" && item.from < Math.max(to, from + 1) && item.to > from) ? [addFound.of({ from, to })] : [];
  });
  const closeFind = findCloseProviders.of((state) => ((state.field(field, false)?.found.length ?? 0) > 0 ? [clearFound.of(null)] : []));

  const hover = visualHoverCards({
    items: (state) => state.field(field, false)?.items.all ?? [],
    drawn: (state, index) => {
      const value = state.field(field, false);
      if (!value) return false;
      const item = value.items.at(index);
      let drawn = false;
      value.atomic.between(item.from, item.to, (from, to) => {
        if (from === item.from && to >= item.to) drawn = true;
      });
      return drawn;
    },
    context: options.context,
    references: () => options.references?.() ?? null,
  });

  const extension: Extension = [
    scoped ? [] : [EditorView.editorAttributes.of({ class: "cm-visual-mode" }), EditorView.scrollMargins.of(() => ({ top: 40, bottom: 72 })), caretScroll, caretBlink],
    caretFreeze,
    protectedMarks,
    focusTracker,
    pressHandlers,
    field,
    popovers.extension,
    macroPopoverField,
    dollar,
    at,
    keys,
    markupKeepingFilter(field),
    caretPlacementFilter(field, openRun),
    clipboardFilter(field),
    hover,
    Prec.high(openModifierPress),
    reveal,
    closeFind,
    visualTheme,
    visualRenderTheme,
  ];
  return { extension, field };
}

export function visualMode(options: VisualContext): Extension {
  preloadFormulaFonts();
  return createVisualMode(options).extension;
}
