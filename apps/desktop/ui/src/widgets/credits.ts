// The credits file served beside the page, and how its entries are named, sorted and filtered.

export interface CreditEntry {
  name: string;
  version: string;
  licence: string;
  authors: string;
  url: string;
  source?: string;
  use?: string;
  texts: string[];
}

export interface Credits {
  programs: CreditEntry[];
  interface: CreditEntry[];
  core: CreditEntry[];
  data: CreditEntry[];
  texts: Record<string, string>;
}

const LICENCE_NAMES: Record<string, string> = {
  "GPL-3.0-only": "GNU GPL 3.0",
  "GPL-2.0-or-later": "GNU GPL 2.0 or later",
  "MIT AND GPL-2.0-or-later": "MIT, parts GNU GPL 2.0 or later",
  "CC-BY-SA-3.0": "CC BY-SA 3.0",
  "LicenseRef-SCOWL": "SCOWL licence",
  "OFL-1.1": "SIL Open Font License 1.1",
};

export function licenceName(expression: string): string {
  return LICENCE_NAMES[expression] ?? expression.replaceAll("/", " OR ").replace(/\s+/g, " ").trim();
}

const byName = new Intl.Collator("en", { sensitivity: "base" });
const byVersion = new Intl.Collator("en", { numeric: true });

export function sortLibraries(entries: CreditEntry[]): CreditEntry[] {
  return [...entries].sort((a, b) => byName.compare(a.name, b.name) || byVersion.compare(a.version, b.version));
}

export function passesFilter(entry: CreditEntry, filter: string): boolean {
  const words = filter.toLowerCase().split(/\s+/).filter(Boolean);
  const haystack = `${entry.name} ${entry.licence} ${entry.authors}`.toLowerCase();
  return words.every((word) => haystack.includes(word));
}

export type CreditKind = "program" | "interface" | "core" | "data";

export const KIND_LABELS: Record<CreditKind, string> = {
  program: "Separate program",
  interface: "Interface library",
  core: "Native library",
  data: "Data",
};

export interface CreditTab {
  id: "programs" | "libraries" | "data";
  label: string;
  entries: { entry: CreditEntry; kind: CreditKind }[];
}

export function creditTabs(credits: Credits): CreditTab[] {
  const libraries = sortLibraries([...credits.interface, ...credits.core]);
  const kindOf = new Map<CreditEntry, CreditKind>();
  for (const entry of credits.interface) kindOf.set(entry, "interface");
  for (const entry of credits.core) kindOf.set(entry, "core");
  return [
    { id: "programs", label: "Programs", entries: credits.programs.map((entry) => ({ entry, kind: "program" })) },
    { id: "libraries", label: "Libraries", entries: libraries.map((entry) => ({ entry, kind: kindOf.get(entry) ?? "interface" })) },
    { id: "data", label: "Styles and dictionaries", entries: credits.data.map((entry) => ({ entry, kind: "data" })) },
  ];
}
