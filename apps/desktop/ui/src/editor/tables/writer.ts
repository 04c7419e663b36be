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
    text = layOut(model);
    written.set(model, text);
  }
  return text;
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
  model.rows.forEach((row, r) => {
    if (row.prefix) lines.push(model.bodyIndent + row.prefix);
    const texts = entries[r]!.map((entry) => entry.text + " ".repeat(Math.max(0, room(entry) - widthOfEntry(entry))));
    let line = model.bodyIndent + texts.join(" & ");
    if (row.end) line += " " + row.end;
    else line = line.replace(/\s+$/, "");
    if (row.comment) line += " " + row.comment;
    lines.push(line);
    writeGap(lines, model.gaps[r + 1] ?? [], model.bodyIndent, false);
  });
  lines.push(model.footIndent + model.foot);
  return lines.join("\n");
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
