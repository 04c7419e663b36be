// Prose in Blocks mode: math typeset, headings and formats shown without their commands,
// citations and references as chips; whatever the caret touches shows its source.
import { syntaxTree } from "@codemirror/language";
import { EditorSelection, EditorState, Prec, StateField, type Extension, type Range, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, keymap, type DecorationSet } from "@codemirror/view";
import type { DefinitionsMap, MacroDefinition } from "../definitions/scan";
import { scanInlineItems, type InlineItem, type SkipTest } from "../queries/tree";
import type { RenderContext } from "../render/context";
import { changesLiveMath, displayLineSpan, liveLatex } from "../render/live";
import { refreshesRendering } from "../render/live";
import { MathWidget, type MathEdit } from "../render/mathWidget";
import { macroPopoverField, showMacroPopover } from "../render/popovers/macro";
import { popoverTheme } from "../render/popovers/theme";
import { citationNoteText } from "../render/popovers/texts";
import { trailingPunctuation } from "../visual/punctuation";
import { headingLabels } from "./headingLabels";
import { scanBlocksMarkup, type MarkupItem } from "./markup";
import { blocksMarkupRules, ChipWidget, markupDecorations, noWrapMark, revealedChips, withPunctuation } from "./markupDecorations";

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

export function chipText(item: Extract<InlineItem, { kind: "cite" | "ref" }>, context: RenderContext, doc: string): { text: string; resolved: boolean; title: string } {
  if (item.kind === "cite") {
    const labels = item.keys.map((key) => context.citation(key));
    const formatted = context.citations?.(item.keys, { command: item.command, from: item.from, doc, ...citationNotes(item.notes, context) });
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

export interface InlineValue {
  decorations: DecorationSet;
  atomic: DecorationSet;
  macros: readonly InlineMacro[];
}

const emptyValue: InlineValue = { decorations: Decoration.none, atomic: Decoration.none, macros: [] };

type ClaimTest = SkipTest;
type AnyItem = InlineItem | MarkupItem;

// The items of one document version and tree, so a caret move never rescans.
const itemsCache = new WeakMap<object, { tree: object; claim: SkipTest | undefined; definitions: DefinitionsMap | null; items: AnyItem[] }>();

function renderedItems(state: EditorState, definitions: DefinitionsMap | null, claim?: ClaimTest): AnyItem[] {
  const tree = syntaxTree(state);
  const cached = itemsCache.get(state.doc);
  if (cached && cached.tree === tree && cached.claim === claim && cached.definitions === definitions) return cached.items;
  const items: AnyItem[] = scanInlineItems(state, 0, state.doc.length, claim);
  for (const item of scanBlocksMarkup(state, claim ?? (() => false), definitions)) items.push(item);
  items.sort((a, b) => a.from - b.from);
  itemsCache.set(state.doc, { tree, claim, definitions, items });
  return items;
}

export function buildInline(state: EditorState, context: RenderContext | null, edit: MathEdit | null, claim?: ClaimTest): InlineValue {
  if (!context) return emptyValue;
  const ranges = state.selection.ranges;
  const touches = (from: number, to: number) => ranges.some((range) => (range.empty ? range.head >= from && range.head <= to : range.from >= from && range.to <= to));
  const inside = (from: number, to: number) => ranges.some((range) => (range.empty ? range.head > from && range.head < to : range.from >= from && range.to <= to));
  const revealed = state.field(revealedChips, false) ?? [];
  const items = renderedItems(state, context.definitions ?? null, claim);
  const decorations: Range<Decoration>[] = [];
  const atomic: Range<Decoration>[] = [];
  const macros: InlineMacro[] = [];
  const doc = state.doc.toString();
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
        const trailing = trailingPunctuation(doc, item.to);
        if (trailing > 0) {
          const content = doc.slice(item.contentFrom, item.contentTo);
          const lastSpace = Math.max(content.lastIndexOf(" "), content.lastIndexOf("\t"), content.lastIndexOf("\n"));
          decorations.push(noWrapMark.range(item.contentFrom + lastSpace + 1, item.to + trailing));
        }
      }
      continue;
    }
    if (item.kind === "macro" || item.kind === "call") macros.push({ from: item.from, to: item.to, definition: item.definition });
    for (const range of markupDecorations(state, item, context, touches, inside)) decorations.push(range);
    if ((item.kind === "macro" || item.kind === "call" || item.kind === "acronym") && !inside(item.from, item.to)) last = item.to;
  }
  for (let number = 1; number <= state.doc.lines; number++) {
    const line = state.doc.line(number);
    if (line.text.trim() !== "" || touches(line.from, line.to)) continue;
    decorations.push(Decoration.line({ class: "cm-blocks-blank-line" }).range(line.from));
    if (line.length > 0) decorations.push(Decoration.mark({ class: "cm-blocks-blank-text" }).range(line.from, line.to));
  }
  return { decorations: Decoration.set(decorations, true), atomic: Decoration.set(atomic, true), macros };
}

function rebuilds(tr: Transaction): boolean {
  return tr.docChanged || tr.state.field(revealedChips, false) !== tr.startState.field(revealedChips, false) || !!tr.selection || refreshesRendering(tr) || changesLiveMath(tr) || syntaxTree(tr.state) !== syntaxTree(tr.startState);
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
          const macro = view.state.field(field).macros.find((entry) => head > entry.from && head < entry.to);
          const current = context();
          if (!macro || !current) return false;
          showMacroPopover(view, macro.from, macro.to, macro.definition, current, false);
          return true;
        },
      },
    ]),
  );
}

export function blocksInlineRendering(context: () => RenderContext | null, enabled = true, edit: MathEdit | null = null, claim?: ClaimTest): Extension {
  if (!enabled) return [];
  const field = StateField.define<InlineValue>({
    create: (state) => buildInline(state, context(), edit, claim),
    update: (value, tr) => (rebuilds(tr) ? buildInline(tr.state, context(), edit, claim) : value),
    provide: (self) => [EditorView.decorations.from(self, (value) => value.decorations), EditorView.atomicRanges.of((view) => view.state.field(self).atomic)],
  });
  return [revealedChips, field, headingClickFilter(), blocksMarkupTheme, macroPopoverField, popoverTheme, macroEnter(field, context), headingLabels];
}
