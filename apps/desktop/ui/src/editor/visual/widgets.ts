// The inline widgets of Visual mode, the texts of its chips, and the hover cards that explain a
// chip, macro, link, footnote or comment. Widgets hand every click to the mode's actions.
import { type EditorState, type Extension } from "@codemirror/state";
import { EditorView, hoverTooltip, WidgetType } from "@codemirror/view";
import type { RenderContext } from "../render/context";
import { acronymText } from "../render/acronyms";
import { latexPlainText, noteText } from "../render/characters";
import { renderMath } from "../render/math";
import { macroHint } from "../render/popovers/texts";
import { isOpenModifier } from "../render/popovers/texts";
import { macroPopoverField } from "../render/popovers/macro";
import { openMacroPopover, type ReferenceSuggestions } from "../render/popovers/state";
import type { TextChars } from "./punctuation";
import type { ItemOf, RenderNode, VisualItem, WrapStyle } from "./types";

export interface VisualActions {
  select(view: EditorView, element: HTMLElement, open: boolean): void;
  enter(view: EditorView, element: HTMLElement): void;
  reveal(view: EditorView, element: HTMLElement): void;
  place?(view: EditorView, element: HTMLElement, after: boolean): void;
  definition(view: EditorView, element: HTMLElement): void;
  macro?(view: EditorView, element: HTMLElement): void;
}

export const renderNodeClasses: Readonly<Record<WrapStyle, string>> = {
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

function make<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

export function tightClasses(doc: TextChars, from: number, to: number): string {
  let classes = "";
  if (/[([\u201e\u201c\u00ab"'`]/.test(doc.charAt(from - 1)) && from > 0) classes += " cm-chip-tight-start";
  if (/[.,;:!?)\]\u201c\u201d\u00bb"']/.test(doc.charAt(to))) classes += " cm-chip-tight-end";
  return classes;
}

// Texts ---------------------------------------------------------------------------------

export function citationText(
  keys: readonly string[],
  command: string,
  prenote: string,
  postnote: string,
  context: RenderContext | null,
  doc: string,
  position: number,
): { text: string; resolved: boolean } {
  const looked = keys.map((key) => context?.citation(key) ?? null);
  const resolved = looked.every((text) => text !== null);
  const combined = context?.citations?.([...keys], { command, from: position, doc, prenote, postnote }) ?? null;
  if (combined) return { text: combined, resolved };
  let text = keys.map((key, n) => looked[n] ?? key).join("; ");
  if (postnote) text += `, ${postnote}`;
  if (prenote) text = `${prenote} ${text}`;
  return { text, resolved };
}

export function referenceText(command: string, labels: readonly string[], context: RenderContext | null): { text: string; resolved: boolean } {
  const bare = command.replace(/\*$/, "");
  if (bare === "pageref") return { text: "?", resolved: true };
  if (bare === "nameref") return { text: labels.join(", "), resolved: true };
  const numbers = labels.map((label) => context?.label(label) ?? null);
  const joined = numbers.map((number) => number ?? "??").join(", ");
  return { text: bare === "eqref" ? `(${joined})` : joined, resolved: numbers.every((number) => number !== null) };
}

export function chipDisplay(
  item: ItemOf<"cite"> | ItemOf<"ref"> | ItemOf<"footnote">,
  context: RenderContext | null,
  doc: string,
): { text: string; resolved: boolean; title: string } {
  if (item.kind === "footnote") return { text: String(item.number), resolved: true, title: "" };
  // Built field by field: an object spread costs several times more, on every chip of a drawing.
  if (item.kind === "ref") {
    const shown = referenceText(item.command, item.labels, context);
    return { text: shown.text, resolved: shown.resolved, title: item.labels.join(", ") };
  }
  const notes = item.notes.map((note) => noteText(doc.slice(note.from, note.to)));
  const postnote = notes.length > 0 ? notes[notes.length - 1]! : "";
  const prenote = item.prenote ?? (notes.length === 2 ? notes[0]! : "");
  const shown = citationText(item.keys, item.format ?? item.command, prenote, postnote, context, doc, item.from);
  return { text: shown.text, resolved: shown.resolved, title: "" };
}

export function acronymDisplay(node: Extract<RenderNode, { type: "acronym" }>, context: RenderContext | null): { text: string; resolved: boolean } {
  const definition = context?.acronyms.get(node.key) ?? node.local;
  if (!definition) return { text: node.key, resolved: false };
  return { text: acronymText(definition, node.use, node.first), resolved: true };
}

// Widgets -------------------------------------------------------------------------------

function keyboardButton(element: HTMLElement, view: EditorView, press: () => void): void {
  element.tabIndex = 0;
  element.setAttribute("role", "button");
  element.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    event.stopPropagation();
    press();
  });
  element.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    press();
  });
  element.addEventListener("dblclick", (event) => {
    event.preventDefault();
    press();
  });
  void view;
}

function pressAndReveal(element: HTMLElement, view: EditorView, actions: VisualActions, press?: (event: MouseEvent) => boolean): void {
  element.addEventListener("mousedown", (event) => {
    if (press?.(event)) return;
    if (event.button !== 0) return;
    event.preventDefault();
    actions.enter(view, element);
  });
  element.addEventListener("dblclick", (event) => {
    event.preventDefault();
    actions.reveal(view, element);
  });
}

// A press on a macro: ignored unless primary; the open modifier opens the definition; the first
// click opens the macro popover when there is one. Answers whether it took the press.
function macroClick(event: MouseEvent, view: EditorView, element: HTMLElement, actions: VisualActions): boolean {
  if (event.button !== 0) return true;
  event.preventDefault();
  if (isOpenModifier(event)) {
    actions.definition(view, element);
    return true;
  }
  if (event.detail > 1) return true;
  if (actions.macro) {
    actions.macro(view, element);
    return true;
  }
  return false;
}

export class VisualGlyphWidget extends WidgetType {
  constructor(readonly text: string) {
    super();
  }
  override eq(other: VisualGlyphWidget): boolean {
    return other.text === this.text;
  }
  toDOM(): HTMLElement {
    const quote = /^[\u2018\u201c\u2019\u201d]$/.test(this.text);
    return make("span", `cm-visual-glyph${quote ? " cm-visual-quote" : ""}`, this.text);
  }
}

export class VisualHintWidget extends WidgetType {
  constructor(readonly text: string) {
    super();
  }
  override eq(other: VisualHintWidget): boolean {
    return other.text === this.text;
  }
  toDOM(): HTMLElement {
    const element = make("span", "cm-visual-placeholder cm-visual-hint", this.text);
    element.setAttribute("aria-hidden", "true");
    return element;
  }
}

export class VisualChipWidget extends WidgetType {
  constructor(
    readonly kind: "cite" | "ref",
    readonly text: string,
    readonly resolved: boolean,
    readonly title: string,
    readonly selected: boolean,
    readonly actions: VisualActions,
    readonly tight: string,
  ) {
    super();
  }
  override eq(other: VisualChipWidget): boolean {
    return (
      other.kind === this.kind && other.text === this.text && other.resolved === this.resolved && other.title === this.title &&
      other.selected === this.selected && other.actions === this.actions && other.tight === this.tight
    );
  }
  toDOM(view: EditorView): HTMLElement {
    const element = make(
      "span",
      `cm-chip cm-chip-${this.kind} cm-visual-chip${this.resolved ? "" : " cm-chip-unresolved"}${this.selected ? " cm-visual-selected" : ""}${this.tight}`,
      this.text,
    );
    if (this.title) element.title = this.title;
    keyboardButton(element, view, () => this.actions.select(view, element, true));
    return element;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

export class FootnoteMarkWidget extends WidgetType {
  constructor(
    readonly number: number,
    readonly selected: boolean,
    readonly actions: VisualActions,
  ) {
    super();
  }
  override eq(other: FootnoteMarkWidget): boolean {
    return other.number === this.number && other.selected === this.selected && other.actions === this.actions;
  }
  toDOM(view: EditorView): HTMLElement {
    const element = make("span", `cm-visual-footnote${this.selected ? " cm-visual-selected" : ""}`, String(this.number));
    element.setAttribute("aria-label", `Footnote ${this.number}`);
    keyboardButton(element, view, () => this.actions.select(view, element, true));
    return element;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

export class CommandChipWidget extends WidgetType {
  constructor(
    readonly display: string,
    readonly detail: string,
    readonly source: string,
    readonly label: boolean,
    readonly actions: VisualActions,
    readonly selected = false,
  ) {
    super();
  }
  override eq(other: CommandChipWidget): boolean {
    return (
      other.display === this.display && other.detail === this.detail && other.source === this.source && other.label === this.label &&
      other.actions === this.actions && other.selected === this.selected
    );
  }
  toDOM(view: EditorView): HTMLElement {
    const element = make("span", `${this.label ? "cm-visual-label" : "cm-visual-command"}${this.selected ? " cm-visual-selected" : ""}`);
    element.append(make("span", "cm-visual-command-name", this.label ? this.display : `\\${this.display}`));
    if (this.detail !== "") {
      const wrapped = this.label || /^[[{<]/.test(this.detail) ? this.detail : `{${this.detail}}`;
      element.append(make("span", "cm-visual-command-detail", wrapped));
    }
    element.title = this.source.length > 120 ? `${this.source.slice(0, 118)}...` : this.source;
    pressAndReveal(element, view, this.actions);
    return element;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

const commentIconPath = "M2.5 3h8a1 1 0 0 1 1 1v4.5a1 1 0 0 1-1 1H6l-2.5 2v-2h-1a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z";

export function commentIcon(): SVGSVGElement {
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  svg.setAttribute("width", "13");
  svg.setAttribute("height", "13");
  svg.setAttribute("viewBox", "0 0 13 13");
  svg.setAttribute("aria-hidden", "true");
  const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
  path.setAttribute("d", commentIconPath);
  path.setAttribute("fill", "none");
  path.setAttribute("stroke", "currentColor");
  path.setAttribute("stroke-width", "1.2");
  svg.append(path);
  return svg;
}

export class CommentMarkWidget extends WidgetType {
  constructor(
    readonly text: string,
    readonly actions: VisualActions,
    readonly selected: boolean,
  ) {
    super();
  }
  override eq(other: CommentMarkWidget): boolean {
    return other.text === this.text && other.actions === this.actions && other.selected === this.selected;
  }
  toDOM(view: EditorView): HTMLElement {
    const element = make("span", `cm-visual-comment${this.selected ? " cm-visual-selected" : ""}`);
    element.setAttribute("aria-label", `Comment: ${this.text}`);
    element.append(commentIcon());
    pressAndReveal(element, view, this.actions);
    return element;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

export class LayoutWidget extends WidgetType {
  constructor(
    readonly effect: string,
    readonly size: number,
    readonly label: string,
  ) {
    super();
  }
  override eq(other: LayoutWidget): boolean {
    return other.effect === this.effect && other.size === this.size && other.label === this.label;
  }
  toDOM(): HTMLElement {
    const element = make("span", `cm-visual-layout cm-visual-${this.effect}`);
    element.setAttribute("aria-hidden", "true");
    if (this.effect === "space" || this.effect === "fill" || this.effect === "break") element.style.height = `${this.size}em`;
    if (this.effect === "hspace" || this.effect === "rule") element.style.width = `${this.size}em`;
    if (this.label) element.title = this.label;
    return element;
  }
}

export class VisualMacroWidget extends WidgetType {
  constructor(
    readonly text: string,
    readonly name: string,
    readonly selected: boolean,
    readonly actions: VisualActions,
  ) {
    super();
  }
  override eq(other: VisualMacroWidget): boolean {
    return other.text === this.text && other.name === this.name && other.selected === this.selected && other.actions === this.actions;
  }
  toDOM(view: EditorView): HTMLElement {
    const classes = `cm-visual-macro${this.text === "" ? " cm-visual-macro-empty" : ""}${this.text.length > 48 ? " cm-visual-macro-long" : ""}${this.selected ? " cm-visual-selected" : ""}`;
    const element = make("span", classes, this.text === "" ? this.name : this.text);
    pressAndReveal(element, view, this.actions, (event) => macroClick(event, view, element, this.actions));
    return element;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

export function drawNodes(parent: HTMLElement, nodes: readonly RenderNode[], context: RenderContext | null, doc: string, at: number): void {
  for (const node of nodes) {
    switch (node.type) {
      case "text":
        parent.append(node.text);
        break;
      case "styled": {
        const span = make("span", renderNodeClasses[node.style] ?? "");
        drawNodes(span, node.children, context, doc, at);
        parent.append(span);
        break;
      }
      case "math": {
        const span = make("span", "cm-math cm-math-inline");
        const macros = context?.macros ?? {};
        span.innerHTML = renderMath(node.latex, false, macros, JSON.stringify(macros));
        parent.append(span);
        break;
      }
      case "cite": {
        const shown = citationText(node.keys, node.command, node.prenote, node.postnote, context, doc, at);
        parent.append(make("span", `cm-chip cm-chip-cite cm-visual-chip${shown.resolved ? "" : " cm-chip-unresolved"}`, shown.text));
        break;
      }
      case "ref": {
        const shown = referenceText(node.command, node.labels, context);
        const page = node.command.replace(/\*$/, "") === "pageref";
        const span = make("span", `cm-chip cm-chip-ref cm-visual-chip${shown.resolved ? "" : " cm-chip-unresolved"}${page ? " cm-visual-pending" : ""}`, shown.text);
        if (page) span.title = "The page number appears in the PDF";
        parent.append(span);
        break;
      }
      case "link": {
        const span = make("span", "cm-visual-link");
        drawNodes(span, node.children, context, doc, at);
        parent.append(span);
        break;
      }
      case "acronym": {
        const shown = acronymDisplay(node, context);
        parent.append(make("span", shown.resolved ? "cm-visual-acronym" : "cm-visual-acronym cm-visual-acronym-unknown", shown.text));
        break;
      }
      case "box": {
        const span = make("span", "cm-visual-box");
        drawNodes(span, node.children, context, doc, at);
        parent.append(span);
        break;
      }
      case "key": {
        const span = make("span", `cm-visual-key cm-visual-key-${node.width}`);
        drawNodes(span, node.children, context, doc, at);
        parent.append(span);
        break;
      }
      case "fill":
        parent.append(make("span", "cm-visual-render-fill"));
        break;
      case "break":
        parent.append(document.createElement("br"));
        break;
    }
  }
}

export class RenderWidget extends WidgetType {
  readonly key: string;
  constructor(
    readonly item: ItemOf<"render">,
    readonly context: RenderContext | null,
    readonly doc: string,
    readonly selected: boolean,
    readonly actions: VisualActions,
    readonly tight: string,
  ) {
    super();
    this.key = JSON.stringify([item.nodes, item.variant]);
  }
  override eq(other: RenderWidget): boolean {
    return other.key === this.key && other.context === this.context && other.selected === this.selected && other.actions === this.actions && other.tight === this.tight;
  }
  toDOM(view: EditorView): HTMLElement {
    const { item } = this;
    const filled = item.nodes.some((node) => node.type === "fill");
    const element = make(
      "span",
      `cm-visual-render cm-visual-render-${item.variant}${filled ? " cm-visual-render-filled" : ""}${item.definition ? " cm-visual-render-macro" : ""}${this.selected ? " cm-visual-selected" : ""}`,
    );
    if (item.nodes.length === 0 && item.definition) {
      element.classList.add("cm-visual-macro-empty");
      element.textContent = item.definition.name;
    } else {
      drawNodes(element, item.nodes, this.context, this.doc, item.from);
      const first = element.firstElementChild;
      const last = element.lastElementChild;
      const firstNode = item.nodes[0];
      const lastNode = item.nodes[item.nodes.length - 1];
      if (this.tight.includes("start") && first && (firstNode?.type === "cite" || firstNode?.type === "ref")) first.classList.add("cm-chip-tight-start");
      if (this.tight.includes("end") && last && (lastNode?.type === "cite" || lastNode?.type === "ref")) last.classList.add("cm-chip-tight-end");
    }
    element.addEventListener("mousedown", (event) => {
      if (item.definition && macroClick(event, view, element, this.actions)) return;
      if (event.button !== 0) return;
      event.preventDefault();
      if (this.actions.place && item.variant === "inline") {
        const box = element.getBoundingClientRect();
        this.actions.place(view, element, event.clientX > box.left + box.width / 2);
      } else {
        this.actions.enter(view, element);
      }
    });
    element.addEventListener("dblclick", (event) => {
      event.preventDefault();
      this.actions.reveal(view, element);
    });
    return element;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

// Hover cards -----------------------------------------------------------------------------

export interface HoverOptions {
  items(state: EditorState): readonly VisualItem[];
  // Whether an item is drawn as one piece (not showing its source) in the current decorations.
  drawn(state: EditorState, index: number): boolean;
  context(): RenderContext | null;
  references(): ReferenceSuggestions | null;
}

function card(label: string, title: string, lines: readonly string[]): HTMLElement {
  const dom = make("div", "cm-visual-hover");
  dom.append(make("span", "cm-visual-hover-label", label));
  dom.append(make("span", "cm-visual-hover-text", title));
  for (const line of lines) dom.append(make("span", "cm-visual-hover-place", line));
  return dom;
}

function plainOf(nodes: readonly RenderNode[]): string {
  return nodes
    .map((node) => ("text" in node ? node.text : "children" in node ? plainOf(node.children) : ""))
    .join("");
}

export function hoverCard(item: VisualItem, pos: number, state: EditorState, options: HoverOptions): HTMLElement | null {
  const context = options.context();
  if ((item.kind === "macro" || item.kind === "render") && item.definition) {
    const definition = item.definition;
    const dom = make("div", "cm-visual-hover");
    const head = make("span", "cm-visual-hover-macro");
    head.append(make("code", "", `\\${definition.name}`), make("span", "cm-visual-hover-place", `${definition.path}:${definition.line}`));
    dom.append(head, make("span", "cm-visual-hover-hint", context ? macroHint(definition, context) : "Click for details"));
    return dom;
  }
  if (item.kind === "render") {
    const node = item.nodes.find((candidate) => candidate.type === "acronym" || candidate.type === "link");
    if (node?.type === "acronym") {
      const definition = context?.acronyms.get(node.key) ?? node.local;
      return definition ? card("Acronym", definition.short, [definition.long]) : card("Acronym", node.key, ["Not defined in this project"]);
    }
    if (node?.type === "link") return card("Link", plainOf(node.children), [node.url]);
  }
  if (item.kind === "cite") {
    const suggestions = options.references();
    const lines = item.keys.map((key) => {
      const entry = suggestions?.citations(key).find((row) => row.key === key);
      if (!entry) return `${key} \u00b7 not in the bibliography`;
      return [entry.detail, entry.title].filter((part) => part).join(" \u00b7 ");
    });
    return card(item.keys.length > 1 ? "Citations" : "Citation", item.keys.join(", "), lines);
  }
  if (item.kind === "comment") return card("Comment", item.text || "Empty", []);
  if (item.kind === "footnote") {
    const text = latexPlainText(state.sliceDoc(item.contentFrom, item.contentTo));
    return card(`Footnote ${item.number}`, text || "Empty", []);
  }
  void pos;
  return null;
}

const hoverOrder: readonly VisualItem["kind"][] = ["macro", "render", "cite", "footnote", "comment"];

export function visualHoverCards(options: HoverOptions): Extension {
  return hoverTooltip(
    (view, pos) => {
      const state = view.state;
      if (state.field(macroPopoverField, false)) return null;
      const items = options.items(state);
      for (const kind of hoverOrder) {
        for (let index = 0; index < items.length; index++) {
          const item = items[index]!;
          if (item.from > pos) break;
          if (item.kind !== kind || item.to < pos || !options.drawn(state, index)) continue;
          if (kind === "render" && !(item.kind === "render" && (item.definition || item.nodes.some((node) => node.type === "acronym" || node.type === "link")))) continue;
          if (kind === "macro" && !(item.kind === "macro" && item.definition)) continue;
          const dom = hoverCard(item, pos, state, options);
          if (!dom) continue;
          return { pos: item.from, end: item.to, above: true, create: () => ({ dom }) };
        }
      }
      return null;
    },
    { hoverTime: 300, hideOn: (tr) => tr.effects.some((effect) => effect.is(openMacroPopover)) },
  );
}
