// The widgets that stand in the text for a block's LaTeX in Blocks mode, on one base that
// handles drawing failures, presses and focus, and acts on the editor through the runtime.
import { EditorSelection } from "@codemirror/state";
import { EditorView, WidgetType } from "@codemirror/view";
import type { CaptionRun } from "./captions";
import { fieldValue } from "./captions";
import { editableMode, focusLater, interactiveSelector, focusableSelector, makeElement, moveFocus, showCaptionRuns, widgetOwners } from "./focus";
import { drawnHeight, kindHeight, measureDrawn, type MeasuredWidget } from "./heights";
import { drawDisplay, drawsLate } from "../render/lateMath";
import type { Block } from "./types";

export interface BlockRuntime {
  blockFor(view: EditorView, element: HTMLElement): Block | null;
  // Every block that holds the position, outermost first.
  blocksAt(view: EditorView, position: number): Block[];
  apply(view: EditorView, block: Block, edit: (text: string, block: Block) => { from: number; to: number; insert: string }[]): void;
  setText(view: EditorView, block: Block): void;
  enter(view: EditorView, block: Block, atEnd: boolean): void;
  select(view: EditorView, block: Block): void;
  render(latex: string): string;
  renderInline(latex: string): string;
  thumbnail(file: string): Promise<string | null>;
  // The project whose pictures the thumbnails show.
  project(): string;
  visual(): boolean;
  // The caret to the end of the line after the position's line, the blocks drawn again.
  reveal?(view: EditorView, position: number): void;
  editMath?(view: EditorView, block: Block, rect: DOMRect): void;
  // Whether an equation editor is there to take a math block.
  canEditMath?(): boolean;
  openLayout?(): void;
  openInclude?(path: string): void;
  addReference?(view: EditorView, block: Block): void;
  moveReferences?(view: EditorView, block: Block): void;
  setReferenceKey?(view: EditorView, position: number, key: string): void;
}

// Caches shared by every figure widget: insertion order, a value set again moves to the
// newest place, the oldest goes past the limit.
class Recent<V> {
  private map = new Map<string, V>();
  constructor(readonly limit: number) {}
  get(key: string): V | undefined {
    return this.map.get(key);
  }
  has(key: string): boolean {
    return this.map.has(key);
  }
  set(key: string, value: V): void {
    this.map.delete(key);
    this.map.set(key, value);
    if (this.map.size > this.limit) this.map.delete(this.map.keys().next().value!);
  }
  delete(key: string): void {
    this.map.delete(key);
  }
  entries(): IterableIterator<[string, V]> {
    return this.map.entries();
  }
}

const pendingThumbnails = new Recent<Promise<string | null>>(80);
const thumbnailResults = new Recent<string | null>(80);
const pictureHeights = new Recent<number>(120);
const lastImages = new WeakMap<EditorView, { key: string; url: string; element: HTMLImageElement }>();

export function thumbnailKey(project: string, file: string, version: number): string {
  return `${project}::${file.trim()}#${version}`;
}

// A URL the host revoked must not be handed to a later redraw.
export function forgetThumbnailUrl(url: string): void {
  for (const [key, value] of [...thumbnailResults.entries()]) if (value === url) thumbnailResults.delete(key);
}

export function cachedThumbnail(key: string): string | null | undefined {
  return thumbnailResults.get(key);
}

export function widthFraction(width: string | null): number {
  const match = width === null ? null : /^([\d.]*)\s*\\(?:linewidth|textwidth|columnwidth)$/.exec(width.trim());
  if (!match) return 1;
  const factor = match[1] === "" ? 1 : Number(match[1]);
  if (!Number.isFinite(factor)) return 1;
  return Math.min(1, Math.max(0.1, factor));
}

export abstract class BlockWidget extends WidgetType implements MeasuredWidget {
  constructor(
    readonly runtime: BlockRuntime,
    readonly indent: string,
  ) {
    super();
  }

  abstract className(): string;
  abstract render(element: HTMLElement, view: EditorView): void;

  heightKey(): string | null {
    return null;
  }
  heightKind(): string {
    return `${this.indent}|${this.className().replace(" cm-block-selected", "")}`;
  }
  // The estimate before any widget of the kind was drawn.
  protected get guessedHeight(): number {
    return -1;
  }
  override get estimatedHeight(): number {
    return drawnHeight(this) ?? kindHeight(this) ?? this.guessedHeight;
  }

  press(view: EditorView, element: HTMLElement): void {
    const block = this.runtime.blockFor(view, element);
    if (block) this.runtime.enter(view, block, false);
  }

  protected same(other: BlockWidget): boolean {
    return other.runtime === this.runtime && other.indent === this.indent && other.constructor === this.constructor;
  }

  // Whether `other` draws the same contents, its class names aside (a block selected or
  // opened by the caret changes only those).
  protected sameContents(_other: BlockWidget): boolean {
    return false;
  }

  private paint(element: HTMLElement, view: EditorView): void {
    element.className = `cm-block-widget ${this.className()}`;
    if (this.indent) element.setAttribute("style", this.indent);
    else element.removeAttribute("style");
    element.replaceChildren();
    widgetOwners.set(element, this);
    measureDrawn(view);
    try {
      this.render(element, view);
    } catch (error) {
      console.error("Block widget failed to render", error);
      element.replaceChildren(makeElement("div", "cm-block-placeholder", "This block couldn't be shown. Use Edit as LaTeX to change it."));
    }
  }

  toDOM(view: EditorView): HTMLElement {
    const element = makeElement("div");
    this.paint(element, view);
    element.addEventListener("mousedown", (event) => {
      if (event.button !== 0 || event.defaultPrevented) return;
      const target = event.target as Element | null;
      if (target?.closest(interactiveSelector) && element.contains(target.closest(interactiveSelector))) return;
      event.preventDefault();
      const owner = widgetOwners.get(element) as BlockWidget | undefined;
      (owner ?? this).press(view, element);
    });
    element.addEventListener("keydown", (event) => {
      const target = event.target as HTMLElement;
      if (target === element || !target.matches(focusableSelector)) return;
      if (event.key === "Tab") {
        event.preventDefault();
        moveFocus(view, target, event.shiftKey);
      } else if (event.key === "Escape") {
        element.classList.remove("cm-block-keyboard");
        target.blur();
        view.focus();
      }
    });
    element.addEventListener("focusout", (event) => {
      const next = event.relatedTarget as Node | null;
      if (!next || !element.contains(next)) element.classList.remove("cm-block-keyboard");
    });
    return element;
  }

  override updateDOM(element: HTMLElement, view: EditorView): boolean {
    const focused = document.activeElement;
    if (focused && focused !== element && element.contains(focused)) return false;
    const drawn = widgetOwners.get(element);
    if (drawn instanceof BlockWidget && this.sameContents(drawn)) {
      element.className = `cm-block-widget ${this.className()}`;
      widgetOwners.set(element, this);
      return true;
    }
    this.paint(element, view);
    return true;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

// A one-line text field for captions and theorem names.
export function inlineField(
  view: EditorView,
  options: { className: string; label: string; placeholder: string; value: string; runs: readonly CaptionRun[] | null; commit: (value: string) => void },
): HTMLElement {
  const field = makeElement("span", `cm-inline-field ${options.className}`);
  field.setAttribute("role", "textbox");
  field.setAttribute("aria-label", options.label);
  field.dataset.placeholder = options.placeholder;
  field.tabIndex = 0;
  field.spellcheck = true;
  field.contentEditable = editableMode();
  const start = options.value;
  let escaped = false;
  const oneLine = (text: string) => text.replace(/\s*\n\s*/g, " ");
  const value = () => oneLine(field.textContent ?? "");
  const showRuns = () => {
    if (options.runs) showCaptionRuns(field, options.runs);
    else field.textContent = start;
  };
  const markEmpty = () => field.classList.toggle("cm-inline-empty", value() === "");
  showRuns();
  markEmpty();
  field.addEventListener("focus", () => {
    escaped = false;
    if (options.runs) {
      field.textContent = start;
      requestAnimationFrame(() => {
        const selection = window.getSelection();
        if (!selection) return;
        selection.selectAllChildren(field);
        selection.collapseToEnd();
      });
    }
  });
  field.addEventListener("input", markEmpty);
  field.addEventListener("paste", (event) => {
    event.preventDefault();
    const text = oneLine(event.clipboardData?.getData("text/plain") ?? "");
    document.execCommand("insertText", false, text);
  });
  field.addEventListener("keydown", (event) => {
    event.stopPropagation();
    const mod = event.ctrlKey || event.metaKey;
    if (mod && !event.altKey && event.key.toLowerCase() === "a") {
      event.preventDefault();
      window.getSelection()?.selectAllChildren(field);
    } else if (event.key === "Enter") {
      event.preventDefault();
      field.blur();
    } else if (event.key === "Escape") {
      event.preventDefault();
      escaped = true;
      field.textContent = start;
      field.blur();
    } else if (event.key === "Tab") {
      event.preventDefault();
      moveFocus(view, field, event.shiftKey);
    }
  });
  field.addEventListener("blur", (event) => {
    const typed = value().trim();
    const related = event.relatedTarget as Node | null;
    if (!escaped && typed !== start) {
      const written = fieldValue(typed);
      if (written === null) {
        // Unbalanced braces would break the document: the field keeps what it had.
        field.textContent = start;
        showRuns();
      } else {
        options.commit(written);
        return;
      }
    } else if (options.runs) showRuns();
    markEmpty();
    if (!related || related === document.body) focusLater(view);
  });
  field.addEventListener("mousedown", (event) => event.stopPropagation());
  return field;
}

export class EquationWidget extends BlockWidget {
  constructor(
    runtime: BlockRuntime,
    indent: string,
    readonly latex: string,
    readonly number: string | null,
    readonly numbered: boolean,
    readonly editing: boolean,
    readonly selected: boolean,
    readonly lines: number,
    readonly macrosKey: string,
    // Visual mode with an equation editor: a press hands the formula to that editor.
    readonly pressEdits = false,
    // Where the block starts, when its formula may be drawn out of sight as an empty box of
    // its height and filled in later (render/lateMath.ts).
    readonly at: number | null = null,
  ) {
    super(runtime, indent);
  }
  override eq(other: WidgetType): boolean {
    return other instanceof EquationWidget && this.sameContents(other) && other.editing === this.editing && other.selected === this.selected;
  }
  protected override sameContents(other: BlockWidget): boolean {
    return (
      other instanceof EquationWidget && this.same(other) && other.latex === this.latex && other.number === this.number &&
      other.numbered === this.numbered && other.lines === this.lines && other.macrosKey === this.macrosKey && other.pressEdits === this.pressEdits
    );
  }
  className(): string {
    return ["cm-block-preview", this.editing ? "cm-block-active" : "", this.selected ? "cm-block-selected" : "", this.latex.trim() === "" ? "cm-block-preview-empty" : ""]
      .filter(Boolean)
      .join(" ");
  }
  render(element: HTMLElement, view: EditorView): void {
    element.setAttribute("role", "img");
    element.setAttribute("aria-label", this.latex.trim() === "" ? "Empty equation" : this.latex);
    if (this.latex.trim() === "") element.append(makeElement("div", "cm-block-placeholder", this.pressEdits ? "Empty equation. Click to write it." : "Empty equation"));
    else {
      const math = makeElement("div", "cm-block-katex");
      const fill = () => (math.innerHTML = this.runtime.render(this.latex));
      // Heights are only kept for formulas that may be drawn late (Visual mode).
      if (this.at === null) fill();
      else drawDisplay(view, math, `block|${this.latex}|${this.macrosKey}`, Math.max(40, 30 * this.lines), drawsLate(view, this.at), fill);
      element.append(math);
    }
    if (this.numbered) element.append(makeElement("span", "cm-block-number", `(${this.number ?? "?"})`));
  }
  override press(view: EditorView, element: HTMLElement): void {
    if (this.pressEdits && this.runtime.canEditMath?.()) {
      const block = this.runtime.blockFor(view, element);
      if (!block) return;
      this.runtime.select(view, block);
      this.runtime.editMath?.(view, block, element.getBoundingClientRect());
      return;
    }
    if (this.editing) return;
    super.press(view, element);
  }
  override heightKey(): string {
    return [this.indent, this.latex, this.numbered, this.lines, this.editing, this.pressEdits, this.macrosKey].join("|");
  }
  protected override get guessedHeight(): number {
    return Math.max(44, 30 * this.lines);
  }
}

export class BlockHeadWidget extends BlockWidget {
  constructor(
    runtime: BlockRuntime,
    indent: string,
    readonly family: string,
    readonly title: string,
    readonly number: string | null,
    readonly caption: string | null,
    readonly display: readonly CaptionRun[] | null,
    readonly captioned: boolean,
    readonly active: boolean,
    readonly below: boolean,
    readonly edit: ((view: EditorView, element: HTMLElement, value: string) => void) | null,
  ) {
    super(runtime, indent);
  }
  override eq(other: WidgetType): boolean {
    return (
      other instanceof BlockHeadWidget && this.same(other) && other.family === this.family && other.title === this.title &&
      other.number === this.number && other.caption === this.caption && JSON.stringify(other.display) === JSON.stringify(this.display) &&
      other.captioned === this.captioned && other.active === this.active && other.below === this.below
    );
  }
  className(): string {
    return `cm-block-head cm-block-${this.family}-head${this.active ? " cm-block-active" : ""}${this.below ? " cm-block-caption-below" : ""}`;
  }
  render(element: HTMLElement, view: EditorView): void {
    if (!this.captioned) {
      element.append(makeElement("span", "cm-block-label", this.title));
      return;
    }
    element.append(captionLine(view, element, "cm-block-caption-line", this.title, this.number, this.caption, this.display, this.edit));
  }
  override heightKey(): string {
    return [this.indent, this.family, this.title, this.number, this.caption, this.captioned, this.active, this.below].join("|");
  }
  protected override get guessedHeight(): number {
    return this.captioned ? 34 : 26;
  }
}

export class FigureWidget extends BlockWidget {
  constructor(
    runtime: BlockRuntime,
    indent: string,
    readonly number: string | null,
    readonly label: string | null,
    readonly placement: string,
    readonly width: string | null,
    readonly file: string | null,
    readonly caption: string | null,
    readonly display: readonly CaptionRun[] | null,
    readonly selected: boolean,
    readonly version: number,
    readonly edit: ((view: EditorView, element: HTMLElement, value: string) => void) | null,
  ) {
    super(runtime, indent);
  }
  private key(): string {
    return thumbnailKey(this.runtime.project(), this.file ?? "", this.version);
  }
  override eq(other: WidgetType): boolean {
    return other instanceof FigureWidget && this.sameContents(other) && other.selected === this.selected;
  }
  protected override sameContents(other: BlockWidget): boolean {
    return (
      other instanceof FigureWidget && this.same(other) && other.number === this.number && other.label === this.label &&
      other.placement === this.placement && other.width === this.width && other.file === this.file && other.caption === this.caption &&
      JSON.stringify(other.display) === JSON.stringify(this.display) && other.version === this.version &&
      other.runtime.project() === this.runtime.project()
    );
  }
  className(): string {
    return `cm-block-figure${this.selected ? " cm-block-selected" : ""}`;
  }
  render(element: HTMLElement, view: EditorView): void {
    const frame = makeElement("div", "cm-block-frame");
    const picture = makeElement("div", "cm-block-picture");
    picture.style.width = `${Math.round(widthFraction(this.width) * 100)}%`;
    frame.append(picture);
    element.append(frame);
    element.append(captionLine(view, element, "cm-block-caption-line cm-block-figure-caption", "Figure", this.number, this.caption, this.display, this.edit));
    this.loadPicture(picture, view);
  }
  protected loadPicture(picture: HTMLElement, view: EditorView): void {
    const file = this.file?.trim() ?? "";
    const key = this.key();
    loadThumbnail(picture, this.runtime, file, key, (url) => {
      const last = lastImages.get(view);
      // Reuse the element of a redraw, never one another figure of the same file still shows.
      const reuse = last && last.key === key && last.url === url && !last.element.isConnected;
      const image = reuse ? last.element : makeElement("img", "cm-block-image");
      image.alt = this.caption || file;
      image.draggable = false;
      lastImages.set(view, { key, url, element: image });
      const remember = () => {
        if (picture.offsetHeight > 0) pictureHeights.set(key, picture.offsetHeight);
      };
      if (image.complete && image.src === url) requestAnimationFrame(remember);
      else image.addEventListener("load", remember, { once: true });
      if (image.src !== url) image.src = url;
      picture.replaceChildren(image);
    });
  }
  override press(view: EditorView, element: HTMLElement): void {
    const block = this.runtime.blockFor(view, element);
    if (block) this.runtime.select(view, block);
  }
  // A picture that loaded since is drawn at another height.
  override heightKey(): string {
    const key = this.key();
    return [this.indent, key, pictureHeights.get(key) ?? "", this.width, this.number, this.caption].join("|");
  }
  // Pictures drawn show how high the next ones are only once they are loaded.
  override heightKind(): string {
    return `${super.heightKind()}|${pictureHeights.has(this.key()) ? "" : "unloaded"}`;
  }
  // Its own picture's height tells more than other figures'.
  override get estimatedHeight(): number {
    const picture = pictureHeights.get(this.key());
    return drawnHeight(this) ?? (picture !== undefined ? picture + 40 : (kindHeight(this) ?? 300));
  }
}

export interface ScaffoldEntry {
  level: number;
  number: string;
  title: string;
  symbol?: string;
}

// A nomenclature symbol: `$...$` or `\(...\)` as inline math (raw when it does not render), else text.
export function symbolElement(runtime: BlockRuntime, symbol: string, extraClass = ""): HTMLElement {
  const element = makeElement("span", `cm-scaffold-symbol${extraClass ? ` ${extraClass}` : ""}`);
  const trimmed = symbol.trim();
  const math = /^\$([^$]+)\$$/.exec(trimmed)?.[1] ?? /^\\\(([\s\S]+)\\\)$/.exec(trimmed)?.[1];
  if (math === undefined) {
    element.textContent = symbol;
    return element;
  }
  try {
    element.innerHTML = runtime.renderInline(math.trim());
  } catch {
    element.textContent = math.trim();
  }
  return element;
}

const contentsLabels: Record<string, string> = {
  contents: "Contents",
  figures: "List of figures",
  tables: "List of tables",
  listings: "List of listings",
};

const breakLabels: Record<string, string> = {
  newpage: "New page",
  clearpage: "New page",
  cleardoublepage: "New right-hand page",
  pagebreak: "Page break",
};

// A contents list's key is long: made once per widget.
const scaffoldKeys = new WeakMap<object, string>();

export class ScaffoldWidget extends BlockWidget {
  constructor(
    runtime: BlockRuntime,
    indent: string,
    readonly kind: string,
    readonly args: readonly string[],
    readonly entries: readonly ScaffoldEntry[],
    readonly selected: boolean,
  ) {
    super(runtime, indent);
  }
  override eq(other: WidgetType): boolean {
    return other instanceof ScaffoldWidget && this.sameContents(other) && other.selected === this.selected;
  }
  protected override sameContents(other: BlockWidget): boolean {
    return (
      other instanceof ScaffoldWidget && this.same(other) && other.kind === this.kind &&
      JSON.stringify(other.args) === JSON.stringify(this.args) && JSON.stringify(other.entries) === JSON.stringify(this.entries)
    );
  }
  className(): string {
    const kind = this.kind === "pagebreak" || this.kind === "appendix" ? "cm-scaffold-divider" : this.kind in contentsLabels || this.kind === "symbols" ? "cm-scaffold-contents" : `cm-scaffold-${this.kind}`;
    return `cm-scaffold ${kind}${this.selected ? " cm-block-selected" : ""}`;
  }
  render(element: HTMLElement): void {
    if (this.kind === "title") {
      const [title, author, date] = this.args;
      element.append(
        title?.trim() ? makeElement("div", "cm-scaffold-heading", title) : makeElement("div", "cm-scaffold-heading cm-scaffold-missing", "Untitled document"),
      );
      const byline = [author, date].filter((part): part is string => !!part && part.trim() !== "").join(" · ");
      if (byline) element.append(makeElement("div", "cm-scaffold-author", byline));
    } else if (this.kind in contentsLabels) {
      element.append(makeElement("div", "cm-scaffold-label", contentsLabels[this.kind]));
      const list = makeElement("ol", "cm-scaffold-entries");
      if (this.entries.length === 0) {
        const empty = this.kind === "contents" ? "No headings yet" : this.kind === "listings" ? "No listing with a caption yet" : "Nothing with a caption yet";
        list.append(makeElement("li", "cm-scaffold-empty", empty));
      }
      for (const entry of this.entries.slice(0, 60)) {
        const item = makeElement("li", "cm-scaffold-entry");
        item.style.paddingLeft = `${entry.level * 18}px`;
        if (entry.number) item.append(makeElement("span", "cm-scaffold-number", entry.number));
        item.append(makeElement("span", "cm-scaffold-text", entry.title));
        list.append(item);
      }
      element.append(list);
    } else if (this.kind === "symbols") {
      element.append(makeElement("div", "cm-scaffold-label", "List of symbols"));
      const list = makeElement("dl", "cm-scaffold-symbols");
      if (this.entries.length === 0) list.append(makeElement("div", "cm-scaffold-empty", "No \\nomenclature entries yet"));
      for (const entry of this.entries.slice(0, 200)) {
        const term = makeElement("dt");
        term.append(symbolElement(this.runtime, entry.symbol ?? ""));
        list.append(term, makeElement("dd", "cm-scaffold-text", entry.title));
      }
      element.append(list);
    } else if (this.kind === "pagebreak" || this.kind === "appendix") {
      const label = this.kind === "appendix" ? "Appendix" : (breakLabels[this.args[0] ?? ""] ?? "Page break");
      element.append(makeElement("span", "cm-scaffold-rule"), makeElement("span", "cm-scaffold-label", label), makeElement("span", "cm-scaffold-rule"));
    }
  }
  override press(view: EditorView, element: HTMLElement): void {
    const block = this.runtime.blockFor(view, element);
    if (block) this.runtime.select(view, block);
  }
  override heightKey(): string {
    let key = scaffoldKeys.get(this);
    if (key === undefined) scaffoldKeys.set(this, (key = [this.indent, this.kind, JSON.stringify(this.args), JSON.stringify(this.entries)].join("|")));
    return key;
  }
  // A list of entries is as high as it is long.
  override heightKind(): string {
    return `${super.heightKind()}|${this.entries.length}`;
  }
  protected override get guessedHeight(): number {
    if (this.kind === "title") return 90;
    if (this.kind in contentsLabels) return 40 + 24 * Math.max(1, Math.min(60, this.entries.length));
    if (this.kind === "symbols") return 40 + 24 * Math.max(1, Math.min(200, this.entries.length));
    return 30;
  }
}

export class ShowAsBlockWidget extends WidgetType {
  constructor(
    readonly key: string,
    readonly onShow: (view: EditorView, key: string) => void,
  ) {
    super();
  }
  override eq(other: WidgetType): boolean {
    return other instanceof ShowAsBlockWidget && other.key === this.key;
  }
  toDOM(view: EditorView): HTMLElement {
    const button = makeElement("button", "cm-block-show", "Show as block");
    button.type = "button";
    button.title = "Show this as a block again";
    button.tabIndex = 0;
    button.addEventListener("mousedown", (event) => event.preventDefault());
    button.addEventListener("click", () => this.onShow(view, this.key));
    button.addEventListener("keydown", (event) => {
      if (event.key === "Escape" || event.key === "Tab") {
        event.preventDefault();
        button.blur();
        view.focus();
      }
    });
    return button;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

// Inline widgets that sit in editable lines rather than on the block base.
export class TheoremHeadWidget extends WidgetType {
  constructor(
    readonly runtime: BlockRuntime,
    readonly title: string,
    readonly number: string | null,
    readonly name: string | null,
    readonly named: boolean,
    readonly proof: boolean,
    readonly display: readonly CaptionRun[] | null,
    readonly edit: ((view: EditorView, element: HTMLElement, value: string) => void) | null,
  ) {
    super();
  }
  override eq(other: WidgetType): boolean {
    return (
      other instanceof TheoremHeadWidget && other.runtime === this.runtime && other.title === this.title && other.number === this.number &&
      other.name === this.name && other.named === this.named && other.proof === this.proof && JSON.stringify(other.display) === JSON.stringify(this.display)
    );
  }
  toDOM(view: EditorView): HTMLElement {
    const head = makeElement("span", `cm-theorem-head${this.proof ? " cm-theorem-proof" : ""}`);
    if (this.proof) head.append(makeElement("span", "cm-theorem-title", "Proof."));
    else {
      head.append(makeElement("span", "cm-theorem-title", this.number ? `${this.title} ${this.number}` : this.title));
      if (this.named) {
        const holder = makeElement("span", `cm-theorem-name ${this.name ? "cm-block-filled" : "cm-block-ghost"}`);
        holder.append(
          inlineField(view, {
            className: "cm-theorem-name-field",
            label: `${this.title} name`,
            placeholder: "Add a name",
            value: this.name ?? "",
            runs: this.display,
            commit: (value) => this.edit?.(view, head, value.replace(/[[\]]/g, "")),
          }),
        );
        head.append(holder);
      }
      head.append(makeElement("span", "cm-theorem-dot", "."));
    }
    head.addEventListener("mousedown", (event) => {
      if (event.button !== 0 || (event.target as Element).closest(".cm-inline-field")) return;
      event.preventDefault();
      const block = this.runtime.blockFor(view, head);
      if (block) this.runtime.enter(view, block, false);
    });
    return head;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

export class QedWidget extends WidgetType {
  override eq(other: WidgetType): boolean {
    return other instanceof QedWidget;
  }
  toDOM(view: EditorView): HTMLElement {
    const mark = makeElement("span", "cm-block-qed", "\u220e");
    mark.setAttribute("aria-label", "End of proof");
    mark.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      const at = view.posAtDOM(mark);
      view.dispatch({ selection: EditorSelection.cursor(at), userEvent: "select.pointer" });
      view.focus();
    });
    return mark;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

export class BulletWidget extends WidgetType {
  constructor(
    readonly marker: string,
    readonly content: boolean,
  ) {
    super();
  }
  override eq(other: WidgetType): boolean {
    return other instanceof BulletWidget && other.marker === this.marker && other.content === this.content;
  }
  toDOM(view: EditorView): HTMLElement {
    const bullet = makeElement("span", `cm-block-bullet${this.marker.length > 1 ? " cm-block-bullet-number" : ""}`, this.marker);
    bullet.setAttribute("aria-hidden", "true");
    bullet.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      const at = view.posAtDOM(bullet);
      const line = view.state.doc.lineAt(at);
      const markup = /^[^\S\n]*\\item(?:\[[^\]\n]*\])?[^\S\n]*/.exec(line.text);
      const caret = Math.min(line.from + (markup ? markup[0].length : 0), line.to);
      view.dispatch({ selection: EditorSelection.cursor(caret), userEvent: "select.pointer" });
      view.focus();
    });
    return bullet;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

export class TermGapWidget extends WidgetType {
  override eq(other: WidgetType): boolean {
    return other instanceof TermGapWidget;
  }
  toDOM(): HTMLElement {
    return makeElement("span", "cm-block-term-gap");
  }
}

export class HeadingNumberWidget extends WidgetType {
  constructor(
    readonly number: string,
    readonly level: number,
  ) {
    super();
  }
  override eq(other: WidgetType): boolean {
    return other instanceof HeadingNumberWidget && other.number === this.number && other.level === this.level;
  }
  toDOM(): HTMLElement {
    const span = makeElement("span", `cm-rendered-heading cm-rendered-heading-${this.level} cm-heading-number`, this.number);
    span.setAttribute("aria-hidden", "true");
    return span;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}

export class NomenclatureSymbolWidget extends WidgetType {
  constructor(
    readonly runtime: BlockRuntime,
    readonly latex: string,
  ) {
    super();
  }
  override eq(other: WidgetType): boolean {
    return other instanceof NomenclatureSymbolWidget && other.runtime === this.runtime && other.latex === this.latex;
  }
  toDOM(): HTMLElement {
    return symbolElement(this.runtime, this.latex, "cm-acro-short cm-nomenclature-symbol");
  }
  override ignoreEvent(): boolean {
    return false;
  }
}

export interface SubfigurePanelData {
  file: string;
  width: string;
  caption: readonly CaptionRun[] | null;
}

function panelLetter(index: number): string {
  return `(${String.fromCharCode(97 + (index % 26))})`;
}

export class SubfiguresWidget extends BlockWidget {
  constructor(
    runtime: BlockRuntime,
    indent: string,
    readonly number: string | null,
    readonly caption: string | null,
    readonly display: readonly CaptionRun[] | null,
    readonly panels: readonly SubfigurePanelData[],
    readonly selected: boolean,
    readonly version: number,
    readonly edit: ((view: EditorView, element: HTMLElement, value: string) => void) | null,
  ) {
    super(runtime, indent);
  }
  private data(): string {
    return JSON.stringify([this.number, this.caption, this.display, this.panels, this.version, this.runtime.project()]);
  }
  override eq(other: WidgetType): boolean {
    return other instanceof SubfiguresWidget && this.sameContents(other) && other.selected === this.selected;
  }
  protected override sameContents(other: BlockWidget): boolean {
    return other instanceof SubfiguresWidget && this.same(other) && other.data() === this.data();
  }
  className(): string {
    return `cm-block-figure cm-block-subfigures${this.selected ? " cm-block-selected" : ""}`;
  }
  render(element: HTMLElement, view: EditorView): void {
    const frame = makeElement("div", "cm-block-frame cm-block-panels");
    this.panels.forEach((panel, index) => {
      const figure = makeElement("figure", "cm-block-panel");
      figure.style.width = `${Math.round(widthFraction(panel.width) * 100)}%`;
      const picture = makeElement("div", "cm-block-picture");
      figure.append(picture);
      const key = thumbnailKey(this.runtime.project(), panel.file.trim(), this.version);
      loadThumbnail(picture, this.runtime, panel.file, key, (url) => {
        // Panels reuse no image element.
        const image = makeElement("img", "cm-block-image");
        image.alt = panel.file;
        image.draggable = false;
        image.addEventListener("load", () => {
          if (picture.offsetHeight > 0) pictureHeights.set(key, picture.offsetHeight);
        }, { once: true });
        image.src = url;
        picture.replaceChildren(image);
      });
      const caption = makeElement("figcaption", "cm-block-panel-caption");
      caption.append(makeElement("span", "cm-block-panel-letter", panelLetter(index)));
      if (panel.caption && panel.caption.length > 0) {
        const text = makeElement("span", "cm-block-panel-text");
        showCaptionRuns(text, panel.caption);
        caption.append(" ", text);
      }
      figure.append(caption);
      frame.append(figure);
    });
    element.append(frame);
    element.append(captionLine(view, element, "cm-block-caption-line cm-block-figure-caption", "Figure", this.number, this.caption, this.display, this.edit));
  }
  override press(view: EditorView, element: HTMLElement): void {
    const block = this.runtime.blockFor(view, element);
    if (block) this.runtime.select(view, block);
  }
  override heightKey(): string {
    return `${this.indent}|${this.data()}`;
  }
  protected override get guessedHeight(): number {
    return 260;
  }
}

// A block's caption: its numbered title, then the editable caption text.
function captionLine(
  view: EditorView,
  element: HTMLElement,
  className: string,
  title: string,
  number: string | null,
  caption: string | null,
  display: readonly CaptionRun[] | null,
  edit: ((view: EditorView, element: HTMLElement, value: string) => void) | null,
): HTMLElement {
  const line = makeElement("div", className);
  line.append(makeElement("span", "cm-block-caption-title", number ? `${title} ${number}.` : `${title}.`), document.createTextNode(" "));
  line.append(
    inlineField(view, {
      className: "cm-block-caption",
      label: "Caption",
      placeholder: "Add a caption",
      value: caption ?? "",
      runs: display,
      commit: (value) => edit?.(view, element, value),
    }),
  );
  return line;
}

// A picture through the shared caches; `place` puts the image for a URL into the picture.
function loadThumbnail(picture: HTMLElement, runtime: BlockRuntime, file: string, key: string, place: (url: string) => void): void {
  const name = file.trim();
  if (name === "") {
    picture.classList.add("cm-block-picture-empty");
    picture.append(makeElement("span", "cm-block-placeholder", "No image yet. Choose one with Replace image in the block menu."));
    return;
  }
  const show = (url: string | null) => {
    picture.classList.remove("cm-block-picture-loading");
    picture.style.minHeight = "";
    if (url === null) {
      picture.replaceChildren(makeElement("span", "cm-block-placeholder", `No preview for ${name}`));
      return;
    }
    place(url);
  };
  const cached = thumbnailResults.get(key);
  if (cached !== undefined) {
    show(cached);
    return;
  }
  let pending = pendingThumbnails.get(key);
  if (!pending) {
    pending = runtime.thumbnail(name).catch(() => null);
    pendingThumbnails.set(key, pending);
  }
  picture.classList.add("cm-block-picture-loading");
  const height = pictureHeights.get(key);
  if (height !== undefined) picture.style.minHeight = `${height}px`;
  void pending.then((url) => {
    thumbnailResults.set(key, url);
    pendingThumbnails.delete(key);
    show(url);
  });
}
