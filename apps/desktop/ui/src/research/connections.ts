// Connections between cards. A connection lives on one card only (its holder), in its
// connections list and notes; dismissed suggestions live in the layout's "ignoredLinks".
import type { Card, Layout } from "./types";

export interface Links {
  connections: string[];
  connectionNotes: Record<string, string>;
}

export interface Connection {
  a: string;
  b: string;
  key: string;
  holder: string;
  note: string;
}

export type LinkChanges = Record<string, Links>;

export const NOTE_LIMIT = 280;

export function pairKey(first: string, second: string): string {
  return first < second ? `${first} ${second}` : `${second} ${first}`;
}

export function otherEnd(connection: Connection, id: string): string {
  return connection.a === id ? connection.b : connection.a;
}

export function linksOf(card: Pick<Card, "connections" | "connectionNotes">): Links {
  return { connections: [...card.connections], connectionNotes: { ...card.connectionNotes } };
}

function filledNotes(notes: Record<string, string>): [string, string][] {
  return Object.entries(notes)
    .filter(([, note]) => note !== "")
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}

export function sameLinks(first: Links, second: Links): boolean {
  if (first.connections.length !== second.connections.length) return false;
  if (first.connections.some((id, i) => id !== second.connections[i])) return false;
  const a = filledNotes(first.connectionNotes);
  const b = filledNotes(second.connectionNotes);
  return a.length === b.length && a.every(([id, note], i) => b[i]![0] === id && b[i]![1] === note);
}

export function cleanConnectionNote(text: string): string {
  return [...text.replace(/\s+/g, " ").trim()].slice(0, NOTE_LIMIT).join("");
}

export function cardConnections(cards: readonly Card[]): Connection[] {
  const present = new Set(cards.map((card) => card.id));
  const found = new Map<string, Connection>();
  for (const card of cards) {
    for (const id of card.connections) {
      if (id === card.id || !present.has(id)) continue;
      const note = card.connectionNotes[id] ?? "";
      const key = pairKey(card.id, id);
      const earlier = found.get(key);
      if (earlier) {
        if (!earlier.note && note) {
          earlier.holder = card.id;
          earlier.note = note;
        }
        continue;
      }
      const [a, b] = card.id < id ? [card.id, id] : [id, card.id];
      found.set(key, { a, b, key, holder: card.id, note });
    }
  }
  return [...found.values()].sort((x, y) => (x.key < y.key ? -1 : x.key > y.key ? 1 : 0));
}

export function areConnected(first: Card, second: Card): boolean {
  return first.connections.includes(second.id) || second.connections.includes(first.id);
}

export function connectCards(first: Card, second: Card, note = ""): LinkChanges {
  if (first.id === second.id || areConnected(first, second)) return {};
  const links = linksOf(first);
  links.connections.push(second.id);
  const cleaned = cleanConnectionNote(note);
  if (cleaned) links.connectionNotes[second.id] = cleaned;
  return { [first.id]: links };
}

function without(card: Card, id: string): Links {
  const links = linksOf(card);
  links.connections = links.connections.filter((other) => other !== id);
  delete links.connectionNotes[id];
  return links;
}

export function disconnectCards(first: Card, second: Card): LinkChanges {
  const changes: LinkChanges = {};
  for (const [card, other] of [
    [first, second],
    [second, first],
  ] as const) {
    if (card.connections.includes(other.id) || other.id in card.connectionNotes) changes[card.id] = without(card, other.id);
  }
  return changes;
}

export function setConnectionNote(first: Card, second: Card, note: string): LinkChanges {
  if (!areConnected(first, second)) return {};
  const [holder, other] = first.connections.includes(second.id) ? [first, second] : [second, first];
  const links = linksOf(holder);
  const cleaned = cleanConnectionNote(note);
  if (cleaned) links.connectionNotes[other.id] = cleaned;
  else delete links.connectionNotes[other.id];
  const changes: LinkChanges = { [holder.id]: links };
  if (holder.id in other.connectionNotes) {
    const otherLinks = linksOf(other);
    delete otherLinks.connectionNotes[holder.id];
    changes[other.id] = otherLinks;
  }
  return changes;
}

export function ignoredPairs(layout: Layout): Set<string> {
  const keys = new Set<string>();
  const member = layout.ignoredLinks;
  if (!Array.isArray(member)) return keys;
  for (const pair of member) {
    if (Array.isArray(pair) && pair.length === 2 && typeof pair[0] === "string" && typeof pair[1] === "string") keys.add(pairKey(pair[0], pair[1]));
  }
  return keys;
}

export function ignorePair(layout: Layout, first: string, second: string): Layout {
  const keys = ignoredPairs(layout);
  keys.add(pairKey(first, second));
  const ignoredLinks = [...keys].sort().map((key) => key.split(" "));
  return { ...layout, ignoredLinks };
}
