// What the bibliography panel lists: the entries of every .bib file with their lines, the
// keys the sources cite, repeated entries and the search.
import { type BibEntry, readBibtex } from "./bibEntries";

export interface ListedEntry extends BibEntry {
  file: string;
  line: number;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

export function readBibEntries(file: string, text: string): ListedEntry[] {
  return readBibtex(text).map((entry) => {
    const head = new RegExp(`@${escapeRegExp(entry.type)}\\s*[{(]\\s*${escapeRegExp(entry.key)}\\s*,`, "i").exec(text);
    const line = head ? text.slice(0, head.index).split("\n").length : 1;
    return { ...entry, file, line };
  });
}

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

function signatures(entry: BibEntry): string[] {
  const out: string[] = [];
  if (entry.doi) out.push(`doi:${entry.doi}`);
  if (entry.eprint) out.push(`eprint:${entry.eprint.replace(/v\d+$/, "")}`);
  if (entry.title) {
    const title = entry.title.toLowerCase().replace(/[^\p{L}\p{N}]+/gu, " ").trim();
    out.push(`title:${title}:${entry.year}`);
  }
  return out;
}

export function findDuplicateEntries(entries: readonly BibEntry[]): Map<string, string> {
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

export function matchesEntrySearch(entry: BibEntry, search: string): boolean {
  const words = search.trim().toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return true;
  const haystack = [entry.key, entry.title, entry.authors.join(" "), entry.year].join(" ").toLowerCase();
  return words.every((word) => haystack.includes(word));
}
