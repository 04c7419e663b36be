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

// Decimal, as the warning says "25 MB".
export const LARGE_FILE_BYTES = 25e6;
const MOST_LINES = 20;

export interface FileInfo {
  path: string;
  name: string;
  size: number;
}

export interface ClipboardContent {
  text: string | null;
  files: FileInfo[];
  image: [number, number] | null;
}

export function parseCaptureText(text: string): CaptureItem[] {
  const whole = text.replace(/\r\n?/g, "\n").trim();
  if (!whole) return [];
  const lines = whole
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");
  if (lines.length <= MOST_LINES) {
    const links: string[] = [];
    let allLinks = true;
    for (const line of lines) {
      const link = normalizeLink(line);
      if (!link) {
        allLinks = false;
        break;
      }
      if (!links.some((earlier) => sameLink(earlier, link))) links.push(link);
    }
    if (allLinks) return links.map((url) => ({ type: "link", url }));
  }
  return [{ type: "text", text: whole }];
}

// What a drop or paste event carries; DataTransfer fits it.
export interface TransferData {
  readonly files: ArrayLike<File>;
  readonly types: readonly string[];
  getData(type: string): string;
}

export function transferItems(data: TransferData): CaptureItem[] {
  if (data.files.length > 0) {
    return Array.from(data.files, (file) => ({ type: "file" as const, name: file.name || "Pasted image.png", size: file.size, file }));
  }
  if (data.types.includes("text/uri-list")) {
    const listed = data
      .getData("text/uri-list")
      .split(/\r?\n/)
      .filter((line) => line.trim() !== "" && !line.startsWith("#"))
      .join("\n");
    const items = parseCaptureText(listed);
    if (items.length > 0 && items.every((item) => item.type === "link")) return items;
  }
  return parseCaptureText(data.getData("text/plain"));
}

export function clipboardContentItems(content: ClipboardContent): CaptureItem[] {
  if (content.files.length > 0) return content.files.map(({ name, size, path }) => ({ type: "path", name, size, path }));
  if (content.text !== null) return parseCaptureText(content.text);
  if (content.image) {
    const [width, height] = content.image;
    return [{ type: "image", name: "Pasted image.png", size: 0, width, height, bytes: null }];
  }
  return [];
}

export function acceptsTransfer(types: readonly string[]): boolean {
  return types.includes("Files") || types.includes("text/uri-list") || types.includes("text/plain");
}

export type SizedItem = Extract<CaptureItem, { size: number }>;

export function largeItems(items: readonly CaptureItem[], limit = LARGE_FILE_BYTES): SizedItem[] {
  return items.filter((item): item is SizedItem => (item.type === "file" || item.type === "path" || item.type === "image") && item.size > limit);
}
