// The words that describe a card (title, kind, size, age), its thumbnail colour, and the orders
// in which cards are listed.
import { formatBytes } from "../../capture/links";
import type { Card, CardView } from "../types";

export const TINTS = ["slate", "sand", "sage", "mauve", "lavender"] as const;
export type Tint = (typeof TINTS)[number];
export const KIND_ORDER = ["link", "pdf", "file", "image", "quote", "note"] as const;

// Cards are drawn again each time a zoom or pan brings them back, each drawing asks for the host
// up to three times, and the answer depends on the address alone.
const hosts = new Map<string, string | null>();

export function hostOf(url: string | null | undefined): string | null {
  if (!url) return null;
  const known = hosts.get(url);
  if (known !== undefined) return known;
  let host: string | null;
  try {
    host = new URL(url).hostname.replace(/^www\./i, "") || null;
  } catch {
    host = null;
  }
  if (hosts.size >= 5000) hosts.clear();
  hosts.set(url, host);
  return host;
}

export function tintFor(text: string): Tint {
  let h = 0;
  for (const c of text) h = (Math.imul(h, 31) + c.codePointAt(0)!) >>> 0;
  return TINTS[h % TINTS.length]!;
}

export function fileExtension(path: string): string {
  const name = path.split("/").at(-1) ?? "";
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1).toUpperCase();
}

export function cardTitle(card: Card): string {
  const title = card.title?.trim();
  if (title) return title;
  switch (card.kind) {
    case "link":
      return card.url ?? "Link";
    case "quote":
      return card.quote ?? "Text snippet";
    case "note":
      return card.note.split("\n")[0] ?? "";
    default:
      return card.file?.split("/").at(-1) ?? "File";
  }
}

export function kindLabel(card: Card): string {
  switch (card.kind) {
    case "link":
      return "Link";
    case "pdf":
      return "PDF";
    case "image":
      return "Image";
    case "note":
      return "Note";
    case "quote":
      return card.url || card.site ? "Quote" : "Text snippet";
    case "file": {
      const extension = fileExtension(card.file ?? "");
      return extension ? `${extension} file` : "File";
    }
  }
}

export function fileLabel(card: CardView): string {
  const label = card.kind === "pdf" ? "PDF" : card.kind === "image" ? "Image" : fileExtension(card.file ?? "") || "File";
  return card.fileSize != null ? `${label}, ${formatBytes(card.fileSize)}` : label;
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

function localMidnight(date: Date): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

export function relativeTime(iso: string | null | undefined, now: Date = new Date()): string {
  const then = iso ? new Date(iso) : null;
  if (!then || Number.isNaN(then.getTime())) return "";
  const s = Math.round((now.getTime() - then.getTime()) / 1000);
  if (s < 60) return "just now";
  const m = Math.floor(s / 60);
  if (m < 60) return m === 1 ? "a minute ago" : `${m} minutes ago`;
  const d = Math.round((localMidnight(now) - localMidnight(then)) / 86_400_000);
  if (d === 0) {
    const h = Math.floor(m / 60);
    return h === 1 ? "an hour ago" : `${h} hours ago`;
  }
  if (d === 1) return "yesterday";
  if (d < 7) return `${d} days ago`;
  const day = `${MONTHS[then.getMonth()]} ${then.getDate()}`;
  return then.getFullYear() === now.getFullYear() ? day : `${day}, ${then.getFullYear()}`;
}

export function cardSubtitle(card: CardView, now: Date = new Date()): string {
  const pieces: string[] = [];
  if (card.kind === "link" || card.kind === "quote") {
    const source = card.site || hostOf(card.url);
    if (source) pieces.push(source);
  } else if (card.kind !== "note") pieces.push(fileLabel(card));
  const age = relativeTime(card.created, now);
  if (age) pieces.push(age);
  return pieces.join(" · ");
}

export function keptCountLabel(n: number): string {
  if (n === 0) return "Nothing kept yet";
  if (n === 1) return "1 thing kept";
  return `${n.toLocaleString("en-US")} things kept`;
}

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function sortCardsNewest<T extends CardView>(cards: readonly T[]): T[] {
  return [...cards].sort((a, b) => byText(b.created, a.created) || byText(b.path, a.path));
}

const titleCollator = new Intl.Collator("en", { sensitivity: "base", numeric: true });

export type SortMode = "created" | "title" | "kind";

export function cardOrder(mode: SortMode | string, lookup: (id: string) => Card | undefined): (a: string, b: string) => number {
  return (a, b) => {
    const first = lookup(a);
    const second = lookup(b);
    if (!first || !second) return 0;
    if (mode === "created") return byText(second.created, first.created);
    if (mode === "title") return titleCollator.compare(cardTitle(first), cardTitle(second));
    return KIND_ORDER.indexOf(first.kind) - KIND_ORDER.indexOf(second.kind);
  };
}
