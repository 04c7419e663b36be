// Table editing operations: each takes a model and returns a new one (never changing the old),
// the same model when nothing changes, or null when the operation can't apply.
import { readBracketed } from "../blocks/scan";
import { emptyCell, findMergeAnchor, parseColumnSpec, type GapItem, type TableCell, type TableModel, type TableRow } from "./model";
import { hasHeaderRule, noteCellEdit, ruleStyleOf, type RuleStyle } from "./writer";

export interface Place {
  row: number;
  column: number;
}

export interface Rect {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

type Rule = Extract<GapItem, { kind: "rule" }>;

export function copyTable(model: TableModel): TableModel {
  return {
    ...model,
    spec: { columns: model.spec.columns.map((column) => ({ ...column })), separators: [...model.spec.separators] },
    rows: model.rows.map(copyRow),
    gaps: model.gaps.map((gap) => gap.map((item) => ({ ...item }))),
    dirty: true,
  };
}

function copyRow(row: TableRow): TableRow {
  return { ...row, cells: row.cells.map((cell) => (cell ? copyCell(cell) : null)) };
}

function copyCell(cell: TableCell): TableCell {
  return { ...cell, multirow: cell.multirow ? { ...cell.multirow } : null, placeholders: [...cell.placeholders] };
}

const columnCount = (model: TableModel) => model.spec.columns.length;

// Grids that passed the check. A cell's text takes no part in it, so a text edit of a checked
// grid is checked too without walking every cell again.
const validGrids = new WeakSet<TableModel>();

// For a reading of a checked model's written text that shares its grid: checked as well.
export function inheritGridCheck(model: TableModel, from: TableModel): void {
  if (validGrids.has(from)) validGrids.add(model);
}

function checked(model: TableModel): TableModel | null {
  if (!isValidGrid(model)) return null;
  validGrids.add(model);
  return model;
}

export function isValidGrid(model: TableModel): boolean {
  const rows = model.rows.length;
  const columns = columnCount(model);
  if (columns === 0 || model.gaps.length !== rows + 1) return false;
  const claimed = model.rows.map(() => new Array<boolean>(columns).fill(false));
  for (let r = 0; r < rows; r++) {
    const cells = model.rows[r]!.cells;
    if (cells.length !== columns) return false;
    for (let c = 0; c < columns; c++) {
      const cell = cells[c];
      if (!cell) continue;
      if (cell.colspan < 1 || cell.rowspan < 1 || c + cell.colspan > columns || r + cell.rowspan > rows) return false;
      if (cell.placeholders.length !== cell.rowspan - 1) return false;
      for (let rr = r; rr < r + cell.rowspan; rr++) {
        for (let cc = c; cc < c + cell.colspan; cc++) {
          if (claimed[rr]![cc]) return false;
          claimed[rr]![cc] = true;
          if ((rr !== r || cc !== c) && model.rows[rr]!.cells[cc]) return false;
        }
      }
    }
  }
  return claimed.every((row) => row.every(Boolean));
}

export function normalizeRect(rect: Rect): Rect {
  return {
    top: Math.min(rect.top, rect.bottom), bottom: Math.max(rect.top, rect.bottom),
    left: Math.min(rect.left, rect.right), right: Math.max(rect.left, rect.right),
  };
}

export function expandToMergedCells(model: TableModel, rect: Rect): Rect {
  let result = normalizeRect(rect);
  for (let pass = 0; pass < 32; pass++) {
    let changed = false;
    for (let r = result.top; r <= result.bottom; r++) {
      for (let c = result.left; c <= result.right; c++) {
        const anchor = findMergeAnchor(model, r, c);
        if (!anchor) continue;
        const cell = model.rows[anchor.row]!.cells[anchor.column]!;
        const next = {
          top: Math.min(result.top, anchor.row), bottom: Math.max(result.bottom, anchor.row + cell.rowspan - 1),
          left: Math.min(result.left, anchor.column), right: Math.max(result.right, anchor.column + cell.colspan - 1),
        };
        if (next.top !== result.top || next.bottom !== result.bottom || next.left !== result.left || next.right !== result.right) {
          result = next;
          changed = true;
        }
      }
    }
    if (!changed) break;
  }
  return result;
}

function anchorsIn(model: TableModel, rect: Rect): Place[] {
  const places: Place[] = [];
  for (let r = rect.top; r <= rect.bottom; r++) {
    for (let c = rect.left; c <= rect.right; c++) if (model.rows[r]?.cells[c]) places.push({ row: r, column: c });
  }
  return places;
}

export function canMerge(model: TableModel, rect: Rect): boolean {
  return anchorsIn(model, expandToMergedCells(model, rect)).length > 1;
}

export function isMerged(model: TableModel, row: number, column: number): boolean {
  const anchor = findMergeAnchor(model, row, column);
  if (!anchor) return false;
  const cell = model.rows[anchor.row]!.cells[anchor.column]!;
  return cell.colspan > 1 || cell.rowspan > 1;
}

export function columnWraps(model: TableModel, column: number): boolean {
  const align = model.spec.columns[column]?.align;
  return align === "paragraph" || align === "fill";
}

export function placeholderFor(cell: TableCell, old: string): string {
  if (cell.colspan <= 1) return old.startsWith("\\multicolumn") ? "" : old;
  const own = /^\\multicolumn\s*\{[^{}]*\}\s*\{([^{}]*)\}/.exec(old);
  const spec = own ? own[1]! : cell.columnSpec ?? "c";
  return `\\multicolumn{${cell.colspan}}{${spec}}{}`;
}

function refreshPlaceholders(cell: TableCell): void {
  cell.placeholders = cell.placeholders.map((old) => (old.startsWith("\\multicolumn") || cell.colspan > 1 ? placeholderFor(cell, old) : old));
}

// ---- Cell text ----

export function balanceBraces(text: string): string {
  let out = "";
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (c === "\\" && i + 1 < text.length) {
      out += c + text[i + 1];
      i++;
    } else if (c === "{") {
      depth++;
      out += c;
    } else if (c === "}") {
      if (depth > 0) {
        depth--;
        out += c;
      }
    } else out += c;
  }
  return out + "}".repeat(depth);
}

export function normalizeCellText(typed: string): string {
  const text = typed.replace(/\r\n?/g, "\n");
  let out = "";
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (c === "\\") {
      if (text[i + 1] === "\\" && depth === 0) {
        let j = i + 2;
        if (text[j] === "[") {
          const option = readBracketed(text, j);
          if (option) j = option.end;
        }
        out += "\\newline ";
        i = j - 1;
      } else if (i + 1 < text.length) {
        out += c + text[i + 1];
        i++;
      } else out += "\\textbackslash{}"; // A lone trailing backslash would escape the `&` or `\\` after the cell.
    } else if (c === "&" || c === "%" || c === "#") out += "\\" + c;
    else if (c === "\n" || c === "\t") out += " ";
    else {
      if (c === "{") depth++;
      else if (c === "}" && depth > 0) depth--;
      out += c;
    }
  }
  out = out.replace(/\\newline\s+$/, "\\newline").replace(/\s{2,}/g, " ").trim();
  return balanceBraces(out);
}

export function escapeCellText(plain: string): string {
  const map: Record<string, string> = {
    "\\": "\\textbackslash{}", "{": "\\{", "}": "\\}", "&": "\\&", "%": "\\%", $: "\\$", "#": "\\#", _: "\\_",
    "~": "\\textasciitilde{}", "^": "\\textasciicircum{}",
  };
  return plain.replace(/[\\{}&%$#_~^]/g, (c) => map[c]!).replace(/\s+/g, " ").trim();
}

export function setCellText(model: TableModel, row: number, column: number, text: string): TableModel | null {
  const cell = model.rows[row]?.cells[column];
  if (!cell) return null;
  const content = normalizeCellText(text);
  if (content === cell.content && (!cell.absent || content === "")) return model;
  // Only the edited row is copied: models never change, so the next one shares the others
  // (and the writer and reader can tell that one cell is all that moved).
  const rows = model.rows.slice();
  const cells = model.rows[row]!.cells.slice();
  cells[column] = { ...copyCell(cell), content, raw: null, absent: false };
  rows[row] = { ...model.rows[row]!, cells };
  const next: TableModel = { ...model, rows, dirty: true };
  noteCellEdit(next, model, row, column);
  if (!validGrids.has(model)) return checked(next);
  validGrids.add(next);
  return next;
}

// ---- Rows ----

function newRow(columns: number): TableRow {
  return { cells: Array.from({ length: columns }, () => emptyCell()), prefix: "", end: "\\\\", comment: "" };
}

export function insertRow(model: TableModel, index: number): TableModel | null {
  const rows = model.rows.length;
  if (index < 0 || index > rows) return null;
  const copy = copyTable(model);
  const columns = columnCount(copy);
  const row = newRow(columns);
  if (index > 0 && index < rows) {
    for (let c = 0; c < columns; c++) {
      const above = findMergeAnchor(copy, index - 1, c);
      const below = findMergeAnchor(copy, index, c);
      if (!above || !below || above.row !== below.row || above.column !== below.column) continue;
      const cell = copy.rows[above.row]!.cells[above.column]!;
      if (c !== above.column) {
        row.cells[c] = null;
        continue;
      }
      row.cells[c] = null;
      cell.rowspan++;
      cell.placeholders.splice(index - above.row - 1, 0, placeholderFor(cell, cell.placeholders[0] ?? ""));
      cell.raw = null;
    }
  }
  if (index === rows && rows > 0 && !copy.rows[rows - 1]!.end) copy.rows[rows - 1]!.end = "\\\\";
  copy.rows.splice(index, 0, row);
  if (index === rows) copy.gaps.splice(index, 0, []);
  else copy.gaps.splice(index + 1, 0, []);
  return checked(copy);
}

const ruleWeight = (item: GapItem) => (item.kind === "rule" ? (item.name === "toprule" || item.name === "bottomrule" ? 2 : 1) : 0);
const isFullRule = (item: GapItem | undefined): item is Rule =>
  !!item && item.kind === "rule" && (item.name === "toprule" || item.name === "midrule" || item.name === "bottomrule" || item.name === "hline");

export function deleteRow(model: TableModel, index: number): TableModel | null {
  const rows = model.rows.length;
  if (index < 0 || index >= rows || rows < 2) return null;
  const copy = copyTable(model);
  const columns = columnCount(copy);
  for (let c = 0; c < columns; c++) {
    const cell = copy.rows[index]!.cells[c];
    if (cell && cell.rowspan > 1) {
      cell.rowspan--;
      cell.placeholders.shift();
      if (cell.rowspan === 1) cell.multirow = null;
      cell.raw = null;
      copy.rows[index + 1]!.cells[c] = cell;
      continue;
    }
    if (cell) continue;
    const anchor = findMergeAnchor(copy, index, c);
    if (anchor && anchor.row < index && anchor.column === c) {
      const owner = copy.rows[anchor.row]!.cells[c]!;
      owner.placeholders.splice(index - anchor.row - 1, 1);
      owner.rowspan--;
      if (owner.rowspan === 1) owner.multirow = null;
      owner.raw = null;
    }
  }
  copy.rows.splice(index, 1);
  const before = copy.gaps[index]!;
  const after = copy.gaps[index + 1]!;
  const last = before[before.length - 1];
  const first = after[0];
  if (isFullRule(last) && isFullRule(first)) {
    if (ruleWeight(first) > ruleWeight(last)) before.pop();
    else after.shift();
  }
  copy.gaps.splice(index, 2, [...before, ...after]);
  return checked(copy);
}

export function moveRow(model: TableModel, from: number, to: number): TableModel | null {
  const rows = model.rows.length;
  if (from === to || from < 0 || to < 0 || from >= rows || to >= rows) return null;
  for (let r = 0; r <= Math.max(from, to); r++) {
    for (const cell of model.rows[r]!.cells) {
      if (cell && cell.rowspan > 1 && r + cell.rowspan > Math.min(from, to) && r <= Math.max(from, to)) return null;
    }
  }
  const copy = copyTable(model);
  const [row] = copy.rows.splice(from, 1);
  copy.rows.splice(to, 0, row!);
  copy.rows.forEach((r, k) => {
    if (k < copy.rows.length - 1 && !r.end) r.end = "\\\\";
  });
  return checked(copy);
}

// ---- Columns ----

function partialRules(model: TableModel): Rule[] {
  return model.gaps.flat().filter((item): item is Rule => item.kind === "rule" && (item.name === "cline" || item.name === "cmidrule"));
}

export function insertColumn(model: TableModel, index: number): TableModel | null {
  const columns = columnCount(model);
  if (index < 0 || index > columns) return null;
  const copy = copyTable(model);
  const separators = copy.spec.separators;
  const template = { ...copy.spec.columns[index === 0 ? 0 : index - 1]! };
  let separator: string;
  if (index > 0 && index < columns) separator = separators[index]!;
  else if (columns > 1) separator = separators[1]!;
  else separator = separators[0] === separators[1] && /^\|+$/.test(separators[0]!) ? separators[0]! : "";
  copy.spec.columns.splice(index, 0, template);
  separators.splice(index === 0 ? 1 : index, 0, separator);
  copy.specDirty = true;
  copy.rows.forEach((row, r) => {
    if (index > 0 && index < columns) {
      const anchor = findMergeAnchor(copy, r, index);
      const left = findMergeAnchor(copy, r, index - 1);
      if (anchor && left && anchor.row === left.row && anchor.column === left.column && anchor.column < index) {
        const cell = copy.rows[anchor.row]!.cells[anchor.column]!;
        if (anchor.row === r) {
          cell.colspan++;
          refreshPlaceholders(cell);
          cell.raw = null;
        }
        row.cells.splice(index, 0, null);
        return;
      }
    }
    const leftCell = index > 0 ? row.cells[index - 1] : null;
    row.cells.splice(index, 0, emptyCell(!!leftCell?.absent));
  });
  for (const rule of partialRules(copy)) {
    if (rule.from - 1 >= index) rule.from++;
    if (rule.to - 1 >= index) rule.to++;
    rule.raw = null;
  }
  return checked(copy);
}

export function deleteColumn(model: TableModel, index: number): TableModel | null {
  const columns = columnCount(model);
  if (index < 0 || index >= columns || columns < 2) return null;
  const copy = copyTable(model);
  copy.rows.forEach((row, r) => {
    const cell = row.cells[index];
    if (cell && cell.colspan > 1) {
      cell.colspan--;
      refreshPlaceholders(cell);
      cell.raw = null;
      row.cells[index + 1] = cell;
    } else if (!cell) {
      const anchor = findMergeAnchor(copy, r, index);
      if (anchor && anchor.row === r && anchor.column < index) {
        const owner = row.cells[anchor.column]!;
        owner.colspan--;
        refreshPlaceholders(owner);
        owner.raw = null;
      }
    }
  });
  copy.rows.forEach((row) => row.cells.splice(index, 1));
  copy.spec.columns.splice(index, 1);
  copy.spec.separators.splice(index === 0 ? 1 : index, 1);
  copy.specDirty = true;
  const n = index + 1;
  copy.gaps = copy.gaps.map((gap) =>
    gap.filter((item) => {
      if (item.kind !== "rule" || (item.name !== "cline" && item.name !== "cmidrule")) return true;
      if (item.from === n && item.to === n) return false;
      if (item.from > n) item.from--;
      if (item.to >= n) item.to--;
      item.raw = null;
      return true;
    }),
  );
  return checked(copy);
}

export function moveColumn(model: TableModel, from: number, to: number): TableModel | null {
  const columns = columnCount(model);
  if (from === to || from < 0 || to < 0 || from >= columns || to >= columns) return null;
  for (let r = 0; r < model.rows.length; r++) {
    const cell = model.rows[r]!.cells[from];
    if (cell && cell.colspan > 1) return null;
    if (!cell) {
      const anchor = findMergeAnchor(model, r, from);
      if (!anchor) return null;
      const owner = model.rows[anchor.row]!.cells[anchor.column]!;
      if (anchor.row === r || owner.colspan > 1) return null;
    }
  }
  const copy = copyTable(model);
  const [column] = copy.spec.columns.splice(from, 1);
  copy.spec.columns.splice(to, 0, column!);
  copy.specDirty = true;
  for (const row of copy.rows) {
    const [cell] = row.cells.splice(from, 1);
    row.cells.splice(to, 0, cell!);
    let seenReal = false;
    for (let c = row.cells.length - 1; c >= 0; c--) {
      const cell = row.cells[c];
      if (!cell || !cell.absent) seenReal = true;
      else if (seenReal) cell.absent = false;
    }
  }
  const order = Array.from({ length: columns }, (_, k) => k);
  order.splice(to, 0, order.splice(from, 1)[0]!);
  const newIndex = (old: number) => order.indexOf(old);
  for (const rule of partialRules(copy)) {
    const a = newIndex(rule.from - 1) + 1;
    const b = newIndex(rule.to - 1) + 1;
    rule.from = Math.min(a, b);
    rule.to = Math.max(a, b);
    rule.raw = null;
  }
  return checked(copy);
}

export type Alignment = "left" | "center" | "right" | "paragraph" | "fill" | "number";

export function setColumnAlignment(model: TableModel, column: number, alignment: Alignment, width = ""): TableModel | null {
  const current = model.spec.columns[column];
  if (!current) return null;
  if (alignment === "number" && current.align === "number") return model;
  const prefixes: string[] = [];
  const suffixes: string[] = [];
  const raw = current.raw;
  const letterAt = (() => {
    let i = 0;
    while (i < raw.length && raw[i] === ">") {
      const close = closeAt(raw, raw.indexOf("{", i));
      prefixes.push(raw.slice(i, close + 1));
      i = close + 1;
      while (raw[i] === " ") i++;
    }
    return i;
  })();
  const lastSuffix = raw.indexOf("<", letterAt);
  if (lastSuffix >= 0) {
    let i = lastSuffix;
    while (i < raw.length && raw[i] === "<") {
      const close = closeAt(raw, raw.indexOf("{", i));
      suffixes.push(raw.slice(i, close + 1));
      i = close + 1;
    }
  }
  const cleaned = prefixes
    .map((prefix) => {
      const inner = prefix.slice(prefix.indexOf("{") + 1, -1).replace(/\\(?:centering|raggedright|raggedleft|Centering|RaggedRight|RaggedLeft|arraybackslash)(?![A-Za-z@])\s*/g, "");
      return inner.trim() ? `>{${inner}}` : "";
    })
    .filter(Boolean)
    .join("");
  const letter =
    alignment === "left" ? "l" : alignment === "center" ? "c" : alignment === "right" ? "r"
      : alignment === "paragraph" ? `p{${width.trim() || "3cm"}}` : alignment === "fill" ? "X" : "S";
  const text = cleaned + letter + suffixes.join("");
  if (text === raw) return model;
  const parsed = parseColumnSpec(text)?.columns[0] ?? parseColumnSpec(letter)!.columns[0]!;
  const copy = copyTable(model);
  copy.spec.columns[column] = parsed;
  copy.specDirty = true;
  return checked(copy);
}

function closeAt(text: string, open: number): number {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === "\\") i++;
    else if (text[i] === "{") depth++;
    else if (text[i] === "}" && --depth === 0) return i;
  }
  return text.length - 1;
}

// ---- Merging ----

const bars = (separator: string) => separator.replace(/@\{[^{}]*\}|!\{[^{}]*\}/g, "").replace(/[^|]/g, "");

export function mergeCells(model: TableModel, rect: Rect): TableModel | null {
  const area = expandToMergedCells(model, rect);
  const anchors = anchorsIn(model, area);
  if (anchors.length < 2) return null;
  const copy = copyTable(model);
  const contents = anchors.map((p) => model.rows[p.row]!.cells[p.column]!.content.trim()).filter(Boolean);
  const topLeft = model.rows[area.top]!.cells[area.left];
  for (let r = area.top; r <= area.bottom; r++) for (let c = area.left; c <= area.right; c++) copy.rows[r]!.cells[c] = null;
  const colspan = area.right - area.left + 1;
  const rowspan = area.bottom - area.top + 1;
  const first = model.spec.columns[area.left]!;
  const letter = first.text === "center" ? "c" : first.text === "right" ? "r" : "l";
  const columnSpec = colspan > 1
    ? (area.left === 0 ? bars(model.spec.separators[0]!) : "") + letter + bars(model.spec.separators[area.right + 1]!)
    : topLeft?.columnSpec ?? null;
  const cell: TableCell = {
    content: contents.join(" "), colspan, rowspan, columnSpec,
    multirow: rowspan > 1 ? (topLeft?.multirow ? { ...topLeft.multirow } : { vpos: "", options: "{*}" }) : null,
    placeholders: [], raw: null, absent: false,
  };
  cell.placeholders = new Array(rowspan - 1).fill("").map((old) => placeholderFor(cell, old));
  copy.rows[area.top]!.cells[area.left] = cell;
  return checked(copy);
}

export function splitCell(model: TableModel, row: number, column: number): TableModel | null {
  const anchor = findMergeAnchor(model, row, column);
  if (!anchor) return null;
  const cell = model.rows[anchor.row]!.cells[anchor.column]!;
  if (cell.colspan === 1 && cell.rowspan === 1) return null;
  const copy = copyTable(model);
  for (let r = anchor.row; r < anchor.row + cell.rowspan; r++) {
    for (let c = anchor.column; c < anchor.column + cell.colspan; c++) copy.rows[r]!.cells[c] = emptyCell();
  }
  const top = copy.rows[anchor.row]!.cells[anchor.column]!;
  top.content = cell.content;
  top.columnSpec = cell.colspan === 1 ? cell.columnSpec : null;
  return checked(copy);
}

// ---- Rules and caption ----

function newRule(name: Rule["name"], inline = false, space = ""): Rule {
  return { kind: "rule", name, option: "", trim: "", from: 0, to: 0, raw: null, inline, space };
}

export function setHeaderRule(model: TableModel, on: boolean): TableModel | null {
  if (model.rows.length < 2) return null;
  if (hasHeaderRule(model) === on) return model;
  const copy = copyTable(model);
  if (on) copy.gaps[1]!.unshift(newRule(ruleStyleOf(model) === "lines" ? "hline" : "midrule"));
  else copy.gaps[1] = copy.gaps[1]!.filter((item) => !(item.kind === "rule" && (item.name === "midrule" || item.name === "hline")));
  return checked(copy);
}

export function setRuleStyle(model: TableModel, style: RuleStyle): TableModel | null {
  const current = ruleStyleOf(model);
  if (current === style) return model;
  const copy = copyTable(model);
  const last = copy.gaps.length - 1;
  if (style === "none") {
    copy.gaps = copy.gaps.map((gap) => gap.filter((item) => item.kind !== "rule"));
  } else if (current === "none") {
    const name = (booktabs: Rule["name"]) => (style === "booktabs" ? booktabs : "hline");
    copy.gaps[0]!.unshift(newRule(name("toprule")));
    if (copy.rows.length >= 2) copy.gaps[1]!.unshift(newRule(name("midrule")));
    copy.gaps[last]!.push(newRule(name("bottomrule")));
  } else if (style === "booktabs") {
    copy.gaps = copy.gaps.map((gap, g) => {
      const out: GapItem[] = [];
      let previousConverted = false;
      for (const item of gap) {
        if (item.kind === "rule" && item.name === "cline") {
          out.push({ ...newRule("cmidrule", item.inline, item.space), trim: "(lr)", from: item.from, to: item.to });
          previousConverted = false;
        } else if (item.kind === "rule" && item.name === "hline") {
          if (previousConverted) continue;
          out.push(newRule(g === 0 ? "toprule" : g === last ? "bottomrule" : "midrule", item.inline, item.space));
          previousConverted = true;
        } else {
          out.push(item);
          previousConverted = false;
        }
      }
      return out;
    });
    copy.spec.separators = copy.spec.separators.map((separator) => separator.replace(/\|/g, ""));
    copy.specDirty = true;
  } else {
    copy.gaps = copy.gaps.map((gap) =>
      gap.map((item): GapItem => {
        if (item.kind !== "rule") return item;
        if (item.name === "cmidrule") return { ...newRule("cline", item.inline, item.space), from: item.from, to: item.to };
        if (item.name === "cline") return item;
        return newRule("hline", item.inline, item.space);
      }),
    );
  }
  return checked(copy);
}

export interface CaptionInfo {
  gap: number;
  item: number;
  text: string;
  label: string | null;
}

export function findCaption(model: TableModel): CaptionInfo | null {
  for (let g = 0; g < model.gaps.length; g++) {
    const gap = model.gaps[g]!;
    for (let k = 0; k < gap.length; k++) {
      const item = gap[k]!;
      if (item.kind !== "raw") continue;
      const located = captionGroup(item.text);
      if (!located) continue;
      const label = /\\label\s*\{([^{}]*)\}/.exec(item.text);
      return { gap: g, item: k, text: item.text.slice(located.from, located.to), label: label ? label[1]! : null };
    }
  }
  return null;
}

function captionGroup(text: string): { from: number; to: number } | null {
  if (!/^\\caption(?![A-Za-z@])/.test(text)) return null;
  let i = "\\caption".length;
  while (text[i] === " ") i++;
  if (text[i] === "[") {
    const option = readBracketed(text, i);
    if (!option) return null;
    i = option.end;
  }
  while (text[i] === " ") i++;
  if (text[i] !== "{") return null;
  const close = closeAt(text, i);
  if (text[close] !== "}") return null;
  return { from: i + 1, to: close };
}

// Text typed into a field that is written into an argument (a caption, a name): a `%` or a
// lone trailing backslash must not reach the document unescaped, or the rest of the line is
// commented out / the argument's closing brace is escaped and the document never ends.
export function argumentLatex(text: string): string {
  let out = text.replace(/\s+/g, " ").trim();
  out = out.replace(/(^|[^\\])%/g, "$1\\%").replace(/(^|[^\\])%/g, "$1\\%");
  const trailing = /(\\+)$/.exec(out);
  if (trailing && trailing[1]!.length % 2 === 1) out = out.slice(0, -1) + "\\textbackslash{}";
  return balanceBraces(out);
}

export function setCaption(model: TableModel, text: string): TableModel | null {
  const value = argumentLatex(text);
  const current = findCaption(model);
  if ((current && current.text === value) || (!current && value === "")) return model;
  const copy = copyTable(model);
  if (!current) copy.gaps[0]!.unshift({ kind: "raw", text: `\\caption{${value}}\\\\`, inline: false, space: "\n" });
  else {
    const item = copy.gaps[current.gap]![current.item] as Extract<GapItem, { kind: "raw" }>;
    const located = captionGroup(item.text)!;
    item.text = item.text.slice(0, located.from) + value + item.text.slice(located.to);
  }
  return checked(copy);
}

// ---- Clearing, copying, pasting ----

export function clearCells(model: TableModel, rect: Rect): TableModel | null {
  const area = normalizeRect(rect);
  const targets = anchorsIn(model, area).filter((p) => model.rows[p.row]!.cells[p.column]!.content !== "");
  if (targets.length === 0) return model;
  const copy = copyTable(model);
  for (const p of targets) {
    const cell = copy.rows[p.row]!.cells[p.column]!;
    cell.content = "";
    cell.raw = null;
    cell.absent = false;
  }
  return checked(copy);
}

export function copyCells(model: TableModel, rect: Rect): string {
  const area = normalizeRect(rect);
  const lines: string[] = [];
  for (let r = area.top; r <= area.bottom; r++) {
    const fields: string[] = [];
    for (let c = area.left; c <= area.right; c++) fields.push(model.rows[r]?.cells[c]?.content ?? "");
    lines.push(fields.join("\t"));
  }
  return lines.join("\n");
}

export function pasteCells(model: TableModel, top: number, left: number, matrix: string[][]): TableModel | null {
  const width = Math.max(0, ...matrix.map((row) => row.length));
  if (matrix.length === 0 || width === 0) return null;
  let current: TableModel | null = copyTable(model);
  while (current && columnCount(current) < left + width) current = insertColumn(current, columnCount(current));
  while (current && current.rows.length < top + matrix.length) current = insertRow(current, current.rows.length);
  if (!current) return null;
  const area = { top, bottom: top + matrix.length - 1, left, right: left + width - 1 };
  for (let k = 0; k < 64; k++) {
    let split: TableModel | null = null;
    for (let r = area.top; r <= area.bottom && !split; r++) {
      for (let c = area.left; c <= area.right && !split; c++) if (isMerged(current, r, c)) split = splitCell(current, r, c);
    }
    if (!split) break;
    current = split;
  }
  const copy = copyTable(current);
  matrix.forEach((values, r) =>
    values.forEach((value, c) => {
      const cell = copy.rows[top + r]?.cells[left + c];
      if (!cell) return;
      cell.content = normalizeCellText(value);
      cell.raw = null;
      cell.absent = false;
    }),
  );
  return checked(copy);
}

export interface ClipboardCells {
  cells: string[][];
  latex: boolean;
}

export function parseDelimited(text: string, delimiter: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = "";
  let quoted = false;
  let fieldStart = true;
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (quoted) {
      if (c === '"') {
        if (text[i + 1] === '"') {
          field += '"';
          i++;
        } else quoted = false;
      } else field += c;
      continue;
    }
    if (c === '"' && fieldStart) {
      quoted = true;
      fieldStart = false;
    } else if (c === delimiter) {
      row.push(field);
      field = "";
      fieldStart = true;
    } else if (c === "\n" || c === "\r") {
      if (c === "\r" && text[i + 1] === "\n") i++;
      row.push(field);
      rows.push(row);
      row = [];
      field = "";
      fieldStart = true;
    } else {
      field += c;
      fieldStart = false;
    }
  }
  if (field !== "" || row.length > 0 || !fieldStart) {
    row.push(field);
    rows.push(row);
  }
  return dropBlankTail(rows);
}

function dropBlankTail(rows: string[][]): string[][] {
  const out = [...rows];
  while (out.length > 0 && out[out.length - 1]!.every((field) => field.trim() === "")) out.pop();
  return out;
}

const cellTotal = (rows: string[][]) => rows.reduce((sum, row) => sum + row.length, 0);

// The HTML is read in a document of its own that is never shown: nothing in it runs or loads.
function htmlCellText(cell: Element): string {
  let text = "";
  const walk = (node: Node) => {
    if (node.nodeType === 3) text += node.nodeValue ?? "";
    else if (node.nodeType === 1) {
      const name = (node as Element).localName;
      if (name === "style" || name === "script") return;
      if (name === "br") {
        text += "\n";
        return;
      }
      node.childNodes.forEach(walk);
      if (name === "p" || name === "div") text += "\n";
    }
  };
  cell.childNodes.forEach(walk);
  return text
    .replace(/[\u00a0\u2002\u2003\u2009]/g, " ")
    .split("\n")
    .map((line) => line.replace(/\s+/g, " ").trim())
    .filter(Boolean)
    .join("\n");
}

const spanOf = (cell: Element, name: string, limit: number) => {
  const value = Number.parseInt(cell.getAttribute(name) ?? "1", 10);
  return Number.isFinite(value) ? Math.min(limit, Math.max(1, value)) : 1;
};

export function parseHtmlTable(html: string): string[][] {
  const parsed = new DOMParser().parseFromString(html, "text/html");
  const table = parsed.querySelector("table");
  if (!table) return [];
  const rows: string[][] = [];
  const pending: Set<number>[] = [];
  const own = [...table.querySelectorAll("tr")].filter((tr) => tr.closest("table") === table);
  own.forEach((tr, r) => {
    const row: string[] = [];
    const taken = pending[r] ?? new Set<number>();
    const skip = () => {
      while (taken.has(row.length)) row.push("");
    };
    for (const cell of [...tr.children].filter((child) => child.localName === "td" || child.localName === "th")) {
      skip();
      const colspan = spanOf(cell, "colspan", 64);
      const rowspan = spanOf(cell, "rowspan", 256);
      const start = row.length;
      row.push(htmlCellText(cell));
      for (let k = 1; k < colspan; k++) row.push("");
      for (let down = 1; down < rowspan; down++) {
        pending[r + down] ??= new Set();
        for (let c = start; c < start + colspan; c++) pending[r + down]!.add(c);
      }
    }
    skip();
    rows.push(row);
  });
  return dropBlankTail(rows);
}

export function parseClipboard(plain: string, html: string, lastCopied: string | null): ClipboardCells | null {
  const text = plain.replace(/\r\n?/g, "\n");
  if (lastCopied !== null && text.replace(/\n+$/, "") === lastCopied.replace(/\r\n?/g, "\n").replace(/\n+$/, "")) {
    const cells = parseDelimited(text, "\t");
    return cellTotal(cells) >= 2 ? { cells, latex: true } : null;
  }
  if (text.includes("\t")) {
    const cells = parseDelimited(text, "\t");
    if (cellTotal(cells) >= 2) return { cells, latex: false };
  }
  if (/<table/i.test(html)) {
    const cells = parseHtmlTable(html);
    if (cellTotal(cells) >= 2) return { cells, latex: false };
  }
  const csv = parseDelimited(text, ",");
  if (csv.length >= 2 && csv[0]!.length >= 2 && csv.every((row) => row.length === csv[0]!.length)) return { cells: csv, latex: false };
  const lines = dropBlankTail(text.split("\n").map((line) => [line]));
  if (lines.length >= 2) return { cells: lines, latex: false };
  return null;
}
