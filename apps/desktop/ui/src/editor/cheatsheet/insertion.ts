// Putting a cheat-sheet entry into the document: its template expanded with the first
// placeholder selected, placed on lines of its own when the cursor is in the preamble, and the
// packages and setup lines it needs added to the root's preamble.
import { addPackage, documentPreamble, findDocumentBegin, parsePreamble } from "../document/preamble";
import type { CheatEntry } from "./entries";

export interface Range {
  from: number;
  to: number;
}

export interface Expanded {
  text: string;
  selection: Range | null;
}

// "${name}" becomes name, the first one selected; tabs become two spaces.
export function expandTemplate(template: string): Expanded {
  let text = "";
  let selection: Range | null = null;
  for (let i = 0; i < template.length; i++) {
    const c = template[i]!;
    if (c === "$" && template[i + 1] === "{") {
      const close = template.indexOf("}", i + 2);
      if (close >= 0) {
        const name = template.slice(i + 2, close).replace(/\t/g, "  ");
        selection ??= { from: text.length, to: text.length + name.length };
        text += name;
        i = close;
        continue;
      }
    }
    text += c === "\t" ? "  " : c;
  }
  return { text, selection };
}

// Every non-empty line after the first gets the indent; the selection moves with its line.
export function indentTemplate(expanded: Expanded, indent: string): Expanded {
  if (!indent) return expanded;
  const lines = expanded.text.split("\n");
  let at = 0;
  let out = "";
  let selection = expanded.selection;
  lines.forEach((line, index) => {
    if (index > 0) {
      out += "\n";
      at += 1;
      if (line !== "") {
        if (selection && expanded.selection && expanded.selection.from >= at) {
          selection = { from: selection.from + indent.length, to: selection.to + indent.length };
        }
        out += indent;
      }
    }
    out += line;
    at += line.length;
  });
  return { text: out, selection };
}

export function lineIndent(text: string, position: number): string {
  const start = text.lastIndexOf("\n", position - 1) + 1;
  return /^[ \t]*/.exec(text.slice(start))![0];
}

export interface InsertionPoint extends Range {
  before: string;
  after: string;
}

export function insertionPoint(text: string, selection: Range, isRoot: boolean): InsertionPoint {
  const here = { from: selection.from, to: selection.to, before: "", after: "" };
  if (!isRoot) return here;
  const begin = findDocumentBegin(text);
  if (begin < 0) return here;
  const lineEnd = text.indexOf("\n", begin);
  const preambleEnd = lineEnd < 0 ? text.length : lineEnd;
  if (selection.from >= preambleEnd) return here;
  const end = text.lastIndexOf("\\end{document}");
  if (end < preambleEnd) return { from: text.length, to: text.length, before: "\n", after: "\n" };
  const lineStart = text.lastIndexOf("\n", end - 1) + 1;
  const between = text.slice(preambleEnd, lineStart);
  return { from: lineStart, to: lineStart, before: between.trim() === "" ? "" : "\n", after: "\n" };
}

// The root text with the entry's missing packages and setup lines in its preamble, or null
// when the preamble can't be read.
export function addEntryPreamble(rootText: string, entry: Pick<CheatEntry, "packages" | "setup">): string | null {
  const parsed = documentPreamble(rootText);
  if (!parsed) return null;
  const rest = rootText.slice(parsed.source.length);
  let preamble = parsed;
  for (const pkg of entry.packages) {
    if (preamble.packages.some((loaded) => loaded.name === pkg.name)) continue;
    preamble = parsePreamble(addPackage(preamble, pkg.name, pkg.options));
  }
  let source = preamble.source;
  const standing = new Set(source.split("\n").map((line) => line.trim()));
  for (const line of (entry.setup ?? "").split("\n")) {
    const trimmed = line.trim();
    if (!trimmed || standing.has(trimmed)) continue;
    if (source !== "" && !source.endsWith("\n")) source += "\n";
    source += `${trimmed}\n`;
    standing.add(trimmed);
  }
  return source + rest;
}

// Text that can't stand inside a table cell.
export function fitsInCell(text: string): boolean {
  return !/\n|\\begin\{|\\(?:part|chapter|section|subsection|subsubsection|paragraph|subparagraph)\*?\s*[[{]|\\item\b|\\caption\b|\\label\b|\\includegraphics\b|\\newpage\b|\\clearpage\b|\\\[|\$\$/.test(text);
}

export const cellRefusal = "This needs its own lines, so it can't go inside a table cell.";

export interface Insertion {
  from: number;
  to: number;
  insert: string;
  selection: Range;
}

// What inserting the entry does to the active file, or the refusal for a table cell.
export function planInsertion(
  entry: Pick<CheatEntry, "template" | "code">,
  document: string,
  selection: Range & { cell?: boolean },
  isRoot: boolean,
): Insertion | { refused: string } {
  const expanded = expandTemplate(entry.template ?? entry.code);
  if (selection.cell) {
    if (!fitsInCell(expanded.text)) return { refused: cellRefusal };
    const chosen = expanded.selection ?? { from: expanded.text.length, to: expanded.text.length };
    return { from: selection.from, to: selection.to, insert: expanded.text, selection: shift(chosen, selection.from) };
  }
  const point = insertionPoint(document, selection, isRoot);
  const indented = point.before ? expanded : indentTemplate(expanded, lineIndent(document, point.from));
  const insert = point.before + indented.text + point.after;
  const chosen = indented.selection ?? { from: indented.text.length, to: indented.text.length };
  return { from: point.from, to: point.to, insert, selection: shift(chosen, point.from + point.before.length) };
}

function shift(range: Range, by: number): Range {
  return { from: range.from + by, to: range.to + by };
}
