// Hand-written \bibitem lists as BibTeX: reading the items of a thebibliography body, choosing
// a key for a new item, and converting each item by the usual layout of such entries.

export interface Bibitem {
  key: string;
  label: string | null;
  text: string;
}

export interface ConvertedEntry {
  key: string;
  text: string;
  doi: string | null;
}

export interface Conversion {
  entries: ConvertedEntry[];
  failed: string[];
}

const itemStart = /\\bibitem\s*(?:\[([^\]\n]*)\])?\s*\{([^{}\n]*)\}/g;

const withoutComments = (text: string) =>
  text
    .split("\n")
    .map((line) => line.replace(/(^|[^\\])%.*$/, "$1"))
    .join("\n");

export function parseBibitems(text: string): Bibitem[] {
  const matches = [...text.matchAll(itemStart)];
  return matches.map((match, i) => {
    const end = matches[i + 1]?.index ?? text.length;
    const label = match[1]?.trim();
    return {
      key: match[2]!.trim(),
      label: label === undefined ? null : label,
      text: withoutComments(text.slice(match.index + match[0].length, end)).trim(),
    };
  });
}

export function nextReferenceKey(items: readonly Bibitem[]): string {
  const used = new Set(items.map((item) => item.key));
  let n = items.length + 1;
  while (used.has(`ref${n}`)) n++;
  return `ref${n}`;
}

const unwrapped = /\\(?:emph|textit|textbf|textsc|textrm|textsf|texttt|mbox|url)\s*\{([^{}]*)\}|\\bibinfo\s*\{[^{}]*\}\s*\{([^{}]*)\}/g;

function clean(text: string): string {
  let result = text;
  for (let previous = ""; previous !== result; ) {
    previous = result;
    result = result.replace(unwrapped, (_m, a: string | undefined, b: string | undefined) => a ?? b ?? "");
  }
  return result
    .replace(/~/g, " ")
    .replace(/\\[,;: ]/g, " ")
    .replace(/\s+/g, " ")
    .replace(/[\s.,;:]+$/, "")
    .trim();
}

const fieldValue = (text: string) => clean(text).replace(/[{}]/g, "");
const yearPattern = /(?<!\d)(1[5-9]\d\d|20\d\d)(?!\d)/g;
const lastYear = (text: string) => [...text.matchAll(yearPattern)].pop()?.[1] ?? null;
const withoutFinalYear = (text: string) => text.replace(/[\s,]*(?<!\d)(?:1[5-9]\d\d|20\d\d)\.?\s*$/, "");
const startsItalic = (text: string) => /^\s*\\(?:emph|textit)\{/.test(text);

function groupAfter(text: string, open: number): { inside: string; end: number } | null {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === "{") depth++;
    else if (text[i] === "}" && --depth === 0) return { inside: text.slice(open + 1, i), end: i + 1 };
  }
  return null;
}

export function bibitemToBibtex(item: Bibitem): ConvertedEntry | null {
  if (item.key === "" || /[\s,{}]/.test(item.key)) return null;
  const pieces = item.text.split(/\\newblock(?![A-Za-z])/).filter((piece) => piece.trim() !== "");
  if (pieces.length < 2) return null;
  const authors = clean(pieces[0]!)
    .replace(/,?\s*\band\b/g, ",")
    .split(",")
    .map((name) => name.replace(/[{}]/g, "").trim())
    .filter((name) => /\p{L}/u.test(name));
  const year = (item.label !== null ? lastYear(item.label) : null) ?? lastYear(item.text);
  const title = fieldValue(pieces[1]!);
  if (authors.length === 0 || title === "" || year === null) return null;
  const rest = pieces.slice(2).join(" ").trim();
  const details = fieldValue(withoutFinalYear(clean(rest)));
  const doi = /\b(10\.\d{4,9}\/[^\s,}]+)/.exec(item.text)?.[1]?.replace(/\.$/, "") ?? null;
  const fields: [string, string][] = [
    ["author", authors.join(" and ")],
    ["title", title],
  ];
  let type: string;
  if (/^In\s/.test(rest)) {
    type = "inproceedings";
    const booktitle = fieldValue(withoutFinalYear(clean(rest.replace(/^In\s+/, ""))));
    if (booktitle) fields.push(["booktitle", booktitle]);
  } else if (startsItalic(pieces[1]!)) {
    type = "book";
    if (details) fields.push(["publisher", details]);
  } else if (startsItalic(rest)) {
    type = "article";
    const group = groupAfter(rest, rest.indexOf("{"));
    if (group) {
      const journal = fieldValue(group.inside);
      if (journal) fields.push(["journal", journal]);
      const after = clean(rest.slice(group.end)).replace(/^[\s,]+/, "");
      const volume = /^(\d+)(?:\((\d+)\))?/.exec(after);
      if (volume) {
        fields.push(["volume", volume[1]!]);
        if (volume[2]) fields.push(["number", volume[2]]);
      }
      const pages = /(\d+)\s*-{1,2}\s*(\d+)/.exec(after);
      if (pages) fields.push(["pages", `${pages[1]}--${pages[2]}`]);
    }
  } else {
    type = "misc";
    if (details) fields.push(["note", details]);
  }
  fields.push(["year", year]);
  if (doi) fields.push(["doi", doi]);
  const body = fields.map(([name, value]) => `  ${name} = {${value}}`).join(",\n");
  return { key: item.key, text: `@${type}{${item.key},\n${body}\n}`, doi };
}

export function convertBibitems(items: readonly Bibitem[]): Conversion {
  const conversion: Conversion = { entries: [], failed: [] };
  for (const item of items) {
    const entry = bibitemToBibtex(item);
    if (entry) conversion.entries.push(entry);
    else conversion.failed.push(item.key === "" ? "an item without a key" : item.key);
  }
  return conversion;
}
