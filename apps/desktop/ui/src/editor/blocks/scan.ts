// Small scanning functions over LaTeX source, the managed regions the application writes into
// documents, the heading outline and the reduction of a fragment to plain text.

export function findClosingBrace(text: string, position: number, open = "{", close = "}"): number {
  if (text[position] !== open) return -1;
  let depth = 0;
  for (let i = position; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "%") {
      const end = text.indexOf("\n", i);
      if (end < 0) return -1;
      i = end;
    } else if (c === open) depth++;
    else if (c === close && --depth === 0) return i;
  }
  return -1;
}

export function skipSpace(text: string, position: number, lineBreaks = true): number {
  let i = position;
  while (i < text.length) {
    const c = text[i];
    if (c === " " || c === "\t" || (lineBreaks && (c === "\n" || c === "\r"))) i++;
    else break;
  }
  return i;
}

export interface Argument {
  inner: string;
  end: number;
}

export function readGroup(text: string, position: number): Argument | null {
  const start = skipSpace(text, position);
  if (text[start] !== "{") return null;
  const close = findClosingBrace(text, start);
  if (close < 0) return null;
  return { inner: text.slice(start + 1, close), end: close + 1 };
}

export function readBracketed(text: string, position: number, open = "[", close = "]"): Argument | null {
  const start = skipSpace(text, position);
  if (text[start] !== open) return null;
  let depth = 0;
  for (let i = start + 1; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "{") depth++;
    else if (c === "}") depth--;
    else if (c === close && depth === 0) return { inner: text.slice(start + 1, i), end: i + 1 };
  }
  return null;
}

export function commandNameAt(text: string, position: number): string | null {
  if (text[position] !== "\\") return null;
  const match = /^\\([A-Za-z@]+\*?|.)/s.exec(text.slice(position, position + 40));
  return match ? match[1]! : null;
}

export function hasComment(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    if (text[i] === "\\") i++;
    else if (text[i] === "%") return true;
  }
  return false;
}

function wide(code: number): boolean {
  return (
    (code >= 0x1100 && code <= 0x115f) ||
    (code >= 0x2e80 && code <= 0xa4cf) ||
    (code >= 0xac00 && code <= 0xd7a3) ||
    (code >= 0xf900 && code <= 0xfaff) ||
    (code >= 0xff00 && code <= 0xff60) ||
    (code >= 0x1f300 && code <= 0x1faff)
  );
}

export function displayWidth(text: string): number {
  let width = 0;
  for (const ch of text) {
    const code = ch.codePointAt(0)!;
    if (code >= 0x300 && code <= 0x36f) continue;
    width += wide(code) ? 2 : 1;
  }
  return width;
}

export function joinLines(text: string): string {
  return text.replace(/[ \t]*\r?\n\s*/g, " ").trim();
}

// The line up to its first `%` not escaped by a backslash.
export function lineBeforeComment(line: string): string {
  for (let i = 0; i < line.length; i++) {
    const code = line.charCodeAt(i);
    if (code === 92) i++;
    else if (code === 37) return line.slice(0, i);
  }
  return line;
}

export type ManagedKind = "preamble" | "title" | "bibliography";

export interface ManagedRegion {
  kind: ManagedKind;
  from: number;
  to: number;
  presetId: string | null;
}

export function presetLine(text: string): { from: number; to: number; id: string | null } | null {
  const match = /^%% Vask preset (\{[^\n]*\})[^\S\n]*\n/m.exec(text);
  if (!match) return null;
  let id: string | null = null;
  try {
    const value: unknown = JSON.parse(match[1]!);
    if (value && typeof value === "object" && !Array.isArray(value)) {
      const found = (value as Record<string, unknown>).id;
      if (typeof found === "string") id = found;
    }
  } catch {
    // An unreadable preset line supplies no id.
  }
  return { from: match.index, to: match.index + match[0].length, id };
}

export function findManagedRegions(text: string): ManagedRegion[] {
  if (!text.includes("%% BEGIN VASK")) return [];
  const preset = presetLine(text);
  const regions: ManagedRegion[] = [];
  const seen = new Set<string>();
  const pattern = /^%% BEGIN VASK (PREAMBLE|TITLE|BIBLIOGRAPHY)\b[^\n]*\n[\s\S]*?^%% END VASK \1[^\n]*/gm;
  for (const match of text.matchAll(pattern)) {
    const kind = match[1]!.toLowerCase() as ManagedKind;
    if (seen.has(kind)) continue;
    seen.add(kind);
    let from = match.index!;
    if (kind === "preamble" && preset && preset.to === from) from = preset.from;
    regions.push({ kind, from, to: match.index! + match[0].length, presetId: preset?.id ?? null });
  }
  return regions;
}

export interface HeadingEntry {
  level: number;
  title: string;
  label: string;
  line: number;
}

const headingLevel: Record<string, number> = { part: 0, chapter: 1, section: 2, subsection: 3, subsubsection: 4 };

export function headingOutline(text: string): HeadingEntry[] {
  const entries: HeadingEntry[] = [];
  const pattern = /\\(part|chapter|section|subsection|subsubsection)\*?(?:\[[^\]]*\])?\{([^{}]*(?:\{[^{}]*\}[^{}]*)*)\}/;
  text.split("\n").forEach((line, index) => {
    const match = pattern.exec(lineBeforeComment(line));
    if (!match) return;
    const title = match[2]!.trim();
    entries.push({ level: headingLevel[match[1]!]!, title, label: flattenLatex(title), line: index + 1 });
  });
  return entries;
}

export function documentTitle(text: string): string | null {
  const pattern = /\\title(?:\[[^\]]*\])?\{([^{}]*(?:\{[^{}]*\}[^{}]*)*)\}/;
  for (const line of text.split("\n")) {
    const match = pattern.exec(lineBeforeComment(line));
    if (match) return flattenLatex(match[1]!) || null;
  }
  return null;
}

export function flattenLatex(fragment: string): string {
  let text = fragment;
  for (;;) {
    const next = text.replace(/\\[A-Za-z@]+\*?\{([^{}]*)\}/g, "$1");
    if (next === text) break;
    text = next;
  }
  return text
    .replace(/\\[A-Za-z@]+\*?/g, "")
    .replace(/\\(.)/gs, "$1")
    .replace(/[{}]/g, "")
    .replace(/~/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}
