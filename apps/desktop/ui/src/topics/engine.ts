// Local topic grouping: cards become weighted term vectors, alike cards join by average linkage,
// and each group is named from its most telling topic or words. Deterministic and stateless.
import type { Card } from "../research/types";
import { ENGLISH_STOP_WORDS, EXTRA_STOP_WORDS, GERMAN_STOP_WORDS } from "./stopWords";

export interface TopicSource {
  id: string;
  title: string;
  description: string;
  note: string;
  quote: string;
  topics: string[];
  text: string;
}

export interface TopicIndex {
  ids: string[];
  vectors: Map<string, number>[];
  df: Map<string, number>;
  surfaces: Map<string, Map<string, number>>;
  topics: Map<string, string>;
  german: boolean[];
}

export interface Token {
  key: string;
  surface: string;
}

export interface ScoredKey {
  key: string;
  score: number;
  coverage: number;
  docs: number;
}

export interface TopicGroupResult {
  name: string;
  cards: string[];
}

export const GROUPING_THRESHOLD = 0.2;
export const PAGE_TEXT_LIMIT = 3000;
const TITLE_WEIGHT = 3;
const FIELD_WEIGHT = 2;
const TOPIC_WEIGHT = 4;
const TEXT_WEIGHT = 0.6;
const PAIR_FACTOR = 0.75;
const SINGLE_CARD_FACTOR = 0.5;

const PHRASE_SEPARATORS = /[.,;:!?()[\]{}"“”„«»|/\\\n\r\t]+/u;
const WORD = /\p{L}[\p{L}\p{N}]*(?:['’-]\p{L}[\p{L}\p{N}]*)*/gu;
const POSSESSIVE = /['’][sS]$/u;

export function isStopWord(lower: string): boolean {
  return ENGLISH_STOP_WORDS.has(lower) || GERMAN_STOP_WORDS.has(lower) || EXTRA_STOP_WORDS.has(lower);
}

function displayFileName(file: string | null): string {
  if (!file) return "";
  let name = file.slice(file.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  if (dot >= 0) name = name.slice(0, dot);
  return name.replace(/^[A-Za-z0-9]{6,}-/, "").replace(/[-_]+/g, " ");
}

export function cardSource(card: Card, pageText: string | null | undefined): TopicSource {
  let title = (card.title ?? "").trim();
  if (!title && (card.kind === "pdf" || card.kind === "image" || card.kind === "file")) title = displayFileName(card.file);
  return {
    id: card.id,
    title,
    description: card.description ?? "",
    note: card.note,
    quote: card.quote ?? "",
    topics: card.topics,
    text: pageText ? cleanPageText(pageText) : "",
  };
}

function firstCodePoints(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let units = 0;
  for (let count = 0; count < limit && units < text.length; count++) {
    const code = text.codePointAt(units)!;
    units += code > 0xffff ? 2 : 1;
  }
  return text.slice(0, units);
}

export function cleanPageText(text: string, limit = PAGE_TEXT_LIMIT): string {
  const cleaned = text
    .replace(/^Saved from <[^\n]*>[^\n]*$/m, "")
    .replace(/```[\s\S]*?```/g, " ")
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/<?https?:\/\/\S+>?/g, " ")
    .replace(/^[#>*+-]+[^\S\n]*/gm, "")
    .replace(/[*_`]+/g, "");
  return firstCodePoints(cleaned, limit);
}

export function foldTopic(topic: string): string {
  return topic.replace(/\s+/gu, " ").trim().toLocaleLowerCase("en-US");
}

export function stemWord(word: string): string {
  if (!/^[a-z-]+$/.test(word)) return word;
  const n = word.length;
  if (n > 4 && word.endsWith("ies")) return word.slice(0, -3) + "y";
  if (n > 4 && /(?:sses|shes|ches|xes|zes)$/.test(word)) return word.slice(0, -2);
  if (n > 3 && word.endsWith("s") && !/(?:ss|us|is|ys)$/.test(word)) return word.slice(0, -1);
  return word;
}

// Texts repeat their words, so each distinct word is looked at once; the answer depends on the
// word alone. Emptied when it grows large, to bound its memory.
const WORD_CACHE_LIMIT = 100_000;
const wordCache = new Map<string, Token | null>();

function wordToken(word: string): Token | null {
  const known = wordCache.get(word);
  if (known !== undefined) return known;
  const surface = word.replace(POSSESSIVE, "");
  // en-US has no special case rules, so the plain mapping is the same and much faster.
  const lower = surface.toLowerCase();
  const length = /[\uD800-\uDFFF]/.test(lower) ? [...lower].length : lower.length;
  const token = length < 3 || length > 40 || isStopWord(lower) ? null : { key: stemWord(lower), surface };
  if (wordCache.size >= WORD_CACHE_LIMIT) wordCache.clear();
  wordCache.set(word, token);
  return token;
}

export function tokenRuns(phrase: string): Token[][] {
  const runs: Token[][] = [];
  let run: Token[] = [];
  for (const match of phrase.matchAll(WORD)) {
    const token = wordToken(match[0]);
    if (token === null) {
      if (run.length > 0) runs.push(run);
      run = [];
      continue;
    }
    run.push(token);
  }
  if (run.length > 0) runs.push(run);
  return runs;
}

function phrases(text: string): string[] {
  return text.normalize("NFC").split(PHRASE_SEPARATORS);
}

export function termKeys(text: string): string[] {
  const keys: string[] = [];
  for (const phrase of phrases(text)) for (const run of tokenRuns(phrase)) for (const token of run) keys.push(token.key);
  return keys;
}

export function looksGerman(source: TopicSource): boolean {
  const joined = [source.title, source.description, source.note, source.quote, source.text].join(" ").toLowerCase();
  let german = 0;
  let english = 0;
  for (const match of joined.matchAll(/\p{L}+/gu)) {
    if (GERMAN_STOP_WORDS.has(match[0])) german++;
    else if (ENGLISH_STOP_WORDS.has(match[0])) english++;
  }
  return german > english;
}

function countSurface(surfaces: Map<string, Map<string, number>>, key: string, surface: string): void {
  let forms = surfaces.get(key);
  if (!forms) surfaces.set(key, (forms = new Map()));
  forms.set(surface, (forms.get(surface) ?? 0) + 1);
}

function addField(weights: Map<string, number>, surfaces: Map<string, Map<string, number>>, text: string, weight: number): void {
  if (!text) return;
  for (const phrase of phrases(text)) {
    for (const run of tokenRuns(phrase)) {
      for (let i = 0; i < run.length; i++) {
        const token = run[i]!;
        weights.set(token.key, (weights.get(token.key) ?? 0) + weight);
        countSurface(surfaces, token.key, token.surface);
        const next = run[i + 1];
        if (next && next.key !== token.key) {
          const pair = `${token.key} ${next.key}`;
          weights.set(pair, (weights.get(pair) ?? 0) + PAIR_FACTOR * weight);
          countSurface(surfaces, pair, `${token.surface} ${next.surface}`);
        }
      }
    }
  }
}

export function termWeights(source: TopicSource, surfaces: Map<string, Map<string, number>>): Map<string, number> {
  const weights = new Map<string, number>();
  addField(weights, surfaces, source.title, TITLE_WEIGHT);
  addField(weights, surfaces, source.description, FIELD_WEIGHT);
  addField(weights, surfaces, source.note, FIELD_WEIGHT);
  addField(weights, surfaces, source.quote, FIELD_WEIGHT);
  addField(weights, surfaces, source.text, TEXT_WEIGHT);
  for (const topic of source.topics) {
    const folded = foldTopic(topic);
    if (!folded) continue;
    const key = `#${folded}`;
    weights.set(key, (weights.get(key) ?? 0) + TOPIC_WEIGHT);
    addField(weights, surfaces, topic, FIELD_WEIGHT);
  }
  return weights;
}

export function buildTopicIndex(sources: readonly TopicSource[]): TopicIndex {
  const surfaces = new Map<string, Map<string, number>>();
  const raw = sources.map((source) => termWeights(source, surfaces));
  const topics = new Map<string, string>();
  for (const source of sources) {
    for (const topic of source.topics) {
      const folded = foldTopic(topic);
      if (folded && !topics.has(folded)) topics.set(folded, topic.replace(/\s+/gu, " ").trim());
    }
  }
  const df = new Map<string, number>();
  for (const weights of raw) for (const key of weights.keys()) df.set(key, (df.get(key) ?? 0) + 1);
  const n = sources.length;
  // The raw maps become the vectors in place: only values change, so no second map is built.
  const vectors = raw.map((vector) => {
    let sum = 0;
    for (const [key, value] of vector) {
      const count = df.get(key)!;
      const weight = Math.log(1 + value) * Math.log((n + 1) / count) * (count === 1 ? SINGLE_CARD_FACTOR : 1);
      vector.set(key, weight);
      sum += weight * weight;
    }
    const length = sum > 0 ? Math.sqrt(sum) : 1;
    if (length !== 1) for (const [key, value] of vector) vector.set(key, value / length);
    return vector;
  });
  return { ids: sources.map((s) => s.id), vectors, df, surfaces, topics, german: sources.map(looksGerman) };
}

// Cosine over the keys two or more cards share, filled through per-key postings.
export function similarityMatrix(index: TopicIndex): Float64Array {
  const n = index.ids.length;
  const matrix = new Float64Array(n * n);
  const postings = new Map<string, { cards: number[]; weights: number[] }>();
  index.vectors.forEach((vector, card) => {
    for (const [key, weight] of vector) {
      if ((index.df.get(key) ?? 0) < 2) continue;
      let posting = postings.get(key);
      if (!posting) postings.set(key, (posting = { cards: [], weights: [] }));
      posting.cards.push(card);
      posting.weights.push(weight);
    }
  });
  for (const { cards, weights } of postings.values()) {
    for (let a = 0; a < cards.length; a++) {
      const row = cards[a]! * n;
      const wa = weights[a]!;
      for (let b = a + 1; b < cards.length; b++) matrix[row + cards[b]!]! += wa * weights[b]!;
    }
  }
  for (let i = 0; i < n; i++) for (let j = i + 1; j < n; j++) matrix[j * n + i] = matrix[i * n + j]!;
  return matrix;
}

export function clusterCards(index: TopicIndex, threshold = GROUPING_THRESHOLD): number[][] {
  const n = index.ids.length;
  if (n < 2) return [];
  const s = similarityMatrix(index);
  const live = new Uint8Array(n).fill(1);
  const members: number[][] = Array.from({ length: n }, (_, i) => [i]);
  const nearest = new Int32Array(n).fill(-1);
  const findNearest = (e: number): number => {
    let best = -1;
    let value = -Infinity;
    for (let x = 0; x < n; x++) {
      if (x === e || !live[x]) continue;
      const v = s[e * n + x]!;
      if (v > value) {
        value = v;
        best = x;
      }
    }
    return best;
  };
  for (let e = 0; e < n; e++) nearest[e] = findNearest(e);
  for (;;) {
    let e = -1;
    let value = -Infinity;
    for (let x = 0; x < n; x++) {
      if (!live[x] || nearest[x]! < 0) continue;
      const v = s[x * n + nearest[x]!]!;
      if (v > value) {
        value = v;
        e = x;
      }
    }
    if (e < 0 || value < threshold) break;
    const other = nearest[e]!;
    const u = Math.min(e, other);
    const d = Math.max(e, other);
    const f = members[u]!.length;
    const p = members[d]!.length;
    for (let x = 0; x < n; x++) {
      if (!live[x] || x === u || x === d) continue;
      const merged = (s[x * n + u]! * f + s[x * n + d]! * p) / (f + p);
      s[x * n + u] = merged;
      s[u * n + x] = merged;
    }
    members[u] = [...members[u]!, ...members[d]!].sort((a, b) => a - b);
    live[d] = 0;
    for (let x = 0; x < n; x++) {
      if (!live[x]) continue;
      const near = nearest[x]!;
      if (x === u || near === u || near === d || near < 0) nearest[x] = findNearest(x);
      else {
        const toU = s[x * n + u]!;
        const toNear = s[x * n + near]!;
        if (toU > toNear || (toU === toNear && u < near)) nearest[x] = u;
      }
    }
  }
  const clusters: number[][] = [];
  for (let x = 0; x < n; x++) if (live[x] && members[x]!.length >= 2) clusters.push(members[x]!);
  return clusters.sort((a, b) => b.length - a.length || a[0]! - b[0]!);
}

export function surfaceForm(index: TopicIndex, key: string, german: boolean): string {
  const forms = index.surfaces.get(key);
  if (!forms || forms.size === 0) return key;
  let frequent = "";
  let count = 0;
  let lower: string | null = null;
  for (const [form, seen] of forms) {
    if (seen > count) {
      frequent = form;
      count = seen;
    }
    if (lower === null && form === form.toLocaleLowerCase("en-US")) lower = form;
  }
  return !german && lower !== null ? lower : frequent;
}

export function capitalise(text: string): string {
  const first = text.codePointAt(0);
  if (first === undefined) return text;
  const head = String.fromCodePoint(first);
  return head.toLocaleUpperCase("en-US") + text.slice(head.length);
}

export function keyScores(index: TopicIndex, members: readonly number[]): ScoredKey[] {
  const sums = new Map<string, { weight: number; docs: number }>();
  for (const member of members) {
    for (const [key, weight] of index.vectors[member]!) {
      const entry = sums.get(key);
      if (entry) {
        entry.weight += weight;
        entry.docs++;
      } else sums.set(key, { weight, docs: 1 });
    }
  }
  const m = members.length;
  const scored: ScoredKey[] = [];
  for (const [key, { weight, docs }] of sums) {
    if (docs < 2) continue;
    const coverage = docs / m;
    scored.push({ key, coverage, docs, score: (weight / m) * coverage * (docs / index.df.get(key)!) });
  }
  return scored.sort((a, b) => b.score - a.score || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
}

const isTopicKey = (key: string) => key.startsWith("#");
const isPairKey = (key: string) => !isTopicKey(key) && key.includes(" ");

export function nameGroup(index: TopicIndex, members: readonly number[]): string {
  const m = members.length;
  const german = members.filter((i) => index.german[i]).length * 2 > m;
  const scores = keyScores(index, members);
  const quorum = Math.max(2, Math.ceil(m / 2));
  const topic = scores.find((k) => isTopicKey(k.key) && k.docs >= quorum);
  if (topic) {
    const folded = topic.key.slice(1);
    return index.topics.get(folded) ?? capitalise(folded);
  }
  const words = scores.filter((k) => !isTopicKey(k.key));
  const s = words[0];
  if (!s) return "";
  if (isPairKey(s.key)) return capitalise(surfaceForm(index, s.key, german));
  const holds = (pair: string, word: string) => pair.split(" ").includes(word);
  const pair = words.find((k) => isPairKey(k.key) && holds(k.key, s.key) && k.score >= 0.6 * s.score && k.coverage >= 0.75 * s.coverage);
  if (pair) return capitalise(surfaceForm(index, pair.key, german));
  const w = words.find((k) => k !== s && !isPairKey(k.key) && k.coverage >= 0.5 && k.score >= 0.6 * s.score);
  const first = capitalise(surfaceForm(index, s.key, german));
  if (!w) return first;
  const second = words.find(
    (k) => isPairKey(k.key) && !holds(k.key, s.key) && holds(k.key, w.key) && k.score >= 0.6 * w.score && k.coverage >= 0.75 * w.coverage,
  );
  return `${first}${german ? " und " : " and "}${surfaceForm(index, (second ?? w).key, german)}`;
}

export function byCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function groupByTopic(sources: readonly TopicSource[], threshold = GROUPING_THRESHOLD): TopicGroupResult[] {
  const sorted = [...sources].sort((a, b) => byCodeUnits(a.id, b.id));
  const index = buildTopicIndex(sorted);
  return clusterCards(index, threshold).map((members) => ({
    name: nameGroup(index, members),
    cards: members.map((i) => index.ids[i]!).sort(byCodeUnits),
  }));
}
