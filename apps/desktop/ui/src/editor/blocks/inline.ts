// Prose in Blocks mode: math typeset, headings and formats shown without their commands,
// citations and references as chips; whatever the caret touches shows its source.
import { syntaxTree } from "@codemirror/language";
import { EditorSelection, EditorState, StateField, type Extension, type Range, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { scanInlineItems, type InlineItem, type SkipTest } from "../queries/tree";
import type { RenderContext } from "../render/context";
import { changesLiveMath, displayLineSpan, liveLatex } from "../render/live";
import { refreshesRendering } from "../render/live";
import { MathWidget, type MathEdit } from "../render/mathWidget";
import { citationNoteText } from "../render/popovers/texts";

export class ChipWidget extends WidgetType {
  constructor(
    readonly kind: "cite" | "ref",
    readonly text: string,
    readonly resolved: boolean,
    readonly title: string,
    readonly length: number,
  ) {
    super();
  }
  override eq(other: WidgetType): boolean {
    return other instanceof ChipWidget && other.kind === this.kind && other.text === this.text && other.resolved === this.resolved && other.title === this.title;
  }
  toDOM(view: EditorView): HTMLElement {
    const chip = document.createElement("span");
    chip.className = `cm-chip cm-chip-${this.kind}${this.resolved ? "" : " cm-chip-missing"}`;
    chip.textContent = this.text;
    chip.title = this.title;
    chip.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      const at = view.posAtDOM(chip);
      view.dispatch({ selection: EditorSelection.cursor(Math.min(at + 1, view.state.doc.length)), userEvent: "select.pointer" });
      view.focus();
    });
    return chip;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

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

interface InlineValue {
  decorations: DecorationSet;
  atomic: DecorationSet;
}

type ClaimTest = SkipTest;

// The items of one document version and tree, so a caret move never rescans.
const itemsCache = new WeakMap<object, { tree: object; claim: SkipTest | undefined; items: InlineItem[] }>();

function inlineItems(state: EditorState, claim?: ClaimTest): InlineItem[] {
  const tree = syntaxTree(state);
  const cached = itemsCache.get(state.doc);
  if (cached && cached.tree === tree && cached.claim === claim) return cached.items;
  const items = scanInlineItems(state, 0, state.doc.length, claim).sort((a, b) => a.from - b.from);
  itemsCache.set(state.doc, { tree, claim, items });
  return items;
}

export function buildInline(state: EditorState, context: RenderContext | null, edit: MathEdit | null, claim?: ClaimTest): InlineValue {
  if (!context) return { decorations: Decoration.none, atomic: Decoration.none };
  const ranges = state.selection.ranges;
  const touches = (from: number, to: number) => ranges.some((range) => (range.empty ? range.head >= from && range.head <= to : range.from >= from && range.to <= to));
  const items = inlineItems(state, claim);
  const decorations: Range<Decoration>[] = [];
  const atomic: Range<Decoration>[] = [];
  const doc = state.doc.toString();
  const macrosKey = JSON.stringify(context.macros);
  let last = -1;
  for (const item of items) {
    if (item.from < last) continue;
    if (item.kind === "cite" || item.kind === "ref") {
      if (touches(item.from, item.to)) continue;
      const shown = chipText(item, context, doc);
      const chip = Decoration.replace({ widget: new ChipWidget(item.kind, shown.text, shown.resolved, shown.title, item.to - item.from) }).range(item.from, item.to);
      decorations.push(chip);
      atomic.push(chip);
      last = item.to;
      continue;
    }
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
      else decorations.push(Decoration.replace({ widget }).range(item.from, item.to));
      last = item.to;
      continue;
    }
    const className = item.kind === "heading" ? `cm-rendered-heading cm-rendered-heading-${item.level}` : `cm-rendered-${item.style}`;
    if (item.contentFrom > item.from) decorations.push(Decoration.replace({}).range(item.from, item.contentFrom));
    if (item.contentTo > item.contentFrom) decorations.push(Decoration.mark({ class: className, inclusive: true }).range(item.contentFrom, item.contentTo));
    if (item.to > item.contentTo) decorations.push(Decoration.replace({}).range(item.contentTo, item.to));
  }
  for (let number = 1; number <= state.doc.lines; number++) {
    const line = state.doc.line(number);
    if (line.text.trim() !== "" || touches(line.from, line.to)) continue;
    decorations.push(Decoration.line({ class: "cm-blocks-blank-line" }).range(line.from));
    if (line.length > 0) decorations.push(Decoration.mark({ class: "cm-blocks-blank-text" }).range(line.from, line.to));
  }
  return { decorations: Decoration.set(decorations, true), atomic: Decoration.set(atomic, true) };
}

function rebuilds(tr: Transaction): boolean {
  return tr.docChanged || !!tr.selection || refreshesRendering(tr) || changesLiveMath(tr) || syntaxTree(tr.state) !== syntaxTree(tr.startState);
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
  ".cm-chip-missing": { color: "var(--err)", background: "var(--err-soft)" },
  ".cm-line.cm-blocks-blank-line": { lineHeight: "1" },
});

export function blocksInlineRendering(context: () => RenderContext | null, enabled = true, edit: MathEdit | null = null, claim?: ClaimTest): Extension {
  if (!enabled) return [];
  const field = StateField.define<InlineValue>({
    create: (state) => buildInline(state, context(), edit, claim),
    update: (value, tr) => (rebuilds(tr) ? buildInline(tr.state, context(), edit, claim) : value),
    provide: (self) => [EditorView.decorations.from(self, (value) => value.decorations), EditorView.atomicRanges.of((view) => view.state.field(self).atomic)],
  });
  return [field, headingClickFilter(), blocksMarkupTheme];
}
