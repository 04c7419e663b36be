// Carrying out a block-menu action on the editor: edits with their preamble needs in one
// transaction (or through the host when the root is another file), and the actions that move
// the focus elsewhere (LaTeX view, image chooser, includes).
import { EditorSelection, StateEffect } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { isSafeFigurePath } from "../document/figures";
import { canvasOn, canvasReason, setCanvas } from "./diagrams";
import { blockEditFor, type BlockAction, type BlockEditResult, type MenuTarget, type SetupBlock } from "./conversions";
import { setGraphicFile } from "./fieldEdits";
import type { BlockMenuOptions } from "./menuModel";
import { blockEdit, blockKey, rerenderBlocks, type BlocksContext } from "./render";
import { rootPreambleEdit, type SnippetLike } from "./slashItems";
import type { Block } from "./types";
import type { BlockRuntime } from "./widgets";

// Include widgets' side of the menu (filled by the included-files layer).
export interface IncludeMenuHost {
  resolve(argument: string): string | null;
  inPlace(key: string): boolean;
  open(path: string): void;
  merge(path: string, line: number): void;
  reveal(path: string): void;
  setCard(key: string, card: boolean): void;
}

// What the menus, the slash menu and the gutter ask of the editor around them.
export interface BlockActionsHost {
  mac: boolean;
  isRoot(): boolean;
  rootPreamble(packages: string[], theorems: Record<string, string>, setup: SetupBlock[]): void;
  snippets(): readonly SnippetLike[];
  chooseImage?(path: string | null): Promise<string | null>;
  manageBibliography?(): void;
  openLayout?(): void;
  openInclude?(argument: string): void;
  includes?(): IncludeMenuHost | null;
  // Called after a slash item went in, with the inserted range.
  inserted?(view: EditorView, id: string, from: number, to: number): void;
}

export interface ActionRuntime extends BlockRuntime {
  addReference?(view: EditorView, block: Block): void;
  moveReferences?(view: EditorView, block: Block): void;
}

export const openSlashMenu = StateEffect.define<{ from: number; inserted: { from: number; to: number } | null }>({
  map: (value, changes) => ({
    from: changes.mapPos(value.from, -1),
    inserted: value.inserted && { from: changes.mapPos(value.inserted.from, -1), to: changes.mapPos(value.inserted.to, 1) },
  }),
});

export function includeKey(path: string | null, block: Block): string {
  return `${path ?? ""}::include::${(block.args[0] ?? "").trim()}`;
}

export function menuOptions(context: BlocksContext, target: MenuTarget): BlockMenuOptions {
  const host = context.actions?.() ?? null;
  const options: BlockMenuOptions = { mac: host?.mac ?? true, windows: typeof navigator !== "undefined" && navigator.userAgent.includes("Windows") };
  const block = target.block;
  if (block?.scaffold === "include") {
    const includes = host?.includes?.() ?? null;
    const argument = block.args[0] ?? "";
    const resolved = includes?.resolve(argument) ?? null;
    options.includeTarget = resolved ?? (argument || undefined);
    if (options.includeTarget === undefined) delete options.includeTarget;
    options.includeInPlace = !!resolved && !!includes?.inPlace(includeKey(context.path(), block));
  }
  if (block && isCanvasDrawing(context, block)) options.tikzVisual = canvasOn(blockKey(context.path(), block));
  return options;
}

// A tikzpicture the pictures layer draws; only those have a canvas.
function isCanvasDrawing(context: BlocksContext, block: Block): boolean {
  return block.family === "diagram" && block.name === "tikzpicture" && !!context.diagrams?.();
}

// Applies an edit result: packages join the transaction in the root, else go to the host.
export function dispatchEdit(view: EditorView, context: BlocksContext, result: BlockEditResult, userEvent: string): void {
  const host = context.actions?.() ?? null;
  const changes = [...result.changes].sort((a, b) => a.from - b.from);
  const needs = result.packages.length > 0 || Object.keys(result.theorems).length > 0 || (result.setup?.length ?? 0) > 0;
  if (needs) {
    if (!host || host.isRoot()) {
      const first = changes[0]?.from ?? view.state.doc.length;
      const preamble = rootPreambleEdit(view.state.doc.toString(), result.packages, result.theorems, result.setup);
      if (preamble && preamble.to <= first) changes.unshift(preamble);
    } else host.rootPreamble(result.packages, result.theorems, result.setup ?? []);
  }
  if (changes.length === 0) return;
  let selection: EditorSelection | undefined;
  if (result.cursor !== undefined) {
    let at = result.cursor;
    for (const change of changes) if (change.to <= result.cursor && change.from < result.cursor) at += change.insert.length - (change.to - change.from);
    const length = view.state.doc.length + changes.reduce((sum, change) => sum + change.insert.length - (change.to - change.from), 0);
    selection = EditorSelection.single(Math.max(0, Math.min(at, length)));
  }
  view.dispatch({ changes, ...(selection ? { selection, scrollIntoView: true } : {}), userEvent, annotations: blockEdit.of(true) });
}

function includeLine(view: EditorView, block: Block): number {
  return view.state.doc.lineAt(block.from).number;
}

export function performBlockAction(view: EditorView, context: BlocksContext, runtime: ActionRuntime, target: MenuTarget, action: BlockAction): boolean {
  const host = context.actions?.() ?? null;
  const block = target.block;
  switch (action.kind) {
    case "latex":
      if (!block) return false;
      runtime.setText(view, block);
      return true;
    case "image": {
      if (!block?.graphic || !host?.chooseImage) return false;
      const start = block.from;
      const source = view.state.sliceDoc(block.from, block.to);
      void host.chooseImage(context.path()).then((path) => {
        // The path goes into \includegraphics as written, so LaTeX's specials are refused.
        if (!path || !isSafeFigurePath(path)) return;
        const again = runtime.blocksAt(view, start).find((candidate) => candidate.from === start && view.state.sliceDoc(candidate.from, candidate.to) === source);
        if (!again?.graphic) return;
        const changes = setGraphicFile(again, path);
        if (changes.length > 0) view.dispatch({ changes, userEvent: "input.block", annotations: blockEdit.of(true) });
      }, () => undefined);
      return true;
    }
    case "visual": {
      if (!block || !isCanvasDrawing(context, block)) return false;
      const key = blockKey(context.path(), block);
      if (action.on && canvasReason(key, view.state.sliceDoc(block.from, block.to)) !== null) return false;
      setCanvas(view, key, action.on);
      return true;
    }
    case "add-reference":
      if (!block || !runtime.addReference) return false;
      runtime.addReference(view, block);
      return true;
    case "move-references":
      if (!block || !runtime.moveReferences) return false;
      runtime.moveReferences(view, block);
      return true;
    case "bibliography":
      if (!host?.manageBibliography) return false;
      host.manageBibliography();
      return true;
    case "document":
      if (!host?.openLayout) return false;
      host.openLayout();
      return true;
    case "include": {
      if (!block || block.scaffold !== "include") return false;
      const includes = host?.includes?.() ?? null;
      const argument = block.args[0] ?? "";
      const resolved = includes?.resolve(argument) ?? null;
      const key = includeKey(context.path(), block);
      switch (action.action) {
        case "open":
          if (resolved && includes) includes.open(resolved);
          else if (host?.openInclude) host.openInclude(argument);
          else return false;
          return true;
        case "merge":
          if (!includes) return false;
          includes.merge(context.path() ?? "", includeLine(view, block));
          return true;
        case "reveal":
          if (!includes || !resolved) return false;
          includes.reveal(resolved);
          return true;
        case "card":
        case "inline":
          if (!includes) return false;
          includes.setCard(key, action.action === "card");
          view.dispatch({ effects: rerenderBlocks.of(null) });
          return true;
      }
      return false;
    }
    default: {
      const result = blockEditFor(view.state.doc.toString(), target, action);
      if (!result) return false;
      dispatchEdit(view, context, result, action.kind === "delete" ? "delete.block" : "input.block");
      return true;
    }
  }
}

// A blank line and "/" after the unit, with the slash menu open on it.
export function insertBelow(view: EditorView, unit: { to: number }): void {
  const at = Math.min(view.state.doc.lineAt(Math.min(unit.to, view.state.doc.length)).to, view.state.doc.length);
  const insert = "\n\n/";
  view.dispatch({
    changes: { from: at, insert },
    selection: EditorSelection.cursor(at + insert.length),
    effects: openSlashMenu.of({ from: at + insert.length - 1, inserted: { from: at, to: at + insert.length } }),
    userEvent: "input.type",
    scrollIntoView: true,
  });
  view.focus();
}

export { blockKey };
