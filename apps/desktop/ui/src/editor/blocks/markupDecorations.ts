// Drawing the markup items: glyphs for hidden markup, setup labels, rendered user macros and
// chips; a piece comes back as source when the caret or the selection touches it.
import { EditorSelection, StateEffect, StateField, type EditorState, type Range } from "@codemirror/state";
import { Decoration, EditorView, WidgetType } from "@codemirror/view";
import type { MacroDefinition } from "../definitions/scan";
import type { RenderContext } from "../render/context";
import { pressToCaret } from "../render/mathWidget";
import { isOpenModifier, macroTitle } from "../render/popovers/texts";
import { showMacroPopover } from "../render/popovers/macro";
import { blocksAcronymText } from "../render/acronyms";
import { blocksStyleCss } from "../render/style";
import { punctuationSpan, quoteSpan } from "../visual/punctuation";
import { breakGlyph, dotGlyph, type MarkupItem } from "./markup";

export type CaretTest = (from: number, to: number) => boolean;

export class GlyphWidget extends WidgetType {
  constructor(readonly text: string) {
    super();
  }
  override eq(other: WidgetType): boolean {
    return other instanceof GlyphWidget && other.text === this.text;
  }
  toDOM(): HTMLElement {
    const span = document.createElement("span");
    span.className = `cm-blocks-glyph${this.text === dotGlyph ? " cm-blocks-glyph-dot" : this.text === breakGlyph ? " cm-blocks-glyph-break" : ""}`;
    span.textContent = this.text;
    span.setAttribute("aria-hidden", "true");
    return span;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}

export class SetupWidget extends WidgetType {
  constructor(
    readonly name: string,
    readonly detail: string,
  ) {
    super();
  }
  override eq(other: WidgetType): boolean {
    return other instanceof SetupWidget && other.name === this.name && other.detail === this.detail;
  }
  toDOM(view: EditorView): HTMLElement {
    const span = document.createElement("span");
    span.className = "cm-blocks-setup";
    span.title = `\\${this.name}`;
    const dot = document.createElement("span");
    dot.className = "cm-blocks-glyph cm-blocks-glyph-dot";
    dot.textContent = dotGlyph;
    dot.setAttribute("aria-hidden", "true");
    span.append(dot, this.name);
    if (this.detail) {
      const detail = document.createElement("span");
      detail.className = "cm-blocks-setup-detail";
      detail.textContent = this.detail;
      span.append(detail);
    }
    pressToCaret(span, view);
    return span;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

export interface MacroPart {
  text: string;
  ref: boolean;
  resolved: boolean;
}

export type MacroContent = { kind: "text"; text: string } | { kind: "parts"; parts: MacroPart[]; boxed: boolean };

function contentKey(content: MacroContent): string {
  if (content.kind === "text") return content.text;
  const parts = content.parts.map((part) => `${part.ref ? (part.resolved ? "r" : "u") : "t"}${part.text}`).join("\u0000");
  return `${content.boxed ? "b" : ""}${parts}`;
}

export class MacroWidget extends WidgetType {
  private readonly key: string;
  constructor(
    readonly name: string,
    readonly content: MacroContent,
    readonly definition: MacroDefinition | null,
    readonly context: RenderContext | null,
    readonly title: string,
    readonly extraClass: string | null,
    readonly span: number,
  ) {
    super();
    this.key = contentKey(content);
  }
  override eq(other: WidgetType): boolean {
    return (
      other instanceof MacroWidget && other.name === this.name && other.key === this.key && other.title === this.title &&
      other.extraClass === this.extraClass && other.span === this.span && other.definition === this.definition && other.context === this.context
    );
  }
  toDOM(view: EditorView): HTMLElement {
    const element = document.createElement("span");
    const content = this.content;
    const classes = ["cm-blocks-macro"];
    if (content.kind === "text" && content.text === "") classes.push("cm-blocks-macro-empty");
    if (content.kind === "parts" && content.boxed) classes.push("cm-blocks-macro-boxed");
    if (this.extraClass) classes.push(this.extraClass);
    element.className = classes.join(" ");
    if (content.kind === "text") element.textContent = content.text || this.name.replace(/^\\/, "");
    else
      for (const part of content.parts) {
        if (!part.ref) {
          element.append(part.text);
          continue;
        }
        const chip = document.createElement("span");
        chip.className = `cm-chip cm-chip-ref${part.resolved ? "" : " cm-chip-unresolved"}`;
        chip.textContent = part.text;
        element.append(chip);
      }
    element.title = this.title;
    const definition = this.definition;
    if (!definition) {
      pressToCaret(element, view);
      return element;
    }
    element.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      const context = this.context;
      if (isOpenModifier(event) && context?.openDefinition) {
        context.openDefinition(definition);
        return;
      }
      let start: number;
      try {
        start = view.posAtDOM(element);
      } catch {
        return;
      }
      if (event.detail >= 2) {
        view.dispatch({ selection: EditorSelection.cursor(Math.min(start + 1, view.state.doc.length)), userEvent: "select.pointer" });
        view.focus();
        return;
      }
      showMacroPopover(view, start, start + this.span, definition, context ?? {}, false);
    });
    return element;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

export const revealChip = StateEffect.define<{ from: number; to: number }>();

// Chips opened as source by a double click; they stay open while the selection is inside.
export const revealedChips = StateField.define<readonly { from: number; to: number }[]>({
  create: () => [],
  update(value, tr) {
    let next = tr.docChanged ? value.map((range) => ({ from: tr.changes.mapPos(range.from, -1), to: tr.changes.mapPos(range.to, 1) })) : [...value];
    for (const effect of tr.effects) if (effect.is(revealChip)) next.push(effect.value);
    const ranges = tr.state.selection.ranges;
    next = next.filter((range) => ranges.some((selected) => selected.from >= range.from && selected.to <= range.to));
    const same = next.length === value.length && next.every((range, n) => range.from === value[n]!.from && range.to === value[n]!.to);
    return same ? value : next;
  },
});

export class ChipWidget extends WidgetType {
  constructor(
    readonly text: string,
    readonly kind: "cite" | "ref",
    readonly resolved: boolean,
    readonly title: string,
    readonly length: number,
  ) {
    super();
  }
  override eq(other: WidgetType): boolean {
    return (
      other instanceof ChipWidget && other.kind === this.kind && other.text === this.text && other.resolved === this.resolved &&
      other.title === this.title && other.length === this.length
    );
  }
  toDOM(view: EditorView): HTMLElement {
    const chip = document.createElement("span");
    chip.className = `cm-chip cm-chip-${this.kind}${this.resolved ? "" : " cm-chip-unresolved"}`;
    chip.textContent = this.text;
    chip.title = `${this.title}\nDouble-click to edit the source`;
    chip.addEventListener("mousedown", (event) => {
      if (event.button !== 0 || event.shiftKey) return;
      event.preventDefault();
      let start: number;
      try {
        start = view.posAtDOM(chip);
      } catch {
        return;
      }
      const end = Math.min(start + this.length, view.state.doc.length);
      if (event.detail >= 2) {
        view.dispatch({
          selection: EditorSelection.cursor(Math.max(start, end - 1)),
          effects: revealChip.of({ from: start, to: end }),
          userEvent: "select.pointer",
        });
      } else {
        const box = chip.getBoundingClientRect();
        const left = event.clientX < box.left + box.width / 2;
        view.dispatch({ selection: EditorSelection.cursor(left ? start : end), userEvent: "select.pointer" });
      }
      view.focus();
    });
    return chip;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

export const noWrapMark = Decoration.mark({ class: "cm-nowrap", inclusive: true });

export function withPunctuation(state: EditorState, from: number, to: number, decoration: Decoration): Range<Decoration>[] {
  const line = state.doc.lineAt(from);
  const start = Math.max(line.from, from - 40);
  const text = state.sliceDoc(start, Math.min(line.to, to + 40));
  const span = punctuationSpan(text, from - start, to - start);
  const result: Range<Decoration>[] = [];
  if (span.from + start < from || span.to + start > to) result.push(noWrapMark.range(span.from + start, span.to + start));
  result.push(decoration.range(from, to));
  return result;
}

export function referenceChipText(command: string, label: string, context: RenderContext | null): { text: string; resolved: boolean } {
  if (command === "pageref") return { text: "?", resolved: true };
  const number = context?.label(label) ?? null;
  if (command === "nameref") return { text: label, resolved: number !== null };
  if (command === "eqref") return { text: `(${number ?? "??"})`, resolved: number !== null };
  return { text: number ?? "??", resolved: number !== null };
}

const styledMarks = new Map<string, Decoration>();

function styledMark(css: string): Decoration {
  let mark = styledMarks.get(css);
  if (!mark) styledMarks.set(css, (mark = Decoration.mark({ class: "cm-blocks-styled", inclusive: true, attributes: { style: css } })));
  return mark;
}

const markupMark = Decoration.mark({ class: "cm-blocks-markup", inclusive: true });
const commentMark = Decoration.mark({ class: "cm-blocks-comment" });
const commentSignMark = Decoration.mark({ class: "cm-blocks-comment-sign" });
const commentLine = Decoration.line({ class: "cm-blocks-comment-line" });
const ruleLine = Decoration.line({ class: "cm-blocks-rule-line" });
const foldLine = Decoration.line({ class: "cm-blocks-fold-line" });
const quietLine = Decoration.line({ class: "cm-blocks-quiet-line" });
const plainHide = Decoration.replace({});
const glyphs = new Map<string, Decoration>();

function glyph(text: string): Decoration {
  let decoration = glyphs.get(text);
  if (!decoration) glyphs.set(text, (decoration = Decoration.replace({ widget: new GlyphWidget(text) })));
  return decoration;
}

export function markupDecorations(
  state: EditorState,
  item: MarkupItem,
  context: RenderContext | null,
  touches: CaretTest,
  inside: CaretTest,
): Range<Decoration>[] {
  const line = () => state.doc.lineAt(item.from);
  const lineTouched = () => {
    const { from, to } = line();
    return touches(from, to);
  };
  switch (item.kind) {
    case "style": {
      const css = blocksStyleCss(item.style);
      return css ? [styledMark(css).range(item.from, item.to)] : [];
    }
    case "comment": {
      const touched = lineTouched();
      if (item.decorative && !touched) {
        if (!item.whole) return item.to > item.hideFrom ? [plainHide.range(item.hideFrom, item.to)] : [];
        const { from, to } = line();
        return [(item.folded ? foldLine : ruleLine).range(from), ...(to > from ? [plainHide.range(from, to)] : [])];
      }
      const result: Range<Decoration>[] = [];
      if (item.whole) result.push(commentLine.range(line().from));
      result.push(commentMark.range(item.from, item.to), commentSignMark.range(item.from, item.signTo));
      if (!touched) {
        if (item.coreFrom - item.signTo > 1) result.push(glyph(" ").range(item.signTo, item.coreFrom));
        if (item.coreTo < item.to) result.push(plainHide.range(item.coreTo, item.to));
      }
      return result;
    }
    case "markup": {
      const result = [markupMark.range(item.from, item.to)];
      if (!touches(item.from, item.to))
        for (const piece of item.hidden) if (piece.to > piece.from) result.push((piece.text ? glyph(piece.text) : plainHide).range(piece.from, piece.to));
      return result;
    }
    case "setup":
      if (touches(item.from, item.to)) return [markupMark.range(item.from, item.to)];
      return [Decoration.replace({ widget: new SetupWidget(item.name, item.detail) }).range(item.from, item.to)];
    case "gap":
      return lineTouched() ? [] : [glyph(" ").range(item.from, item.to)];
    case "space": {
      if (touches(item.from, item.to)) return [];
      const result: Range<Decoration>[] = [];
      const { from, to } = line();
      const start = Math.max(from, item.from - 40);
      const span = quoteSpan(state.sliceDoc(start, Math.min(to, item.to + 40)), item.from - start, item.to - start, item.text);
      if (span) result.push(noWrapMark.range(span.from + start, span.to + start));
      result.push(glyph(item.text).range(item.from, item.to));
      return result;
    }
    case "line":
      return [quietLine.range(item.from)];
    case "macro": {
      if (inside(item.from, item.to) || !context) return [];
      const title = macroTitle(item.name, item.definition, context, item.text === "");
      const widget = new MacroWidget(item.name, { kind: "text", text: item.text }, item.definition, context, title, null, item.to - item.from);
      return [Decoration.replace({ widget }).range(item.from, item.to)];
    }
    case "call": {
      if (inside(item.from, item.to) || !context) return [];
      const parts: MacroPart[] = item.expansion.parts.map((part) =>
        part.kind === "text" ? { text: part.text, ref: false, resolved: true } : { ...referenceChipText(part.command, part.label, context), ref: true },
      );
      const title = macroTitle(item.name, item.definition, context, false);
      const widget = new MacroWidget(item.name, { kind: "parts", parts, boxed: item.expansion.boxed }, item.definition, context, title, null, item.to - item.from);
      return [Decoration.replace({ widget }).range(item.from, item.to)];
    }
    case "acronym": {
      if (inside(item.from, item.to)) return [];
      const acronym = context?.acronyms.get(item.key);
      const text = blocksAcronymText(item.command, acronym, item.key, item.first) ?? item.key;
      const title = acronym
        ? `\\${item.command}{${item.key}} \u00b7 ${acronym.long} \u00b7 ${acronym.path}:${acronym.line}`
        : `\\${item.command}{${item.key}} \u00b7 no acronym with this key`;
      const widget = new MacroWidget(item.command, { kind: "text", text }, null, null, title, acronym ? null : "cm-blocks-acronym-undefined", item.to - item.from);
      return [Decoration.replace({ widget }).range(item.from, item.to)];
    }
    case "cite":
      return [];
  }
}

const muted = "color-mix(in srgb, var(--mute) 72%, transparent)";

export const blocksMarkupRules = {
  ".cm-blocks-markup": {
    fontFamily: "var(--font-ui)", fontSize: "var(--text-xs)", fontWeight: "400", fontStyle: "normal", fontVariant: "normal",
    letterSpacing: "0.01em", marginRight: "0.3em", color: muted, textDecoration: "none",
  },
  ".cm-blocks-markup *": { color: "inherit", fontWeight: "inherit", fontStyle: "inherit" },
  ".cm-blocks-glyph": { display: "inline", whiteSpace: "pre" },
  ".cm-blocks-glyph-dot": { margin: "0 0.12em 0 0.1em", opacity: "0.75" },
  ".cm-blocks-glyph-break": { margin: "0 0 0 0.25em", opacity: "0.8" },
  ".cm-blocks-setup": {
    fontFamily: "var(--font-ui)", fontSize: "var(--text-xs)", fontWeight: "400", fontStyle: "normal", letterSpacing: "0.01em",
    color: muted, whiteSpace: "nowrap",
  },
  ".cm-blocks-setup-detail": { marginLeft: "0.4em", color: "var(--mute)" },
  ".cm-blocks-macro": {
    textDecorationLine: "none", textDecorationStyle: "dotted", textDecorationThickness: "1px",
    textDecorationColor: "color-mix(in srgb, var(--mute) 55%, transparent)", textUnderlineOffset: "0.22em", cursor: "text",
  },
  ".cm-blocks-macro:hover": { textDecorationLine: "underline", textDecorationColor: "var(--accent)" },
  ".cm-blocks-macro-empty": {
    fontSize: "0.86em", fontWeight: "400", fontStyle: "italic", color: "color-mix(in srgb, var(--mute) 80%, transparent)", textDecorationStyle: "dashed",
  },
  ".cm-blocks-macro-boxed": {
    padding: "0.1em 0.45em", borderRadius: "3px", background: "color-mix(in srgb, var(--ink) 6%, transparent)", boxDecorationBreak: "clone",
  },
  ".cm-blocks-macro .cm-chip": { textDecoration: "none" },
  ".cm-blocks-acronym-undefined": {
    textDecorationLine: "underline", textDecorationStyle: "dashed", textDecorationColor: "color-mix(in srgb, var(--mute) 55%, transparent)",
  },
  ".cm-blocks-comment": { fontFamily: "var(--font-ui)", fontSize: "var(--text-sm)", fontWeight: "400", fontStyle: "normal", color: "var(--mute)" },
  ".cm-blocks-comment *": { color: "inherit", fontStyle: "normal" },
  ".cm-blocks-comment-sign": { opacity: "0.5", letterSpacing: "-0.12em" },
  ".cm-line.cm-blocks-comment-line": {
    fontSize: "var(--text-sm)", lineHeight: "1.7", opacity: "0.8", whiteSpace: "pre", overflow: "hidden", textOverflow: "ellipsis",
  },
  ".cm-line.cm-blocks-rule-line": {
    height: "0.9em", lineHeight: "0.9em", fontSize: "var(--text-xs)", overflow: "hidden",
    backgroundImage: "linear-gradient(color-mix(in srgb, var(--ink) 12%, transparent), color-mix(in srgb, var(--ink) 12%, transparent))",
    backgroundSize: "100% 1px", backgroundPosition: "0 50%", backgroundRepeat: "no-repeat", backgroundClip: "content-box",
  },
  ".cm-line.cm-blocks-fold-line": { height: "0", minHeight: "0", overflow: "hidden", paddingTop: "0", paddingBottom: "0" },
  ".cm-line.cm-blocks-quiet-line": { fontSize: "var(--text-sm)", lineHeight: "1.6" },
  ".cm-rendered-smallcaps": { fontVariant: "small-caps" },
  ".cm-line.cm-blocks-blank-line": { fontSize: "var(--text-xs)", lineHeight: "1.2" },
};
