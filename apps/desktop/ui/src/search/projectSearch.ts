// Find and replace across the project's source files, over the editor's find engine: hits
// grouped per file with a line of context, capped in all.
import { escapeRegExp, findMatches, isValidFind, replacementEdits, type FindSpec, type TextEdit } from "../editor/find/search";

export type ProjectQuery = FindSpec;

export interface SearchHit {
  id: string;
  path: string;
  from: number;
  to: number;
  line: number;
  before: string;
  match: string;
  after: string;
}

export interface SearchResult {
  groups: { path: string; hits: SearchHit[] }[];
  total: number;
  capped: boolean;
  invalid: boolean;
}

export interface SearchFile {
  path: string;
  text: string;
}

export const MATCH_LIMIT = 2000;
export const BEFORE_CHARS = 18;
export const AFTER_CHARS = 80;
// The longest stretch a search runs before it lets the page handle input.
export const SLICE_MS = 8;
const SEARCHED = /\.(tex|bib|sty|cls)$/i;

export const emptyQuery: ProjectQuery = { search: "", replace: "", caseSensitive: false, wholeWord: false, regexp: false };

export function isSearched(path: string): boolean {
  return SEARCHED.test(path);
}

export function lineStarts(text: string): number[] {
  const starts = [0];
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) starts.push(i + 1);
  return starts;
}

// The index of the line holding `offset`.
export function lineIndex(starts: readonly number[], offset: number): number {
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if ((starts[middle] as number) <= offset) low = middle;
    else high = middle - 1;
  }
  return low;
}

export function hitContext(text: string, starts: readonly number[], from: number, to: number): { line: number; before: string; match: string; after: string } {
  const index = lineIndex(starts, from);
  const lineStart = starts[index] as number;
  const nextStart = starts[index + 1];
  const lineEnd = nextStart === undefined ? text.length : nextStart - 1;
  let before = text.slice(lineStart, from).replace(/^\s+/, "");
  if (before.length > BEFORE_CHARS) {
    let tail = before.slice(-BEFORE_CHARS);
    const cutWord = !/\s/.test(before[before.length - BEFORE_CHARS - 1] ?? " ");
    const space = tail.search(/\s/);
    if (cutWord && space >= 0) tail = tail.slice(space + 1);
    before = `...${tail}`;
  }
  const match = text.slice(from, Math.min(to, lineEnd)) || " ";
  let after = text.slice(Math.min(to, lineEnd), lineEnd);
  if (after.length > AFTER_CHARS) after = `${after.slice(0, AFTER_CHARS)}...`;
  return { line: index + 1, before, match, after };
}

// A plain search runs as the engine's pattern of the escaped text, which finds the same
// matches many times faster on long files; files without the text are passed over.
function engineQuery(query: ProjectQuery): { spec: ProjectQuery; quick: RegExp | null } {
  if (query.regexp) return { spec: query, quick: null };
  const source = escapeRegExp(query.search);
  return { spec: { ...query, search: source, regexp: true }, quick: new RegExp(source, query.caseSensitive ? "u" : "iu") };
}

// The search one file at a time, yielding the result so far after each file.
export function* searchSteps(files: readonly SearchFile[], query: ProjectQuery, cap = MATCH_LIMIT): Generator<SearchResult, SearchResult | null, void> {
  if (query.search === "") return null;
  if (!isValidFind(query)) return { groups: [], total: 0, capped: false, invalid: true };
  const { spec, quick } = engineQuery(query);
  const result: SearchResult = { groups: [], total: 0, capped: false, invalid: false };
  for (const file of files) {
    if (result.total >= cap) {
      result.capped = true;
      break;
    }
    if (quick && !quick.test(file.text)) {
      yield result;
      continue;
    }
    const room = cap - result.total;
    const found = findMatches(file.text, spec, room);
    if (found.capped || found.matches.length >= room) result.capped = true;
    if (found.matches.length > 0) {
      const starts = lineStarts(file.text);
      const hits = found.matches.map(({ from, to }) => ({ id: `${file.path}:${from}`, path: file.path, from, to, ...hitContext(file.text, starts, from, to) }));
      result.groups.push({ path: file.path, hits });
      result.total += hits.length;
    }
    if (result.capped) break;
    yield result;
  }
  return result;
}

// Drives a search in slices of at most `sliceMs`, handing over what was found so far between
// slices so that the page keeps handling input. Answers a function that stops it.
export function searchInSlices(
  steps: Generator<SearchResult, SearchResult | null, void>,
  sliceMs: number,
  onPartial: (result: SearchResult) => void,
  onDone: (result: SearchResult | null) => void,
): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const slice = () => {
    timer = null;
    if (stopped) return;
    const start = performance.now();
    for (;;) {
      const step = steps.next();
      if (step.done) {
        onDone(step.value);
        return;
      }
      if (performance.now() - start > sliceMs) {
        if (step.value.total > 0) onPartial({ ...step.value, groups: [...step.value.groups] });
        timer = setTimeout(slice, 0);
        return;
      }
    }
  };
  slice();
  return () => {
    stopped = true;
    if (timer !== null) clearTimeout(timer);
  };
}

export function searchProject(files: readonly SearchFile[], query: ProjectQuery, cap = MATCH_LIMIT): SearchResult | null {
  const steps = searchSteps(files, query, cap);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

export interface FileReplacement {
  path: string;
  base: string;
  edits: TextEdit[];
}

export function planProjectReplace(files: readonly SearchFile[], query: ProjectQuery): FileReplacement[] {
  if (query.search === "" || !isValidFind(query)) return [];
  const { quick } = engineQuery(query);
  return files
    .filter((file) => !quick || quick.test(file.text))
    .map((file) => ({ path: file.path, base: file.text, edits: replacementEdits(file.text, query) }))
    .filter((entry) => entry.edits.length > 0);
}

const count = (n: number, one: string, many: string) => `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;

export function replaceSummary(plan: readonly FileReplacement[]): string {
  const matches = plan.reduce((sum, entry) => sum + entry.edits.length, 0);
  return `Replace ${count(matches, "match", "matches")} in ${count(plan.length, "file", "files")}?`;
}

export function searchStatus(result: SearchResult | null, searching: boolean, hasSearch: boolean): string {
  if (!hasSearch) return "Searches .tex, .bib, .sty and .cls files.";
  if (searching && (result === null || result.total === 0)) return "Searching...";
  if (result === null) return "Searching...";
  if (result.invalid) return "Invalid pattern";
  if (result.total === 0) return "No matches";
  const number = `${result.total.toLocaleString("en-US")}${result.capped ? "+" : ""}`;
  const noun = result.total === 1 && !result.capped ? "match" : "matches";
  const files = result.groups.length;
  const where = files > 0 ? ` in ${count(files, "file", "files")}` : "";
  return `${number} ${noun}${where}`;
}
