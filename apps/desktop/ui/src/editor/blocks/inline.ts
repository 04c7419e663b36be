// Prose in Blocks mode: math typeset, headings and formats shown without their commands,
// citations and references as chips; whatever the caret touches shows its source.
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { soleChange } from "../theme/changedRange";
import { renderedLayers } from "../theme/headings";
import { EditorSelection, EditorState, Facet, Prec, StateEffect, StateField, type ChangeDesc, type ChangeSet, type Extension, type Range, type Text, type Transaction } from "@codemirror/state";
import type { Tree, TreeCursor } from "@lezer/common";
import { Decoration, EditorView, keymap, type DecorationSet } from "@codemirror/view";
import type { DefinitionsMap, MacroDefinition } from "../definitions/scan";
import { scanInlineItems, type InlineItem, type SkipTest } from "../queries/tree";
import type { RenderContext } from "../render/context";
import { changesLiveMath, displayLineSpan, liveLatex, liveMath } from "../render/live";
import { refreshesRendering } from "../render/live";
import { MathWidget, type MathEdit } from "../render/mathWidget";
import { macroPopoverField, showMacroPopover } from "../render/popovers/macro";
import { popoverTheme } from "../render/popovers/theme";
import { citationNoteText } from "../render/popovers/texts";
import { trailingPunctuation } from "../visual/punctuation";
import { emptySplit, joinSplit, mapSplit, splitDecorations, splitRanges, type SplitSet } from "../core/splitDecorations";
import { drawnWindows, setWithin } from "../visual/drawnPart";
import { fontSizeScale, fontSwitches } from "../render/vocabulary";
import { documentBody } from "../visual/ranges";
import { headingLabels } from "./headingLabels";
import { parsedToEnd } from "./render";
import { acronymCommands, scanBlocksMarkup, type MarkupItem } from "./markup";
import { changedTopSpan } from "./treeNodes";
import { blocksMarkupRules, ChipWidget, markupDecorations, noWrapMark, revealedChips, withPunctuation } from "./markupDecorations";
import { deferrableKey, idleWork, KeyRun, layerSettler, pendingLayers, readingExact, requestIdle, settles, viewportWork } from "./idle";
import { parsedSoFar } from "./parsed";
import { documentText } from "../core/documentText";

export { ChipWidget } from "./markupDecorations";

export function citationNotes(notes: readonly string[], context: RenderContext): { prenote?: string; postnote?: string } {
  const texts = notes.map((note) => citationNoteText(note, context.definitions));
  const result: { prenote?: string; postnote?: string } = {};
  const prenote = texts.length >= 2 ? texts[0] : undefined;
  const postnote = texts.length >= 2 ? texts[1] : texts[0];
  if (prenote) result.prenote = prenote;
  if (postnote) result.postnote = postnote;
  return result;
}

// `doc` is the whole text, or how to get it: only a citation style that counts notes reads it.
export function chipText(item: Extract<InlineItem, { kind: "cite" | "ref" }>, context: RenderContext, doc: string | (() => string)): { text: string; resolved: boolean; title: string } {
  if (item.kind === "cite") {
    const labels = item.keys.map((key) => context.citation(key));
    const whole = typeof doc === "string" ? () => doc : doc;
    const formatted = context.citations?.(item.keys, {
      command: item.command,
      from: item.from,
      get doc() {
        return whole();
      },
      ...citationNotes(item.notes, context),
    });
    return {
      text: formatted ?? labels.map((label, n) => label ?? item.keys[n]).join("; "),
      resolved: labels.every((label) => label !== null),
      title: item.keys.join(", "),
    };
  }
  const numbers = item.labels.map((label) => context.label(label));
  const text = numbers.map((number) => number ?? "??").join(", ");
  return { text: item.parenthesized ? `(${text})` : text, resolved: numbers.every((number) => number !== null), title: item.labels.join(", ") };
}

export interface InlineMacro {
  from: number;
  to: number;
  definition: MacroDefinition;
}

type ClaimTest = SkipTest;
export type RenderedItem = InlineItem | MarkupItem;

type CaretTest = (from: number, to: number) => boolean;
const never: CaretTest = () => false;

// What one document version renders to with no caret anywhere; the caret's lines are drawn
// over it on every selection change, so a caret move never rescans or redraws the rest.
interface InlineBase {
  doc: Text;
  tree: Tree;
  // The tree reached the end of the document when the items were scanned.
  complete: boolean;
  context: RenderContext;
  items: ItemList;
  drawing: Drawing;
  // Whole-line regions edited since they were last drawn here: the caret's lines are drawn
  // over the base after every edit, so an edit on them is drawn into the base only once the
  // caret leaves.
  stale: readonly { from: number; to: number }[];
  // The items and the drawing are those of a full scan before this position and absent after
  // it, until the rest is scanned while the editor is idle (a line start, or the text's end).
  reach: number;
  // No font declaration or acronym use anywhere in the text: what a scan finds after a line
  // start then depends on nothing before it but the tree. Found out when first needed.
  plain?: boolean;
  // The last base scanned to the end before keys that left the rest for idle time (an open
  // group runs to the end of the text until it is closed), with its state and the changes
  // since: once the edit is balanced again the tree after it is that base's again.
  earlier?: Earlier;
}

interface Earlier {
  base: InlineBase;
  state: EditorState;
  changes: ChangeSet;
  keys: number;
}

// What rescannedBase reads of a transaction.
interface Step {
  state: EditorState;
  startState: EditorState;
  changes: ChangeSet;
}

export interface InlineValue {
  decorations: DecorationSet;
  split: SplitSet;
  atomic: DecorationSet;
  base: InlineBase | null;
}

// A base's decorations, mapped through the edits since they were drawn only when read: letters
// typed on the caret's lines map the caret's drawing, and the base's is needed again only when
// the caret leaves.
class Drawing {
  private done: { split: SplitSet; atomic: DecorationSet } | null;

  private constructor(
    private readonly source: { split: SplitSet; atomic: DecorationSet },
    private readonly changes: ChangeDesc | null,
  ) {
    this.done = changes ? null : source;
  }

  static of(split: SplitSet, atomic: DecorationSet): Drawing {
    return new Drawing({ split, atomic }, null);
  }

  mapped(changes: ChangeDesc): Drawing {
    return this.done ? new Drawing(this.done, changes) : new Drawing(this.source, this.changes!.composeDesc(changes));
  }

  private get value(): { split: SplitSet; atomic: DecorationSet } {
    return (this.done ??= { split: mapSplit(this.source.split, this.changes!), atomic: this.source.atomic.map(this.changes!) });
  }

  get split(): SplitSet {
    return this.value.split;
  }

  get atomic(): DecorationSet {
    return this.value.atomic;
  }
}

// The value after letters typed inside a word (typedInWord): its block-level part moved at once,
// as the editor reads it on every update, the rest mapped only when read. The editor is given
// the inline part around the lines it draws, moved from the part given for `previous`.
class TypedValue implements InlineValue {
  private done: { inline: DecorationSet; atomic: DecorationSet; split?: SplitSet; decorations?: DecorationSet } | null = null;

  constructor(
    readonly layout: DecorationSet,
    private readonly source: { inline: DecorationSet; atomic: DecorationSet },
    private readonly sinceSource: ChangeDesc,
    readonly base: InlineBase,
    public previous: InlineValue | null,
    readonly changes: ChangeDesc,
  ) {}

  // The value after `changes`, more letters typed inside the word.
  static after(value: InlineValue, base: InlineBase, changes: ChangeDesc): TypedValue {
    // Only the step from the last value is needed (its part is drawn from that one's).
    if (value instanceof TypedValue) value.previous = null;
    if (value instanceof TypedValue && !value.done) return new TypedValue(value.layout.map(changes), value.source, value.sinceSource.composeDesc(changes), base, value, changes);
    return new TypedValue(value.split.layout.map(changes), { inline: value.split.inline, atomic: value.atomic }, changes, base, value, changes);
  }

  private get parts() {
    return (this.done ??= { inline: this.source.inline.map(this.sinceSource), atomic: this.source.atomic.map(this.sinceSource) });
  }

  get split(): SplitSet {
    return (this.parts.split ??= { layout: this.layout, inline: this.parts.inline });
  }

  get decorations(): DecorationSet {
    return (this.parts.decorations ??= joinSplit(this.split));
  }

  get atomic(): DecorationSet {
    return this.parts.atomic;
  }
}

// The inline part handed to the editor per typed value, with the windows it covers.
const drawnParts = new WeakMap<InlineValue, { part: DecorationSet; windows: readonly { from: number; to: number }[] }>();

// The inline decorations the editor is given. While letters are typed, those around the lines
// it draws, the last part moved along while it still covers them: mapping the whole set per
// letter cost more than the rest of the layer. Else the whole set, which a caret move draws
// over without a copy.
function drawnInline(view: EditorView, value: InlineValue): DecorationSet {
  if (!(value instanceof TypedValue)) return value.split.inline;
  const windows = drawnWindows(view.state, view.viewport, (pos) => view.lineBlockAt(pos));
  const covers = (outer: readonly { from: number; to: number }[]) => windows.every((window) => outer.some((range) => range.from <= window.from && range.to >= window.to));
  const own = drawnParts.get(value);
  if (own && covers(own.windows)) return own.part;
  let next: { part: DecorationSet; windows: readonly { from: number; to: number }[] } | null = null;
  if (value.previous) {
    const last = drawnParts.get(value.previous);
    const changes = value.changes;
    // One step back only: older values are not kept alive.
    value.previous = null;
    if (last) {
      const moved = last.windows.map((range) => ({ from: changes.mapPos(range.from, 1), to: changes.mapPos(range.to, -1) }));
      if (covers(moved)) next = { part: last.part.map(changes), windows: moved };
    }
  }
  next ??= { part: setWithin(value.split.inline, windows), windows };
  drawnParts.set(value, next);
  return next.part;
}

const emptyValue: InlineValue = { decorations: Decoration.none, split: emptySplit, atomic: Decoration.none, base: null };

// The whole text as one string: the editor's kept text where the state has it, else joined
// once per document.
const docTexts = new WeakMap<Text, string>();

function joinedText(doc: Text): string {
  let text = docTexts.get(doc);
  if (text === undefined) docTexts.set(doc, (text = doc.toString()));
  return text;
}

function docText(state: EditorState): string {
  return state.field(documentText, false) ?? joinedText(state.doc);
}

function scanItems(state: EditorState, definitions: DefinitionsMap | null, claim?: ClaimTest): RenderedItem[] {
  const items: RenderedItem[] = scanInlineItems(state, 0, state.doc.length, claim);
  for (const item of scanBlocksMarkup(state, claim ?? (() => false), definitions)) items.push(item);
  return items.sort((a, b) => a.from - b.from);
}

// A run of consecutive items stored `shift` short of where they are, with their own `from`
// and `to` kept in typed arrays (the items come in many shapes, and reading positions off
// thousands of them was slow) and the largest `to` up to each of them.
interface Chunk {
  readonly items: readonly RenderedItem[];
  readonly froms: Int32Array;
  readonly tos: Int32Array;
  readonly reach: Int32Array;
  readonly shift: number;
}

function prefixReach(tos: Int32Array): Int32Array {
  const reach = new Int32Array(tos.length);
  let max = -2147483648;
  for (let i = 0; i < tos.length; i++) reach[i] = max = Math.max(max, tos[i]!);
  return reach;
}

function makeChunk(items: readonly RenderedItem[], shift: number): Chunk {
  const froms = new Int32Array(items.length);
  const tos = new Int32Array(items.length);
  items.forEach((item, i) => {
    froms[i] = item.from;
    tos[i] = item.to;
  });
  return { items, froms, tos, reach: prefixReach(tos), shift };
}

// Items [start, end) of a chunk, moved by `delta`; the arrays are shared.
function sliceChunk(chunk: Chunk, start: number, end: number, delta: number): Chunk {
  if (start === 0 && end === chunk.items.length) return delta === 0 ? chunk : { ...chunk, shift: chunk.shift + delta };
  const tos = chunk.tos.subarray(start, end);
  return {
    items: chunk.items.slice(start, end),
    froms: chunk.froms.subarray(start, end),
    tos,
    // The largest `to` up to an item of a prefix is the chunk's own.
    reach: start === 0 ? chunk.reach.subarray(0, end) : prefixReach(tos),
    shift: chunk.shift + delta,
  };
}

// Two neighbouring chunks as one, stored with the larger one's shift.
function joinChunks(a: Chunk, b: Chunk): Chunk {
  const shift = a.items.length >= b.items.length ? a.shift : b.shift;
  const items: RenderedItem[] = [];
  for (const chunk of [a, b]) for (const item of chunk.items) items.push(chunk.shift === shift ? item : shiftItem(item, chunk.shift - shift));
  return makeChunk(items, shift);
}

const chunkSize = 256;

// The items of a document version in order of `from`, in chunks that each keep their own
// shift: an edit rewrites the chunks around it and moves those after it by changing their
// shift, so a keystroke costs about the size of a chunk, not of the whole list.
export class ItemList {
  // The index of each chunk's first item, and one past the last item.
  private readonly starts: Int32Array;
  // The largest `to` of the items up to the end of each chunk.
  private readonly reaches: Float64Array;

  private constructor(
    private readonly chunks: readonly Chunk[],
    private readonly size: number,
  ) {
    const starts = new Int32Array(chunks.length + 1);
    const reaches = new Float64Array(chunks.length);
    let count = 0;
    let max = -1;
    chunks.forEach((chunk, c) => {
      starts[c] = count;
      count += chunk.items.length;
      max = Math.max(max, chunk.reach[chunk.reach.length - 1]! + chunk.shift);
      reaches[c] = max;
    });
    starts[chunks.length] = count;
    this.starts = starts;
    this.reaches = reaches;
  }

  // `size`: items per chunk (small ones in tests).
  static of(items: RenderedItem[], size = chunkSize): ItemList {
    const chunks: Chunk[] = [];
    for (let i = 0; i < items.length; i += size) chunks.push(makeChunk(items.slice(i, i + size), 0));
    return new ItemList(chunks, size);
  }

  get length(): number {
    return this.starts[this.chunks.length]!;
  }

  // The chunk holding item `i`.
  private chunkAt(i: number): number {
    let low = 0;
    let high = this.chunks.length - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (this.starts[mid]! <= i) low = mid;
      else high = mid - 1;
    }
    return low;
  }

  from(i: number): number {
    const c = this.chunkAt(i);
    const chunk = this.chunks[c]!;
    return chunk.froms[i - this.starts[c]!]! + chunk.shift;
  }

  to(i: number): number {
    const c = this.chunkAt(i);
    const chunk = this.chunks[c]!;
    return chunk.tos[i - this.starts[c]!]! + chunk.shift;
  }

  at(i: number): RenderedItem {
    const c = this.chunkAt(i);
    const chunk = this.chunks[c]!;
    const item = chunk.items[i - this.starts[c]!]!;
    return chunk.shift !== 0 ? shiftItem(item, chunk.shift) : item;
  }

  // The items where they are.
  all(): RenderedItem[] {
    const items: RenderedItem[] = [];
    for (const chunk of this.chunks) for (const item of chunk.items) items.push(chunk.shift !== 0 ? shiftItem(item, chunk.shift) : item);
    return items;
  }

  // Index of the first item whose `from` is at least `pos` (`after`: past `pos`).
  firstFrom(pos: number, after = false): number {
    const before = (from: number) => from < pos || (after && from === pos);
    // The last chunk starting before `pos`, then the place in it.
    let low = 0;
    let high = this.chunks.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      const chunk = this.chunks[mid]!;
      if (before(chunk.froms[0]! + chunk.shift)) low = mid + 1;
      else high = mid;
    }
    if (low === 0) return 0;
    const chunk = this.chunks[low - 1]!;
    let first = 0;
    let last = chunk.items.length;
    while (first < last) {
      const mid = (first + last) >> 1;
      if (before(chunk.froms[mid]! + chunk.shift)) first = mid + 1;
      else last = mid;
    }
    return this.starts[low - 1]! + first;
  }

  // The largest `to` of the items up to `i`.
  private reach(i: number): number {
    const c = this.chunkAt(i);
    const chunk = this.chunks[c]!;
    return Math.max(c > 0 ? this.reaches[c - 1]! : -1, chunk.reach[i - this.starts[c]!]! + chunk.shift);
  }

  // Indices of the items that overlap [from, to] (inclusive ends), in order. Walked back chunk
  // by chunk: an item reaching far back makes the walk long.
  overlapping(from: number, to: number): number[] {
    const found: number[] = [];
    const last = this.firstFrom(to, true) - 1;
    if (last < 0) return found;
    for (let c = this.chunkAt(last), j = last - this.starts[c]!; c >= 0; c--, j = c >= 0 ? this.chunks[c]!.items.length - 1 : 0) {
      const chunk = this.chunks[c]!;
      const start = this.starts[c]!;
      const earlier = c > 0 ? this.reaches[c - 1]! : -1;
      for (; j >= 0; j--) {
        if (earlier < from && chunk.reach[j]! + chunk.shift < from) return found.reverse();
        if (chunk.tos[j]! + chunk.shift >= from) found.push(start + j);
      }
    }
    return found.reverse();
  }

  reachBefore(index: number): number {
    return index > 0 ? this.reach(index - 1) : -1;
  }

  // The list after an edit: the items before `headEnd` where they are, except those in
  // `replaced` (null drops one), then `inserted`, then the items from `tailStart` on moved by
  // `delta`.
  edited(headEnd: number, replaced: ReadonlyMap<number, RenderedItem | null>, inserted: readonly RenderedItem[], tailStart: number, delta: number): ItemList {
    let low = headEnd;
    for (const i of replaced.keys()) if (i < low) low = i;
    const length = this.length;
    const out: Chunk[] = [];
    const first = low < length ? this.chunkAt(low) : this.chunks.length;
    for (let c = 0; c < first; c++) out.push(this.chunks[c]!);
    const before = out.length;
    if (first < this.chunks.length && low > this.starts[first]!) out.push(sliceChunk(this.chunks[first]!, 0, low - this.starts[first]!, 0));
    const middle: RenderedItem[] = [];
    for (let i = low; i < headEnd; i++) {
      const replacement = replaced.get(i);
      if (replacement === undefined) middle.push(this.at(i));
      else if (replacement) middle.push(replacement);
    }
    for (const item of inserted) middle.push(item);
    if (middle.length > 0) out.push(makeChunk(middle, 0));
    let after = this.chunks.length;
    const moved = out.length;
    if (tailStart < length) {
      const c = this.chunkAt(tailStart);
      out.push(sliceChunk(this.chunks[c]!, tailStart - this.starts[c]!, this.chunks[c]!.items.length, delta));
      after = c + 1;
    }
    const touched = out.length;
    for (let c = after; c < this.chunks.length; c++) out.push(delta === 0 ? this.chunks[c]! : { ...this.chunks[c]!, shift: this.chunks[c]!.shift + delta });
    // Small pieces left around the edit are joined with a neighbour, so that the chunks stay
    // about their size however many places are edited; never across the edit, where the next
    // keystroke would cut them again.
    const joined: Chunk[] = out.slice(0, Math.max(0, before - 1));
    const last = Math.min(out.length, touched + 1);
    for (let c = joined.length; c < last; c++) {
      const chunk = out[c]!;
      const previous = joined[joined.length - 1];
      if (previous && c !== moved && Math.min(previous.items.length, chunk.items.length) < this.size / 8 && previous.items.length + chunk.items.length <= this.size * 1.125) {
        joined[joined.length - 1] = joinChunks(previous, chunk);
      } else joined.push(chunk);
    }
    for (let c = last; c < out.length; c++) joined.push(out[c]!);
    return new ItemList(joined, this.size);
  }
}

// Whole lines around [from, to], grown until every item that reaches into them lies inside.
function lineRegion(doc: Text, items: ItemList, from: number, to: number): { from: number; to: number } {
  let start = doc.lineAt(from).from;
  let end = doc.lineAt(to).to;
  for (;;) {
    let grown = false;
    for (const i of items.overlapping(start, end)) {
      const itemFrom = items.from(i);
      const itemTo = items.to(i);
      if (itemFrom < start) (start = doc.lineAt(itemFrom).from), (grown = true);
      if (itemTo > end) (end = doc.lineAt(Math.min(itemTo, doc.length)).to), (grown = true);
    }
    if (!grown) return { from: start, to: end };
  }
}

function mergeRegions(regions: { from: number; to: number }[]): { from: number; to: number }[] {
  regions.sort((a, b) => a.from - b.from);
  const merged: { from: number; to: number }[] = [];
  for (const region of regions) {
    const last = merged[merged.length - 1];
    if (last && region.from <= last.to + 1) last.to = Math.max(last.to, region.to);
    else merged.push({ ...region });
  }
  return merged;
}

interface Drawn {
  decorations: Range<Decoration>[];
  atomic: Range<Decoration>[];
}

// Decorations of the given items (in order) and of the blank lines in [linesFrom, linesTo].
function draw(
  state: EditorState,
  items: readonly RenderedItem[],
  context: RenderContext,
  edit: MathEdit | null,
  touches: CaretTest,
  inside: CaretTest,
  revealed: readonly { from: number; to: number }[],
  linesFrom: number,
  linesTo: number,
): Drawn {
  const decorations: Range<Decoration>[] = [];
  const atomic: Range<Decoration>[] = [];
  // The whole text only where a citation's look depends on it (note styles count notes).
  let whole: string | null = null;
  const doc = () => (whole ??= docText(state));
  const macrosKey = JSON.stringify(context.macros);
  let last = -1;
  for (const item of items) {
    if (item.from < last) continue;
    if (item.kind === "cite" || item.kind === "ref") {
      if (revealed.some((range) => range.from < item.to && range.to > item.from)) continue;
      const shown = chipText(item, context, doc);
      const chip = Decoration.replace({ widget: new ChipWidget(shown.text, item.kind, shown.resolved, shown.title, item.to - item.from) });
      for (const range of withPunctuation(state, item.from, item.to, chip)) decorations.push(range);
      atomic.push(chip.range(item.from, item.to));
      last = item.to;
      continue;
    }
    if (item.kind === "math" || item.kind === "heading" || item.kind === "format") {
      if (touches(item.from, item.to)) {
        if (item.kind === "heading") decorations.push(Decoration.mark({ class: `cm-source-heading cm-rendered-heading-${item.level}` }).range(item.from, item.to));
        continue;
      }
      if (item.kind === "math") {
        const latex = liveLatex(state, item.from, item.to, item.latex);
        const number = item.label ? context.label(item.label) : null;
        const widget = new MathWidget(latex, item.display, number, context.macros, macrosKey, edit);
        const span = item.display ? displayLineSpan(state, item.from, item.to) : null;
        if (span) decorations.push(Decoration.replace({ widget, block: true }).range(span.from, span.to));
        else if (item.display && /\n/.test(state.sliceDoc(item.from, item.to))) continue;
        else for (const range of withPunctuation(state, item.from, item.to, Decoration.replace({ widget }))) decorations.push(range);
        last = item.to;
        continue;
      }
      const className = item.kind === "heading" ? `cm-rendered-heading cm-rendered-heading-${item.level}` : `cm-rendered-${item.style}`;
      if (item.contentFrom > item.from) decorations.push(Decoration.replace({}).range(item.from, item.contentFrom));
      if (item.contentTo > item.contentFrom) decorations.push(Decoration.mark({ class: className, inclusive: true }).range(item.contentFrom, item.contentTo));
      if (item.to > item.contentTo) decorations.push(Decoration.replace({}).range(item.contentTo, item.to));
      if (item.kind === "format") {
        const trailing = trailingPunctuation(state.sliceDoc(item.to, item.to + 40), 0);
        if (trailing > 0) {
          const content = state.sliceDoc(item.contentFrom, item.contentTo);
          const lastSpace = Math.max(content.lastIndexOf(" "), content.lastIndexOf("\t"), content.lastIndexOf("\n"));
          decorations.push(noWrapMark.range(item.contentFrom + lastSpace + 1, item.to + trailing));
        }
      }
      continue;
    }
    for (const range of markupDecorations(state, item, context, touches, inside)) decorations.push(range);
    if ((item.kind === "macro" || item.kind === "call" || item.kind === "acronym") && !inside(item.from, item.to)) last = item.to;
  }
  if (linesFrom <= linesTo) {
    for (let line = state.doc.lineAt(linesFrom); ; line = state.doc.line(line.number + 1)) {
      if (line.text.trim() === "" && !touches(line.from, line.to)) {
        decorations.push(Decoration.line({ class: "cm-blocks-blank-line" }).range(line.from));
        if (line.length > 0) decorations.push(Decoration.mark({ class: "cm-blocks-blank-text" }).range(line.from, line.to));
      }
      if (line.to >= linesTo || line.number === state.doc.lines) break;
    }
  }
  return { decorations, atomic };
}

function freshBase(state: EditorState, context: RenderContext, edit: MathEdit | null, claim: ClaimTest | undefined, items?: ItemList): InlineBase {
  const tree = syntaxTree(state);
  // Only as far as the parse is sure, and before the lines of any item running past that; the
  // rest once the parse gets there.
  let reach = items ? state.doc.length : parsedLimit(state);
  let all: RenderedItem[] | null = null;
  if (!items && reach < state.doc.length) {
    all = scanItems(state, context.definitions ?? null, claim);
    for (let cut = reach; ; reach = cut) {
      for (const item of all) if (item.from < cut && item.to > cut) cut = Math.min(cut, state.doc.lineAt(item.from).from);
      if (cut === reach) break;
    }
    all = all.filter((item) => item.from < reach);
  }
  const scanned = items ?? ItemList.of(all ?? scanItems(state, context.definitions ?? null, claim));
  const drawn = draw(state, scanned.all(), context, edit, never, never, [], 0, reach >= state.doc.length ? reach : reach - 1);
  return {
    doc: state.doc,
    tree,
    complete: parsedToEnd(state),
    context,
    items: scanned,
    drawing: Drawing.of(splitDecorations(drawn.decorations, state.doc, true), Decoration.set(drawn.atomic, true)),
    stale: [],
    reach,
  };
}

// What a scan carries from one place to the text after it: font declarations and acronym uses.
const carriedForward = new RegExp(
  `\\\\(?:${[...fontSwitches.keys(), ...fontSizeScale.keys(), ...acronymCommands].join("|")})(?![A-Za-z])`,
);

// `state`: where its text is the base's, its kept text is read.
function plainBase(base: InlineBase, state: EditorState): boolean {
  return base.plain ?? !carriedForward.test(state.doc === base.doc ? docText(state) : joinedText(base.doc));
}

// Asks the field to scan a slice more of a base not scanned to the end.
const scanRest = StateEffect.define<null>();

// Lines scanned past the edited one before the rest is left for idle time, and per idle slice.
const scanAhead = 400;
const idleSlice = 1500;

// Where the editor's viewport ended at its last update, in that update's text: a key scans
// only as far as the editor shows (and these lines more), the rest while idle. Without a view
// the fixed reach above holds.
interface Shown {
  doc: Text | null;
  to: number;
}
const shownMargin = 20;

// Asks the field to scan as far as the viewport now reaches, after it moved past the scan.
const scanShown = StateEffect.define<number>();

function shownEnd(shown: Shown | undefined, tr: Transaction): number | null {
  if (!shown || shown.doc !== tr.startState.doc) return null;
  return tr.changes.mapPos(Math.min(shown.to, tr.startState.doc.length), 1);
}

// The base with the items and drawing from `from` (a line start) on scanned again over the
// state's tree up to a line start about `ahead` lines past `target`, and nothing after it.
// `kept` holds the items before `from`, which no item crosses, with `split` and `atomic`
// already in the state's positions. Null when a scanned item crosses either end.
function scannedFrom(
  state: EditorState,
  base: InlineBase,
  kept: ItemList,
  split: SplitSet,
  atomic: DecorationSet,
  stale: readonly { from: number; to: number }[],
  from: number,
  target: number,
  ahead: number,
  claim: ClaimTest | undefined,
  edit: MathEdit | null,
): InlineBase | null {
  const doc = state.doc;
  const tree = syntaxTree(state);
  const limit = parsedLimit(state);
  let to = limit;
  // Cut at a blank line, where no item runs on, when one comes soon.
  const wanted = Math.min(doc.lines, doc.lineAt(Math.min(target, doc.length)).number + ahead);
  for (let number = wanted + 1, last = Math.min(doc.lines, wanted + 200); number <= last; number++) {
    const line = doc.line(number);
    if (line.from >= limit) break;
    if (number === last || line.text.trim() === "") {
      to = line.from;
      break;
    }
  }
  if (to < from) to = from;
  const found: RenderedItem[] = [];
  if (to > from) {
    const range = { from, to };
    for (const item of [...scanInlineItems(state, from, to, claim), ...scanBlocksMarkup(state, claim ?? (() => false), base.context.definitions ?? null, range)]) {
      if (item.from >= to || (item.from < from && item.to <= from)) continue;
      if (item.from < from || (item.to > to && to < doc.length)) return null;
      found.push(item);
    }
  }
  found.sort((x, y) => x.from - y.from);
  const headEnd = kept.firstFrom(from);
  const items = kept.edited(headEnd, new Map(), found, kept.length, 0);
  const drawn = draw(state, found, base.context, edit, never, never, [], from, to === doc.length ? to : to - 1);
  const parts = splitRanges(to > from ? drawn.decorations : [], doc);
  const rest = [{ from, to: doc.length }];
  const drawnSplit = { layout: redraw(split.layout, rest, parts.layout), inline: redraw(split.inline, rest, parts.inline) };
  const reach = to;
  return {
    ...base,
    doc,
    tree,
    complete: reach >= doc.length && parsedToEnd(state),
    items,
    drawing: Drawing.of(drawnSplit, redraw(atomic, rest, to > from ? drawn.atomic : [])),
    // What is scanned from `from` on is drawn afresh; stale lines before it still wait.
    stale: staleBefore(stale, from),
    reach,
    plain: true,
  };
}

// How far the parse of the state's tree is done; a tree the parser has since moved on from counts
// as far as it reaches.
function parsedThrough(state: EditorState, tree: Tree): number {
  const so = parsedSoFar(state);
  return so.tree === tree ? so.parsed : Math.min(tree.length, state.doc.length);
}

// Whether the scans can trust the tree past `reach`. The limit never passes what is parsed, so
// a parse that stops before `reach` answers without the tree's top-level nodes, whose walk is
// what a key costs while a parse stopped short (a letter's own parse stops past the view).
function parsedPast(state: EditorState, reach: number): boolean {
  const tree = syntaxTree(state);
  const parsed = parsedThrough(state, tree);
  return parsed > reach && limitOfParse(state, tree, parsed) > reach;
}

// How far the scans can trust the state's tree: the text's end once parsed through, else the
// start of the line holding where the parse stopped or, earlier, the top-level node reaching
// there, which a stopped parse closes early or takes whole from an older tree.
function parsedLimit(state: EditorState): number {
  const tree = syntaxTree(state);
  return limitOfParse(state, tree, parsedThrough(state, tree));
}

function limitOfParse(state: EditorState, tree: Tree, parsed: number): number {
  const doc = state.doc;
  if (parsed >= doc.length) return doc.length;
  const nodes = topNodes(state, tree);
  const cut = firstIndex(nodes.from.length, (i) => nodes.to[i]! >= parsed);
  return doc.lineAt(cut < nodes.from.length ? Math.min(parsed, nodes.from[cut]!) : parsed).from;
}

// A node reaching over `from` other than plain text, whose items before it are its text's.
function reachesOver(nodes: TopNodes, index: number, from: number): boolean {
  return index < nodes.from.length && nodes.from[index]! < from && !nodes.text[index];
}

// The top-level nodes of the two trees are the same before `from`, and none but plain text
// starting at the same place in both reaches over it.
function sameNodesBefore(now: TopNodes, before: TopNodes, from: number): boolean {
  if (now.start !== before.start || now.framed !== before.framed) return false;
  const [first] = nodesIn(now, from, from);
  const [oldFirst] = nodesIn(before, from, from);
  if (first !== oldFirst) return false;
  if (now.framed && first === 0) return false;
  if (reachesOver(now, first, from) || reachesOver(before, oldFirst, from)) return false;
  const crossing = (nodes: TopNodes, i: number) => i < nodes.from.length && nodes.from[i]! < from;
  if (crossing(now, first) !== crossing(before, first) || (crossing(now, first) && now.from[first] !== before.from[first])) return false;
  for (let i = 0; i < first; i++) if (now.from[i] !== before.from[i] || now.to[i] !== before.to[i] || now.type[i] !== before.type[i]) return false;
  return true;
}

// The start of the line holding `position` or, when the top-level nodes of either tree reach
// over it, of the first line of the earliest such node.
function restartPoint(state: EditorState, now: TopNodes, before: TopNodes, position: number): number {
  const doc = state.doc;
  let from = doc.lineAt(position).from;
  for (;;) {
    let grown = from;
    for (const nodes of [now, before]) {
      const [first] = nodesIn(nodes, from, from);
      if (reachesOver(nodes, first, from)) grown = Math.min(grown, nodes.from[first]!);
    }
    grown = doc.lineAt(Math.max(0, grown)).from;
    if (grown === from) return from;
    from = grown;
  }
}

// After an edit the parser has not finished over, or in a base not yet scanned to the end:
// the items before the edited paragraph are kept, the text from it scanned again up to some
// lines past the edit, and the rest left for idle time.
function resumedBase(base: InlineBase, tr: Transaction, claim: ClaimTest | undefined, edit: MathEdit | null, shown?: Shown): InlineBase | null {
  if (!plainBase(base, tr.startState)) return null;
  const state = tr.state;
  const doc = state.doc;
  const change = soleChange(tr.changes);
  if (!change) return null;
  const { fromA, fromB, toB } = change;
  // Still plain: a declaration lies within a line, and the edited lines are the only new ones.
  if (carriedForward.test(doc.sliceString(doc.lineAt(fromB).from, doc.lineAt(toB).to))) return null;
  const reach = base.reach >= tr.startState.doc.length ? doc.length : tr.changes.mapPos(base.reach, 1);
  const blank = (number: number) => doc.line(number).text.trim() === "";
  let line = doc.lineAt(fromB).number;
  while (line > 1 && !blank(line - 1)) line--;
  const now = topNodesAfter(tr, syntaxTree(state), base.tree);
  const before = topNodes(tr.startState, base.tree);
  const from = restartPoint(state, now, before, Math.min(doc.line(line).from, fromA));
  if (from > fromA || from > reach || !sameNodesBefore(now, before, from)) return null;
  const old = base.items;
  const headEnd = old.firstFrom(from);
  if (old.reachBefore(headEnd) > from) return null;
  const kept = old.edited(headEnd, new Map(), [], old.length, 0);
  const stale = base.stale.map((region) => ({ from: tr.changes.mapPos(region.from, -1), to: tr.changes.mapPos(region.to, 1) }));
  const drawing = base.drawing.mapped(tr.changes);
  const end = shownEnd(shown, tr);
  return scannedFrom(state, base, kept, drawing.split, drawing.atomic, stale, from, end === null ? toB : Math.max(toB, end), end === null ? scanAhead : shownMargin, claim, edit);
}

// A base not scanned to the end, when the parser's tree grew or the editor is idle: scanned
// again from where the trees first differ, and a slice further on idle.
// `upto`: as far as the viewport reaches, when it moved past the scan.
function grownBase(base: InlineBase, state: EditorState, idle: boolean, claim: ClaimTest | undefined, edit: MathEdit | null, upto?: number): InlineBase | null {
  if (!plainBase(base, state)) return null;
  const tree = syntaxTree(state);
  let from = base.reach;
  if (tree !== base.tree) {
    const now = topNodes(state, tree);
    const before = topNodes(state, base.tree);
    let differs = 0;
    while (differs < now.from.length && differs < before.from.length && now.from[differs] === before.from[differs] && now.to[differs] === before.to[differs] && now.type[differs] === before.type[differs]) differs++;
    if (differs < before.from.length) from = Math.min(from, before.from[differs]!);
    if (differs < now.from.length) from = Math.min(from, now.from[differs]!);
    from = restartPoint(state, now, before, Math.max(0, Math.min(from, state.doc.length)));
    if (!sameNodesBefore(now, before, from)) return null;
  }
  const old = base.items;
  const headEnd = old.firstFrom(from);
  if (old.reachBefore(headEnd) > from) return null;
  const kept = old.edited(headEnd, new Map(), [], old.length, 0);
  const next = scannedFrom(state, base, kept, base.drawing.split, base.drawing.atomic, base.stale, from, Math.max(from, base.reach, Math.min(upto ?? 0, state.doc.length)), idle ? idleSlice : upto === undefined ? 0 : shownMargin, claim, edit);
  return next && next.reach < base.reach ? null : next;
}

function joined(split: SplitSet): { split: SplitSet; decorations: DecorationSet } {
  return { split, decorations: joinSplit(split) };
}

// Replaces what `set` holds inside the regions by `added`.
function redraw(set: DecorationSet, regions: readonly { from: number; to: number }[], added: Range<Decoration>[]): DecorationSet {
  if (regions.length === 0) return set;
  const within = (from: number, to: number) => regions.some((region) => from >= region.from && to <= region.to);
  return set.update({
    filter: (from, to) => !within(from, to),
    filterFrom: regions[0]!.from,
    filterTo: regions[regions.length - 1]!.to,
    add: added,
    sort: true,
  });
}

function drawRegions(state: EditorState, base: InlineBase, regions: readonly { from: number; to: number }[], edit: MathEdit | null, touches: CaretTest, inside: CaretTest, revealed: readonly { from: number; to: number }[]): InlineValue {
  const decorations: Range<Decoration>[] = [];
  const atomic: Range<Decoration>[] = [];
  for (const region of regions) {
    const items = base.items.overlapping(region.from, region.to).map((i) => base.items.at(i));
    const drawn = draw(state, items, base.context, edit, touches, inside, revealed, region.from, region.to);
    for (const range of drawn.decorations) decorations.push(range);
    for (const range of drawn.atomic) atomic.push(range);
  }
  const parts = splitRanges(decorations, state.doc);
  const { split: drawn, atomic: drawnAtomic } = base.drawing;
  const split = { layout: redraw(drawn.layout, regions, parts.layout), inline: redraw(drawn.inline, regions, parts.inline) };
  return { ...joined(split), atomic: redraw(drawnAtomic, regions, atomic), base };
}

// The stale regions through a change, with the lines it edited.
function staleThrough(base: InlineBase, changes: ChangeDesc, edited: readonly { from: number; to: number }[]): { from: number; to: number }[] {
  return mergeRegions([...base.stale.map((region) => ({ from: changes.mapPos(region.from, -1), to: changes.mapPos(region.to, 1) })), ...edited]);
}

// The stale regions before `at`, cut short of it: what is scanned from there on is drawn afresh.
function staleBefore(stale: readonly { from: number; to: number }[], at: number): { from: number; to: number }[] {
  return stale.filter((region) => region.from < at).map((region) => ({ from: region.from, to: Math.min(region.to, Math.max(region.from, at - 1)) }));
}

function withCarets(state: EditorState, given: InlineBase, edit: MathEdit | null): InlineValue {
  const ranges = state.selection.ranges;
  const doc = state.doc;
  const carets = mergeRegions(ranges.map((range) => lineRegion(doc, given.items, range.from, range.to)));
  let base = given;
  if (base.stale.length > 0) {
    // Regions the caret's lines do not wholly cover are drawn into the base first, grown over
    // the items reaching into them now.
    const covered = (region: { from: number; to: number }) => carets.some((caret) => region.from >= caret.from && region.to <= caret.to);
    const due = base.stale.filter((region) => !covered(region));
    if (due.length > 0) {
      const regions = mergeRegions(due.map((region) => lineRegion(doc, base.items, region.from, Math.min(region.to, doc.length))));
      const drawn = drawRegions(state, { ...base, stale: [] }, regions, edit, never, never, []);
      base = { ...base, drawing: Drawing.of(drawn.split, drawn.atomic), stale: base.stale.filter(covered) };
    }
  }
  const touches = (from: number, to: number) => ranges.some((range) => (range.empty ? range.head >= from && range.head <= to : range.from >= from && range.to <= to));
  const inside = (from: number, to: number) => ranges.some((range) => (range.empty ? range.head > from && range.head < to : range.from >= from && range.to <= to));
  const revealed = state.field(revealedChips, false) ?? [];
  return drawRegions(state, base, carets, edit, touches, inside, revealed);
}

export function buildInline(state: EditorState, context: RenderContext | null, edit: MathEdit | null, claim?: ClaimTest): InlineValue {
  if (!context) return emptyValue;
  return withCarets(state, freshBase(state, context, edit, claim), edit);
}

const plainWord = /^[A-Za-z0-9]*$/;
const wordCharacter = /^[A-Za-z0-9]$/;
// Prose between words: letters and digits, single spaces and commas after a letter or digit.
// Two blanks make a gap; other punctuation is left to the scans.
const proseRun = /^[A-Za-z0-9](?:[A-Za-z0-9]|,(?=[A-Za-z0-9 ])| (?=[A-Za-z0-9]))*$/;

// Whether every change only edits the inside of a plain word or the prose between two words,
// so that the items can be mapped through it: letters, digits, single spaces and commas
// between letters and digits, not extending a control word or an environment name, not
// touching an item other than plain text, heading and format contents, not on a line whose
// look depends on its markup. A base not scanned to the end maps letters inside words only:
// other keys scan on past the edit.
let lastMaps: { base: InlineBase; tr: Transaction; maps: boolean } | null = null;
export function mapsThrough(base: InlineBase, tr: Transaction): boolean {
  if (lastMaps?.base === base && lastMaps.tr === tr) return lastMaps.maps;
  const maps = mapsThroughOnce(base, tr);
  lastMaps = { base, tr, maps };
  return maps;
}

function mapsThroughOnce(base: InlineBase, tr: Transaction): boolean {
  const prose = base.complete;
  const doc = tr.startState.doc;
  let safe = true;
  tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    if (!safe) return;
    const removed = doc.sliceString(fromA, toA);
    const typed = inserted.toString();
    if (!plainWord.test(removed) || (removed === "" && typed === "") || (!prose && !plainWord.test(typed))) return void (safe = false);
    // The run from the last letter or digit before the edit to the first after it, as typed.
    let start = fromA;
    while (prose && start > 0 && start > fromA - 2 && !wordCharacter.test(doc.sliceString(start - 1, start))) start--;
    const next = doc.sliceString(toA, toA + 1);
    // A line's end bounds the run as a letter after it does (a blank typed there is no run).
    const lineEnd = next === "" || next === "\n";
    if (start === 0 || !(lineEnd || wordCharacter.test(next)) || !proseRun.test(doc.sliceString(start - 1, fromA) + typed + (lineEnd ? "" : next))) return void (safe = false);
    const line = doc.lineAt(fromA);
    const before = doc.sliceString(Math.max(line.from, fromA - 100), fromA);
    if (/\\[A-Za-z@]*$/.test(before) || /\\(?:begin|end)\s*\{[^}]*$/.test(before)) return void (safe = false);
    for (const i of base.items.overlapping(line.from, line.to)) {
      const item = base.items.at(i);
      const overlaps = fromA <= item.to && toA >= item.from;
      switch (item.kind) {
        case "style":
          break;
        case "heading":
        case "format":
          if (overlaps && !(fromA > item.contentFrom && toA < item.contentTo)) safe = false;
          break;
        case "comment":
          if (item.whole || toA >= item.hideFrom) safe = false;
          break;
        case "line":
          safe = false;
          break;
        default:
          if (overlaps) safe = false;
      }
      if (!safe) return;
    }
  });
  return safe;
}

function mapItem(item: RenderedItem, changes: ChangeDesc): RenderedItem | null {
  const start = (pos: number) => changes.mapPos(pos, 1);
  const end = (pos: number) => changes.mapPos(pos, -1);
  switch (item.kind) {
    case "style": {
      const from = changes.mapPos(item.from, -1);
      const to = changes.mapPos(item.to, 1);
      return to > from ? { ...item, from, to } : null;
    }
    case "heading":
    case "format":
      return { ...item, from: start(item.from), to: end(item.to), contentFrom: changes.mapPos(item.contentFrom, -1), contentTo: changes.mapPos(item.contentTo, 1) };
    case "comment":
      return { ...item, from: start(item.from), to: end(item.to), signTo: start(item.signTo), coreFrom: start(item.coreFrom), coreTo: start(item.coreTo), hideFrom: start(item.hideFrom) };
    case "markup":
      return { ...item, from: start(item.from), to: end(item.to), hidden: item.hidden.map((piece) => ({ ...piece, from: start(piece.from), to: end(piece.to) })) };
    case "line":
      return { ...item, from: start(item.from), to: start(item.to) };
    default:
      return { ...item, from: start(item.from), to: end(item.to) };
  }
}

// An item wholly after the changes, moved by their length difference: the same positions
// mapItem maps.
function shiftItem(item: RenderedItem, d: number): RenderedItem {
  switch (item.kind) {
    case "heading":
    case "format":
      return { ...item, from: item.from + d, to: item.to + d, contentFrom: item.contentFrom + d, contentTo: item.contentTo + d };
    case "comment":
      return { ...item, from: item.from + d, to: item.to + d, signTo: item.signTo + d, coreFrom: item.coreFrom + d, coreTo: item.coreTo + d, hideFrom: item.hideFrom + d };
    case "markup":
      return { ...item, from: item.from + d, to: item.to + d, hidden: item.hidden.map((piece) => ({ ...piece, from: piece.from + d, to: piece.to + d })) };
    default:
      return { ...item, from: item.from + d, to: item.to + d };
  }
}

// Bases made by mappedBase, whose caret drawing may map along with them.
const mappedBases = new WeakSet<InlineBase>();

// The base of the next document version, mapped through a change that keeps the items: those
// before the changes kept, those after shifted, the rest mapped.
function mappedBase(base: InlineBase, tr: Transaction): InlineBase {
  let first = -1;
  let last = -1;
  tr.changes.iterChangedRanges((fromA, toA) => {
    if (first < 0) first = fromA;
    last = toA;
  });
  const delta = tr.changes.newLength - tr.changes.length;
  const tail = base.items.firstFrom(last, true);
  const replaced = new Map<number, RenderedItem | null>();
  for (const i of base.items.overlapping(first, last)) if (i < tail) replaced.set(i, mapItem(base.items.at(i), tr.changes));
  const items = base.items.edited(tail, replaced, [], tail, delta);
  const state = tr.state;
  const touched: { from: number; to: number }[] = [];
  tr.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => touched.push(lineRegion(state.doc, items, fromB, toB)));
  const regions = mergeRegions(touched);
  const reach = base.reach >= tr.startState.doc.length ? state.doc.length : tr.changes.mapPos(base.reach, 1);
  const next = { ...base, doc: state.doc, tree: syntaxTree(state), items, drawing: base.drawing.mapped(tr.changes), stale: staleThrough(base, tr.changes, regions), reach };
  mappedBases.add(next);
  return next;
}

// Whether every change ends on a line before `reach`, the end of what a base has scanned.
function editedBefore(changes: ChangeDesc, reach: number): boolean {
  let before = true;
  changes.iterChangedRanges((_fromA, toA) => {
    if (toA >= reach) before = false;
  });
  return before;
}

// The parser's finished tree of the whole text, if it has one.
function finishedTree(state: EditorState): Tree | null {
  return ensureSyntaxTree(state, state.doc.length, 0);
}

// The direct children of the document body (or of the whole text without one), per tree.
// In typed arrays, so that splicing those of a long body after each keystroke is a few copies.
export interface TopNodes {
  // The body's own start, and whether its first and last children are its begin and end.
  start: number;
  framed: boolean;
  from: Int32Array;
  to: Int32Array;
  type: Int32Array;
  // Plain text (1), which runs on over line ends.
  text: Uint8Array;
}

// Nodes gathered one by one, before they are put in typed arrays.
class NodeRun {
  readonly from: number[] = [];
  readonly to: number[] = [];
  readonly type: number[] = [];
  readonly text: number[] = [];
  add(cursor: TreeCursor): void {
    this.from.push(cursor.from);
    this.to.push(cursor.to);
    this.type.push(cursor.type.id);
    this.text.push(cursor.type.name === "Text" ? 1 : 0);
  }
}

// `head` of the old nodes, the run, then the old nodes from `tail` on moved by `delta`.
function joinNodes(start: number, framed: boolean, before: TopNodes | null, head: number, run: NodeRun, tail: number, delta: number): TopNodes {
  const tailCount = before ? before.from.length - tail : 0;
  const size = head + run.from.length + tailCount;
  const nodes: TopNodes = { start, framed, from: new Int32Array(size), to: new Int32Array(size), type: new Int32Array(size), text: new Uint8Array(size) };
  if (before && head > 0) {
    nodes.from.set(before.from.subarray(0, head));
    nodes.to.set(before.to.subarray(0, head));
    nodes.type.set(before.type.subarray(0, head));
    nodes.text.set(before.text.subarray(0, head));
  }
  nodes.from.set(run.from, head);
  nodes.to.set(run.to, head);
  nodes.type.set(run.type, head);
  nodes.text.set(run.text, head);
  if (before && tailCount > 0) {
    const at = head + run.from.length;
    nodes.type.set(before.type.subarray(tail), at);
    nodes.text.set(before.text.subarray(tail), at);
    for (let i = 0; i < tailCount; i++) {
      nodes.from[at + i] = before.from[tail + i]! + delta;
      nodes.to[at + i] = before.to[tail + i]! + delta;
    }
  }
  return nodes;
}

const topNodeCache = new WeakMap<Tree, TopNodes>();

// Trees whose top-level nodes were not needed yet, with the latest earlier tree whose were and
// the changes since: letters mapped through and trees the parser swapped in need none, and the
// next key that does splices them from there rather than walking a long body.
const nodeOrigins = new WeakMap<Tree, { tree: Tree; changes: ChangeDesc }>();

function noteTree(tr: Transaction): void {
  const tree = syntaxTree(tr.state);
  const old = syntaxTree(tr.startState);
  if (tree === old || topNodeCache.has(tree) || nodeOrigins.has(tree)) return;
  if (topNodeCache.has(old)) return void nodeOrigins.set(tree, { tree: old, changes: tr.changes.desc });
  const origin = nodeOrigins.get(old);
  if (origin) nodeOrigins.set(tree, { tree: origin.tree, changes: origin.changes.composeDesc(tr.changes.desc) });
}

function topNodes(state: EditorState, tree: Tree): TopNodes {
  const cached = topNodeCache.get(tree);
  if (cached) return cached;
  const origin = nodeOrigins.get(tree);
  const from = origin && topNodeCache.get(origin.tree);
  const nodes = (from && splicedTopNodes(state, tree, from, origin.tree, origin.changes)) || walkTopNodes(state, tree);
  topNodeCache.set(tree, nodes);
  return nodes;
}

export function walkTopNodes(state: EditorState, tree: Tree): TopNodes {
  const body = documentBody(state, tree);
  const parent = body.node ?? tree.topNode;
  const run = new NodeRun();
  const cursor = parent.cursor();
  if (cursor.firstChild()) {
    do run.add(cursor);
    while (cursor.nextSibling());
  }
  return joinNodes(parent.from, body.node !== null, null, 0, run, 0, 0);
}

// The top-level nodes of `tree`, a parse of the text after `changes`, from those of `oldTree`
// where the two trees agree: the nodes before the first place they differ are the old ones,
// those after the last moved by the change, and only the part between is walked. Null when
// the kept nodes are not where the new tree has them.
export function splicedTopNodes(state: EditorState, tree: Tree, before: TopNodes, oldTree: Tree, changes: ChangeDesc): TopNodes | null {
  const body = documentBody(state, tree);
  const parent = body.node ?? tree.topNode;
  if (parent.from !== before.start || (body.node !== null) !== before.framed) return null;
  // The top-level nodes are the named ones inside the body (or the document).
  let level = body.node ? 0 : 1;
  for (let node = body.node; node; node = node.parent) level++;
  const changed = changedTopSpan(oldTree, tree, changes, level);
  let low = changed ? changed.from : Infinity;
  let high = changed ? changed.to : -Infinity;
  changes.iterChangedRanges((_fromA, _toA, fromB, toB) => ((low = Math.min(low, fromB)), (high = Math.max(high, toB))));
  if (low > high) return before;
  const delta = changes.newLength - changes.length;
  const count = before.from.length;
  // Kept: the old nodes ending before `low`, the last of them not empty (an empty node found
  // by position could be passed over).
  let head = firstIndex(count, (i) => before.to[i]! >= low);
  while (head > 0 && before.from[head - 1] === before.to[head - 1]) head--;
  const run = new NodeRun();
  let cursor: TreeCursor;
  let more: boolean;
  if (head === 0) {
    cursor = parent.cursor();
    more = cursor.firstChild();
  } else {
    const last = parent.childAfter(before.from[head - 1]!);
    if (!last || last.from !== before.from[head - 1] || last.to !== before.to[head - 1] || last.type.id !== before.type[head - 1]) return null;
    cursor = last.cursor();
    more = cursor.nextSibling();
  }
  // Walked up to a node past `high` that is an old one moved: the rest are the old ones moved.
  let next = firstIndex(count, (i) => before.from[i]! + delta > high);
  for (; more; more = cursor.nextSibling()) {
    if (cursor.from > high) {
      while (next < count && before.from[next]! + delta < cursor.from) next++;
      if (next < count && before.from[next]! + delta === cursor.from && before.to[next]! + delta === cursor.to && before.type[next] === cursor.type.id) {
        return joinNodes(before.start, before.framed, before, head, run, next, delta);
      }
    }
    run.add(cursor);
  }
  return joinNodes(before.start, before.framed, before, head, run, count, 0);
}

// The first index below `count` where `test` holds, `test` being false and then true.
function firstIndex(count: number, test: (i: number) => boolean): number {
  let low = 0;
  let high = count;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (test(mid)) high = mid;
    else low = mid + 1;
  }
  return low;
}

// The top-level nodes of the tree of a state after `tr`, spliced from the start state's.
function topNodesAfter(tr: Step, tree: Tree, oldTree: Tree): TopNodes {
  const cached = topNodeCache.get(tree);
  if (cached) return cached;
  const nodes = splicedTopNodes(tr.state, tree, topNodes(tr.startState, oldTree), oldTree, tr.changes);
  if (!nodes) return topNodes(tr.state, tree);
  topNodeCache.set(tree, nodes);
  return nodes;
}

// Indices of the first and last node reaching into [from, to]; first > last when none does.
function nodesIn(nodes: TopNodes, from: number, to: number): [number, number] {
  let low = 0;
  let high = nodes.from.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (nodes.to[mid]! <= from) low = mid + 1;
    else high = mid;
  }
  let last = low - 1;
  while (last + 1 < nodes.from.length && nodes.from[last + 1]! < to) last++;
  return [low, last];
}

// Text whose effect reaches past its paragraph in the markup scan: font declarations (they
// style what follows), acronym uses (the first use is spelled out), the body's own edges and
// the bibliography, which another layer draws.
const farReaching = new RegExp(
  `\\\\(?:${[...fontSwitches.keys(), ...fontSizeScale.keys()].join("|")})(?![A-Za-z])|\\\\[Aa]c[A-Za-z]*|\\\\(?:begin|end)\\s*\\{\\s*(?:document|thebibliography)`,
);

// The base after an edit inside the prose of one stretch of top-level nodes: that stretch is
// scanned again and the other items kept or moved. Null when the tree outside the stretch is
// not the same as before, or something there depends on the stretch.
function rescannedBase(base: InlineBase, tr: Step, context: RenderContext, claim: ClaimTest | undefined): InlineBase | null {
  const change = soleChange(tr.changes);
  if (!change) return null;
  const { fromA, toA, fromB, toB, delta } = change;
  const state = tr.state;
  // Both states' own trees must be finished parses of their whole text (the scans read the
  // state's tree; a stopped parse can reach the end unfinished).
  const tree = syntaxTree(state);
  const oldTree = syntaxTree(tr.startState);
  // Otherwise only as far as both are sure: the new tree's parse and what the base has scanned
  // over the old one, which must be the tree the base was scanned over.
  const whole = base.complete && finishedTree(state) === tree && finishedTree(tr.startState) === oldTree;
  if (!whole && (base.tree !== oldTree || !(base.reach > toA))) return null;
  // (The nodes first: the parse's limit reads them, spliced from the old ones.)
  const now = topNodesAfter(tr, tree, oldTree);
  const bound = whole ? Infinity : Math.min(parsedLimit(state), base.reach >= tr.startState.doc.length ? state.doc.length : base.reach + delta);
  const before = topNodes(tr.startState, oldTree);
  if (now.start !== before.start || now.framed !== before.framed) return null;
  const doc = state.doc;
  const blank = (number: number) => doc.line(number).text.trim() === "";
  let firstLine = doc.lineAt(fromB).number;
  let lastLine = doc.lineAt(toB).number;
  while (firstLine > 1 && !blank(firstLine - 1)) firstLine--;
  while (lastLine < doc.lines && !blank(lastLine + 1)) lastLine++;
  let from = doc.line(firstLine).from;
  let to = doc.line(lastLine).to;
  // Grown over the nodes reaching into it, in the new tree and in the old one.
  let span = nodesIn(now, from, to);
  let oldSpan = nodesIn(before, from, to - delta);
  for (;;) {
    let grownFrom = from;
    let grownTo = to;
    if (span[0] <= span[1]) {
      grownFrom = Math.min(grownFrom, now.from[span[0]]!);
      grownTo = Math.max(grownTo, now.to[span[1]]!);
    }
    if (oldSpan[0] <= oldSpan[1]) {
      grownFrom = Math.min(grownFrom, before.from[oldSpan[0]]!);
      grownTo = Math.max(grownTo, before.to[oldSpan[1]]! + delta);
    }
    grownFrom = doc.lineAt(grownFrom).from;
    grownTo = doc.lineAt(Math.min(doc.length, grownTo)).to;
    if (grownFrom === from && grownTo === to) break;
    from = grownFrom;
    to = grownTo;
    span = nodesIn(now, from, to);
    oldSpan = nodesIn(before, from, to - delta);
  }
  const oldTo = to - delta;
  if (from > fromA || oldTo < toA) return null;
  if (now.framed && (span[0] === 0 || span[1] >= now.from.length - 1 || oldSpan[0] === 0 || oldSpan[1] >= before.from.length - 1)) return null;
  if (oldSpan[0] <= oldSpan[1] && (before.from[oldSpan[0]]! < from || before.to[oldSpan[1]]! > oldTo)) return null;
  // The same nodes before the stretch, and after it moved by the change (as far as the bound).
  if (span[0] !== oldSpan[0] || (whole && now.from.length - span[1] !== before.from.length - oldSpan[1])) return null;
  for (let i = 0; i < span[0]; i++) {
    if (now.from[i] !== before.from[i] || now.to[i] !== before.to[i] || now.type[i] !== before.type[i]) return null;
  }
  for (let i = span[1] + 1, j = oldSpan[1] + 1; i < now.from.length && now.from[i]! < bound; i++, j++) {
    if (j >= before.from.length || now.from[i] !== before.from[j]! + delta || now.to[i] !== before.to[j]! + delta || now.type[i] !== before.type[j]) return null;
  }
  if (farReaching.test(tr.startState.sliceDoc(from, oldTo)) || farReaching.test(state.sliceDoc(from, to))) return null;
  // Kept: the items before the stretch; dropped: those inside it; moved: the rest.
  const old = base.items;
  for (const i of old.overlapping(from, oldTo)) {
    const item = old.at(i);
    if (item.kind === "style") return null;
    if (!(item.from >= from && item.to <= oldTo) && item.to > from && item.from < oldTo) return null;
  }
  const headEnd = old.firstFrom(from);
  if (old.reachBefore(headEnd) > from) return null;
  let tailStart = headEnd;
  while (tailStart < old.length && old.to(tailStart) <= oldTo) tailStart++;
  // An empty item at the stretch's end sorted after one that leaves it would be found twice.
  for (let i = tailStart; i < old.length && old.from(i) <= oldTo; i++) if (old.to(i) <= oldTo) return null;
  const found: RenderedItem[] = [];
  const range = { from, to };
  for (const item of [...scanInlineItems(state, from, to, claim), ...scanBlocksMarkup(state, claim ?? (() => false), context.definitions ?? null, range)]) {
    if (item.from >= from && item.to <= to) found.push(item);
    else if (item.from < to && item.to > from) return null;
  }
  let items = old.edited(headEnd, new Map(), found.sort((x, y) => x.from - y.from), tailStart, delta);
  if (items.overlapping(from, to).some((i) => items.from(i) < from || items.to(i) > to)) return null;
  const drawing = base.drawing.mapped(tr.changes);
  const stale = staleThrough(base, tr.changes, [range]);
  if (whole) return { ...base, doc, tree, complete: true, items, drawing, stale, reach: doc.length };
  // The old items past the bound go, back to the start of the line of any running over it; so
  // does what was drawn there. Not when that leaves less than a stretch scanned from the edit
  // would reach.
  let reach = bound >= doc.length ? doc.length : doc.lineAt(bound).from;
  for (let cut = reach; reach < doc.length; reach = cut) {
    for (const i of items.overlapping(reach, reach)) if (items.from(i) < reach && items.to(i) > reach) cut = Math.min(cut, doc.lineAt(items.from(i)).from);
    if (cut === reach) break;
  }
  const wanted = doc.line(Math.min(doc.lines, doc.lineAt(toB).number + scanAhead / 2)).from;
  if (reach <= to || (reach < wanted && reach < parsedLimit(state))) return null;
  if (reach < doc.length) items = items.edited(items.firstFrom(reach), new Map(), [], items.length, 0);
  const oldReach = base.reach >= tr.startState.doc.length ? doc.length : base.reach + delta;
  const cleared = reach < oldReach ? [{ from: reach, to: doc.length }] : [];
  const kept = cleared.length > 0 ? Drawing.of({ layout: redraw(drawing.split.layout, cleared, []), inline: redraw(drawing.split.inline, cleared, []) }, redraw(drawing.atomic, cleared, [])) : drawing;
  return {
    ...base,
    doc,
    tree,
    complete: reach >= doc.length && parsedToEnd(state),
    items,
    drawing: kept,
    stale: staleBefore(stale, reach),
    reach,
  };
}

function nextBase(base: InlineBase | null, tr: Transaction, context: RenderContext | null, edit: MathEdit | null, claim: ClaimTest | undefined, shown?: Shown): InlineBase | null {
  if (!context) return null;
  const state = tr.state;
  if (!base || base.context !== context) {
    const keep = base && !tr.docChanged && base.complete && base.context.definitions === context.definitions ? base.items : undefined;
    return freshBase(state, context, edit, claim, keep);
  }
  if (tr.docChanged) {
    const next =
      ((base.complete || editedBefore(tr.changes, base.reach)) && mapsThrough(base, tr) ? mappedBase(base, tr) : null) ||
      rescannedAfterEarlier(base, tr, context, claim) ||
      rescannedBase(base, tr, context, claim) ||
      resumedBase(base, tr, claim, edit, shown) ||
      freshBase(state, context, edit, claim);
    return withEarlier(next, base, tr);
  }
  const idle = tr.effects.some((effect) => effect.is(scanRest));
  const upto = tr.effects.find((effect) => effect.is(scanShown))?.value as number | undefined;
  if ((syntaxTree(state) !== base.tree || idle || (upto !== undefined && upto > base.reach)) && !base.complete) return grownBase(base, state, idle, claim, edit, upto) ?? freshBase(state, context, edit, claim);
  if (refreshesRendering(tr) || changesLiveMath(tr)) return freshBase(state, context, edit, claim, base.reach >= state.doc.length ? base.items : undefined);
  return base;
}

const earlierKeys = 32;

// The base after a change remembers the last one scanned to the end while it is not itself.
function withEarlier(next: InlineBase, base: InlineBase, tr: Transaction): InlineBase {
  const full = next.reach >= next.doc.length;
  let earlier: Earlier | undefined;
  if (full) earlier = undefined;
  else if (base.reach >= base.doc.length && base.complete) earlier = { base, state: tr.startState, changes: tr.changes, keys: 1 };
  else if (base.earlier && base.earlier.keys < earlierKeys) earlier = { ...base.earlier, changes: base.earlier.changes.compose(tr.changes), keys: base.earlier.keys + 1 };
  if (earlier === next.earlier) return next;
  const { earlier: _dropped, ...rest } = next;
  return earlier ? { ...rest, earlier } : rest;
}

// Braces and dollars that open as many as they close.
function balanced(text: string): boolean {
  let depth = 0;
  let dollars = 0;
  for (let i = 0; i < text.length; i++) {
    const char = text[i];
    if (char === "\\") i++;
    else if (char === "{") depth++;
    else if (char === "}" && --depth < 0) return false;
    else if (char === "$") dollars++;
  }
  return depth === 0 && dollars % 2 === 0;
}

// A key that balances again what the keys since the earlier base opened: rescanned against
// that base, whose tree the new one matches outside the edit, not from the edit on.
function rescannedAfterEarlier(base: InlineBase, tr: Transaction, context: RenderContext, claim: ClaimTest | undefined): InlineBase | null {
  const earlier = base.earlier;
  if (!earlier || earlier.base.context !== context || earlier.base.doc !== earlier.state.doc) return null;
  const changes = earlier.changes.compose(tr.changes);
  const change = soleChange(changes);
  if (!change || !balanced(earlier.state.sliceDoc(change.fromA, change.toA)) || !balanced(tr.state.sliceDoc(change.fromB, change.toB))) return null;
  return rescannedBase(earlier.base, { state: tr.state, startState: earlier.state, changes }, context, claim);
}

// Whether some number in an item (a position of it or of its pieces) is `pos`.
function holdsPosition(item: RenderedItem, pos: number): boolean {
  for (const field of Object.values(item)) {
    if (field === pos) return true;
    if (Array.isArray(field)) for (const piece of field) if (piece && typeof piece === "object" && Object.values(piece).includes(pos)) return true;
  }
  return false;
}

// The value after keys typed at a caret between words, the base mapped through them: the
// caret's drawing mapped along, when drawing it again would draw the same. The caret moves
// from the insertion point to the end of the letters, so a test of the caret against any
// position other than the insertion point answers as before; no item may hold that position,
// and one holding the caret inside draws by the caret's line alone (comments), by whether
// the caret touches it (headings and formats, typed inside their text) or not by the caret
// at all (font scopes). Spaces are drawn from the text around them, so none may be on the line.
function typedInWord(value: InlineValue, base: InlineBase, tr: Transaction): InlineValue | null {
  const old = value.base;
  if (!old || !mappedBases.has(base)) return null;
  const before = tr.startState.selection;
  const after = tr.state.selection;
  if (before.ranges.length !== 1 || after.ranges.length !== 1 || !before.main.empty || !after.main.empty) return null;
  const change = soleChange(tr.changes);
  if (!change || change.fromA !== change.toA || before.main.head !== change.fromA || after.main.head !== change.toB) return null;
  if (refreshesRendering(tr) || changesLiveMath(tr) || tr.state.field(liveMath, false)) return null;
  if ((tr.state.field(revealedChips, false) ?? []).length > 0) return null;
  const at = change.fromA;
  const region = lineRegion(tr.startState.doc, old.items, at, at);
  const now = lineRegion(tr.state.doc, base.items, after.main.head, after.main.head);
  if (now.from !== region.from || now.to !== region.to + change.delta) return null;
  // The edited lines wait in the base to be drawn when the caret leaves, as withCarets leaves them.
  if (base.stale.some((stale) => stale.from < now.from || stale.to > now.to)) return null;
  const line = tr.startState.doc.lineAt(at);
  for (const i of old.items.overlapping(region.from, region.to)) {
    const item = old.items.at(i);
    if (holdsPosition(item, at)) return null;
    if (item.kind === "space" && item.from >= line.from && item.to <= line.to) return null;
    if (item.from < at && at < item.to) {
      if (item.kind === "heading" || item.kind === "format") {
        if (!(item.contentFrom < at && at < item.contentTo)) return null;
      } else if (item.kind !== "style" && item.kind !== "comment") return null;
    }
  }
  return TypedValue.after(value, base, tr.changes);
}

// Values left by keys whose rescan waits for the frame after their paint: the last drawing
// mapped through the keys, the items and atomic ranges the exact value's, computed when first read.
const pendingValues = new WeakMap<InlineValue, KeyRun<InlineValue>>();
// Per run (by its origin), the view's end when its first key came.
const runShown = new WeakMap<InlineValue, Shown>();

function pendingValue(previous: InlineValue, tr: Transaction, rescan: (origin: InlineValue, step: Transaction) => InlineValue): InlineValue {
  const run = KeyRun.after(pendingValues.get(previous), previous, tr, (run) => rescan(run.origin, run.step));
  const split = mapSplit(previous.split, tr.changes);
  let decorations: DecorationSet | null = null;
  const value = {
    split,
    get decorations() {
      return (decorations ??= joinSplit(split));
    },
  } as InlineValue;
  readingExact(value, run, ["atomic", "base"]);
  pendingValues.set(value, run);
  return value;
}

function inlinePending(value: InlineValue | undefined): boolean {
  return !!value && pendingValues.has(value);
}

// Whether a key maps the items (nextBase's first road) or leaves the layer as it is.
function mapsCheaply(value: InlineValue, tr: Transaction, context: RenderContext | null): boolean {
  const base = value.base;
  if (!context || !base || base.context !== context) return true;
  if (refreshesRendering(tr) || changesLiveMath(tr) || tr.state.field(liveMath, false)) return true;
  if (tr.state.field(revealedChips, false) !== tr.startState.field(revealedChips, false)) return true;
  return (base.complete || editedBefore(tr.changes, base.reach)) && mapsThrough(base, tr);
}

// A key that would rescan (and any key while earlier ones are pending) leaves the drawing
// mapped and the rescan for the frame after its paint; anything else starts from the exact value.
function updateInline(value: InlineValue, tr: Transaction, context: RenderContext | null, edit: MathEdit | null, claim: ClaimTest | undefined, shown?: Shown): InlineValue {
  noteTree(tr);
  const run = pendingValues.get(value);
  if (deferrableKey(tr) && (run ? KeyRun.joins(run) : !mapsCheaply(value, tr, context))) {
    const next = pendingValue(value, tr, (origin, step) => rebuiltInline(origin, step, context, edit, claim, runShown.get(origin)));
    // Where the view ended when the run's first key came, as that key itself would have read it.
    const started = pendingValues.get(next)!;
    if (shown && started.keys === 1) runShown.set(started.origin, { ...shown });
    return next;
  }
  return rebuiltInline(run ? run.value : value, tr, context, edit, claim, shown);
}

function rebuiltInline(value: InlineValue, tr: Transaction, context: RenderContext | null, edit: MathEdit | null, claim: ClaimTest | undefined, shown?: Shown): InlineValue {
  const base = nextBase(value.base, tr, context, edit, claim, shown);
  if (!base) return emptyValue;
  const revealedChanged = tr.state.field(revealedChips, false) !== tr.startState.field(revealedChips, false);
  if (base === value.base && !tr.selection && !revealedChanged) return value;
  return (!revealedChanged && typedInWord(value, base, tr)) || withCarets(tr.state, base, edit);
}

const headingTail = /^(?:\s*\\label\{[^}]*\})*\s*$/;

// A click right of a heading (past a trailing label) puts the caret at the end of its text.
function headingClickFilter(): Extension {
  return EditorState.transactionFilter.of((tr) => {
    if (!tr.isUserEvent("select.pointer") || tr.docChanged || !tr.selection) return tr;
    const selection = tr.newSelection;
    if (selection.ranges.length !== 1 || !selection.main.empty) return tr;
    const head = selection.main.head;
    const line = tr.startState.doc.lineAt(head);
    if (head !== line.to) return tr;
    const heading = scanInlineItems(tr.startState, line.from, line.to).find((item) => item.kind === "heading" && item.from >= line.from && item.to <= line.to);
    if (!heading || heading.kind !== "heading") return tr;
    if (tr.startState.selection.ranges.some((range) => range.from <= heading.to && range.to >= heading.from)) return tr;
    if (!headingTail.test(tr.startState.sliceDoc(heading.to, line.to))) return tr;
    return [tr, { selection: EditorSelection.cursor(heading.contentTo), sequential: true }];
  });
}

export const blocksMarkupTheme = EditorView.theme({
  ".cm-rendered-heading": { fontFamily: "var(--font-ui)", fontWeight: "600", color: "var(--ink)" },
  ".cm-rendered-heading-0, .cm-rendered-heading-1": { fontSize: "1.6em" },
  ".cm-rendered-heading-2": { fontSize: "1.35em" },
  ".cm-rendered-heading-3": { fontSize: "1.15em" },
  ".cm-rendered-heading-4, .cm-rendered-heading-5": { fontSize: "1.05em" },
  ".cm-rendered-bold": { fontWeight: "700" },
  ".cm-rendered-italic": { fontStyle: "italic" },
  ".cm-rendered-underline": { textDecoration: "underline" },
  ".cm-rendered-mono": { fontFamily: "var(--font-text)" },
  ".cm-chip": {
    borderRadius: "var(--radius-sm)", padding: "0 4px", background: "var(--accent-soft)", color: "var(--ink)", fontFamily: "var(--font-ui)",
    fontSize: "0.9em", cursor: "pointer",
  },
  ".cm-chip-unresolved": { color: "var(--err)", background: "var(--err-soft)" },
  ...blocksMarkupRules,
});

// Enter with the caret inside a rendered macro opens its popover instead of breaking the line.
function macroEnter(field: StateField<InlineValue>, context: () => RenderContext | null): Extension {
  return Prec.high(
    keymap.of([
      {
        key: "Enter",
        run(view) {
          const selection = view.state.selection;
          if (selection.ranges.length !== 1 || !selection.main.empty) return false;
          const head = selection.main.head;
          const items = view.state.field(field).base?.items;
          const macro = (items?.overlapping(head, head).map((i) => items.at(i)) ?? []).find(
            (item): item is Extract<MarkupItem, { kind: "macro" | "call" }> => (item.kind === "macro" || item.kind === "call") && head > item.from && head < item.to,
          );
          const current = context();
          if (!macro || !current) return false;
          showMacroPopover(view, macro.from, macro.to, macro.definition, current, false);
          return true;
        },
      },
    ]),
  );
}

const inlineFields = Facet.define<StateField<InlineValue>>();

// Scans the rest of a base left short after an edit, a slice at a time while the editor is idle.
// Whether the parse reaches past the scan is asked only once idle: while a key's parse stops
// short, telling costs a walk of the tree's top-level nodes.
function restScanner(field: StateField<InlineValue>) {
  const left = (state: EditorState) => {
    const value = state.field(field, false);
    if (inlinePending(value)) return null;
    const base = value?.base;
    return base && base.reach < state.doc.length ? base : null;
  };
  return idleWork(
    (state) => {
      const base = left(state);
      return !!base && parsedPast(state, base.reach);
    },
    scanRest,
    requestIdle,
    (state) => left(state) !== null,
  );
}

// Notes the viewport after each update; when it reaches past what is scanned (a scroll, or a
// taller screen), scans what it shows before the next paint rather than when idle.
function shownTracker(field: StateField<InlineValue>, shown: Shown) {
  return viewportWork(
    (view) => {
      const state = view.state;
      if (inlinePending(state.field(field, false))) return false;
      const base = state.field(field, false)?.base;
      return !!base && base.reach < state.doc.length && base.reach < view.viewport.to && parsedPast(state, base.reach);
    },
    (view) => scanShown.of(view.viewport.to),
    {
      when: (update) => update.viewportChanged || update.docChanged || settles(update.transactions),
      note: (view) => ((shown.doc = view.state.doc), (shown.to = view.viewport.to)),
    },
  );
}

// The rendered-prose value of a state, when the layer is on.
export function inlineRendering(state: EditorState): InlineValue | null {
  const field = state.facet(inlineFields)[0];
  return field ? state.field(field, false) ?? null : null;
}

export function blocksInlineRendering(context: () => RenderContext | null, enabled = true, edit: MathEdit | null = null, claim?: ClaimTest): Extension {
  if (!enabled) return [];
  const shown: Shown = { doc: null, to: 0 };
  const drawn = (view: EditorView) => {
    const value = view.state.field(field, false);
    return value ? drawnInline(view, value) : Decoration.none;
  };
  const field: StateField<InlineValue> = StateField.define<InlineValue>({
    create: (state) => buildInline(state, context(), edit, claim),
    update: (value, tr) => updateInline(value, tr, context(), edit, claim, shown),
    provide: (self) => [
      EditorView.decorations.from(self, (value) => (value instanceof TypedValue ? value.layout : value.split.layout)),
      EditorView.decorations.of(drawn),
      renderedLayers.of(drawn),
      EditorView.atomicRanges.of((view) => view.state.field(self).atomic),
      restScanner(self),
      shownTracker(self, shown),
      pendingLayers.of((state) => inlinePending(state.field(self, false))),
      layerSettler,
    ],
  });
  return [revealedChips, field, inlineFields.of(field), headingClickFilter(), blocksMarkupTheme, macroPopoverField, popoverTheme, macroEnter(field, context), headingLabels];
}
