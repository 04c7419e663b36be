// The block menu pop-up: draws a menu model, moves a roving focus over its stops, opens one
// level of submenu and reports actions and field values to its owner; it never edits.
import type { EditorView } from "@codemirror/view";
import type { BlockAction } from "./conversions";
import { makeElement } from "./focus";
import type { BlockMenu, MenuChoice, MenuEntry } from "./menuModel";

export interface MenuHandlers {
  run(action: BlockAction): void;
  commit(field: string, value: string): void;
  close(refocus: boolean): void;
}

interface Stop {
  node: HTMLElement;
  entry: MenuEntry;
  choice: MenuChoice | null;
}

let menuCount = 0;

const chevron = '<svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true"><path d="M4.5 2.5 8 6l-3.5 3.5" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round"/></svg>';
const check = '<svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true"><path d="M2.5 6.5 5 9l4.5-6" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round"/></svg>';

// The letter of a key event: the key when it is one letter, else from the key code.
export function chordLetter(event: KeyboardEvent): string | null {
  if (/^[a-zA-Z]$/.test(event.key)) return event.key.toLowerCase();
  const code = event.keyCode;
  return code >= 65 && code <= 90 ? String.fromCharCode(code + 32) : null;
}

// Chords with Alt that some keyboards report as a dead key.
export function deadKeyChord(letter: string, run: (view: EditorView) => boolean) {
  return (event: KeyboardEvent, view: EditorView): boolean => {
    if (event.key !== "Dead" || !event.altKey || !(event.metaKey || event.ctrlKey) || event.shiftKey) return false;
    if (chordLetter(event) !== letter) return false;
    if (!run(view)) return false;
    event.preventDefault();
    return true;
  };
}

export type Placement = "below" | "side";

export class BlockMenuView {
  readonly dom: HTMLElement;
  readonly id: string;
  private stops: Stop[] = [];
  private submenu: { view: BlockMenuView; owner: string } | null = null;
  private hoverTimer: ReturnType<typeof setTimeout> | null = null;
  private anchor: { rect: DOMRect | { left: number; top: number; right: number; bottom: number }; mode: Placement } | null = null;
  private closed = false;
  private committed = new Map<string, string>();

  constructor(
    readonly view: EditorView,
    private menu: BlockMenu,
    readonly handlers: MenuHandlers,
    readonly parent: BlockMenuView | null = null,
    label = "Turn into",
  ) {
    this.id = `cm-block-menu-${++menuCount}`;
    this.dom = makeElement("div", parent ? "cm-block-menu cm-block-submenu" : "cm-block-menu");
    this.dom.setAttribute("role", "menu");
    this.dom.id = this.id;
    this.dom.tabIndex = -1;
    if (!menu.title) this.dom.setAttribute("aria-label", label);
    this.dom.addEventListener("mousedown", (event) => {
      event.stopPropagation();
      if (!(event.target instanceof HTMLInputElement)) event.preventDefault();
    });
    this.dom.addEventListener("keydown", (event) => this.key(event));
    this.draw();
  }

  private get root(): BlockMenuView {
    return this.parent ? this.parent.root : this;
  }

  private keyOf(stop: Stop): string {
    return stop.choice ? `${stop.entry.id}:${stop.choice.id}` : stop.entry.id;
  }

  private draw(): void {
    this.dom.replaceChildren();
    this.stops = [];
    if (this.menu.title) {
      const title = makeElement("div", "cm-block-menu-title", this.menu.title);
      title.id = `${this.id}-title`;
      this.dom.append(title);
      this.dom.setAttribute("aria-labelledby", title.id);
    }
    for (const entry of this.menu.entries) this.dom.append(this.entryNode(entry));
  }

  private row(entry: MenuEntry, label: string, role = "menuitem"): HTMLElement {
    const row = makeElement("div", "cm-block-menu-item");
    row.setAttribute("role", role);
    row.tabIndex = -1;
    row.dataset.id = entry.id;
    row.append(makeElement("span", "cm-block-menu-label", label));
    this.stops.push({ node: row, entry, choice: null });
    row.addEventListener("mousemove", () => this.hover(row));
    return row;
  }

  private entryNode(entry: MenuEntry): HTMLElement {
    switch (entry.type) {
      case "separator": {
        const node = makeElement("div", "cm-block-menu-separator");
        node.setAttribute("role", "separator");
        return node;
      }
      case "action": {
        const row = this.row(entry, entry.label);
        if (entry.danger) row.classList.add("cm-block-menu-danger");
        if (entry.keys) row.append(makeElement("span", "cm-block-menu-keys", entry.keys));
        if (entry.disabled) {
          row.setAttribute("aria-disabled", "true");
          row.title = entry.disabled;
        }
        row.addEventListener("click", () => this.activate(this.stopOf(row)!));
        return row;
      }
      case "submenu": {
        const row = this.row(entry, entry.label);
        row.setAttribute("aria-haspopup", "menu");
        row.setAttribute("aria-expanded", "false");
        const side = makeElement("span", "cm-block-menu-side");
        side.innerHTML = chevron;
        row.append(side);
        row.addEventListener("click", () => this.openSubmenu(entry, true));
        return row;
      }
      case "switch": {
        const row = this.row(entry, entry.label, "menuitemcheckbox");
        row.setAttribute("aria-checked", String(entry.checked));
        row.append(makeElement("span", entry.checked ? "cm-block-switch cm-block-switch-on" : "cm-block-switch"));
        row.addEventListener("click", () => this.activate(this.stopOf(row)!));
        return row;
      }
      case "field": {
        const row = makeElement("div", "cm-block-menu-item cm-block-menu-field");
        row.dataset.id = entry.id;
        row.append(makeElement("span", "cm-block-menu-label", entry.label));
        const input = makeElement("input", "cm-block-menu-input");
        input.id = `${this.id}-${entry.id}`;
        input.value = entry.value;
        input.placeholder = entry.placeholder;
        input.spellcheck = false;
        input.autocomplete = "off";
        input.tabIndex = -1;
        input.setAttribute("role", "menuitem");
        input.setAttribute("aria-label", entry.label);
        this.committed.set(entry.field, entry.value);
        row.append(input);
        this.stops.push({ node: input, entry, choice: null });
        input.addEventListener("blur", () => this.commitField(entry.field, input));
        input.addEventListener("keydown", (event) => this.fieldKey(event, entry.field, input));
        row.addEventListener("mousemove", () => this.hover(input));
        row.addEventListener("click", () => input.focus({ preventScroll: true }));
        return row;
      }
      case "segments":
      case "choices": {
        const group = makeElement("div", "cm-block-menu-group");
        group.setAttribute("role", "group");
        if (entry.type === "segments" || entry.label) {
          const caption = makeElement("div", "cm-block-menu-caption", entry.label);
          caption.id = `${this.id}-${entry.id}`;
          group.setAttribute("aria-labelledby", caption.id);
          group.append(caption);
        }
        const holder = entry.type === "segments" ? makeElement("div", "cm-block-segments") : group;
        for (const option of entry.options) {
          let node: HTMLElement;
          if (entry.type === "segments") {
            node = makeElement("button", option.checked ? "cm-block-segment cm-block-segment-on" : "cm-block-segment", option.label);
            (node as HTMLButtonElement).type = "button";
            if (option.hint) node.title = option.hint;
          } else {
            node = makeElement("div", option.checked ? "cm-block-menu-item cm-block-menu-choice cm-block-menu-checked" : "cm-block-menu-item cm-block-menu-choice");
            node.dataset.id = `${entry.id}:${option.id}`;
            const mark = makeElement("span", "cm-block-menu-check");
            if (option.checked) mark.innerHTML = check;
            node.append(mark, makeElement("span", "cm-block-menu-label", option.label));
            if (option.hint) node.append(makeElement("span", "cm-block-menu-hint", option.hint));
          }
          node.setAttribute("role", "menuitemradio");
          node.setAttribute("aria-checked", String(!!option.checked));
          node.tabIndex = -1;
          this.stops.push({ node, entry, choice: option });
          node.addEventListener("mousemove", () => this.hover(node));
          node.addEventListener("click", () => this.activate(this.stopOf(node)!));
          holder.append(node);
        }
        if (holder !== group) group.append(holder);
        return group;
      }
    }
  }

  private stopOf(node: Element | null): Stop | null {
    return this.stops.find((stop) => stop.node === node) ?? null;
  }

  private focused(): number {
    const active = this.dom.ownerDocument.activeElement;
    return this.stops.findIndex((stop) => stop.node === active);
  }

  private focusStop(stop: Stop | undefined): void {
    if (!stop) return;
    stop.node.focus({ preventScroll: true });
    if (stop.node instanceof HTMLInputElement) stop.node.select();
  }

  update(menu: BlockMenu): void {
    const index = this.focused();
    const key = index >= 0 ? this.keyOf(this.stops[index]!) : null;
    this.menu = menu;
    const open = this.submenu;
    this.draw();
    if (open) {
      const owner = menu.entries.find((entry) => entry.id === open.owner);
      if (owner?.type === "submenu") {
        open.view.update({ title: "", entries: [{ type: "choices", id: "turn", label: "", options: owner.choices }] });
        this.markOpen(owner.id, true);
      } else this.closeSubmenu(false);
    }
    if (key !== null) {
      requestAnimationFrame(() => this.focusStop(this.stops.find((stop) => this.keyOf(stop) === key)));
    }
  }

  private commitField(field: string, input: HTMLInputElement): void {
    if (this.closed) return;
    if (input.value.trim() === (this.committed.get(field) ?? "").trim()) return;
    this.committed.set(field, input.value);
    this.root.handlers.commit(field, input.value);
  }

  private fieldKey(event: KeyboardEvent, field: string, input: HTMLInputElement): void {
    if (event.key === "ArrowUp" || event.key === "ArrowDown" || event.key === "Tab") {
      this.commitField(field, input);
      return;
    }
    event.stopPropagation();
    if (event.key === "Enter") {
      event.preventDefault();
      this.commitField(field, input);
      this.root.close(true);
    } else if (event.key === "Escape") {
      event.preventDefault();
      input.value = this.committed.get(field) ?? "";
      this.root.close(true);
    }
  }

  private activate(stop: Stop): void {
    const { entry, choice } = stop;
    if (choice) {
      this.root.handlers.run(choice.op);
      return;
    }
    if (entry.type === "submenu") this.openSubmenu(entry, true);
    else if (entry.type === "field") this.focusStop(stop);
    else if (entry.type === "action" && !entry.disabled) this.root.handlers.run(entry.op);
    else if (entry.type === "switch") this.root.handlers.run(entry.op);
  }

  private hover(node: HTMLElement): void {
    const active = this.dom.ownerDocument.activeElement;
    if (active instanceof HTMLInputElement && this.dom.contains(active) && active !== node) active.blur();
    if (active !== node) node.focus({ preventScroll: true });
    if (this.hoverTimer !== null) clearTimeout(this.hoverTimer);
    this.hoverTimer = null;
    const stop = this.stopOf(node);
    if (stop?.entry.type === "submenu") {
      const entry = stop.entry;
      this.hoverTimer = setTimeout(() => this.openSubmenu(entry, false), 120);
    } else if (this.submenu) {
      this.hoverTimer = setTimeout(() => this.closeSubmenu(false), 160);
    }
  }

  private move(step: 1 | -1): void {
    if (this.stops.length === 0) return;
    const from = this.focused();
    const group = from >= 0 && this.stops[from]!.entry.type === "segments" ? this.stops[from]!.entry : null;
    let index = from < 0 ? (step > 0 ? -1 : this.stops.length) : from;
    for (let tries = 0; tries < this.stops.length; tries++) {
      index = (index + step + this.stops.length) % this.stops.length;
      const stop = this.stops[index]!;
      if (group && stop.entry === group) continue;
      if (stop.entry.type === "segments") {
        const checked = this.stops.find((candidate) => candidate.entry === stop.entry && candidate.choice?.checked);
        this.focusStop(checked ?? stop);
        return;
      }
      this.focusStop(stop);
      return;
    }
  }

  focusFirst(): void {
    const stop = this.stops.find((candidate) => !(candidate.entry.type === "action" && candidate.entry.disabled));
    if (stop) this.focusStop(stop);
    else this.dom.focus({ preventScroll: true });
  }

  private rootAction(kind: string): BlockAction | null {
    for (const entry of this.root.menu.entries) if (entry.type === "action" && entry.op.kind === kind) return entry.op;
    return null;
  }

  private key(event: KeyboardEvent): void {
    if (event.target instanceof HTMLInputElement && !["ArrowUp", "ArrowDown", "Tab"].includes(event.key)) return;
    const mod = event.metaKey || event.ctrlKey;
    const index = this.focused();
    const stop = index >= 0 ? this.stops[index]! : null;
    let handled = true;
    const segment = stop?.entry.type === "segments" ? this.stops.filter((candidate) => candidate.entry === stop.entry) : null;
    switch (event.key) {
      case "ArrowDown":
        this.move(1);
        break;
      case "ArrowUp":
        this.move(-1);
        break;
      case "Tab":
        this.move(event.shiftKey ? -1 : 1);
        break;
      case "Home":
        this.focusStop(this.stops[0]);
        break;
      case "End":
        this.focusStop(this.stops[this.stops.length - 1]);
        break;
      case "ArrowRight":
      case "ArrowLeft": {
        const forward = event.key === "ArrowRight";
        if (segment && stop) {
          const at = segment.indexOf(stop);
          this.focusStop(segment[Math.max(0, Math.min(segment.length - 1, at + (forward ? 1 : -1)))]);
        } else if (forward && stop?.entry.type === "submenu") this.openSubmenu(stop.entry, true);
        else if (!forward && this.parent) this.parent.closeSubmenu(true);
        break;
      }
      case "Enter":
      case " ":
        if (stop) this.activate(stop);
        break;
      case "Escape":
        if (this.parent) this.parent.closeSubmenu(true);
        else this.close(true);
        break;
      case "Backspace":
      case "Delete": {
        if (mod) {
          handled = false;
          break;
        }
        const action = this.rootAction("delete");
        if (action) this.root.handlers.run(action);
        break;
      }
      default: {
        const letter = chordLetter(event);
        if (mod && !event.shiftKey && letter === "d" && !event.altKey) {
          const action = this.rootAction("duplicate");
          if (action) this.root.handlers.run(action);
        } else if (mod && !event.shiftKey && event.altKey && letter === "e") {
          const action = this.rootAction("latex");
          if (action) this.root.handlers.run(action);
        } else if (!mod && event.key.length === 1 && event.key.trim() !== "") {
          this.typeAhead(event.key.toLowerCase(), index);
        } else if (["Shift", "Meta", "Control", "Alt"].includes(event.key)) handled = false;
      }
    }
    event.stopPropagation();
    if (handled) event.preventDefault();
  }

  private typeAhead(letter: string, from: number): void {
    const count = this.stops.length;
    for (let step = 1; step <= count; step++) {
      const stop = this.stops[(from + step + count) % count]!;
      const label = stop.choice ? stop.choice.label : "label" in stop.entry ? stop.entry.label : "";
      if (label.toLowerCase().startsWith(letter)) {
        this.focusStop(stop);
        return;
      }
    }
  }

  private markOpen(id: string, open: boolean): void {
    const row = this.stops.find((stop) => stop.entry.id === id && !stop.choice)?.node;
    if (!row) return;
    row.setAttribute("aria-expanded", String(open));
    row.classList.toggle("cm-block-menu-open", open);
  }

  openSubmenu(entry: Extract<MenuEntry, { type: "submenu" }>, focus: boolean): void {
    if (this.hoverTimer !== null) clearTimeout(this.hoverTimer);
    this.hoverTimer = null;
    if (this.submenu?.owner === entry.id) {
      if (focus) this.submenu.view.focusFirstChecked();
      return;
    }
    this.closeSubmenu(false);
    const view = new BlockMenuView(this.view, { title: "", entries: [{ type: "choices", id: "turn", label: "", options: entry.choices }] }, this.handlers, this, entry.label);
    this.submenu = { view, owner: entry.id };
    this.markOpen(entry.id, true);
    (this.dom.parentElement ?? this.view.dom).append(view.dom);
    const row = this.stops.find((stop) => stop.entry.id === entry.id && !stop.choice)!.node;
    view.place(row.getBoundingClientRect(), "side");
    if (focus) view.focusFirstChecked();
  }

  private focusFirstChecked(): void {
    this.focusFirst();
  }

  closeSubmenu(focusOwner: boolean): void {
    const open = this.submenu;
    if (!open) return;
    this.submenu = null;
    open.view.destroy();
    this.markOpen(open.owner, false);
    if (focusOwner) this.focusStop(this.stops.find((stop) => stop.entry.id === open.owner && !stop.choice));
  }

  contains(node: Node | null): boolean {
    return !!node && (this.dom.contains(node) || !!this.submenu?.view.contains(node));
  }

  place(rect: { left: number; top: number; right: number; bottom: number }, mode: Placement = "below"): void {
    this.anchor = { rect, mode };
    const win = this.dom.ownerDocument.defaultView ?? window;
    const width = this.dom.offsetWidth || 240;
    const height = this.dom.offsetHeight || 200;
    const margin = 12;
    let left: number;
    let top: number;
    if (mode === "side") {
      left = rect.right + 4;
      top = rect.top - 7;
      if (left + width > win.innerWidth - margin) left = rect.left - 4 - width;
    } else {
      left = rect.left;
      top = rect.bottom + 6;
    }
    if (left + width > win.innerWidth - margin) left = win.innerWidth - margin - width;
    if (left < margin) left = margin;
    if (top + height > win.innerHeight - margin) top = mode === "side" ? win.innerHeight - margin - height : Math.max(margin, rect.top - 6 - height);
    if (top < margin) top = margin;
    this.dom.style.left = `${Math.round(left)}px`;
    this.dom.style.top = `${Math.round(top)}px`;
  }

  replace(): void {
    if (this.anchor) this.place(this.anchor.rect, this.anchor.mode);
  }

  close(refocus: boolean): void {
    if (this.closed) return;
    this.closed = true;
    this.handlers.close(refocus);
  }

  destroy(): void {
    this.closed = true;
    if (this.hoverTimer !== null) clearTimeout(this.hoverTimer);
    this.hoverTimer = null;
    this.closeSubmenu(false);
    this.dom.remove();
  }
}
