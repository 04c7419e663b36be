// The slash menu: "/" at a line start (or after \item) opens "Insert block" under the caret,
// the typed query ranks the blocks and snippets, Enter inserts one with what the root's
// preamble needs. The block table and insertion also serve the insert-block operation.
import { snippet } from "@codemirror/autocomplete";
import { EditorSelection, Prec, StateEffect, StateField, type EditorState, type Extension, type Transaction } from "@codemirror/state";
import { Direction, EditorView, ViewPlugin, keymap, type ViewUpdate } from "@codemirror/view";
import { positionContext } from "../document/input";
import { pointerMoved } from "../render/popovers/texts";
import { openSlashMenu } from "./actions";
import { makeElement } from "./focus";
import { isSnippetItem, mergedSlashItems, rankItems, rootPreambleEdit, type SlashItem, type SnippetLike } from "./slashItems";
import type { SetupBlock } from "./conversions";

export { openSlashMenu };

export interface SlashHost {
  snippets(): readonly SnippetLike[];
  isRoot(): boolean;
  rootPreamble(packages: string[], theorems: Record<string, string>, setup: SetupBlock[]): void;
  inserted(view: EditorView, item: SlashItem, from: number, to: number): void;
}

export interface SlashState {
  from: number;
  query: string;
  items: SlashItem[];
  selected: number;
  inserted: { from: number; to: number } | null;
}

export const closeSlashMenu = StateEffect.define<null>();
export const selectSlashItem = StateEffect.define<number>();

export const slashTrigger = /^([^\S\n]*(?:\\item(?:\[[^\]\n]*\])?[^\S\n]+)?)\/([^\n/\\{}$%]{0,40})$/;

// The query typed after the "/" at `from`, or null when the caret left the trigger.
function queryAt(state: EditorState, from: number): string | null {
  const selection = state.selection;
  if (selection.ranges.length !== 1 || !selection.main.empty) return null;
  const head = selection.main.head;
  if (head <= from || state.sliceDoc(from, from + 1) !== "/") return null;
  const line = state.doc.lineAt(from);
  if (head > line.to) return null;
  const match = slashTrigger.exec(state.sliceDoc(line.from, head));
  if (!match || line.from + match[1]!.length !== from) return null;
  return match[2]!;
}

function createField(items: () => SlashItem[]): StateField<SlashState | null> {
  return StateField.define<SlashState | null>({
    create: () => null,
    update(value, tr: Transaction) {
      for (const effect of tr.effects) {
        if (effect.is(closeSlashMenu)) return null;
        if (effect.is(openSlashMenu)) {
          const from = effect.value.from;
          const query = queryAt(tr.state, from) ?? "";
          return { from, query, items: rankItems(items(), query), selected: 0, inserted: effect.value.inserted };
        }
      }
      if (!value) return null;
      let next = value;
      for (const effect of tr.effects) {
        if (effect.is(selectSlashItem)) next = { ...next, selected: effect.value };
      }
      if (!tr.docChanged && !tr.selection) return next;
      const from = tr.changes.mapPos(next.from, 1);
      const inserted = next.inserted && { from: tr.changes.mapPos(next.inserted.from, -1), to: tr.changes.mapPos(next.inserted.to, 1) };
      const query = queryAt(tr.state, from);
      if (query === null) return null;
      if (query === next.query) {
        return from === next.from && inserted === next.inserted ? next : { ...next, from, inserted, selected: Math.min(next.selected, Math.max(0, next.items.length - 1)) };
      }
      const ranked = rankItems(items(), query);
      if (ranked.length === 0 && /\s$/.test(query)) return null;
      return { from, query, items: ranked, selected: 0, inserted };
    },
  });
}

// Puts the item in place of from..to; false when its snippet can't be built.
export function insertSlashItem(view: EditorView, item: SlashItem, from: number, to: number, host: Pick<SlashHost, "isRoot" | "rootPreamble" | "inserted"> | null, extraEffects: StateEffect<unknown>[] = []): boolean {
  const state = view.state;
  const line = state.doc.lineAt(from);
  const atLineStart = state.sliceDoc(line.from, from).trim() === "";
  let template = atLineStart ? item.template : `\n${item.template.split("\n").map((row) => `\t${row}`).join("\n")}`;
  // Keeps LaTeX's \{ and \} through the snippet syntax.
  template = template.replace(/\\(?=[{}])/g, "\\\\");
  let built: Transaction | null = null;
  try {
    snippet(template)({ state, dispatch: (tr) => (built = tr) }, null, from, to);
  } catch {
    return false;
  }
  if (!built) return false;
  const tr = built as Transaction;
  let preamble: { from: number; to: number; insert: string } | null = null;
  const needs = item.packages.length > 0 || Object.keys(item.theorems).length > 0 || item.setup.length > 0;
  if (needs) {
    if (!host || host.isRoot()) {
      const change = rootPreambleEdit(state.doc.toString(), item.packages, item.theorems, item.setup);
      if (change && change.to <= from) preamble = change;
    } else host.rootPreamble(item.packages, item.theorems, item.setup);
  }
  let end = tr.changes.mapPos(to, 1);
  const start = tr.changes.mapPos(from, -1);
  const specs = [
    {
      changes: tr.changes,
      selection: tr.selection,
      effects: [...tr.effects, closeSlashMenu.of(null), ...extraEffects],
      userEvent: "input.slash",
      scrollIntoView: true,
    },
  ];
  if (preamble) {
    view.dispatch(specs[0]!, { changes: preamble, sequential: true });
    const shift = preamble.insert.length - (preamble.to - preamble.from);
    host?.inserted(view, item, start + shift, (end += shift));
  } else {
    view.dispatch(specs[0]!);
    host?.inserted(view, item, start, end);
  }
  return true;
}

const icons: Record<string, string> = {
  section: '<path d="M4 3v10M12 3v10M4 8h8"/>',
  subsection: '<path d="M3 4v8M9 4v8M3 8h6M11.5 9.5a1.5 1.5 0 1 1 1.5 2.5h-1.5"/>',
  equation: '<path d="M3 6h10M3 10h10"/>',
  align: '<path d="M2 5h5M9 5h5M2 11h5M9 11h5M8 3v10"/>',
  itemize: '<path d="M6 4h8M6 8h8M6 12h8"/><circle cx="3" cy="4" r=".6"/><circle cx="3" cy="8" r=".6"/><circle cx="3" cy="12" r=".6"/>',
  enumerate: '<path d="M6 4h8M6 8h8M6 12h8M2.5 3l1-.5V5"/>',
  figure: '<rect x="2" y="3" width="12" height="10" rx="1.5"/><path d="m3 12 3.5-4 3 3 1.5-1.5L13 12"/>',
  table: '<rect x="2" y="3" width="12" height="10" rx="1.5"/><path d="M2 7h12M6 3v10"/>',
  theorem: '<path d="M4 3h8M8 3v10M6 13h4"/>',
  lemma: '<path d="M5 3v10h6"/>',
  definition: '<path d="M4 3v10h3a5 5 0 0 0 0-10z"/>',
  proof: '<rect x="4" y="4" width="8" height="8"/>',
  quote: '<path d="M4 5v6M7 6h6M7 10h4"/>',
  contents: '<path d="M3 4h10M5 8h8M5 12h8"/>',
  tikz: '<circle cx="4" cy="8" r="2"/><circle cx="12" cy="8" r="2"/><path d="M6 8h4"/>',
  mermaid: '<rect x="2" y="2" width="5" height="4" rx="1"/><rect x="9" y="10" width="5" height="4" rx="1"/><path d="M4.5 6v6H9"/>',
  listing: '<path d="m6 4-4 4 4 4M10 4l4 4-4 4"/>',
  pagebreak: '<path d="M4 2v4h8V2M4 14v-4h8v4M2 8h2M6 8h1M9 8h1M12 8h2"/>',
};
const pageIcon = '<path d="M4 2h6l3 3v9H4zM6 7h5M6 9.5h5M6 12h3"/>';

function iconFor(item: SlashItem): string {
  const inner = isSnippetItem(item) ? pageIcon : (icons[item.id] ?? pageIcon);
  return `<svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.1" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${inner}</svg>`;
}

// Each icon is parsed once; a row gets a copy.
const parsedIcons = new Map<string, Element>();
function iconElement(item: SlashItem): Node {
  const markup = iconFor(item);
  let icon = parsedIcons.get(markup);
  if (!icon) {
    const holder = document.createElement("span");
    holder.innerHTML = markup;
    icon = holder.firstElementChild!;
    parsedIcons.set(markup, icon);
  }
  return icon.cloneNode(true);
}

// Shows `wanted` as `parent`'s children in that order without moving any: a moved or newly
// shown row is laid out afresh, which made a query letter that reorders the list cost a few
// milliseconds. The list is a flex column, so the order is each child's `order`; children not
// wanted are hidden and kept for a later query. New children go at the end.
export function placeChildren(parent: HTMLElement, wanted: readonly HTMLElement[]): void {
  const shown = new Set<Node>(wanted);
  for (let child = parent.firstElementChild as HTMLElement | null; child; child = child.nextElementSibling as HTMLElement | null) {
    if (!shown.has(child) && !child.hidden) child.hidden = true;
  }
  const options = wanted.filter((node) => node.getAttribute("role") === "option").length;
  let option = 0;
  wanted.forEach((node, index) => {
    if (node.parentNode !== parent) parent.append(node);
    if (node.hidden) node.hidden = false;
    const order = String(index);
    if (node.style.order !== order) node.style.order = order;
    // Assistive technology reads the rows in the document's order: each says where it stands.
    if (node.getAttribute("role") === "option") {
      setAttribute(node, "aria-posinset", String(++option));
      setAttribute(node, "aria-setsize", String(options));
    }
  });
}

function setAttribute(node: HTMLElement, name: string, value: string): void {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

// Where the list's last measure found the caret: `shown` when the editor's own scroll into view
// would leave everything where it is.
interface CaretSeen {
  head: number;
  shown: boolean;
}

// Whether `caret` lies inside the view's scroller and the window, less the scroll margins and
// the 5 px the editor keeps, give or take the pixel a whole-pixel scroll offset leaves over; and
// whether another character fits on the line before it wraps.
export function caretInside(view: EditorView, caret: { left: number; right: number; top: number; bottom: number }): boolean {
  const scroller = view.scrollDOM;
  const box = scroller.getBoundingClientRect();
  let top = Math.max(box.top, 0);
  let bottom = Math.min(box.top + scroller.clientHeight, view.dom.ownerDocument.defaultView?.innerHeight ?? Infinity);
  let left = box.left;
  let right = Math.min(box.left + scroller.clientWidth, view.contentDOM.getBoundingClientRect().right);
  for (const margins of view.state.facet(EditorView.scrollMargins)) {
    const m = margins(view);
    if (!m) continue;
    top += m.top ?? 0;
    bottom -= m.bottom ?? 0;
    left += m.left ?? 0;
    right -= m.right ?? 0;
  }
  const room = 4;
  return caret.top >= top + room && caret.bottom <= bottom - room && caret.left >= left + room && caret.right + 2 * view.defaultCharacterWidth + 8 <= right;
}

const outside = "-10000px";

interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

// Where the list may go, as the editor's tooltips are placed: the scroller less what covers
// it, and the window.
function visibleBox(view: EditorView): Box {
  let { left, right, top, bottom } = view.scrollDOM.getBoundingClientRect();
  const win = view.dom.ownerDocument.defaultView ?? window;
  const margins: Partial<Box>[] = [];
  for (const covered of view.state.facet(EditorView.coveredMargins)) {
    const m = covered(view);
    if (m) margins.push(m);
  }
  for (const scroll of view.state.facet(EditorView.scrollMargins)) {
    const m = scroll(view);
    if (!m) continue;
    let outer: Box = { left: 0, right: win.innerWidth, top: 0, bottom: win.innerHeight };
    const parent = (view as unknown as { viewState: { scrollParent: HTMLElement | null } }).viewState.scrollParent;
    if (parent) {
      const rect = parent.getBoundingClientRect();
      outer = { left: Math.max(rect.left, outer.left), right: Math.min(rect.right, outer.right), top: Math.max(rect.top, outer.top), bottom: Math.min(rect.bottom, outer.bottom) };
    }
    margins.push({
      ...(m.left != null ? { left: outer.left + m.left } : {}),
      ...(m.right != null ? { right: outer.right - m.right } : {}),
      ...(m.top != null ? { top: outer.top + m.top } : {}),
      ...(m.bottom != null ? { bottom: outer.bottom - m.bottom } : {}),
    });
  }
  for (const m of margins) {
    if (m.left != null) left = Math.max(left, m.left);
    if (m.right != null) right = Math.min(right, m.right);
    if (m.top != null) top = Math.max(top, m.top);
    if (m.bottom != null) bottom = Math.min(bottom, m.bottom);
  }
  return { left, right, top, bottom };
}

function windowSpace(view: EditorView): Box & { fixedLeft: number } {
  const root = view.dom.ownerDocument.documentElement;
  const width = root.clientWidth;
  const style = getComputedStyle(root);
  let left = 0;
  let right = width;
  if (/stable/.test(style.scrollbarGutter || "")) {
    const rect = root.getBoundingClientRect();
    const scrollX = (view.dom.ownerDocument.defaultView ?? window).scrollX;
    left = Math.max(0, rect.left + scrollX - parseFloat(style.marginLeft));
    right = Math.min(width, rect.right + scrollX + parseFloat(style.marginRight));
  }
  return { top: 0, left, right, bottom: root.clientHeight, fixedLeft: left };
}

// A task after the next paint (a microtask would still run before it).
const firstListDelay = 300;

function nextTask(run: () => void, delay = 0): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  if (typeof requestAnimationFrame !== "function") {
    timer = setTimeout(run, delay);
    return () => clearTimeout(timer!);
  }
  const frame = requestAnimationFrame(() => (timer = setTimeout(run, delay)));
  return () => (timer !== null ? clearTimeout(timer) : cancelAnimationFrame(frame));
}

interface Placement {
  pos: Box;
  size: DOMRect;
  visible: Box;
  space: Box & { fixedLeft: number };
  parent: DOMRect | null;
}

// The list of a view, kept from one "/" to the next: closed, it stays laid out, away from the
// view and hidden from assistive technology, and is set back to the whole list after the paint
// that closed it, so that "/" only shows and places it. It goes where the editor puts a
// tooltip: below the caret, above when only there it has room.
class SlashPanel {
  readonly dom: HTMLElement;
  private list: HTMLElement;
  private rows = new Map<SlashItem, HTMLElement>();
  private fixedElements = new Map<string, HTMLElement>();
  private shown: SlashItem[] | null = null;
  private drawnRows: HTMLElement[] = [];
  private selectedRow: HTMLElement | null = null;
  private moved = pointerMoved();
  private scrolledTo = 0;
  // The open menu's "/", null when closed.
  private from: number | null = null;
  private above = false;
  private naturalHeight: number | null = null;
  private absolute = false;
  private reset: (() => void) | null = null;
  private resize: ResizeObserver | null = null;
  private readonly placing = { key: this, read: () => this.readPlace(), write: (placed: Placement | null) => this.writePlace(placed) };

  private forget = () => {
    this.seen.delete(this.view);
    if (this.from !== null) this.view.requestMeasure(this.placing);
  };
  private resized = () => {
    if (this.from !== null) this.view.requestMeasure(this.placing);
  };

  constructor(
    private view: EditorView,
    private field: StateField<SlashState | null>,
    private items: () => SlashItem[],
    private choose: (view: EditorView, index: number) => void,
    private seen: WeakMap<EditorView, CaretSeen>,
  ) {
    this.dom = makeElement("div", "cm-slash-idle");
    this.dom.setAttribute("aria-hidden", "true");
    Object.assign(this.dom.style, { position: "fixed", top: outside, left: "0px" });
    this.dom.addEventListener("mousedown", (event) => event.preventDefault());
    this.list = makeElement("div", "cm-slash-list");
    this.list.setAttribute("role", "listbox");
    this.list.setAttribute("aria-label", "Insert block");
    this.dom.append(this.list);
    view.dom.append(this.dom);
    // Until the next measure places the list again, a scroll leaves the caret unknown: the
    // editor's own, the window's or an outer editor's, which is why it's caught on the document.
    view.dom.ownerDocument.addEventListener("scroll", this.forget, { capture: true, passive: true });
    (view.dom.ownerDocument.defaultView ?? window).addEventListener("resize", this.resized);
    if (typeof ResizeObserver !== "undefined") {
      this.resize = new ResizeObserver(this.resized);
      this.resize.observe(this.dom);
    }
    const value = view.state.field(field, false);
    if (value) this.open(value);
    else this.later(true);
  }

  update(update: ViewUpdate): void {
    const value = update.state.field(this.field, false);
    if (!value) {
      if (this.from !== null) this.close();
      return;
    }
    if (value.from !== this.from || !update.startState.field(this.field, false)) this.open(value);
    else {
      this.draw(value);
      if (update.geometryChanged) this.view.requestMeasure(this.placing);
    }
  }

  private open(value: SlashState): void {
    this.reset?.();
    this.reset = null;
    if (this.from !== null) this.dom.style.top = outside;
    this.from = value.from;
    this.above = false;
    this.naturalHeight = null;
    this.moved = pointerMoved();
    this.seen.delete(this.view);
    if (this.dom.style.height) this.dom.style.height = "";
    if (this.scrolledTo !== 0) {
      this.scrolledTo = 0;
      this.list.scrollTop = 0;
    }
    this.draw(value);
    this.dom.className = "cm-slash cm-tooltip cm-tooltip-below";
    this.dom.removeAttribute("aria-hidden");
    this.view.requestMeasure(this.placing);
  }

  private close(): void {
    this.from = null;
    this.seen.delete(this.view);
    this.dom.className = "cm-slash-idle";
    this.dom.setAttribute("aria-hidden", "true");
    Object.assign(this.dom.style, { top: outside, left: "0px", height: "" });
    this.later();
  }

  // The whole list drawn again after the paint that hid it, as "/" shows it. An included
  // file's editor makes its list when "/" is first typed there; an editor's first list waits
  // a little past its first paint, which has other work to follow it (the parse, the rest).
  private later(first = false): void {
    this.reset?.();
    this.reset = nextTask(() => {
      this.reset = null;
      if (this.from !== null || (first && this.view.dom.classList.contains("cm-nested"))) return;
      if (this.scrolledTo !== 0 || this.list.scrollTop !== 0) this.list.scrollTop = 0;
      this.scrolledTo = 0;
      this.drawItems(rankItems(this.items(), ""), "");
      for (const row of this.drawnRows) if (row.getAttribute("aria-selected") === "true") row.setAttribute("aria-selected", "false");
      this.selectedRow = null;
      // Laid out now, while nothing waits on it, rather than when "/" is typed.
      void this.list.offsetHeight;
    }, first ? firstListDelay : 0);
  }

  private draw(value: SlashState): void {
    if (value.items !== this.shown) this.drawItems(value.items, value.query);
    const chosen = this.drawnRows[value.selected] ?? null;
    if (chosen !== this.selectedRow) {
      for (const row of this.drawnRows) {
        const selected = String(row === chosen);
        if (row.getAttribute("aria-selected") !== selected) row.setAttribute("aria-selected", selected);
      }
      this.selectedRow = chosen;
    }
    // Within the list only (scrolling the row into view would scroll the editor too), and in
    // the measure phase, so drawing the list never forces a layout of its own.
    const row = chosen as HTMLElement | null;
    if (row && value.selected !== this.scrolledTo) {
      this.scrolledTo = value.selected;
      const list = this.list;
      this.view.requestMeasure({
        key: list,
        read: () => ({ top: row.offsetTop, height: row.offsetHeight, scroll: list.scrollTop, visible: list.clientHeight }),
        write: ({ top, height, scroll, visible }) => {
          if (top < scroll) list.scrollTop = top;
          else if (top + height > scroll + visible) list.scrollTop = top + height - visible;
        },
      });
    }
  }

  private drawItems(items: SlashItem[], query: string): void {
    if (items === this.shown) return;
    this.shown = items;
    this.keep();
    const children: HTMLElement[] = [];
    if (items.length === 0) children.push(this.fixed("cm-slash-empty", "No matching blocks"));
    const bestIsSnippet = query.trim() !== "" && items[0] !== undefined && isSnippetItem(items[0]);
    if (items.length > 0 && !bestIsSnippet) children.push(this.fixed("cm-slash-section", "Blocks"));
    let snippetsHeaded = false;
    const before = this.drawnRows;
    this.drawnRows = items.map((item, index) => {
      if (isSnippetItem(item) && !snippetsHeaded) {
        snippetsHeaded = true;
        children.push(this.fixed("cm-slash-section", "Snippets"));
      }
      const row = this.rowFor(item);
      const id = `cm-slash-${index}`;
      if (row.id !== id) row.id = id;
      children.push(row);
      return row;
    });
    placeChildren(this.list, children);
    // A row hidden while selected is not selected when it shows again.
    for (const row of before) if (row.hidden && row.getAttribute("aria-selected") === "true") row.setAttribute("aria-selected", "false");
    this.selectedRow = null;
  }

  // The rows of items no longer listed (a snippet removed) are let go.
  private keep(): void {
    const items = this.items();
    if (this.rows.size <= items.length) return;
    const listed = new Set(items);
    for (const [item, row] of this.rows) {
      if (listed.has(item)) continue;
      row.remove();
      this.rows.delete(item);
    }
  }

  // The headings and the empty note, made once.
  private fixed(className: string, text: string): HTMLElement {
    let element = this.fixedElements.get(text);
    if (!element) {
      element = makeElement("div", className, text);
      this.fixedElements.set(text, element);
    }
    return element;
  }

  // The row of an item; its handlers find the item's place in the list when they run.
  private rowFor(item: SlashItem): HTMLElement {
    let row = this.rows.get(item);
    if (row) return row;
    row = makeElement("div", "cm-slash-item");
    row.setAttribute("role", "option");
    const icon = makeElement("span", "cm-slash-icon");
    icon.append(iconElement(item));
    const text = makeElement("span", "cm-slash-text");
    text.append(makeElement("span", "cm-slash-label", item.label), makeElement("span", "cm-slash-detail", item.detail));
    row.append(icon, text);
    const index = () => (this.from === null ? -1 : (this.shown?.indexOf(item) ?? -1));
    row.addEventListener("mousedown", (event) => {
      event.preventDefault();
      if (index() >= 0) this.choose(this.view, index());
    });
    row.addEventListener("mousemove", (event) => {
      if (!this.moved(event)) return;
      const current = this.view.state.field(this.field, false);
      const at = index();
      if (current && at >= 0 && current.selected !== at) this.view.dispatch({ effects: selectSlashItem.of(at) });
    });
    this.rows.set(item, row);
    return row;
  }

  private readPlace(): Placement | null {
    if (this.from === null) return null;
    const view = this.view;
    // Fixed positions measured from a transformed ancestor: placed within the editor instead.
    if (!this.absolute && this.dom.style.top === outside && this.dom.style.left === "0px") {
      const rect = this.dom.getBoundingClientRect();
      if (Math.abs(rect.top + 10000) > 1 || Math.abs(rect.left) > 1) this.absolute = true;
    }
    return {
      pos: this.coords(this.from + 1),
      size: this.dom.getBoundingClientRect(),
      visible: visibleBox(view),
      space: windowSpace(view),
      parent: this.absolute ? view.dom.getBoundingClientRect() : null,
    };
  }

  private writePlace(placed: Placement | null): void {
    if (!placed || this.from === null) return;
    const { pos, size, visible, space } = placed;
    const dom = this.dom;
    if (this.absolute && dom.style.position !== "absolute") dom.style.position = "absolute";
    if (pos.bottom <= Math.max(visible.top, space.top) || pos.top >= Math.min(visible.bottom, space.bottom) || pos.right < Math.max(visible.left, space.left) - 0.1 || pos.left > Math.min(visible.right, space.right) + 0.1) {
      dom.style.top = outside;
      return;
    }
    const width = size.right - size.left;
    let height = this.naturalHeight ?? size.bottom - size.top;
    const ltr = this.view.textDirection === Direction.LTR;
    const left = size.width > space.right - space.left ? (ltr ? space.left : space.right - size.width) : ltr ? Math.max(space.left, Math.min(pos.left, space.right - width)) : Math.min(Math.max(space.left, pos.left - width), space.right - width);
    let above = this.above;
    if ((above ? pos.top - height < space.top : pos.bottom + height > space.bottom) && above === space.bottom - pos.bottom > pos.top - space.top) above = this.above = !above;
    const room = above ? pos.top - space.top : space.bottom - pos.bottom;
    if (room < height) {
      if (room < this.view.defaultLineHeight) {
        dom.style.top = outside;
        return;
      }
      this.naturalHeight = height;
      dom.style.height = `${(height = room)}px`;
    } else if (dom.style.height) dom.style.height = "";
    const top = above ? pos.top - height : pos.bottom;
    const scale = this.absolute ? (this.view as unknown as { viewState: { scaleX: number; scaleY: number } }).viewState : { scaleX: 1, scaleY: 1 };
    const base = placed.parent ? { top: placed.parent.top, left: placed.parent.left } : { top: 0, left: space.fixedLeft };
    dom.style.top = `${(top - base.top) / scale.scaleY}px`;
    const x = (left - base.left) / scale.scaleX;
    const current = parseInt(dom.style.left, 10);
    if (isNaN(current) || Math.abs(x - current) > 1) dom.style.left = `${x}px`;
    dom.classList.toggle("cm-tooltip-above", above);
    dom.classList.toggle("cm-tooltip-below", !above);
  }

  // Aligned with the "/" when it sits on the caret's visual line, not right of it. Runs when
  // the layout is read, so it also notes whether the caret is in view.
  private coords(pos: number): Box {
    const view = this.view;
    const caret = view.coordsAtPos(pos) ?? { left: 0, right: 0, top: 0, bottom: 0 };
    const head = view.state.selection.main.head;
    const at = head === pos ? caret : view.coordsAtPos(head);
    this.seen.set(view, { head, shown: !!at && caretInside(view, at) });
    const slash = this.from !== null ? view.coordsAtPos(this.from) : null;
    if (slash && Math.abs(slash.top - caret.top) <= 3 && slash.left <= caret.left) return { ...caret, left: slash.left, right: slash.left };
    return caret;
  }

  destroy(): void {
    this.reset?.();
    this.resize?.disconnect();
    this.view.dom.ownerDocument.removeEventListener("scroll", this.forget, { capture: true });
    (this.view.dom.ownerDocument.defaultView ?? window).removeEventListener("resize", this.resized);
    this.seen.delete(this.view);
    this.dom.remove();
  }
}

export function slashMenu(host: SlashHost): Extension {
  let lastSnippets: readonly SnippetLike[] | null = null;
  let merged: SlashItem[] = [];
  const items = () => {
    const snippets = host.snippets();
    if (snippets !== lastSnippets) {
      lastSnippets = snippets;
      merged = mergedSlashItems(snippets);
    }
    return merged;
  };
  const field = createField(items);
  const seen = new WeakMap<EditorView, CaretSeen>();
  const choose = (view: EditorView, index: number): boolean => {
    const value = view.state.field(field, false);
    if (!value) return false;
    const item = value.items[index];
    if (!item) {
      view.dispatch({ effects: closeSlashMenu.of(null) });
      return true;
    }
    return insertSlashItem(view, item, value.from, view.state.selection.main.head, host) || true;
  };
  const panel = ViewPlugin.define((view) => new SlashPanel(view, field, items, (v, i) => void choose(v, i), seen));
  const step = (by: number) => (view: EditorView) => {
    const value = view.state.field(field, false);
    if (!value) return false;
    const count = value.items.length;
    if (count === 0) return true;
    view.dispatch({ effects: selectSlashItem.of((((value.selected + by) % count) + count) % count) });
    return true;
  };
  const open = (run: (view: EditorView) => boolean) => (view: EditorView) => (view.state.field(field, false) ? run(view) : false);
  const keys = Prec.highest(
    keymap.of([
      { key: "ArrowDown", run: step(1) },
      { key: "Ctrl-n", run: step(1) },
      { key: "ArrowUp", run: step(-1) },
      { key: "Ctrl-p", run: step(-1) },
      { key: "PageDown", run: step(5) },
      { key: "PageUp", run: step(-5) },
      { key: "Enter", run: open((view) => choose(view, view.state.field(field)!.selected)) },
      { key: "Tab", run: open((view) => choose(view, view.state.field(field)!.selected)) },
      {
        key: "Escape",
        run: open((view) => {
          const value = view.state.field(field)!;
          if (value.inserted && value.query === "") {
            view.dispatch({
              changes: { from: value.inserted.from, to: value.inserted.to },
              selection: EditorSelection.cursor(value.inserted.from),
              effects: closeSlashMenu.of(null),
              userEvent: "input.slash.cancel",
            });
          } else view.dispatch({ effects: closeSlashMenu.of(null) });
          return true;
        }),
      },
    ]),
  );
  const input = EditorView.inputHandler.of((view, from, to, text) => {
    if (text !== "/" || view.composing) return false;
    const state = view.state;
    if (state.selection.ranges.length !== 1 || !state.selection.main.empty || from !== to) return false;
    const line = state.doc.lineAt(from);
    const before = state.sliceDoc(line.from, from);
    const match = slashTrigger.exec(`${before}/`);
    if (!match || match[2] !== "" || positionContext(state, from) !== "text") return false;
    view.dispatch({
      changes: { from, insert: "/" },
      selection: EditorSelection.cursor(from + 1),
      effects: openSlashMenu.of({ from, inserted: null }),
      userEvent: "input.type",
    });
    return true;
  });
  // A query letter typed where the list last saw the caret in view is put in without scrolling
  // the caret into view: that scroll would find nothing to move but still costs a layout pass.
  // Lowest precedence, so it only stands in for the plain insertion.
  const query = Prec.lowest(
    EditorView.inputHandler.of((view, from, to, text) => {
      if (from !== to || view.composing || text.length !== 1 || !/^[\p{L}\p{N}]$/u.test(text)) return false;
      const value = view.state.field(field, false);
      const selection = view.state.selection;
      if (!value || selection.ranges.length !== 1 || !selection.main.empty || selection.main.head !== from) return false;
      const last = seen.get(view);
      if (!last || !last.shown || last.head !== from) return false;
      view.dispatch({ changes: { from, insert: text }, selection: EditorSelection.cursor(from + 1), userEvent: "input.type" });
      return true;
    }),
  );
  return [field, panel, keys, input, query];
}

export { type SlashItem };
