// Citation keys and labels offered by the editor's pickers and hover cards.
import { labelContexts, labelKind } from "./labels";
import { plainTitle, shortAuthors } from "./plain";

export interface BibliographyEntry {
  key: string;
  title?: string;
  authors?: readonly string[];
  year?: string;
}

export interface ReferenceInput {
  bibliography: ReadonlyMap<string, BibliographyEntry>;
  // Label key to its number text, from the last build.
  labels: ReadonlyMap<string, string>;
  // Current texts of the open .tex buffers.
  texts: readonly string[];
}

export interface SuggestionRow {
  key: string;
  title: string;
  detail: string;
}

export interface ReferenceSuggestions {
  citations(query: string): SuggestionRow[];
  labels(query: string): SuggestionRow[];
}

export const maxRows = 40;

function citationRows(input: ReferenceInput, query: string): SuggestionRow[] {
  const terms = query.toLowerCase().trim().split(/\s+/).filter(Boolean);
  const rows: SuggestionRow[] = [];
  for (const entry of input.bibliography.values()) {
    if (rows.length === maxRows) break;
    const authors = entry.authors ?? [];
    const haystack = [entry.key, entry.title ?? "", authors.join(" "), entry.year ?? ""].join(" ").toLowerCase();
    if (!terms.every((term) => haystack.includes(term))) continue;
    rows.push({
      key: entry.key,
      title: plainTitle(entry.title ?? "") || entry.key,
      detail: [shortAuthors(authors), entry.year ?? ""].filter(Boolean).join(" "),
    });
  }
  return rows;
}

function labelRows(input: ReferenceInput, query: string): SuggestionRow[] {
  const contexts = labelContexts(input.texts);
  const keys = [...new Set([...contexts.keys(), ...input.labels.keys()])].sort((a, b) => a.localeCompare(b));
  const wanted = query.toLowerCase().trim();
  const rows: SuggestionRow[] = [];
  for (const key of keys) {
    if (rows.length === maxRows) break;
    const context = contexts.get(key) ?? "";
    if (wanted && !key.toLowerCase().includes(wanted) && !context.toLowerCase().includes(wanted)) continue;
    const kind = labelKind(key);
    const number = input.labels.get(key);
    const title =
      number !== undefined ? `${kind ?? "Number"} ${number}` : kind !== null ? `${kind}, not numbered yet` : key;
    rows.push({ key, title, detail: context || (number === undefined ? "Build to number it" : "") });
  }
  return rows;
}

export function referenceSuggestions(input: () => ReferenceInput): ReferenceSuggestions {
  return {
    citations: (query) => citationRows(input(), query),
    labels: (query) => labelRows(input(), query),
  };
}
