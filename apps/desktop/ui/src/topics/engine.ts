// Local topic grouping: cards become weighted term vectors, alike cards join by average linkage,
// and each group is named from its most telling topic or words. Deterministic and stateless.
import type { Card } from "../research/types";
import { ENGLISH_STOP_WORDS, EXTRA_STOP_WORDS, GERMAN_STOP_WORDS } from "./stopWords";
import { FloatList, IntList, PAIR_SPAN, PairIds, packTable, postingsOf, scratchOf, surfacesOf, tableFromMaps, tableViews, termName, unpackTable, type PackedTable, type TermTable } from "./termTable";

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
  vectors: ReadonlyMap<string, number>[];
  df: ReadonlyMap<string, number>;
  surfaces: ReadonlyMap<string, ReadonlyMap<string, number>>;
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

// Phrase separators and the characters of words, as classes of code points: a word is a letter,
// then letters or digits, then groups of a hyphen or apostrophe followed by a letter and more
// letters or digits (state-of-the-art, l'analyse). Scanned by hand, since matching a regular
// expression word by word costs more than the rest of building the index.
const OTHER = 1;
const LETTER = 2;
const DIGIT = 3;
const SEPARATOR = 4;
const SEPARATOR_CHARS = '.,;:!?()[]{}"“”„«»|/\\\n\r\t';
// 0 until a code unit is first classified.
const codeClasses = new Uint8Array(0x10000);

function classify(char: string): number {
  return /\p{L}/u.test(char) ? LETTER : /\p{N}/u.test(char) ? DIGIT : OTHER;
}

function codeClass(code: number): number {
  if (code > 0xffff) return classify(String.fromCodePoint(code));
  let known = codeClasses[code]!;
  if (known === 0) codeClasses[code] = known = code >= 0xd800 && code <= 0xdfff ? OTHER : classify(String.fromCharCode(code));
  return known;
}

for (let code = 0; code < 0x80; code++) codeClass(code);
for (const char of SEPARATOR_CHARS) codeClasses[char.charCodeAt(0)] = SEPARATOR;

const isJoiner = (code: number) => code === 0x2d || code === 0x27 || code === 0x2019;

// The code point at `at` (texts are mostly ASCII, and charCodeAt is the cheaper read).
function codeAt(text: string, at: number): number {
  const unit = text.charCodeAt(at);
  return unit >= 0xd800 && unit <= 0xdbff ? text.codePointAt(at)! : unit;
}

// Calls `visit` with each run of kept words; a run ends at a dropped word and, when `phrases`
// is set, at a phrase separator. `run` is reused between calls. Adds the words' stop-word
// counts to `stops` when given.
function forEachRun(text: string, phrases: boolean, run: WordEntry[], visit: (run: WordEntry[]) => void, stops?: StopCount): void {
  run.length = 0;
  const end = text.length;
  let at = 0;
  while (at < end) {
    const code = codeAt(text, at);
    const kind = codeClass(code);
    if (kind !== LETTER) {
      if (kind === SEPARATOR && phrases && run.length > 0) {
        visit(run);
        run.length = 0;
      }
      at += code > 0xffff ? 2 : 1;
      continue;
    }
    const start = at;
    at += code > 0xffff ? 2 : 1;
    while (at < end) {
      const next = codeAt(text, at);
      const nextKind = codeClass(next);
      if (nextKind === LETTER || nextKind === DIGIT) at += next > 0xffff ? 2 : 1;
      else if (isJoiner(next) && at + 1 < end && codeClass(codeAt(text, at + 1)) === LETTER) at += 1;
      else break;
    }
    const entry = wordEntry(text.slice(start, at));
    if (stops) {
      stops.german += entry.german;
      stops.english += entry.english;
    }
    if (entry.token !== null) run.push(entry);
    else if (run.length > 0) {
      visit(run);
      run.length = 0;
    }
  }
  if (run.length > 0) visit(run);
}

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
    const code = codeAt(text, units);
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
// word alone. Emptied when it grows large, to bound its memory. An entry also remembers its key's
// and surface's ids in the index last built with it.
const WORD_CACHE_LIMIT = 100_000;
interface WordEntry {
  // Null for a dropped word.
  token: Token | null;
  // The German and English stop words among the word's letter runs, as looksGerman counts them.
  german: number;
  english: number;
  build: number;
  key: number;
  surface: number;
}
const wordCache = new Map<string, WordEntry>();

function wordEntry(word: string): WordEntry {
  const known = wordCache.get(word);
  if (known !== undefined) return known;
  const surface = word.replace(POSSESSIVE, "");
  // en-US has no special case rules, so the plain mapping is the same and much faster.
  const lower = surface.toLowerCase();
  const length = /[\uD800-\uDFFF]/.test(lower) ? [...lower].length : lower.length;
  const token = length < 3 || length > 40 || isStopWord(lower) ? null : { key: stemWord(lower), surface };
  const stops = { german: 0, english: 0 };
  countStopRuns(word.toLowerCase(), stops);
  const entry = { token, german: stops.german, english: stops.english, build: 0, key: -1, surface: -1 };
  if (wordCache.size >= WORD_CACHE_LIMIT) wordCache.clear();
  wordCache.set(word, entry);
  return entry;
}

interface StopCount {
  german: number;
  english: number;
}

const STOP_WORD_LENGTH = Math.max(...[...GERMAN_STOP_WORDS, ...ENGLISH_STOP_WORDS].map((word) => word.length));

// Every maximal run of letters of a lower-case text that is a stop word; a word of both lists
// counts for German.
function countStopRuns(lower: string, count: StopCount): void {
  const end = lower.length;
  let at = 0;
  while (at < end) {
    const start = at;
    while (at < end) {
      const code = codeAt(lower, at);
      if (codeClass(code) !== LETTER) break;
      at += code > 0xffff ? 2 : 1;
    }
    if (at === start) {
      at += codeAt(lower, at) > 0xffff ? 2 : 1;
      continue;
    }
    if (at - start > STOP_WORD_LENGTH) continue;
    const word = lower.slice(start, at);
    if (GERMAN_STOP_WORDS.has(word)) count.german++;
    else if (ENGLISH_STOP_WORDS.has(word)) count.english++;
  }
}

export function tokenRuns(phrase: string): Token[][] {
  const runs: Token[][] = [];
  forEachRun(phrase, false, [], (run) => runs.push(run.map((entry) => entry.token!)));
  return runs;
}

export function termKeys(text: string): string[] {
  const keys: string[] = [];
  forEachRun(text.normalize("NFC"), true, [], (run) => {
    for (const entry of run) keys.push(entry.token!.key);
  });
  return keys;
}

export function looksGerman(source: TopicSource): boolean {
  const count = { german: 0, english: 0 };
  countStopRuns([source.title, source.description, source.note, source.quote, source.text].join(" ").toLowerCase(), count);
  return count.german > count.english;
}

// What walking a card's fields reports: each kept word, each pair of neighbouring words with
// different keys, and each topic key, with the weight each adds.
interface TermSink {
  word(entry: WordEntry, weight: number): void;
  pair(first: WordEntry, second: WordEntry, weight: number): void;
  topic(key: string, weight: number): void;
}

// The stop words of the card's fields, counted while walking them; `exact` is false once a field
// changed under NFC, as looksGerman reads the fields as they are.
interface CardStops extends StopCount {
  exact: boolean;
}

function walkField(sink: TermSink, run: WordEntry[], text: string, weight: number, stops?: CardStops): void {
  if (!text) return;
  const pairWeight = PAIR_FACTOR * weight;
  const visit = (words: WordEntry[]) => {
    for (let i = 0; i < words.length; i++) {
      const entry = words[i]!;
      sink.word(entry, weight);
      const next = words[i + 1];
      if (next && next.token!.key !== entry.token!.key) sink.pair(entry, next, pairWeight);
    }
  };
  const normal = text.normalize("NFC");
  if (stops && normal !== text) stops.exact = false;
  forEachRun(normal, true, run, visit, stops);
}

function walkTerms(source: TopicSource, sink: TermSink, run: WordEntry[] = [], stops?: CardStops): void {
  walkField(sink, run, source.title, TITLE_WEIGHT, stops);
  walkField(sink, run, source.description, FIELD_WEIGHT, stops);
  walkField(sink, run, source.note, FIELD_WEIGHT, stops);
  walkField(sink, run, source.quote, FIELD_WEIGHT, stops);
  walkField(sink, run, source.text, TEXT_WEIGHT, stops);
  for (const topic of source.topics) {
    const folded = foldTopic(topic);
    if (!folded) continue;
    sink.topic(`#${folded}`, TOPIC_WEIGHT);
    walkField(sink, run, topic, FIELD_WEIGHT);
  }
}

function countSurface(surfaces: Map<string, Map<string, number>>, key: string, surface: string): void {
  let forms = surfaces.get(key);
  if (!forms) surfaces.set(key, (forms = new Map()));
  forms.set(surface, (forms.get(surface) ?? 0) + 1);
}

export function termWeights(source: TopicSource, surfaces: Map<string, Map<string, number>>): Map<string, number> {
  const weights = new Map<string, number>();
  const add = (key: string, weight: number) => weights.set(key, (weights.get(key) ?? 0) + weight);
  walkTerms(source, {
    word(entry, weight) {
      add(entry.token!.key, weight);
      countSurface(surfaces, entry.token!.key, entry.token!.surface);
    },
    pair(first, second, weight) {
      const key = `${first.token!.key} ${second.token!.key}`;
      add(key, weight);
      countSurface(surfaces, key, `${first.token!.surface} ${second.token!.surface}`);
    },
    topic: add,
  });
  return weights;
}

let builds = 0;

// Gives term keys and surface forms ids as they are first met, and adds up one card's raw
// weights in a dense array, remembering which ids the card touched in the order it met them.
class IndexBuilder implements TermSink {
  readonly build = ++builds;
  readonly lookup = new Map<string, number>();
  readonly pairs = new PairIds();
  readonly names: (string | null)[] = [];
  readonly first = new IntList();
  readonly second = new IntList();
  readonly surfaceIds = new Map<string, number>();
  readonly surfaceNames: string[] = [];
  readonly forms = new FloatList();
  readonly seen = new IntList();
  readonly more = new Map<number, Map<number, number>>();
  df = new Int32Array(4096);
  scratch = new Float64Array(4096);
  readonly touched = new IntList();
  readonly cardTerms = new IntList();
  readonly cardRaw = new FloatList();
  readonly cardStart: number[] = [0];
  // Ids in the order cards first touched them: the order keys are met card by card.
  readonly order = new IntList();
  private pending = { name: null as string | null, first: -1, second: -1 };
  private readonly makePending = () => this.newTerm(this.pending.name, this.pending.first, this.pending.second);

  private newTerm(name: string | null, first: number, second: number): number {
    const id = this.names.length;
    this.names.push(name);
    this.first.push(first);
    this.second.push(second);
    this.forms.push(-1);
    this.seen.push(0);
    if (id >= this.scratch.length) {
      const scratch = new Float64Array(this.scratch.length * 2);
      scratch.set(this.scratch);
      this.scratch = scratch;
      const df = new Int32Array(this.df.length * 2);
      df.set(this.df);
      this.df = df;
    }
    return id;
  }

  private named(key: string): number {
    let id = this.lookup.get(key);
    if (id === undefined) {
      id = this.newTerm(key, -1, -1);
      this.lookup.set(key, id);
    }
    return id;
  }

  private own(entry: WordEntry): void {
    if (entry.build === this.build) return;
    entry.build = this.build;
    const token = entry.token!;
    entry.key = this.named(token.key);
    let surface = this.surfaceIds.get(token.surface);
    if (surface === undefined) {
      surface = this.surfaceNames.length;
      this.surfaceNames.push(token.surface);
      this.surfaceIds.set(token.surface, surface);
    }
    entry.surface = surface;
  }

  private add(id: number, weight: number): void {
    if (this.scratch[id] === 0) this.touched.push(id);
    this.scratch[id]! += weight;
  }

  private count(id: number, code: number): void {
    const seen = this.seen.data;
    if (seen[id] === 0) {
      this.forms.data[id] = code;
      seen[id] = 1;
    } else if (this.forms.data[id] === code) seen[id]!++;
    else {
      let extra = this.more.get(id);
      if (!extra) this.more.set(id, (extra = new Map()));
      extra.set(code, (extra.get(code) ?? 0) + 1);
    }
  }

  word(entry: WordEntry, weight: number): void {
    this.own(entry);
    this.add(entry.key, weight);
    this.count(entry.key, entry.surface);
  }

  pair(first: WordEntry, second: WordEntry, weight: number): void {
    this.own(first);
    this.own(second);
    this.pending.first = first.key;
    this.pending.second = second.key;
    const id = this.pairs.get(first.key, second.key, this.makePending);
    this.add(id, weight);
    this.count(id, first.surface * PAIR_SPAN + second.surface);
  }

  topic(key: string, weight: number): void {
    this.add(this.named(key), weight);
  }

  endCard(): void {
    const touched = this.touched.data;
    for (let at = 0; at < this.touched.length; at++) {
      const id = touched[at]!;
      this.cardTerms.push(id);
      this.cardRaw.push(this.scratch[id]!);
      this.scratch[id] = 0;
      if (this.df[id]!++ === 0) this.order.push(id);
    }
    this.touched.length = 0;
    this.cardStart.push(this.cardTerms.length);
  }

  // Renumbers the keys in the order cards met them (a pair's id is made after its second word's,
  // though met before it), so that sums over keys run in that order; weighs each card's keys by
  // their document frequency, scales the card to unit length (summing in the order its keys were
  // met) and sorts its keys by id.
  table(): TermTable {
    const n = this.cardStart.length - 1;
    const count = this.order.length;
    const order = this.order.data;
    const renumber = new Int32Array(count);
    for (let id = 0; id < count; id++) renumber[order[id]!] = id;
    const names: (string | null)[] = [];
    const first = new Int32Array(count);
    const second = new Int32Array(count);
    const df = new Int32Array(count);
    const forms = new Float64Array(count);
    const seen = new Int32Array(count);
    for (let id = 0; id < count; id++) {
      const old = order[id]!;
      names.push(this.names[old]!);
      const a = this.first.data[old]!;
      first[id] = a < 0 ? -1 : renumber[a]!;
      second[id] = a < 0 ? -1 : renumber[this.second.data[old]!]!;
      df[id] = this.df[old]!;
      forms[id] = this.forms.data[old]!;
      seen[id] = this.seen.data[old]!;
    }
    const more = new Map<number, Map<number, number>>();
    for (const [old, extra] of this.more) more.set(renumber[old]!, extra);
    for (const [key, old] of this.lookup) this.lookup.set(key, renumber[old]!);
    const start = Int32Array.from(this.cardStart);
    const total = this.cardTerms.length;
    const terms = new Int32Array(total);
    const raw = this.cardRaw.data;
    for (let at = 0; at < total; at++) terms[at] = renumber[this.cardTerms.data[at]!]!;
    const weights = new Float64Array(total);
    const scratch = this.scratch;
    const idf = new Float64Array(count);
    for (let id = 0; id < count; id++) idf[id] = Math.log((n + 1) / df[id]!) * (df[id] === 1 ? SINGLE_CARD_FACTOR : 1);
    for (let card = 0; card < n; card++) {
      const from = start[card]!;
      const to = start[card + 1]!;
      let sum = 0;
      for (let at = from; at < to; at++) {
        const weight = Math.log(1 + raw[at]!) * idf[terms[at]!]!;
        weights[at] = weight;
        sum += weight * weight;
      }
      const length = sum > 0 ? Math.sqrt(sum) : 1;
      for (let at = from; at < to; at++) scratch[terms[at]!] = weights[at]! / length;
      const own = terms.subarray(from, to).sort();
      for (let at = 0; at < own.length; at++) {
        weights[from + at] = scratch[own[at]!]!;
        scratch[own[at]!] = 0;
      }
    }
    return {
      cards: n, names, first, second, df, start, terms, weights,
      surfaces: { names: this.surfaceNames, forms, seen, more },
      lookup: this.lookup, pairs: null,
    };
  }
}

// Tables of the indexes made here, by their vector list (which a copy of an index keeps).
const tables = new WeakMap<readonly ReadonlyMap<string, number>[], TermTable>();

export function tableOf(index: TopicIndex): TermTable {
  let table = tables.get(index.vectors);
  if (!table) tables.set(index.vectors, (table = tableFromMaps(index.vectors)));
  return table;
}

function indexOver(ids: string[], table: TermTable, topics: Map<string, string>, german: boolean[]): TopicIndex {
  const index: TopicIndex = { ids, ...tableViews(table), topics, german };
  tables.set(index.vectors, table);
  return index;
}

export function buildTopicIndex(sources: readonly TopicSource[]): TopicIndex {
  const builder = new IndexBuilder();
  const run: WordEntry[] = [];
  const german: boolean[] = [];
  for (const source of sources) {
    const stops = { german: 0, english: 0, exact: true };
    walkTerms(source, builder, run, stops);
    builder.endCard();
    german.push(stops.exact ? stops.german > stops.english : looksGerman(source));
  }
  const topics = new Map<string, string>();
  for (const source of sources) {
    for (const topic of source.topics) {
      const folded = foldTopic(topic);
      if (folded && !topics.has(folded)) topics.set(folded, topic.replace(/\s+/gu, " ").trim());
    }
  }
  return indexOver(sources.map((s) => s.id), builder.table(), topics, german);
}

// The index as the worker sends it: typed arrays and the key texts, no views.
export interface PackedIndex {
  ids: string[];
  topics: Map<string, string>;
  german: boolean[];
  table: PackedTable;
}

export function packTopicIndex(index: TopicIndex): PackedIndex {
  return { ids: index.ids, topics: index.topics, german: index.german, table: packTable(tableOf(index)) };
}

export function unpackTopicIndex(packed: PackedIndex): TopicIndex {
  return indexOver(packed.ids, unpackTable(packed.table), packed.topics, packed.german);
}

// Cosine over the keys two or more cards share, filled through per-key postings in key order.
export function similarityMatrix(index: TopicIndex): Float64Array {
  const n = index.ids.length;
  const matrix = upperSimilarity(index);
  for (let i = 0; i < n; i++) for (let j = i + 1; j < n; j++) matrix[j * n + i] = matrix[i * n + j]!;
  return matrix;
}

// The same with only the upper triangle (i < j) filled, for callers that read no other cell.
export function upperSimilarity(index: TopicIndex): Float64Array {
  const n = index.ids.length;
  const matrix = new Float64Array(n * n);
  const table = tableOf(index);
  const { start, cards, weights } = postingsOf(table);
  for (let id = 0; id + 1 < start.length; id++) {
    const to = start[id + 1]!;
    for (let a = start[id]!; a < to; a++) {
      const row = cards[a]! * n;
      const wa = weights[a]!;
      for (let b = a + 1; b < to; b++) matrix[row + cards[b]!]! += wa * weights[b]!;
    }
  }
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
  return pickSurface(index.surfaces.get(key), key, german);
}

// The same by the key's id in the index's term table, which finds a pair key without a search.
export function surfaceFormOf(index: TopicIndex, id: number, german: boolean): string {
  const table = tableOf(index);
  const key = termName(table, id);
  return table.surfaces ? pickSurface(surfacesOf(table, id), key, german) : surfaceForm(index, key, german);
}

function pickSurface(forms: ReadonlyMap<string, number> | undefined, key: string, german: boolean): string {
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
  const table = tableOf(index);
  const { weight, docs } = scratchOf(table);
  const touched: number[] = [];
  for (const member of members) {
    for (let at = table.start[member]!; at < table.start[member + 1]!; at++) {
      const id = table.terms[at]!;
      if (docs[id] === 0) touched.push(id);
      weight[id]! += table.weights[at]!;
      docs[id]!++;
    }
  }
  const m = members.length;
  const scored: ScoredKey[] = [];
  for (const id of touched) {
    const held = docs[id]!;
    if (held >= 2) {
      const coverage = held / m;
      scored.push({ key: termName(table, id), coverage, docs: held, score: (weight[id]! / m) * coverage * (held / table.df[id]!) });
    }
    weight[id] = 0;
    docs[id] = 0;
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
