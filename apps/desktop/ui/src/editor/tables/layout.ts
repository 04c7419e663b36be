// The grid's layout from the model: CSS grid tracks, where each cell, rule and bar sits, and
// the keyboard chords of the grid.
import { findMergeAnchor, type TableModel } from "./model";
import { tableRuleLines, type RuleLine } from "./writer";

export function widthToEm(width: string | null): number | null {
  if (!width) return null;
  const text = width.replace(/\s+/g, "");
  const real = /\\real\{(\d*\.?\d+)\}/.exec(text);
  let em: number | null = null;
  if (real && /\\(?:linewidth|textwidth|columnwidth)/.test(text)) em = Number(real[1]) * 34.5;
  else {
    const relative = /^(\d*\.?\d*)\\(linewidth|textwidth|columnwidth|hsize)$/.exec(text);
    if (relative) em = (relative[1] ? Number(relative[1]) : 1) * 34.5;
    else {
      const unit = /^(\d*\.?\d+)(cm|mm|in|pt|bp|pc|em|ex)$/.exec(text);
      const factors: Record<string, number> = { cm: 2.845, mm: 0.2845, in: 7.227, pt: 0.1, bp: 0.1004, pc: 1.2, em: 1, ex: 0.45 };
      if (unit) em = Number(unit[1]) * factors[unit[2]!]!;
    }
  }
  if (em === null || !Number.isFinite(em)) return null;
  return Math.min(40, Math.max(3, Math.round(em * 10) / 10));
}

export interface GridLayout {
  columns: string;
  rows: string;
  rowTracks: string[];
  // Grid line (1-based) where each table row starts.
  rowLine: number[];
  // Per gap: the grid line of each of its rule lines, and the rules drawn there.
  // `gap` is the index of the row the rule sits above (the row count for the rules below all).
  rules: { line: number; gap: number; rule: RuleLine }[];
  bars: { column: number; double: boolean; edge: "start" | "end" }[];
  firstRowLine: number;
  lastRowLine: number;
  fill: boolean;
}

function packRules(lines: RuleLine[]): RuleLine[][] {
  const packed: RuleLine[][] = [];
  for (const rule of lines) {
    const last = packed[packed.length - 1];
    if (last && !last.some((other) => other.from <= rule.to && rule.from <= other.to)) last.push(rule);
    else packed.push([rule]);
  }
  return packed;
}

export function trailingHiddenColumns(model: TableModel): number {
  const columns = model.spec.columns.length;
  let hidden = 0;
  for (let c = columns - 1; c >= 1; c--) {
    const empty = model.rows.every((row, r) => {
      const cell = row.cells[c];
      if (cell) return cell.colspan === 1 && cell.content === "";
      const anchor = findMergeAnchor(model, r, c);
      return !!anchor && anchor.row < r;
    });
    if (!empty) break;
    hidden++;
  }
  return hidden;
}

export interface GridSizes {
  // A row not drawn keeps this height (px) as a fixed track; null for a drawn row.
  fixedRow?: (row: number) => number | null;
  // The least width (px) an automatic column has been seen to need, so that drawing other
  // rows of a long grid doesn't narrow it.
  columnFloor?: (column: number) => number | null;
}

export function gridLayout(model: TableModel, hidden: number, sizes: GridSizes = {}): GridLayout {
  const columns = model.spec.columns;
  const fill = columns.some((column) => column.align === "fill") || /\\extracolsep\s*\{?\s*\\fill/.test(model.specRaw);
  const tracks = columns.map((column, k) => {
    if (k >= columns.length - hidden) return "0px";
    if (column.align === "fill") return "minmax(6em, 1fr)";
    const em = column.align === "paragraph" ? widthToEm(column.width) : null;
    if (em !== null) return `minmax(min-content, ${em}em)`;
    const floor = sizes.columnFloor?.(k) ?? null;
    return floor !== null ? `minmax(max(3.2em, ${floor}px), auto)` : "minmax(3.2em, auto)";
  });
  const ruleLines = tableRuleLines(model);
  const rowTracks = ["18px"];
  const rowLine: number[] = [];
  const rules: GridLayout["rules"] = [];
  let line = 2;
  ruleLines.forEach((gap, g) => {
    for (const packed of packRules(gap)) {
      rowTracks.push(packed.some((rule) => rule.double) ? "11px" : "9px");
      for (const rule of packed) rules.push({ line, gap: g, rule });
      line++;
    }
    if (g < model.rows.length) {
      rowLine.push(line);
      const fixed = sizes.fixedRow?.(g) ?? null;
      rowTracks.push(fixed !== null ? `${fixed}px` : "auto");
      line++;
    }
  });
  const bars: GridLayout["bars"] = [];
  model.spec.separators.forEach((separator, k) => {
    const count = separator.replace(/@\{[^{}]*\}|!\{[^{}]*\}/g, "").replace(/[^|]/g, "").length;
    if (count === 0) return;
    if (k < columns.length) {
      if (k >= columns.length - hidden && k > 0) return;
      bars.push({ column: k + 2, double: count >= 2, edge: "start" });
    } else bars.push({ column: columns.length + 1 - hidden, double: count >= 2, edge: "end" });
  });
  return {
    columns: ["18px", ...tracks, "22px"].join(" "),
    rows: rowTracks.join(" "),
    rowTracks,
    rowLine,
    rules,
    bars,
    firstRowLine: rowLine[0] ?? 2,
    lastRowLine: rowLine[rowLine.length - 1] ?? 2,
    fill,
  };
}

export type ChordCommand =
  | "undo" | "redo" | "insert-row-above" | "insert-row-below" | "insert-column-left" | "insert-column-right"
  | "delete-row" | "delete-column" | "move-row-up" | "move-row-down" | "move-column-left" | "move-column-right"
  | "merge" | "row-menu" | "column-menu" | "toolbar";

export const isMac = () => typeof navigator !== "undefined" && navigator.userAgent.includes("Macintosh");

const labels: Record<ChordCommand, [string, string]> = {
  undo: ["Ctrl+Z", "⌘Z"],
  redo: ["Ctrl+Shift+Z", "⇧⌘Z"],
  "insert-row-above": ["Ctrl+Alt+Up", "⌥⌘↑"],
  "insert-row-below": ["Ctrl+Alt+Down", "⌥⌘↓"],
  "insert-column-left": ["Ctrl+Alt+Left", "⌥⌘←"],
  "insert-column-right": ["Ctrl+Alt+Right", "⌥⌘→"],
  "delete-row": ["Ctrl+Alt+Backspace", "⌥⌘⌫"],
  "delete-column": ["Ctrl+Alt+Shift+Backspace", "⌥⇧⌘⌫"],
  "move-row-up": ["Ctrl+Alt+Shift+Up", "⌃⌘↑"],
  "move-row-down": ["Ctrl+Alt+Shift+Down", "⌃⌘↓"],
  "move-column-left": ["Ctrl+Alt+Shift+Left", "⌃⌘←"],
  "move-column-right": ["Ctrl+Alt+Shift+Right", "⌃⌘→"],
  merge: ["Ctrl+Alt+Shift+M", "⌃⌘M"],
  "row-menu": ["Ctrl+Alt+Shift+R", "⌃⌘R"],
  "column-menu": ["Ctrl+Alt+Shift+C", "⌃⌘C"],
  toolbar: ["Ctrl+Alt+Shift+T", "⌃⌘T"],
};

export function chordLabel(command: ChordCommand, mac = isMac()): string {
  return labels[command][mac ? 1 : 0];
}

export interface ChordKey {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const arrows: Record<string, "up" | "down" | "left" | "right"> = { ArrowUp: "up", ArrowDown: "down", ArrowLeft: "left", ArrowRight: "right" };

export function matchChord(event: ChordKey, mac = isMac()): ChordCommand | null {
  const primary = mac ? event.metaKey : event.ctrlKey;
  if (!primary) return null;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (!event.altKey && (!mac || !event.ctrlKey)) {
    if (key === "z" || event.code === "KeyZ") return event.shiftKey ? "redo" : "undo";
    if ((key === "y" || event.code === "KeyY") && !event.shiftKey) return "redo";
  }
  const arrow = arrows[event.key];
  if (event.altKey && (!mac || !event.ctrlKey)) {
    if (arrow && !event.shiftKey) {
      return ({ up: "insert-row-above", down: "insert-row-below", left: "insert-column-left", right: "insert-column-right" } as const)[arrow];
    }
    if (event.key === "Backspace" || event.key === "Delete") return event.shiftKey ? "delete-column" : "delete-row";
  }
  const moveSet = mac ? event.ctrlKey && !event.altKey && !event.shiftKey : event.altKey && event.shiftKey && !event.metaKey;
  if (!moveSet) return null;
  if (arrow) return ({ up: "move-row-up", down: "move-row-down", left: "move-column-left", right: "move-column-right" } as const)[arrow];
  const letter = (code: string, char: string) => key === char || event.code === code;
  if (letter("KeyM", "m")) return "merge";
  if (letter("KeyR", "r")) return "row-menu";
  if (letter("KeyC", "c")) return "column-menu";
  if (letter("KeyT", "t")) return "toolbar";
  return null;
}
