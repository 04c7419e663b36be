// What the bibliography panel lists: the entries of every .bib file with their lines, the
// keys the sources cite, repeated entries and the search.
import { parseBibtexHeads, type BibtexHead } from "../editor/bibliography/bibtex";

export interface ListedEntry extends BibtexHead {
  file: string;
  // Where the entry's head starts in its file; `entryLine` gives its line.
  offset: number;
  lines: LineStarts;
}

// A file's line starts, found when a line is first asked for: only opening an entry needs one.
export class LineStarts {
  private breaks: number[] | null = null;

  constructor(private readonly text: string) {}

  // The 1-based line of `offset`.
  lineAt(offset: number): number {
    const breaks = (this.breaks ??= this.find());
    let low = 0;
    let high = breaks.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (breaks[middle]! < offset) low = middle + 1;
      else high = middle;
    }
    return low + 1;
  }

  private find(): number[] {
    const breaks: number[] = [];
    for (let at = this.text.indexOf("\n"); at !== -1; at = this.text.indexOf("\n", at + 1)) breaks.push(at);
    return breaks;
  }
}

export function readBibEntries(file: string, text: string): ListedEntry[] {
  // The panel lists, searches and compares entry heads only.
  const { entries, offsets } = parseBibtexHeads(text);
  const lines = new LineStarts(text);
  for (let i = 0; i < entries.length; i++) {
    // The reader's records are new, so they take the place fields themselves.
    const entry = entries[i] as ListedEntry;
    entry.file = file;
    entry.offset = offsets[i]!;
    entry.lines = lines;
  }
  return entries as ListedEntry[];
}

export const entryLine = (entry: ListedEntry): number => entry.lines.lineAt(entry.offset);

function withoutComments(text: string): string {
  return text
    .split("\n")
    .map((line) => {
      for (let i = 0; i < line.length; i++) if (line[i] === "%" && (i === 0 || line[i - 1] !== "\\")) return line.slice(0, i);
      return line;
    })
    .join("\n");
}

export function collectCitedKeys(texts: Iterable<string>): Set<string> {
  const keys = new Set<string>();
  const command = /\\([A-Za-z]+)\*?\s*(?:\[[^\]]*\]\s*){0,2}\{([^}]*)\}/g;
  for (const text of texts) {
    for (const match of withoutComments(text).matchAll(command)) {
      const name = match[1] ?? "";
      if (!name.toLowerCase().includes("cite") && name !== "nocite") continue;
      for (const piece of (match[2] ?? "").split(",")) if (piece.trim()) keys.add(piece.trim());
    }
  }
  return keys;
}

type Compared = Pick<BibtexHead, "key" | "doi" | "eprint" | "title" | "year">;

function signatures(entry: Compared): string[] {
  const out: string[] = [];
  if (entry.doi) out.push(`doi:${entry.doi}`);
  if (entry.eprint) out.push(`eprint:${entry.eprint.replace(/v\d+$/, "")}`);
  if (entry.title) {
    const title = entry.title.toLowerCase().replace(/[^\p{L}\p{N}]+/gu, " ").trim();
    out.push(`title:${title}:${entry.year}`);
  }
  return out;
}

export function findDuplicateEntries(entries: readonly Compared[]): Map<string, string> {
  const registered = new Map<string, string>();
  const duplicates = new Map<string, string>();
  for (const entry of entries) {
    const own = signatures(entry);
    for (const signature of own) {
      const first = registered.get(signature);
      if (first !== undefined && first !== entry.key) {
        duplicates.set(entry.key, first);
        break;
      }
    }
    for (const signature of own) if (!registered.has(signature)) registered.set(signature, entry.key);
  }
  return duplicates;
}

// Each entry's lower-cased search text, made once, and the words of the last search: a
// keystroke in the search field looks at every entry of the project.
const searchTexts = new WeakMap<BibtexHead, string>();
let lastSearch = "";
let lastWords: string[] = [];

export function matchesEntrySearch(entry: BibtexHead, search: string): boolean {
  if (search !== lastSearch) {
    lastSearch = search;
    lastWords = search.trim().toLowerCase().split(/\s+/).filter(Boolean);
  }
  const words = lastWords;
  if (words.length === 0) return true;
  const haystack = searchText(entry);
  for (const word of words) if (!haystack.includes(word)) return false;
  return true;
}

function searchText(entry: BibtexHead): string {
  let haystack = searchTexts.get(entry);
  if (haystack === undefined) {
    haystack = [entry.key, entry.title, entry.authors.join(" "), entry.year].join(" ").toLowerCase();
    searchTexts.set(entry, haystack);
  }
  return haystack;
}

// Makes the search texts of entries from `from` on for about `budget` ms; returns where it
// stopped. Done in idle time, it spares the first keystroke making them all.
export function prepareEntrySearch(entries: readonly BibtexHead[], from: number, budget: number): number {
  const until = performance.now() + budget;
  let next = from;
  while (next < entries.length) {
    searchText(entries[next++]!);
    if (next % 64 === 0 && performance.now() >= until) break;
  }
  return next;
}
