// The table grid: draws one table model close to its printed form and turns keys, pointer
// presses, menus and the clipboard into table operations handed back to the document.
import { forwardRef, memo, useEffect, useImperativeHandle, useLayoutEffect, useReducer, useRef, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { createRoot } from "react-dom/client";
import { cellTint } from "./cells";
import { AlignmentIcon, CellContent } from "./CellContent";
import { parseTableCached, writeTableRead, type CellBinding, type FocusTarget, type TableBlock, type TableHandle, type TableHost } from "./document";
import { chordLabel, gridLayout, isMac, matchChord, trailingHiddenColumns, type ChordCommand, type GridLayout } from "./layout";
import { findMergeAnchor, type TableModel } from "./model";
import {
  canMerge, clearCells, columnWraps, copyCells, deleteColumn, deleteRow, escapeCellText, expandToMergedCells, findCaption, insertColumn,
  insertRow, isMerged, mergeCells, moveColumn, moveRow, normalizeCellText, parseClipboard, pasteCells, setCaption, setCellText,
  setColumnAlignment, setHeaderRule, setRuleStyle, splitCell, type Alignment, type Place, type Rect,
} from "./ops";
import { covers, initialRows, rowEstimate, rowExtents, rowsIn, spanMergedRows, windowedFrom, type RowExtents, type RowSpan } from "./rows";
import { hasHeaderRule, ruleStyleOf, type RuleStyle } from "./writer";

type Mode = "none" | "edit" | "range";
type Caret = "end" | "start" | "all" | { from: number; to: number };

interface Menu {
  kind: "row" | "column";
  index: number;
  x: number;
  y: number;
}

interface Local {
  focus: Place | null;
  anchor: Place | null;
  mode: Mode;
  pending: string;
  committed: string;
  sticky: number;
  menu: Menu | null;
  focused: boolean;
  announcement: string;
  remembered: { place: Place; from: number; to: number; pending: string } | null;
  caret: Caret | null;
  focusHolder: boolean;
  timer: number;
  hover: { row: number; column: number } | null;
  selection: { from: number; to: number };
  dragFrom: Place | null;
  drag: { kind: "row" | "column"; from: number; to: number; left: number; top: number; length: number; allowed: boolean } | null;
  // The rows of a long grid drawn around the view (null until the grid has been measured).
  drawn: RowSpan | null;
}

// What a long grid has learnt about its rows and columns while drawing parts of it.
interface Sizes {
  heights: number[];
  floors: number[];
  floorsKey: string;
  layout: GridLayout | null;
  extents: RowExtents | null;
}

// Rows drawn beyond the view on each side, and how near the view may come to the last drawn
// row before more are drawn (px).
const overscan = 600;
const margin = 150;

// The last text copied out of any grid in this window: pasting it back keeps its LaTeX.
let lastCopied: string | null = null;

export const changedUnderEdit = "The table changed in the document, so the edit wasn't applied.";

const looksLikeLatex = /\\[A-Za-z]+|\$[^$\n]+\$/;

export interface TableEditorApi {
  focusCell(target: FocusTarget): boolean;
}

function anchorAt(model: TableModel, place: Place): Place | null {
  return findMergeAnchor(model, place.row, place.column);
}

function clampPlace(model: TableModel, place: Place): Place | null {
  if (model.rows.length === 0) return null;
  const row = Math.max(0, Math.min(model.rows.length - 1, place.row));
  const column = Math.max(0, Math.min(model.spec.columns.length - 1, place.column));
  return anchorAt(model, { row, column });
}

function cellOf(model: TableModel, place: Place | null) {
  return place ? model.rows[place.row]?.cells[place.column] ?? null : null;
}

const announcements: Partial<Record<ChordCommand, string>> = {
  "insert-row-above": "Inserted a row above",
  "insert-row-below": "Inserted a row below",
  "insert-column-left": "Inserted a column on the left",
  "insert-column-right": "Inserted a column on the right",
  "move-row-up": "Moved the row up",
  "move-row-down": "Moved the row down",
  "move-column-left": "Moved the column left",
  "move-column-right": "Moved the column right",
};

export const TableEditor = forwardRef<TableEditorApi, { block: TableBlock }>(function TableEditor({ block }, ref) {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const local = useRef<Local>({
    focus: null, anchor: null, mode: "none", pending: "", committed: "", sticky: 0, menu: null, focused: false, announcement: "",
    remembered: null, caret: null, focusHolder: false, timer: 0, hover: null, selection: { from: 0, to: 0 }, dragFrom: null, drag: null,
    drawn: null,
  }).current;
  const sizes = useRef<Sizes>({ heights: [], floors: [], floorsKey: "", layout: null, extents: null }).current;
  const gridRef = useRef<HTMLDivElement>(null);
  const blockRef = useRef(block);
  const modelRef = useRef(block.table);
  const rootRef = useRef<HTMLDivElement>(null);
  const areaRef = useRef<HTMLTextAreaElement>(null);
  const holderRef = useRef<HTMLTextAreaElement>(null);
  const toolbarRef = useRef<HTMLDivElement>(null);
  const captionRef = useRef<HTMLInputElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const aliveRef = useRef(true);
  // One function for every cell, so a new record doesn't redraw cells whose content stayed.
  const renderMath = useRef((latex: string) => blockRef.current.renderMath(latex)).current;

  // A new record from the document: places are re-resolved against the new model.
  if (blockRef.current !== block) {
    blockRef.current = block;
    modelRef.current = block.table;
    const model = block.table;
    if (local.mode !== "none") {
      const focus = local.focus ? clampPlace(model, local.focus) : null;
      const anchor = local.anchor ? clampPlace(model, local.anchor) : null;
      if (!focus) {
        local.mode = "none";
        local.focus = local.anchor = null;
      } else {
        local.focus = focus;
        local.anchor = anchor ?? focus;
        const content = cellOf(model, focus)?.content ?? "";
        if (local.mode === "edit" && content !== local.committed) {
          if (local.pending === local.committed) local.pending = content;
          local.committed = content;
        }
      }
    }
  }

  const model = modelRef.current;
  const readOnly = model.readOnly !== null;
  const mac = isMac();

  const announce = (text: string) => {
    local.announcement = "";
    rerender();
    requestAnimationFrame(() => {
      local.announcement = text;
      rerender();
    });
  };

  // Hands a new model to the document; later operations in the same task start from its text.
  const applyModel = (next: TableModel): boolean => {
    if (next === modelRef.current) return true;
    const ok = blockRef.current.apply(next);
    if (!ok) {
      announce(changedUnderEdit);
      return false;
    }
    // The document's own redraw reads the same text next, from the same cache.
    modelRef.current = parseTableCached(writeTableRead(next)) ?? next;
    return true;
  };

  const selectionRect = (): Rect | null => {
    if (!local.focus || !local.anchor || local.mode === "none") return null;
    return expandToMergedCells(modelRef.current, { top: local.anchor.row, bottom: local.focus.row, left: local.anchor.column, right: local.focus.column });
  };

  const clearTimer = () => {
    if (local.timer) window.clearTimeout(local.timer);
    local.timer = 0;
  };

  const commit = (): boolean => {
    clearTimer();
    if (local.mode !== "edit" || !local.focus) return true;
    const normalized = normalizeCellText(local.pending);
    if (local.pending.trim() === local.committed && normalized === local.committed) return true;
    const next = setCellText(modelRef.current, local.focus.row, local.focus.column, local.pending);
    if (!next) return false;
    if (next === modelRef.current) {
      local.committed = normalized;
      return true;
    }
    if (!applyModel(next)) return false; // The typed text stays in the cell.
    local.committed = normalized;
    return true;
  };

  const scheduleCommit = () => {
    clearTimer();
    local.timer = window.setTimeout(() => {
      local.timer = 0;
      if (local.mode === "edit" && normalizeCellText(local.pending) === local.pending.trim()) commit();
    }, 450);
  };

  // The cell the editor's commands act on: the one being edited, or the one focus left for a
  // dialog (the equation editor, the cheat sheet) that hands its result back.
  const boundPlace = (): Place | null => local.focus ?? local.remembered?.place ?? null;
  const boundText = (): string => {
    if (local.mode === "edit") return local.pending;
    const place = boundPlace();
    const content = cellOf(modelRef.current, place)?.content ?? "";
    const remembered = local.focus ? null : local.remembered;
    return remembered && normalizeCellText(remembered.pending) === content ? remembered.pending : content;
  };

  const binding: CellBinding = {
    alive: () => aliveRef.current && modelRef.current.readOnly === null,
    content: boundText,
    selection: () => {
      const text = boundText();
      const from = Math.min(local.selection.from, text.length);
      const to = Math.min(Math.max(local.selection.to, from), text.length);
      return { from, to, text: text.slice(from, to) };
    },
    replace(from, to, text, anchor, head) {
      const place = boundPlace();
      const current = boundText();
      const a = Math.max(0, Math.min(current.length, from));
      const b = Math.max(a, Math.min(current.length, to));
      const value = current.slice(0, a) + text + current.slice(b);
      const start = anchor ?? a + text.length;
      const end = head ?? start;
      if (local.mode === "edit") {
        local.pending = value;
        commit();
      } else if (place) {
        const next = setCellText(modelRef.current, place.row, place.column, value);
        if (next) applyModel(next);
      }
      if (place) startEdit(place, { from: Math.min(start, end), to: Math.max(start, end) });
    },
    select(from, to) {
      local.selection = { from, to };
      // A caret still to be placed by the next redraw takes this selection instead.
      if (local.caret !== null) local.caret = { from, to };
      const area = areaRef.current;
      if (area && document.activeElement === area) area.setSelectionRange(from, to);
    },
    focus() {
      const place = boundPlace();
      if (place) startEdit(place, { ...local.selection });
    },
  };

  const startEdit = (place: Place, caret: Caret = "end", initial?: string) => {
    if (modelRef.current.readOnly !== null) return;
    const at = anchorAt(modelRef.current, place);
    if (!at) return;
    const same = local.mode === "edit" && local.focus?.row === at.row && local.focus.column === at.column;
    // An edit the document refused stays in its cell rather than being lost by moving on.
    if (!same && !commit()) return;
    blockRef.current.bindCell(binding);
    const content = cellOf(modelRef.current, at)?.content ?? "";
    local.focus = at;
    local.anchor = at;
    local.sticky = at.column;
    local.mode = "edit";
    local.menu = null;
    if (!same) {
      local.committed = content;
      const remembered = local.remembered;
      local.pending =
        initial ?? (remembered && remembered.place.row === at.row && remembered.place.column === at.column && normalizeCellText(remembered.pending) === content ? remembered.pending : content);
    } else if (initial !== undefined) local.pending = initial;
    local.caret = caret;
    if (initial !== undefined) scheduleCommit();
    rerender();
  };

  const selectRange = (anchor: Place, focus: Place) => {
    if (!commit()) return;
    local.mode = "range";
    local.anchor = anchorAt(modelRef.current, anchor) ?? anchor;
    local.focus = anchorAt(modelRef.current, focus) ?? focus;
    local.focusHolder = true;
    rerender();
  };

  const leave = (direction: "up" | "down") => {
    commit();
    local.remembered = null;
    blockRef.current.bindCell(null);
    local.mode = "none";
    local.focus = local.anchor = null;
    local.menu = null;
    rerender();
    blockRef.current.leave(direction);
  };

  const neighbour = (direction: "up" | "down" | "left" | "right"): Place | null => {
    const m = modelRef.current;
    const focus = local.focus;
    if (!focus) return null;
    const cell = cellOf(m, focus);
    const colspan = cell?.colspan ?? 1;
    const rowspan = cell?.rowspan ?? 1;
    if (direction === "left") {
      if (focus.column === 0) return null;
      local.sticky = focus.column - 1;
      return anchorAt(m, { row: focus.row, column: focus.column - 1 });
    }
    if (direction === "right") {
      if (focus.column + colspan >= m.spec.columns.length) return null;
      local.sticky = focus.column + colspan;
      return anchorAt(m, { row: focus.row, column: focus.column + colspan });
    }
    const column = Math.min(local.sticky, m.spec.columns.length - 1);
    if (direction === "up") return focus.row === 0 ? null : anchorAt(m, { row: focus.row - 1, column });
    return focus.row + rowspan >= m.rows.length ? null : anchorAt(m, { row: focus.row + rowspan, column });
  };

  const move = (direction: "up" | "down" | "left" | "right", extend: boolean) => {
    const next = neighbour(direction);
    if (!next) {
      if (extend || direction === "left" || direction === "right") return;
      const caption = findCaption(modelRef.current);
      if (direction === "up" && modelRef.current.env === "longtable" && !readOnly && caption) {
        commit();
        captionRef.current?.focus();
        captionRef.current?.select();
        return;
      }
      leave(direction);
      return;
    }
    if (extend) selectRange(local.anchor ?? local.focus!, next);
    else if (local.mode === "range") selectRange(next, next);
    else startEdit(next, direction === "right" ? "start" : "end");
  };

  const anchorsInOrder = (): Place[] => {
    const m = modelRef.current;
    const list: Place[] = [];
    m.rows.forEach((row, r) => row.cells.forEach((cell, c) => cell && list.push({ row: r, column: c })));
    return list;
  };

  const appendRow = (column = 0) => {
    const next = insertRow(modelRef.current, modelRef.current.rows.length);
    if (!next || !applyModel(next)) return;
    announce("Added a row");
    startEdit({ row: modelRef.current.rows.length - 1, column });
  };

  const tab = (backwards: boolean) => {
    if (!commit()) return;
    const list = anchorsInOrder();
    const index = local.focus ? list.findIndex((p) => p.row === local.focus!.row && p.column === local.focus!.column) : -1;
    if (backwards && index <= 0) {
      focusToolbar();
      return;
    }
    if (readOnly) return;
    const target = list[index + (backwards ? -1 : 1)];
    if (target) startEdit(target, "all");
    else appendRow();
  };

  const enter = () => {
    if (!commit() || readOnly) return;
    const next = neighbour("down");
    if (next) startEdit(next, "end");
    else appendRow(Math.min(local.sticky, modelRef.current.spec.columns.length - 1));
  };

  const focusToolbar = () => {
    if (local.mode === "edit" && local.focus && areaRef.current) {
      local.remembered = { place: local.focus, from: areaRef.current.selectionStart, to: areaRef.current.selectionEnd, pending: local.pending };
    }
    commit();
    const buttons = toolbarRef.current ? [...toolbarRef.current.querySelectorAll<HTMLButtonElement>("button:not([disabled])")] : [];
    (buttons.find((b) => b.tabIndex === 0) ?? buttons[0])?.focus();
  };

  const returnFromToolbar = () => {
    const m = modelRef.current;
    const remembered = local.remembered;
    const place = remembered?.place ?? local.focus ?? { row: Math.max(0, m.rows.length - 1), column: 0 };
    if (m.readOnly !== null) selectRange(place, place);
    else if (remembered) startEdit(place, { from: remembered.from, to: remembered.to });
    else startEdit(place);
  };

  const rowsOf = (rect: Rect | null): [number, number] => (rect ? [rect.top, rect.bottom] : local.focus ? [local.focus.row, local.focus.row] : [0, 0]);
  const columnsOf = (rect: Rect | null): [number, number] => (rect ? [rect.left, rect.right] : local.focus ? [local.focus.column, local.focus.column] : [0, 0]);

  const after = (place: Place | null, wasEditing: boolean) => {
    if (!place) return;
    const target = clampPlace(modelRef.current, place);
    if (!target) return;
    if (wasEditing) startEdit(target);
    else selectRange(target, target);
  };

  const run = (command: ChordCommand, grip?: { kind: "row" | "column"; index: number }) => {
    if (command === "undo" || command === "redo") {
      commit();
      blockRef.current[command]();
      return;
    }
    if (command === "toolbar") {
      focusToolbar();
      return;
    }
    if (readOnly) return;
    const wasEditing = local.mode === "edit";
    if (!commit()) return;
    const m = modelRef.current;
    const rect = grip ? null : local.mode === "range" ? selectionRect() : local.focus ? expandToMergedCells(m, { top: local.focus.row, bottom: local.focus.row, left: local.focus.column, right: local.focus.column }) : null;
    let [top, bottom] = rowsOf(rect);
    let [left, right] = columnsOf(rect);
    if (grip?.kind === "row") top = bottom = grip.index;
    if (grip?.kind === "column") left = right = grip.index;
    const focusRow = grip?.kind === "row" ? grip.index : local.focus?.row ?? 0;
    const focusColumn = grip?.kind === "column" ? grip.index : local.focus?.column ?? 0;
    const done = (next: TableModel | null, place: Place | null, message: string) => {
      if (!next || !applyModel(next)) return false;
      // Widths learnt for columns that moved or went belong to other columns now.
      if (command.includes("column")) resetFloors();
      announce(message);
      after(place, wasEditing);
      return true;
    };
    switch (command) {
      case "insert-row-above":
        done(insertRow(m, top), { row: top, column: 0 }, announcements[command]!);
        break;
      case "insert-row-below":
        done(insertRow(m, bottom + 1), { row: bottom + 1, column: 0 }, announcements[command]!);
        break;
      case "insert-column-left":
        done(insertColumn(m, left), { row: focusRow, column: left }, announcements[command]!);
        break;
      case "insert-column-right":
        done(insertColumn(m, right + 1), { row: focusRow, column: right + 1 }, announcements[command]!);
        break;
      case "delete-row": {
        if (bottom - top + 1 >= m.rows.length) {
          announce("A table needs at least one row");
          break;
        }
        let next: TableModel | null = m;
        for (let r = bottom; r >= top && next; r--) next = deleteRow(next, r);
        if (!next) announce("This row is part of merged cells");
        else done(next, { row: Math.min(top, next.rows.length - 1), column: focusColumn }, top === bottom ? "Deleted the row" : "Deleted rows");
        break;
      }
      case "delete-column": {
        if (right - left + 1 >= m.spec.columns.length) {
          announce("A table needs at least one column");
          break;
        }
        let next: TableModel | null = m;
        for (let c = right; c >= left && next; c--) next = deleteColumn(next, c);
        if (!next) announce("A table needs at least one column");
        else done(next, { row: focusRow, column: Math.min(left, next.spec.columns.length - 1) }, left === right ? "Deleted the column" : "Deleted columns");
        break;
      }
      case "move-row-up":
      case "move-row-down": {
        const to = command === "move-row-up" ? top - 1 : top + 1;
        if (to < 0 || to >= m.rows.length) break;
        if (!done(moveRow(m, top, to), { row: to, column: focusColumn }, announcements[command]!)) announce("Rows with merged cells can't move");
        break;
      }
      case "move-column-left":
      case "move-column-right": {
        const to = command === "move-column-left" ? left - 1 : left + 1;
        if (to < 0 || to >= m.spec.columns.length) break;
        if (!done(moveColumn(m, left, to), { row: focusRow, column: to }, announcements[command]!)) announce("Columns with merged cells can't move");
        break;
      }
      case "merge": {
        const area = rect ?? null;
        if (area && local.mode === "range" && canMerge(m, area)) done(mergeCells(m, area), { row: area.top, column: area.left }, "Merged the cells");
        else if (local.focus && isMerged(m, local.focus.row, local.focus.column)) done(splitCell(m, local.focus.row, local.focus.column), local.focus, "Split the cell");
        break;
      }
      case "row-menu":
      case "column-menu":
        openMenu(command === "row-menu" ? "row" : "column", command === "row-menu" ? focusRow : focusColumn);
        break;
    }
  };

  const openMenu = (kind: "row" | "column", index: number, at?: DOMRect) => {
    if (local.menu && local.menu.kind === kind && local.menu.index === index) {
      local.menu = null;
      rerender();
      return;
    }
    const m = modelRef.current;
    const grip = rootRef.current?.querySelector<HTMLElement>(`[data-grip="${kind}-${index}"]`);
    const box = at ?? grip?.getBoundingClientRect() ?? rootRef.current?.getBoundingClientRect();
    commit();
    if (kind === "row") selectRange({ row: index, column: 0 }, { row: index, column: m.spec.columns.length - 1 });
    else selectRange({ row: 0, column: index }, { row: m.rows.length - 1, column: index });
    local.focusHolder = false;
    local.menu = { kind, index, x: (box?.left ?? 0) - (kind === "column" ? 4 : 0), y: (box?.bottom ?? 0) + 4 };
    rerender();
  };

  const closeMenu = (restore: boolean) => {
    local.menu = null;
    if (restore && local.focus) selectRange(local.focus, local.focus);
    else rerender();
  };

  const setStyle = (style: RuleStyle, place: Place) => {
    if (readOnly) return;
    commit();
    const next = setRuleStyle(modelRef.current, style);
    if (!next || next === modelRef.current || !applyModel(next)) return;
    announce(style === "booktabs" ? "Switched to booktabs rules" : style === "lines" ? "Switched to lines" : "Removed the rules");
    selectRange(place, place);
  };

  const toggleHeader = (place: Place) => {
    if (readOnly) return;
    commit();
    const on = !hasHeaderRule(modelRef.current);
    const next = setHeaderRule(modelRef.current, on);
    if (!next || !applyModel(next)) return;
    announce(on ? "Added a header rule" : "Removed the header rule");
    selectRange(place, place);
  };

  const setAlignment = (column: number, alignment: Alignment, width = "") => {
    const next = setColumnAlignment(modelRef.current, column, alignment, width);
    if (!next || next === modelRef.current || !applyModel(next)) return;
    announce("Changed the column alignment");
    if (alignment !== "paragraph") {
      local.menu = null;
      selectRange({ row: 0, column }, { row: 0, column });
    }
  };

  useImperativeHandle(ref, () => ({
    focusCell(target) {
      const m = modelRef.current;
      if (m.rows.length === 0) return false;
      const row = target.row === "first" ? 0 : target.row === "last" ? m.rows.length - 1 : target.row;
      const column = target.column === "first" ? 0 : target.column === "last" ? m.spec.columns.length - 1 : target.column;
      const place = clampPlace(m, { row, column });
      if (!place) return false;
      if (m.readOnly !== null) selectRange(place, place);
      else startEdit(place, "end");
      return true;
    },
  }));

  useEffect(() => {
    aliveRef.current = true;
    return () => {
      aliveRef.current = false;
      clearTimer();
    };
  }, []);

  // ---- Long grids: only the rows near the view are drawn ----

  const heightOf = (row: number): number => {
    const known = sizes.heights[row];
    if (known !== undefined && known > 0) return known;
    let sum = 0;
    let count = 0;
    for (const height of sizes.heights) if (height > 0) (sum += height), count++;
    return count > 0 ? Math.round((sum / count) * 10) / 10 : rowEstimate;
  };

  // Reads the drawn rows' heights and the columns' widths from the page: one cell of each row
  // (one spanning a single row has the row's height) and of each column (cells fill their
  // column's width).
  const measure = () => {
    const grid = gridRef.current;
    if (!grid) return;
    let lastRow = -1;
    const columns = new Set<number>();
    for (const child of grid.children) {
      if (!(child instanceof HTMLElement) || !child.classList.contains("cell")) continue;
      const row = Number(child.dataset.row);
      const column = Number(child.dataset.column);
      const forRow = row !== lastRow && !child.classList.contains("tall");
      const forColumn = child.dataset.colspan === "1" && !columns.has(column) && !child.classList.contains("hidden");
      if (!forRow && !forColumn) continue;
      const box = child.getBoundingClientRect();
      if (forRow && box.height > 0) {
        sizes.heights[row] = box.height;
        lastRow = row;
      }
      if (forColumn && box.width > 0) {
        sizes.floors[column] = Math.max(sizes.floors[column] ?? 0, box.width);
        columns.add(column);
      }
    }
  };

  // Moves the drawn rows when the view came near their end; true when they moved.
  const updateWindow = (): boolean => {
    const grid = gridRef.current;
    const layout = sizes.layout;
    if (!grid || !layout || modelRef.current.rows.length <= windowedFrom) return false;
    const extents = rowExtents(layout.rowTracks, layout.rowLine, heightOf);
    sizes.extents = extents;
    const top = -grid.getBoundingClientRect().top;
    const bottom = top + window.innerHeight;
    const needed = rowsIn(extents, top - margin, bottom + margin);
    if (local.drawn && covers(local.drawn, needed)) return false;
    const next = rowsIn(extents, top - overscan, bottom + overscan);
    if (local.drawn && local.drawn.from === next.from && local.drawn.to === next.to) return false;
    local.drawn = next;
    return true;
  };

  const resetFloors = () => {
    sizes.floors = [];
  };

  useEffect(() => {
    let frame = 0;
    const onScroll = () => {
      if (frame || modelRef.current.rows.length <= windowedFrom) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        if (updateWindow()) rerender();
      });
    };
    const onResize = () => {
      if (modelRef.current.rows.length <= windowedFrom) return;
      resetFloors();
      rerender();
    };
    window.addEventListener("scroll", onScroll, { capture: true, passive: true });
    window.addEventListener("resize", onResize);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      window.removeEventListener("scroll", onScroll, { capture: true });
      window.removeEventListener("resize", onResize);
    };
  }, []);

  useLayoutEffect(() => {
    if (modelRef.current.rows.length <= windowedFrom) return;
    measure();
    if (updateWindow()) rerender();
  });

  // After a redraw: the cell editor or the selection holder takes the focus it was promised.
  useLayoutEffect(() => {
    if (local.mode === "edit" && local.caret !== null && areaRef.current) {
      const area = areaRef.current;
      const caret = local.caret;
      local.caret = null;
      area.focus({ preventScroll: true });
      const length = area.value.length;
      if (caret === "end") area.setSelectionRange(length, length);
      else if (caret === "start") area.setSelectionRange(0, 0);
      else if (caret === "all") area.setSelectionRange(0, length);
      else area.setSelectionRange(Math.min(caret.from, length), Math.min(caret.to, length));
      local.selection = { from: area.selectionStart, to: area.selectionEnd };
      area.closest(".cell")?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
    } else if (local.mode === "range" && local.focusHolder && holderRef.current) {
      local.focusHolder = false;
      const holder = holderRef.current;
      holder.focus({ preventScroll: true });
      holder.select();
    }
    if (local.menu && menuRef.current && !menuRef.current.contains(document.activeElement)) {
      const chosen = menuRef.current.querySelector<HTMLElement>("[aria-checked=true].align") ?? menuRef.current.querySelector<HTMLElement>("button:not([disabled])");
      chosen?.focus();
    }
  });

  // ---- Keys ----

  const chord = (event: ReactKeyboardEvent): boolean => {
    const command = matchChord(event.nativeEvent, mac);
    if (!command) return false;
    event.preventDefault();
    event.stopPropagation();
    run(command);
    return true;
  };

  const onAreaKey = (event: ReactKeyboardEvent<HTMLTextAreaElement>) => {
    if (event.nativeEvent.isComposing) return;
    if (chord(event)) return;
    const area = event.currentTarget;
    const plain = !event.ctrlKey && !event.metaKey && !event.altKey;
    const collapsed = area.selectionStart === area.selectionEnd;
    const atStart = collapsed && area.selectionStart === 0;
    const atEnd = collapsed && area.selectionEnd === area.value.length;
    const whole = area.selectionStart === 0 && area.selectionEnd === area.value.length;
    const single = area.scrollHeight <= area.clientHeight + 2 && !area.value.includes("\n") && area.clientHeight < 40;
    let handled = true;
    if (event.key === "Tab" && !event.ctrlKey && !event.metaKey && !event.altKey) tab(event.shiftKey);
    else if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) run(event.shiftKey ? "insert-row-above" : "insert-row-below");
    else if (event.key === "Enter" && event.shiftKey && plain) {
      if (local.focus && columnWraps(modelRef.current, local.focus.column)) {
        const { selectionStart: from, selectionEnd: to } = area;
        local.pending = local.pending.slice(0, from) + "\\newline " + local.pending.slice(to);
        local.caret = { from: from + 9, to: from + 9 };
        scheduleCommit();
        rerender();
      }
    } else if (event.key === "Enter" && plain) enter();
    else if (event.key === "Escape") leave("down");
    else if (plain && !event.shiftKey && event.key === "ArrowLeft" && atStart) move("left", false);
    else if (plain && !event.shiftKey && event.key === "ArrowRight" && atEnd) move("right", false);
    else if (plain && !event.shiftKey && event.key === "ArrowUp" && (single || atStart)) move("up", false);
    else if (plain && !event.shiftKey && event.key === "ArrowDown" && (single || atEnd)) move("down", false);
    else if (plain && event.shiftKey && event.key === "ArrowLeft" && (atStart || whole)) move("left", true);
    else if (plain && event.shiftKey && event.key === "ArrowRight" && (atEnd || whole)) move("right", true);
    else if (plain && event.shiftKey && event.key === "ArrowUp" && (single || atStart)) move("up", true);
    else if (plain && event.shiftKey && event.key === "ArrowDown" && (single || atEnd)) move("down", true);
    else if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "a" && area.selectionStart === 0 && area.selectionEnd === area.value.length) selectAll();
    else handled = false;
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  };

  const selectAll = () => {
    const m = modelRef.current;
    selectRange({ row: 0, column: 0 }, { row: m.rows.length - 1, column: m.spec.columns.length - 1 });
  };

  const onHolderKey = (event: ReactKeyboardEvent<HTMLTextAreaElement>) => {
    if (event.nativeEvent.isComposing) return;
    if (chord(event)) return;
    const plain = !event.ctrlKey && !event.metaKey && !event.altKey;
    const arrow = ({ ArrowUp: "up", ArrowDown: "down", ArrowLeft: "left", ArrowRight: "right" } as const)[event.key as "ArrowUp"];
    let handled = true;
    if (arrow && plain) {
      const rect = selectionRect();
      const many = rect && (rect.top !== rect.bottom || rect.left !== rect.right) && countAnchors(rect) > 1;
      if (!event.shiftKey && many && local.focus) selectRange(local.focus, local.focus);
      else move(arrow, event.shiftKey);
    } else if (event.key === "Tab" && plain) tab(event.shiftKey);
    else if ((event.key === "Enter" || event.key === "F2") && !event.ctrlKey && !event.metaKey) {
      if (local.focus && !readOnly) startEdit(local.focus, "end");
    } else if (event.key === "Escape") leave("down");
    else if ((event.key === "Backspace" || event.key === "Delete") && !event.ctrlKey && !event.metaKey) {
      if (!readOnly) {
        const rect = selectionRect();
        const next = rect ? clearCells(modelRef.current, rect) : null;
        if (next && next !== modelRef.current && applyModel(next)) {
          announce("Cleared the cells");
          rerender();
        }
      }
    } else if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "a") selectAll();
    else if (event.key.length === 1 && plain) {
      if (!readOnly && local.focus) startEdit(local.focus, "end", event.key);
    } else handled = false;
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  };

  const countAnchors = (rect: Rect) => {
    let n = 0;
    for (let r = rect.top; r <= rect.bottom; r++) for (let c = rect.left; c <= rect.right; c++) if (modelRef.current.rows[r]?.cells[c]) n++;
    return n;
  };

  // ---- Clipboard ----

  const onCopy = (event: React.ClipboardEvent, cut: boolean) => {
    if (local.mode !== "range") return;
    const rect = selectionRect();
    if (!rect) return;
    const text = copyCells(modelRef.current, rect);
    event.clipboardData.setData("text/plain", text);
    event.preventDefault();
    lastCopied = text;
    if (cut && !readOnly) {
      const next = clearCells(modelRef.current, rect);
      if (next && next !== modelRef.current && applyModel(next)) announce("Cut the cells");
    }
  };

  const onPaste = (event: React.ClipboardEvent) => {
    if (readOnly || !local.focus) return;
    const plainText = event.clipboardData.getData("text/plain");
    const html = event.clipboardData.getData("text/html");
    const parsed = parseClipboard(plainText, html, lastCopied);
    if (!parsed) {
      if (local.mode !== "range") return;
      event.preventDefault();
      const value = plainText === lastCopied || looksLikeLatex.test(plainText) ? plainText : escapeCellText(plainText);
      const next = setCellText(modelRef.current, local.focus.row, local.focus.column, value);
      if (next && applyModel(next)) {
        announce("Pasted");
        rerender();
      }
      return;
    }
    event.preventDefault();
    commit();
    const keep = parsed.latex || looksLikeLatex.test(plainText);
    const cells = parsed.cells.map((row) => row.map((value) => (keep ? value : escapeCellText(value))));
    const rect = selectionRect();
    const top = rect ? rect.top : local.focus.row;
    const left = rect ? rect.left : local.focus.column;
    const next = pasteCells(modelRef.current, top, left, cells);
    if (!next || !applyModel(next)) return;
    const width = Math.max(...cells.map((row) => row.length));
    announce(`Pasted ${cells.length} by ${width} cells`);
    selectRange({ row: top, column: left }, { row: top + cells.length - 1, column: left + width - 1 });
  };

  // ---- Focus ----

  const onFocus = () => {
    if (!local.focused) {
      local.focused = true;
      blockRef.current.activate();
      rerender();
    }
  };

  const onBlur = (event: React.FocusEvent) => {
    const next = event.relatedTarget as Node | null;
    if (next && (rootRef.current?.contains(next) || menuRef.current?.contains(next))) return;
    if (local.mode === "edit" && local.focus && areaRef.current) {
      local.remembered = { place: local.focus, from: areaRef.current.selectionStart, to: areaRef.current.selectionEnd, pending: local.pending };
    } else if (local.mode === "range" && local.focus) {
      const content = cellOf(modelRef.current, local.focus)?.content ?? "";
      local.remembered = { place: local.focus, from: content.length, to: content.length, pending: content };
    }
    local.focused = false;
    setTimeout(() => commit(), 0);
    if (!local.menu) {
      local.mode = "none";
      local.focus = local.anchor = null;
    }
    rerender();
  };

  // ---- Pointer ----

  const onCellDown = (event: React.MouseEvent, place: Place) => {
    if (event.button !== 0) return;
    if ((event.target as HTMLElement).closest("textarea")) return;
    event.preventDefault();
    if (event.shiftKey && (local.anchor || local.focus)) {
      selectRange(local.anchor ?? local.focus!, place);
      return;
    }
    local.dragFrom = place;
    const up = (upEvent: MouseEvent) => {
      window.removeEventListener("mouseup", up);
      window.removeEventListener("mousemove", over);
      const target = placeFromPoint(upEvent.clientX, upEvent.clientY) ?? place;
      local.dragFrom = null;
      if (target.row === place.row && target.column === place.column) {
        if (readOnly) selectRange(place, place);
        else startEdit(place);
      }
    };
    const over = (moveEvent: MouseEvent) => {
      const target = placeFromPoint(moveEvent.clientX, moveEvent.clientY);
      if (target && (target.row !== place.row || target.column !== place.column)) selectRange(place, target);
    };
    window.addEventListener("mouseup", up);
    window.addEventListener("mousemove", over);
  };

  // Grips: a press without movement opens the menu; dragging 4 px or more moves the row or
  // column to where it is let go.
  const gripDown = (event: React.MouseEvent, kind: "row" | "column", index: number) => {
    event.preventDefault();
    if (event.button !== 0) return;
    const startX = event.clientX;
    const startY = event.clientY;
    let moved = false;
    const edges = () => {
      const root = rootRef.current;
      const m = modelRef.current;
      const count = kind === "row" ? m.rows.length : m.spec.columns.length;
      const boxes: DOMRect[] = [];
      const gridBox = gridRef.current?.getBoundingClientRect();
      for (let k = 0; k < count; k++) {
        const selector = kind === "row" ? `.cell[data-row="${k}"]` : `.cell[data-column="${k}"][data-colspan="1"]`;
        const cell = root?.querySelector<HTMLElement>(selector);
        const extents = sizes.extents;
        if (cell) boxes.push(cell.getBoundingClientRect());
        else if (kind === "row" && extents && gridBox && extents.top[k] !== undefined) {
          // A row of a long grid that isn't drawn: where it would be.
          boxes.push(new DOMRect(gridBox.left, gridBox.top + extents.top[k]!, gridBox.width, extents.bottom[k]! - extents.top[k]!));
        } else boxes.push(new DOMRect());
      }
      return boxes;
    };
    const targetOf = (x: number, y: number) => {
      const boxes = edges();
      const rootBox = rootRef.current!.getBoundingClientRect();
      const centre = (box: DOMRect) => (kind === "row" ? box.top + box.height / 2 : box.left + box.width / 2);
      const pointer = kind === "row" ? y : x;
      const drop = boxes.filter((box) => centre(box) < pointer).length;
      const target = drop > index ? drop - 1 : drop;
      const edge = (k: number) => {
        if (k === 0) return kind === "row" ? boxes[0]!.top : boxes[0]!.left;
        if (k >= boxes.length) return kind === "row" ? boxes[boxes.length - 1]!.bottom : boxes[boxes.length - 1]!.right;
        return kind === "row" ? (boxes[k - 1]!.bottom + boxes[k]!.top) / 2 : (boxes[k - 1]!.right + boxes[k]!.left) / 2;
      };
      const m = modelRef.current;
      const allowed = target === index || !!(kind === "row" ? moveRow(m, index, target) : moveColumn(m, index, target));
      const at = edge(drop);
      return {
        target,
        indicator: kind === "row"
          ? { kind, from: index, to: target, left: 0, top: at - rootBox.top, length: rootBox.width, allowed }
          : { kind, from: index, to: target, left: at - rootBox.left, top: 0, length: rootBox.height, allowed },
      };
    };
    const over = (moveEvent: MouseEvent) => {
      if (!moved && Math.hypot(moveEvent.clientX - startX, moveEvent.clientY - startY) < 4) return;
      if (readOnly) return;
      if (!moved) {
        moved = true;
        if (!commit()) return;
        local.mode = "none";
        local.focus = local.anchor = null;
      }
      local.drag = targetOf(moveEvent.clientX, moveEvent.clientY).indicator;
      rerender();
    };
    const up = (upEvent: MouseEvent) => {
      window.removeEventListener("mousemove", over);
      window.removeEventListener("mouseup", up);
      local.drag = null;
      if (!moved) {
        openMenu(kind, index);
        return;
      }
      const { target } = targetOf(upEvent.clientX, upEvent.clientY);
      rerender();
      if (target === index) return;
      const m = modelRef.current;
      const next = kind === "row" ? moveRow(m, index, target) : moveColumn(m, index, target);
      if (!next) {
        announce(kind === "row" ? "Rows with merged cells can't move" : "Columns with merged cells can't move");
        return;
      }
      if (!applyModel(next)) return;
      if (kind === "column") resetFloors();
      announce(`Moved ${kind} ${index + 1} to position ${target + 1}`);
      const place = kind === "row" ? { row: target, column: 0 } : { row: 0, column: target };
      selectRange(place, place);
    };
    window.addEventListener("mousemove", over);
    window.addEventListener("mouseup", up);
  };

  const placeFromPoint = (x: number, y: number): Place | null => {
    const element = document.elementFromPoint(x, y)?.closest<HTMLElement>(".cell");
    if (!element || !rootRef.current?.contains(element)) return null;
    return { row: Number(element.dataset.row), column: Number(element.dataset.column) };
  };

  // ---- Drawing ----

  const rect = selectionRect();
  const rangeMany = !!rect && countAnchors(rect) > 1;
  const style = ruleStyleOf(model);
  const hidden = local.focused || local.mode !== "none" ? 0 : trailingHiddenColumns(model);
  const windowed = model.rows.length > windowedFrom;
  // A long grid draws the rows near the view, and the focus and anchor cells wherever they are
  // so that the keyboard can reach every row.
  const spans: RowSpan[] = [];
  if (windowed) {
    const floorsKey = `${model.spec.columns.length}:${model.specRaw}`;
    if (sizes.floorsKey !== floorsKey) resetFloors();
    sizes.floorsKey = floorsKey;
    spans.push(spanMergedRows(model, local.drawn ?? { from: 0, to: initialRows - 1 }));
    for (const place of local.mode !== "none" ? [local.focus, local.anchor] : []) {
      if (place && !spans.some((span) => place.row >= span.from && place.row <= span.to)) spans.push(spanMergedRows(model, { from: place.row, to: place.row }));
    }
    spans.sort((a, b) => a.from - b.from);
  } else spans.push({ from: 0, to: model.rows.length - 1 });
  const isDrawn = (row: number) => spans.some((span) => row >= span.from && row <= span.to);
  const layout = gridLayout(
    model,
    hidden,
    windowed ? { fixedRow: (row) => (isDrawn(row) ? null : heightOf(row)), columnFloor: (column) => sizes.floors[column] ?? null } : {},
  );
  sizes.layout = layout;
  const drawnRows: number[] = [];
  let lastDrawn = -1;
  for (const span of spans) for (let r = Math.max(span.from, lastDrawn + 1); r <= span.to; r++) drawnRows.push((lastDrawn = r));
  const columns = model.spec.columns.length;
  const caption = model.env === "longtable" ? findCaption(model) : null;
  const canSplit = !!local.focus && isMerged(model, local.focus.row, local.focus.column);
  const mergeable = local.mode === "range" && !!rect && canMerge(model, rect);
  const header = hasHeaderRule(model);
  const floating = style === "none" && !model.spec.separators.some((s) => s.includes("|"));
  const cells: React.ReactNode[] = [];
  for (const r of drawnRows) {
    const row = model.rows[r]!;
    const shown: Omit<GridCellProps, "renderMath">[] = [];
    row.cells.forEach((cell, c) => {
      if (!cell) return;
      const span = Math.min(cell.rowspan, model.rows.length - r);
      const start = layout.rowLine[r]!;
      const end = layout.rowLine[r + span - 1]! + 1;
      const editing = local.mode === "edit" && local.focus?.row === r && local.focus.column === c;
      const selected = local.mode !== "none" && local.focus?.row === r && local.focus.column === c;
      const inRange = rangeMany && !!rect && r >= rect.top && r <= rect.bottom && c >= rect.left && c <= rect.right;
      const spec = cell.columnSpec;
      const align = spec !== null ? multicolumnAlign(spec) : model.spec.columns[c]!.text;
      const wrap = cell.colspan === 1 && columnWraps(model, c);
      const tint = cellTint(cell.content, row.prefix);
      const isHidden = c >= columns - hidden;
      const classes = ["cell", `text-${align}`, wrap && "wrap", cell.rowspan > 1 && "tall", editing && "editing", selected && "selected", inRange && "in-range", tint && "tinted", isHidden && "hidden"];
      const className = classes.filter(Boolean).join(" ");
      const gridRow = `${start} / ${end}`;
      const gridColumn = `${c + 2} / span ${cell.colspan}`;
      if (!editing) {
        shown.push({ row: r, column: c, className, gridRow, gridColumn, tint, colspan: cell.colspan, rowspan: cell.rowspan, selected: selected || inRange, content: cell.content });
        return;
      }
      cells.push(
        <div
          key={`${r}:${c}`}
          role="gridcell"
          className={className}
          data-row={r}
          data-column={c}
          data-colspan={cell.colspan}
          aria-rowindex={r + 1}
          aria-colindex={c + 1}
          aria-colspan={cell.colspan > 1 ? cell.colspan : undefined}
          aria-rowspan={cell.rowspan > 1 ? cell.rowspan : undefined}
          aria-selected={selected || inRange}
          style={{ gridRow, gridColumn, ...(tint ? { ["--tint" as string]: tint } : {}) }}
        >
          <div className="field">
            <span className="mirror" aria-hidden="true">
              {local.pending}
              {"\u200b"}
            </span>
            <textarea
              ref={areaRef}
              aria-label={`Cell ${r + 1}, ${c + 1}`}
              value={local.pending}
              rows={1}
              cols={1}
              spellCheck={false}
              wrap={wrap ? "soft" : "off"}
              onChange={(event) => {
                local.pending = event.target.value;
                local.selection = { from: event.target.selectionStart, to: event.target.selectionEnd };
                scheduleCommit();
                rerender();
              }}
              onSelect={(event) => {
                local.selection = { from: event.currentTarget.selectionStart, to: event.currentTarget.selectionEnd };
              }}
              onBeforeInput={(event) => {
                const type = (event.nativeEvent as InputEvent).inputType;
                if (type === "historyUndo" || type === "historyRedo") {
                  event.preventDefault();
                  run(type === "historyUndo" ? "undo" : "redo");
                }
              }}
              onKeyDown={onAreaKey}
            />
          </div>
        </div>,
      );
    });
    const signature = shown.map((p) => `${p.column}|${p.className}|${p.gridRow}|${p.gridColumn}|${p.tint ?? ""}|${p.selected}|${p.content}`).join("\u0000");
    cells.push(<GridRowCells key={`row:${r}`} cells={shown} signature={signature} renderMath={renderMath} />);
  }

  const gripRow = local.drag?.kind === "row" ? local.drag.from : local.menu?.kind === "row" ? local.menu.index : local.hover?.row;
  const gripColumn = local.drag?.kind === "column" ? local.drag.from : local.menu?.kind === "column" ? local.menu.index : local.hover?.column;

  return (
    <div
      ref={rootRef}
      className={`vask-table${local.focused ? " focused" : ""}${block.centered ? " centered" : ""}${readOnly ? " read-only" : ""}`}
      onFocus={onFocus}
      onBlur={onBlur}
      onCopy={(event) => onCopy(event, false)}
      onCut={(event) => onCopy(event, true)}
      onPaste={onPaste}
      onMouseLeave={() => {
        local.hover = null;
        rerender();
      }}
    >
      {caption !== null || model.env === "longtable" ? (
        <div className="caption-row">
          <span className="caption-label">Table</span>
          <input
            ref={captionRef}
            className="caption"
            placeholder="Add a caption"
            aria-label="Caption"
            readOnly={readOnly}
            defaultValue={caption?.text ?? ""}
            key={caption?.text ?? ""}
            onKeyDown={(event) => {
              if (event.key === "Enter" || event.key === "ArrowDown") {
                event.preventDefault();
                applyCaption(event.currentTarget.value);
                startEdit({ row: 0, column: 0 });
              } else if (event.key === "Escape") {
                event.preventDefault();
                event.currentTarget.value = caption?.text ?? "";
                leave("down");
              }
            }}
            onBlur={(event) => applyCaption(event.currentTarget.value)}
          />
          {caption?.label ? (
            <span className="caption-key" title={`\\label{${caption.label}}`}>
              {caption.label}
            </span>
          ) : null}
        </div>
      ) : null}
      <div
        ref={gridRef}
        className={`grid${layout.fill ? " fill" : ""}`}
        role="grid"
        aria-rowcount={model.rows.length}
        aria-colcount={columns}
        style={{ gridTemplateColumns: layout.columns, gridTemplateRows: layout.rows }}
        onMouseDown={(event) => {
          const cell = (event.target as HTMLElement).closest<HTMLElement>(".cell");
          if (cell?.dataset.row !== undefined) onCellDown(event, { row: Number(cell.dataset.row), column: Number(cell.dataset.column) });
        }}
        onMouseOver={(event) => {
          const cell = (event.target as HTMLElement).closest<HTMLElement>(".cell");
          if (!cell || cell.dataset.row === undefined) return;
          const row = Number(cell.dataset.row);
          const column = Number(cell.dataset.column);
          if (local.hover?.row === row && local.hover.column === column) return;
          local.hover = { row, column };
          rerender();
        }}
      >
        {!readOnly
          ? model.spec.columns.map((column, c) =>
              c >= columns - hidden ? null : (
                <button
                  key={`cg${c}`}
                  type="button"
                  tabIndex={-1}
                  className={`grip column-grip${gripColumn === c ? " shown" : ""}`}
                  data-grip={`column-${c}`}
                  aria-label={`Column ${c + 1} options`}
                  title="Drag to move, click for options"
                  style={{ gridRow: "1", gridColumn: `${c + 2}` }}
                  onMouseDown={(event) => gripDown(event, "column", c)}
                >
                  {column.align !== "left" ? <AlignmentIcon alignment={column.align} /> : <span className="dots" />}
                </button>
              ),
            )
          : null}
        {!readOnly
          ? model.rows.map((_, r) => r !== gripRow ? null : (
              <button
                key={`rg${r}`}
                type="button"
                tabIndex={-1}
                className={`grip row-grip${gripRow === r ? " shown" : ""}`}
                data-grip={`row-${r}`}
                aria-label={`Row ${r + 1} options`}
                title="Drag to move, click for options"
                style={{ gridRow: `${layout.rowLine[r]}`, gridColumn: "1" }}
                onMouseDown={(event) => gripDown(event, "row", r)}
              >
                <span className="dots" />
              </button>
            ))
          : null}
        {layout.rules.map(({ line, gap, rule }, k) => !isDrawn(gap - 1) && !isDrawn(gap) ? null : (
          <div
            key={`rule${k}`}
            className={`rule ${rule.weight}${rule.double ? " double" : ""}${rule.trimLeft ? " trim-left" : ""}${rule.trimRight ? " trim-right" : ""}`}
            style={{ gridRow: `${line}`, gridColumn: `${rule.from + 2} / ${rule.to + 3}` }}
          />
        ))}
        {layout.bars.map((bar, k) => (
          <div
            key={`bar${k}`}
            className={`bar ${bar.edge}${bar.double ? " double" : ""}`}
            style={{ gridRow: `${layout.firstRowLine} / ${layout.lastRowLine + 1}`, gridColumn: `${bar.column}` }}
          />
        ))}
        {cells}
        {!readOnly ? (
          <button
            type="button"
            tabIndex={-1}
            className="add-column"
            title="Add a column"
            aria-label="Add a column"
            style={{ gridRow: `2 / -1`, gridColumn: `${columns + 2}` }}
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => {
              const next = insertColumn(modelRef.current, modelRef.current.spec.columns.length);
              if (next && applyModel(next)) {
                announce("Added a column");
                startEdit({ row: 0, column: modelRef.current.spec.columns.length - 1 });
              }
            }}
          >
            +
          </button>
        ) : null}
      </div>
      {local.drag ? (
        <div
          className={`drop-indicator ${local.drag.kind}${local.drag.allowed ? "" : " blocked"}`}
          style={local.drag.kind === "row" ? { left: 0, top: local.drag.top, width: local.drag.length } : { left: local.drag.left, top: 0, height: local.drag.length }}
        />
      ) : null}
      <textarea
        ref={holderRef}
        className="selection-holder"
        aria-label="Selected cells"
        readOnly
        value={local.mode === "range" && rect ? copyCells(model, rect) : ""}
        onKeyDown={onHolderKey}
        tabIndex={-1}
      />
      {drawToolbar()}
      {local.menu ? drawGripMenu() : null}
      <div className="announcer" role="status" aria-live="polite">
        {local.announcement}
      </div>
    </div>
  );

  function applyCaption(value: string) {
    const next = setCaption(modelRef.current, value);
    if (next && next !== modelRef.current && applyModel(next)) announce("Changed the caption");
  }

  // Drawn as part of the grid, not as components of their own, so that a redraw of the grid
  // updates them in place instead of building them anew.
  function drawToolbar() {
    const onKey = (event: ReactKeyboardEvent<HTMLDivElement>) => {
      const command = matchChord(event.nativeEvent, mac);
      if (command === "undo" || command === "redo") {
        event.preventDefault();
        run(command);
        return;
      }
      const buttons = [...event.currentTarget.querySelectorAll<HTMLButtonElement>("button:not([disabled])")];
      const index = buttons.indexOf(document.activeElement as HTMLButtonElement);
      const go = (k: number) => {
        buttons.forEach((b) => (b.tabIndex = -1));
        const target = buttons[(k + buttons.length) % buttons.length];
        if (target) {
          target.tabIndex = 0;
          target.focus();
        }
      };
      if (event.key === "ArrowRight") go(index + 1);
      else if (event.key === "ArrowLeft") go(index - 1);
      else if (event.key === "Home") go(0);
      else if (event.key === "End") go(buttons.length - 1);
      else if (event.key === "Escape" || event.key === "ArrowUp" || event.key === "Tab") returnFromToolbar();
      else return;
      event.preventDefault();
      event.stopPropagation();
    };
    const keep = (event: React.MouseEvent) => event.preventDefault();
    const place = local.focus ?? { row: 0, column: 0 };
    return (
      <div
        ref={toolbarRef}
        className={`toolbar${floating && !local.focused ? " concealed" : ""}${floating ? " floating" : ""}`}
        role="toolbar"
        aria-label="Table"
        aria-keyshortcuts={mac ? "Control+Meta+T" : "Control+Alt+Shift+T"}
        onKeyDown={onKey}
      >
        {readOnly ? (
          <>
            <span className="message">{model.readOnly}</span>
            <button type="button" tabIndex={0} onClick={() => blockRef.current.editAsText()}>
              Edit as text
            </button>
          </>
        ) : (
          <>
            <button type="button" tabIndex={0} onMouseDown={keep} onClick={() => appendRow()}>
              Row
            </button>
            <span className="spacer" />
            {mergeable ? (
              <button type="button" tabIndex={-1} onMouseDown={keep} title={`Merge cells (${chordLabel("merge", mac)})`} onClick={() => run("merge")}>
                Merge
              </button>
            ) : canSplit ? (
              <button type="button" tabIndex={-1} onMouseDown={keep} title={`Split cell (${chordLabel("merge", mac)})`} onClick={() => run("merge")}>
                Split
              </button>
            ) : null}
            <button
              type="button"
              tabIndex={-1}
              onMouseDown={keep}
              title="Rule under the first row"
              aria-pressed={header}
              disabled={model.rows.length < 2}
              onClick={() => toggleHeader(place)}
            >
              Header rule
            </button>
            <span className="choice" role="radiogroup" aria-label="Rule style">
              {(
                [
                  ["booktabs", "Booktabs", "Booktabs rules: \\toprule, \\midrule, \\bottomrule"],
                  ["lines", "Lines", "Plain \\hline rules"],
                  ["none", "None", "No rules, as for a form or a layout table"],
                ] as const
              ).map(([value, label, title]) => (
                <button
                  key={value}
                  type="button"
                  tabIndex={-1}
                  role="radio"
                  aria-checked={style === value}
                  title={title}
                  onMouseDown={keep}
                  onClick={() => setStyle(value, place)}
                >
                  {label}
                </button>
              ))}
            </span>
          </>
        )}
      </div>
    );
  }

  function drawGripMenu() {
    const menu = local.menu!;
    const m = modelRef.current;
    const place: Place = menu.kind === "row" ? { row: menu.index, column: 0 } : { row: 0, column: menu.index };
    const grip = { kind: menu.kind, index: menu.index };
    type Entry = { label: string; enabled: boolean; separator?: boolean; checked?: boolean; danger?: boolean; shortcut?: ChordCommand; action: () => void };
    const act = (command: ChordCommand) => () => {
      local.menu = null;
      run(command, grip);
    };
    const entries: Entry[] =
      menu.kind === "row"
        ? [
            { label: "Insert row above", enabled: true, shortcut: "insert-row-above", action: act("insert-row-above") },
            { label: "Insert row below", enabled: true, shortcut: "insert-row-below", action: act("insert-row-below") },
            { label: "Move row up", enabled: menu.index > 0 && !!moveRow(m, menu.index, menu.index - 1), separator: true, shortcut: "move-row-up", action: act("move-row-up") },
            { label: "Move row down", enabled: menu.index < m.rows.length - 1 && !!moveRow(m, menu.index, menu.index + 1), shortcut: "move-row-down", action: act("move-row-down") },
            { label: "Rule under the first row", enabled: m.rows.length >= 2, separator: true, checked: header, action: () => { local.menu = null; toggleHeader(place); } },
            { label: "Booktabs rules", enabled: true, checked: style === "booktabs", action: () => { local.menu = null; setStyle("booktabs", place); } },
            { label: "Plain lines", enabled: true, checked: style === "lines", action: () => { local.menu = null; setStyle("lines", place); } },
            { label: "Delete row", enabled: m.rows.length > 1, separator: true, danger: true, shortcut: "delete-row", action: act("delete-row") },
          ]
        : [
            { label: "Insert column left", enabled: true, shortcut: "insert-column-left", action: act("insert-column-left") },
            { label: "Insert column right", enabled: true, shortcut: "insert-column-right", action: act("insert-column-right") },
            { label: "Move column left", enabled: menu.index > 0 && !!moveColumn(m, menu.index, menu.index - 1), separator: true, shortcut: "move-column-left", action: act("move-column-left") },
            { label: "Move column right", enabled: menu.index < columns - 1 && !!moveColumn(m, menu.index, menu.index + 1), shortcut: "move-column-right", action: act("move-column-right") },
            { label: "Delete column", enabled: columns > 1, separator: true, danger: true, shortcut: "delete-column", action: act("delete-column") },
          ];
    const column = menu.kind === "column" ? m.spec.columns[menu.index] : undefined;
    const alignments: [Alignment, string][] = [["left", "Align left"], ["center", "Center"], ["right", "Align right"], ["paragraph", "Paragraph with a fixed width"]];
    if (m.env === "tabularx" || m.spec.columns.some((c) => c.align === "fill")) alignments.push(["fill", "Fill the remaining width"]);
    if (m.spec.columns.some((c) => c.align === "number")) alignments.push(["number", "Align numbers on the decimal point"]);
    const onKey = (event: ReactKeyboardEvent<HTMLDivElement>) => {
      const items = [...event.currentTarget.querySelectorAll<HTMLButtonElement>("button.entry:not([disabled])")];
      const aligns = [...event.currentTarget.querySelectorAll<HTMLButtonElement>("button.align")];
      const active = document.activeElement as HTMLButtonElement;
      const cycle = (list: HTMLButtonElement[], step: number) => list[(list.indexOf(active) + step + list.length) % list.length]?.focus();
      if (event.key === "ArrowDown") cycle(items, 1);
      else if (event.key === "ArrowUp") cycle(items, items.includes(active) ? -1 : 0);
      else if (event.key === "ArrowRight" && aligns.includes(active)) cycle(aligns, 1);
      else if (event.key === "ArrowLeft" && aligns.includes(active)) cycle(aligns, -1);
      else if (event.key === "Home") items[0]?.focus();
      else if (event.key === "End") items[items.length - 1]?.focus();
      else if (event.key === "Escape" || event.key === "Tab") closeMenu(true);
      else return;
      event.preventDefault();
      event.stopPropagation();
    };
    const x = Math.max(8, Math.min(menu.x, window.innerWidth - 220));
    const y = Math.max(56, Math.min(menu.y, window.innerHeight - 8 - 320));
    return (
      <div ref={menuRef} className="vask-table-menu" role="menu" aria-label={`${menu.kind === "row" ? "Row" : "Column"} ${menu.index + 1}`} style={{ left: x, top: y }} onKeyDown={onKey}>
        {column ? (
          <div className="alignments" role="group" aria-label="Column alignment">
            {alignments.map(([value, label]) => (
              <button key={value} type="button" className="align" role="menuitemradio" aria-checked={column.align === value} aria-label={label} title={label} onClick={() => setAlignment(menu.index, value, column.width ?? "")}>
                <AlignmentIcon alignment={value} />
              </button>
            ))}
            {column.align === "paragraph" ? (
              <input
                className="width"
                placeholder="3cm"
                aria-label="Column width"
                defaultValue={column.width ?? ""}
                onKeyDown={(event) => {
                  if (event.key === "Enter") {
                    event.preventDefault();
                    setAlignment(menu.index, "paragraph", event.currentTarget.value);
                  }
                }}
              />
            ) : null}
          </div>
        ) : null}
        {entries.map((entry) => (
          <div key={entry.label}>
            {entry.separator ? <div className="separator" role="separator" /> : null}
            <button
              type="button"
              className={`entry${entry.danger ? " danger" : ""}`}
              role={entry.checked !== undefined ? "menuitemcheckbox" : "menuitem"}
              aria-checked={entry.checked}
              disabled={!entry.enabled}
              onClick={entry.action}
            >
              <span className="label">{entry.label}</span>
              {entry.shortcut ? <span className="shortcut">{chordLabel(entry.shortcut, mac)}</span> : null}
            </button>
          </div>
        ))}
      </div>
    );
  }
});

interface GridCellProps {
  row: number;
  column: number;
  className: string;
  gridRow: string;
  gridColumn: string;
  tint: string | null;
  colspan: number;
  rowspan: number;
  selected: boolean;
  content: string;
  renderMath: (latex: string) => string;
}

// A cell not being edited; redrawn only when what it shows changes.
const GridCell = memo(function GridCell(props: GridCellProps) {
  return (
    <div
      role="gridcell"
      className={props.className}
      data-row={props.row}
      data-column={props.column}
      data-colspan={props.colspan}
      aria-rowindex={props.row + 1}
      aria-colindex={props.column + 1}
      aria-colspan={props.colspan > 1 ? props.colspan : undefined}
      aria-rowspan={props.rowspan > 1 ? props.rowspan : undefined}
      aria-selected={props.selected}
      style={{ gridRow: props.gridRow, gridColumn: props.gridColumn, ...(props.tint ? { ["--tint" as string]: props.tint } : {}) }}
    >
      <CellContent content={props.content} renderMath={props.renderMath} />
    </div>
  );
});

// One row's cells, redrawn only when something they show changed: a new model after an edit
// leaves the other rows alone.
const GridRowCells = memo(
  function GridRowCells(props: { cells: Omit<GridCellProps, "renderMath">[]; signature: string; renderMath: (latex: string) => string }) {
    return (
      <>
        {props.cells.map((cell) => (
          <GridCell key={`${cell.row}:${cell.column}`} {...cell} renderMath={props.renderMath} />
        ))}
      </>
    );
  },
  (a, b) => a.signature === b.signature && a.renderMath === b.renderMath,
);

function multicolumnAlign(spec: string): "left" | "center" | "right" {
  const letter = /[lcrpmbXS]/.exec(spec.replace(/[@!<>]\{[^{}]*\}/g, ""))?.[0];
  return letter === "c" || letter === "S" ? "center" : letter === "r" ? "right" : "left";
}

// Mounts grids into the editor's widgets.
export const tableHost: TableHost = {
  mount(element, block): TableHandle {
    const container = document.createElement("div");
    element.appendChild(container);
    const root = createRoot(container);
    const api: { current: TableEditorApi | null } = { current: null };
    const draw = (record: TableBlock) => root.render(<TableEditor ref={(value) => void (api.current = value)} block={record} />);
    draw(block);
    return {
      update: draw,
      focus: (target) => {
        if (api.current) return api.current.focusCell(target);
        // Drawn a moment after mounting: try again once it is.
        requestAnimationFrame(() => api.current?.focusCell(target));
        return true;
      },
      destroy: () => {
        queueMicrotask(() => root.unmount());
      },
    };
  },
};
