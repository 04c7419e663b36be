// Nested editors of included files: one mounted view per path, never the main view's own file
// nor a file that would include one of its owners; their states kept in the factory's cache;
// and the caret leaving a nested view as if parent and child were one document.
import { EditorSelection, Prec, type EditorState, type Extension } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { fileSummary, HeightMemory, mountHooks, textHash, type IncludesRuntime, type MountHandle } from "../blocks/includes";
import type { PathRef } from "./types";

// What the application offers for included files.
export interface IncludesOption {
  resolve(argument: string, fromPath: string | null): string | null;
  inPlace(key: string): boolean;
  open(path: string): void;
  load(path: string): Promise<string | null>;
  merge(path: string, line: number): void;
  reveal(path: string): void;
  setCard(key: string, card: boolean): void;
}

export interface IncludesDeps {
  option: IncludesOption;
  mode(): string;
  main(): EditorView;
  mainPath(): string | null;
  cache: Map<string, EditorState>;
  mounted: Map<string, { view: EditorView; owner: EditorView; ref: PathRef }>;
  // Paths whose nested editor waits for its text, each with its mount's own token. Kept apart
  // from `mounted`, whose readers all take a drawn editor.
  loading: Map<string, object>;
  owners: Map<EditorView, EditorView>;
  refFor(path: string): PathRef;
  pathOf(view: EditorView): string | null;
  // A state for a nested view of the path: fresh from the text, or the cached one reconfigured.
  nestedState(ref: PathRef, text: string | null): EditorState;
  placeCaret(state: EditorState): EditorState;
}

const memory = new HeightMemory();

export function includesRuntime(deps: IncludesDeps, ref: PathRef): IncludesRuntime {
  const heights = {
    get: (path: string) => memory.get(`${deps.mode()}:${path}`),
    set: (path: string, height: number) => {
      const view = deps.mounted.get(path)?.view;
      memory.set(`${deps.mode()}:${path}`, height, view ? textHash(view.state.doc.toString()) : null);
    },
  };
  return {
    heights,
    resolve: (target) => deps.option.resolve(target, ref.path),
    inPlace: (key) => deps.option.inPlace(key),
    open: (path) => deps.option.open(path),
    async summary(path) {
      const text = deps.mounted.get(path)?.view.state.doc.toString() ?? deps.cache.get(path)?.doc.toString() ?? (await deps.option.load(path).catch(() => null));
      return text === null ? null : fileSummary(text);
    },
    mount: (container, path, owner) => mount(deps, container, path, owner),
  };
}

function ownerChainPaths(deps: IncludesDeps, owner: EditorView): string[] {
  const paths: string[] = [];
  for (let view: EditorView | undefined = owner; view; view = deps.owners.get(view)) {
    const path = deps.pathOf(view);
    if (path !== null) paths.push(path);
  }
  return paths;
}

export function mount(deps: IncludesDeps, container: HTMLElement, path: string, owner: EditorView): MountHandle | null {
  const stale = deps.mounted.get(path);
  if (stale && !stale.view.dom.isConnected) {
    deps.cache.set(path, stale.view.state);
    deps.mounted.delete(path);
    deps.owners.delete(stale.view);
    stale.view.destroy();
  }
  if (ownerChainPaths(deps, owner).includes(path) || deps.mounted.has(path) || deps.loading.has(path) || deps.mainPath() === path) return null;
  let view: EditorView | null = null;
  let destroyed = false;
  let pendingFocus: { edge: "start" | "end"; column: number } | null = null;
  const ref = deps.refFor(path);
  // Claimed at once, so a second widget for the path is refused while this one loads.
  const claim = {};
  const release = () => {
    if (deps.loading.get(path) === claim) deps.loading.delete(path);
  };
  const create = (state: EditorState) => {
    container.replaceChildren();
    view = new EditorView({ parent: container, state });
    deps.owners.set(view, owner);
    deps.mounted.set(path, { view, owner, ref });
    if (pendingFocus) focusAt(deps, view, pendingFocus.edge, pendingFocus.column);
  };
  const cached = deps.cache.get(path);
  if (cached) create(deps.nestedState(ref, null));
  else {
    deps.loading.set(path, claim);
    void deps.option.load(path).then(
      (text) => {
        if (destroyed) return;
        release();
        if (text === null) {
          container.classList.add("cm-include-fallback");
          container.textContent = `Couldn't read ${path}`;
          return;
        }
        const state = deps.cache.has(path) ? deps.nestedState(ref, null) : deps.placeCaret(deps.nestedState(ref, text));
        create(state);
      },
      () => {
        if (destroyed) return;
        release();
        container.classList.add("cm-include-fallback");
        container.textContent = `Couldn't read ${path}`;
      },
    );
  }
  return {
    focus(edge, column) {
      if (view) focusAt(deps, view, edge, column);
      else pendingFocus = { edge, column };
    },
    destroy() {
      destroyed = true;
      release();
      const current = view;
      if (!current) return;
      const focused = current.hasFocus;
      const head = current.state.selection.main.head;
      if (deps.mainPath() !== path) deps.cache.set(path, current.state);
      deps.mounted.delete(path);
      deps.owners.delete(current);
      current.destroy();
      if (focused) requestAnimationFrame(() => restoreFocus(deps, path, owner, head));
    },
  };
}

// After a focused nested view went away: back into its remount, else its nearest owner.
function restoreFocus(deps: IncludesDeps, path: string, owner: EditorView, head: number): void {
  const active = owner.dom.ownerDocument.activeElement;
  if (active && active !== owner.dom.ownerDocument.body) return;
  for (const element of owner.contentDOM.querySelectorAll<HTMLElement>(".cm-include")) {
    if (element.dataset.path !== path) continue;
    mountHooks.get(element)?.();
    const again = deps.mounted.get(path)?.view;
    if (again?.dom.isConnected) {
      again.dispatch({ selection: EditorSelection.cursor(Math.min(head, again.state.doc.length)), userEvent: "select" });
      alignOwners(deps, again);
      again.focus();
      return;
    }
  }
  let target: EditorView | undefined = owner;
  while (target && !target.dom.isConnected) target = deps.owners.get(target);
  const view = target ?? deps.main();
  view.dispatch({ scrollIntoView: true });
  view.focus();
}

function widgetOf(owner: EditorView, nested: EditorView): HTMLElement | null {
  return (nested.dom.closest(".cm-include") as HTMLElement | null) ?? null;
}

function includeLineIn(owner: EditorView, nested: EditorView): { from: number; to: number } | null {
  const widget = widgetOf(owner, nested);
  if (!widget) return null;
  try {
    const line = owner.state.doc.lineAt(owner.posAtDOM(widget));
    return { from: line.from, to: line.to };
  } catch {
    return null;
  }
}

// Owners put their caret on the include line, so the whole chain reads as one place.
export function alignOwners(deps: IncludesDeps, nested: EditorView): void {
  for (let view = nested, owner = deps.owners.get(nested); owner; view = owner, owner = deps.owners.get(owner)) {
    const line = includeLineIn(owner, view);
    if (!line) continue;
    const main = owner.state.selection.main;
    if (main.empty && main.head >= line.from && main.head <= line.to) continue;
    owner.dispatch({ selection: EditorSelection.cursor(line.from), filter: false, userEvent: "select.nested" });
  }
}

function includeWidgetAtLine(view: EditorView, from: number, to: number): HTMLElement | null {
  for (const element of view.contentDOM.querySelectorAll<HTMLElement>(".cm-include")) {
    if (element.closest(".cm-editor") !== view.dom) continue;
    try {
      const at = view.posAtDOM(element);
      if (at >= from && at <= to) return element;
    } catch {
      continue;
    }
  }
  return null;
}

export function focusAt(deps: IncludesDeps, view: EditorView, edge: "start" | "end", column: number): void {
  const doc = view.state.doc;
  let accepted: number | null = null;
  for (let i = 0; i < Math.min(400, doc.lines); i++) {
    const line = doc.line(edge === "start" ? 1 + i : doc.lines - i);
    const deeper = includeWidgetAtLine(view, line.from, line.to);
    if (deeper) {
      const handle = mountHooks.get(deeper)?.();
      if (handle) {
        handle.focus(edge, column);
        return;
      }
    }
    const candidate = Math.min(line.from + column, line.to);
    const filtered = view.state.update({ selection: EditorSelection.cursor(candidate) }).state.selection.main;
    if (!filtered.empty || (filtered.head >= line.from && filtered.head <= line.to)) {
      accepted = filtered.head;
      break;
    }
  }
  const at = accepted ?? (edge === "start" ? 0 : doc.length);
  view.dispatch({ selection: EditorSelection.cursor(at), scrollIntoView: true, userEvent: "select" });
  alignOwners(deps, view);
  view.focus();
}

// Leaves a nested view forward (down, right) or backward (up, left); false when not nested.
export function leaveNested(deps: IncludesDeps, view: EditorView, forward: boolean): boolean {
  const owner = deps.owners.get(view);
  if (!owner) return false;
  const line = includeLineIn(owner, view);
  if (!line) return false;
  const doc = owner.state.doc;
  const target = forward ? line.to + 1 : line.from - 1;
  const edgeOfOwner = () => {
    if (leaveNested(deps, owner, forward)) return true;
    owner.dispatch({ selection: EditorSelection.cursor(forward ? doc.length : 0), filter: false, scrollIntoView: true, userEvent: "select" });
    owner.focus();
    return true;
  };
  if (target < 0 || target > doc.length) return edgeOfOwner();
  const filtered = owner.state.update({ selection: EditorSelection.cursor(target) }).state.selection.main.head;
  if (filtered >= line.from && filtered <= line.to && deps.owners.has(owner)) return edgeOfOwner();
  const next = doc.lineAt(target);
  const deeper = includeWidgetAtLine(owner, next.from, next.to);
  if (deeper && next.from !== line.from) {
    const handle = mountHooks.get(deeper)?.();
    if (handle) {
      handle.focus(forward ? "start" : "end", 0);
      return true;
    }
  }
  owner.dispatch({ selection: EditorSelection.cursor(target), scrollIntoView: true, userEvent: "select" });
  owner.focus();
  return true;
}

// The keys of nested views: the caret leaves at the edges.
export function nestedExtras(deps: IncludesDeps): Extension {
  let running = false;
  const vertical = (forward: boolean) => (view: EditorView): boolean => {
    if (running || view.state.selection.ranges.length !== 1) return false;
    if (view.dom.querySelector(".cm-tooltip-autocomplete")) return false;
    const main = view.state.selection.main;
    const doc = view.state.doc;
    const line = doc.lineAt(main.head);
    running = true;
    try {
      const moved = view.moveVertically(main, forward);
      const sameLine = doc.lineAt(moved.head).number === line.number;
      if (!sameLine) return false;
      const before = view.coordsAtPos(main.head);
      const after = view.coordsAtPos(moved.head);
      if (before && after && Math.abs(after.top - before.top) >= 2) return false;
      return leaveNested(deps, view, forward);
    } finally {
      running = false;
    }
  };
  return [
    EditorView.editorAttributes.of({ class: "cm-nested" }),
    EditorView.focusChangeEffect.of((state, focusing) => {
      if (focusing) queueMicrotask(() => {
        for (const entry of deps.mounted.values()) if (entry.view.state === state) alignOwners(deps, entry.view);
      });
      return null;
    }),
    Prec.highest(
      keymap.of([
        { key: "ArrowUp", run: vertical(false) },
        { key: "ArrowDown", run: vertical(true) },
        { key: "ArrowLeft", run: (view) => view.state.selection.main.empty && view.state.selection.main.head === 0 && leaveNested(deps, view, false) },
        { key: "ArrowRight", run: (view) => view.state.selection.main.empty && view.state.selection.main.head === view.state.doc.length && leaveNested(deps, view, true) },
        { key: "Mod-ArrowUp", run: (view) => leaveNested(deps, view, false) },
        { key: "Mod-ArrowDown", run: (view) => leaveNested(deps, view, true) },
      ]),
    ),
  ];
}
