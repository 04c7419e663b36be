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

// The three replacements in order; `foldTexAccents` gives the same in one pass except where an
// accent stands before another command, which these read after that command is replaced.
function foldTexAccentsByPatterns(text: string): string {
  const folded = text
    .replace(namedLetterPattern, (_m, name: string) => namedLetters[name]!)
    .replace(symbolAccentPattern, (_m, accent: string, letter: string) => letter + accentMarks[accent]!)
    .replace(letterAccentPattern, (_m, accent: string, letter: string) => letter + accentMarks[accent]!);
  // Text of ASCII letters alone is already composed.
  return /[^\x00-\x7f]/.test(folded) ? folded.normalize("NFC") : folded;
}

const namedLetterMap = new Map(Object.entries(namedLetters));
const symbolAccents = "'`^\"~=.";
const letterAccents = "cvuH";

export function foldTexAccents(text: string): string {
  let backslash = text.indexOf("\\");
  if (backslash < 0) return text;
  const pieces: string[] = [];
  let copied = 0;
  let composed = false;
  const put = (from: number, replacement: string, to: number) => {
    pieces.push(text.slice(copied, from), replacement);
    copied = to;
  };
  while (backslash >= 0) {
    let next = backslash + 1;
    const mark = next < text.length ? symbolAccents.indexOf(text[next]!) : -1;
    if (mark >= 0) {
      // \'e, \' e, \'{e}: a letter, maybe braced.
      let at = skipSpace(text, next + 1);
      if (text.charCodeAt(at) === 123) at++;
      const letter = text.charCodeAt(at);
      if (letter === 92) return foldTexAccentsByPatterns(text);
      if (isAsciiLetter(letter)) {
        const end = text.charCodeAt(at + 1) === 125 ? at + 2 : at + 1;
        put(backslash, text[at]! + accentMarks[text[next]!]!, end);
        composed = true;
        next = end;
      }
    } else {
      let end = next;
      while (end < text.length && isAsciiLetter(text.charCodeAt(end))) end++;
      const name = text.slice(next, end);
      const named = namedLetterMap.get(name);
      if (named !== undefined) {
        // The blanks and an empty group after the name go with it.
        let after = skipSpace(text, end);
        if (text.charCodeAt(after) === 123 && text.charCodeAt(after + 1) === 125) after += 2;
        put(backslash, named, after);
        if (named.charCodeAt(0) > 127) composed = true;
        next = after;
      } else if (end === next + 1 && letterAccents.includes(name)) {
        // \c{c}: only a braced letter.
        const open = skipSpace(text, end);
        if (text.charCodeAt(open) === 123 && isAsciiLetter(text.charCodeAt(open + 1)) && text.charCodeAt(open + 2) === 125) {
          put(backslash, text[open + 1]! + accentMarks[name]!, open + 3);
          composed = true;
          next = open + 3;
        }
      } else if (end > next) next = end;
    }
    backslash = text.indexOf("\\", next);
  }
  if (pieces.length === 0) return text;
  pieces.push(text.slice(copied));
  const folded = pieces.join("");
  // Text of ASCII letters alone is already composed.
  return composed || /[^\x00-\x7f]/.test(folded) ? folded.normalize("NFC") : folded;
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

// Commands (a backslash and letters, with the blanks after them) and braces removed, "~" read
// as a blank, blanks collapsed to one space and trimmed. Most titles and names hold some markup,
// so this runs for nearly every entry of a large file: the regular expressions run as compiled
// code from their first use, where a loop over the characters starts out interpreted.
const markupPattern = /\\[A-Za-z]+\s*|[{}]/g;
const blanksPattern = /[\s~]+/g;

function stripMarkup(text: string): string {
  return text.replace(markupPattern, "").replace(blanksPattern, " ").trim();
}

// Names separated by a lower-case "and" between blanks at brace depth zero.
export function splitBibtexNames(text: string): string[] {
  const names: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 123) depth++;
    else if (c === 125) depth--;
    else if (
      depth === 0 &&
      c === 97 &&
      text.charCodeAt(i + 1) === 110 &&
      text.charCodeAt(i + 2) === 100 &&
      i > 0 &&
      isSpaceCode(text.charCodeAt(i - 1)) &&
      isSpaceCode(text.charCodeAt(i + 3))
    ) {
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

// Where the last value read by `skipValue` starts and stops, so skipping a field the record
// doesn't keep allocates nothing.
let valueStart = 0;
let valueStop = 0;

function skipSpace(text: string, position: number): number {
  while (position < text.length && isSpaceCode(text.charCodeAt(position))) position++;
  return position;
}

// One field value from `position`: braced, quoted or bare; returns where it ends. Backslashes
// escape nothing here, as in BibTeX itself. A closing parenthesis also ends a bare value, so
// the last field of an entry written with parentheses doesn't take the entry's closing delimiter.
function skipValue(text: string, position: number): number {
  const start = skipSpace(text, position);
  const open = text.charCodeAt(start);
  if (open === 123) {
    let depth = 0;
    for (let i = start; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c === 123) depth++;
      else if (c === 125 && --depth === 0) {
        valueStart = start + 1;
        valueStop = i;
        return i + 1;
      }
    }
    valueStart = start + 1;
    valueStop = text.length;
    return text.length;
  }
  if (open === 34) {
    let depth = 0;
    for (let i = start + 1; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c === 123) depth++;
      else if (c === 125) depth--;
      else if (c === 34 && depth === 0) {
        valueStart = start + 1;
        valueStop = i;
        return i + 1;
      }
    }
    valueStart = start + 1;
    valueStop = text.length;
    return text.length;
  }
  let i = start;
  for (; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 44 || c === 125 || c === 41 || isSpaceCode(c)) break;
  }
  valueStart = start;
  valueStop = i;
  return i;
}

export function readBibtexValue(text: string, position: number): { value: string; end: number } {
  const end = skipValue(text, position);
  return { value: text.slice(valueStart, valueStop), end };
}

// The fields a record is made of, each in its slot; every other field is skipped unread.
const Slot = {
  author: 0,
  editor: 1,
  year: 2,
  date: 3,
  title: 4,
  doi: 5,
  eprint: 6,
  journal: 7,
  journaltitle: 8,
  booktitle: 9,
  publisher: 10,
  school: 11,
  institution: 12,
  organization: 13,
  volume: 14,
  pages: 15,
} as const;
const slotCount = 16;
// Slot names by length, for matching a field name in place without cutting it out.
const slotsByLength: [string, number][][] = [];
for (const [name, slot] of Object.entries(Slot)) (slotsByLength[name.length] ??= []).push([name, slot]);

const isNameCode = (c: number) => isAsciiLetter(c) || c === 95 || c === 45;

// The slot of the field name text[start, end) in any case, or -1.
function slotOf(text: string, start: number, end: number): number {
  const candidates = slotsByLength[end - start];
  if (candidates === undefined) return -1;
  outer: for (const [name, slot] of candidates) {
    // Name characters are letters, "_" and "-": only letters land on letters when ORed with 32.
    for (let i = 0; i < name.length; i++) if ((text.charCodeAt(start + i) | 32) !== name.charCodeAt(i)) continue outer;
    return slot;
  }
  return -1;
}

const ignoredTypes = new Set(["comment", "string", "preamble"]);

// Where the last head found by `nextHead` has its type and key, and where it ends.
let typeStart = 0;
let typeEnd = 0;
let keyStart = 0;
let keyEnd = 0;
let headEnd = 0;

// The next entry head from `from`: "@", letters, blanks, "{" or "(", blanks, a key running to a
// comma or a blank, blanks, ",". Returns the offset of its "@", or -1.
function nextHead(text: string, from: number): number {
  for (let at = text.indexOf("@", from); at !== -1; at = text.indexOf("@", at + 1)) {
    let i = at + 1;
    while (i < text.length && isAsciiLetter(text.charCodeAt(i))) i++;
    if (i === at + 1) continue;
    const letters = i;
    i = skipSpace(text, i);
    const open = text.charCodeAt(i);
    if (open !== 123 && open !== 40) continue;
    i = skipSpace(text, i + 1);
    const key = i;
    for (; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c === 44 || isSpaceCode(c)) break;
    }
    if (i === key) continue;
    const keyStop = i;
    i = skipSpace(text, i);
    if (text.charCodeAt(i) !== 44) continue;
    typeStart = at + 1;
    typeEnd = letters;
    keyStart = key;
    keyEnd = keyStop;
    headEnd = i + 1;
    return at;
  }
  return -1;
}

// One entry's fields at a time: `take` reads them before the next entry is read.
const fieldSlots: (string | undefined)[] = new Array(slotCount);

// Reads every entry head and its fields; `take` gets each kept entry with the offset of its "@".
function readEntries(text: string, take: (key: string, type: string, fields: (string | undefined)[], offset: number) => void): void {
  const fields = fieldSlots;
  for (let at = nextHead(text, 0); at !== -1; ) {
    const type = text.slice(typeStart, typeEnd).toLowerCase();
    const key = text.slice(keyStart, keyEnd);
    let position = headEnd;
    if (ignoredTypes.has(type)) {
      at = nextHead(text, position);
      continue;
    }
    fields.fill(undefined);
    for (;;) {
      // A field: a name of letters, "_" and "-", then "=".
      const nameStart = skipSpace(text, position);
      let nameEnd = nameStart;
      while (nameEnd < text.length && isNameCode(text.charCodeAt(nameEnd))) nameEnd++;
      if (nameEnd === nameStart) break;
      const equals = skipSpace(text, nameEnd);
      if (text.charCodeAt(equals) !== 61) break;
      position = skipValue(text, equals + 1);
      const slot = slotOf(text, nameStart, nameEnd);
      if (slot >= 0) fields[slot] = text.slice(valueStart, valueStop);
      const comma = skipSpace(text, position);
      if (text.charCodeAt(comma) !== 44) break;
      position = comma + 1;
    }
    const next = Math.max(position, headEnd);
    take(key, type, fields, at);
    at = nextHead(text, next);
  }
}

export function parseBibtex(text: string): Map<string, BibtexEntry> {
  const entries = new Map<string, BibtexEntry>();
  const shared = sharedValues();
  readEntries(text, (key, type, fields) => entries.set(key, makeEntry(key, type, fields, shared)));
  return entries;
}

// What a list of entries shows, searches and compares: the record without the fields an
// entry's citation or card needs.
export type BibtexHead = Pick<BibtexEntry, "key" | "type" | "authors" | "year" | "title" | "doi" | "eprint">;

// The heads of the entries `parseBibtex` reads, in its order, with the offset of the first head
// of each one's key at the same index.
export function parseBibtexHeads(text: string): { entries: BibtexHead[]; offsets: number[] } {
  const entries: BibtexHead[] = [];
  const offsets: number[] = [];
  const index = new Map<string, number>();
  const shared = sharedValues();
  readEntries(text, (key, type, fields, offset) => {
    const entry = makeHead(key, type, fields, shared);
    const known = index.get(key);
    if (known !== undefined) entries[known] = entry;
    else {
      index.set(key, entries.length);
      entries.push(entry);
      offsets.push(offset);
    }
  });
  return { entries, offsets };
}

// Types, people, years, journals and publishers repeat across a file: each is kept once.
function sharedValues(): (value: string) => string {
  const seen = new Map<string, string>();
  return (value) => {
    const known = seen.get(value);
    if (known !== undefined) return known;
    seen.set(value, value);
    return value;
  };
}

function identifier(value: string | undefined): string | null {
  const trimmed = value?.trim().toLowerCase();
  return trimmed ? trimmed : null;
}

const plain = (value: string | undefined) => (value === undefined ? "" : bibtexPlainText(value));

// A head's author list is split on first use: a list shows a screenful of labels long before
// anyone searches the names of every entry.
class Head implements BibtexHead {
  private names: string | undefined;
  private list: string[] | undefined;

  constructor(
    readonly key: string,
    readonly type: string,
    names: string | undefined,
    readonly year: string,
    readonly title: string,
    readonly doi: string | null,
    readonly eprint: string | null,
  ) {
    this.names = names;
  }

  get authors(): string[] {
    if (this.list === undefined) {
      this.list = this.names === undefined ? [] : splitBibtexNames(this.names);
      this.names = undefined;
    }
    return this.list;
  }
}

function makeHead(key: string, type: string, fields: (string | undefined)[], shared: (value: string) => string): BibtexHead {
  const year = fields[Slot.year];
  const date = fields[Slot.date];
  return new Head(
    key,
    shared(type),
    fields[Slot.author] ?? fields[Slot.editor],
    shared(year !== undefined ? plain(year) : date !== undefined ? plain(date.slice(0, 4)) : ""),
    plain(fields[Slot.title]),
    identifier(fields[Slot.doi]),
    identifier(fields[Slot.eprint]),
  );
}

// The same fields as `makeHead` and the rest; parsing a whole file for citations shouldn't pay
// for a second record per entry.
function makeEntry(key: string, type: string, fields: (string | undefined)[], shared: (value: string) => string): BibtexEntry {
  const names = fields[Slot.author] ?? fields[Slot.editor];
  const year = fields[Slot.year];
  const date = fields[Slot.date];
  const authors = names === undefined ? [] : splitBibtexNames(names);
  for (let i = 0; i < authors.length; i++) authors[i] = shared(authors[i]!);
  const pages = plain(fields[Slot.pages]);
  return {
    key,
    type: shared(type),
    authors,
    year: shared(year !== undefined ? plain(year) : date !== undefined ? plain(date.slice(0, 4)) : ""),
    title: plain(fields[Slot.title]),
    doi: identifier(fields[Slot.doi]),
    eprint: identifier(fields[Slot.eprint]),
    container: shared(plain(fields[Slot.journal] ?? fields[Slot.journaltitle] ?? fields[Slot.booktitle])),
    publisher: shared(plain(fields[Slot.publisher] ?? fields[Slot.school] ?? fields[Slot.institution] ?? fields[Slot.organization])),
    volume: shared(plain(fields[Slot.volume])),
    pages: shared(pages.includes("--") ? pages.replace(/-+/g, "-") : pages),
  };
}
