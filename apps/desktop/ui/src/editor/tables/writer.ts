// The table writer: a model back to the text of its environment, laid out as an aligned source
// table, and the questions about rules and packages the editor and the document ask.
import { displayWidth } from "../blocks/scan";
import { writeColumnSpec, type GapItem, type TableCell, type TableModel } from "./model";

export type RuleStyle = "booktabs" | "lines" | "none";

export interface RuleLine {
  weight: "heavy" | "light";
  from: number;
  to: number;
  trimLeft: boolean;
  trimRight: boolean;
  double: boolean;
}

export function cellText(cell: TableCell): string {
  if (cell.raw !== null && !cell.raw.includes("\n")) return cell.raw;
  let text = cell.content;
  if (cell.multirow) text = `\\multirow${cell.multirow.vpos}{${cell.rowspan}}${cell.multirow.options}{${text}}`;
  if (cell.columnSpec !== null) text = `\\multicolumn{${cell.colspan}}{${cell.columnSpec}}{${text}}`;
  return text;
}

interface Entry {
  text: string;
  column: number;
  span: number;
  // Display width of the text, set when laying out.
  width?: number;
}

function rowEntries(model: TableModel, r: number): Entry[] {
  const row = model.rows[r]!;
  const columns = row.cells.length;
  let last = -1;
  for (let c = 0; c < columns; c++) {
    const cell = row.cells[c];
    if (cell === null || (cell && !cell.absent)) last = c;
    if (cell && !cell.absent) last = Math.max(last, c + cell.colspan - 1);
  }
  const entries: Entry[] = [];
  for (let c = 0; c <= last; c++) {
    const cell = row.cells[c];
    if (cell) {
      entries.push({ text: cell.absent ? "" : cellText(cell), column: c, span: cell.colspan });
      continue;
    }
    const anchor = anchorOf(model, r, c);
    if (!anchor || anchor.row === r) continue;
    const owner = model.rows[anchor.row]!.cells[anchor.column]!;
    const placeholder = owner.placeholders[r - anchor.row - 1] ?? "";
    if (placeholder.startsWith("\\multicolumn")) {
      if (c === anchor.column) entries.push({ text: placeholder, column: c, span: owner.colspan });
    } else entries.push({ text: "", column: c, span: 1 });
  }
  return entries;
}

function anchorOf(model: TableModel, row: number, column: number): { row: number; column: number } | null {
  for (let r = row; r >= 0; r--) {
    const cells = model.rows[r]!.cells;
    for (let c = Math.min(column, cells.length - 1); c >= 0; c--) {
      const cell = cells[c];
      if (!cell) continue;
      if (c + cell.colspan > column && r + cell.rowspan > row) return { row: r, column: c };
      break;
    }
  }
  return null;
}

function gapItemText(item: GapItem): string {
  switch (item.kind) {
    case "blank": return "";
    case "comment": case "raw": return item.text;
    case "rule":
      if (item.raw !== null) return item.raw;
      if (item.name === "cline") return `\\cline{${item.from}-${item.to}}`;
      if (item.name === "cmidrule") return `\\cmidrule${item.option}${item.trim}{${item.from}-${item.to}}`;
      if (item.name === "hline") return "\\hline";
      return `\\${item.name}${item.option}`;
  }
}

function writeGap(lines: string[], gap: GapItem[], indent: string, first: boolean): void {
  gap.forEach((item, k) => {
    const previous = gap[k - 1];
    const inline = item.kind !== "blank" && item.inline;
    if (inline && previous && previous.kind !== "blank" && previous.kind !== "comment" && lines.length > 0) {
      lines[lines.length - 1] += item.space + gapItemText(item);
    } else if (inline && first && k === 0 && item.kind === "comment" && lines.length > 0) {
      lines[lines.length - 1] += " " + item.text;
    } else if (item.kind === "blank") lines.push("");
    else lines.push(indent + gapItemText(item));
  });
}

// Models never change once an operation returned them, so each is written once.
const written = new WeakMap<TableModel, string>();

export function writeTable(model: TableModel): string {
  if (!model.dirty) return model.source;
  let text = written.get(model);
  if (text === undefined) {
    text = rewriteOneCell(model) ?? layOut(model);
    written.set(model, text);
  }
  return text;
}

// ---- One cell's edit ----
// A commit changes one cell of a table that was last written here. When the columns keep their
// widths, only that row's line differs, so the text is the old lines with one replaced instead
// of every row laid out again.

interface CellEdit {
  base: TableModel;
  row: number;
  column: number;
}

const cellEdits = new WeakMap<TableModel, CellEdit>();

// Called by the operation that made `next` from `base` by changing one cell's text.
export function noteCellEdit(next: TableModel, base: TableModel, row: number, column: number): void {
  cellEdits.set(next, { base, row, column });
}

// How a text was laid out, for tables whose cells each fill one place (no merges).
interface Layout {
  lines: string[];
  // The line of each row's cells.
  rowLines: number[];
  widths: number[];
  // How many rows' cells are as wide as their column.
  widest: number[];
}

const layoutLimit = 20;
const layouts = new Map<string, Layout>();

function rememberLayout(text: string, layout: Layout): void {
  layouts.delete(text);
  layouts.set(text, layout);
  if (layouts.size > layoutLimit) layouts.delete(layouts.keys().next().value!);
}

const textOf = (model: TableModel) => (model.dirty ? written.get(model) : model.source);

// The model, row and new line of a one-cell edit that `writeTable` wrote by replacing that line.
const rewrittenRows = new WeakMap<TableModel, { base: TableModel; row: number; line: string }>();

export function rewrittenRow(model: TableModel): { base: TableModel; row: number; line: string } | null {
  return rewrittenRows.get(model) ?? null;
}

function rewriteOneCell(model: TableModel): string | null {
  const edit = cellEdits.get(model);
  if (!edit) return null;
  const { base, row, column } = edit;
  const baseText = textOf(base);
  const layout = baseText === undefined ? undefined : layouts.get(baseText);
  if (!layout || layout.widths.length !== model.spec.columns.length || model.rows.length !== base.rows.length) return null;
  const entries = rowEntries(model, row);
  const oldEntries = rowEntries(base, row);
  // The row's other places stay as they were.
  if (entries.length !== oldEntries.length || entries.some((e, k) => e.span !== 1 || e.column !== oldEntries[k]!.column)) return null;
  const k = entries.findIndex((e) => e.column === column);
  if (k < 0) return null;
  const columnWidth = layout.widths[column]!;
  const width = widthOf(entries[k]!.text);
  const oldWidth = widthOf(oldEntries[k]!.text);
  // A wider cell widens its column; the only widest cell getting narrower narrows it.
  if (width > columnWidth || (oldWidth === columnWidth && width < oldWidth && layout.widest[column] === 1)) return null;
  for (const e of entries) e.width = widthOf(e.text);
  for (const e of oldEntries) e.width = widthOf(e.text);
  const room = (e: Entry) => layout.widths[e.column]!;
  // The old line must be this row's cells alone (no rule written after them on the line).
  if (layout.lines[layout.rowLines[row]!] !== rowLine(base, row, oldEntries, room)) return null;
  const line = rowLine(model, row, entries, room);
  const lines = layout.lines.slice();
  lines[layout.rowLines[row]!] = line;
  const widest = layout.widest.slice();
  widest[column] = widest[column]! + (width === columnWidth ? 1 : 0) - (oldWidth === columnWidth ? 1 : 0);
  const text = lines.join("\n");
  rememberLayout(text, { lines, rowLines: layout.rowLines, widths: layout.widths, widest });
  rewrittenRows.set(model, { base, row, line });
  return text;
}

function rowLine(model: TableModel, r: number, entries: Entry[], room: (entry: Entry) => number): string {
  const row = model.rows[r]!;
  const texts = entries.map((entry) => entry.text + " ".repeat(Math.max(0, room(entry) - entry.width!)));
  let line = model.bodyIndent + texts.join(" & ");
  if (row.end) line += " " + row.end;
  else line = line.replace(/\s+$/, "");
  if (row.comment) line += " " + row.comment;
  return line;
}

// Below U+0300 every character is one column wide and none combines: most cells need no
// closer look.
const narrowOnly = /^[\u0000-\u02ff]*$/;
const widthOf = (text: string) => (narrowOnly.test(text) ? text.length : displayWidth(text));

function layOut(model: TableModel): string {
  const columns = model.spec.columns.length;
  const entries = model.rows.map((_, r) => rowEntries(model, r));
  for (const row of entries) for (const entry of row) entry.width = widthOf(entry.text);
  const widthOfEntry = (entry: Entry) => entry.width!;
  const widths = new Array(columns).fill(0);
  const spanned: Entry[] = [];
  for (const row of entries) {
    for (const entry of row) {
      if (entry.span === 1) widths[entry.column] = Math.max(widths[entry.column], widthOfEntry(entry));
      else spanned.push(entry);
    }
  }
  spanned.sort((a, b) => a.span - b.span);
  const room = (entry: Entry) => {
    let width = 3 * (entry.span - 1);
    for (let c = entry.column; c < entry.column + entry.span && c < columns; c++) width += widths[c];
    return width;
  };
  for (const entry of spanned) {
    const d = widthOfEntry(entry) - room(entry);
    if (d <= 0) continue;
    const s = entry.span;
    for (let k = 0; k < s && entry.column + k < columns; k++) {
      widths[entry.column + k] += Math.floor(d / s) + (k >= s - (d % s) ? 1 : 0);
    }
  }
  const lines: string[] = [model.head + (model.specDirty ? writeColumnSpec(model.spec) : model.specRaw) + "}"];
  writeGap(lines, model.gaps[0] ?? [], model.bodyIndent, true);
  const rowLines: number[] = [];
  model.rows.forEach((row, r) => {
    if (row.prefix) lines.push(model.bodyIndent + row.prefix);
    rowLines.push(lines.length);
    lines.push(rowLine(model, r, entries[r]!, room));
    writeGap(lines, model.gaps[r + 1] ?? [], model.bodyIndent, false);
  });
  lines.push(model.footIndent + model.foot);
  const text = lines.join("\n");
  // Kept for the next one-cell edit, when every cell fills one place of its own.
  const merged = spanned.length > 0 || model.rows.some((row) => row.cells.some((cell) => !cell || cell.rowspan > 1 || cell.colspan > 1));
  if (!merged) {
    const widest = new Array<number>(columns).fill(0);
    for (const row of entries) for (const entry of row) if (entry.width === widths[entry.column]) widest[entry.column] = widest[entry.column]! + 1;
    rememberLayout(text, { lines, rowLines, widths, widest });
  }
  return text;
}

function rules(model: TableModel): Extract<GapItem, { kind: "rule" }>[] {
  return model.gaps.flat().filter((item): item is Extract<GapItem, { kind: "rule" }> => item.kind === "rule");
}

export function ruleStyleOf(model: TableModel): RuleStyle {
  const all = rules(model);
  if (all.some((rule) => rule.name !== "hline" && rule.name !== "cline")) return "booktabs";
  return all.length > 0 ? "lines" : "none";
}

const fullRules = new Set(["toprule", "midrule", "bottomrule", "hline"]);

export function hasHeaderRule(model: TableModel): boolean {
  return model.rows.length >= 2 && (model.gaps[1] ?? []).some((item) => item.kind === "rule" && fullRules.has(item.name));
}

export function tablePackages(model: TableModel): string[] {
  const packages: string[] = [];
  if (rules(model).some((rule) => rule.name !== "hline" && rule.name !== "cline")) packages.push("booktabs");
  if (model.rows.some((row) => row.cells.some((cell) => cell?.multirow))) packages.push("multirow");
  return packages;
}

export function tableRuleLines(model: TableModel): RuleLine[][] {
  const columns = model.spec.columns.length;
  const out: RuleLine[][] = model.gaps.map(() => []);
  const lineOf = (item: Extract<GapItem, { kind: "rule" }>): RuleLine => {
    const partial = item.name === "cline" || item.name === "cmidrule";
    return {
      weight: item.name === "toprule" || item.name === "bottomrule" ? "heavy" : "light",
      from: partial ? item.from - 1 : 0,
      to: partial ? item.to - 1 : columns - 1,
      trimLeft: item.name === "cmidrule" && item.trim.includes("l"),
      trimRight: item.name === "cmidrule" && item.trim.includes("r"),
      double: false,
    };
  };
  const longtable = model.env === "longtable";
  model.gaps.forEach((gap, g) => {
    const lines = out[g]!;
    let foot: RuleLine[] | null = null;
    let previous: GapItem | undefined;
    const add = (target: RuleLine[], item: Extract<GapItem, { kind: "rule" }>) => {
      const line = lineOf(item);
      const last = target[target.length - 1];
      if (item.name === "hline" && previous?.kind === "rule" && previous.name === "hline") {
        if (last && last.weight === "light" && last.from === line.from && last.to === line.to) last.double = true;
        return;
      }
      target.push(line);
    };
    for (const item of gap) {
      if (longtable && item.kind === "raw" && /^\\end(?:first)?head(?![A-Za-z@])/.test(item.text)) {
        foot = [];
      } else if (longtable && foot && item.kind === "raw" && /^\\end(?:last)?foot(?![A-Za-z@])/.test(item.text)) {
        out[out.length - 1]!.push(...foot);
        foot = null;
      } else if (item.kind === "rule") add(foot ?? lines, item);
      previous = item;
    }
    if (foot) lines.push(...foot);
  });
  return out;
}
