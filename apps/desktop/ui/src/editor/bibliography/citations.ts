// Citation labels and the reference list, the way the document's bibliography style prints
// them, without running BibTeX or Biber.
import type { CitationMark } from "../../build/aux";
import type { DefinitionsMap } from "../definitions/scan";
import { styleOf, type ReferenceStyle } from "../../layout";
import { bibtexFamilyName, type BibtexEntry } from "./bibtex";
import { formatNoteReference, formatReference, type ReferenceRun } from "./references";

export interface CitationItem {
  key: string;
  entry?: BibtexEntry;
  label?: string;
}

export interface CitationOptions {
  textual?: boolean;
  note?: number;
  prenote?: string;
  postnote?: string;
  german?: boolean;
}

export interface ReferenceListEntry {
  key: string;
  marker: string;
  parts: ReferenceRun[];
}

export interface ReferenceList {
  style: "numeric" | "authoryear";
  styleName: string;
  files: string[];
  entries: ReferenceListEntry[];
}

export type Bibliography = ReadonlyMap<string, BibtexEntry>;
export type CitationMarks = ReadonlyMap<string, Pick<CitationMark, "number">>;

const superscriptDigits = "⁰¹²³⁴⁵⁶⁷⁸⁹";
const superscript = (text: string) => text.replace(/\d/g, (d) => superscriptDigits[Number(d)]!);

const fallbackStyle = () => styleOf("numeric")!;

export function citationNames(entry: BibtexEntry | undefined, key: string, ampersand: boolean): string {
  if (!entry) return key;
  const names = entry.authors.map(bibtexFamilyName).filter((name) => name !== "");
  if (names.length === 0) return entry.title || key;
  if (names.length === 1) return names[0]!;
  if (names.length === 2) return names.join(ampersand ? " & " : " and ");
  return `${names[0]} et al.`;
}

const pagePattern = /^(?:\d+[a-z]?|[ivxlcdm]+|[IVXLCDM]+)(?:\s*(?:-+|\u2013)\s*(?:\d+[a-z]?|[ivxlcdm]+|[IVXLCDM]+))?$/;

export function postnoteText(postnote: string, german: boolean, prefixed: boolean): string {
  const text = postnote.trim().replace(/\s*-{2,3}\s*/g, "\u2013");
  if (!pagePattern.test(text)) return text;
  const pages = text.replace(/\s*(?:-+|\u2013)\s*/g, "\u2013");
  if (!prefixed) return pages;
  const prefix = german ? "S." : pages.includes("\u2013") ? "pp." : "p.";
  return `${prefix}\u00A0${pages}`;
}

interface Wrap {
  prenote?: string;
  postnote?: string;
  separator?: string;
  prefixed?: boolean;
  german?: boolean;
}

function wrap(body: string, { prenote, postnote, separator = ", ", prefixed = true, german = false }: Wrap): string {
  const pre = prenote?.trim();
  const post = postnote === undefined ? "" : postnoteText(postnote, german, prefixed);
  return (pre ? `${pre} ` : "") + body + (post ? separator + post : "");
}

export function compressNumbers(labels: readonly string[], joiner: string): string {
  if (!labels.every((label) => /^\d+$/.test(label))) return labels.join(joiner);
  const numbers = [...new Set(labels.map(Number))].sort((a, b) => a - b);
  const pieces: string[] = [];
  for (let i = 0; i < numbers.length; ) {
    let j = i;
    while (j + 1 < numbers.length && numbers[j + 1] === numbers[j]! + 1) j++;
    if (j - i >= 2) pieces.push(`${numbers[i]}\u2013${numbers[j]}`);
    else for (let k = i; k <= j; k++) pieces.push(String(numbers[k]));
    i = j + 1;
  }
  return pieces.join(joiner);
}

export function formatCitation(family: ReferenceStyle | null, items: readonly CitationItem[], options: CitationOptions = {}): string {
  if (items.length === 0) return "";
  const style = family ?? fallbackStyle();
  const labels = items.map((item) => item.label ?? item.key);
  const german = !!options.german;
  const notes = { prenote: options.prenote, postnote: options.postnote, german };
  const share = (i: number): Wrap => ({
    prenote: i === 0 ? options.prenote : undefined,
    postnote: i === items.length - 1 ? options.postnote : undefined,
    german,
  });
  if (style.kind === "notes") return superscript(String(options.note ?? 1));
  if (style.kind === "alphabetic") return `[${wrap(labels.join("; "), notes)}]`;
  if (style.kind === "numeric") {
    if (style.id === "nature") return superscript(compressNumbers(labels, ","));
    const bracketed =
      style.id === "ieee"
        ? labels.map((label, i) => `[${wrap(label, share(i))}]`).join(", ")
        : `[${wrap(compressNumbers(labels, ", "), notes)}]`;
    if (!options.textual) return bracketed;
    return `${items.map((item) => citationNames(item.entry, item.key, false)).join(", ")} ${bracketed}`;
  }
  const year = (item: CitationItem) => item.entry?.year || "n.d.";
  if (style.id === "mla") {
    const names = items.map((item) => citationNames(item.entry, item.key, false));
    if (options.textual) return names.join(", ");
    return `(${wrap(names.join("; "), { ...notes, separator: " ", prefixed: false })})`;
  }
  if (options.textual) {
    return items.map((item, i) => `${citationNames(item.entry, item.key, false)} (${wrap(year(item), share(i))})`).join("; ");
  }
  const between = style.id === "chicago-authordate" ? " " : ", ";
  const body = items.map((item) => citationNames(item.entry, item.key, style.id === "apa") + between + year(item)).join("; ");
  return `(${wrap(body, notes)})`;
}

const collator = new Intl.Collator();

function nameSortKey(entry: BibtexEntry): string {
  return entry.authors.length > 0 ? bibtexFamilyName(entry.authors[0]!) : entry.title;
}

// Equal texts are common (one author's works): they skip the collator.
const compareText = (a: string, b: string) => (a === b ? 0 : collator.compare(a, b));

// Each distinct text's place in collation order; texts the collator finds equal share one.
function ranks(texts: Iterable<string>): Map<string, number> {
  const distinct = [...new Set(texts)].sort(compareText);
  const rank = new Map<string, number>();
  let n = 0;
  distinct.forEach((text, i) => {
    if (i > 0 && compareText(distinct[i - 1]!, text) !== 0) n++;
    rank.set(text, n);
  });
  return rank;
}

// Keys in name order. Names and years repeat, so they are ranked once and compared as numbers;
// titles and keys, nearly all distinct, only break ties.
function sortedByName(keys: readonly string[], bibliography: Bibliography): string[] {
  const rows = keys.map((key) => {
    const entry = bibliography.get(key)!;
    return { key, entry, name: nameSortKey(entry), nameRank: 0, yearRank: 0 };
  });
  const nameRanks = ranks(rows.map((row) => row.name));
  const yearRanks = ranks(rows.map((row) => row.entry.year));
  for (const row of rows) {
    row.nameRank = nameRanks.get(row.name)!;
    row.yearRank = yearRanks.get(row.entry.year)!;
  }
  rows.sort(
    (a, b) =>
      a.nameRank - b.nameRank || a.yearRank - b.yearRank || compareText(a.entry.title, b.entry.title) || compareText(a.key, b.key),
  );
  return rows.map((row) => row.key);
}

const lettersOnly = (text: string) => text.replace(/[^\p{L}]/gu, "");

export function alphabeticBaseLabel(entry: BibtexEntry): string {
  const names = entry.authors.map((author) => lettersOnly(bibtexFamilyName(author))).filter((name) => name !== "");
  const year = entry.year.slice(-2);
  if (names.length === 0) return lettersOnly(entry.title || entry.key).slice(0, 3) + year;
  if (names.length === 1) return names[0]!.slice(0, 3) + year;
  if (names.length <= 3) return names.map((name) => name[0]!.toUpperCase()).join("") + year;
  return `${names[0]!.slice(0, 3)}+${year}`;
}

function citedInBibliography(cited: Iterable<string>, bibliography: Bibliography): string[] {
  const keys = new Set<string>();
  for (const key of cited) if (bibliography.has(key)) keys.add(key);
  return [...keys];
}

export function assignCitationLabels(
  family: ReferenceStyle | null,
  citedKeys: Iterable<string>,
  bibliography: Bibliography,
  marks: CitationMarks,
): Map<string, string> {
  const labels = new Map<string, string>();
  const style = family ?? fallbackStyle();
  if (style.kind !== "numeric" && style.kind !== "alphabetic") return labels;
  const keys = citedInBibliography(citedKeys, bibliography);
  const fits = style.kind === "numeric" ? (mark: string) => /^\d+$/.test(mark) : (mark: string) => /\p{L}/u.test(mark);
  if (keys.length > 0 && keys.every((key) => fits(marks.get(key)?.number ?? ""))) {
    for (const key of keys) labels.set(key, marks.get(key)!.number);
    return labels;
  }
  const ordered = style.order === "cited" ? keys : sortedByName(keys, bibliography);
  if (style.kind === "numeric") {
    ordered.forEach((key, i) => labels.set(key, String(i + 1)));
    return labels;
  }
  const bases = ordered.map((key) => alphabeticBaseLabel(bibliography.get(key)!));
  const counts = new Map<string, number>();
  for (const base of bases) counts.set(base, (counts.get(base) ?? 0) + 1);
  const used = new Map<string, number>();
  ordered.forEach((key, i) => {
    const base = bases[i]!;
    if (counts.get(base)! === 1) labels.set(key, base);
    else {
      const n = used.get(base) ?? 0;
      used.set(base, n + 1);
      labels.set(key, base + String.fromCharCode(97 + n));
    }
  });
  return labels;
}

export function bibliographyMarker(family: ReferenceStyle | null, label: string): string {
  const style = family ?? fallbackStyle();
  if (style.kind === "alphabetic") return `[${label}]`;
  if (style.kind !== "numeric") return "";
  return style.id === "vancouver" || style.id === "nature" ? `${label}.` : `[${label}]`;
}

export interface ReferenceListInput {
  entries: Bibliography;
  marks: CitationMarks;
  cited: Iterable<string>;
  everything: boolean;
  family: ReferenceStyle | null;
  files: string[];
}

export function buildReferenceList(input: ReferenceListInput): ReferenceList {
  const style = input.family ?? fallbackStyle();
  const keys = input.everything ? [...input.entries.keys()] : citedInBibliography(input.cited, input.entries);
  const labels = assignCitationLabels(style, keys, input.entries, input.marks);
  const position = new Map(keys.map((key, i) => [key, i]));
  let ordered = [...keys];
  if (style.kind === "numeric") {
    const number = (key: string) => (labels.has(key) ? Number(labels.get(key)) : Infinity);
    ordered.sort((a, b) => number(a) - number(b) || position.get(a)! - position.get(b)!);
  } else ordered = sortedByName(keys, input.entries);
  const labelled = style.kind === "numeric" || style.kind === "alphabetic";
  return {
    style: labelled ? "numeric" : "authoryear",
    styleName: ["authoryear", "numeric", "alphabetic"].includes(style.id) ? style.label.toLowerCase() : style.label,
    files: input.files,
    entries: ordered.map((key) => ({
      key,
      marker: labelled ? bibliographyMarker(style, labels.get(key) ?? "") : "",
      parts: formatReference(input.entries.get(key)!, style.id),
    })),
  };
}

const sampleEntry: BibtexEntry = {
  key: "bringhurst2004",
  type: "book",
  authors: ["Bringhurst, Robert F."],
  year: "2004",
  title: "The Elements of Typographic Style",
  doi: null,
  eprint: null,
  container: "",
  publisher: "Hartley & Marks",
  volume: "",
  pages: "",
};

export interface StyleSample {
  text: string;
  note: ReferenceRun[] | null;
  marker: string;
  reference: ReferenceRun[];
}

export function citationStyleSample(family: ReferenceStyle): StyleSample {
  const label = family.kind === "alphabetic" ? alphabeticBaseLabel(sampleEntry) : "1";
  const citation = formatCitation(family, [{ key: sampleEntry.key, entry: sampleEntry, label }], { note: 1 });
  const sentence = "Good typesetting takes care";
  const text =
    family.kind === "notes" ? `${sentence}.${citation}` : family.id === "nature" ? `${sentence}${citation}.` : `${sentence} ${citation}.`;
  return {
    text,
    note: family.kind === "notes" ? formatNoteReference(sampleEntry) : null,
    marker: bibliographyMarker(family, label),
    reference: formatReference(sampleEntry, family.id),
  };
}

export function bibliographyFiles(rootText: string, fallback: readonly string[]): string[] {
  const files = new Set<string>();
  for (const match of rootText.matchAll(/\\(?:bibliography|addbibresource)\s*(?:\[[^\]]*\])?\s*\{([^{}]*)\}/g)) {
    for (const name of match[1]!.split(",")) {
      const trimmed = name.trim();
      if (trimmed !== "") files.add(trimmed.endsWith(".bib") ? trimmed : `${trimmed}.bib`);
    }
  }
  return files.size > 0 ? [...files] : [...fallback];
}

export function citesEverything(texts: Iterable<string>): boolean {
  for (const text of texts) if (/\\nocite\s*\{\s*\*\s*\}/.test(text)) return true;
  return false;
}

const germanNames = /^(?:n?german|ngerman|austrian|naustrian|swissgerman|nswissgerman|de|de-de|de-at|de-ch)$/;
const otherLanguages = new Set(["english", "american", "british", "usenglish", "ukenglish", "french", "spanish", "italian", "dutch", "en", "en-us", "en-gb"]);
const languageSettings =
  /\\usepackage\s*\[([^\]]*)\]\s*\{(?:babel|polyglossia)\}|\\documentclass\s*\[([^\]]*)\]|\\set(?:main|default)language(?:\[[^\]]*\])?\{([^}]+)\}/g;

export function usesGermanPages(rootText: string, definitions?: DefinitionsMap | null): boolean {
  const begin = rootText.indexOf("\\begin{document}");
  const preamble = begin < 0 ? rootText : rootText.slice(0, begin);
  let german = false;
  for (const match of preamble.matchAll(languageSettings)) {
    const kept = (match[1] ?? match[2] ?? match[3]!)
      .split(",")
      .map((option) => {
        let name = option.trim().replace(/^main=/, "");
        const macro = /^\\([A-Za-z@]+)$/.exec(name);
        const definition = macro ? definitions?.get(macro[1]!) : undefined;
        if (definition) name = definition.body.trim();
        return name.toLowerCase();
      })
      .filter((name) => germanNames.test(name) || otherLanguages.has(name));
    if (kept.length > 0) german = germanNames.test(kept[kept.length - 1]!);
  }
  return german;
}

const footnoteCommands = /\\(?:footnote|footcite|footcitetext|autocite|cite|citep|citet|parencite|textcite|smartcite|supercite)\*?(?![A-Za-z])/g;
let footnoteCache: { document: string; offsets: number[] } | null = null;

function footnoteOffsets(document: string): number[] {
  if (footnoteCache?.document === document) return footnoteCache.offsets;
  const blanked = document.replace(/(^|[^\\])(%.*)$/gm, (_m, before: string, comment: string) => before + " ".repeat(comment.length));
  const begin = blanked.indexOf("\\begin{document}");
  const offsets: number[] = [];
  for (const match of blanked.matchAll(footnoteCommands)) if (match.index > begin) offsets.push(match.index);
  footnoteCache = { document, offsets };
  return offsets;
}

export function footnoteNumberAt(document: string, position: number): number {
  let count = 0;
  for (const offset of footnoteOffsets(document)) {
    if (offset >= position) break;
    count++;
  }
  return count + 1;
}
