// Citing a card from LaTeX: whether it can be cited, its citation key, its @online entry, an
// entry the bibliography already has for its page, and the \cite text.
import { sameLink } from "../../capture/links";
import { parseBibtex } from "../../editor/bibliography/bibtex";
import { makeCitationKey, parseReferenceId, type ReferenceId } from "../references";
import type { Card } from "../types";
import { cardTitle, hostOf } from "./words";

export type CitationSource = { kind: "lookup"; identifier: ReferenceId } | { kind: "online"; url: string };

export function citationSource(card: Card): CitationSource | null {
  if (!card.url || (card.kind !== "link" && card.kind !== "quote")) return null;
  const identifier = parseReferenceId(card.url);
  return identifier ? { kind: "lookup", identifier } : { kind: "online", url: card.url };
}

export function canCite(card: Card): boolean {
  return citationSource(card) !== null;
}

const SECOND_LEVEL = new Set(["co", "ac", "com", "org", "net", "edu", "gov", "or", "ne", "go"]);

export function citationAuthor(card: Card): string {
  const firstSiteWord = () => card.site?.trim().split(/\s+/)[0] || "web";
  const host = hostOf(card.url)?.replace(/:\d+$/, "");
  if (!host) return card.site || "web";
  if (/^[\d.]+$/.test(host) || host.startsWith("[") || host.toLowerCase() === "localhost") return firstSiteWord();
  let parts = host.split(".");
  if (parts.length >= 3 && SECOND_LEVEL.has(parts[parts.length - 2]!)) parts = parts.slice(0, -2);
  else if (parts.length >= 2) parts = parts.slice(0, -1);
  return parts.at(-1) || card.site || "web";
}

export function cardCitationKey(card: Card, takenKeys: ReadonlySet<string>, today: string): string {
  const year = /^\d{4}/.exec(card.created)?.[0] ?? today.slice(0, 4);
  return makeCitationKey({ authors: [citationAuthor(card)], year, title: card.title ?? "" }, takenKeys);
}

export function escapeBibtex(text: string): string {
  return text
    .replace(/[{}]/g, "")
    .replace(/\\/g, "\\textbackslash{}")
    .replace(/[&%#_$]/g, (c) => `\\${c}`)
    .replace(/\s+/g, " ")
    .trim();
}

const encodeUrl = (url: string) => url.replace(/[{}\s]/g, (c) => encodeURIComponent(c));

export function onlineEntry(card: Card, key: string, date: string): string {
  let title = card.title?.trim() ?? "";
  if (!title && card.kind === "quote") title = card.site?.trim() || hostOf(card.url) || "";
  if (!title) title = cardTitle(card);
  const organisation = card.site?.trim() || hostOf(card.url);
  const lines = [`  title = {{${escapeBibtex(title)}}},`];
  if (organisation) lines.push(`  organization = {${escapeBibtex(organisation)}},`);
  lines.push(`  url = {${encodeUrl(card.url ?? "")}},`, `  urldate = {${date}},`);
  return `@online{${key},\n${lines.join("\n")}\n}`;
}

const ENTRY_HEAD = /@[A-Za-z]+\s*[{(]\s*([^,\s]+)\s*,/g;
const URL_FIELD = /(?:^|[\s,])url\s*=\s*(?:\{([^}]*)\}|"([^"]*)")/i;

export function entryForUrl(bibtex: string, url: string): string | null {
  const heads = [...bibtex.matchAll(ENTRY_HEAD)];
  for (let i = 0; i < heads.length; i++) {
    const head = heads[i]!;
    const end = heads[i + 1]?.index ?? bibtex.length;
    const body = bibtex.slice(head.index + head[0].length, end);
    const field = URL_FIELD.exec(body);
    const value = (field?.[1] ?? field?.[2])?.trim();
    if (value && sameLink(value, url)) return head[1]!;
  }
  return null;
}

export function hasEntry(bibtex: string, key: string): boolean {
  return parseBibtex(bibtex).has(key);
}

export function localDate(date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function citeCommand(key: string): string {
  return `\\cite{${key}}`;
}
