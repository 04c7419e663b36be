// The Blocks-mode extension set: the block field with its runtime, the caret kept out of
// hidden text, the delete guard, the editing keys over blocks and Markdown-like typing.
import { EditorSelection, EditorState, Prec, type Extension, type SelectionRange, type StateField, type Transaction } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { caretBlink } from "../core/caretBlink";
import { caretScroll } from "../core/caretScroll";
import { revealProviders } from "../core/reveal";
import { positionContext } from "../document/input";
import { renderMath } from "../render/math";
import { isBodyEmpty } from "./fieldEdits";
import { focusControl, focusableControls, widgetOwners } from "./focus";
import { backspaceItem, breakItem, displayMath, expandLineMarker, indentItem, inlineMark, inlineMarkText, lineMarker, outdentItem, parseLists, type ListEdit, type ListNode } from "./lists";
import {
  blockEdit,
  blockKey,
  coversBlock,
  createBlocksField,
  hiddenAt,
  rerenderBlocks,
  revealBlock,
  type BlockState,
  type BlocksContext,
  type HiddenRange,
} from "./render";
import { referenceOperations } from "./references";
import { blocksTheme } from "./theme";
import { diagramBlocks } from "./diagrams";
import { slashMenu, type SlashHost } from "./slash";
import { afterSlashInsert } from "./slashFocus";
import { insertBelow, menuOptions, performBlockAction } from "./actions";
import { blockGutter } from "./gutter";
import { blockClaimsField } from "./claims";
import { blockToolsTheme } from "./menuTheme";
import { includeKeyBindings } from "./includes";
import { focusTableGrid, pipeRowToTable } from "../tables/document";
import { tablesTheme } from "../tables/theme";
import type { Block } from "./types";
import type { BlockRuntime } from "./widgets";

export function createRuntime(context: BlocksContext, field: () => StateField<BlockState>): BlockRuntime {
  const macros = () => context.inline()?.macros ?? {};
  const runtime: BlockRuntime = {
    blockFor(view, element) {
      let position: number;
      try {
        position = view.posAtDOM(element);
      } catch {
        return null;
      }
      const value = view.state.field(field(), false);
      if (!value) return null;
      const blocks = value.blocks;
      const lineStart = view.state.doc.lineAt(position).from;
      return (
        blocks.find((block) => block.from === position) ??
        blocks.find((block) => block.footFrom === position) ??
        blocks.find((block) => block.to === position) ??
        blocks.find((block) => block.from === lineStart) ??
        [...blocks].reverse().find((block, i) => value.decorated[blocks.length - 1 - i] && block.from <= position && position <= block.to) ??
        null
      );
    },
    blocksAt(view, position) {
      const value = view.state.field(field(), false);
      return value ? value.blocks.filter((block) => block.from <= position && position <= block.to) : [];
    },
    apply(view, block, edit) {
      const changes = edit(view.state.doc.toString(), block);
      if (changes.length > 0) view.dispatch({ changes, userEvent: "input.block", annotations: blockEdit.of(true) });
      view.focus();
    },
    setText(view, block) {
      context.host()?.setText(blockKey(context.path(), block), true);
      const caret = Math.min(block.bodyFrom >= 0 ? block.bodyFrom : block.from, view.state.doc.length);
      view.dispatch({ selection: EditorSelection.cursor(caret), effects: rerenderBlocks.of(null) });
      view.focus();
    },
    enter(view, block, atEnd) {
      let caret = block.bodyFrom >= 0 ? (atEnd ? block.bodyTo : block.bodyFrom) : block.from;
      const hidden = hiddenAt(view.state.field(field()).hidden, caret);
      if (hidden?.kind === "marker") caret = hidden.content;
      caret = Math.min(caret, view.state.doc.length);
      view.dispatch({ selection: EditorSelection.cursor(caret), scrollIntoView: true, userEvent: "select" });
      view.focus();
    },
    select(view, block) {
      view.dispatch({ selection: EditorSelection.range(block.from, block.to), userEvent: "select" });
      view.focus();
    },
    render: (latex) => renderMath(latex, true, macros(), JSON.stringify(macros())),
    renderInline: (latex) => renderMath(latex, false, macros(), JSON.stringify(macros())),
    thumbnail: (file) => context.host()?.thumbnail(file) ?? Promise.resolve(null),
    project: () => context.host()?.project() ?? "",
    visual: () => context.visual(),
    reveal(view, position) {
      const doc = view.state.doc;
      const line = doc.lineAt(Math.min(position, doc.length));
      const target = line.number < doc.lines ? doc.line(line.number + 1) : line;
      view.dispatch({ selection: EditorSelection.cursor(target.to), effects: rerenderBlocks.of(null), userEvent: "select" });
      view.focus();
    },
    editMath: (view, block, rect) => context.editMath?.(view, block, rect),
    canEditMath: () => !!context.editMath,
    openLayout: () => context.openLayout?.(),
    openInclude: (path) => context.openInclude?.(path),
    ...referenceOperations(context, field),
  };
  return runtime;
}

// One caret position moved out of hidden text, in the direction of motion.
export function adjustRange(state: EditorState, hidden: readonly HiddenRange[], blocks: readonly Block[], range: SelectionRange, old: SelectionRange): SelectionRange {
  const forward = range.head >= old.head;
  const length = state.doc.length;
  let head = range.head;
  let dir = forward;
  for (let round = 0; round < 8; round++) {
    const found = hiddenAt(hidden, head);
    if (!found || head === found.content && found.kind !== "select") break;
    const block = blocks[found.block];
    if (found.kind === "enter" && block) {
      if (block.bodyFrom >= 0 && head >= block.bodyFrom && head <= block.bodyTo) break;
      head = dir ? Math.max(block.bodyFrom, block.from) : Math.max(block.bodyTo, block.from);
      break;
    }
    if (found.kind === "select" && block) {
      if (!range.empty && coversBlock(range, block)) return range;
      if (coversBlock(old, block) || !range.empty) {
        const next = dir ? block.to + 1 : block.from - 1;
        if (next < 0 || next > length) return old;
        head = next;
        continue;
      }
      return dir ? EditorSelection.range(block.from, block.to) : EditorSelection.range(block.to, block.from);
    }
    if (found.kind === "marker") {
      if (dir || head === found.from) {
        head = found.content;
        break;
      }
      head = found.from - 1 < 0 ? found.content : found.from - 1;
      continue;
    }
    // Edges, grids and included files: step over in the direction of motion.
    let next = dir ? found.to + 1 : found.from - 1;
    if (next < 0) {
      dir = true;
      next = found.to + 1;
    } else if (next > length) {
      dir = false;
      next = found.from - 1;
    }
    if (next < 0 || next > length) return range;
    head = next;
  }
  if (head === range.head) return range;
  return range.empty ? EditorSelection.cursor(head, undefined, undefined, range.goalColumn) : EditorSelection.range(range.anchor, head);
}

function selectionAdjustment(field: StateField<BlockState>): Extension {
  return EditorState.transactionFilter.of((tr) => {
    if (!tr.selection || tr.docChanged || tr.isUserEvent("select.grid")) return tr;
    if (tr.effects.some((effect) => effect.is(revealBlock) || effect.is(rerenderBlocks))) return tr;
    const value = tr.startState.field(field, false);
    if (!value || value.hidden.length === 0) return tr;
    const before = tr.startState.selection;
    const after = tr.newSelection;
    let changed = false;
    const ranges = after.ranges.map((range, index) => {
      const adjusted = adjustRange(tr.startState, value.hidden, value.blocks, range, before.ranges[index] ?? before.ranges[before.ranges.length - 1]!);
      if (adjusted !== range) changed = true;
      return adjusted;
    });
    if (!changed) return tr;
    return [tr, { selection: EditorSelection.create(ranges, after.mainIndex), sequential: true }];
  });
}

function deleteGuard(field: StateField<BlockState>): Extension {
  return EditorState.transactionFilter.of((tr) => {
    if (!tr.docChanged || !tr.isUserEvent("delete") || tr.annotation(blockEdit)) return tr;
    if (!tr.startState.selection.ranges.every((range) => range.empty)) return tr;
    const value = tr.startState.field(field, false);
    if (!value || value.hidden.length === 0) return tr;
    let blocked = false;
    tr.changes.iterChangedRanges((from, to) => {
      for (const range of value.hidden) {
        const start = range.kind === "marker" ? range.from : range.from - 1;
        if (to <= start || from > range.to + 1) continue;
        const block = value.blocks[range.block];
        if (block && from <= block.from && to >= block.to) continue;
        blocked = true;
      }
    });
    return blocked ? [] : tr;
  });
}

function exactBlock(state: EditorState, value: BlockState): Block | null {
  const main = state.selection.main;
  if (main.empty || state.selection.ranges.length !== 1) return null;
  return value.blocks.find((block, index) => value.decorated[index] && block.from === main.from && block.to === main.to && (block.simple || block.family === "scaffold" || value.hidden.some((range) => range.block === index && range.kind === "select"))) ?? null;
}

function lineTakesCaret(value: BlockState, line: { from: number; to: number }): boolean {
  const at = hiddenAt(value.hidden, line.from);
  return !at || (at.kind === "marker" && at.content <= line.to);
}

// Arrow Down and Up over hidden lines, selected widgets and equations.
function verticalMove(field: StateField<BlockState>, down: boolean) {
  return (view: EditorView): boolean => {
    const state = view.state;
    const value = state.field(field, false);
    if (!value || value.hidden.length === 0 || state.selection.ranges.length !== 1) return false;
    const main = state.selection.main;
    const doc = state.doc;
    let line = doc.lineAt(main.head);
    const selected = exactBlock(state, value);
    if (!main.empty && !selected) return false;
    if (selected) line = doc.lineAt(down ? selected.to : selected.from);
    else {
      const target = view.moveVertically(main, down);
      if (doc.lineAt(target.head).number === line.number) return false;
      const nextNumber = line.number + (down ? 1 : -1);
      if (nextNumber < 1 || nextNumber > doc.lines) return false;
      const next = doc.line(nextNumber);
      const edge = hiddenAt(value.hidden, down ? next.from : next.to);
      if (edge?.kind === "marker") return false;
      if (!hiddenAt(value.hidden, next.from) && !hiddenAt(value.hidden, next.to) && doc.lineAt(target.head).number === nextNumber) return false;
    }
    const column = main.head - line.from;
    const move = (selection: EditorSelection) => {
      if (selection.eq(state.selection)) return true;
      view.dispatch({ selection, scrollIntoView: true, userEvent: "select" });
      return true;
    };
    let number = line.number;
    for (let visited = 0; visited < 64; visited++) {
      number += down ? 1 : -1;
      if (number < 1 || number > doc.lines) break;
      const candidate = doc.line(number);
      const range = hiddenAt(value.hidden, down ? candidate.from : candidate.to);
      if (range && range.kind !== "marker") {
        const block = value.blocks[range.block]!;
        if (range.kind === "grid" && focusTableGrid(view, range.from, { row: down ? "first" : "last", column: "first" })) return true;
        if (range.kind === "enter") {
          const at = block.bodyFrom >= 0 ? doc.lineAt(down ? block.bodyFrom : block.bodyTo) : doc.lineAt(block.from);
          return move(EditorSelection.single(Math.min(at.from + column, at.to)));
        }
        if (range.kind === "select") {
          return move(EditorSelection.create([down ? EditorSelection.range(block.from, block.to) : EditorSelection.range(block.to, block.from)]));
        }
        number = doc.lineAt(down ? Math.min(range.to, doc.length) : Math.max(range.from, 0)).number;
        continue;
      }
      if (lineTakesCaret(value, candidate)) {
        const marker = hiddenAt(value.hidden, candidate.from);
        const start = marker?.kind === "marker" ? Math.min(marker.content, candidate.to) : candidate.from;
        return move(EditorSelection.single(Math.min(start + column, candidate.to)));
      }
    }
    return false;
  };
}

function outermostList(value: BlockState, caret: number): Block | null {
  let found: Block | null = null;
  value.blocks.forEach((block, index) => {
    if (found || !value.decorated[index] || block.family !== "list") return;
    if (block.bodyFrom >= 0 && caret >= block.bodyFrom && caret <= block.bodyTo) found = block;
  });
  return found;
}

function listOperation(field: StateField<BlockState>, operation: (text: string, lists: readonly ListNode[], caret: number) => ListEdit | null, fallback?: (view: EditorView, list: Block) => boolean) {
  return (view: EditorView): boolean => {
    const state = view.state;
    const main = state.selection.main;
    if (!main.empty || state.selection.ranges.length !== 1) return false;
    const value = state.field(field, false);
    const list = value && outermostList(value, main.head);
    if (!list) return false;
    const text = state.doc.toString();
    const edit = operation(text, parseLists(text, list.from, list.to), main.head);
    if (!edit) return false;
    if (edit.changes.length === 0) return fallback ? fallback(view, list) : true;
    const changes = state.changes(edit.changes);
    view.dispatch({ changes, selection: EditorSelection.cursor(changes.mapPos(edit.cursor, 1)), scrollIntoView: true, userEvent: "input.list", annotations: blockEdit.of(true) });
    return true;
  };
}

function widgetControls(view: EditorView, block: Block, field: StateField<BlockState>): HTMLElement[] {
  const controls: HTMLElement[] = [];
  for (const element of view.contentDOM.querySelectorAll<HTMLElement>(".cm-block-widget")) {
    const owner = widgetOwners.get(element) as { runtime?: BlockRuntime } | undefined;
    const found = owner?.runtime?.blockFor(view, element);
    if (found && found.from === block.from && view.state.field(field).blocks.includes(found)) controls.push(...focusableControls(element));
  }
  return controls;
}

function focusBlock(view: EditorView, field: StateField<BlockState>, block: Block, last: boolean): boolean {
  const controls = widgetControls(view, block, field);
  const control = last ? controls[controls.length - 1] : controls[0];
  if (!control) return false;
  focusControl(view, control);
  return true;
}

function tabKey(field: StateField<BlockState>, backwards: boolean) {
  const list = listOperation(field, backwards ? outdentItem : indentItem, (view, block) => focusBlock(view, field, block, backwards) || true);
  return (view: EditorView): boolean => {
    const value = view.state.field(field, false);
    if (!value) return false;
    const selected = exactBlock(view.state, value);
    if (selected) return focusBlock(view, field, selected, backwards);
    if (list(view)) return true;
    const caret = view.state.selection.main.head;
    const show = view.contentDOM.querySelectorAll<HTMLElement>(".cm-block-show");
    for (const button of show) {
      const at = view.posAtDOM(button);
      const block = value.blocks.find((candidate) => candidate.from <= at && at <= candidate.to && candidate.from <= caret && caret <= candidate.to);
      if (block) {
        button.focus();
        return true;
      }
    }
    let inner: Block | null = null;
    value.blocks.forEach((block, index) => {
      if (value.decorated[index] && block.family !== "scaffold" && block.bodyFrom >= 0 && caret >= block.bodyFrom && caret <= block.bodyTo) inner = block;
    });
    return inner ? focusBlock(view, field, inner, backwards) : false;
  };
}

function backspaceKey(field: StateField<BlockState>) {
  const list = listOperation(field, backspaceItem);
  return (view: EditorView): boolean => {
    const state = view.state;
    const main = state.selection.main;
    if (!main.empty || state.selection.ranges.length !== 1) return false;
    if (list(view)) return true;
    const value = state.field(field, false);
    if (!value) return false;
    const doc = state.doc;
    const text = doc.toString();
    const caret = main.head;
    for (let index = value.blocks.length - 1; index >= 0; index--) {
      if (!value.decorated[index]) continue;
      const block = value.blocks[index]!;
      if (block.family !== "list" && block.bodyFrom >= 0 && caret === block.bodyFrom) {
        if (!isBodyEmpty(text, block)) return true;
        const indent = /^[ \t]*/.exec(doc.lineAt(block.from).text)![0];
        view.dispatch({ changes: { from: block.from, to: block.to, insert: indent }, selection: EditorSelection.cursor(block.from + indent.length), userEvent: "delete.block", annotations: blockEdit.of(true) });
        return true;
      }
      if (block.to >= doc.length || caret !== block.to + 1) continue;
      const line = doc.lineAt(caret);
      const blank = line.text.trim() === "" && line.number < doc.lines;
      if (block.family === "scaffold") {
        if (blank) {
          view.dispatch({ changes: { from: line.from, to: line.to + 1 }, userEvent: "delete.backward", annotations: blockEdit.of(true) });
        } else if (!["begin-document", "end-document", "label"].includes(block.scaffold ?? "")) {
          view.dispatch({ selection: EditorSelection.range(block.from, block.to), userEvent: "select" });
        } else return false;
        return true;
      }
      if (blank) {
        view.dispatch({ changes: { from: block.to, to: line.to }, userEvent: "delete.backward", annotations: blockEdit.of(true) });
        const again = view.state.field(field).blocks.find((candidate) => candidate.from === block.from);
        if (again) enterAt(view, again, true);
      } else if (block.simple) {
        view.dispatch({ selection: EditorSelection.range(block.from, block.to), userEvent: "select" });
      } else enterAt(view, block, true);
      return true;
    }
    return false;
  };
}

function enterAt(view: EditorView, block: Block, atEnd: boolean): void {
  const caret = block.bodyFrom >= 0 ? (atEnd ? block.bodyTo : block.bodyFrom) : block.from;
  view.dispatch({ selection: EditorSelection.cursor(Math.min(caret, view.state.doc.length)), scrollIntoView: true, userEvent: "select" });
}

function deleteKey(field: StateField<BlockState>) {
  return (view: EditorView): boolean => {
    const state = view.state;
    const main = state.selection.main;
    if (!main.empty || state.selection.ranges.length !== 1) return false;
    const value = state.field(field, false);
    if (!value) return false;
    const doc = state.doc;
    const caret = main.head;
    for (let index = value.blocks.length - 1; index >= 0; index--) {
      if (!value.decorated[index]) continue;
      const block = value.blocks[index]!;
      if (!block.simple && block.bodyFrom >= 0 && caret === block.bodyTo) return true;
      if (block.from === 0 || caret !== block.from - 1) continue;
      const line = doc.lineAt(caret);
      const blank = line.text.trim() === "";
      if (block.family === "scaffold") {
        if (blank) {
          view.dispatch({ changes: { from: line.from, to: block.from }, selection: EditorSelection.cursor(Math.max(0, line.from - 1)), userEvent: "delete.forward", annotations: blockEdit.of(true) });
        } else if (!["begin-document", "end-document", "label"].includes(block.scaffold ?? "")) {
          view.dispatch({ selection: EditorSelection.range(block.from, block.to), userEvent: "select" });
        } else return false;
        return true;
      }
      if (blank) {
        view.dispatch({ changes: { from: line.from, to: block.from }, userEvent: "delete.forward", annotations: blockEdit.of(true) });
        const again = view.state.field(field).blocks.find((candidate) => candidate.from === line.from);
        if (again) enterAt(view, again, false);
      } else if (block.simple) {
        view.dispatch({ selection: EditorSelection.range(block.from, block.to), userEvent: "select" });
      } else enterAt(view, block, false);
      return true;
    }
    return false;
  };
}

function enterKey(field: StateField<BlockState>, context: BlocksContext) {
  const list = listOperation(field, breakItem);
  return (view: EditorView): boolean => {
    const state = view.state;
    const main = state.selection.main;
    const value = state.field(field, false);
    if (value && exactBlock(state, value)?.scaffold === "include") return false;
    if (main.empty && state.selection.ranges.length === 1) {
      const line = state.doc.lineAt(main.head);
      if (main.head === line.to) {
        const dollar = line.text.indexOf("$");
        const math = dollar >= 0 && positionContext(state, line.from + dollar) === "text" ? displayMath(line.text) : null;
        if (math) {
          view.dispatch({ changes: { from: line.from, to: line.to, insert: math.insert }, selection: EditorSelection.cursor(line.from + math.cursor), userEvent: "input.markdown", scrollIntoView: true });
          return true;
        }
      }
    }
    void context;
    return list(view);
  };
}

// Markdown-like typing: "- " starts a list, "## " a heading, **x** a bold run.
function typing(field: StateField<BlockState>): Extension {
  return EditorView.inputHandler.of((view, from, to, text) => {
    const state = view.state;
    const value = state.field(field, false);
    if (!value) return false;
    const selected = exactBlock(state, value);
    if (selected && (selected.simple || selected.family === "scaffold")) return true;
    if (state.selection.ranges.length !== 1 || from !== to || view.composing) return false;
    const line = state.doc.lineAt(from);
    const before = line.text.slice(0, from - line.from);
    if (text === " ") {
      const marker = lineMarker(before + text);
      if (!marker || positionContext(state, from) !== "text") return false;
      view.dispatch({ changes: { from, insert: text }, selection: EditorSelection.cursor(from + 1), userEvent: "input.type" });
      const now = view.state.doc.lineAt(from);
      const insideList = (marker.kind === "itemize" || marker.kind === "enumerate") && !!outermostList(value, from);
      const expanded = expandLineMarker(now.text, marker.kind, insideList);
      if (!expanded) return true;
      view.dispatch({ changes: { from: now.from, to: now.to, insert: expanded.insert }, selection: EditorSelection.cursor(now.from + expanded.cursor), userEvent: "input.markdown", scrollIntoView: true });
      return true;
    }
    if (text === "*" || text === "_" || text === "`") {
      const mark = inlineMark(before + text);
      if (!mark || positionContext(state, from) !== "text" || positionContext(state, line.from + mark.start) !== "text") return false;
      view.dispatch({ changes: { from, insert: text }, selection: EditorSelection.cursor(from + 1), userEvent: "input.type" });
      const start = line.from + mark.start;
      const replacement = inlineMarkText(mark);
      view.dispatch({ changes: { from: start, to: from + 1, insert: replacement }, selection: EditorSelection.cursor(start + replacement.length), userEvent: "input.markdown" });
      return true;
    }
    // A list item's line holds its \item: other lines need no walk over every block.
    if (from !== line.to || !/[A-Za-z@]$/.test(before) || !line.text.includes("\\item")) return false;
    const item = value.blocks.some((block) => block.family === "list" && block.items.some((entry) => entry.content >= line.to && entry.line === line.from));
    if (item) {
      view.dispatch({ changes: { from, insert: ` ${text}` }, selection: EditorSelection.cursor(from + 1 + text.length), userEvent: "input.type" });
      return true;
    }
    return false;
  });
}

function revealProvider(field: StateField<BlockState>): Extension {
  return revealProviders.of((state, from, to) => {
    const value = state.field(field, false);
    if (!value) return [];
    return value.blocks
      .filter((block, index) => {
        if (!value.decorated[index] || block.from > to || block.to < from) return false;
        if (block.simple || block.family === "scaffold") return true;
        return (from <= block.headTo && to >= block.from) || (from <= block.to && to >= block.footFrom);
      })
      .map((block) => revealBlock.of(block.from));
  });
}

function slashHost(context: BlocksContext, field: () => StateField<BlockState>): SlashHost {
  return {
    snippets: () => context.actions?.()?.snippets() ?? [],
    isRoot: () => context.actions?.()?.isRoot() ?? true,
    rootPreamble: (packages, theorems, setup) => context.actions?.()?.rootPreamble(packages, theorems, setup),
    inserted: (view, item, from, to) => {
      afterSlashInsert(view, field(), item, from, to);
      context.actions?.()?.inserted?.(view, item.id, from, to);
    },
  };
}

export interface BlocksExtension {
  extension: Extension;
  field: StateField<BlockState>;
  runtime: BlockRuntime;
}

export function blocksExtension(context: BlocksContext): BlocksExtension {
  let field: StateField<BlockState> | null = null;
  const runtime = createRuntime(context, () => field!);
  const onShow = (view: EditorView, key: string) => {
    const host = context.host();
    host?.setText(key, false);
    view.dispatch({ effects: rerenderBlocks.of(null) });
    view.focus();
  };
  field = createBlocksField(context, runtime, (view, key) => {
    // The key carries the path; the host stores it under the project.
    onShow(view, key);
  });
  const extension: Extension = [
    field,
    selectionAdjustment(field),
    deleteGuard(field),
    Prec.highest(keymap.of(includeKeyBindings())),
    Prec.highest(
      keymap.of([
        { key: "ArrowDown", run: verticalMove(field, true) },
        { key: "ArrowUp", run: verticalMove(field, false) },
        { key: "Backspace", run: backspaceKey(field) },
        { key: "Delete", run: deleteKey(field) },
        { key: "Enter", run: enterKey(field, context) },
        { key: "Tab", run: tabKey(field, false) },
        { key: "Shift-Tab", run: tabKey(field, true) },
      ]),
    ),
    typing(field),
    slashMenu(slashHost(context, () => field!)),
    blockGutter({
      value: (state) => state.field(field!, false) ?? null,
      perform: (view, target, action) => performBlockAction(view, context, runtime, target, action),
      options: (_view, target) => menuOptions(context, target),
      insertBelow,
      mac: context.actions?.()?.mac ?? true,
    }),
    revealProvider(field),
    blockClaimsField(field, () => context.visual()),
    blockToolsTheme,
    context.tables ? [pipeRowToTable(() => context.tables?.() ?? null), tablesTheme] : [],
    context.diagrams ? diagramBlocks(field, context) : [],
  ];
  return { extension, field, runtime };
}

export function blocksModeSet(context: BlocksContext | null, rendered: boolean): Extension {
  if (!context || !rendered) return [];
  return [blocksExtension(context).extension, blocksTheme, caretBlink, caretScroll];
}

export type { Transaction };
