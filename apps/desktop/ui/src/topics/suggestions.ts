// What the board offers from the topic index: related cards, suggested topics, proposed
// connections with a short reason, and the edits of a card's topic list.
import { pairKey } from "../research/connections";
import type { Card } from "../research/types";
import { byCodeUnits, capitalise, foldTopic, surfaceForm, surfaceFormOf, tableOf, upperSimilarity, termKeys, type TopicIndex } from "./engine";
import { dotsWith, termName, TermVector, type TermTable } from "./termTable";

export interface RelatedEntry {
  card: Card;
  connected: boolean;
  shared: string[];
  terms: string[];
}

export interface SimilarEntry {
  id: string;
  score: number;
  terms: string[];
}

export interface ConnectionProposal {
  a: string;
  b: string;
  key: string;
  score: number;
  terms: string[];
}

export const RELATED_LIMIT = 6;
export const SIMILAR_FLOOR = 0.15;
export const PROPOSAL_FLOOR = 0.18;
export const PROPOSALS_PER_CARD = 3;
const PAIR_BONUS = 1.6;
const TERMS_PER_PAIR = 2;

export function foldText(text: string): string {
  return text.trim().toLocaleLowerCase("en-US");
}

export function sameTopic(a: string, b: string): boolean {
  return foldText(a) === foldText(b);
}

export function addTopic(topics: readonly string[], topic: string): string[] {
  const cleaned = topic.replace(/\s+/gu, " ").trim();
  if (!cleaned || topics.some((t) => sameTopic(t, cleaned))) return [...topics];
  return [...topics, cleaned];
}

export function removeTopic(topics: readonly string[], topic: string): string[] {
  return topics.filter((t) => !sameTopic(t, topic));
}

export function spaceTopics(cards: readonly Card[]): string[] {
  const seen = new Map<string, string>();
  for (const card of cards) {
    for (const topic of card.topics) {
      const folded = foldText(topic);
      if (folded && !seen.has(folded)) seen.set(folded, topic.trim());
    }
  }
  const collator = new Intl.Collator("en-US");
  return [...seen.values()].sort(collator.compare);
}

export function relatedCards(card: Card, cards: readonly Card[], limit = RELATED_LIMIT, similar: readonly SimilarEntry[] = []): RelatedEntry[] {
  const bySimilar = new Map(similar.map((entry) => [entry.id, entry]));
  const scored: { entry: RelatedEntry; score: number }[] = [];
  for (const other of cards) {
    if (other.id === card.id) continue;
    const connected = card.connections.includes(other.id) || other.connections.includes(card.id);
    const shared = other.topics.filter((t) => card.topics.some((mine) => sameTopic(t, mine)));
    const like = bySimilar.get(other.id);
    if (!connected && shared.length === 0 && !like) continue;
    const score = (connected ? 100 : 0) + 2 * shared.length + (like?.score ?? 0);
    scored.push({ entry: { card: other, connected, shared, terms: like?.terms ?? [] }, score });
  }
  scored.sort((x, y) => y.score - x.score || byCodeUnits(y.entry.card.created, x.entry.card.created));
  return scored.slice(0, limit).map((x) => x.entry);
}

export function relatedLabel(entry: RelatedEntry): string {
  if (entry.connected) return "Connected";
  if (entry.shared.length === 1) return `Shares ${entry.shared[0]}`;
  if (entry.shared.length > 1) return `Shares ${entry.shared.length} topics`;
  if (entry.terms.length === 0) return "Similar words";
  return `Also about ${entry.terms[0]}`;
}

export function termsOverlap(a: string, b: string): boolean {
  const keys = new Set(termKeys(a));
  return termKeys(b).some((key) => keys.has(key));
}

const isTopicKey = (key: string) => key.startsWith("#");
const isPairKey = (key: string) => !isTopicKey(key) && key.includes(" ");

interface RankedTerm {
  key: string | number;
  value: number;
}

// Ranked terms hold a key's text, or its id in the index's term table until the text is needed.
function takeTerms(index: TopicIndex, ranked: RankedTerm[], german: boolean, limit: number): string[] {
  const table = tableOf(index);
  const text = (key: string | number) => (typeof key === "string" ? key : termName(table, key));
  ranked.sort((x, y) => y.value - x.value || byCodeUnits(text(x.key), text(y.key)));
  const terms: string[] = [];
  for (const { key } of ranked) {
    if (terms.length >= limit) break;
    const form = typeof key === "string" ? surfaceForm(index, key, german) : surfaceFormOf(index, key, german);
    if (terms.some((t) => termsOverlap(t, form))) continue;
    terms.push(form);
  }
  return terms;
}

function isPairId(table: TermTable, id: number): boolean {
  return table.second[id]! >= 0 || isPairKey(table.names[id] ?? "");
}

function isTopicId(table: TermTable, id: number): boolean {
  return table.second[id]! < 0 && isTopicKey(table.names[id]!);
}

export function pairTerms(index: TopicIndex, va: ReadonlyMap<string, number>, vb: ReadonlyMap<string, number>, german: boolean, limit: number): { score: number; terms: string[] } {
  let score = 0;
  const ranked: RankedTerm[] = [];
  if (va instanceof TermVector && vb instanceof TermVector && va.terms === vb.terms) {
    // Both runs are sorted by id: walk them side by side.
    const table = va.terms;
    let a = table.start[va.card]!;
    let b = table.start[vb.card]!;
    const aEnd = table.start[va.card + 1]!;
    const bEnd = table.start[vb.card + 1]!;
    while (a < aEnd && b < bEnd) {
      const ia = table.terms[a]!;
      const ib = table.terms[b]!;
      if (ia < ib) a++;
      else if (ib < ia) b++;
      else {
        const product = table.weights[a++]! * table.weights[b++]!;
        score += product;
        if (!isTopicId(table, ia)) ranked.push({ key: ia, value: product * (isPairId(table, ia) ? PAIR_BONUS : 1) });
      }
    }
  } else {
    for (const [key, weight] of va) {
      const other = vb.get(key);
      if (other === undefined) continue;
      const product = weight * other;
      score += product;
      if (!isTopicKey(key)) ranked.push({ key, value: product * (isPairKey(key) ? PAIR_BONUS : 1) });
    }
  }
  return { score, terms: takeTerms(index, ranked, german, limit) };
}

export function sharedTerms(index: TopicIndex, a: string, b: string, limit = TERMS_PER_PAIR): string[] {
  const i = index.ids.indexOf(a);
  const j = index.ids.indexOf(b);
  if (i < 0 || j < 0) return [];
  return pairTerms(index, index.vectors[i]!, index.vectors[j]!, index.german[i]!, limit).terms;
}

// Only the kept entries need their shared words.
export function similarCards(index: TopicIndex, id: string, limit = RELATED_LIMIT, floor = SIMILAR_FLOOR): SimilarEntry[] {
  const i = index.ids.indexOf(id);
  if (i < 0) return [];
  const dots = dotsWith(tableOf(index), i);
  const found: { j: number; score: number }[] = [];
  for (let j = 0; j < dots.length; j++) if (j !== i && dots[j]! >= floor) found.push({ j, score: dots[j]! });
  found.sort((x, y) => y.score - x.score || byCodeUnits(index.ids[x.j]!, index.ids[y.j]!));
  return found.slice(0, limit).map(({ j, score }) => ({
    id: index.ids[j]!,
    score,
    terms: pairTerms(index, index.vectors[i]!, index.vectors[j]!, index.german[i]!, TERMS_PER_PAIR).terms,
  }));
}

export interface SuggestOptions {
  limit?: number;
  ignored?: readonly string[];
  group?: string;
}

export function suggestTopics(index: TopicIndex, id: string, topics: readonly string[], options: SuggestOptions = {}): string[] {
  const i = index.ids.indexOf(id);
  if (i < 0) return [];
  const limit = options.limit ?? 2;
  const vector = index.vectors[i]!;
  const taken = new Set([...topics, ...(options.ignored ?? [])].map(foldTopic));
  const result: string[] = [];
  const offer = (topic: string) => {
    const folded = foldTopic(topic);
    if (!folded || taken.has(folded) || result.length >= limit) return;
    taken.add(folded);
    result.push(topic);
  };
  if (options.group) offer(options.group);

  const spaceTopics: { folded: string; display: string; score: number }[] = [];
  for (const [folded, display] of index.topics) {
    if (vector.has(`#${folded}`)) continue;
    const keys = termKeys(display);
    if (keys.length === 0 || keys.some((key) => !vector.has(key))) continue;
    const score = keys.reduce((sum, key) => sum + vector.get(key)!, 0) / keys.length;
    spaceTopics.push({ folded, display, score });
  }
  spaceTopics.sort((x, y) => y.score - x.score || byCodeUnits(x.folded, y.folded));
  for (const topic of spaceTopics) offer(topic.display);

  const n = index.ids.length;
  const ownWords = new Set(topics.flatMap((t) => termKeys(t)));
  const table = tableOf(index);
  const ranked: { id: number; value: number }[] = [];
  for (let at = table.start[i]!; at < table.start[i + 1]!; at++) {
    const id = table.terms[at]!;
    const df = table.df[id]!;
    if (isTopicId(table, id) || df < 2 || (n >= 6 && df > n / 2)) continue;
    if (termName(table, id).split(" ").every((word) => ownWords.has(word))) continue;
    ranked.push({ id, value: table.weights[at]! * (isPairId(table, id) ? PAIR_BONUS : 1) });
  }
  ranked.sort((x, y) => y.value - x.value || byCodeUnits(termName(table, x.id), termName(table, y.id)));
  for (const { id } of ranked) {
    if (result.length >= limit) break;
    const form = capitalise(surfaceFormOf(index, id, index.german[i]!));
    if (result.some((t) => termsOverlap(t, form))) continue;
    offer(form);
  }
  return result;
}

export function suggestionTotal(cards: number): number {
  return Math.min(120, Math.max(6, Math.round(0.6 * cards)));
}

export interface ProposeOptions {
  perNode?: number;
  total?: number;
  floor?: number;
  connected?: ReadonlySet<string>;
  ignored?: ReadonlySet<string>;
}

export function proposeConnections(index: TopicIndex, options: ProposeOptions = {}): ConnectionProposal[] {
  const n = index.ids.length;
  if (n < 2) return [];
  const { perNode = PROPOSALS_PER_CARD, floor = PROPOSAL_FLOOR, total = suggestionTotal(n), connected, ignored } = options;
  const s = upperSimilarity(index);
  // Pair keys order like the two ids' ranks (ids hold no spaces), so the walk over every pair
  // compares numbers and makes no strings; excluded pairs become matrix cells the same way.
  const rank = new Uint32Array(n);
  [...index.ids.keys()].sort((a, b) => byCodeUnits(index.ids[a]!, index.ids[b]!)).forEach((i, r) => (rank[i] = r));
  const position = new Map(index.ids.map((id, i) => [id, i]));
  const cellOf = (i: number, j: number) => (i < j ? i * n + j : j * n + i);
  const excluded = new Set<number>();
  for (const keys of [connected, ignored]) {
    for (const key of keys ?? []) {
      const [x, y] = key.split(" ");
      const i = position.get(x!);
      const j = position.get(y!);
      if (i !== undefined && j !== undefined) excluded.add(cellOf(i, j));
    }
  }
  // Candidates as parallel scores and tie keys; a tie key is the pair's two ranks, lower first,
  // from which the pair's cards come back.
  const byRank = new Int32Array(n);
  rank.forEach((r, i) => (byRank[r] = i));
  let count = 0;
  const wanted = (cell: number) => s[cell]! >= floor && (excluded.size === 0 || !excluded.has(cell));
  for (let i = 0; i < n; i++) for (let j = i + 1; j < n; j++) if (wanted(i * n + j)) count++;
  const scores = new Float64Array(count);
  const ties = new Float64Array(count);
  count = 0;
  for (let i = 0; i < n; i++) {
    for (let j = i + 1; j < n; j++) {
      if (!wanted(i * n + j)) continue;
      const a = rank[i]!;
      const b = rank[j]!;
      scores[count] = s[i * n + j]!;
      ties[count++] = a < b ? a * n + b : b * n + a;
    }
  }
  // Highest score first, equal scores by pair key: a heap, since the budgets are usually spent
  // long before every candidate is looked at.
  let size = count;
  const before = (x: number, y: number) => scores[x]! > scores[y]! || (scores[x] === scores[y] && ties[x]! < ties[y]!);
  const swap = (x: number, y: number) => {
    const score = scores[x]!;
    scores[x] = scores[y]!;
    scores[y] = score;
    const tie = ties[x]!;
    ties[x] = ties[y]!;
    ties[y] = tie;
  };
  const sink = (start: number) => {
    let at = start;
    for (;;) {
      const left = 2 * at + 1;
      if (left >= size) return;
      const child = left + 1 < size && before(left + 1, left) ? left + 1 : left;
      if (!before(child, at)) return;
      swap(at, child);
      at = child;
    }
  };
  for (let at = Math.floor(size / 2) - 1; at >= 0; at--) sink(at);
  const chosen = new Uint32Array(n);
  const proposals: ConnectionProposal[] = [];
  while (size > 0 && proposals.length < total) {
    const score = scores[0]!;
    const tie = ties[0]!;
    swap(0, --size);
    sink(0);
    const i = byRank[Math.floor(tie / n)]!;
    const j = byRank[tie % n]!;
    if (chosen[i]! >= perNode || chosen[j]! >= perNode) continue;
    chosen[i]!++;
    chosen[j]!++;
    proposals.push(proposal(index, index.ids[i]!, index.ids[j]!, pairKey(index.ids[i]!, index.ids[j]!), score));
  }
  return proposals;
}

function proposal(index: TopicIndex, x: string, y: string, key: string, score: number): ConnectionProposal {
  const [a, b] = x < y ? [x, y] : [y, x];
  return { a, b, key, score, terms: sharedTerms(index, a, b) };
}

export function proposeConnectionsFor(index: TopicIndex, id: string, options: Omit<ProposeOptions, "total"> = {}): ConnectionProposal[] {
  const i = index.ids.indexOf(id);
  if (i < 0) return [];
  const { perNode = PROPOSALS_PER_CARD, floor = PROPOSAL_FLOOR, connected, ignored } = options;
  const dots = dotsWith(tableOf(index), i);
  const found: { other: string; key: string; score: number }[] = [];
  for (let j = 0; j < dots.length; j++) {
    if (j === i || dots[j]! < floor) continue;
    const other = index.ids[j]!;
    const key = pairKey(id, other);
    if (connected?.has(key) || ignored?.has(key)) continue;
    found.push({ other, key, score: dots[j]! });
  }
  found.sort((x, y) => y.score - x.score || byCodeUnits(x.key, y.key));
  return found.slice(0, perNode).map(({ other, key, score }) => proposal(index, id, other, key, score));
}

export function sharedTopics(a: Card, b: Card): string[] {
  return a.topics.filter((t) => b.topics.some((other) => sameTopic(t, other)));
}

export function connectionReason(terms: readonly string[], shared: readonly string[]): string {
  if (shared.length === 1) return `Both have the topic ${shared[0]}`;
  if (shared.length > 1) return `Both have the topics ${shared[0]} and ${shared[1]}`;
  if (terms.length >= 2) return `Both mention ${terms[0]} and ${terms[1]}`;
  if (terms.length === 1) return `Both mention ${terms[0]}`;
  return "They use similar words";
}
