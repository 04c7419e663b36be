// Links in what the user hands to research: recognising an address, a DOI or an arXiv id in a
// line, telling whether two addresses name the same page, the draft of a capture item, and
// byte counts as people read them.
import { ARXIV_SITE, DOI_HOST } from "../research/references";
import type { Draft } from "../research/types";

export type CaptureItem =
  | { type: "link"; url: string }
  | { type: "text"; text: string }
  | { type: "file"; name: string; size: number; file: Blob }
  | { type: "path"; name: string; size: number; path: string }
  | { type: "image"; name: string; size: number; width: number; height: number; bytes: Uint8Array | null };

const WEB_ADDRESS = /^https?:\/\/[^\s<>"]+$/i;
const BARE_HOST = /^www\.[^\s/]+\.\S+$/i;
const DOI = /^(?:doi:|https?:\/\/(?:dx\.)?doi\.org\/)?(10\.\d{4,9}\/\S+)$/i;
const ARXIV = /^arxiv:(\d{4}\.\d{4,5}(?:v\d+)?)$/i;

export function httpUrl(text: string): string | null {
  try {
    const url = new URL(text);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}

export function normalizeLink(line: string): string | null {
  let text = line.trim();
  if (text.length >= 2 && text.startsWith("<") && text.endsWith(">")) text = text.slice(1, -1);
  if (!text || /\s/.test(text)) return null;
  const doi = DOI.exec(text);
  if (doi && !/^http/i.test(text)) return `https://${DOI_HOST}/${doi[1]}`;
  const arxiv = ARXIV.exec(text);
  if (arxiv) return `${ARXIV_SITE}/abs/${arxiv[1]}`;
  if (WEB_ADDRESS.test(text)) return httpUrl(text);
  if (BARE_HOST.test(text)) return httpUrl(`https://${text}`);
  return null;
}

function linkKey(address: string): string {
  try {
    const url = new URL(address);
    const host = url.host.toLowerCase().replace(/^www\./, "");
    return host + url.pathname.replace(/\/+$/, "") + url.search;
  } catch {
    return address.trim();
  }
}

export function sameLink(a: string, b: string): boolean {
  return linkKey(a) === linkKey(b);
}

export function captureDraft(item: CaptureItem, note: string): Draft | null {
  const trimmed = note.trim();
  const withNote = trimmed ? { note: trimmed } : {};
  if (item.type === "link") return { kind: "link", url: item.url, ...withNote };
  if (item.type === "text") return { kind: "quote", quote: item.text, ...withNote };
  return null;
}

const UNITS = ["KB", "MB", "GB", "TB"];

export function formatBytes(n: number): string {
  if (n < 1000) return `${n} ${n === 1 ? "byte" : "bytes"}`;
  let value = n / 1000;
  let unit = 0;
  while (value >= 1000 && unit < UNITS.length - 1) {
    value /= 1000;
    unit++;
  }
  const shown = value >= 100 ? String(Math.round(value)) : value.toFixed(1).replace(/\.0$/, "");
  return `${shown} ${UNITS[unit]}`;
}
