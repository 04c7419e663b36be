// The table model: one tabular environment read into a grid of cells, with enough of the written
// text kept that an unedited table writes back byte for byte and an edited one keeps its layout.
import { findClosingBrace, hasComment, joinLines, readBracketed } from "../blocks/scan";

export type Align = "left" | "center" | "right" | "paragraph" | "fill" | "number";
export type TextAlign = "left" | "center" | "right";

export interface TableColumn {
  raw: string;
  letter: string;
  align: Align;
  width: string | null;
  text: TextAlign;
}

export interface ColumnSpec {
  columns: TableColumn[];
  separators: string[];
}

export interface MultirowInfo {
  vpos: string;
  options: string;
}

export interface TableCell {
  content: string;
  colspan: number;
  rowspan: number;
  columnSpec: string | null;
  multirow: MultirowInfo | null;
  placeholders: string[];
  raw: string | null;
  absent: boolean;
}

export interface TableRow {
  cells: (TableCell | null)[];
  prefix: string;
  end: string;
  comment: string;
}

export type RuleName = "toprule" | "midrule" | "bottomrule" | "cmidrule" | "hline" | "cline";

export type GapItem =
  | { kind: "blank" }
  | { kind: "comment"; text: string; inline: boolean; space: string }
  | { kind: "rule"; name: RuleName; option: string; trim: string; from: number; to: number; raw: string | null; inline: boolean; space: string }
  | { kind: "raw"; text: string; inline: boolean; space: string };

export interface TableModel {
  source: string;
  env: string;
  head: string;
  specRaw: string;
  spec: ColumnSpec;
  specDirty: boolean;
  rows: TableRow[];
  gaps: GapItem[][];
  foot: string;
  footIndent: string;
  bodyIndent: string;
  readOnly: string | null;
  dirty: boolean;
}

export const tableEnvironments = ["tabular", "tabular*", "tabularx", "tabulary", "longtable"];

export const messages = {
  spec: "The grid doesn't understand this column format.",
  verb: "This table uses \\verb, which the grid can't edit safely.",
  end: "This table has an unmatched \\end.",
  brace: "This table has an unmatched closing brace.",
  comment: "This table has comments inside a row.",
  blank: "This table has a blank line inside a row.",
  unbalanced: "This table has unbalanced braces.",
  multicolumn: "This table has a \\multicolumn the grid can't read.",
  multirow: "This table has a \\multirow the grid can't read.",
  partial: "A partial rule in this table reaches past its columns.",
  tooMany: (n: number) => `Row ${n} has more cells than the table has columns.`,
  overlapContent: (n: number) => `Merged cells in row ${n} overlap other content.`,
  pastColumn: (n: number) => `A merged cell in row ${n} runs past the last column.`,
  pastRow: (n: number) => `A merged cell in row ${n} runs past the last row.`,
  overlapEach: (n: number) => `Merged cells in row ${n} overlap each other.`,
};

const blank = (c: string | undefined) => c === " " || c === "\t" || c === "\n" || c === "\r";
const notLetterAfter = "(?![A-Za-z@])";

// A brace group starting exactly at the position (no blanks skipped): {inner, end} or null.
function groupAt(text: string, position: number): { inner: string; end: number } | null {
  if (text[position] !== "{") return null;
  const close = closeBrace(text, position);
  return close < 0 ? null : { inner: text.slice(position + 1, close), end: close + 1 };
}

// Matching brace without treating `%` as a comment (cell texts never hold comments by then).
function closeBrace(text: string, position: number): number {
  let depth = 0;
  for (let i = position; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "{") depth++;
    else if (c === "}" && --depth === 0) return i;
  }
  return -1;
}

function skipBlanks(text: string, position: number, lineBreaks = true): number {
  let i = position;
  while (i < text.length && (text[i] === " " || text[i] === "\t" || (lineBreaks && (text[i] === "\n" || text[i] === "\r")))) i++;
  return i;
}

function bracketAt(text: string, position: number): { inner: string; end: number } | null | undefined {
  if (text[position] !== "[") return undefined;
  return readBracketed(text, position);
}

// ---- Column specification ----

function textFromPrefix(prefix: string, fallback: TextAlign): TextAlign {
  if (/\\(?:centering|Centering)(?![A-Za-z@])/.test(prefix)) return "center";
  if (/\\(?:raggedleft|RaggedLeft)(?![A-Za-z@])/.test(prefix)) return "right";
  if (/\\(?:raggedright|RaggedRight)(?![A-Za-z@])/.test(prefix)) return "left";
  return fallback;
}

function describeColumn(letter: string, args: string[], prefix: string): Pick<TableColumn, "align" | "width" | "text"> {
  switch (letter) {
    case "l": case "L": return { align: "left", width: null, text: "left" };
    case "c": case "C": return { align: "center", width: null, text: "center" };
    case "r": case "R": return { align: "right", width: null, text: "right" };
    case "X": return { align: "fill", width: null, text: textFromPrefix(prefix, "left") };
    case "S": case "s": case "D": return { align: "number", width: null, text: "center" };
    case "w": case "W": {
      const a = (args[0] ?? "").trim();
      const align: TextAlign = a === "c" ? "center" : a === "r" ? "right" : "left";
      return { align, width: args[1] ?? null, text: align };
    }
    case "p": case "m": case "b": case "P": case "M": case "B":
      return { align: "paragraph", width: args[0] ?? null, text: textFromPrefix(prefix, "left") };
    default: return { align: "left", width: null, text: "left" };
  }
}

function groupCount(letter: string, text: string, position: number): number {
  if ("pmbPMB".includes(letter)) return 1;
  if (letter === "w" || letter === "W") return 2;
  if (letter === "D") return 3;
  if (/[A-Z]/.test(letter)) return text[position] === "{" ? 1 : 0;
  return 0;
}

export function parseColumnSpec(text: string, nesting = 0): ColumnSpec | null {
  const columns: TableColumn[] = [];
  const separators: string[] = [""];
  let prefix = "";
  let i = 0;
  const current = () => separators.length - 1;
  while (i < text.length) {
    const c = text[i]!;
    if (blank(c)) {
      if (prefix) prefix += c;
      else separators[current()] = separators[current()]! + c;
      i++;
    } else if (c === "|" || c === ":" || c === ";") {
      if (prefix) return null;
      separators[current()] = separators[current()]! + c;
      i++;
    } else if (c === "@" || c === "!") {
      if (prefix) return null;
      const group = groupAt(text, skipBlanks(text, i + 1));
      if (!group) return null;
      separators[current()] += text.slice(i, group.end);
      i = group.end;
    } else if (c === ">") {
      const group = groupAt(text, skipBlanks(text, i + 1));
      if (!group) return null;
      prefix += text.slice(i, group.end);
      i = group.end;
    } else if (c === "<") {
      const group = groupAt(text, skipBlanks(text, i + 1));
      if (!group || columns.length === 0 || separators[current()] !== "") return null;
      columns[columns.length - 1]!.raw += text.slice(i, group.end);
      i = group.end;
    } else if (c === "*") {
      if (prefix || nesting > 8) return null;
      const count = groupAt(text, skipBlanks(text, i + 1));
      if (!count) return null;
      const sub = groupAt(text, skipBlanks(text, count.end));
      if (!sub) return null;
      const digits = /^\d+/.exec(count.inner.trim());
      if (!digits) return null;
      const n = Number(digits[0]);
      if (n < 0 || n > 64) return null;
      const inner = parseColumnSpec(sub.inner, nesting + 1);
      if (!inner) return null;
      for (let k = 0; k < n; k++) {
        separators[current()] = separators[current()]! + inner.separators[0]!;
        inner.columns.forEach((column, index) => {
          columns.push({ ...column });
          separators.push(inner.separators[index + 1]!);
        });
      }
      i = sub.end;
    } else if (/[A-Za-z]/.test(c)) {
      let j = i + 1;
      if (c === "S" || c === "s") {
        const k = skipBlanks(text, j);
        if (text[k] === "[") {
          const option = readBracketed(text, k);
          if (!option) return null;
          j = option.end;
        }
      }
      const args: string[] = [];
      const n = groupCount(c, text, j);
      for (let k = 0; k < n; k++) {
        const group = groupAt(text, skipBlanks(text, j));
        if (!group) return null;
        args.push(group.inner);
        j = group.end;
      }
      columns.push({ raw: prefix + text.slice(i, j), letter: c, ...describeColumn(c, args, prefix) });
      separators.push("");
      prefix = "";
      i = j;
    } else return null;
  }
  if (prefix.trim() || columns.length === 0) return null;
  return { columns, separators };
}

export function writeColumnSpec(spec: ColumnSpec): string {
  let out = spec.separators[0] ?? "";
  spec.columns.forEach((column, k) => {
    out += column.raw + (spec.separators[k + 1] ?? "");
  });
  return out;
}

// ---- Between-row commands ----

type ArgShape = "o" | "m";
const gapCommands: Record<string, ArgShape[]> = {
  addlinespace: ["o"],
  specialrule: ["m", "m", "m"],
  morecmidrules: [], endhead: [], endfirsthead: [], endfoot: [], endlastfoot: [], newpage: [],
  hiderowcolors: [], showrowcolors: [], cmidrulewidth: [], belowrulesep: [],
  noalign: ["m"], hhline: ["m"], Xhline: ["m"], cdashline: ["m"],
  Xcline: ["m", "m"],
  arrayrulecolor: ["o", "m"],
  nopagebreak: ["o"], pagebreak: ["o"], hdashline: ["o"],
  rowcolors: ["o", "m", "m", "m"],
};
const ruleNames = new Set<RuleName>(["toprule", "midrule", "bottomrule", "cmidrule", "hline", "cline"]);

export function readGapCommand(text: string, position: number, inline: boolean, space: string): { item: GapItem; end: number } | null {
  const match = /^\\([A-Za-z]+)/.exec(text.slice(position, position + 40));
  if (!match) return null;
  const name = match[1]!;
  let i = position + match[0].length;
  if (text[i] === "@") return null;
  if (ruleNames.has(name as RuleName)) {
    let option = "";
    let trim = "";
    if (name !== "hline" && name !== "cline" && text[i] === "[") {
      const arg = readBracketed(text, i);
      if (!arg) return null;
      option = text.slice(i, arg.end);
      i = arg.end;
    }
    if (name === "cmidrule" && text[i] === "(") {
      const arg = readBracketed(text, i, "(", ")");
      if (!arg) return null;
      trim = text.slice(i, arg.end);
      i = arg.end;
    }
    let from = 0;
    let to = 0;
    if (name === "cline" || name === "cmidrule") {
      const start = skipBlanks(text, i, false);
      const group = groupAt(text, start);
      const range = group ? /^\s*(\d+)\s*(?:-\s*(\d+)\s*)?$/.exec(group.inner) : null;
      if (!group || !range) {
        const end = group ? group.end : i;
        return { item: { kind: "raw", text: text.slice(position, end), inline, space }, end };
      }
      from = Number(range[1]);
      to = range[2] !== undefined ? Number(range[2]) : from;
      i = group.end;
    }
    return { item: { kind: "rule", name: name as RuleName, option, trim, from, to, raw: text.slice(position, i), inline, space }, end: i };
  }
  const shape = gapCommands[name];
  if (!shape) return null;
  for (const arg of shape) {
    if (arg === "o") {
      if (text[i] === "[") {
        const option = readBracketed(text, i);
        if (!option) return null;
        i = option.end;
      }
    } else {
      const group = groupAt(text, skipBlanks(text, i, false));
      if (!group) return null;
      i = group.end;
    }
  }
  return { item: { kind: "raw", text: text.slice(position, i), inline, space }, end: i };
}

// ---- Rows ----

export interface SplitRow {
  cells: string[];
  end: string;
  next: number;
  error: string | null;
}

function terminatorAt(text: string, position: number, length: number): number {
  let i = position + length;
  if (text[i] === "*") i++;
  if (text[i] === "[") {
    const option = readBracketed(text, i);
    if (option) i = option.end;
  }
  return i;
}

export function splitTableRow(text: string, position: number): SplitRow {
  const cells: string[] = [];
  let cellStart = position;
  let braces = 0;
  let envs = 0;
  let i = position;
  const fail = (error: string): SplitRow => ({ cells, end: "", next: i, error });
  while (i < text.length) {
    const c = text[i]!;
    if (c === "\\") {
      const top = braces === 0 && envs === 0;
      if (text[i + 1] === "\\") {
        if (top) {
          cells.push(text.slice(cellStart, i));
          const end = terminatorAt(text, i, 2);
          return { cells, end: text.slice(i, end), next: end, error: null };
        }
        i += 2;
        continue;
      }
      const word = /^\\([A-Za-z@]+)/.exec(text.slice(i, i + 40));
      if (!word) {
        i += 2;
        continue;
      }
      const name = word[1]!;
      if (name === "tabularnewline" && top) {
        cells.push(text.slice(cellStart, i));
        const end = terminatorAt(text, i, word[0].length);
        return { cells, end: text.slice(i, end), next: end, error: null };
      }
      if (name === "verb") return fail(messages.verb);
      if (name === "begin") envs++;
      else if (name === "end" && --envs < 0) return fail(messages.end);
      i += word[0].length;
      continue;
    }
    if (c === "{") braces++;
    else if (c === "}" && --braces < 0) return fail(messages.brace);
    else if (c === "%") return fail(messages.comment);
    else if (c === "&" && braces === 0 && envs === 0) {
      cells.push(text.slice(cellStart, i));
      cellStart = i + 1;
    } else if (c === "\n") {
      const lineEnd = text.indexOf("\n", i + 1);
      const next = text.slice(i + 1, lineEnd < 0 ? text.length : lineEnd);
      if (lineEnd >= 0 && next.trim() === "" && text.slice(lineEnd).trim() !== "") return fail(messages.blank);
    }
    i++;
  }
  if (braces !== 0 || envs !== 0) return fail(messages.unbalanced);
  cells.push(text.slice(cellStart));
  return { cells, end: "", next: text.length, error: null };
}

// ---- Cells ----

export interface ParsedCell {
  content: string;
  colspan: number;
  rowspan: number;
  columnSpec: string | null;
  multirow: MultirowInfo | null;
  error: string | null;
}

const plainPositive = (text: string): number | null => {
  const t = text.trim();
  return /^[1-9]\d*$/.test(t) ? Number(t) : null;
};

const multicolumnStart = new RegExp(`^\\\\multicolumn${notLetterAfter}`);
const multirowStart = new RegExp(`^\\\\multirow${notLetterAfter}`);

export function parseTableCell(cell: string): ParsedCell {
  let text = cell.trim();
  const result: ParsedCell = { content: "", colspan: 1, rowspan: 1, columnSpec: null, multirow: null, error: null };
  // Most cells are plain: a long table reads thousands of them on every edit.
  if (!text.startsWith("\\multi")) {
    result.content = text.includes("\n") ? joinLines(text) : text;
    return result;
  }
  if (multicolumnStart.test(text)) {
    const groups: { inner: string; end: number }[] = [];
    let i = "\\multicolumn".length;
    for (let k = 0; k < 3; k++) {
      const group = groupAt(text, skipBlanks(text, i));
      if (!group) break;
      groups.push(group);
      i = group.end;
    }
    const count = groups.length === 3 ? plainPositive(groups[0]!.inner) : null;
    if (count === null || text.slice(i).trim() !== "") return { ...result, error: messages.multicolumn };
    result.colspan = count;
    result.columnSpec = groups[1]!.inner;
    text = groups[2]!.inner.trim();
  }
  if (multirowStart.test(text)) {
    const bad = { ...result, error: messages.multirow };
    let i = skipBlanks(text, "\\multirow".length);
    let vpos = "";
    if (text[i] === "[") {
      const option = readBracketed(text, i);
      if (!option) return bad;
      vpos = text.slice(i, option.end).trim();
      i = option.end;
    }
    const count = groupAt(text, skipBlanks(text, i));
    const rows = count ? plainPositive(count.inner) : null;
    if (!count || rows === null) return bad;
    const optionsFrom = count.end;
    i = skipBlanks(text, count.end);
    if (text[i] === "[") {
      const option = readBracketed(text, i);
      if (!option) return bad;
      i = skipBlanks(text, option.end);
    }
    if (text[i] === "*") i++;
    else {
      const width = groupAt(text, i);
      if (!width) return bad;
      i = width.end;
    }
    i = skipBlanks(text, i);
    if (text[i] === "[") {
      const option = readBracketed(text, i);
      if (!option) return bad;
      i = option.end;
    }
    const contentStart = skipBlanks(text, i);
    const content = groupAt(text, contentStart);
    if (!content || text.slice(content.end).trim() !== "") return bad;
    result.rowspan = rows;
    result.multirow = { vpos, options: text.slice(optionsFrom, contentStart) };
    text = content.inner;
  }
  result.content = joinLines(text);
  return result;
}

export function splitRowPrefix(cell: string): { prefix: string; rest: string } {
  if (!cell.includes("\\")) return { prefix: "", rest: cell.trim() };
  const prefixes: string[] = [];
  let text = cell;
  for (;;) {
    const start = skipBlanks(text, 0);
    const match = /^\\(rowcolor|hiderowcolors|showrowcolors|rowstyle)(?![A-Za-z@])/.exec(text.slice(start));
    if (!match) break;
    let i = start + match[0].length;
    let ok = true;
    if (match[1] === "rowcolor") {
      const k = skipBlanks(text, i);
      if (text[k] === "[") {
        const option = readBracketed(text, k);
        if (option) i = option.end;
        else ok = false;
      }
    }
    if (ok && (match[1] === "rowcolor" || match[1] === "rowstyle")) {
      const group = groupAt(text, skipBlanks(text, i));
      if (group) i = group.end;
      else ok = false;
    }
    if (!ok) break;
    prefixes.push(text.slice(start, i).trim());
    text = text.slice(i);
  }
  return { prefix: prefixes.join(" "), rest: text.trim() };
}

// ---- Body lexer ----

export interface RawRow {
  cells: string[];
  end: string;
  comment: string;
}

export interface LexedBody {
  rows: RawRow[];
  gaps: GapItem[][];
  indent: string | null;
  error: string | null;
}

export function lexTableBody(body: string): LexedBody {
  const rows: RawRow[] = [];
  const gaps: GapItem[][] = [[]];
  let state: "head" | "row" | "item" = "head";
  let rowIndent: string | null = null;
  let itemIndent: string | null = null;
  let i = 0;
  const gap = () => gaps[gaps.length - 1]!;
  const result = (error: string | null): LexedBody => ({ rows, gaps, indent: rowIndent ?? itemIndent, error });
  while (i < body.length) {
    const start = i;
    let breaks = 0;
    let lineStart = -1;
    while (i < body.length && blank(body[i])) {
      if (body[i] === "\n") {
        breaks++;
        lineStart = i + 1;
      }
      i++;
    }
    // Blank lines before `\end` are layout, not content: they are not kept.
    if (i >= body.length) break;
    for (let k = 1; k < breaks; k++) gap().push({ kind: "blank" });
    const space = body.slice(start, i);
    const inline = breaks === 0;
    const indent = lineStart >= 0 ? body.slice(lineStart, i) : null;
    if (body[i] === "%") {
      let end = body.indexOf("\n", i);
      if (end < 0) end = body.length;
      const text = body.slice(i, end).replace(/\s+$/, "");
      const last = rows[rows.length - 1];
      if (inline && state === "row" && last && !last.comment) last.comment = text;
      else {
        gap().push({ kind: "comment", text, inline, space });
        if (itemIndent === null && indent !== null) itemIndent = indent;
        state = "item";
      }
      i = end;
      continue;
    }
    const command = readGapCommand(body, i, inline, space);
    if (command) {
      gap().push(command.item);
      if (itemIndent === null && indent !== null) itemIndent = indent;
      state = "item";
      i = command.end;
      continue;
    }
    const row = splitTableRow(body, i);
    if (row.error) return result(row.error);
    if (row.cells.length === 1 && /^\\(?:caption|label)(?![A-Za-z@])/.test(row.cells[0]!.trim())) {
      gap().push({ kind: "raw", text: body.slice(i, row.next).trim(), inline, space });
      if (itemIndent === null && indent !== null) itemIndent = indent;
      state = "item";
      i = row.next;
      continue;
    }
    rows.push({ cells: row.cells, end: row.end, comment: "" });
    gaps.push([]);
    if (rowIndent === null && indent !== null && body[i] !== "&") rowIndent = indent;
    state = "row";
    i = row.next;
  }
  return result(null);
}

// ---- Grid ----

export function emptyCell(absent = false): TableCell {
  return { content: "", colspan: 1, rowspan: 1, columnSpec: null, multirow: null, placeholders: [], raw: null, absent };
}

function hasUnescapedPercent(text: string): boolean {
  return text.includes("%") && hasComment(text);
}

export function buildTableGrid(rawRows: RawRow[], columns: number): { rows: TableRow[]; error: string | null } {
  const rows: TableRow[] = rawRows.map((raw) => ({ cells: new Array(columns).fill(null), prefix: "", end: raw.end, comment: raw.comment }));
  const filled: boolean[][] = rawRows.map(() => new Array(columns).fill(false));
  // Covered places by `row * columns + column`.
  const cover = new Map<number, { row: number; column: number }>();
  let error: string | null = null;
  for (let r = 0; r < rawRows.length; r++) {
    const n = r + 1;
    const texts = [...rawRows[r]!.cells];
    if (texts.length > 0) {
      const split = splitRowPrefix(texts[0]!);
      rows[r]!.prefix = split.prefix;
      texts[0] = split.rest;
    }
    let cursor = 0;
    for (let k = 0; k < texts.length; k++) {
      const text = texts[k]!.trim();
      if (cursor >= columns) {
        if (k === texts.length - 1 && text === "") break;
        error ??= messages.tooMany(n);
        break;
      }
      const covering = cover.size > 0 ? cover.get(r * columns + cursor) : undefined;
      if (covering) {
        const anchor = rows[covering.row]!.cells[covering.column]!;
        let span = 1;
        if (text !== "") {
          const parsed = parseTableCell(text);
          if (parsed.error || parsed.multirow || parsed.columnSpec === null || parsed.content !== "") {
            error ??= messages.overlapContent(n);
            break;
          }
          span = parsed.colspan;
        }
        if (cursor + span > covering.column + anchor.colspan) {
          error ??= messages.overlapContent(n);
          break;
        }
        if (cursor === covering.column) anchor.placeholders[r - covering.row - 1] = text;
        for (let c = cursor; c < cursor + span; c++) filled[r]![c] = true;
        cursor += span;
        continue;
      }
      if (hasUnescapedPercent(text)) {
        error ??= messages.comment;
        break;
      }
      const parsed = parseTableCell(text);
      if (parsed.error) {
        error ??= parsed.error;
        break;
      }
      if (cursor + parsed.colspan > columns) {
        error ??= messages.pastColumn(n);
        break;
      }
      if (r + parsed.rowspan > rawRows.length) {
        error ??= messages.pastRow(n);
        break;
      }
      const cell: TableCell = {
        content: parsed.content, colspan: parsed.colspan, rowspan: parsed.rowspan, columnSpec: parsed.columnSpec,
        multirow: parsed.multirow, placeholders: parsed.rowspan > 1 ? new Array(parsed.rowspan - 1).fill("") : [], raw: text, absent: false,
      };
      rows[r]!.cells[cursor] = cell;
      for (let c = cursor; c < cursor + cell.colspan; c++) filled[r]![c] = true;
      let overlap = false;
      if (cover.size > 0) for (let c = cursor + 1; c < cursor + cell.colspan; c++) if (cover.has(r * columns + c)) overlap = true;
      for (let rr = r + 1; rr < r + cell.rowspan; rr++) {
        for (let c = cursor; c < cursor + cell.colspan; c++) {
          const key = rr * columns + c;
          if (cover.has(key)) overlap = true;
          cover.set(key, { row: r, column: cursor });
        }
      }
      if (overlap) error ??= messages.overlapEach(n);
      cursor += cell.colspan;
    }
    for (let c = 0; c < columns; c++) {
      if (!filled[r]![c] && !rows[r]!.cells[c] && !cover.has(r * columns + c)) rows[r]!.cells[c] = emptyCell(true);
    }
  }
  return { rows, error };
}

export function findMergeAnchor(model: Pick<TableModel, "rows">, row: number, column: number): { row: number; column: number } | null {
  for (let r = row; r >= 0; r--) {
    const cells = model.rows[r]?.cells;
    if (!cells) continue;
    for (let c = Math.min(column, cells.length - 1); c >= 0; c--) {
      const cell = cells[c];
      if (!cell) continue;
      if (c + cell.colspan > column && r + cell.rowspan > row) return { row: r, column: c };
      break;
    }
  }
  return null;
}

// ---- The environment ----

function leadingIndent(text: string): string {
  return /^[ \t]*/.exec(text)![0];
}

export function parseTable(source: string): TableModel | null {
  const begin = /\\begin\s*\{([A-Za-z*]+)\}/.exec(source);
  if (!begin) return null;
  const env = begin[1]!;
  if (!tableEnvironments.includes(env)) return null;
  const lineStart = source.lastIndexOf("\n", begin.index) + 1;
  if (hasComment(source.slice(lineStart, begin.index))) return null;
  let i = begin.index + begin[0].length;
  if (env === "tabular*" || env === "tabularx" || env === "tabulary") {
    const k = skipBlanks(source, i);
    if (source[k] !== "{") return null;
    const close = findClosingBrace(source, k);
    if (close < 0) return null;
    i = close + 1;
  }
  {
    const k = skipBlanks(source, i);
    if (source[k] === "[") {
      const option = readBracketed(source, k);
      if (!option) return null;
      i = option.end;
    }
  }
  const specOpen = skipBlanks(source, i);
  if (source[specOpen] !== "{") return null;
  const specClose = findClosingBrace(source, specOpen);
  if (specClose < 0) return null;
  const endMarker = `\\end{${env}}`;
  const endAt = source.lastIndexOf(endMarker);
  if (endAt < 0 || endAt <= specClose) return null;
  const endLineStart = source.lastIndexOf("\n", endAt - 1) + 1;
  const alone = source.slice(endLineStart, endAt).trim() === "" && endLineStart > specClose;
  const bodyEnd = alone ? endLineStart : endAt;
  const firstIndent = leadingIndent(source);
  const model: TableModel = {
    source,
    env,
    head: source.slice(0, specOpen + 1),
    specRaw: source.slice(specOpen + 1, specClose),
    spec: { columns: [], separators: [""] },
    specDirty: false,
    rows: [],
    gaps: [[]],
    foot: source.slice(endAt),
    footIndent: alone ? source.slice(endLineStart, endAt) : firstIndent,
    bodyIndent: firstIndent + (firstIndent.includes("\t") ? "\t" : "  "),
    readOnly: null,
    dirty: false,
  };
  let body = source.slice(specClose + 1, bodyEnd);
  if (alone && body.endsWith("\n")) body = body.slice(0, -1);
  const spec = parseColumnSpec(model.specRaw);
  if (!spec) {
    model.readOnly = messages.spec;
    return model;
  }
  model.spec = spec;
  const lexed = lexTableBody(body);
  model.gaps = lexed.gaps;
  if (lexed.indent !== null) model.bodyIndent = lexed.indent;
  const grid = buildTableGrid(lexed.rows, spec.columns.length);
  model.rows = grid.rows;
  if (lexed.error) {
    model.readOnly = lexed.error;
    return model;
  }
  if (grid.error) {
    model.readOnly = grid.error;
    return model;
  }
  const count = spec.columns.length;
  for (const gap of model.gaps) {
    for (const item of gap) {
      if (item.kind === "rule" && (item.name === "cline" || item.name === "cmidrule") && (item.from < 1 || item.to > count || item.from > item.to)) {
        model.readOnly = messages.partial;
        return model;
      }
    }
  }
  return model;
}
