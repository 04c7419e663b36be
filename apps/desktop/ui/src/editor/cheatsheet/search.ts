// The cheat sheet's search: an index of weighted, stemmed tokens over every entry, and a
// ranking that answers queries by task, command name or log message, with synonyms, typing
// ahead and typo tolerance.
import { cheatSheetEntries, type CheatEntry, type CheatKind } from "./entries";

// Lower-cased runs of letters and digits; a backslash already parts a command's name from
// what stands before it.
export function tokens(text: string): string[] {
  const found: string[] = [];
  eachToken(text, (token) => found.push(token));
  return found;
}

const isWordCode = (c: number) => (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122);

// The same runs without building a list, for the index.
function eachToken(text: string, take: (token: string) => void): void {
  let start = -1;
  for (let i = 0; i <= text.length; i++) {
    const word = i < text.length && isWordCode(text.charCodeAt(i));
    if (word && start < 0) start = i;
    else if (!word && start >= 0) {
      take(text.slice(start, i).toLowerCase());
      start = -1;
    }
  }
}

export function commandNames(text: string): string[] {
  const names: string[] = [];
  for (const match of text.matchAll(/\\(?:begin|end)\{([a-zA-Z*]+)\}|\\([a-zA-Z]+)/g)) {
    names.push((match[1] ?? match[2]!).replace("*", ""));
  }
  return names;
}

export function stem(token: string): string {
  const t = token.toLowerCase();
  const n = t.length;
  if (n > 4 && t.endsWith("ies")) return `${t.slice(0, -3)}y`;
  if (n > 5 && t.endsWith("ing")) return t.slice(0, -3);
  if ((n > 4 && t.endsWith("ed") && !t.endsWith("eed")) || (n > 4 && /(?:ches|shes|xes|sses)$/.test(t))) return t.slice(0, -2);
  if (n > 3 && t.endsWith("s") && !/(?:ss|us|is)$/.test(t)) return t.slice(0, -1);
  return t;
}

// A posting packs the entry's position and the token's weight (at most 10) in one number, so
// the index holds plain number lists.
const weightBits = 4;
const weightMask = (1 << weightBits) - 1;

export interface CheatIndex {
  entries: readonly CheatEntry[];
  postings: Map<string, number[]>;
  vocabulary: string[];
  titles: string[];
  primary: (string | null)[];
  expansions: Map<string, Map<string, Candidate>>;
}

export function buildCheatIndex(entries: readonly CheatEntry[] = cheatSheetEntries): CheatIndex {
  const postings = new Map<string, number[]>();
  const titles: string[] = [];
  const primary: (string | null)[] = [];
  // Words repeat across entries; each is stemmed once.
  const stems = new Map<string, string>();
  entries.forEach((entry, position) => {
    // An entry's postings are the last of each token's list while the entry is read, so a
    // token keeps its highest weight without a map of its own.
    const addToken = (word: string, weight: number) => {
      let token = stems.get(word);
      if (token === undefined) {
        token = stem(word);
        stems.set(word, token);
      }
      const packed = (position << weightBits) | weight;
      const list = postings.get(token);
      if (!list) postings.set(token, [packed]);
      else {
        const last = list[list.length - 1]!;
        if (last >> weightBits !== position) list.push(packed);
        else if ((last & weightMask) < weight) list[list.length - 1] = packed;
      }
    };
    const addText = (text: string, weight: number) => eachToken(text, (word) => addToken(word, weight));
    addText(entry.title, 10);
    for (const keyword of entry.keywords) addText(keyword, 8);
    for (const name of commandNames(`${entry.code}\n${entry.template ?? ""}\n${entry.setup ?? ""}`)) addToken(name.toLowerCase(), 6);
    for (const pkg of entry.packages) addToken(pkg.name.toLowerCase(), 4);
    addText(entry.summary, 3);
    addText(entry.category, 2);
    addText(entry.code, 1);
    if (entry.output) addText(entry.output, 1);
    for (const line of entry.causes) addText(line, 1);
    for (const line of entry.fixes) addText(line, 1);
    titles.push(entry.title.toLowerCase());
    const first = entry.kind === "command" || entry.kind === "symbol" ? commandNames(entry.template ?? entry.code)[0] : undefined;
    primary.push(first ? first.toLowerCase() : null);
  });
  return { entries, postings, vocabulary: [...postings.keys()], titles, primary, expansions: new Map() };
}

const synonyms: Record<string, readonly string[]> = {
  image: ["figure", "graphic"],
  picture: ["figure", "graphic"],
  photo: ["figure", "graphic"],
  graphic: ["figure"],
  plot: ["figure", "pgfplot"],
  chart: ["figure", "pgfplot"],
  formula: ["equation", "math"],
  maths: ["math"],
  cite: ["citation"],
  citation: ["cite"],
  reference: ["ref", "label"],
  bibliography: ["reference", "bib"],
  literature: ["bibliography"],
  column: ["col"],
  row: ["line"],
  bullet: ["itemize", "list"],
  numbered: ["enumerate", "number"],
  bold: ["textbf"],
  italic: ["emph", "textit"],
  underline: ["uline"],
  margin: ["geometry"],
  link: ["hyperref", "url", "href"],
  url: ["link"],
  space: ["spacing"],
  gap: ["spacing", "space"],
  next: ["side"],
  beside: ["side"],
  error: ["problem"],
  unit: ["siunitx"],
  todo: ["note"],
  comment: ["note"],
};

const stopWords = new Set(
  (
    "a about all an and another any are as at be by can could do does doing each for from get have how i if in into is it its " +
    "just make me my of on or other put should so some that the their them then there this to use using want way what when " +
    "where which why will with would you your"
  ).split(" "),
);

interface Candidate {
  quality: number;
  typo: boolean;
}

// Restricted Damerau-Levenshtein distance, or limit + 1 once every cell of a row exceeds it.
function editDistance(a: string, b: string, limit: number): number {
  if (Math.abs(a.length - b.length) > limit) return limit + 1;
  let before: number[] = [];
  let previous = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const row = [i];
    let least = i;
    for (let j = 1; j <= b.length; j++) {
      const cost = a[i - 1] === b[j - 1] ? 0 : 1;
      let value = Math.min(previous[j]! + 1, row[j - 1]! + 1, previous[j - 1]! + cost);
      if (i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) value = Math.min(value, before[j - 2]! + 1);
      row.push(value);
      if (value < least) least = value;
    }
    if (least > limit) return limit + 1;
    before = previous;
    previous = row;
  }
  return previous[b.length]!;
}

function expand(index: CheatIndex, term: string, last: boolean): Map<string, Candidate> {
  const key = `${last ? 1 : 0}${term}`;
  const known = index.expansions.get(key);
  if (known) return known;
  const found = new Map<string, Candidate>();
  const offer = (token: string, candidate: Candidate) => {
    const held = found.get(token);
    if (!held || held.quality < candidate.quality) found.set(token, candidate);
  };
  const s = stem(term);
  for (const token of [s, term]) if (index.postings.has(token)) offer(token, { quality: 1, typo: false });
  for (const synonym of [...(synonyms[s] ?? []), ...(synonyms[term] ?? [])]) {
    for (const token of [synonym, stem(synonym)]) if (index.postings.has(token)) offer(token, { quality: 0.7, typo: false });
  }
  const limit = s.length >= 8 ? 2 : s.length >= 4 ? 1 : 0;
  for (const token of index.vocabulary) {
    if (token === s) continue;
    if (s.length >= 2 && token.startsWith(s)) {
      offer(token, { quality: last ? 0.85 : 0.6, typo: false });
    } else if (limit > 0 && token.length >= 3) {
      const distance = editDistance(s, token, limit);
      if (distance <= limit) offer(token, { quality: limit === 2 && distance > 1 ? 0.5 : 0.65, typo: true });
    }
  }
  index.expansions.set(key, found);
  return found;
}

export interface CheatResult {
  entry: CheatEntry;
  score: number;
  coverage: number;
}

const kindOrder: Record<CheatKind, number> = { recipe: 0, command: 1, error: 2, symbol: 3 };
const errorWords = /error|warning|problem|fail|wrong|undefined|missing/;

export function searchCheatSheet(index: CheatIndex, query: string, kinds?: ReadonlySet<CheatKind>): CheatResult[] {
  const all = tokens(query);
  const kept = all.filter((token) => !stopWords.has(token));
  const terms = kept.length > 0 ? kept : all;
  if (terms.length === 0) return [];
  const sums = new Map<number, { sum: number; matched: number }>();
  terms.forEach((term, position) => {
    const best = new Map<number, number>();
    for (const [token, candidate] of expand(index, term, position === terms.length - 1)) {
      for (const posting of index.postings.get(token) ?? []) {
        const weight = posting & weightMask;
        if (candidate.typo && weight < 3) continue;
        const entry = posting >> weightBits;
        const value = weight * candidate.quality;
        if ((best.get(entry) ?? 0) < value) best.set(entry, value);
      }
    }
    for (const [entry, value] of best) {
      const held = sums.get(entry) ?? { sum: 0, matched: 0 };
      held.sum += value;
      held.matched += 1;
      sums.set(entry, held);
    }
  });
  const q = query.trim().toLowerCase().replace(/^\\/, "");
  const results: CheatResult[] = [];
  for (const [position, { sum, matched }] of sums) {
    const entry = index.entries[position]!;
    if (terms.length <= 2 ? matched < terms.length : matched < terms.length / 2) continue;
    if (kinds && !kinds.has(entry.kind)) continue;
    const coverage = matched / terms.length;
    let score = sum * coverage * coverage;
    if (q === index.primary[position]) score += 30;
    const title = index.titles[position]!;
    if (q === title) score += 30;
    else if (q.length >= 3 && title.startsWith(q)) score += 12;
    else if (q.length >= 3 && title.includes(q)) score += 6;
    if (entry.kind === "symbol") score *= 0.8;
    if (entry.kind === "error" && terms.length > 2 && !errorWords.test(q)) score *= 0.6;
    results.push({ entry, score, coverage });
  }
  results.sort(
    (a, b) =>
      b.score - a.score ||
      kindOrder[a.entry.kind] - kindOrder[b.entry.kind] ||
      (a.entry.title < b.entry.title ? -1 : a.entry.title > b.entry.title ? 1 : 0),
  );
  return results;
}

let shared: CheatIndex | null = null;
// The index over all entries, built on first use.
export function cheatSheetIndex(): CheatIndex {
  shared ??= buildCheatIndex();
  return shared;
}
