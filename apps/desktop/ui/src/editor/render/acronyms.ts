// Acronym definitions read out of LaTeX text, and the texts an acronym command shows: the long
// form with the short one in parentheses on first use, the short form afterwards.
import { commentedOut } from "../definitions/scan";
import { accentMarks } from "./characters";

export interface Acronym {
  short: string;
  long: string;
  path: string;
  line: number;
}

export type AcronymForm = "auto" | "short" | "long" | "full";

export interface AcronymUse {
  form: AcronymForm;
  plural: boolean;
  capital: boolean;
}

const useGroups: readonly [AcronymForm, boolean, readonly string[]][] = [
  ["auto", false, ["ac", "gls"]],
  ["auto", true, ["acp", "glspl"]],
  ["short", false, ["acs", "acrshort", "glsxtrshort"]],
  ["short", true, ["acsp", "acrshortpl", "glsxtrshortpl"]],
  ["long", false, ["acl", "acrlong", "glsxtrlong"]],
  ["long", true, ["aclp", "acrlongpl", "glsxtrlongpl"]],
  ["full", false, ["acf", "acrfull", "glsxtrfull"]],
  ["full", true, ["acfp", "acrfullpl", "glsxtrfullpl"]],
];

export const acronymUseCommands: ReadonlyMap<string, AcronymUse> = new Map(
  useGroups.flatMap(([form, plural, names]) =>
    names.flatMap((name) => [
      [name, { form, plural, capital: false }] as [string, AcronymUse],
      [name[0]!.toUpperCase() + name.slice(1), { form, plural, capital: true }] as [string, AcronymUse],
    ]),
  ),
);

export function acronymUse(command: string): AcronymUse | null {
  return acronymUseCommands.get(command) ?? null;
}

export function countsAsFirstUse(use: AcronymUse): boolean {
  return use.form === "auto" || use.form === "full";
}

const argumentLimit = 2000;

// Reads a `{...}` or `[...]` argument after blanks and newlines; null when it is not there or
// does not close within the limit.
function readArgument(text: string, from: number, open: "{" | "["): { text: string; end: number } | null {
  let i = from;
  while (i < text.length && /\s/.test(text[i]!)) i++;
  if (text[i] !== open) return null;
  let depth = 0;
  const limit = Math.min(text.length, i + argumentLimit);
  for (let j = open === "{" ? i : i + 1; j < limit; j++) {
    const c = text[j];
    if (c === "\\") {
      j++;
    } else if (c === "{") {
      depth++;
    } else if (c === "}") {
      depth--;
      if (depth < 0) return null;
      if (depth === 0 && open === "{") return { text: text.slice(i + 1, j), end: j + 1 };
    } else if (c === "]" && open === "[" && depth === 0) {
      return { text: text.slice(i + 1, j), end: j + 1 };
    }
  }
  return null;
}

export function acronymPlainText(text: string): string {
  return text
    .replace(/\\(['`^"~=.])\s*(?:\{\s*([A-Za-z])\s*\}|([A-Za-z]))/g, (_whole, accent: string, braced?: string, bare?: string) =>
      ((braced ?? bare!) + accentMarks.get(accent)!).normalize("NFC"),
    )
    .replace(/\\ss(?![A-Za-z@])\s*/g, "\u00df")
    .replace(/\\[A-Za-z@]+\s*/g, "")
    .replace(/\\(.)/g, "$1")
    .replace(/[{}]/g, "")
    .replace(/~/g, "\u00a0")
    .replace(/[ \t\r\n]+/g, " ")
    .trim();
}

// Splits a key=value list at commas outside braces.
function keyValues(text: string): Map<string, string> {
  const entries: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "{") depth++;
    else if (c === "}") depth--;
    else if (c === "," && depth === 0) {
      entries.push(text.slice(start, i));
      start = i + 1;
    }
  }
  entries.push(text.slice(start));
  const values = new Map<string, string>();
  for (const entry of entries) {
    const equals = entry.indexOf("=");
    if (equals < 1) continue;
    let value = entry.slice(equals + 1).trim();
    if (value.startsWith("{") && value.endsWith("}")) value = value.slice(1, -1);
    values.set(entry.slice(0, equals).trim(), value);
  }
  return values;
}

const definitionCommand = /\\(acro|acrodef|newacronym|DeclareAcronym)\*?(?![A-Za-z@])/g;

export function readAcronyms(text: string, path: string): Map<string, Acronym> {
  const acronyms = new Map<string, Acronym>();
  if (!/\\(?:acro|acrodef|newacronym|DeclareAcronym)/.test(text)) return acronyms;
  let line = 1;
  let counted = 0;
  for (const match of text.matchAll(definitionCommand)) {
    if (commentedOut(text, match.index)) continue;
    for (let i = counted; i < match.index; i++) if (text.charCodeAt(i) === 10) line++;
    counted = match.index;
    let at = match.index + match[0].length;
    const next = (open: "{" | "[") => {
      const read = readArgument(text, at, open);
      if (read) at = read.end;
      return read?.text ?? null;
    };
    let key: string | null;
    let short: string | null;
    let long: string | null;
    switch (match[1]) {
      case "newacronym":
        next("[");
        key = next("{");
        short = key === null ? null : next("{");
        long = short === null ? null : next("{");
        break;
      case "DeclareAcronym": {
        key = next("{");
        const list = key === null ? null : next("{");
        const values = list === null ? null : keyValues(list);
        short = values?.get("short") ?? null;
        long = values?.get("long") ?? null;
        break;
      }
      default:
        key = next("{");
        short = key === null ? null : next("[");
        long = key === null ? null : next("{");
        if (key !== null && short === null) short = key;
    }
    if (key === null || short === null || long === null) continue;
    const trimmed = key.trim();
    acronyms.delete(trimmed);
    acronyms.set(trimmed, { short: acronymPlainText(short), long: acronymPlainText(long), path, line });
  }
  return acronyms;
}

const capitalised = (text: string) => (text ? text[0]!.toUpperCase() + text.slice(1) : text);

// The Visual model's text of one use.
export function acronymText(acronym: Pick<Acronym, "short" | "long">, use: AcronymUse, first: boolean): string {
  const suffix = use.plural ? "s" : "";
  const short = acronym.short + suffix;
  const long = acronym.long + suffix;
  const form = use.form === "auto" ? (first ? "full" : "short") : use.form;
  const text = form === "full" ? `${long} (${short})` : form === "long" ? long : short;
  return use.capital ? capitalised(text) : text;
}

export const blocksAcronymCommands: ReadonlySet<string> = new Set([
  "ac",
  "Ac",
  "acs",
  "acl",
  "Acl",
  "acf",
  "Acf",
  "acp",
  "Acp",
  "acsp",
  "aclp",
  "Aclp",
  "acfp",
  "Acfp",
]);

// Blocks mode's text of one use; null for a command it does not render.
export function blocksAcronymText(
  command: string,
  acronym: Pick<Acronym, "short" | "long"> | undefined,
  key: string,
  first: boolean,
): string | null {
  if (!blocksAcronymCommands.has(command)) return null;
  const short = acronym?.short || key;
  const long = acronym?.long || short;
  const suffix = command.endsWith("p") ? "s" : "";
  const capital = command.startsWith("A");
  const base = command.toLowerCase().replace(/p$/, "");
  const longText = (capital ? capitalised(long) : long) + suffix;
  if (base === "acs") return short + suffix;
  if (base === "acl") return longText;
  if (base === "acf" || (base === "ac" && acronym !== undefined && first)) return `${longText} (${short}${suffix})`;
  return short + suffix;
}
