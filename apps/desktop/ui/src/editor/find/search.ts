// Pure find-and-replace functions over a file's text, shared by the find bar and the
// project-wide search and replace.
import { SearchQuery } from "@codemirror/search";
import { Text } from "@codemirror/state";

export interface FindSpec {
  search: string;
  replace: string;
  caseSensitive: boolean;
  wholeWord: boolean;
  regexp: boolean;
}

export interface TextRange {
  from: number;
  to: number;
}

export interface TextEdit {
  from: number;
  to: number;
  insert: string;
}

export const matchCap = 10000;

export const emptyFindSpec: FindSpec = {
  search: "",
  replace: "",
  caseSensitive: false,
  wholeWord: false,
  regexp: false,
};

// A plain search matches its text exactly; only a regular expression reads escapes.
export function searchQueryOf(spec: FindSpec): SearchQuery {
  return new SearchQuery({
    search: spec.search,
    replace: spec.replace,
    caseSensitive: spec.caseSensitive,
    wholeWord: spec.wholeWord,
    regexp: spec.regexp,
    literal: !spec.regexp,
  });
}

export function specOfQuery(query: SearchQuery): FindSpec {
  return {
    search: query.search,
    replace: query.replace,
    caseSensitive: query.caseSensitive,
    wholeWord: query.wholeWord,
    regexp: query.regexp,
  };
}

export function isValidFind(spec: FindSpec): boolean {
  if (!spec.regexp) return true;
  try {
    new RegExp(spec.search, "gm");
    return true;
  } catch {
    return false;
  }
}

function textOf(source: string | Text): Text {
  return typeof source === "string" ? Text.of(source.split("\n")) : source;
}

interface RawMatch extends TextRange {
  match?: RegExpExecArray;
}

// Every non-empty match in document order; stops after `limit` when given.
function eachMatch(source: string | Text, spec: FindSpec, visit: (match: RawMatch) => boolean): void {
  if (spec.search === "" || !isValidFind(spec)) return;
  const cursor = searchQueryOf(spec).getCursor(textOf(source)) as Iterator<RawMatch>;
  for (let step = cursor.next(); !step.done; step = cursor.next()) {
    const value = step.value;
    if (value.to <= value.from) continue;
    if (!visit({ from: value.from, to: value.to, match: value.match })) return;
  }
}

export function findMatches(
  source: string | Text,
  spec: FindSpec,
  cap = matchCap,
): { matches: TextRange[]; capped: boolean } {
  const matches: TextRange[] = [];
  let capped = false;
  eachMatch(source, spec, (match) => {
    if (matches.length >= cap) {
      capped = true;
      return false;
    }
    matches.push({ from: match.from, to: match.to });
    return true;
  });
  return { matches, capped };
}

function unescapeReplacement(text: string): string {
  return text.replace(/\\([nrt\\])/g, (_, c: string) => (c === "n" ? "\n" : c === "r" ? "\r" : c === "t" ? "\t" : "\\"));
}

// `$&` the whole match, `$$` a dollar, `$n` the longest digit prefix naming an existing group.
export function expandGroups(replacement: string, match: RegExpExecArray | readonly string[]): string {
  return replacement.replace(/\$([$&]|\d+)/g, (whole, ref: string) => {
    if (ref === "&") return match[0] ?? "";
    if (ref === "$") return "$";
    for (let length = ref.length; length > 0; length--) {
      const n = Number(ref.slice(0, length));
      if (n > 0 && n < match.length) return (match[n] ?? "") + ref.slice(length);
    }
    return whole;
  });
}

export function replacementEdits(source: string | Text, spec: FindSpec): TextEdit[] {
  const edits: TextEdit[] = [];
  const replacement = spec.regexp ? unescapeReplacement(spec.replace) : spec.replace;
  eachMatch(source, spec, (match) => {
    const insert = spec.regexp && match.match ? expandGroups(replacement, match.match) : replacement;
    edits.push({ from: match.from, to: match.to, insert });
    return true;
  });
  return edits;
}

export function applyTextEdits(text: string, edits: readonly TextEdit[]): string {
  const sorted = [...edits].sort((a, b) => a.from - b.from);
  let result = "";
  let position = 0;
  for (const edit of sorted) {
    result += text.slice(position, edit.from) + edit.insert;
    position = Math.max(position, edit.to);
  }
  return result + text.slice(position);
}

export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}
