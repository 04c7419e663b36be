// Tables in the document: which tabulars become grids, the grid widget over their lines,
// edits written back as small changes (with packages the edit starts to need), and a
// Markdown-style row typed in the text turned into a booktabs table.
import { EditorSelection, Prec, type EditorState, type Extension } from "@codemirror/state";
import { EditorView, WidgetType, keymap } from "@codemirror/view";
import { isolateHistory } from "@codemirror/commands";
import { displayWidth, hasComment } from "../blocks/scan";
import type { Block } from "../blocks/types";
export { recogniseBareTable } from "./bare";
import { positionContext } from "../document/input";
import { rootPreambleEdit } from "../document/rootPreamble";
import { buildTableGrid, lexTableBody, parseTable, type TableModel, type TableRow } from "./model";
import { inheritGridCheck, normalizeCellText } from "./ops";
import { rewrittenRow, tablePackages, writeTable } from "./writer";

export type FocusTarget = { row: number | "first" | "last"; column: number | "first" | "last" };

export interface CellBinding {
  alive(): boolean;
  content(): string;
  selection(): { from: number; to: number; text: string };
  replace(from: number, to: number, text: string, anchor?: number, head?: number): void;
  select(from: number, to: number): void;
  focus(): void;
}

export interface TableBlock {
  table: TableModel;
  centered: boolean;
  apply(model: TableModel): boolean;
  editAsText(): void;
  leave(direction: "up" | "down"): void;
  activate(): void;
  undo(): void;
  redo(): void;
  renderMath(latex: string): string;
  bindCell(binding: CellBinding | null): void;
}

export interface TableHandle {
  update(block: TableBlock): void;
  focus(target: FocusTarget): boolean;
  destroy(): void;
}

export interface TableHost {
  mount(element: HTMLElement, block: TableBlock): TableHandle;
}

export interface TablesRuntime {
  host: TableHost;
  isRoot(): boolean;
  rootPreamble(packages: string[]): void;
  renderMath(latex: string): string;
  macrosKey(): string;
}

export interface TableRange {
  from: number;
  to: number;
  table: TableModel;
  centered: boolean;
}

// What the grid asks of the block layer around it.
export interface GridContext {
  editAsText(view: EditorView, position: number): void;
  // The end of the largest table or figure block that holds the position, or null.
  enclosingEnd(view: EditorView, position: number): number | null;
  undo(view: EditorView): void;
  redo(view: EditorView): void;
}

// ---- Parse cache ----

const cacheLimit = 200;
const cache = new Map<string, TableModel | null>();

export function parseTableCached(text: string): TableModel | null {
  if (cache.has(text)) return cache.get(text)!;
  return remember(text, parseTable(text));
}

function remember(text: string, model: TableModel | null): TableModel | null {
  cache.set(text, model);
  if (cache.size > cacheLimit) cache.delete(cache.keys().next().value!);
  return model;
}

// A model's written text, with its reading put in the cache first: after a one-cell edit that
// rewrote a single line, the reading of the old text with that row read again, which is what
// reading all of it gives when the row's places are the same plain cells. The document reads
// the text back on every commit, and a long table would otherwise be read whole each time.
export function writeTableRead(model: TableModel): string {
  const text = writeTable(model);
  if (!cache.has(text)) {
    const reread = rereadOneRow(model, text);
    if (reread) remember(text, reread);
  }
  return text;
}

function rereadOneRow(model: TableModel, text: string): TableModel | null {
  const edit = rewrittenRow(model);
  if (!edit) return null;
  const { base, row, line } = edit;
  const old = base.rows[row];
  // A row read alone reads as it does in its table when it ends with its own `\\` on one line.
  if (base.dirty || base.readOnly !== null || !old || old.prefix !== "" || old.end === "" || line.includes("\n")) return null;
  const lexed = lexTableBody(line);
  if (lexed.error || lexed.rows.length !== 1 || lexed.gaps.some((gap) => gap.length > 0)) return null;
  const columns = base.spec.columns.length;
  const grid = buildTableGrid(lexed.rows, columns);
  const read = grid.rows[0]!;
  if (grid.error || read.prefix !== "" || read.end === "") return null;
  const plain = (cells: TableRow["cells"]) => cells.every((cell) => cell !== null && cell.colspan === 1 && cell.rowspan === 1);
  if (!plain(read.cells) || !plain(old.cells)) return null;
  const rows = base.rows.slice();
  rows[row] = read;
  const reading: TableModel = { ...base, source: text, rows };
  inheritGridCheck(reading, model);
  return reading;
}

// ---- Finding tables ----

const tabularBegin = /\\begin\s*\{(tabular\*?|tabularx|tabulary|longtable)\}/g;
const centering = /\\centering(?![A-Za-z@])/;

function lineHasCommentBefore(text: string, position: number): boolean {
  const start = text.lastIndexOf("\n", position - 1) + 1;
  return hasComment(text.slice(start, position));
}

function escapeName(name: string): string {
  return name.replace(/\*/g, "\\*");
}

export function findTablesInBlock(state: EditorState, block: Block): TableRange[] {
  if (block.family !== "table" || block.bodyFrom < 0) return [];
  const doc = state.doc;
  const text = doc.toString();
  const bodyFrom = block.bodyFrom;
  const bodyTo = block.bodyTo;
  const body = text.slice(bodyFrom, bodyTo);
  const ranges: TableRange[] = [];
  const head = text.slice(block.from, bodyFrom);
  tabularBegin.lastIndex = 0;
  let match: RegExpExecArray | null;
  while ((match = tabularBegin.exec(body))) {
    const at = bodyFrom + match.index;
    if (lineHasCommentBefore(text, at)) continue;
    const name = escapeName(match[1]!);
    const pair = new RegExp(`\\\\(begin|end)\\s*\\{${name}\\}`, "g");
    pair.lastIndex = match.index + match[0].length;
    let depth = 1;
    let end = -1;
    let found: RegExpExecArray | null;
    while ((found = pair.exec(body))) {
      if (lineHasCommentBefore(text, bodyFrom + found.index)) continue;
      depth += found[1] === "begin" ? 1 : -1;
      if (depth === 0) {
        end = bodyFrom + found.index + found[0].length;
        break;
      }
    }
    if (end < 0 || end > bodyTo) break;
    const from = doc.lineAt(at).from;
    const to = doc.lineAt(end).to;
    if (from < bodyFrom - (bodyFrom - doc.lineAt(bodyFrom).from) || to > Math.max(bodyTo, doc.lineAt(bodyTo).to)) break;
    const table = parseTableCached(doc.sliceString(from, to));
    if (table) ranges.push({ from, to, table, centered: centering.test(head) || centering.test(text.slice(bodyFrom, from)) });
    tabularBegin.lastIndex = to - bodyFrom;
  }
  return ranges;
}

export function bareTableRange(state: EditorState, block: Block, centered = true): TableRange | null {
  const table = parseTableCached(state.doc.sliceString(block.from, block.to));
  return table ? { from: block.from, to: block.to, table, centered } : null;
}

// ---- Writing back ----

export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

function trimmedChange(a: string, b: string, offset: number): TextChange | null {
  if (a === b) return null;
  let prefix = 0;
  const shorter = Math.min(a.length, b.length);
  while (prefix < shorter && a[prefix] === b[prefix]) prefix++;
  let suffix = 0;
  while (suffix < shorter - prefix && a[a.length - 1 - suffix] === b[b.length - 1 - suffix]) suffix++;
  return { from: offset + prefix, to: offset + a.length - suffix, insert: b.slice(prefix, b.length - suffix) };
}

export function minimalTextChanges(oldText: string, newText: string, offset: number): TextChange[] {
  if (oldText === newText) return [];
  const a = oldText.split("\n");
  const b = newText.split("\n");
  const changes: TextChange[] = [];
  if (a.length === b.length) {
    let at = offset;
    a.forEach((line, k) => {
      const change = trimmedChange(line, b[k]!, at);
      if (change) changes.push(change);
      at += line.length + 1;
    });
    return changes;
  }
  // Different line counts: one change over the middle, trimmed to what differs.
  const change = trimmedChange(oldText, newText, offset);
  return change ? [change] : [];
}

export function tableEditChanges(
  state: EditorState,
  position: number,
  oldModel: TableModel,
  newModel: TableModel,
  isRoot: boolean,
): { changes: TextChange[]; rootPackages: string[] } | null {
  const source = oldModel.source;
  if (state.doc.sliceString(position, position + source.length) !== source) return null;
  const changes = minimalTextChanges(source, writeTableRead(newModel), position);
  if (changes.length === 0) return { changes, rootPackages: [] };
  const had = new Set(tablePackages(oldModel));
  const needed = tablePackages(newModel).filter((name) => !had.has(name));
  if (needed.length === 0) return { changes, rootPackages: [] };
  if (!isRoot) return { changes, rootPackages: needed };
  const preamble = rootPreambleEdit(state.doc.toString(), needed);
  if (preamble && preamble.to <= position) return { changes: [preamble, ...changes], rootPackages: [] };
  return { changes, rootPackages: [] };
}

// ---- Cell bindings ----

const bindings = new WeakMap<EditorView, CellBinding>();

export const cellBinding = {
  set(view: EditorView, binding: CellBinding | null): void {
    if (binding) bindings.set(view, binding);
    else bindings.delete(view);
  },
  get(view: EditorView): CellBinding | null {
    const binding = bindings.get(view);
    if (!binding) return null;
    if (!binding.alive()) {
      bindings.delete(view);
      return null;
    }
    return binding;
  },
};

const cellUnsafe = /\\begin\{|\\\[|\$\$|\\(?:part|chapter|section|subsection|subsubsection|paragraph|item|caption|label|includegraphics|newpage|clearpage)(?![A-Za-z@])/;

export function isCellSafeText(text: string): boolean {
  const trimmed = text.trim();
  return !trimmed.includes("\n") && !cellUnsafe.test(trimmed);
}

export const cellUnsafeMessage = "This needs its own lines, so it can't go inside a table cell.";

export function snippetCaretOffset(text: string): number {
  const braces = text.indexOf("{}");
  if (braces >= 0) return braces + 1;
  const spaces = text.indexOf("  ");
  if (spaces >= 0) return spaces + 1;
  return text.length;
}

export function mathAtCellPosition(text: string, position: number) {
  const pattern = /\\\((.*?)\\\)|\$([^$]*)\$/g;
  let match: RegExpExecArray | null;
  while ((match = pattern.exec(text))) {
    const from = match.index;
    const to = from + match[0].length;
    if (position >= from && position <= to) {
      const open = match[1] !== undefined ? 2 : 1;
      return { from, to, contentFrom: from + open, contentTo: to - open, latex: match[1] ?? match[2]!, label: null, display: false, environment: null };
    }
  }
  return null;
}

// ---- The grid widget ----

const handles = new WeakMap<HTMLElement, { handle: TableHandle; observer: ResizeObserver | null; owned: { binding: CellBinding | null } }>();

export class TableGridWidget extends WidgetType {
  constructor(
    readonly table: TableModel,
    readonly centered: boolean,
    readonly runtime: TablesRuntime,
    readonly indent: string,
    readonly macrosKey: string,
    readonly context: GridContext,
    readonly language: string,
  ) {
    super();
  }

  override eq(other: TableGridWidget): boolean {
    return (
      other.language === this.language && other.table.source === this.table.source && other.centered === this.centered &&
      other.indent === this.indent && other.macrosKey === this.macrosKey && other.table.readOnly === this.table.readOnly &&
      other.runtime === this.runtime
    );
  }

  override get estimatedHeight(): number {
    return 44 + 34 * this.table.rows.length;
  }

  private record(view: EditorView, element: HTMLElement, owned: { binding: CellBinding | null }): TableBlock {
    const position = (): number | null => {
      try {
        return view.posAtDOM(element);
      } catch {
        return null;
      }
    };
    const table = this.table;
    const runtime = this.runtime;
    const context = this.context;
    return {
      table,
      centered: this.centered,
      apply(model) {
        const at = position();
        if (at === null) return false;
        const result = tableEditChanges(view.state, at, table, model, runtime.isRoot());
        if (!result) return false;
        if (result.rootPackages.length > 0) runtime.rootPreamble(result.rootPackages);
        if (result.changes.length > 0) view.dispatch({ changes: result.changes, userEvent: "input.table" });
        return true;
      },
      editAsText() {
        const at = position();
        if (at !== null) context.editAsText(view, at);
      },
      leave(direction) {
        const at = position();
        if (at === null) return;
        let caret: number;
        if (direction === "up") caret = Math.max(0, at - 1);
        else {
          const end = Math.max(context.enclosingEnd(view, at) ?? 0, at + table.source.length);
          const line = view.state.doc.lineAt(Math.min(end, view.state.doc.length));
          caret = line.number < view.state.doc.lines ? view.state.doc.line(line.number + 1).from : view.state.doc.length;
        }
        view.dispatch({ selection: EditorSelection.cursor(caret), scrollIntoView: true, userEvent: "select" });
        view.focus();
      },
      activate() {
        const at = position();
        if (at === null) return;
        const main = view.state.selection.main;
        if (main.empty && main.head === at) return;
        view.dispatch({ selection: EditorSelection.cursor(at), userEvent: "select.grid" });
      },
      undo: () => context.undo(view),
      redo: () => context.redo(view),
      renderMath: (latex) => runtime.renderMath(latex),
      bindCell(binding) {
        if (binding) {
          cellBinding.set(view, binding);
          owned.binding = binding;
        } else {
          if (owned.binding && bindings.get(view) === owned.binding) cellBinding.set(view, null);
          owned.binding = null;
        }
      },
    };
  }

  toDOM(view: EditorView): HTMLElement {
    const element = document.createElement("div");
    element.className = "cm-block-widget cm-table-grid";
    this.attributes(element);
    element.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      const target = event.target as HTMLElement | null;
      if (target?.closest("textarea, input, select, button, [tabindex], [contenteditable]")) return;
      event.preventDefault();
    });
    const owned = { binding: null as CellBinding | null };
    const handle = this.runtime.host.mount(element, this.record(view, element, owned));
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => view.requestMeasure());
    observer?.observe(element);
    handles.set(element, { handle, observer, owned });
    return element;
  }

  private attributes(element: HTMLElement): void {
    if (this.indent) element.setAttribute("style", this.indent);
    else element.removeAttribute("style");
    element.setAttribute("lang", this.language);
  }

  override updateDOM(element: HTMLElement, view: EditorView): boolean {
    const entry = handles.get(element);
    if (!entry) return false;
    this.attributes(element);
    entry.handle.update(this.record(view, element, entry.owned));
    return true;
  }

  override destroy(element: HTMLElement): void {
    const entry = handles.get(element);
    if (!entry) return;
    entry.handle.destroy();
    entry.observer?.disconnect();
    const view = EditorView.findFromDOM(element);
    if (view && entry.owned.binding && bindings.get(view) === entry.owned.binding) cellBinding.set(view, null);
    handles.delete(element);
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

export function focusTableGrid(view: EditorView, position: number, target: FocusTarget): boolean {
  for (const element of view.contentDOM.querySelectorAll<HTMLElement>(".cm-table-grid")) {
    let at: number;
    try {
      at = view.posAtDOM(element);
    } catch {
      continue;
    }
    if (at === position) {
      const entry = handles.get(element);
      if (entry) return entry.handle.focus(target);
    }
  }
  return false;
}

// On the next frame (after the new text is drawn), the first grid starting inside the range.
export function focusTableGridLater(view: EditorView, from: number, to: number, target: FocusTarget): void {
  requestAnimationFrame(() => {
    for (const element of view.contentDOM.querySelectorAll<HTMLElement>(".cm-table-grid")) {
      let at: number;
      try {
        at = view.posAtDOM(element);
      } catch {
        continue;
      }
      if (at >= from && at <= to) {
        handles.get(element)?.handle.focus(target);
        return;
      }
    }
  });
}

// ---- Markdown-style rows ----

export interface PipeTable {
  text: string;
  cells: string[];
}

export function pipeRowCells(line: string): string[] | null {
  const match = /^[^\S\n]*\|(.*)\|[^\S\n]*$/.exec(line);
  if (!match) return null;
  const inner = match[1]!;
  if (/^[\s|:-]*$/.test(inner)) return null;
  const cells: string[] = [];
  let current = "";
  for (let i = 0; i < inner.length; i++) {
    if (inner[i] === "\\" && inner[i + 1] === "|") {
      current += "\\|";
      i++;
    } else if (inner[i] === "|") {
      cells.push(current.trim());
      current = "";
    } else current += inner[i];
  }
  cells.push(current.trim());
  return cells.length >= 1 && cells.length <= 32 ? cells : null;
}

export function pipeTableText(typed: string[], indent: string, unit: string): string {
  // Typed cells are cell text like any other: `&`, `%` and `#` escaped, braces balanced.
  const cells = typed.map((cell) => normalizeCellText(cell.replace(/\\\|/g, "\\textbar{}")));
  const widths = cells.map((cell) => displayWidth(cell));
  const row = (values: string[]) =>
    indent + unit + unit + values.map((value, k) => value + " ".repeat(Math.max(0, widths[k]! - displayWidth(value)))).join(" & ") + " \\\\";
  return [
    `${indent}\\begin{table}[htbp]`,
    `${indent}${unit}\\centering`,
    `${indent}${unit}\\caption{}`,
    `${indent}${unit}\\begin{tabular}{${"l".repeat(cells.length)}}`,
    `${indent}${unit}${unit}\\toprule`,
    row(cells),
    `${indent}${unit}${unit}\\midrule`,
    row(cells.map(() => "")),
    `${indent}${unit}${unit}\\bottomrule`,
    `${indent}${unit}\\end{tabular}`,
    `${indent}\\end{table}`,
  ].join("\n");
}

export function pipeRowToTable(runtime: () => TablesRuntime | null): Extension {
  const run = (view: EditorView): boolean => {
    const tables = runtime();
    if (!tables) return false;
    const state = view.state;
    if (state.selection.ranges.length !== 1 || !state.selection.main.empty) return false;
    const head = state.selection.main.head;
    const line = state.doc.lineAt(head);
    if (head !== line.to) return false;
    const cells = pipeRowCells(line.text);
    if (!cells) return false;
    const bar = line.from + line.text.indexOf("|");
    if (positionContext(state, bar) !== "text") return false;
    const indent = /^[^\S\n]*/.exec(line.text)![0];
    const before = state.doc.sliceString(Math.max(0, line.from - 4000), line.from);
    const unit = indent.includes("\t") || /(^|\n)\t/.test(before) ? "\t" : "  ";
    const text = pipeTableText(cells, indent, unit);
    const changes: TextChange[] = [{ from: line.from, to: line.to, insert: text }];
    let anchor = line.from;
    if (tables.isRoot()) {
      const preamble = rootPreambleEdit(state.doc.toString(), ["booktabs"]);
      if (preamble && preamble.to <= line.from) {
        changes.unshift(preamble);
        anchor += preamble.insert.length - (preamble.to - preamble.from);
      }
    } else tables.rootPreamble(["booktabs"]);
    view.dispatch({
      changes,
      selection: EditorSelection.cursor(anchor),
      scrollIntoView: true,
      userEvent: "input.markdown",
      annotations: isolateHistory.of("full"),
    });
    focusTableGridLater(view, anchor, anchor + text.length, { row: 1, column: 0 });
    return true;
  };
  return [
    Prec.high(keymap.of([{ key: "Enter", run }])),
    EditorView.domEventHandlers({
      focus(_event, view) {
        cellBinding.set(view, null);
        return false;
      },
    }),
  ];
}
