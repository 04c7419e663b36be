// The board's undo history: each change is a pair of steps that hold only what differs, so that
// undoing one change leaves unrelated ones alone. Quick repeats under one key merge.
import type { Links } from "../connections";
import type { Layout, Position } from "../types";

export interface Swap {
  id: string;
  path: string;
  token: string;
}

export interface Step {
  cards?: Record<string, Position | null>;
  groups?: Layout["groups"];
  keys?: Record<string, unknown>;
  links?: Record<string, Links>;
  fields?: Record<string, Record<string, unknown>>;
  swap?: Swap;
}

export interface HistoryEntry {
  label: string;
  undo: Step;
  redo: Step;
  key?: string;
  at: number;
}

const OWN_MEMBERS = new Set(["version", "cards", "groups", "view"]);

export function isEmptyStep(step: Step): boolean {
  return !step.cards && !step.groups && !step.keys && !step.links && !step.fields && !step.swap;
}

export function touchesLayout(step: Step): boolean {
  return !!(step.cards || step.groups || step.keys);
}

const json = (value: unknown) => JSON.stringify(value) ?? "undefined";

function samePlace(a: Position | undefined, b: Position | undefined): boolean {
  if (!a || !b) return !a && !b;
  return a.x === b.x && a.y === b.y;
}

export function layoutDiff(before: Layout, after: Layout): Step {
  const step: Step = {};
  const cards: Record<string, Position | null> = {};
  let moved = false;
  for (const id of new Set([...Object.keys(before.cards), ...Object.keys(after.cards)])) {
    if (samePlace(before.cards[id], after.cards[id])) continue;
    cards[id] = after.cards[id] ?? null;
    moved = true;
  }
  if (moved) step.cards = cards;
  if (json(before.groups) !== json(after.groups)) step.groups = after.groups;
  const keys: Record<string, unknown> = {};
  let kept = false;
  for (const name of new Set([...Object.keys(before), ...Object.keys(after)])) {
    if (OWN_MEMBERS.has(name) || json(before[name]) === json(after[name])) continue;
    keys[name] = name in after ? after[name] : null;
    kept = true;
  }
  if (kept) step.keys = keys;
  return step;
}

export function layoutEntry(
  before: Layout,
  after: Layout,
  label: string,
  key?: string,
  links?: { before: Record<string, Links>; after: Record<string, Links> },
): HistoryEntry | null {
  const redo = layoutDiff(before, after);
  const undo = layoutDiff(after, before);
  if (links && Object.keys(links.after).length > 0) {
    redo.links = links.after;
    undo.links = links.before;
  }
  if (isEmptyStep(redo)) return null;
  return { label, undo, redo, ...(key !== undefined ? { key } : {}), at: 0 };
}

export function fieldEntry(
  label: string,
  cardId: string,
  before: Record<string, unknown>,
  after: Record<string, unknown>,
  swap?: Swap | null,
  key?: string,
): HistoryEntry | null {
  const names = [...new Set([...Object.keys(before), ...Object.keys(after)])].filter((name) => (before[name] ?? null) !== (after[name] ?? null));
  if (names.length === 0 && !swap) return null;
  const pick = (values: Record<string, unknown>) => Object.fromEntries(names.map((name) => [name, values[name] ?? null]));
  const undo: Step = { fields: { [cardId]: pick(before) } };
  const redo: Step = { fields: { [cardId]: pick(after) } };
  if (swap) {
    undo.swap = swap;
    redo.swap = swap;
  }
  return { label, undo, redo, ...(key !== undefined ? { key } : {}), at: 0 };
}

export function applyLayoutStep(layout: Layout, step: Step): Layout {
  const next: Layout = { ...layout };
  if (step.cards) {
    const cards = { ...layout.cards };
    for (const [id, position] of Object.entries(step.cards)) {
      if (position) cards[id] = position;
      else delete cards[id];
    }
    next.cards = cards;
  }
  if (step.groups) next.groups = step.groups;
  if (step.keys) {
    for (const [name, value] of Object.entries(step.keys)) {
      if (OWN_MEMBERS.has(name)) continue;
      if (value === null) delete next[name];
      else next[name] = value;
    }
  }
  return next;
}

export function mergeSteps(older: Step, newer: Step): Step {
  const merged: Step = {};
  if (older.cards || newer.cards) merged.cards = { ...older.cards, ...newer.cards };
  const groups = newer.groups ?? older.groups;
  if (groups) merged.groups = groups;
  if (older.keys || newer.keys) merged.keys = { ...older.keys, ...newer.keys };
  if (older.links || newer.links) merged.links = { ...older.links, ...newer.links };
  if (older.fields || newer.fields) {
    const fields: Record<string, Record<string, unknown>> = { ...older.fields };
    for (const [id, values] of Object.entries(newer.fields ?? {})) fields[id] = { ...fields[id], ...values };
    merged.fields = fields;
  }
  const swap = newer.swap ?? older.swap;
  if (swap) merged.swap = swap;
  return merged;
}

export class BoardHistory {
  past: HistoryEntry[] = [];
  future: HistoryEntry[] = [];

  constructor(
    readonly limit = 200,
    readonly window = 1200,
  ) {}

  get canUndo(): boolean {
    return this.past.length > 0;
  }

  get canRedo(): boolean {
    return this.future.length > 0;
  }

  get nextUndo(): string | undefined {
    return this.past.at(-1)?.label;
  }

  get nextRedo(): string | undefined {
    return this.future.at(-1)?.label;
  }

  record(entry: HistoryEntry, now = Date.now()): void {
    this.future = [];
    const top = this.past.at(-1);
    if (entry.key !== undefined && top && top.key === entry.key && now - top.at < this.window) {
      this.past[this.past.length - 1] = {
        label: top.label,
        key: top.key,
        undo: mergeSteps(entry.undo, top.undo),
        redo: mergeSteps(top.redo, entry.redo),
        at: now,
      };
      return;
    }
    this.past.push({ ...entry, at: now });
    if (this.past.length > this.limit) this.past.shift();
  }

  undo(): HistoryEntry | undefined {
    const entry = this.past.pop();
    if (entry) this.future.push(entry);
    return entry;
  }

  redo(): HistoryEntry | undefined {
    const entry = this.future.pop();
    if (entry) this.past.push(entry);
    return entry;
  }

  clear(): void {
    this.past = [];
    this.future = [];
  }
}
