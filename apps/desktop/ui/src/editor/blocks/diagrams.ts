// Picture blocks of Blocks mode: a tikzpicture shown as its source with a rendered preview that
// can turn into a canvas, and a figure whose graphic is a diagram, edited in place.
import { EditorSelection, Transaction, type Extension, type StateField } from "@codemirror/state";
import { EditorView, WidgetType, keymap } from "@codemirror/view";
import { redo, undo } from "@codemirror/commands";
import type { DiagramsHost, ComponentHandle } from "../../pictures/host";
import { diagramPlaceholder, diagramSourceOf } from "../../pictures/naming";
import { parseTikz, type TextChange } from "../../pictures/tikz/model";
import { makeElement, interactiveSelector, focusableSelector } from "./focus";
import { blockKey, rerenderBlocks, type BlockState, type BlocksContext } from "./render";
import type { Block } from "./types";
import { FigureWidget, widthFraction, type BlockRuntime } from "./widgets";

export interface TikzBlockProps {
  key: string;
  source: string;
  visual: boolean;
  active: boolean;
  apply(changes: readonly TextChange[]): boolean;
  setVisual(on: boolean): void;
  showLine(line: number): void;
  edit(): void;
  leave(): void;
  undo(): void;
  redo(): void;
}

export interface MermaidBlockProps {
  key: string;
  file: string;
  source: string;
  fraction: number;
  selected: boolean;
  select(): void;
  fallback(): void;
  undo(): void;
  redo(): void;
}

export type PictureHost = DiagramsHost<TikzBlockProps, MermaidBlockProps>;

// Keys whose canvas is on; they live as long as the block's key.
const canvasKeys = new Set<string>();
const heights = new Map<string, number>();
const editability = new Map<string, { source: string; reason: string | null }>();
const estimatedHeight = 180;

export function canvasOn(key: string): boolean {
  return canvasKeys.has(key);
}

// Why the canvas can't edit a source, or null when it can; remembered for 200 keys.
export function canvasReason(key: string, source: string): string | null {
  const known = editability.get(key);
  if (known && known.source === source) return known.reason;
  const model = parseTikz(source);
  const reason = model.editable ? null : (model.reason ?? "the picture can't be edited on the canvas");
  editability.delete(key);
  editability.set(key, { source, reason });
  if (editability.size > 200) editability.delete(editability.keys().next().value!);
  return reason;
}

export function setCanvas(view: EditorView, key: string, on: boolean): void {
  if (on === canvasKeys.has(key)) return;
  if (on) canvasKeys.add(key);
  else canvasKeys.delete(key);
  view.dispatch({ effects: rerenderBlocks.of(null) });
}

function currentBlock(runtime: BlockRuntime, view: EditorView, element: HTMLElement, family: string): Block | null {
  const block = runtime.blockFor(view, element);
  return block && block.family === family ? block : null;
}

export class DiagramHeadWidget extends WidgetType {
  constructor(readonly runtime: BlockRuntime, readonly key: string, readonly active: boolean, readonly editable: boolean) {
    super();
  }
  override eq(other: WidgetType): boolean {
    return other instanceof DiagramHeadWidget && other.key === this.key && other.active === this.active && other.editable === this.editable;
  }
  toDOM(view: EditorView): HTMLElement {
    const element = makeElement("div", `cm-block-widget cm-diagram-head${this.active ? " cm-block-active" : ""}`);
    if (this.active) element.append(makeElement("span", "cm-diagram-source-label", this.editable ? "Drawing source, also editable on a canvas" : "Drawing source"));
    element.addEventListener("mousedown", (event) => {
      if (event.button !== 0 || (event.target as Element).closest("button")) return;
      event.preventDefault();
      const block = currentBlock(this.runtime, view, element, "diagram");
      if (block) this.runtime.enter(view, block, false);
    });
    return element;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

const handles = new WeakMap<HTMLElement, ComponentHandle<TikzBlockProps>>();
const observers = new WeakMap<HTMLElement, ResizeObserver>();

export class DiagramPreviewWidget extends WidgetType {
  constructor(
    readonly runtime: BlockRuntime,
    readonly host: PictureHost,
    readonly key: string,
    readonly source: string,
    readonly visual: boolean,
    readonly active: boolean,
  ) {
    super();
  }
  override eq(other: WidgetType): boolean {
    return other instanceof DiagramPreviewWidget && other.host === this.host && other.key === this.key && other.source === this.source && other.visual === this.visual && other.active === this.active;
  }
  private props(view: EditorView, element: HTMLElement): TikzBlockProps {
    const block = () => currentBlock(this.runtime, view, element, "diagram");
    const source = this.source;
    return {
      key: this.key,
      source,
      visual: this.visual,
      active: this.active,
      apply: (changes) => {
        const target = block();
        if (!target || view.state.sliceDoc(target.from, target.to) !== source) return false;
        view.dispatch({ changes: changes.map((change) => ({ from: target.from + change.from, to: target.from + change.to, insert: change.insert })), userEvent: "input.diagram" });
        return true;
      },
      setVisual: (on) => setCanvas(view, this.key, on),
      showLine: (line) => {
        const target = block();
        if (!target) return;
        const first = view.state.doc.lineAt(target.from).number;
        const last = view.state.doc.lineAt(target.to).number;
        const at = view.state.doc.line(Math.min(last, Math.max(first, first + line - 1)));
        const bodyFrom = target.bodyFrom >= 0 ? target.bodyFrom : target.from;
        const bodyTo = target.bodyTo >= 0 ? target.bodyTo : target.to;
        const caret = Math.min(bodyTo, Math.max(bodyFrom, at.from + (/^\s*/.exec(at.text)?.[0].length ?? 0)));
        view.dispatch({ selection: EditorSelection.cursor(caret), scrollIntoView: true, userEvent: "select" });
        view.focus();
      },
      edit: () => {
        const target = block();
        if (target) this.runtime.enter(view, target, false);
      },
      leave: () => {
        const target = block();
        if (target) view.dispatch({ selection: EditorSelection.cursor(Math.min(target.to, view.state.doc.length)), scrollIntoView: true, userEvent: "select" });
        view.focus();
      },
      undo: () => void undo(view),
      redo: () => void redo(view),
    };
  }
  private classes(element: HTMLElement): void {
    element.className = `cm-block-widget cm-diagram-preview${this.active ? " cm-block-active" : ""}${this.visual ? " cm-diagram-visual" : ""}`;
    element.dataset.diagram = this.key;
  }
  toDOM(view: EditorView): HTMLElement {
    const element = makeElement("div");
    this.classes(element);
    const height = heights.get(this.key);
    element.style.minHeight = `${height ?? estimatedHeight}px`;
    const content = makeElement("div", "cm-diagram-content");
    element.append(content);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => {
      if (content.offsetHeight > 0) {
        heights.set(this.key, element.offsetHeight);
        element.style.minHeight = "";
      }
    });
    observer?.observe(content);
    if (observer) observers.set(element, observer);
    handles.set(element, this.host.mountTikz(content, this.props(view, element)));
    element.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      const target = event.target as Element;
      // Only the preview's own controls: the editor's content and scroller around it match too.
      const control = target.closest(`${interactiveSelector}, ${focusableSelector}, [tabindex]`);
      if (control && element.contains(control)) return;
      const owner = ownerOf(element);
      if (!owner || canvasKeys.has(owner.key)) return;
      event.preventDefault();
      const block = currentBlock(this.runtime, view, element, "diagram");
      if (!block) return;
      if (this.runtime.visual()) {
        if (event.detail >= 2 && canvasReason(owner.key, owner.source) === null) setCanvas(view, owner.key, true);
        else this.runtime.select(view, block);
      } else this.runtime.enter(view, block, false);
    });
    owners.set(element, this);
    return element;
  }
  override updateDOM(element: HTMLElement, view: EditorView): boolean {
    const handle = handles.get(element);
    const old = ownerOf(element);
    if (!handle || !old || old.key !== this.key || old.host !== this.host) return false;
    this.classes(element);
    owners.set(element, this);
    handle.update(this.props(view, element));
    return true;
  }
  override destroy(element: HTMLElement): void {
    handles.get(element)?.destroy();
    handles.delete(element);
    observers.get(element)?.disconnect();
    observers.delete(element);
  }
  override get estimatedHeight(): number {
    return heights.get(this.key) ?? estimatedHeight;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

const owners = new WeakMap<HTMLElement, DiagramPreviewWidget>();
const ownerOf = (element: HTMLElement) => owners.get(element) ?? null;

// Mounted diagram editors per block key, kept while the block's source is unchanged, so a
// redraw of the figure doesn't reload the drawing.
const mermaids = new Map<string, { source: string; element: HTMLElement; handle: ComponentHandle<MermaidBlockProps> }>();

function releaseLater(key: string): void {
  requestAnimationFrame(() => {
    const entry = mermaids.get(key);
    if (entry && !entry.element.isConnected) {
      entry.handle.destroy();
      mermaids.delete(key);
    }
  });
}

// Figures whose diagram source couldn't be read show their thumbnail until the source changes.
const fellBack = new Map<string, string>();

export class DiagramFigureWidget extends FigureWidget {
  constructor(readonly host: PictureHost, readonly blockKey: string, readonly diagram: string, ...rest: ConstructorParameters<typeof FigureWidget>) {
    super(...rest);
  }
  override eq(other: WidgetType): boolean {
    return other instanceof DiagramFigureWidget && other.host === this.host && other.blockKey === this.blockKey && super.eq(other);
  }
  protected override loadPicture(picture: HTMLElement, view: EditorView): void {
    if (fellBack.get(this.blockKey) === this.diagram) {
      super.loadPicture(picture, view);
      return;
    }
    fellBack.delete(this.blockKey);
    const element = picture.closest<HTMLElement>(".cm-block-widget") ?? picture;
    picture.classList.add("cm-diagram-mermaid-picture");
    picture.style.width = "100%";
    const props: MermaidBlockProps = {
      key: this.blockKey,
      file: this.file ?? "",
      source: this.diagram,
      fraction: widthFraction(this.width),
      selected: this.selected,
      select: () => {
        const block = currentBlock(this.runtime, view, element, "figure");
        if (block) this.runtime.select(view, block);
      },
      fallback: () => {
        fellBack.set(this.blockKey, this.diagram);
        const entry = mermaids.get(this.blockKey);
        entry?.handle.destroy();
        mermaids.delete(this.blockKey);
        picture.classList.remove("cm-diagram-mermaid-picture");
        picture.style.width = `${Math.round(widthFraction(this.width) * 100)}%`;
        picture.replaceChildren();
        super.loadPicture(picture, view);
      },
      undo: () => void undo(view),
      redo: () => void redo(view),
    };
    let entry = mermaids.get(this.blockKey);
    if (entry && entry.source !== this.diagram) {
      entry.handle.destroy();
      mermaids.delete(this.blockKey);
      entry = undefined;
    }
    if (entry) entry.handle.update(props);
    else {
      const holder = makeElement("div", "cm-diagram-mermaid");
      entry = { source: this.diagram, element: holder, handle: this.host.mountMermaid(holder, props) };
      mermaids.set(this.blockKey, entry);
    }
    // Moving the editor into the rebuilt widget would drop the focus of its source area.
    const focused = document.activeElement;
    const area = focused instanceof HTMLTextAreaElement && entry.element.contains(focused) ? focused : null;
    const selection = area ? [area.selectionStart, area.selectionEnd] as const : null;
    picture.replaceChildren(entry.element);
    if (area && selection && document.activeElement !== area) {
      area.focus({ preventScroll: true });
      area.setSelectionRange(selection[0], selection[1]);
    }
  }
  override destroy(): void {
    releaseLater(this.blockKey);
  }
}

// A figure block whose graphic names a diagram, when the host is there.
export function diagramFigure(context: BlocksContext, block: Block): { host: PictureHost; source: string } | null {
  const host = context.diagrams?.() ?? null;
  const file = block.graphic?.file.text;
  const source = file ? diagramSourceOf(file) : null;
  return host && source ? { host, source } : null;
}

export function tikzWidgets(runtime: BlockRuntime, host: PictureHost, key: string, source: string, active: boolean): { head: WidgetType; preview: WidgetType } {
  const editable = canvasReason(key, source) === null;
  return {
    head: new DiagramHeadWidget(runtime, key, active, editable),
    preview: new DiagramPreviewWidget(runtime, host, key, source, canvasKeys.has(key), active),
  };
}

// Finds the tikzpicture around the selection, or the first one inside it.
export function tikzAround(text: string, from: number, to: number): { begin: number; end: number } | null {
  let point = from;
  for (let i = 0; i < 200 && point < text.length && (text[point] === " " || text[point] === "\t"); i++) point++;
  const begins = [...text.matchAll(/\\begin\s*\{tikzpicture\}/g)].map((match) => match.index);
  const ends = [...text.matchAll(/\\end\s*\{tikzpicture\}/g)].map((match) => ({ at: match.index, to: match.index + match[0].length }));
  for (const begin of begins.filter((at) => at <= point).reverse()) {
    const closing = ends.find((end) => end.at > begin);
    if (!closing) continue;
    if (closing.at < point && closing.to <= point) break;
    return { begin, end: closing.to };
  }
  const next = begins.find((at) => at > point);
  if (next === undefined) return null;
  const closing = ends.find((end) => end.at > next);
  return closing && closing.to <= to ? { begin: next, end: closing.to } : null;
}

export function editDiagram(field: StateField<BlockState>, context: BlocksContext) {
  return (view: EditorView): boolean => {
    const value = view.state.field(field, false);
    if (!value || !context.diagrams?.()) return false;
    const main = view.state.selection.main;
    const selected = value.blocks.find((block) => block.family === "figure" && !main.empty && main.from <= block.from && main.to >= block.to);
    if (selected) {
      const key = blockKey(context.path(), selected);
      const editor = mermaids.get(key)?.element;
      if (editor?.isConnected) {
        editor.dispatchEvent(new CustomEvent("vask-edit-diagram", { bubbles: false }));
        return true;
      }
    }
    const around = tikzAround(view.state.doc.toString(), main.from, main.to);
    if (!around) return false;
    const previews = [...view.dom.querySelectorAll<HTMLElement>(".cm-diagram-preview")];
    const preview = previews.find((element) => {
      let position: number;
      try {
        position = view.posAtDOM(element);
      } catch {
        return false;
      }
      return position >= around.begin && position <= around.end + 20;
    });
    const key = preview?.dataset.diagram;
    if (!key) return false;
    const on = !canvasKeys.has(key);
    setCanvas(view, key, on);
    if (on) {
      let tries = 0;
      const focus = () => {
        const preview = [...view.dom.querySelectorAll<HTMLElement>(".cm-diagram-preview")].find((element) => element.dataset.diagram === key);
        const overlay = preview?.querySelector<HTMLElement>(".vask-tikz-overlay");
        if (overlay) overlay.focus();
        else if (++tries < 30) requestAnimationFrame(focus);
      };
      requestAnimationFrame(focus);
    }
    return true;
  };
}

// Option+E is a dead key on some layouts; the physical E key with Alt and Cmd or Ctrl still counts.
function deadKeyE(run: (view: EditorView) => boolean): Extension {
  return EditorView.domEventHandlers({
    keydown(event, view) {
      if (event.code !== "KeyE" || event.key !== "Dead" || !event.altKey || event.shiftKey || !(event.ctrlKey || event.metaKey)) return false;
      if (!run(view)) return false;
      event.preventDefault();
      return true;
    },
  });
}

// A figure template with the placeholder graphic gets a new diagram file of its own.
function placeholderFiles(context: BlocksContext): Extension {
  const needle = `{${diagramPlaceholder}}`;
  return EditorView.updateListener.of((update) => {
    if (!update.docChanged) return;
    for (const tr of update.transactions) {
      // Only the user's own insertions: a file reloaded from disk or replaced as a whole keeps its graphics.
      if (!tr.docChanged || !tr.isUserEvent("input") || tr.isUserEvent("input.preset") || tr.isUserEvent("input.replace") || tr.isUserEvent("input.diagram")) continue;
      if (tr.annotation(Transaction.addToHistory) === false) continue;
      let at = -1;
      tr.changes.iterChanges((_fromA, _toA, fromB, _toB, inserted) => {
        const index = inserted.toString().indexOf(needle);
        if (index >= 0 && at < 0) at = fromB + index + 1;
      });
      if (at < 0) continue;
      const host = context.diagrams?.();
      if (!host) return;
      const view = update.view;
      void host.createMermaid(diagramPlaceholder).then((answer) => {
        if (!answer || answer === diagramPlaceholder) return;
        const text = view.state.doc.toString();
        let best = -1;
        for (let index = text.indexOf(diagramPlaceholder); index >= 0; index = text.indexOf(diagramPlaceholder, index + 1)) {
          if (best < 0 || Math.abs(index - at) < Math.abs(best - at)) best = index;
        }
        if (best < 0) return;
        view.dispatch({ changes: { from: best, to: best + diagramPlaceholder.length, insert: answer }, annotations: Transaction.addToHistory.of(false) });
      });
    }
  });
}

export function diagramBlocks(field: StateField<BlockState>, context: BlocksContext): Extension {
  const run = editDiagram(field, context);
  return [keymap.of([{ key: "Mod-Alt-e", run }]), deadKeyE(run), placeholderFiles(context), diagramTheme];
}

const hoverBackground = "color-mix(in srgb, var(--ink) 4.5%, transparent)";

export const diagramTheme = EditorView.baseTheme({
  ".cm-diagram-head": { paddingLeft: "14px", borderRadius: "6px 6px 0 0", minHeight: "4px" },
  ".cm-diagram-head.cm-block-active": { background: hoverBackground },
  ".cm-diagram-source-label": { fontSize: "0.8em", color: "var(--ink-muted, #5f5e58)" },
  ".cm-diagram-preview": { padding: "4px 14px 10px", borderRadius: "0 0 6px 6px", cursor: "text" },
  ".cm-diagram-preview:hover, .cm-diagram-preview.cm-block-active, .cm-diagram-preview.cm-diagram-visual": { background: hoverBackground },
  ".cm-diagram-preview.cm-block-active": { boxShadow: `inset 0 1px 0 ${hoverBackground}` },
  ".cm-diagram-preview.cm-diagram-visual": { paddingTop: "8px", cursor: "default" },
  ".cm-diagram-mermaid-picture": { width: "100%" },
});
