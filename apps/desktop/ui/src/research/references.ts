// Reference entries for a project's .bib files: spotting a DOI or arXiv id in pasted text,
// citation keys that don't collide, entries laid out one field per line, and the arXiv
// Atom answer as an @misc entry.
import { bibtexFamilyName, parseBibtex, type BibtexEntry } from "../editor/bibliography/bibtex";

export interface ReferenceId {
  kind: "doi" | "arxiv";
  value: string;
}

export interface PreparedEntry {
  key: string;
  text: string;
  entry: BibtexEntry;
}

// The DOI resolver's host as messages name it, and the arXiv site for entry links.
export const DOI_HOST = "doi.org";
export const ARXIV_SITE = "https://arxiv.org";

const STOP_WORDS = new Set([
  "a", "an", "the", "on", "of", "in", "for", "and", "to", "with", "from", "towards", "toward", "via", "at", "by", "is", "are",
]);

export function parseReferenceId(text: string): ReferenceId | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  const mentionsArxiv = /arxiv/i.test(trimmed);
  const doi = /10\.\d{4,9}\/[^\s"<>]+/.exec(trimmed);
  if (doi && !/^10\.48550\/arxiv\./i.test(doi[0])) {
    return { kind: "doi", value: doi[0].replace(/[.,;)\]]+$/, "").toLowerCase() };
  }
  const bare = trimmed.replace(/^10\.48550\/arxiv\./i, "");
  const fresh = /(?:^|[^\d.])(\d{4}\.\d{4,5})(v\d+)?(?!\d)/.exec(bare);
  const freshId = fresh?.[1];
  if (freshId) {
    const whole = new RegExp(`^${freshId.replace(".", "\\.")}(v\\d+)?$`).test(bare);
    if (mentionsArxiv || whole || bare !== trimmed) return { kind: "arxiv", value: freshId };
  }
  const old = /([a-z-]+(?:\.[a-z]{2})?\/\d{7})(v\d+)?/i.exec(trimmed);
  if (old?.[1] && (mentionsArxiv || old[0] === trimmed)) return { kind: "arxiv", value: old[1] };
  if (freshId && /^\d{4}\.\d{4}/.test(trimmed)) return { kind: "arxiv", value: freshId };
  return null;
}

function keyWord(text: string): string {
  return text
    .normalize("NFKD")
    .replace(/\\[A-Za-z]+\s*/g, "")
    .replace(/[{}\\'"`^~]/g, "")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^A-Za-z0-9]/g, "")
    .toLowerCase();
}

export function makeCitationKey(entry: Pick<BibtexEntry, "authors" | "year" | "title">, existing: ReadonlySet<string>): string {
  const author = entry.authors.length > 0 ? keyWord(bibtexFamilyName(entry.authors[0] ?? "")) : "";
  const title =
    entry.title
      .split(/\s+/)
      .map(keyWord)
      .find((word) => word.length > 2 && !STOP_WORDS.has(word)) ?? "";
  const base = (author || "anon") + (entry.year ?? "") + title;
  if (!existing.has(base)) return base;
  for (let c = 97; c <= 122; c++) {
    const key = base + String.fromCharCode(c);
    if (!existing.has(key)) return key;
  }
  for (let n = 2; ; n++) if (!existing.has(base + n)) return base + n;
}

export function replaceEntryKey(text: string, key: string): string {
  const head = /^(\s*@[A-Za-z]+\s*[{(]\s*)([^,\s]*)(\s*,)/.exec(text);
  if (!head) return text;
  return head[1] + key + head[3] + text.slice(head[0].length);
}

export function tidyBibtexEntry(text: string): string {
  const head = /^@([A-Za-z]+)\s*[{(]\s*([^,\s]+)\s*,\s*/.exec(text);
  if (!head || text.includes("\n  ")) return text;
  const body = text.slice(head[0].length).replace(/\s*[})]\s*$/, "");
  const fields: string[] = [];
  let depth = 0;
  let quoted = false;
  let start = 0;
  for (let i = 0; i <= body.length; i++) {
    const c = body[i];
    if (i === body.length || (c === "," && depth === 0 && !quoted)) {
      const field = body.slice(start, i).trim();
      if (field) fields.push(field);
      start = i + 1;
    } else if (c === "{") depth++;
    else if (c === "}") depth = Math.max(0, depth - 1);
    else if (c === '"' && depth === 0) quoted = !quoted;
  }
  const lines = fields.map((field) => "  " + field.replace(/^([A-Za-z_-]+)\s*=\s*/, (_m, name: string) => `${name.toLowerCase()} = `) + ",");
  return `@${(head[1] ?? "").toLowerCase()}{${head[2] ?? ""},\n${lines.join("\n")}\n}`;
}

export function prepareReferenceEntry(entryText: string, bibliography: string): PreparedEntry | null {
  const entry = parseBibtex(entryText).values().next().value;
  if (!entry) return null;
  const key = makeCitationKey(entry, new Set(parseBibtex(bibliography).keys()));
  const text = tidyBibtexEntry(replaceEntryKey(entryText.trim(), key));
  return { key, text, entry: { ...entry, key } };
}

export function findExistingEntry(bibliography: string, id: ReferenceId): BibtexEntry | null {
  const value = id.value.toLowerCase();
  for (const entry of parseBibtex(bibliography).values()) {
    if (id.kind === "doi" && entry.doi === value) return entry;
    if (id.kind === "arxiv") {
      if (entry.eprint !== null && entry.eprint.replace(/v\d+$/, "") === value) return entry;
      if (entry.doi === `10.48550/arxiv.${value}`) return entry;
    }
  }
  return null;
}

export function appendBibEntry(fileText: string, entryText: string): string {
  const kept = fileText.replace(/\s+$/, "");
  return kept ? `${kept}\n\n${entryText}\n` : `${entryText}\n`;
}

export function decodeAtomText(text: string): string {
  return text
    .replace(/<!\[CDATA\[([^]*?)\]\]>/g, "$1")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&#(\d+);/g, (_m, digits: string) => {
      const code = Number(digits);
      return code <= 0x10ffff ? String.fromCodePoint(code) : _m;
    })
    .replace(/&amp;/g, "&")
    .replace(/\s+/g, " ")
    .trim();
}

export function escapeBibtex(text: string): string {
  return text.replace(/[&%#_]/g, (c) => `\\${c}`);
}

export function arxivAtomToBibtex(atom: string, id: string): string | null {
  const entry = /<entry>([^]*?)<\/entry>/.exec(atom)?.[1];
  if (entry === undefined) return null;
  const rawTitle = /<title[^>]*>([^]*?)<\/title>/.exec(entry)?.[1];
  if (!rawTitle) return null;
  const title = decodeAtomText(rawTitle);
  if (title.toLowerCase() === "error") return null;
  const authors = [...entry.matchAll(/<author>\s*<name>([^]*?)<\/name>/g)].map((m) => escapeBibtex(decodeAtomText(m[1] ?? "")));
  const year = /<published>(\d{4})/.exec(entry)?.[1] ?? "";
  const primary = /<arxiv:primary_category[^>]*?\bterm="([^"]+)"/.exec(entry)?.[1] ?? "";
  const doi = decodeAtomText(/<arxiv:doi[^>]*>([^]*?)<\/arxiv:doi>/.exec(entry)?.[1] ?? "");
  const fields: [string, string][] = [
    ["author", authors.join(" and ")],
    ["title", `{${escapeBibtex(title)}}`],
    ["year", year],
    ["eprint", id],
    ["archiveprefix", "arXiv"],
    ["primaryclass", primary],
    ["doi", doi],
    ["url", `${ARXIV_SITE}/abs/${id}`],
  ];
  const lines = fields.filter(([, value]) => value !== "").map(([name, value]) => `  ${name} = {${value}},`);
  return `@misc{arxiv,\n${lines.join("\n")}\n}`;
}
