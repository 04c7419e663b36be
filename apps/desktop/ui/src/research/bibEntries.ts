// A small reader of BibTeX entries: key, type and the few fields the reference tools compare
// and show. The editor's full BibTeX model replaces it where both exist.

export interface BibEntry {
  key: string;
  type: string;
  authors: string[];
  year: string;
  title: string;
  doi: string | null;
  eprint: string | null;
}

const SKIPPED = new Set(["comment", "string", "preamble"]);
const ACCENTS: Record<string, string> = {
  '"': "\u0308",
  "'": "\u0301",
  "`": "\u0300",
  "^": "\u0302",
  "~": "\u0303",
  "=": "\u0304",
  ".": "\u0307",
  c: "\u0327",
  v: "\u030C",
  u: "\u0306",
  H: "\u030B",
};

// LaTeX accents to accented letters, other commands and braces removed, "~" to a space.
export function cleanLatex(text: string): string {
  return text
    .replace(/\\([`'^"~=.])\s*\{?\s*([A-Za-z])\}?/g, (_m, accent: string, letter: string) =>
      (letter + ACCENTS[accent]).normalize("NFC"),
    )
    .replace(/\\([cvuH])\s*\{\s*([A-Za-z])\s*\}/g, (_m, accent: string, letter: string) =>
      (letter + ACCENTS[accent]).normalize("NFC"),
    )
    .replace(/\\[A-Za-z]+\s*/g, "")
    .replace(/\\(.)/g, "$1")
    .replace(/[{}]/g, "")
    .replace(/~/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

// Splits at `separator` outside braces.
function splitOutsideBraces(text: string, separator: RegExp): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "{") depth++;
    else if (c === "}") depth = Math.max(0, depth - 1);
    else if (depth === 0) {
      separator.lastIndex = i;
      const match = separator.exec(text);
      if (match && match.index === i) {
        parts.push(text.slice(start, i));
        start = i + match[0].length;
        i = start - 1;
      }
    }
  }
  parts.push(text.slice(start));
  return parts;
}

// The fields of an entry body, names lower-cased, values without their outer delimiters.
function readFields(body: string): Map<string, string> {
  const fields = new Map<string, string>();
  let i = 0;
  while (i < body.length) {
    const name = /^\s*,?\s*([A-Za-z_][\w-]*)\s*=\s*/.exec(body.slice(i));
    if (!name) break;
    i += name[0].length;
    let value = "";
    while (i < body.length) {
      const c = body[i];
      if (c === "{") {
        let depth = 0;
        const start = i;
        for (; i < body.length; i++) {
          if (body[i] === "{") depth++;
          else if (body[i] === "}" && --depth === 0) break;
        }
        value += body.slice(start + 1, i);
        i++;
      } else if (c === '"') {
        const end = body.indexOf('"', i + 1);
        value += body.slice(i + 1, end < 0 ? body.length : end);
        i = end < 0 ? body.length : end + 1;
      } else {
        const word = /^[^,#\s}]+/.exec(body.slice(i));
        if (word) {
          value += word[0];
          i += word[0].length;
        }
      }
      const joiner = /^\s*#\s*/.exec(body.slice(i));
      if (!joiner) break;
      i += joiner[0].length;
    }
    const key = (name[1] ?? "").toLowerCase();
    if (!fields.has(key)) fields.set(key, value);
    const comma = body.indexOf(",", i);
    if (comma < 0) break;
    i = comma + 1;
  }
  return fields;
}

export function readBibtex(text: string): BibEntry[] {
  const entries: BibEntry[] = [];
  const seen = new Set<string>();
  const head = /@\s*([A-Za-z]+)\s*([{(])/g;
  let match: RegExpExecArray | null;
  while ((match = head.exec(text))) {
    const type = (match[1] ?? "").toLowerCase();
    const open = match[2] ?? "{";
    const close = open === "{" ? "}" : ")";
    let depth = 1;
    let i = head.lastIndex;
    for (; i < text.length && depth > 0; i++) {
      if (text[i] === "{" || (open === "(" && text[i] === "(")) depth++;
      else if (text[i] === "}" || (open === "(" && text[i] === ")")) depth--;
      if (depth === 0 && text[i] !== close) depth = 1;
    }
    const inner = text.slice(head.lastIndex, i - 1);
    head.lastIndex = i;
    if (SKIPPED.has(type)) continue;
    const comma = inner.indexOf(",");
    const key = (comma < 0 ? inner : inner.slice(0, comma)).trim();
    if (!key || seen.has(key)) continue;
    seen.add(key);
    const fields = readFields(comma < 0 ? "" : inner.slice(comma + 1));
    const names = fields.get("author") ?? fields.get("editor") ?? "";
    const authors = splitOutsideBraces(names, /\s+and\s+/y)
      .map((name) => name.trim())
      .filter((name) => name !== "");
    const date = fields.get("date");
    const year = cleanLatex(fields.get("year") ?? (date ? date.slice(0, 4) : ""));
    const lowered = (name: string) => {
      const value = fields.get(name)?.trim().toLowerCase();
      return value ? value : null;
    };
    entries.push({ key, type, authors, year, title: cleanLatex(fields.get("title") ?? ""), doi: lowered("doi"), eprint: lowered("eprint") });
  }
  return entries;
}

export function bibtexKeys(text: string): Set<string> {
  return new Set(readBibtex(text).map((entry) => entry.key));
}

const PARTICLES = new Set(["von", "van", "der", "de", "la", "du", "di", "da", "den", "ter", "zu"]);

export function familyName(name: string): string {
  const trimmed = name.trim();
  if (/^\{[^]*\}$/.test(trimmed) && splitOutsideBraces(trimmed.slice(1, -1), /\}/y).length === 1) return cleanLatex(trimmed);
  const parts = splitOutsideBraces(trimmed, /,/y);
  if (parts.length > 1) return cleanLatex(parts[0] ?? "");
  const words = splitOutsideBraces(trimmed, /\s+/y).filter((word) => word !== "");
  let first = words.length - 1;
  while (first > 0 && PARTICLES.has((words[first - 1] ?? "").toLowerCase())) first--;
  return cleanLatex(words.slice(first).join(" "));
}

export function entryLabel(entry: Pick<BibEntry, "authors" | "title" | "key" | "year">): string {
  const names = entry.authors.map(familyName);
  let label: string;
  if (names.length === 0) label = entry.title || entry.key;
  else if (names.length === 1) label = names[0] ?? "";
  else if (names.length === 2) label = `${names[0] ?? ""} and ${names[1] ?? ""}`;
  else label = `${names[0] ?? ""} et al.`;
  return entry.year ? `${label} ${entry.year}` : label;
}
