// The topic index in numbers: every term key gets an id, each card's vector is a run of ids and
// weights sorted by id, and the index's maps are read-only views over those arrays. Building and
// comparing thousands of cards then does no string hashing per word, and the whole index crosses
// from the worker as a few typed arrays.

// Pair keys and pair surfaces are looked up as first × PAIR_SPAN + second.
export const PAIR_SPAN = 2 ** 26;

export interface SurfaceTable {
  names: string[];
  // Per term id: its first surface code and how often it was seen; later forms, in the order
  // first seen, under `more`.
  forms: Float64Array;
  seen: Int32Array;
  more: Map<number, Map<number, number>>;
}

export interface TermTable {
  cards: number;
  // Key text by id; null for a pair key until first asked for (built from its two words).
  names: (string | null)[];
  first: Int32Array;
  second: Int32Array;
  df: Int32Array;
  start: Int32Array;
  terms: Int32Array;
  weights: Float64Array;
  surfaces: SurfaceTable | null;
  lookup: Map<string, number>;
  pairs: Map<number, number> | null;
  postings?: Postings;
  scratch?: { weight: Float64Array; docs: Int32Array };
}

// Cards holding each key that two or more cards hold, in card order.
export interface Postings {
  start: Int32Array;
  cards: Int32Array;
  weights: Float64Array;
}

export type PackedTable = Omit<TermTable, "lookup" | "pairs" | "postings" | "scratch">;

export function termName(table: TermTable, id: number): string {
  const known = table.names[id];
  if (known != null) return known;
  const name = `${termName(table, table.first[id]!)} ${termName(table, table.second[id]!)}`;
  table.names[id] = name;
  return name;
}

function pairsOf(table: TermTable): Map<number, number> {
  if (table.pairs) return table.pairs;
  const pairs = new Map<number, number>();
  for (let id = 0; id < table.second.length; id++) if (table.second[id]! >= 0) pairs.set(table.first[id]! * PAIR_SPAN + table.second[id]!, id);
  return (table.pairs = pairs);
}

// Word keys never hold a space, so a key with one that isn't a topic key is a pair.
export function termId(table: TermTable, key: string): number {
  const direct = table.lookup.get(key);
  if (direct !== undefined) return direct;
  const space = key.indexOf(" ");
  if (space < 0 || key.startsWith("#")) return -1;
  const a = table.lookup.get(key.slice(0, space));
  const b = table.lookup.get(key.slice(space + 1));
  if (a === undefined || b === undefined) return -1;
  return pairsOf(table).get(a * PAIR_SPAN + b) ?? -1;
}

export function findTerm(table: TermTable, card: number, id: number): number {
  let lo = table.start[card]!;
  let hi = table.start[card + 1]! - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >>> 1;
    const at = table.terms[mid]!;
    if (at === id) return mid;
    if (at < id) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

export function postingsOf(table: TermTable): Postings {
  if (table.postings) return table.postings;
  const count = table.df.length;
  const start = new Int32Array(count + 1);
  for (let id = 0; id < count; id++) start[id + 1] = start[id]! + (table.df[id]! >= 2 ? table.df[id]! : 0);
  const fill = start.slice(0, count);
  const cards = new Int32Array(start[count]!);
  const weights = new Float64Array(start[count]!);
  for (let card = 0; card < table.cards; card++) {
    for (let at = table.start[card]!; at < table.start[card + 1]!; at++) {
      const id = table.terms[at]!;
      if (table.df[id]! < 2) continue;
      const slot = fill[id]!++;
      cards[slot] = card;
      weights[slot] = table.weights[at]!;
    }
  }
  return (table.postings = { start, cards, weights });
}

// The dot products of one card with every card, over the keys two or more cards hold, summed in
// the card's key order.
export function dotsWith(table: TermTable, card: number): Float64Array {
  const postings = postingsOf(table);
  const dots = new Float64Array(table.cards);
  for (let at = table.start[card]!; at < table.start[card + 1]!; at++) {
    const id = table.terms[at]!;
    const weight = table.weights[at]!;
    for (let p = postings.start[id]!; p < postings.start[id + 1]!; p++) dots[postings.cards[p]!]! += weight * postings.weights[p]!;
  }
  dots[card] = 0;
  return dots;
}

export function scratchOf(table: TermTable): { weight: Float64Array; docs: Int32Array } {
  return (table.scratch ??= { weight: new Float64Array(table.df.length), docs: new Int32Array(table.df.length) });
}

abstract class KeyedView<V> implements ReadonlyMap<string, V> {
  constructor(protected readonly table: TermTable) {}
  abstract get size(): number;
  protected abstract idAt(at: number): number;
  protected abstract valueAt(at: number, id: number): V;
  protected abstract find(id: number): number;

  get(key: string): V | undefined {
    const id = termId(this.table, key);
    const at = id < 0 ? -1 : this.find(id);
    return at < 0 ? undefined : this.valueAt(at, id);
  }

  has(key: string): boolean {
    const id = termId(this.table, key);
    return id >= 0 && this.find(id) >= 0;
  }

  *entries(): MapIterator<[string, V]> {
    for (let at = 0; at < this.size; at++) {
      const id = this.idAt(at);
      yield [termName(this.table, id), this.valueAt(at, id)];
    }
  }

  *keys(): MapIterator<string> {
    for (let at = 0; at < this.size; at++) yield termName(this.table, this.idAt(at));
  }

  *values(): MapIterator<V> {
    for (let at = 0; at < this.size; at++) yield this.valueAt(at, this.idAt(at));
  }

  forEach(callback: (value: V, key: string, map: ReadonlyMap<string, V>) => void): void {
    for (const [key, value] of this.entries()) callback(value, key, this);
  }

  [Symbol.iterator](): MapIterator<[string, V]> {
    return this.entries();
  }
}

export class TermVector extends KeyedView<number> {
  constructor(
    table: TermTable,
    readonly card: number,
  ) {
    super(table);
  }
  get size(): number {
    return this.table.start[this.card + 1]! - this.table.start[this.card]!;
  }
  get terms(): TermTable {
    return this.table;
  }
  protected idAt(at: number): number {
    return this.table.terms[this.table.start[this.card]! + at]!;
  }
  protected valueAt(at: number): number {
    return this.table.weights[this.table.start[this.card]! + at]!;
  }
  protected find(id: number): number {
    const at = findTerm(this.table, this.card, id);
    return at < 0 ? -1 : at - this.table.start[this.card]!;
  }
}

class CountView extends KeyedView<number> {
  get size(): number {
    return this.table.df.length;
  }
  protected idAt(at: number): number {
    return at;
  }
  protected valueAt(at: number): number {
    return this.table.df[at]!;
  }
  protected find(id: number): number {
    return id;
  }
}

export function surfaceText(table: TermTable, id: number, code: number): string {
  const names = table.surfaces!.names;
  return table.second[id]! < 0 ? names[code]! : `${names[Math.floor(code / PAIR_SPAN)]} ${names[code % PAIR_SPAN]}`;
}

// Forms of a key in the order first seen, with their counts.
export function surfacesOf(table: TermTable, id: number): Map<string, number> {
  const forms = new Map<string, number>();
  const surfaces = table.surfaces;
  if (!surfaces || surfaces.seen[id]! === 0) return forms;
  forms.set(surfaceText(table, id, surfaces.forms[id]!), surfaces.seen[id]!);
  for (const [code, count] of surfaces.more.get(id) ?? []) forms.set(surfaceText(table, id, code), count);
  return forms;
}

class SurfaceView extends KeyedView<ReadonlyMap<string, number>> {
  get size(): number {
    return this.table.df.length;
  }
  protected idAt(at: number): number {
    return at;
  }
  protected valueAt(_at: number, id: number): ReadonlyMap<string, number> {
    return surfacesOf(this.table, id);
  }
  protected find(id: number): number {
    return this.table.surfaces && this.table.surfaces.seen[id]! > 0 ? id : -1;
  }
}

export function tableViews(table: TermTable): {
  vectors: TermVector[];
  df: ReadonlyMap<string, number>;
  surfaces: ReadonlyMap<string, ReadonlyMap<string, number>>;
} {
  return {
    vectors: Array.from({ length: table.cards }, (_, card) => new TermVector(table, card)),
    df: new CountView(table),
    surfaces: new SurfaceView(table),
  };
}

export function packTable(table: TermTable): PackedTable {
  const { cards, names, first, second, df, start, terms, weights, surfaces } = table;
  return { cards, names, first, second, df, start, terms, weights, surfaces };
}

export function packedBuffers(packed: PackedTable): ArrayBuffer[] {
  const arrays = [packed.first, packed.second, packed.df, packed.start, packed.terms, packed.weights];
  if (packed.surfaces) arrays.push(packed.surfaces.forms, packed.surfaces.seen);
  return arrays.map((array) => array.buffer as ArrayBuffer);
}

export function unpackTable(packed: PackedTable): TermTable {
  const lookup = new Map<string, number>();
  packed.names.forEach((name, id) => {
    if (name !== null && packed.second[id]! < 0) lookup.set(name, id);
  });
  return { ...packed, lookup, pairs: null };
}

// An index whose vectors are plain maps (made by hand): ids in the order the keys are first met,
// which is the order a built index gives them too.
export function tableFromMaps(vectors: readonly ReadonlyMap<string, number>[]): TermTable {
  const lookup = new Map<string, number>();
  const names: string[] = [];
  const df: number[] = [];
  const start = new Int32Array(vectors.length + 1);
  const ids: number[] = [];
  const values: number[] = [];
  vectors.forEach((vector, card) => {
    const own: [number, number][] = [];
    for (const [key, weight] of vector) {
      let id = lookup.get(key);
      if (id === undefined) {
        id = names.length;
        lookup.set(key, id);
        names.push(key);
        df.push(0);
      }
      df[id]!++;
      own.push([id, weight]);
    }
    own.sort((x, y) => x[0] - y[0]);
    for (const [id, weight] of own) {
      ids.push(id);
      values.push(weight);
    }
    start[card + 1] = ids.length;
  });
  const none = new Int32Array(names.length).fill(-1);
  return {
    cards: vectors.length, names, first: none, second: none, df: Int32Array.from(df), start,
    terms: Int32Array.from(ids), weights: Float64Array.from(values), surfaces: null, lookup, pairs: new Map(),
  };
}

// Growable typed arrays for building a table; `data` may be longer than `length`.
export class IntList {
  data = new Int32Array(1024);
  length = 0;
  push(value: number): void {
    if (this.length === this.data.length) this.data = grow(this.data, new Int32Array(this.data.length * 2));
    this.data[this.length++] = value;
  }
}

export class FloatList {
  data = new Float64Array(1024);
  length = 0;
  push(value: number): void {
    if (this.length === this.data.length) this.data = grow(this.data, new Float64Array(this.data.length * 2));
    this.data[this.length++] = value;
  }
}

function grow<T extends Int32Array | Float64Array>(from: T, to: T): T {
  to.set(from);
  return to;
}

// Ids of number pairs (a pair key's two word ids), by open addressing.
export class PairIds {
  private firsts = new Int32Array(1 << 12);
  private seconds = new Int32Array(1 << 12);
  private ids = new Int32Array(1 << 12).fill(-1);
  private used = 0;

  // The id of (first, second), or `make()`'s answer stored for it.
  get(first: number, second: number, make: () => number): number {
    let mask = this.ids.length - 1;
    let slot = hashPair(first, second) & mask;
    for (;;) {
      const id = this.ids[slot]!;
      if (id < 0) break;
      if (this.firsts[slot] === first && this.seconds[slot] === second) return id;
      slot = (slot + 1) & mask;
    }
    const id = make();
    this.ids[slot] = id;
    this.firsts[slot] = first;
    this.seconds[slot] = second;
    if (++this.used * 2 > this.ids.length) {
      this.rehash();
      mask = this.ids.length - 1;
    }
    return id;
  }

  private rehash(): void {
    const { firsts, seconds, ids } = this;
    const size = ids.length * 2;
    this.firsts = new Int32Array(size);
    this.seconds = new Int32Array(size);
    this.ids = new Int32Array(size).fill(-1);
    const mask = size - 1;
    for (let at = 0; at < ids.length; at++) {
      if (ids[at]! < 0) continue;
      let slot = hashPair(firsts[at]!, seconds[at]!) & mask;
      while (this.ids[slot]! >= 0) slot = (slot + 1) & mask;
      this.ids[slot] = ids[at]!;
      this.firsts[slot] = firsts[at]!;
      this.seconds[slot] = seconds[at]!;
    }
  }
}

function hashPair(first: number, second: number): number {
  const h = Math.imul(first, 0x9e3779b1) ^ Math.imul(second + 0x7f4a7c15, 0x85ebca77);
  return (h ^ (h >>> 15)) >>> 0;
}
