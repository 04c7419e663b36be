// Card records in the front end: the card to save, merging a page fetch, editing the text of
// notes and quotes, and drafts of new cards.
import { normalizeLink } from "../../capture/links";
import type { Card, CardKind, CardView, Draft, FetchResult } from "../types";

export const DRAFT_ID = "draft";

export type FetchedFields = Pick<Card, "title" | "description" | "site" | "image" | "fetched" | "fetchFailed">;

export function cardOfView(view: CardView): Card {
  const { path: _path, page: _page, fileSize: _size, ...card } = view;
  return card;
}

export function needsFetch(card: Card): boolean {
  return card.kind === "link" && !!card.url && card.fetched == null && card.fetchFailed == null;
}

export function withFetched<T extends Card>(view: T, fetched: Pick<FetchResult, "title" | "description" | "site" | "image" | "fetched">): T {
  return {
    ...view,
    title: fetched.title ?? view.title,
    description: fetched.description ?? view.description,
    site: fetched.site ?? view.site,
    image: fetched.image ?? view.image,
    fetched: fetched.fetched,
    fetchFailed: null,
  };
}

export function withFetchFailure<T extends Card>(view: T, time: string): T {
  return { ...view, fetchFailed: time };
}

export function fetchedFields(card: Card): FetchedFields {
  return {
    title: card.title,
    description: card.description,
    site: card.site,
    image: card.image,
    fetched: card.fetched,
    fetchFailed: card.fetchFailed,
  };
}

export function fetchedFieldsCleared(card: Card): FetchedFields {
  return { ...fetchedFields(card), fetchFailed: null };
}

export function timestampNow(date = new Date()): string {
  return date.toISOString().replace(/\.\d{3}Z$/, "Z");
}

export function isTextCard(card: Pick<Card, "kind">): boolean {
  return card.kind === "note" || card.kind === "quote";
}

export function cardSource(card: Card): string {
  return card.url ?? card.site ?? "";
}

export function parseCardSource(text: string): { url: string | null; site: string | null } {
  const source = text.replace(/\s+/g, " ").trim();
  if (!source) return { url: null, site: null };
  const url = normalizeLink(source);
  if (url) return { url, site: null };
  return { url: null, site: [...source].slice(0, 200).join("") };
}

export function normalizeCardText(text: string): string {
  return text
    .replace(/\r\n?/g, "\n")
    .replace(/[ \t]+$/gm, "")
    .trim();
}

export interface TextEdit {
  text: string;
  source: string;
}

export function textCardChanges(card: Card, edit: TextEdit): Partial<Card> | null {
  const text = normalizeCardText(edit.text);
  if (card.kind === "note") return text !== card.note ? { note: text } : null;
  if (card.kind !== "quote") return null;
  const changes: Partial<Card> = {};
  if (text !== (card.quote ?? "")) changes.quote = text;
  if (edit.source.trim() !== cardSource(card).trim()) {
    const parsed = parseCardSource(edit.source);
    if (parsed.url !== (card.url ?? null)) changes.url = parsed.url;
    if (parsed.site !== (card.site ?? null)) changes.site = parsed.site;
  }
  return Object.keys(changes).length > 0 ? changes : null;
}

export function previousValues(card: Card, changes: Partial<Card>): Record<string, unknown> {
  const before: Record<string, unknown> = {};
  for (const key of Object.keys(changes)) before[key] = (card as unknown as Record<string, unknown>)[key] ?? null;
  return before;
}

export function draftFromText(kind: "note" | "quote", edit: TextEdit): Draft | null {
  const text = normalizeCardText(edit.text);
  if (!text) return null;
  if (kind === "note") return { kind: "note", note: text };
  const draft: Draft = { kind: "quote", quote: text };
  const { url, site } = parseCardSource(edit.source);
  if (url) draft.url = url;
  if (site) draft.site = site;
  return draft;
}

// `text` is what was typed before the draft opened.
export function placeholderCard(kind: CardKind, created: string, text = ""): CardView {
  return {
    id: DRAFT_ID,
    kind,
    title: null,
    url: null,
    site: null,
    description: null,
    image: null,
    file: null,
    created,
    fetched: null,
    fetchFailed: null,
    library: null,
    from: null,
    cited: null,
    zotero: null,
    zoteroNote: null,
    zoteroFields: null,
    topics: [],
    connections: [],
    connectionNotes: {},
    quote: kind === "quote" ? text : null,
    note: kind === "quote" ? "" : text,
    extra: [],
    path: "",
    page: null,
    fileSize: null,
  };
}
