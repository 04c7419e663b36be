// Moving converted references into the project's bibliography file, and the LaTeX that prints
// the bibliography.

export interface MovedReference {
  key: string;
  doi?: string;
  text: string;
}

export interface MergeResult {
  text: string;
  added: string[];
  existing: string[];
}

// The entries of a .bib text with their keys and DOIs, in file order; @string, @preamble and
// @comment hold none.
export function bibEntries(text: string): { key: string; doi?: string }[] {
  const entry = /@\s*([A-Za-z]+)\s*[{(]\s*([^,\s{}()]+)\s*,/g;
  const starts: { index: number; key: string }[] = [];
  for (const match of text.matchAll(entry)) {
    const type = match[1]!.toLowerCase();
    if (type === "string" || type === "preamble" || type === "comment") continue;
    starts.push({ index: match.index, key: match[2]! });
  }
  return starts.map((start, i) => {
    const body = text.slice(start.index, starts[i + 1]?.index ?? text.length);
    const doi = /(?:^|[,\s])doi\s*=\s*(?:\{\s*([^{}]*?)\s*\}|"\s*([^"]*?)\s*"|([^\s,}]+))/i.exec(body);
    const value = doi?.[1] ?? doi?.[2] ?? doi?.[3];
    return value ? { key: start.key, doi: value } : { key: start.key };
  });
}

// The keys and DOIs (lower-cased) of the entries of a .bib text.
export function bibEntryIds(text: string): { keys: Set<string>; dois: Set<string> } {
  const keys = new Set<string>();
  const dois = new Set<string>();
  for (const entry of bibEntries(text)) {
    keys.add(entry.key);
    if (entry.doi) dois.add(entry.doi.toLowerCase());
  }
  return { keys, dois };
}

export function appendBibEntry(text: string, entry: string): string {
  const trimmed = text.trimEnd();
  return trimmed === "" ? `${entry}\n` : `${trimmed}\n\n${entry}\n`;
}

export function mergeReferences(text: string, entries: readonly MovedReference[]): MergeResult {
  let result = text;
  const added: string[] = [];
  const existing: string[] = [];
  for (const entry of entries) {
    const { keys, dois } = bibEntryIds(result);
    if (keys.has(entry.key) || (entry.doi && dois.has(entry.doi.toLowerCase()))) {
      existing.push(entry.key);
      continue;
    }
    result = appendBibEntry(result, entry.text);
    added.push(entry.key);
  }
  return { text: result, added, existing };
}

// "Moved 2 references to refs.bib. 1 was already there."
export function movedReferencesMessage(added: number, existing: number, path: string): string {
  let message = `Moved ${added} ${added === 1 ? "reference" : "references"} to ${path}`;
  if (existing > 0) message += `. ${existing} ${existing === 1 ? "was" : "were"} already there`;
  return `${message}.`;
}

export function bibliographyFileFor(paths: readonly string[]): string {
  return paths.find((path) => path.endsWith(".bib")) ?? "refs.bib";
}

export function loadedPackages(rootText: string): string[] {
  const begin = rootText.indexOf("\\begin{document}");
  const preamble = begin < 0 ? rootText : rootText.slice(0, begin);
  const names: string[] = [];
  for (const match of preamble.matchAll(/\\usepackage\s*(?:\[[^\]]*\])?\s*\{([^}]*)\}/g)) {
    for (const name of match[1]!.split(",")) if (name.trim()) names.push(name.trim());
  }
  return names;
}

// The bibliography part of the document's layout preset, when a preset manages it.
export type LayoutBibliography = (rootText: string, bibliographyPath: string, packages: readonly string[]) => string | null;

export function bibliographyCommand(
  rootText: string,
  bibliographyPath: string,
  relativePath: string,
  layout?: LayoutBibliography,
): string {
  const packages = loadedPackages(rootText);
  const fromLayout = layout?.(rootText, bibliographyPath, packages);
  if (fromLayout && fromLayout.trim() !== "") return fromLayout;
  if (packages.includes("biblatex")) return "\\printbibliography";
  const style = packages.includes("natbib") ? "plainnat" : "plain";
  return `\\bibliographystyle{${style}}\n\\bibliography{${relativePath.replace(/\.bib$/, "")}}`;
}
