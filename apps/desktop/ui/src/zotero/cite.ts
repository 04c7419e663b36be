// Citing from Zotero: whether a document uses biblatex, the entries of a BibTeX text, and the
// merge of exported entries into the project's bibliography.
import { parseBibtex } from "../editor/bibliography/bibtex";
import { appendBibEntry, prepareReferenceEntry, replaceEntryKey } from "../research/references";

export function usesBiblatex(text: string): boolean {
  const begin = text.indexOf("\\begin{document}");
  const preamble = begin < 0 ? text : text.slice(0, begin);
  return /\\usepackage\s*(\[[^\]]*\])?\s*\{biblatex\}/.test(preamble);
}

const ENTRY_START = /^[ \t]*@([A-Za-z]+)\s*[{(]/gm;
const SKIPPED = new Set(["comment", "string", "preamble"]);

export function splitBibEntries(text: string): string[] {
  const starts: { at: number; type: string }[] = [];
  for (const match of text.matchAll(ENTRY_START)) starts.push({ at: match.index, type: match[1]!.toLowerCase() });
  const entries: string[] = [];
  starts.forEach((start, i) => {
    if (SKIPPED.has(start.type)) return;
    entries.push(text.slice(start.at, starts[i + 1]?.at ?? text.length).trim());
  });
  return entries;
}

// What appending each entry in turn with appendBibEntry gives, in one pass.
function appendAll(target: string, entries: readonly string[]): string {
  if (entries.length === 0) return target;
  if (entries.length === 1) return appendBibEntry(target, entries[0]!);
  const head = target.replace(/\s+$/, "");
  const pieces = entries.map((entry, i) => (i < entries.length - 1 ? entry.replace(/\s+$/, "") : entry));
  return `${(head ? [head, ...pieces] : pieces).join("\n\n")}\n`;
}

export interface ZoteroMerge {
  text: string;
  cite: string[];
  added: string[];
  known: string[];
}

// Keys and DOIs of everything seen so far are kept in maps as the text grows, so each exported
// entry costs its own parse, not one of the whole bibliography.
export function mergeZoteroEntries(target: string, others: string, exported: string, picked: readonly string[]): ZoteroMerge {
  const appended: string[] = [];
  const known: string[] = [];
  const added: string[] = [];
  const replacement = new Map<string, string>();
  const keys = new Set<string>();
  const dois = new Map<string, string>();
  const remember = (source: string) => {
    for (const entry of parseBibtex(source).values()) {
      keys.add(entry.key);
      if (entry.doi !== null && !dois.has(entry.doi)) dois.set(entry.doi, entry.key);
    }
  };
  remember(`${others}\n\n${target}`);
  for (const entryText of splitBibEntries(exported)) {
    const key = parseBibtex(entryText).keys().next().value;
    const prepared = prepareReferenceEntry(entryText, "");
    if (key === undefined || !prepared) continue;
    if (keys.has(key)) {
      known.push(key);
      continue;
    }
    const doi = prepared.entry.doi;
    const existing = doi !== null ? dois.get(doi) : undefined;
    if (existing !== undefined) {
      replacement.set(key, existing);
      known.push(existing);
      continue;
    }
    const entry = replaceEntryKey(prepared.text, key);
    appended.push(entry);
    remember(entry);
    added.push(key);
  }
  const cite: string[] = [];
  for (const key of picked) {
    const chosen = replacement.get(key) ?? key;
    if (!cite.includes(chosen)) cite.push(chosen);
  }
  return { text: appendAll(target, appended), cite, added, known };
}
