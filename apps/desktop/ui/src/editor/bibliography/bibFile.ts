// The strict reader and writer behind the .bib card editor: the file cut into entries and raw
// pieces with their exact offsets, and one fixed layout for writing an entry back.
import { bibtexPlainText } from "./bibtex";

export interface BibField {
  name: string;
  value: string;
  delimiter: "{" | '"' | "";
}

export interface BibEntryItem {
  kind: "entry";
  type: string;
  key: string;
  fields: BibField[];
  from: number;
  to: number;
}

export interface BibRawItem {
  kind: "raw";
  text: string;
  broken: boolean;
  from: number;
  to: number;
}

export type BibItem = BibEntryItem | BibRawItem;

export interface BibEntryEdit {
  type: string;
  key: string;
  fields: BibField[];
}

export const entryTypes: readonly { type: string; label: string; fields: readonly string[] }[] = [
  { type: "article", label: "Journal article", fields: ["author", "title", "journal", "year", "volume", "number", "pages", "doi"] },
  { type: "book", label: "Book", fields: ["author", "title", "publisher", "year", "address", "edition", "isbn"] },
  { type: "inproceedings", label: "Conference paper", fields: ["author", "title", "booktitle", "year", "pages", "publisher", "doi"] },
  { type: "incollection", label: "Book chapter", fields: ["author", "title", "booktitle", "editor", "publisher", "year", "pages"] },
  { type: "inbook", label: "Part of a book", fields: ["author", "title", "chapter", "publisher", "year", "pages"] },
  { type: "phdthesis", label: "PhD thesis", fields: ["author", "title", "school", "year", "url"] },
  { type: "mastersthesis", label: "Master's thesis", fields: ["author", "title", "school", "year", "url"] },
  { type: "techreport", label: "Report", fields: ["author", "title", "institution", "year", "number", "url"] },
  { type: "online", label: "Website", fields: ["author", "title", "url", "urldate", "year"] },
  { type: "manual", label: "Manual", fields: ["title", "organization", "year", "edition", "url"] },
  { type: "proceedings", label: "Proceedings", fields: ["title", "editor", "publisher", "year"] },
  { type: "unpublished", label: "Unpublished", fields: ["author", "title", "note", "year"] },
  { type: "misc", label: "Other", fields: ["author", "title", "howpublished", "year", "url", "note"] },
];

const otherTypeLabels: Record<string, string> = {
  conference: "Conference paper",
  thesis: "Thesis",
  report: "Report",
  electronic: "Website",
  www: "Website",
  booklet: "Booklet",
  software: "Software",
  dataset: "Dataset",
  collection: "Collection",
  patent: "Patent",
  periodical: "Periodical",
};

const fieldLabels: Record<string, string> = {
  author: "Authors",
  editor: "Editors",
  booktitle: "Book title",
  journaltitle: "Journal",
  howpublished: "Published as",
  isbn: "ISBN",
  issn: "ISSN",
  doi: "DOI",
  url: "URL",
  urldate: "Accessed",
  eprint: "ePrint",
  eprinttype: "ePrint type",
  archiveprefix: "Archive",
  primaryclass: "Category",
  pmid: "PubMed ID",
  langid: "Language",
};

export const suggestedFieldNames: readonly string[] = [
  "author", "title", "year", "journal", "booktitle", "publisher", "editor", "volume", "number", "pages", "edition",
  "address", "school", "institution", "organization", "series", "chapter", "month", "note", "doi", "url", "urldate",
  "isbn", "issn", "eprint", "abstract", "keywords", "howpublished",
];

const capitalised = (text: string) => {
  const lower = text.toLowerCase();
  return lower.charAt(0).toUpperCase() + lower.slice(1);
};

export function typeLabel(type: string): string {
  const lower = type.toLowerCase();
  return entryTypes.find((row) => row.type === lower)?.label ?? otherTypeLabels[lower] ?? capitalised(type);
}

export function defaultFields(type: string): readonly string[] {
  const lower = type.toLowerCase();
  return (entryTypes.find((row) => row.type === lower) ?? entryTypes[entryTypes.length - 1]!).fields;
}

export function fieldLabel(name: string): string {
  return fieldLabels[name.toLowerCase()] ?? capitalised(name);
}

// ---- Splitting ----

const itemHead = /@\s*([A-Za-z][\w-]*)\s*([{(])/y;
const keyPattern = /^\s*([^\s,{}()"#=]*)\s*(,|$)/;
const rawTypes = new Set(["comment", "string", "preamble"]);

function atLineStart(text: string, at: number): boolean {
  const lineStart = text.lastIndexOf("\n", at - 1) + 1;
  return text.slice(lineStart, at).trim() === "";
}

// The end of an entry that was never closed: just before the next line that starts with @.
function unclosedEnd(text: string, at: number): number {
  const next = /\n[ \t]*@/g;
  next.lastIndex = at + 1;
  const match = next.exec(text);
  let end = match ? match.index : text.length;
  while (end > at && /\s/.test(text[end - 1]!)) end--;
  return end;
}

function broken(text: string, from: number, to: number): BibRawItem {
  return { kind: "raw", text: text.slice(from, to), broken: true, from, to };
}

function readItemAt(text: string, at: number): BibItem | null {
  itemHead.lastIndex = at;
  const head = itemHead.exec(text);
  if (!head) return null;
  const open = itemHead.lastIndex - 1;
  const parenthesis = head[2] === "(";
  let depth = 0;
  let close = -1;
  for (let i = open + 1; i < text.length && close < 0; i++) {
    const c = text[i];
    if (c === "{") depth++;
    else if (c === "}") {
      if (depth > 0) depth--;
      else if (parenthesis) return broken(text, at, unclosedEnd(text, at));
      else close = i;
    } else if (c === ")" && depth === 0 && parenthesis) close = i;
    else if (c === "@" && depth === 0 && atLineStart(text, i)) break;
  }
  if (close < 0) return broken(text, at, unclosedEnd(text, at));
  const to = close + 1;
  const type = head[1]!;
  if (rawTypes.has(type.toLowerCase())) return { kind: "raw", text: text.slice(at, to), broken: false, from: at, to };
  const body = text.slice(open + 1, close);
  const key = keyPattern.exec(body);
  if (!key) return broken(text, at, to);
  const fields = key[2] === "," ? readFields(body, key[0].length) : [];
  if (fields === null) return broken(text, at, to);
  return { kind: "entry", type, key: key[1]!, fields, from: at, to };
}

const fieldNamePattern = /([^\s,={}"#()]+)\s*=/y;
const bareWord = /[^\s,#{}"()=]+/y;
const blanks = /\s*/y;

function skipBlanks(body: string, position: number): number {
  blanks.lastIndex = position;
  blanks.exec(body);
  return blanks.lastIndex;
}

// The end of one value piece at `position`, or -1 when it can't be read.
function pieceEnd(body: string, position: number): number {
  const c = body[position];
  if (c === "{" || c === '"') {
    let depth = 0;
    for (let i = position; i < body.length; i++) {
      const d = body[i];
      if (d === "{") depth++;
      else if (d === "}") {
        depth--;
        if (depth === 0 && c === "{") return i + 1;
        if (depth < 0) return -1;
      } else if (d === '"' && c === '"' && i > position && depth === 0) return i + 1;
    }
    return -1;
  }
  bareWord.lastIndex = position;
  return bareWord.exec(body) ? bareWord.lastIndex : -1;
}

function readFields(body: string, start: number): BibField[] | null {
  const fields: BibField[] = [];
  let position = start;
  for (;;) {
    position = skipBlanks(body, position);
    if (position >= body.length) return fields;
    fieldNamePattern.lastIndex = position;
    const name = fieldNamePattern.exec(body);
    if (!name) return null;
    const valueStart = skipBlanks(body, fieldNamePattern.lastIndex);
    let end = valueStart;
    let pieces = 0;
    for (;;) {
      const next = pieceEnd(body, skipBlanks(body, end));
      if (next < 0) return null;
      end = next;
      pieces++;
      const after = skipBlanks(body, end);
      if (body[after] !== "#") break;
      end = after + 1;
    }
    const first = body[valueStart];
    fields.push(
      pieces === 1 && (first === "{" || first === '"')
        ? { name: name[1]!, value: body.slice(valueStart + 1, end - 1), delimiter: first }
        : { name: name[1]!, value: body.slice(valueStart, end), delimiter: "" },
    );
    position = skipBlanks(body, end);
    if (position >= body.length) return fields;
    if (body[position] !== ",") return null;
    position++;
  }
}

export function splitBibFile(text: string): BibItem[] {
  const items: BibItem[] = [];
  let previousEnd = 0;
  const pushRaw = (from: number, to: number) => {
    const piece = text.slice(from, to);
    if (piece.trim() === "") return;
    const start = from + (piece.length - piece.trimStart().length);
    const end = to - (piece.length - piece.trimEnd().length);
    items.push({ kind: "raw", text: text.slice(start, end), broken: false, from: start, to: end });
  };
  let position = 0;
  for (;;) {
    const at = text.indexOf("@", position);
    if (at < 0) break;
    const lineStart = text.lastIndexOf("\n", at - 1) + 1;
    if (text.slice(lineStart, at).trimStart().startsWith("%")) {
      position = at + 1;
      continue;
    }
    const item = readItemAt(text, at);
    if (!item) {
      position = at + 1;
      continue;
    }
    pushRaw(previousEnd, at);
    items.push(item);
    position = previousEnd = item.to;
  }
  pushRaw(previousEnd, text.length);
  return items;
}

// ---- Writing ----

function quoteAtDepthZero(value: string): boolean {
  let depth = 0;
  for (const c of value) {
    if (c === "{") depth++;
    else if (c === "}") depth--;
    else if (c === '"' && depth === 0) return true;
  }
  return false;
}

function writtenValue({ value, delimiter }: BibField): string {
  if (delimiter === "") return /^[A-Za-z0-9_.:+-]+$/.test(value) || /\s#\s/.test(value) ? value : `{${value}}`;
  if (delimiter === '"' && !quoteAtDepthZero(value)) return `"${value}"`;
  return `{${value}}`;
}

export function writeBibEntry(entry: BibEntryEdit): string {
  const width = Math.max(0, ...entry.fields.map((field) => field.name.length));
  const lines = entry.fields.map((field) => `  ${field.name.padEnd(width)} = ${writtenValue(field)},`);
  return `@${entry.type}{${entry.key},\n${lines.length > 0 ? `${lines.join("\n")}\n` : ""}}`;
}

// ---- Checks ----

export const isValidBibKey = (key: string) => /^[^\s,{}()"#=%\\~]+$/.test(key);
export const isValidFieldName = (name: string) => /^[A-Za-z][\w-]*$/.test(name);

// Every brace counts, an escaped one too: the readers of the file and BibTeX itself count them
// that way, so a value like `a \{ b` written in braces would swallow the rest of the file.
export function bracesBalance(value: string): boolean {
  let depth = 0;
  for (const c of value) {
    if (c === "{") depth++;
    else if (c === "}" && --depth < 0) return false;
  }
  return depth === 0;
}

export type EntryProblem = "key" | "field" | null;

export function entryProblem(entry: BibEntryEdit): EntryProblem {
  if (!isValidBibKey(entry.key)) return "key";
  if (entry.fields.some((field) => !isValidFieldName(field.name) || !bracesBalance(field.value))) return "field";
  return null;
}

export function keyNote(key: string, otherKeys: ReadonlySet<string>): { text: string; warning: boolean } | null {
  if (key === "") return { text: "Every reference needs a key.", warning: false };
  if (!isValidBibKey(key)) return { text: "Keys can't contain spaces, commas, braces or quotes.", warning: false };
  if (otherKeys.has(key)) return { text: "Another reference already uses this key.", warning: true };
  return null;
}

// ---- Keys ----

export function uniqueBibKey(base: string, keys: ReadonlySet<string>): string {
  if (!keys.has(base)) return base;
  for (let c = 97; c <= 122; c++) {
    const key = base + String.fromCharCode(c);
    if (!keys.has(key)) return key;
  }
  for (let n = 2; ; n++) if (!keys.has(`${base}-${n}`)) return `${base}-${n}`;
}

// Splits at a separator pattern (matched at each position) outside braces.
function splitTopLevel(text: string, separator: RegExp): string[] {
  const sticky = new RegExp(separator.source, separator.flags.includes("y") ? separator.flags : `${separator.flags}y`);
  const pieces: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "{") depth++;
    else if (c === "}") depth--;
    else if (depth === 0) {
      sticky.lastIndex = i;
      const match = sticky.exec(text);
      if (match && match[0].length > 0) {
        pieces.push(text.slice(start, i));
        start = i + match[0].length;
        i = start - 1;
      }
    }
  }
  pieces.push(text.slice(start));
  return pieces;
}

const nameSeparator = /\s+and\s+/i;

export function suggestBibKey(authorValue: string, yearValue: string): string | null {
  const name = splitTopLevel(authorValue, nameSeparator)[0]!.trim();
  const year = /\d{4}/.exec(yearValue)?.[0];
  if (name === "" || !year) return null;
  const pieces = splitTopLevel(name, /,/);
  const family = pieces.length > 1 ? pieces[0]! : name.split(/\s+/).pop()!;
  const folded = bibtexPlainText(family)
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]/g, "");
  return folded === "" ? null : folded + year;
}

// ---- Display ----

function displayName(name: string): string {
  const pieces = splitTopLevel(name.trim(), /,\s*/).map(bibtexPlainText);
  if (pieces.length === 2) return `${pieces[1]} ${pieces[0]}`;
  if (pieces.length >= 3) return `${pieces[2]} ${pieces[0]}, ${pieces[1]}`;
  return pieces[0]!;
}

export function bibDisplayNames(value: string): string {
  const names = splitTopLevel(value.trim(), nameSeparator).filter((name) => name.trim() !== "");
  if (names.length > 0 && names[names.length - 1]!.trim().toLowerCase() === "others") {
    return `${names.slice(0, -1).map(displayName).join(", ")} et al.`;
  }
  const shown = names.map(displayName);
  if (shown.length <= 2) return shown.join(" and ");
  return `${shown.slice(0, -1).join(", ")} and ${shown[shown.length - 1]}`;
}

export function bibDisplayValue(fieldName: string, value: string): string {
  const name = fieldName.toLowerCase();
  if (name === "author" || name === "editor") return bibDisplayNames(value);
  if (name === "pages") return bibtexPlainText(value).replace(/\s*-+\s*/g, "\u2013");
  if (name === "url" || name === "doi") return value.replace(/\\([_%&#])/g, "$1").trim();
  return bibtexPlainText(value);
}

export function bibSearchText(entry: BibEntryItem): string {
  return [entry.key, entry.type, ...entry.fields.map((field) => bibDisplayValue(field.name, field.value))].join(" ").toLowerCase();
}
