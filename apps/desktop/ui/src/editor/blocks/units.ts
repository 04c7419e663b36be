// The units the gutter and the block menu act on (top-level blocks, headings with their label
// line, paragraphs) and the moves over them: remove, move, swap with a neighbour, duplicate.
import type { Block } from "./types";

export interface BlockUnit {
  kind: "block" | "heading" | "paragraph";
  from: number;
  // End of the unit's last line, before its line break.
  to: number;
  block: number;
}

export interface UnitChange {
  from: number;
  to: number;
  insert: string;
}

const documentLine = /^[^\S\n]*\\(?:begin|end)\{document\}/;
export const headingLine = /^[^\S\n]*\\(part|chapter|section|subsection|subsubsection|paragraph)(\*?)(\[[^\]\n]*\])?\{(.*)\}[^\S\n]*(\\label\{[^{}\n]*\}[^\S\n]*)?(?:%.*)?$/;
export const labelOnlyLine = /^[^\S\n]*\\label\{[^{}\n]*\}[^\S\n]*$/;
const scaffoldsLeftOut = new Set(["begin-document", "end-document", "label"]);

// The position after the \begin{document} line, or 0.
export function bodyStartOf(text: string): number {
  const match = /^[^\S\n]*\\begin\{document\}.*$/m.exec(text);
  if (!match) return 0;
  const end = match.index + match[0].length;
  return end < text.length ? end + 1 : end;
}

export function textUnits(text: string, blocks: readonly Block[], bodyStart: number): BlockUnit[] {
  const starts = new Map<number, number>();
  blocks.forEach((block, index) => {
    if (block.parent !== -1 || scaffoldsLeftOut.has(block.scaffold ?? "")) return;
    const lineStart = text.lastIndexOf("\n", block.from - 1) + 1;
    if (!starts.has(lineStart)) starts.set(lineStart, index);
  });
  const units: BlockUnit[] = [];
  let open: BlockUnit | null = null;
  const close = () => {
    if (open) units.push(open);
    open = null;
  };
  let at = text.lastIndexOf("\n", Math.max(0, bodyStart) - 1) + 1;
  while (at <= text.length) {
    const breakAt = text.indexOf("\n", at);
    const end = breakAt < 0 ? text.length : breakAt;
    const line = text.slice(at, end);
    const next = end + 1;
    if (at < bodyStart || line.trim() === "" || documentLine.test(line)) {
      close();
    } else if (starts.has(at)) {
      close();
      const index = starts.get(at)!;
      const block = blocks[index]!;
      const unitTo = Math.max(lineEndOf(text, Math.min(Math.max(block.to, at), text.length)), end);
      units.push({ kind: "block", from: at, to: unitTo, block: index });
      if (unitTo >= text.length) break;
      at = unitTo + 1;
      continue;
    } else if (headingLine.test(line)) {
      close();
      let to = end;
      if (breakAt >= 0) {
        const following = text.indexOf("\n", next);
        const nextLine = text.slice(next, following < 0 ? text.length : following);
        if (labelOnlyLine.test(nextLine)) to = following < 0 ? text.length : following;
      }
      units.push({ kind: "heading", from: at, to, block: -1 });
      if (to >= text.length) break;
      at = to + 1;
      continue;
    } else if (open) {
      (open as BlockUnit).to = end;
    } else {
      open = { kind: "paragraph", from: at, to: end, block: -1 };
    }
    if (breakAt < 0) break;
    at = next;
  }
  close();
  return units;
}

function lineEndOf(text: string, at: number): number {
  const end = text.indexOf("\n", at);
  return end < 0 ? text.length : end;
}

export function unitAt(units: readonly BlockUnit[], position: number): BlockUnit | null {
  let low = 0;
  let high = units.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const unit = units[middle]!;
    if (unit.to < position) low = middle + 1;
    else if (unit.from > position) high = middle - 1;
    else return unit;
  }
  return null;
}

const isBlank = (line: string) => line.trim() === "";

// The line that ends right before `at` (a line start), or null at the top.
function lineBefore(text: string, at: number): string | null {
  if (at <= 0) return null;
  const start = text.lastIndexOf("\n", at - 2) + 1;
  return text.slice(start, at - 1);
}

function lineFrom(text: string, at: number): string {
  return text.slice(at, lineEndOf(text, at));
}

export function removeUnit(text: string, unit: BlockUnit): UnitChange {
  if (unit.to >= text.length) {
    let start = Math.max(unit.from - 1, 0);
    while (start > 0) {
      const lineStart = text.lastIndexOf("\n", start - 1) + 1;
      // A blank first line of the text stays.
      if (lineStart === 0 || !isBlank(text.slice(lineStart, start))) break;
      start = lineStart - 1;
    }
    return { from: start, to: text.length, insert: "" };
  }
  let to = unit.to + 1;
  const above = lineBefore(text, unit.from);
  if (above !== null && isBlank(above) && to < text.length) {
    const belowEnd = lineEndOf(text, to);
    if (isBlank(text.slice(to, belowEnd)) && belowEnd < text.length) to = belowEnd + 1;
  }
  return { from: unit.from, to, insert: "" };
}

function insertedText(text: string, unit: BlockUnit, position: number): string {
  const body = text.slice(unit.from, unit.to);
  const atOpenEnd = position === text.length && text.length > 0 && !text.endsWith("\n");
  let insert = `${body}\n`;
  if (unit.kind !== "block") {
    const before = atOpenEnd ? lineFrom(text, text.lastIndexOf("\n", position - 1) + 1) : lineBefore(text, position);
    if (before !== null && !isBlank(before)) insert = `\n${insert}`;
    if (position < text.length && !isBlank(lineFrom(text, position))) insert += "\n";
  }
  if (atOpenEnd) insert = `\n${insert.slice(0, -1)}`;
  return insert;
}

export function moveUnit(text: string, unit: BlockUnit, position: number): UnitChange[] {
  const at = Math.min(Math.max(position, 0), text.length);
  const removal = removeUnit(text, unit);
  if ((at >= removal.from && at <= removal.to) || (at >= unit.from && at <= unit.to + 1)) return [];
  const insertion = { from: at, to: at, insert: insertedText(text, unit, at) };
  return removal.from < at ? [removal, insertion] : [insertion, removal];
}

// The position of the moved text's start after the changes, given positions in the old text.
export function movedStart(changes: readonly UnitChange[]): number {
  const insertion = changes.find((change) => change.insert !== "")!;
  const removal = changes.find((change) => change.insert === "")!;
  return removal.from < insertion.from ? insertion.from - (removal.to - removal.from) : insertion.from;
}

export function swapUnit(text: string, units: readonly BlockUnit[], position: number, direction: "up" | "down"): { changes: UnitChange[]; cursor: number } | null {
  const unit = unitAt(units, position);
  if (!unit) return null;
  const index = units.indexOf(unit);
  const neighbour = units[direction === "up" ? index - 1 : index + 1];
  if (!neighbour) return null;
  const target = direction === "up" ? neighbour.from : Math.min(neighbour.to + 1, text.length);
  const changes = moveUnit(text, unit, target);
  if (changes.length === 0) return null;
  const insertion = changes.find((change) => change.insert !== "")!;
  const leading = /^\n*/.exec(insertion.insert)![0].length;
  return { changes, cursor: movedStart(changes) + leading + (position - unit.from) };
}

export function duplicateUnit(text: string, unit: BlockUnit): { changes: UnitChange[]; start: number } {
  const body = text.slice(unit.from, unit.to);
  const copy = body.replace(/\\label\{([^{}\n]*)\}/g, (_whole, name: string) => {
    let n = 2;
    while (text.includes(`\\label{${name}-${n}}`) || body.includes(`\\label{${name}-${n}}`)) n++;
    return `\\label{${name}-${n}}`;
  });
  const breaks = unit.kind === "block" ? "\n" : "\n\n";
  return { changes: [{ from: unit.to, to: unit.to, insert: breaks + copy }], start: unit.to + breaks.length };
}
