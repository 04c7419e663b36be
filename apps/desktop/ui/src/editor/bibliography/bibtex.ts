// The forgiving reader of .bib texts for citations: key → a small display-ready record. It
// never fails; what it cannot read it skips, and only author names keep their TeX markup.

export interface BibtexEntry {
  key: string;
  type: string;
  authors: string[];
  year: string;
  title: string;
  doi: string | null;
  eprint: string | null;
  container: string;
  publisher: string;
  volume: string;
  pages: string;
}

const accentMarks: Record<string, string> = {
  "'": "\u0301",
  "`": "\u0300",
  "^": "\u0302",
  '"': "\u0308",
  "~": "\u0303",
  "=": "\u0304",
  ".": "\u0307",
  c: "\u0327",
  v: "\u030C",
  u: "\u0306",
  H: "\u030B",
};

const namedLetters: Record<string, string> = {
  TeX: "TeX",
  LaTeX: "LaTeX",
  LaTeXe: "LaTeX2e",
  BibTeX: "BibTeX",
  XeTeX: "XeTeX",
  LuaTeX: "LuaTeX",
  ConTeXt: "ConTeXt",
  ss: "ß",
  o: "ø",
  O: "Ø",
  ae: "æ",
  AE: "Æ",
  aa: "å",
  AA: "Å",
  l: "ł",
  L: "Ł",
  i: "ı",
};

const particles = new Set(["von", "van", "der", "de", "la", "du", "di", "da", "den", "ter", "zu"]);

const namedLetterPattern = /\\(TeX|LaTeXe|LaTeX|BibTeX|XeTeX|LuaTeX|ConTeXt|ss|ae|AE|aa|AA|o|O|l|L|i)(?![A-Za-z])\s*(\{\})?/g;
const symbolAccentPattern = /\\(['`^"~=.])\s*\{?([A-Za-z])\}?/g;
const letterAccentPattern = /\\([cvuH])\s*\{([A-Za-z])\}/g;

export function foldTexAccents(text: string): string {
  if (!text.includes("\\")) return text;
  const folded = text
    .replace(namedLetterPattern, (_m, name: string) => namedLetters[name]!)
    .replace(symbolAccentPattern, (_m, accent: string, letter: string) => letter + accentMarks[accent]!)
    .replace(letterAccentPattern, (_m, accent: string, letter: string) => letter + accentMarks[accent]!);
  // Text of ASCII letters alone is already composed.
  return /[^\x00-\x7f]/.test(folded) ? folded.normalize("NFC") : folded;
}

export function bibtexPlainText(text: string): string {
  // Most values hold no markup at all.
  if (!/[\\{}~]/.test(text)) return /[^\S ]| {2}|^ | $/.test(text) ? text.replace(/\s+/g, " ").trim() : text;
  return stripMarkup(foldTexAccents(text));
}

// White space as regular expressions read \s.
function isSpaceCode(c: number): boolean {
  if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
  if (c < 160) return false;
  return c === 160 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}

const isAsciiLetter = (c: number) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122);

// In one pass: commands (a backslash and letters, with the blanks after them) and braces
// removed, "~" read as a blank, blanks collapsed to one space and trimmed. Most titles and
// names hold some markup, so this runs for nearly every entry of a large file.
function stripMarkup(text: string): string {
  // Pieces joined at the end make one flat string; appending would keep a rope of slices.
  const pieces: string[] = [];
  let blank = false;
  let start = -1;
  const keep = (end: number) => {
    if (start < 0) return;
    if (blank && pieces.length > 0) pieces.push(" ");
    blank = false;
    pieces.push(text.slice(start, end));
    start = -1;
  };
  for (let i = 0; i < text.length; ) {
    const c = text.charCodeAt(i);
    if (c === 123 || c === 125) {
      keep(i);
      i++;
    } else if (c === 126 || isSpaceCode(c)) {
      keep(i);
      blank = true;
      i++;
    } else if (c === 92 && i + 1 < text.length && isAsciiLetter(text.charCodeAt(i + 1))) {
      keep(i);
      i += 2;
      while (i < text.length && isAsciiLetter(text.charCodeAt(i))) i++;
      while (i < text.length && isSpaceCode(text.charCodeAt(i))) i++;
    } else {
      if (start < 0) start = i;
      i++;
    }
  }
  keep(text.length);
  return pieces.join("");
}

const isSpace = (c: string | undefined) => c !== undefined && /\s/.test(c);

// Names separated by a lower-case "and" between blanks at brace depth zero.
export function splitBibtexNames(text: string): string[] {
  const names: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "{") depth++;
    else if (c === "}") depth--;
    else if (depth === 0 && c === "a" && text.startsWith("and", i) && isSpace(text[i - 1]) && isSpace(text[i + 3])) {
      names.push(text.slice(start, i));
      start = i + 3;
      i += 2;
    }
  }
  names.push(text.slice(start));
  const kept: string[] = [];
  for (const name of names) {
    const trimmed = name.trim();
    if (trimmed !== "") kept.push(trimmed);
  }
  // An exact copy: an array grown by push keeps spare room, and parsed entries keep theirs.
  return kept.slice();
}

// Splits at `separator` characters outside braces; braces stay in the pieces.
export function splitOutsideBraces(text: string, separator: RegExp): string[] {
  const pieces: string[] = [];
  let depth = 0;
  let piece = "";
  for (const c of text) {
    if (c === "{") depth++;
    else if (c === "}") depth--;
    if (depth === 0 && separator.test(c)) {
      pieces.push(piece);
      piece = "";
    } else piece += c;
  }
  pieces.push(piece);
  return pieces;
}

export function isBracedWhole(name: string): boolean {
  return /^\{[^{}]*\}$/.test(name);
}

export function isNameParticle(word: string): boolean {
  return particles.has(word.toLowerCase());
}

// Sorting, labels and citations read the same few names again for every entry.
const familyNames = new Map<string, string>();
const familyNamesLimit = 5000;

export function bibtexFamilyName(name: string): string {
  let family = familyNames.get(name);
  if (family === undefined) {
    if (familyNames.size >= familyNamesLimit) familyNames.clear();
    family = readFamilyName(name);
    familyNames.set(name, family);
  }
  return family;
}

function readFamilyName(name: string): string {
  const trimmed = name.trim();
  if (isBracedWhole(trimmed)) return bibtexPlainText(trimmed);
  const comma = commaOutsideBraces(trimmed);
  if (comma >= 0) return bibtexPlainText(trimmed.slice(0, comma));
  const words = splitOutsideBraces(trimmed, /\s/).filter((word) => word !== "");
  let start = words.length - 1;
  while (start > 1 && isNameParticle(words[start - 1]!)) start--;
  return bibtexPlainText(words.slice(Math.max(start, 0)).join(" "));
}

function commaOutsideBraces(text: string): number {
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "{") depth++;
    else if (c === "}") depth--;
    else if (c === "," && depth === 0) return i;
  }
  return -1;
}

export function bibtexShortLabel(entry: Pick<BibtexEntry, "authors" | "year" | "title" | "key">): string {
  const names = entry.authors.map(bibtexFamilyName);
  let label: string;
  if (names.length === 0) label = entry.title || entry.key;
  else if (names.length === 1) label = names[0]!;
  else if (names.length === 2) label = `${names[0]} and ${names[1]}`;
  else label = `${names[0]} et al.`;
  return entry.year ? `${label} ${entry.year}` : label;
}

const whitespace = /\s*/y;
// A closing parenthesis also ends a bare value, so the last field of an entry written with
// parentheses doesn't take the entry's closing delimiter.
const bareValue = /[^,})\s]*/y;

// One field value from `position`: braced, quoted or bare. Backslashes escape nothing here,
// as in BibTeX itself.
export function readBibtexValue(text: string, position: number): { value: string; end: number } {
  whitespace.lastIndex = position;
  whitespace.exec(text);
  const start = whitespace.lastIndex;
  const open = text[start];
  if (open === "{") {
    let depth = 0;
    for (let i = start; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c === 123) depth++;
      else if (c === 125 && --depth === 0) return { value: text.slice(start + 1, i), end: i + 1 };
    }
    return { value: text.slice(start + 1), end: text.length };
  }
  if (open === '"') {
    let depth = 0;
    for (let i = start + 1; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c === 123) depth++;
      else if (c === 125) depth--;
      else if (c === 34 && depth === 0) return { value: text.slice(start + 1, i), end: i + 1 };
    }
    return { value: text.slice(start + 1), end: text.length };
  }
  bareValue.lastIndex = start;
  bareValue.exec(text);
  return { value: text.slice(start, bareValue.lastIndex), end: bareValue.lastIndex };
}

const fieldName = /\s*([a-zA-Z_-]+)\s*=/y;
const fieldComma = /\s*,/y;
const ignoredTypes = new Set(["comment", "string", "preamble"]);

export function parseBibtex(text: string): Map<string, BibtexEntry> {
  const entries = new Map<string, BibtexEntry>();
  // Types, people, years, journals and publishers repeat across a file: each is kept once.
  const seen = new Map<string, string>();
  const shared = (value: string) => {
    const known = seen.get(value);
    if (known !== undefined) return known;
    seen.set(value, value);
    return value;
  };
  const entryStart = /@([a-zA-Z]+)\s*[{(]\s*([^,\s]+)\s*,/g;
  let match: RegExpExecArray | null;
  while ((match = entryStart.exec(text)) !== null) {
    const type = match[1]!.toLowerCase();
    if (ignoredTypes.has(type)) continue;
    const fields = new Map<string, string>();
    let position = entryStart.lastIndex;
    for (;;) {
      fieldName.lastIndex = position;
      const name = fieldName.exec(text);
      if (name === null) break;
      const { value, end } = readBibtexValue(text, fieldName.lastIndex);
      fields.set(name[1]!.toLowerCase(), value);
      position = end;
      fieldComma.lastIndex = position;
      if (fieldComma.exec(text) === null) break;
      position = fieldComma.lastIndex;
    }
    entryStart.lastIndex = Math.max(position, entryStart.lastIndex);
    const key = match[2]!;
    entries.set(key, makeEntry(key, type, fields, shared));
  }
  return entries;
}

function firstPresent(fields: Map<string, string>, names: readonly string[]): string | undefined {
  for (const name of names) {
    const value = fields.get(name);
    if (value !== undefined) return value;
  }
  return undefined;
}

function identifier(value: string | undefined): string | null {
  const trimmed = value?.trim().toLowerCase();
  return trimmed ? trimmed : null;
}

const plain = (value: string | undefined) => (value === undefined ? "" : bibtexPlainText(value));

function makeEntry(key: string, type: string, fields: Map<string, string>, shared: (value: string) => string): BibtexEntry {
  const names = firstPresent(fields, ["author", "editor"]);
  const year = fields.get("year");
  const date = fields.get("date");
  const authors = names === undefined ? [] : splitBibtexNames(names);
  for (let i = 0; i < authors.length; i++) authors[i] = shared(authors[i]!);
  const pages = plain(fields.get("pages"));
  return {
    key,
    type: shared(type),
    authors,
    year: shared(year !== undefined ? plain(year) : date !== undefined ? plain(date.slice(0, 4)) : ""),
    title: plain(fields.get("title")),
    doi: identifier(fields.get("doi")),
    eprint: identifier(fields.get("eprint")),
    container: shared(plain(firstPresent(fields, ["journal", "journaltitle", "booktitle"]))),
    publisher: shared(plain(firstPresent(fields, ["publisher", "school", "institution", "organization"]))),
    volume: shared(plain(fields.get("volume"))),
    pages: shared(pages.includes("--") ? pages.replace(/-+/g, "-") : pages),
  };
}
