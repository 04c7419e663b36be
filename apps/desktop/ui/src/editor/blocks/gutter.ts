// The block gutter: a plus and a grip beside the hovered block, the grip opening the block
// menu on a click and moving the block on a drag, and the keys that act on the block at the
// caret (menu, duplicate, edit as LaTeX, move up or down).
//
//   idle ──hover──▶ hovering ──press grip──▶ drag pending ──4 px──▶ drag active
//                     │  ▲                      │ release              │ release: drop
//                     │  └──────────────────────┴─ (click: menu) ◀─────┤ Escape / edit: no drop
//                     └──click grip / Mod-/──▶ menu open
import { EditorSelection, Prec, StateEffect, StateField, type EditorState, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, keymap, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { keepsMenuOpen } from "./menuModel";
import { blockMenu, type BlockMenuOptions } from "./menuModel";
import { BlockMenuView, deadKeyChord } from "./menuView";
import type { BlockAction, MenuTarget } from "./conversions";
import type { BlockState } from "./render";
import type { Block } from "./types";
import { documentText } from "./model";
import { bodyStartOf, moveUnit, movedStart, swapUnit, textUnits, unitAt, type BlockUnit } from "./units";

export interface GutterHost {
  value(state: EditorState): BlockState | null;
  perform(view: EditorView, target: MenuTarget, action: BlockAction): boolean;
  options(view: EditorView, target: MenuTarget): BlockMenuOptions;
  insertBelow(view: EditorView, unit: BlockUnit): void;
  mac?: boolean;
}

export const dragThreshold = 4;
const scrollBand = 48;

export const markDragged = StateEffect.define<{ from: number; to: number } | null>();

const draggedLines = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(value, tr) {
    let next = value.map(tr.changes);
    for (const effect of tr.effects) {
      if (!effect.is(markDragged)) continue;
      if (!effect.value) {
        next = Decoration.none;
        continue;
      }
      const doc = tr.state.doc;
      const ranges = [];
      const last = doc.lineAt(Math.min(effect.value.to, doc.length)).number;
      for (let number = doc.lineAt(Math.min(effect.value.from, doc.length)).number; number <= last; number++) {
        ranges.push(Decoration.line({ class: "cm-block-dragged" }).range(doc.line(number).from));
      }
      next = Decoration.set(ranges);
    }
    return next;
  },
  provide: (field) => EditorView.decorations.from(field),
});

const scaffoldsLeftOut = new Set(["begin-document", "end-document", "label"]);

function unitsFor(state: EditorState, value: BlockState): BlockUnit[] {
  const text = documentText(state);
  return textUnits(text, value.blocks, bodyStartOf(text));
}

function targetOf(value: BlockState, unit: BlockUnit): MenuTarget {
  return { unit, block: unit.block >= 0 ? (value.blocks[unit.block] ?? null) : null };
}

// The innermost block at the caret (as a unit over its lines), else the unit holding it.
function caretTarget(state: EditorState, value: BlockState, units: readonly BlockUnit[]): MenuTarget | null {
  const head = state.selection.main.head;
  let inner: { block: Block; index: number } | null = null;
  value.blocks.forEach((block, index) => {
    if (!scaffoldsLeftOut.has(block.scaffold ?? "") && block.from <= head && head <= block.to) inner = { block, index };
  });
  if (inner) {
    const { block, index } = inner as { block: Block; index: number };
    const from = state.doc.lineAt(block.from).from;
    const to = state.doc.lineAt(Math.min(block.to, state.doc.length)).to;
    return { unit: { kind: "block", from, to, block: index }, block };
  }
  const unit = unitAt(units, head);
  return unit ? targetOf(value, unit) : null;
}

function nearestUnit(units: readonly BlockUnit[], head: number): BlockUnit | null {
  const held = unitAt(units, head);
  if (held) return held;
  const after = units.find((unit) => unit.from > head) ?? null;
  let before: BlockUnit | null = null;
  for (const unit of units) if (unit.to < head) before = unit;
  if (!after) return before;
  if (!before) return after;
  return head - before.to < after.from - head ? before : after;
}

const gripIcon = '<svg width="8" height="14" viewBox="0 0 8 14" aria-hidden="true"><g fill="currentColor"><circle cx="2" cy="2" r="1.2"/><circle cx="6" cy="2" r="1.2"/><circle cx="2" cy="7" r="1.2"/><circle cx="6" cy="7" r="1.2"/><circle cx="2" cy="12" r="1.2"/><circle cx="6" cy="12" r="1.2"/></g></svg>';
const plusIcon = '<svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true"><path d="M6 2v8M2 6h8" stroke="currentColor" stroke-width="1.4" stroke-linecap="round"/></svg>';

interface Drag {
  unit: BlockUnit;
  startY: number;
  active: boolean;
  target: number | null;
  pointer: number;
  frame: number | null;
  doc: EditorState["doc"];
}

export class GutterPlugin {
  units: BlockUnit[] = [];
  private unitsKey: unknown = null;
  hovered: BlockUnit | null = null;
  menu: { view: BlockMenuView; target: MenuTarget } | null = null;
  drag: Drag | null = null;
  private overGutter = false;
  private acting = false;
  readonly gutter: HTMLElement;
  readonly plus: HTMLButtonElement;
  readonly grip: HTMLButtonElement;
  readonly backdrop: HTMLElement;
  readonly indicator: HTMLElement;
  private resize: ResizeObserver | null = null;
  private listeners: [EventTarget, string, EventListener, boolean][] = [];

  constructor(
    readonly view: EditorView,
    readonly host: GutterHost,
  ) {
    const doc = view.dom.ownerDocument;
    this.gutter = doc.createElement("div");
    this.gutter.className = "cm-block-gutter";
    this.gutter.style.display = "none";
    this.plus = this.button("cm-block-plus", "Add a block below", plusIcon);
    const chord = (host.mac ?? true) ? "⌘/" : "Ctrl+/";
    this.grip = this.button("cm-block-grip", `Drag to move. Click or press ${chord} for options.`, gripIcon);
    this.grip.setAttribute("aria-haspopup", "menu");
    this.gutter.append(this.plus, this.grip);
    this.backdrop = doc.createElement("div");
    this.backdrop.className = "cm-block-backdrop";
    this.backdrop.style.display = "none";
    this.indicator = doc.createElement("div");
    this.indicator.className = "cm-block-drop";
    this.indicator.style.display = "none";
    view.scrollDOM.append(this.backdrop, this.gutter, this.indicator);

    this.listen(view.scrollDOM, "mousemove", (event) => this.pointerMove(event as MouseEvent));
    this.listen(view.scrollDOM, "mouseleave", (event) => this.pointerLeave(event as MouseEvent));
    this.listen(view.scrollDOM, "scroll", () => {
      if (!this.menu && !this.hovered) return;
      if (this.menu) this.closeMenu(false);
      this.paint();
    });
    this.listen(this.gutter, "mouseenter", () => (this.overGutter = true));
    this.listen(this.gutter, "mouseleave", () => (this.overGutter = false));
    this.listen(this.plus, "mousedown", (event) => event.preventDefault());
    this.listen(this.plus, "click", () => {
      const unit = this.menu?.target.unit ?? this.hovered;
      this.closeMenu(false);
      if (unit) host.insertBelow(view, unit);
    });
    this.listen(this.grip, "mousedown", (event) => this.gripPress(event as MouseEvent));
    this.listen(this.grip, "keydown", (event) => {
      const key = (event as KeyboardEvent).key;
      if (key !== "Enter" && key !== " ") return;
      event.preventDefault();
      this.toggleMenu();
    });
    this.listen(doc, "mousedown", (event) => {
      if (!this.menu) return;
      const target = event.target as Node;
      if (this.menu.view.contains(target) || this.grip.contains(target)) return;
      if ((target as Element).closest?.(".cm-block-submenu")) return;
      this.closeMenu(false);
    }, true);
    if (typeof ResizeObserver !== "undefined" && !view.dom.classList.contains("cm-nested")) {
      this.resize = new ResizeObserver(() => this.narrow());
      this.resize.observe(view.dom);
    }
    this.narrow();
  }

  private button(className: string, label: string, icon: string): HTMLButtonElement {
    const button = this.view.dom.ownerDocument.createElement("button");
    button.type = "button";
    button.className = className;
    button.tabIndex = -1;
    button.setAttribute("aria-label", label);
    button.title = label;
    button.innerHTML = icon;
    return button;
  }

  private listen(target: EventTarget, type: string, handler: EventListener, capture = false): void {
    target.addEventListener(type, handler, capture);
    this.listeners.push([target, type, handler, capture]);
  }

  // Read in the measure phase: the class follows the editor's width.
  private narrow(): void {
    if (this.view.dom.classList.contains("cm-nested")) return;
    this.view.requestMeasure({
      key: "cm-block-narrow",
      read: (view) => view.dom.getBoundingClientRect().width,
      write: (width, view) => view.scrollDOM.classList.toggle("cm-block-narrow", width > 0 && width < 560),
    });
  }

  refreshUnits(state: EditorState = this.view.state): BlockUnit[] {
    const value = this.host.value(state);
    if (!value) {
      this.units = [];
      this.unitsKey = null;
      return this.units;
    }
    if (this.unitsKey !== value || this.unitsDoc !== state.doc) {
      this.units = unitsFor(state, value);
      this.unitsKey = value;
      this.unitsDoc = state.doc;
    }
    return this.units;
  }
  private unitsDoc: unknown = null;

  update(update: ViewUpdate): void {
    if (update.docChanged) {
      // Offsets taken before the edit would move the wrong text.
      if (this.drag) this.endDrag(false);
      if (this.hovered) {
        const start = update.changes.mapPos(this.hovered.from, 1);
        this.refreshUnits(update.state);
        this.hovered = unitAt(this.units, start);
      }
      if (this.menu && !this.acting) this.refreshMenu();
    }
    if (this.drag?.active) this.markWidgets();
    if (update.docChanged || update.geometryChanged || update.viewportChanged) this.paint();
  }

  private pointerMove(event: MouseEvent): void {
    if (this.menu || this.drag) return;
    const target = event.target as Element | null;
    if (target && this.gutter.contains(target)) return;
    // A file shown in place has its own gutter; a nested editor's own text is inside the body
    // that holds it, which is the parent's to skip, not its own.
    const skipped = target?.closest(".cm-include-body, .cm-block-menu, .cm-tooltip");
    if (skipped && this.view.dom.contains(skipped)) {
      this.hide();
      return;
    }
    const top = this.view.documentTop;
    if (event.clientY < top) return;
    let line;
    try {
      line = this.view.lineBlockAtHeight(event.clientY - top);
    } catch {
      return;
    }
    const units = this.refreshUnits();
    const unit = unitAt(units, line.from) ?? unitAt(units, line.to);
    if (unit && this.hovered && unit.from === this.hovered.from && unit.to === this.hovered.to) {
      if (this.gutter.style.display === "none") this.paint();
      return;
    }
    this.hovered = unit;
    if (unit) this.paint();
    else this.hide();
  }

  private pointerLeave(event: MouseEvent): void {
    if (this.menu || this.drag) return;
    const next = event.relatedTarget as Node | null;
    if (next && this.gutter.contains(next)) return;
    this.hide();
  }

  private hide(): void {
    this.hovered = null;
    this.gutter.style.display = "none";
    this.backdrop.style.display = "none";
  }

  private lineRect(from: number, to: number, down: boolean): { top: number; bottom: number; height: number } | null {
    const doc = this.view.state.doc;
    const first = doc.lineAt(Math.min(from, doc.length)).number;
    const last = doc.lineAt(Math.min(to, doc.length)).number;
    for (let i = 0; i < 40; i++) {
      const number = down ? first + i : last - i;
      if (number < first || number > last) break;
      const line = doc.line(number);
      let block;
      try {
        block = this.view.lineBlockAt(line.from);
      } catch {
        return null;
      }
      if (block.height > 1) return { top: block.top, bottom: block.bottom, height: block.height };
    }
    return null;
  }

  paint(): void {
    const unit = this.menu?.target.unit ?? this.hovered;
    if (!unit) return;
    this.view.requestMeasure({
      key: this,
      read: () => this.geometry(unit),
      write: (geometry) => this.writeGeometry(geometry),
    });
  }

  private geometry(unit: BlockUnit) {
    const view = this.view;
    const { from, to } = view.viewport;
    if (unit.to < from || unit.from > to) return null;
    const top = this.lineRect(unit.from, unit.to, true);
    const bottom = this.lineRect(unit.from, unit.to, false);
    if (!top || !bottom) return null;
    const scroll = view.scrollDOM.getBoundingClientRect();
    const content = view.contentDOM.getBoundingClientRect();
    const offset = view.documentTop - scroll.top + view.scrollDOM.scrollTop;
    const contentLeft = content.left - scroll.left + view.scrollDOM.scrollLeft;
    const nested = view.dom.classList.contains("cm-nested");
    const gutterTop = offset + top.top + (top.height <= 96 ? top.height / 2 : 18) - 12;
    const gutterLeft = nested ? contentLeft - 66 : Math.max(2, contentLeft - 48);
    let lastBottom = bottom.bottom;
    try {
      const lastBlock = view.lineBlockAt(Math.min(unit.to, view.state.doc.length));
      if (lastBlock.type !== 0 /* text */) lastBottom = Math.max(lastBottom, lastBlock.bottom);
    } catch {
      // Outside the rendered viewport: keep the line's own bottom.
    }
    const value = this.host.value(view.state);
    const block = unit.block >= 0 ? value?.blocks[unit.block] : undefined;
    const backdrop = unit.kind === "block" && block?.family !== "conditional"
      ? { left: contentLeft - 10, top: offset + top.top - 4, width: content.width + 20, height: lastBottom - top.top + 8 }
      : null;
    return { gutterTop, gutterLeft, backdrop };
  }

  private writeGeometry(geometry: ReturnType<GutterPlugin["geometry"]>): void {
    if (!geometry) {
      this.gutter.style.display = "none";
      this.backdrop.style.display = "none";
      return;
    }
    this.gutter.style.display = "flex";
    this.gutter.style.top = `${geometry.gutterTop}px`;
    this.gutter.style.left = `${geometry.gutterLeft}px`;
    if (geometry.backdrop) {
      const b = geometry.backdrop;
      Object.assign(this.backdrop.style, { display: "block", left: `${b.left}px`, top: `${b.top}px`, width: `${b.width}px`, height: `${b.height}px` });
      this.backdrop.classList.toggle("cm-block-backdrop-active", !!this.menu);
    } else this.backdrop.style.display = "none";
  }

  // ----- menu

  private toggleMenu(): void {
    if (this.menu && this.hovered && this.menu.target.unit.from === this.hovered.from) {
      this.closeMenu(true);
      return;
    }
    const value = this.host.value(this.view.state);
    if (!value || !this.hovered) return;
    this.openMenu(targetOf(value, this.hovered));
  }

  openMenu(target: MenuTarget): void {
    this.closeMenu(false);
    const view = this.view;
    const model = blockMenu(documentText(view.state), target, this.host.options(view, target));
    const menuView = new BlockMenuView(view, model, {
      run: (action) => this.run(action),
      commit: (field, value) => this.run(field === "label" ? { kind: "label", value } : { kind: "name", value }, true),
      close: (refocus) => this.closeMenu(refocus),
    });
    this.menu = { view: menuView, target };
    view.dom.append(menuView.dom);
    this.grip.setAttribute("aria-expanded", "true");
    this.gutter.classList.add("cm-block-gutter-active");
    if (!this.hovered || this.hovered.from !== target.unit.from) this.hovered = target.unit;
    this.paint();
    view.requestMeasure({
      read: () => {
        const content = view.contentDOM.getBoundingClientRect();
        const grip = this.grip.getBoundingClientRect();
        return { grip, minLeft: content.left - 8 };
      },
      write: ({ grip, minLeft }) => {
        if (this.menu?.view !== menuView) return;
        menuView.place({ left: Math.max(grip.left, minLeft), top: grip.top, right: grip.right, bottom: grip.bottom }, "below");
        menuView.focusFirst();
      },
    });
  }

  private run(action: BlockAction, keepOpen = false): void {
    const menu = this.menu;
    if (!menu) return;
    this.acting = true;
    let acted = false;
    try {
      acted = this.host.perform(this.view, menu.target, action);
    } finally {
      this.acting = false;
    }
    if (keepOpen && acted) {
      this.refreshMenu();
      return;
    }
    if (keepOpen) return;
    if (!acted || !keepsMenuOpen(action)) {
      const elsewhere = ["latex", "include", "bibliography", "document", "image"].includes(action.kind);
      this.closeMenu(!elsewhere);
      return;
    }
    this.refreshMenu();
  }

  private refreshMenu(): void {
    const menu = this.menu;
    if (!menu) return;
    const value = this.host.value(this.view.state);
    if (!value) {
      this.closeMenu(false);
      return;
    }
    const old = menu.target;
    let target: MenuTarget | null = null;
    if (old.block && old.block.parent >= 0) {
      let inner: { block: Block; index: number } | null = null;
      value.blocks.forEach((block, index) => {
        if (block.from <= old.unit.from + 1 && old.unit.from + 1 <= block.to) inner = { block, index };
      });
      if (inner) target = { unit: { ...old.unit, block: (inner as { index: number }).index }, block: (inner as { block: Block }).block };
    } else {
      const unit = unitAt(this.refreshUnits(), old.unit.from);
      if (unit) target = targetOf(value, unit);
    }
    if (!target) {
      this.closeMenu(false);
      return;
    }
    menu.target = target;
    menu.view.update(blockMenu(documentText(this.view.state), target, this.host.options(this.view, target)));
  }

  closeMenu(refocus: boolean): void {
    const menu = this.menu;
    if (!menu) return;
    this.menu = null;
    menu.view.destroy();
    this.grip.setAttribute("aria-expanded", "false");
    this.gutter.classList.remove("cm-block-gutter-active");
    this.backdrop.classList.remove("cm-block-backdrop-active");
    if (refocus) this.view.focus();
    if (!this.overGutter) this.hide();
  }

  // ----- drag

  private gripPress(event: MouseEvent): void {
    if (event.button !== 0) return;
    event.preventDefault();
    if (!this.hovered) return;
    const drag: Drag = { unit: this.hovered, startY: event.clientY, active: false, target: null, pointer: event.clientY, frame: null, doc: this.view.state.doc };
    this.drag = drag;
    const win = this.view.dom.ownerDocument.defaultView ?? window;
    const move = (e: Event) => this.dragMove(e as MouseEvent);
    const up = (e: Event) => {
      e.preventDefault();
      if (this.drag !== drag) return;
      if (!drag.active) {
        this.stopListening();
        this.drag = null;
        this.toggleMenu();
        return;
      }
      this.endDrag(true);
    };
    const key = (e: Event) => {
      if ((e as KeyboardEvent).key !== "Escape" || !drag.active) return;
      e.preventDefault();
      e.stopPropagation();
      this.endDrag(false);
    };
    this.dragListeners = [[win, "mousemove", move], [win, "mouseup", up], [this.view.dom.ownerDocument, "keydown", key]];
    for (const [target, type, handler] of this.dragListeners) target.addEventListener(type, handler, true);
  }
  private dragListeners: [EventTarget, string, EventListener][] = [];

  private stopListening(): void {
    for (const [target, type, handler] of this.dragListeners) target.removeEventListener(type, handler, true);
    this.dragListeners = [];
  }

  private dragMove(event: MouseEvent): void {
    const drag = this.drag;
    if (!drag) return;
    drag.pointer = event.clientY;
    if (!drag.active) {
      if (Math.abs(event.clientY - drag.startY) < dragThreshold) return;
      this.startDrag(drag);
    }
    this.placeIndicator();
  }

  private startDrag(drag: Drag): void {
    drag.active = true;
    this.closeMenu(false);
    this.view.dom.classList.add("cm-block-dragging");
    this.view.dispatch({ effects: markDragged.of({ from: drag.unit.from, to: drag.unit.to }) });
    this.markWidgets();
    const win = this.view.dom.ownerDocument.defaultView ?? window;
    const loop = () => {
      if (this.drag !== drag || !drag.active) return;
      const rect = this.view.scrollDOM.getBoundingClientRect();
      let by = 0;
      if (drag.pointer < rect.top + scrollBand) by = -Math.ceil((rect.top + scrollBand - drag.pointer) / 4);
      else if (drag.pointer > rect.bottom - scrollBand) by = Math.ceil((drag.pointer - (rect.bottom - scrollBand)) / 4);
      if (by !== 0) {
        this.view.scrollDOM.scrollTop += by;
        this.placeIndicator();
      }
      drag.frame = win.requestAnimationFrame(loop);
    };
    drag.frame = win.requestAnimationFrame(loop);
  }

  private markWidgets(): void {
    const drag = this.drag;
    for (const element of this.view.contentDOM.querySelectorAll<HTMLElement>(".cm-block-widget")) {
      let inside = false;
      if (drag) {
        try {
          const at = this.view.posAtDOM(element);
          inside = at >= drag.unit.from && at <= drag.unit.to;
        } catch {
          inside = false;
        }
      }
      element.classList.toggle("cm-block-dragged", inside);
    }
  }

  // The drop candidates: every unit start in view and the end of the last one.
  dropCandidates(): { position: number; y: number }[] {
    const view = this.view;
    const { from, to } = view.viewport;
    const units = this.refreshUnits().filter((unit) => unit.to >= from && unit.from <= to);
    const candidates: { position: number; y: number }[] = [];
    for (const unit of units) {
      const rect = this.lineRect(unit.from, unit.to, true);
      if (rect) candidates.push({ position: unit.from, y: view.documentTop + rect.top - 2 });
    }
    const last = units[units.length - 1];
    if (last) {
      const rect = this.lineRect(last.from, last.to, false);
      if (rect) candidates.push({ position: Math.min(last.to + 1, view.state.doc.length), y: view.documentTop + rect.bottom + 2 });
    }
    return candidates;
  }

  private placeIndicator(): void {
    const drag = this.drag;
    if (!drag?.active) return;
    let best: { position: number; y: number } | null = null;
    for (const candidate of this.dropCandidates()) {
      if (!best || Math.abs(candidate.y - drag.pointer) < Math.abs(best.y - drag.pointer)) best = candidate;
    }
    const text = documentText(this.view.state);
    if (!best || moveUnit(text, drag.unit, best.position).length === 0) {
      drag.target = null;
      this.indicator.style.display = "none";
      return;
    }
    drag.target = best.position;
    const scroll = this.view.scrollDOM.getBoundingClientRect();
    const content = this.view.contentDOM.getBoundingClientRect();
    Object.assign(this.indicator.style, {
      display: "block",
      top: `${best.y - scroll.top + this.view.scrollDOM.scrollTop}px`,
      left: `${content.left - scroll.left + this.view.scrollDOM.scrollLeft}px`,
      width: `${content.width}px`,
    });
  }

  endDrag(drop: boolean): void {
    const drag = this.drag;
    if (!drag) return;
    this.drag = null;
    this.stopListening();
    const win = this.view.dom.ownerDocument.defaultView ?? window;
    if (drag.frame !== null) win.cancelAnimationFrame(drag.frame);
    this.indicator.style.display = "none";
    this.view.dom.classList.remove("cm-block-dragging");
    for (const element of this.view.contentDOM.querySelectorAll(".cm-block-dragged")) element.classList.remove("cm-block-dragged");
    if (!drag.active) return;
    const stale = this.view.state.doc !== drag.doc;
    const effects = markDragged.of(null);
    const text = documentText(this.view.state);
    const changes = drop && !stale && drag.target !== null ? moveUnit(text, drag.unit, drag.target) : [];
    if (changes.length === 0) {
      // Called from inside an update when the document changed under the drag.
      if (stale) queueMicrotask(() => this.view.dispatch({ effects }));
      else this.view.dispatch({ effects });
      return;
    }
    const insertion = changes.find((change) => change.insert !== "")!;
    const caret = movedStart(changes) + /^\s*/.exec(insertion.insert)![0].length;
    // Hidden first: the update would otherwise map the hovered unit through the move, which
    // finds every unit of the text again.
    this.hide();
    this.view.dispatch({ changes, selection: EditorSelection.cursor(caret), effects, userEvent: "move.block", scrollIntoView: true });
    this.view.focus();
  }

  destroy(): void {
    this.closeMenu(false);
    if (this.drag) {
      const frame = this.drag.frame;
      if (frame !== null) (this.view.dom.ownerDocument.defaultView ?? window).cancelAnimationFrame(frame);
      this.drag = null;
    }
    this.stopListening();
    for (const [target, type, handler, capture] of this.listeners) target.removeEventListener(type, handler, capture);
    this.resize?.disconnect();
    this.view.scrollDOM.classList.remove("cm-block-narrow");
    this.gutter.remove();
    this.backdrop.remove();
    this.indicator.remove();
  }
}

const plugins = new WeakMap<EditorView, GutterPlugin>();

export function gutterOf(view: EditorView): GutterPlugin | null {
  return plugins.get(view) ?? null;
}

export function moveBlockByKeyboard(view: EditorView, direction: "up" | "down"): boolean {
  const plugin = gutterOf(view);
  if (!plugin || view.state.selection.ranges.length !== 1) return false;
  const units = plugin.refreshUnits();
  const head = view.state.selection.main.head;
  const swap = swapUnit(documentText(view.state), units, head, direction);
  if (swap) {
    view.dispatch({ changes: swap.changes, selection: EditorSelection.cursor(swap.cursor), userEvent: "move.block", scrollIntoView: true });
    view.focus();
  }
  return true;
}

export function blockGutter(host: GutterHost): Extension {
  const plugin = ViewPlugin.define((view) => {
    const made = new GutterPlugin(view, host);
    plugins.set(view, made);
    return made;
  });
  const atCaret = (view: EditorView): MenuTarget | null => {
    const value = host.value(view.state);
    const gutter = gutterOf(view);
    if (!value || !gutter || view.state.selection.ranges.length !== 1) return null;
    return caretTarget(view.state, value, gutter.refreshUnits());
  };
  const latex = (view: EditorView): boolean => {
    const target = atCaret(view);
    const block = target?.block;
    if (!target || !block || target.unit.kind !== "block") return false;
    if (block.family === "diagram" || /\.mmd$/.test(block.graphic?.file.text.trim() ?? "")) return false;
    return host.perform(view, target, { kind: "latex" });
  };
  const keys = Prec.high(
    keymap.of([
      {
        key: "Mod-/",
        run: (view) => {
          const value = host.value(view.state);
          const gutter = gutterOf(view);
          if (!value || !gutter || view.state.selection.ranges.length !== 1) return true;
          const units = gutter.refreshUnits();
          const head = view.state.selection.main.head;
          const target = caretTarget(view.state, value, units) ?? (() => {
            const unit = nearestUnit(units, head);
            return unit ? targetOf(value, unit) : null;
          })();
          if (target) gutter.openMenu(target);
          return true;
        },
      },
      {
        key: "Mod-d",
        run: (view) => {
          const target = atCaret(view);
          return !!target && host.perform(view, target, { kind: "duplicate" });
        },
      },
      { key: "Mod-Alt-e", run: latex },
    ]),
  );
  const dead = EditorView.domEventHandlers({ keydown: deadKeyChord("e", latex) });
  return [plugin, draggedLines, keys, dead];
}
