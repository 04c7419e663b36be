// Visual items turned into what the editor draws: marks, replacements with widgets, line
// classes, and the pieces caret motion walks. Each item is either rendered or shown as its
// source, by the reveal rule: the document reads as prose, and markup shows where the writer
// is working.
import { documentText } from "../core/documentText";
import { splitDecorations, splitRanges, type SplitSet } from "../core/splitDecorations";
import { FoldedRunWidget, MarkupLabelWidget, RemarkWidget, markupLabel, planLineFolds } from "./folds";
import { openRun } from "./mode";
import type { ChangeDesc, EditorState, Range as DecorationRange, Text } from "@codemirror/state";
import { syntaxTree } from "@codemirror/language";
import { Decoration, type DecorationSet } from "@codemirror/view";
import type { DefinitionsMap } from "../definitions/scan";
import { positionContext } from "../document/input";
import type { RenderContext } from "../render/context";
import { latexPlainText } from "../render/characters";
import { displayLineSpan, liveLatex } from "../render/live";
import { MathWidget, type MathEdit } from "../render/mathWidget";
import type { VisualFontState } from "../render/style";
import { punctuationSpan, quoteSpan, trailingPunctuation, wordSpan } from "./punctuation";
import { itemList, VisualItems } from "./items";
import { mergeRanges, rangesHit, reachOf, RunList, type ListRun } from "./ranges";
import type { Range, VisualItem, WrapStyle } from "./types";
import {
  chipDisplay,
  CommandChipWidget,
  CommentMarkWidget,
  FootnoteMarkWidget,
  LayoutWidget,
  RenderWidget,
  tightClasses,
  VisualChipWidget,
  VisualGlyphWidget,
  VisualHintWidget,
  VisualMacroWidget,
  type VisualActions,
} from "./widgets";

export interface Piece {
  from: number;
  to: number;
  kind: "hidden" | "atomic" | "reveal";
  item: number;
  enter: number;
  back: number;
}

export interface PieceModel {
  items: VisualItems;
  pieces: Piece[];
  readonly starts: Map<number, Piece>;
  readonly ends: Map<number, Piece>;
  folds: Range[];
  readonly foldStarts: Map<number, Range>;
  readonly foldEnds: Map<number, Range>;
  // The index of the first piece that ends after the position (pieces are sorted by start).
  firstReaching(pos: number): number;
}

export interface VisualOptions {
  context?: () => RenderContext | null;
  edit?: MathEdit | null;
  scope?: ((state: EditorState) => readonly Range[]) | null;
}

export interface DecorationInput {
  claimed: readonly Range[];
  found: readonly Range[];
  version: number;
  options: VisualOptions;
  actions: VisualActions;
  complete: boolean;
  typed: readonly Range[];
  fresh: readonly number[];
  opened: Range | null;
  stable: readonly number[];
}

export interface VisualValue {
  items: VisualItems;
  key: string;
  shown: string;
  model: PieceModel;
  split: SplitSet;
  atomic: DecorationSet;
  found: Range[];
  version: number;
  spans: readonly Range[];
  complete: boolean;
  typed: Range[];
  fresh: number[];
  opened: Range | null;
  definitions: DefinitionsMap | null;
  collapsed: Range[];
  // Whether an inline formula runs over a blank line (all formulas after it show unrendered).
  unclosed: boolean;
  // Whether the drawing read a syntax tree of the whole text (where spaces collapse and
  // indents hide depends on it); a drawing on part of a tree is redone once the tree is whole.
  treeDrawn: boolean;
  // A scoped layer whose items moved with an edit before the parse reached the end: the scope
  // they were moved to, for the text it was moved to; checked once the parse has finished.
  pendingScope?: { doc: Text; ranges: readonly Range[] };
}

export function treeWhole(state: EditorState): boolean {
  return syntaxTree(state).length >= state.doc.length;
}

// A stretch of whole lines drawn on its own: `first` to `last` (exclusive) are the indexes of
// the items inside it.
export interface DrawWindow {
  from: number;
  to: number;
  first: number;
  last: number;
}

// What one drawing of the items (or of a window of them) gives.
export interface Drawn {
  ranges: DecorationRange<Decoration>[];
  atomic: DecorationRange<Decoration>[];
  pieces: Piece[];
  collapsed: Range[];
  folds: Range[];
  unclosed: boolean;
}

export const visualStyleClasses: Readonly<Record<WrapStyle, string>> = {
  bold: "cm-visual-bold",
  italic: "cm-visual-italic",
  underline: "cm-visual-underline",
  mono: "cm-visual-mono",
  smallcaps: "cm-visual-smallcaps",
  sans: "cm-visual-sans",
  superscript: "cm-visual-superscript",
  subscript: "cm-visual-subscript",
  plain: "",
};

export function claimedKey(ranges: readonly Range[]): string {
  return ranges.map((range) => `${range.from}-${range.to},`).join("");
}

export function liveCarets(state: EditorState): number[] {
  return state.selection.ranges.filter((range) => range.empty).map((range) => range.head);
}

// The part of an item a caret must be inside for it to reveal, and whether its end counts.
export function revealRegion(item: VisualItem): { from: number; to: number; inclusive: boolean } | null {
  switch (item.kind) {
    case "wrap":
    case "style":
    case "hint":
    case "layout":
      return null;
    case "glyph":
      return item.word ? { from: item.from, to: item.to, inclusive: false } : null;
    case "comment":
      return item.line ? null : { from: item.from, to: item.to, inclusive: true };
    case "command":
    case "macro":
      return { from: item.from, to: item.to, inclusive: true };
    default:
      return { from: item.from, to: item.to, inclusive: false };
  }
}

export function caretInRegion(item: VisualItem, carets: readonly number[]): boolean {
  const region = revealRegion(item);
  if (!region) return false;
  return carets.some((caret) => caret > region.from && (caret < region.to || (region.inclusive && caret === region.to)));
}

export function showsSource(item: VisualItem, carets: readonly number[], typed: readonly Range[], scoped: boolean): boolean {
  if (!caretInRegion(item, carets)) return false;
  return scoped || typed.some((range) => range.from <= item.to && range.to >= item.from);
}

export function styleMarkSpec(style: VisualFontState): { class: string; attributes?: { style: string } } {
  const declarations: string[] = [];
  if (style.size !== null) {
    const s = style.size;
    const factor = s >= 1 ? 1 + (s - 1) * 0.7 : 1 - (1 - s) * 0.7;
    declarations.push(`font-size: calc(var(--text-body) * ${Number(factor.toFixed(3))})`);
    if (factor > 1) declarations.push("line-height: 1.25");
  }
  if (style.bold !== null) declarations.push(`font-weight: ${style.bold ? 600 : 400}`);
  if (style.italic !== null) declarations.push(`font-style: ${style.italic ? "italic" : "normal"}`);
  if (style.family !== null) {
    declarations.push(`font-family: ${style.family === "mono" ? "var(--font-text)" : style.family === "sans" ? "var(--font-ui)" : "inherit"}`);
  }
  if (style.caps !== null) declarations.push(`font-variant-caps: ${style.caps ? "small-caps" : "normal"}`);
  return declarations.length > 0 ? { class: "cm-visual-styled", attributes: { style: declarations.join("; ") } } : { class: "cm-visual-styled" };
}

function exactlySelected(state: EditorState, item: VisualItem): boolean {
  return state.selection.ranges.some((range) => range.from === item.from && range.to === item.to && !range.empty);
}

const selectableKinds = new Set(["cite", "ref", "footnote", "math", "command", "label", "comment", "macro", "render"]);

function isBareNewline(state: EditorState, item: VisualItem, carets: readonly number[], fresh: readonly number[]): boolean {
  if (item.kind !== "glyph" || item.to - item.from !== 1 || state.sliceDoc(item.from, item.to) !== "\n") return false;
  const line = state.doc.lineAt(item.from);
  if (line.number >= state.doc.lines) return false;
  const next = state.doc.line(line.number + 1);
  if (!carets.some((caret) => caret >= next.from && caret <= next.to)) return false;
  return next.text.trim() === "" || /^\s*\//.test(next.text) || fresh.includes(next.from);
}

function lineHoldsCaret(state: EditorState, item: VisualItem, carets: readonly number[]): boolean {
  if (carets.length === 0) return false;
  const first = state.doc.lineAt(item.from).from;
  const last = state.doc.lineAt(item.to).to;
  return carets.some((caret) => caret >= first && caret <= last);
}

export function editLines(state: EditorState, carets: readonly number[], typed: readonly Range[], fresh: readonly number[], scoped: boolean): Set<number> {
  const lines = new Set<number>();
  if (scoped) return lines;
  for (const caret of carets) {
    const line = state.doc.lineAt(caret);
    if (fresh.includes(line.from) || typed.some((range) => range.from <= line.to && range.to >= line.from)) lines.add(line.number);
  }
  return lines;
}

// Indexes of the items that overlap or touch one of the windows, in order.
export function itemsNear(items: VisualItems | readonly VisualItem[], windows: readonly Range[]): number[] {
  if (windows.length === 0 || items.length === 0) return [];
  if (items instanceof VisualItems) return items.near(windows);
  const reach = reachOf(items);
  const found = new Set<number>();
  for (const window of windows) {
    let low = 0;
    let high = items.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (reach[middle]! >= window.from) high = middle;
      else low = middle + 1;
    }
    for (let i = low; i < items.length && items[i]!.from <= window.to; i++) {
      if (items[i]!.to >= window.from) found.add(i);
    }
  }
  return [...found].sort((a, b) => a - b);
}

export function revealSignature(
  state: EditorState,
  items: VisualItems,
  input: Pick<DecorationInput, "found" | "typed" | "fresh" | "stable">,
  scoped: boolean,
  collapsed: readonly Range[] = [],
): string {
  const carets = liveCarets(state);
  // Only items around a caret, a selection or a found range can carry a flag.
  const windows: Range[] = [];
  for (const caret of [...carets, ...input.stable]) {
    const line = state.doc.lineAt(Math.min(caret, state.doc.length));
    windows.push({ from: line.from - 1, to: line.to + 1 });
  }
  for (const range of state.selection.ranges) if (!range.empty) windows.push({ from: range.from, to: range.to });
  windows.push(...input.found);
  let signature = "";
  for (const index of itemsNear(items, windows)) {
    const item = items.at(index);
    let flags = "";
    if (input.found.length > 0 && rangesHit(input.found as Range[], item.from, item.to)) flags += "f";
    if (item.kind === "wrap") {
      if (item.style !== "plain" && item.level === null && carets.some((caret) => caret >= item.contentFrom && caret <= item.contentTo)) flags += "a";
      if (item.option && carets.some((caret) => caret > item.option!.from && caret < item.option!.to)) flags += "o";
    } else if (item.kind !== "style") {
      if (isBareNewline(state, item, carets, input.fresh)) flags += "b";
      if (showsSource(item, carets, input.typed, scoped) || ((item.kind === "layout" || item.kind === "comment") && lineHoldsCaret(state, item, input.stable))) flags += "r";
      if (selectableKinds.has(item.kind) && exactlySelected(state, item)) flags += "s";
    }
    if (flags !== "") for (const flag of flags) signature += `${index}${flag},`;
  }
  if (!scoped) for (const line of editLines(state, carets, input.typed, input.fresh, scoped)) signature += `e${line},`;
  // A caret inside a run of spaces shows the whole run; this part comes last (withoutRuns).
  for (const run of collapsed) for (const caret of carets) if (caretShowsRun(run, caret)) signature += `c${run.from},`;
  return signature;
}

// Whether a caret at `caret` shows a collapsed run of spaces as it is.
export function caretShowsRun(run: Range, caret: number): boolean {
  return caret >= run.from + 1 && caret <= run.to;
}

// A reveal signature without its part for the runs of spaces that hold a caret.
export function withoutRuns(signature: string): string {
  return signature.replace(/(?:c\d+,)+$/, "");
}

const hideDecoration = Decoration.replace({});
const foldedLine = Decoration.line({ class: "cm-visual-folded" });
const headingLine = Decoration.line({ class: "cm-visual-heading-line" });
const foldedRun = new FoldedRunWidget();
const sourceMark = Decoration.mark({ class: "cm-visual-source" });
const mathSourceMark = Decoration.mark({ class: "cm-visual-source cm-visual-math-source" });
const commentSourceMark = Decoration.mark({ class: "cm-visual-source cm-visual-comment-source" });
const layoutSourceMark = Decoration.mark({ class: "cm-visual-source cm-visual-layout-source" });
const unclosedMark = Decoration.mark({ class: "cm-visual-unclosed" });
const noWrapMark = Decoration.mark({ class: "cm-nowrap", inclusive: true });
const hfillPushMark = Decoration.mark({ class: "cm-visual-hfill-push", inclusive: true });
const hfillLine = Decoration.line({ class: "cm-visual-hfill-line" });
const spaceGlyph = new VisualGlyphWidget(" ");

interface MarkEntry {
  from: number;
  to: number;
  decoration: Decoration;
  noWrap: boolean;
}

export function buildVisualDecorations(state: EditorState, list: VisualItems | readonly VisualItem[], input: DecorationInput): VisualValue {
  const items = list instanceof VisualItems ? list : itemList(list);
  const drawn = drawVisual(state, items, input, null)!;
  return {
    items,
    key: claimedKey(input.claimed),
    shown: revealSignature(state, items, input, !!input.options.scope, drawn.collapsed),
    model: pieceModel(items, drawn.pieces, drawn.folds),
    split: splitDecorations(drawn.ranges, state.doc, true),
    atomic: Decoration.set(drawn.atomic, true),
    found: [...input.found],
    version: input.version,
    spans: input.claimed,
    complete: input.complete,
    typed: [...input.typed],
    fresh: [...input.fresh],
    opened: input.opened,
    definitions: input.options.context?.()?.definitions ?? null,
    collapsed: drawn.collapsed,
    unclosed: drawn.unclosed,
    treeDrawn: treeWhole(state),
  };
}

// The text a drawing reads. A window holds its lines alone: taking the whole document string
// after a keystroke would join the pieces each edit splices into it, the most of a redraw.
class LinesText {
  private readonly text: string;
  constructor(
    private readonly doc: Text,
    private readonly from: number,
    private readonly to: number,
    whole?: string,
  ) {
    this.text = whole ?? doc.sliceString(from, to);
  }
  slice(from: number, to: number): string {
    if (from >= this.from && to <= this.to) return this.text.slice(from - this.from, to - this.from);
    return this.doc.sliceString(from, to);
  }
  charAt(pos: number): string {
    return pos < 0 ? "" : this.slice(pos, pos + 1);
  }
  get length(): number {
    return this.doc.length;
  }
}

// Draws every item, or only those of a window and its lines. Null when the window cannot be
// drawn alone (a formula there runs over a blank line, or a remark goes outside it).
export function drawVisual(state: EditorState, items: VisualItems, input: DecorationInput, window: DrawWindow | null): Drawn | null {
  const scoped = !!input.options.scope;
  const context = input.options.context?.() ?? null;
  // Citations are read with the whole text, as the context's citation formatter takes it.
  let wholeText: string | null = null;
  const whole = () => (wholeText ??= state.field(documentText, false) ?? state.doc.toString());
  const doc = window ? new LinesText(state.doc, window.from, window.to) : new LinesText(state.doc, 0, state.doc.length, whole());
  const carets = liveCarets(state);
  const typed = input.typed;
  const edits = editLines(state, carets, typed, input.fresh, scoped);
  const found = input.found;
  const replaces: DecorationRange<Decoration>[] = [];
  const marks: MarkEntry[] = [];
  const lineDecorations: DecorationRange<Decoration>[] = [];
  const pieces: Piece[] = [];
  const shownSource: Range[] = [];
  const hidden: Range[] = [];
  const hfills: VisualItem[] = [];
  const macros = context?.macros ?? {};
  const macrosKey = JSON.stringify(macros);

  const mark = (from: number, to: number, decoration: Decoration, noWrap = false) => {
    if (to > from) marks.push({ from, to, decoration, noWrap });
  };
  const source = (from: number, to: number, decoration = sourceMark) => {
    if (to <= from) return;
    mark(from, to, decoration);
    shownSource.push({ from, to });
  };
  const hide = (from: number, to: number, item: number) => {
    if (to <= from) return;
    replaces.push(hideDecoration.range(from, to));
    pieces.push({ from, to, kind: "hidden", item, enter: to, back: from });
    hidden.push({ from, to });
  };
  const replace = (from: number, to: number, decoration: Decoration, piece: Omit<Piece, "from" | "to"> | null) => {
    replaces.push(decoration.range(from, to));
    if (piece && to > from) pieces.push({ from, to, ...piece });
  };
  const noWrapOver = (span: Range | null, from: number, to: number) => {
    if (span && (span.from < from || span.to > to)) mark(span.from, span.to, noWrapMark, true);
  };
  const isFound = (item: VisualItem) => found.length > 0 && rangesHit(found as Range[], item.from, item.to);
  const selected = (item: VisualItem) => !scoped && exactlySelected(state, item);
  const lineNumber = (pos: number) => state.doc.lineAt(pos).number;
  const spacesBefore = (at: number) => {
    const line = state.doc.lineAt(at);
    let start = at;
    while (start > line.from && (doc.charAt(start - 1) === " " || doc.charAt(start - 1) === "\t")) start--;
    return start > line.from ? start : at;
  };

  // Items built on the tree parsed so far (a newly opened text) reach no further than it: the
  // lines past it wait for the build on the whole tree, which draws them all again.
  const parsedLines = !window && !input.complete ? state.doc.lineAt(Math.min(syntaxTree(state).length, state.doc.length)).number : null;
  const firstIndex = window ? window.first : 0;
  const endIndex = window ? window.last : items.length;
  const windowItems = window ? items.range(window.first, window.last) : items.all;
  let firstUnclosed = -1;
  for (let index = firstIndex; index < endIndex; index++) {
    const item = windowItems[index - firstIndex]!;
    if (item.kind === "math" && !item.display && /\n[^\S\n]*\n/.test(doc.slice(item.contentFrom, item.contentTo))) {
      firstUnclosed = index;
      break;
    }
  }
  if (window && firstUnclosed >= 0) return null;

  for (let index = firstIndex; index < endIndex; index++) {
    const item = windowItems[index - firstIndex]!;
    const isShown = () => showsSource(item, carets, typed, scoped);
    switch (item.kind) {
      case "wrap": {
        if (isFound(item)) {
          source(item.from, item.to);
          break;
        }
        const option = item.option;
        hide(item.from, option ? option.from : item.contentFrom, index);
        if (option) {
          if (carets.some((caret) => caret > option.from && caret < option.to)) {
            source(option.from, option.to);
          } else {
            const detail = latexPlainText(doc.slice(option.from + 1, option.to - 1));
            const widget = new CommandChipWidget("Short title", detail, doc.slice(option.from, option.to), true, input.actions);
            replace(option.from, option.to, Decoration.replace({ widget }), { kind: "reveal", item: index, enter: option.from + 1, back: option.to - 1 });
          }
          hide(option.to, item.contentFrom, index);
        }
        if (item.contentTo > item.contentFrom) {
          let className = item.level !== null ? `cm-rendered-heading cm-rendered-heading-${item.level} cm-visual-heading` : visualStyleClasses[item.style];
          if (item.level === null && item.style !== "plain" && carets.some((caret) => caret >= item.contentFrom && caret <= item.contentTo)) {
            className += " cm-visual-active";
          }
          if (className) mark(item.contentFrom, item.contentTo, Decoration.mark({ class: className.trim(), inclusive: true }));
        }
        hide(item.contentTo, item.to, index);
        if (item.level === null) {
          const trailing = trailingPunctuation(doc, item.to);
          if (trailing > 0) {
            const content = doc.slice(item.contentFrom, item.contentTo);
            const lastSpace = Math.max(content.lastIndexOf(" "), content.lastIndexOf("\t"), content.lastIndexOf("\n"));
            mark(item.contentFrom + lastSpace + 1, item.to + trailing, noWrapMark, true);
          }
        }
        break;
      }
      case "glyph": {
        if (isBareNewline(state, item, carets, input.fresh)) break;
        if (item.text === "" && doc.charAt(item.from) === "%" && !scoped) {
          const start = spacesBefore(item.from);
          if (start < item.from) hide(start, item.from, index);
        }
        if (isFound(item) || (item.word && isShown())) {
          source(item.from, item.to);
          break;
        }
        if (item.text === "") {
          hide(item.from, item.to, index);
          break;
        }
        replace(item.from, item.to, Decoration.replace({ widget: new VisualGlyphWidget(item.text) }), { kind: "atomic", item: index, enter: item.to, back: item.from });
        noWrapOver(quoteSpan(doc, item.from, item.to, item.text) ?? wordSpan(doc, item.from, item.to), item.from, item.to);
        break;
      }
      case "cite":
      case "ref":
      case "footnote": {
        if (isFound(item) || isShown()) {
          source(item.from, item.to);
          break;
        }
        const shown = chipDisplay(item, context, whole());
        const widget =
          item.kind === "footnote"
            ? new FootnoteMarkWidget(item.number, selected(item), input.actions)
            : new VisualChipWidget(item.kind, shown.text, shown.resolved, shown.title, selected(item), input.actions, tightClasses(doc, item.from, item.to));
        replace(item.from, item.to, Decoration.replace({ widget }), { kind: "atomic", item: index, enter: item.to, back: item.from });
        noWrapOver(punctuationSpan(doc, item.from, item.to), item.from, item.to);
        break;
      }
      case "math": {
        if (firstUnclosed >= 0 && !item.display && index >= firstUnclosed) {
          let rest = item.from;
          if (index === firstUnclosed && isShown()) {
            const lineEnd = state.doc.lineAt(item.from).to;
            source(item.from, lineEnd, mathSourceMark);
            rest = lineEnd;
          }
          mark(rest, item.to, unclosedMark);
          break;
        }
        if (isFound(item) || isShown()) {
          source(item.from, item.to, mathSourceMark);
          break;
        }
        const latex = liveLatex(state, item.from, item.to, item.latex);
        const number = item.label && context ? context.label(item.label) : null;
        const widget = new MathWidget(latex, item.display, number, macros, macrosKey, input.options.edit ?? null, !scoped && !!input.options.edit, selected(item), item.from);
        const piece = { kind: scoped ? ("reveal" as const) : ("atomic" as const), item: index, enter: item.contentFrom, back: item.contentTo };
        const span = item.display ? displayLineSpan(state, item.from, item.to) : null;
        if (span) {
          replace(span.from, span.to, Decoration.replace({ widget, block: true }), piece);
        } else {
          replace(item.from, item.to, Decoration.replace({ widget }), piece);
          noWrapOver(punctuationSpan(doc, item.from, item.to), item.from, item.to);
        }
        break;
      }
      case "comment": {
        const onEditLine = edits.has(lineNumber(item.from));
        const inOpened = input.opened !== null && item.from < input.opened.to && item.to > input.opened.from;
        if (isFound(item) || isShown() || (!scoped && (onEditLine || inOpened)) || (item.line && !scoped)) {
          source(item.from, item.to, commentSourceMark);
          break;
        }
        if (item.line) {
          hide(item.from, item.to, index);
          break;
        }
        if (!scoped) {
          const start = spacesBefore(item.from);
          if (start < item.from) hide(start, item.from, index);
        }
        replace(item.from, item.to, Decoration.replace({ widget: new CommentMarkWidget(item.text, input.actions, selected(item)) }), {
          kind: scoped ? "reveal" : "atomic", item: index, enter: item.from + 1, back: item.to,
        });
        break;
      }
      case "layout": {
        if (isFound(item)) {
          source(item.from, item.to, layoutSourceMark);
          if (item.effect !== "hide") replaces.push(Decoration.widget({ widget: new LayoutWidget(item.effect, item.size, item.label), side: 1 }).range(item.to));
          break;
        }
        if (!scoped && edits.has(lineNumber(item.from))) {
          source(item.from, item.to, layoutSourceMark);
          break;
        }
        if (!scoped && doc.slice(item.from, item.from + 2) === "\\\\") {
          const line = state.doc.lineAt(item.from);
          if (/^\s*(?:%.*)?$/.test(doc.slice(item.to, line.to))) {
            const start = spacesBefore(item.from);
            if (start < item.from) hide(start, item.from, index);
          }
        }
        if (item.effect === "hide") {
          hide(item.from, item.to, index);
          break;
        }
        replace(item.from, item.to, Decoration.replace({ widget: new LayoutWidget(item.effect, item.size, item.label) }), { kind: "hidden", item: index, enter: item.to, back: item.from });
        hidden.push({ from: item.from, to: item.to });
        if (item.effect === "hfill") hfills.push(item);
        break;
      }
      case "hint":
        if (!isFound(item)) replaces.push(Decoration.widget({ widget: new VisualHintWidget(item.text), side: 1 }).range(item.from));
        break;
      case "style":
        if (item.to > item.from) mark(item.from, item.to, Decoration.mark({ ...styleMarkSpec(item.style), inclusive: true }));
        break;
      case "macro":
      case "render":
      case "command":
      case "label": {
        if (isFound(item) || isShown()) {
          source(item.from, item.to);
          break;
        }
        let widget;
        if (item.kind === "macro") widget = new VisualMacroWidget(item.text, item.name, selected(item), input.actions);
        else if (item.kind === "render") widget = new RenderWidget(item, context, whole(), selected(item), input.actions, tightClasses(doc, item.from, item.to));
        else if (item.kind === "label") widget = new CommandChipWidget(item.name, "", doc.slice(item.from, item.to), true, input.actions, selected(item));
        else widget = new CommandChipWidget(item.display, item.detail, doc.slice(item.from, item.to), false, input.actions, selected(item));
        const back = item.kind === "label" ? item.to - 1 : item.to;
        replace(item.from, item.to, Decoration.replace({ widget }), { kind: scoped ? "reveal" : "atomic", item: index, enter: item.from + 1, back });
        if (item.kind === "macro" || (item.kind === "render" && item.variant === "inline")) noWrapOver(punctuationSpan(doc, item.from, item.to), item.from, item.to);
        break;
      }
    }
  }

  const collapsed: Range[] = [];
  if (!scoped) {
    const blockers = mergeRanges([
      ...windowItems.filter((item) => item.kind !== "style" && item.kind !== "wrap").map((item) => ({ from: item.from, to: Math.max(item.to, item.from + 1) })),
      ...input.claimed,
      ...found,
      ...shownSource,
      ...(input.opened ? [input.opened] : []),
    ]);
    const hiddenSet = mergeRanges(hidden);
    const lastLine = window ? state.doc.lineAt(window.to).number : parsedLines ?? state.doc.lines;
    const firstLine = window ? state.doc.lineAt(window.from).number : 1;
    // Lines read in one pass (finding each by number costs a search and a copy apiece).
    const reader = state.doc.iterLines(firstLine, lastLine + 1);
    let nextFrom = state.doc.line(firstLine).from;
    for (let number = firstLine; number <= lastLine; number++) {
      const text = reader.next().value;
      const line = { from: nextFrom, to: nextFrom + text.length };
      nextFrom = line.to + 1;
      if (edits.has(number)) continue;
      const indent = /^[ \t]*/.exec(text)![0].length;
      if (indent > 0 && indent < text.length && !rangesHit(blockers, line.from, line.from + indent) && !rangesHit(hiddenSet, line.from, line.from + indent)) {
        if (positionContext(state, line.from + indent + 1) === "text") hide(line.from, line.from + indent, -1);
      }
      const blocked = (from: number, to: number) => rangesHit(blockers, from, to) || rangesHit(hiddenSet, from, to);
      for (const { from, to } of collapsingRuns(state, text, line.from, indent, blocked)) {
        collapsed.push({ from, to });
        if (carets.some((caret) => caretShowsRun({ from, to }, caret))) continue;
        if (text[from - line.from] === "\t") replace(from, from + 1, Decoration.replace({ widget: spaceGlyph }), null);
        if (to > from + 1) hide(from + 1, to, -2);
      }
    }
  }

  for (const fill of hfills) {
    const line = state.doc.lineAt(fill.from);
    if (hfills.filter((other) => other.from >= line.from && other.from <= line.to).length !== 1) continue;
    if (fill.to >= line.to || doc.slice(fill.to, line.to).trim() === "") continue;
    const crossing = marks.filter((entry) => entry.from < fill.from && entry.to > fill.to);
    if (crossing.some((entry) => !entry.noWrap)) continue;
    for (const entry of crossing) marks.splice(marks.indexOf(entry), 1);
    marks.push({ from: fill.to, to: line.to, decoration: hfillPushMark, noWrap: false });
    lineDecorations.push(hfillLine.range(line.from));
  }

  // Lines of markup only: folded runs, gaps, heading spacing and remarks. A scoped layer (the
  // bibliography bodies of Blocks mode) leaves the lines to the block layer.
  const opened = input.opened;
  const keepOpen = (number: number) => {
    if (edits.has(number)) return true;
    if (!opened) return false;
    const line = state.doc.line(number);
    return line.from <= opened.to && line.to >= opened.from;
  };
  const foldLines = window ? { first: state.doc.lineAt(window.from).number, last: state.doc.lineAt(window.to).number } : parsedLines !== null ? { first: 1, last: parsedLines } : null;
  const foldPlan = scoped ? null : planLineFolds(state, windowItems, input.claimed, found, keepOpen, foldLines);
  if (window && foldPlan && foldPlan.notes.some((note) => note.at < window.from || note.at > window.to)) return null;
  if (foldPlan) {
    for (const number of foldPlan.folded) lineDecorations.push(foldedLine.range(state.doc.line(number).from));
    for (const [number, height] of foldPlan.gaps) {
      const page = foldPlan.pages.has(number) ? " cm-visual-gap-page" : "";
      lineDecorations.push(Decoration.line({ class: `cm-visual-gap-line${page}`, attributes: { style: `height: ${height}em; line-height: ${height}em` } }).range(state.doc.line(number).from));
    }
    for (const number of foldPlan.headings) lineDecorations.push(headingLine.range(state.doc.line(number).from));
    for (const run of foldPlan.runs) replaces.push(Decoration.replace({ widget: foldedRun, block: true }).range(run.from, run.to));
    for (const note of foldPlan.notes) {
      const line = state.doc.lineAt(note.at);
      const fromEnd = note.open.to > line.from;
      const base = fromEnd ? line.to : line.from;
      const open = { from: note.open.from - base, to: note.open.to - base };
      lineDecorations.push(Decoration.widget({ widget: new RemarkWidget(note.texts, open, note.caret - base, openRun, fromEnd), side: 1 }).range(line.to));
    }
    const labelled = new Set(input.stable.filter((caret) => !window || (caret >= window.from && caret <= window.to)).map((caret) => state.doc.lineAt(caret).number));
    for (const number of labelled) {
      if (foldPlan.folded.has(number) || foldPlan.gaps.has(number) || edits.has(number)) continue;
      const line = state.doc.line(number);
      const label = markupLabel(state, itemsNear(items, [line]).map((index) => items.at(index)), found, number);
      if (label) lineDecorations.push(Decoration.widget({ widget: new MarkupLabelWidget(label.text), side: -1 }).range(label.at));
    }
  }

  // Replacements never overlap: the first (outermost) one wins.
  replaces.sort((a, b) => a.from - b.from || b.to - a.to);
  const kept: DecorationRange<Decoration>[] = [];
  let reach = -1;
  for (const range of replaces) {
    if (range.from < reach || (range.from === reach && range.to > range.from && kept.length > 0 && kept[kept.length - 1]!.from === range.from)) continue;
    kept.push(range);
    if (range.to > range.from) reach = range.to;
  }
  const all = [...kept, ...marks.map((entry) => entry.decoration.range(entry.from, entry.to)), ...lineDecorations];
  pieces.sort((a, b) => a.from - b.from || b.to - a.to);
  return {
    ranges: all,
    atomic: kept.filter((range) => range.to > range.from),
    pieces,
    collapsed,
    folds: foldPlan?.folds ?? [],
    unclosed: firstUnclosed >= 0,
  };
}

// The runs of blanks on a line (its text from `lineFrom`, indented by `indent`) that draw as one
// space: past the indent, not at the line's end, in text and not `blocked` by markup. A lone tab
// counts too: a caret beside it shows it as it is.
export function collapsingRuns(state: EditorState, text: string, lineFrom: number, indent: number, blocked: (from: number, to: number) => boolean): Range[] {
  const runs: Range[] = [];
  if (!/[ \t]{2}|\S\t/.test(text)) return runs;
  const run = /[ \t]+/g;
  run.lastIndex = indent;
  for (let match = run.exec(text); match; match = run.exec(text)) {
    if (match.index + match[0].length === text.length) continue;
    if (match[0].length < 2 && match[0][0] !== "\t") continue;
    const from = lineFrom + match.index;
    const to = from + match[0].length;
    if (blocked(from, to) || positionContext(state, from + 1) !== "text") continue;
    runs.push({ from, to });
  }
  return runs;
}

// A line whose drawing depends on nothing around it: it starts with a letter or digit outside
// every item and claimed range, so it is visible prose, never folded, never a heading.
function quietLine(state: EditorState, items: VisualItems, claimed: readonly Range[], number: number): boolean {
  const line = state.doc.line(number);
  const indent = /^[ \t]*/.exec(line.text)![0].length;
  if (!/^[\p{L}\p{N}]/u.test(line.text.slice(indent))) return false;
  const at = line.from + indent;
  if (rangesHit(claimed as Range[], at, at + 1)) return false;
  return !itemsNear(items, [{ from: at, to: at }]).some((index) => items.at(index).from <= at && items.at(index).to > at);
}

// The whole lines around the seeds (rebuilt text, carets) that can be drawn alone: no item
// crosses their ends, the lines next to the carets are inside, and a quiet line (or the
// document's end) bounds them on each side. Null when no such stretch is near.
export function drawingWindow(state: EditorState, items: VisualItems, claimed: readonly Range[], seeds: readonly Range[], carets: readonly number[]): DrawWindow | null {
  const doc = state.doc;
  let first = doc.lines;
  let last = 1;
  for (const seed of seeds) {
    first = Math.min(first, doc.lineAt(seed.from).number);
    last = Math.max(last, doc.lineAt(seed.to).number);
  }
  for (const caret of carets) {
    const number = doc.lineAt(Math.min(caret, doc.length)).number;
    first = Math.min(first, number - 1);
    last = Math.max(last, number + 1);
  }
  first = Math.max(1, first);
  last = Math.min(doc.lines, last);
  const limit = 400;
  for (let round = 0; round < limit; round++) {
    if (last - first > limit) return null;
    const from = doc.line(first).from;
    const to = doc.line(last).to;
    let grown = false;
    for (const index of itemsNear(items, [{ from, to }])) {
      const item = items.at(index);
      if (item.from < from && item.to > from) {
        first = doc.lineAt(item.from).number;
        grown = true;
      }
      if (item.to > to && item.from <= to) {
        last = Math.min(doc.lines, doc.lineAt(item.to).number + (item.from === to ? 1 : 0));
        grown = true;
      }
    }
    if (grown) continue;
    if (first > 1 && !quietLine(state, items, claimed, first - 1)) {
      first--;
      continue;
    }
    if (last < doc.lines && !quietLine(state, items, claimed, last + 1)) {
      last++;
      continue;
    }
    const low = items.firstFrom(from);
    let high = low;
    while (high < items.length && items.at(high).from <= to && items.at(high).to <= to) high++;
    return { from, to, first: low, last: high };
  }
  return null;
}

function hasRemark(split: SplitSet, at: number): boolean {
  let found = false;
  for (const set of [split.layout, split.inline]) {
    set.between(at, at, (from, to, decoration) => {
      if (from === at && to === at && decoration.spec.widget instanceof RemarkWidget) found = true;
    });
  }
  return found;
}

// The field's value after a change inside the window: the window drawn anew, everything else
// moved with the text. `delta` is the change's length difference; the items outside the window
// are the old ones, moved. Null when the window cannot be drawn alone.
export function redrawWindow(old: VisualValue, changes: ChangeDesc, delta: number, state: EditorState, items: VisualItems, input: DecorationInput, window: DrawWindow): VisualValue | null {
  if (old.unclosed || !old.treeDrawn || !treeWhole(state) || old.found.length > 0 || input.found.length > 0 || old.opened || input.opened || input.options.scope) return null;
  const doc = state.doc;
  const before = doc.lineAt(window.from).number - 1;
  const after = doc.lineAt(window.to).number + 1;
  // A remark drawn on a neighbour line may have come from a comment inside the window.
  if (before >= 1 && hasRemark(old.split, doc.line(before).to)) return null;
  if (after <= doc.lines && hasRemark(old.split, doc.line(after).to - delta)) return null;
  const drawn = drawVisual(state, items, input, window);
  if (!drawn) return null;
  const oldTo = window.to - delta;
  const shift = items.length - old.items.length;
  // The old pieces are those before the window, those inside it and those after it; one
  // crossing its ends makes it unfit to draw alone. Only the pieces near it are looked at.
  const oldModel = asPieces(old.model);
  const firstInside = oldModel.firstFrom(window.from);
  const firstAfter = oldModel.firstFrom(oldTo);
  for (let index = oldModel.firstReaching(window.from); index < firstInside; index++) if (oldModel.at(index).to > window.from) return null;
  for (let index = firstInside; index < firstAfter; index++) if (oldModel.at(index).to > oldTo) return null;
  const split = <T extends Range>(list: readonly T[], pad: number, move: (entry: T) => T): T[] | null => {
    const out: T[] = [];
    for (const entry of list) {
      if (entry.to <= window.from - pad) out.push(entry);
      else if (entry.from >= oldTo + pad) out.push(move(entry));
      else if (entry.from < window.from - pad || entry.to > oldTo + pad) return null;
    }
    return out;
  };
  const collapsed = split(old.collapsed, 0, (range) => ({ from: range.from + delta, to: range.to + delta }));
  const folds = split(old.model.folds, 1, (range) => ({ from: range.from + delta, to: range.to + delta }));
  if (!collapsed || !folds) return null;
  const inside = (from: number, to: number) => !(from >= window.from && to <= window.to);
  const fresh = splitRanges(drawn.ranges, doc);
  const redraw = (set: DecorationSet, add: DecorationRange<Decoration>[]) =>
    set.map(changes).update({ filter: inside, filterFrom: window.from, filterTo: window.to, add, sort: true });
  const allCollapsed = [...collapsed, ...drawn.collapsed].sort((a, b) => a.from - b.from);
  const allFolds = [...folds, ...drawn.folds].sort((a, b) => a.from - b.from);
  // A caret move that leaves the pieces as they were keeps the model (and its position maps).
  const same = delta === 0 && items === old.model.items && samePieces(drawn.pieces, oldModel, firstInside, firstAfter) && sameRangeList(allFolds, old.model.folds);
  // Those before the window, the window's, those after (moved), each a run of its list.
  const windowPieces = drawn.pieces.filter((piece) => piece.to > piece.from);
  const model = same
    ? old.model
    : new Pieces(items, [...oldModel.slice(0, firstInside), { list: windowPieces, from: 0, to: windowPieces.length, delta: 0, shift: 0 }, ...oldModel.slice(firstAfter, oldModel.length, delta, shift)], allFolds);
  return {
    ...old,
    items,
    key: claimedKey(input.claimed),
    shown: revealSignature(state, items, input, false, allCollapsed),
    model,
    split: { layout: redraw(old.split.layout, fresh.layout), inline: redraw(old.split.inline, fresh.inline) },
    atomic: redraw(old.atomic, drawn.atomic),
    found: [],
    version: input.version,
    spans: input.claimed,
    complete: input.complete,
    typed: [...input.typed],
    fresh: [...input.fresh],
    opened: null,
    definitions: input.options.context?.()?.definitions ?? null,
    collapsed: allCollapsed,
    unclosed: false,
    treeDrawn: true,
  };
}

function samePieces(drawn: readonly Piece[], old: Pieces, from: number, to: number): boolean {
  if (drawn.length !== to - from) return false;
  for (let n = 0; n < drawn.length; n++) {
    const a = drawn[n]!;
    const b = old.at(from + n);
    if (a.from !== b.from || a.to !== b.to || a.kind !== b.kind || a.item !== b.item || a.enter !== b.enter || a.back !== b.back) return false;
  }
  return true;
}

function sameRangeList(a: readonly Range[], b: readonly Range[]): boolean {
  return a.length === b.length && a.every((range, n) => range.from === b[n]!.from && range.to === b[n]!.to);
}

// An edit a mapped piece model has not yet applied to its pieces: those ending before `edge`
// stay, those starting after `toA` move by `delta`, the rest map through `mapping`.
export interface PieceShift {
  edge: number;
  toA: number;
  delta: number;
  mapping: { mapPos(pos: number, assoc?: number): number };
}

function movedPiece(piece: Piece, delta: number, shift: number): Piece {
  if (delta === 0 && (shift === 0 || piece.item < 0)) return piece;
  return { from: piece.from + delta, to: piece.to + delta, kind: piece.kind, item: piece.item >= 0 ? piece.item + shift : piece.item, enter: piece.enter + delta, back: piece.back + delta };
}

type Run = ListRun<Piece>;

// The piece model; the position maps are made on first use, and its pieces are runs of older
// models' lists, made into one list only when read whole.
class Pieces extends RunList<Piece> implements PieceModel {
  private startMap: Map<number, Piece> | null = null;
  private endMap: Map<number, Piece> | null = null;
  readonly foldStarts: Map<number, Range>;
  readonly foldEnds: Map<number, Range>;
  constructor(
    readonly items: VisualItems,
    runs: readonly Run[],
    readonly folds: Range[],
  ) {
    super(runs, movedPiece);
    this.foldStarts = new Map(folds.map((fold) => [fold.from, fold]));
    this.foldEnds = new Map(folds.map((fold) => [fold.to, fold]));
  }
  get pieces(): Piece[] {
    return this.whole;
  }
  get starts(): Map<number, Piece> {
    if (!this.startMap) this.index();
    return this.startMap!;
  }
  get ends(): Map<number, Piece> {
    if (!this.endMap) this.index();
    return this.endMap!;
  }
  private index(): void {
    const starts = new Map<number, Piece>();
    const ends = new Map<number, Piece>();
    for (const piece of this.pieces) {
      const start = starts.get(piece.from);
      if (!start || piece.to > start.to) starts.set(piece.from, piece);
      const end = ends.get(piece.to);
      if (!end || piece.from < end.from) ends.set(piece.to, piece);
    }
    this.startMap = starts;
    this.endMap = ends;
  }
}

function asPieces(model: PieceModel): Pieces {
  return model instanceof Pieces ? model : new Pieces(model.items, [{ list: model.pieces, from: 0, to: model.pieces.length, delta: 0, shift: 0 }], model.folds);
}

// The model of `model`'s pieces after an edit (as mapping each and dropping the empty ones):
// those ending before the edit stay, those after it move as a run, only those around it map.
export function shiftedPieceModel(model: PieceModel, items: VisualItems, shift: PieceShift, folds: Range[]): PieceModel {
  const old = asPieces(model);
  const first = old.firstReaching(shift.edge - 1);
  const after = shift.toA === Infinity ? old.length : old.firstFrom(shift.toA + 1);
  const mapped: Piece[] = [];
  const { mapping } = shift;
  for (let index = first; index < after; index++) {
    const piece = old.at(index);
    if (piece.to < shift.edge) {
      mapped.push(piece);
      continue;
    }
    const from = mapping.mapPos(piece.from, 1);
    const to = mapping.mapPos(piece.to, -1);
    if (to <= from) continue;
    const enter = mapping.mapPos(piece.enter, 1);
    const back = mapping.mapPos(piece.back, -1);
    mapped.push(from === piece.from && to === piece.to && enter === piece.enter && back === piece.back ? piece : { from, to, kind: piece.kind, item: piece.item, enter, back });
  }
  return new Pieces(items, [...old.slice(0, first), { list: mapped, from: 0, to: mapped.length, delta: 0, shift: 0 }, ...old.slice(after, old.length, shift.delta)], folds);
}

export function pieceModel(items: VisualItems, pieces: Piece[], folds: Range[]): PieceModel {
  const list = pieces.filter((piece) => piece.to > piece.from);
  return new Pieces(items, [{ list, from: 0, to: list.length, delta: 0, shift: 0 }], folds);
}
