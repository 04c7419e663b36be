// A card's saved page text read back into blocks for the reader, never as HTML.
export type ReadableBlock =
  | { type: "heading"; level: 2 | 3 | 4; text: string }
  | { type: "paragraph"; text: string }
  | { type: "list"; items: string[] }
  | { type: "quote"; text: string }
  | { type: "code"; text: string };

export interface ReadableCopy {
  title?: string;
  source?: { url: string; saved?: string };
  blocks: ReadableBlock[];
  words: number;
}

const SAVED_FROM = /^Saved from <([^>\s]+)>(?: on ([^.]+))?\.$/;
const HEADING = /^(#{1,6})\s+(.*)$/;
const LIST_ITEM = /^\s*[-*+]\s+(.*)$/;

export function unescapeMarkdownLine(text: string): string {
  return /^\\[#>\-*+`=_|~0-9]/.test(text) ? text.slice(1) : text;
}

export function parseReadableCopy(pageText: string): ReadableCopy {
  const lines = pageText.replace(/\r\n?/g, "\n").split("\n");
  const copy: ReadableCopy = { blocks: [], words: 0 };
  let paragraph: string[] = [];
  let list: string[] | null = null;
  let quote: string[] | null = null;

  const flush = () => {
    if (paragraph.length > 0) {
      const text = paragraph.join(" ").trim();
      paragraph = [];
      const saved = SAVED_FROM.exec(text);
      if (saved && !copy.source && copy.blocks.length === 0) copy.source = saved[2] ? { url: saved[1]!, saved: saved[2] } : { url: saved[1]! };
      else if (text) copy.blocks.push({ type: "paragraph", text: unescapeMarkdownLine(text) });
    }
    if (list) copy.blocks.push({ type: "list", items: list });
    if (quote) copy.blocks.push({ type: "quote", text: quote.join(" ").trim() });
    list = null;
    quote = null;
  };

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    if (line.startsWith("```")) {
      flush();
      const code: string[] = [];
      for (i++; i < lines.length && !lines[i]!.startsWith("```"); i++) code.push(lines[i]!);
      copy.blocks.push({ type: "code", text: code.join("\n") });
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      flush();
      const text = unescapeMarkdownLine(heading[2]!.trim());
      const hashes = heading[1]!.length;
      if (hashes === 1 && copy.title === undefined && copy.blocks.length === 0) copy.title = text;
      else copy.blocks.push({ type: "heading", level: Math.min(4, Math.max(2, hashes)) as 2 | 3 | 4, text });
      continue;
    }
    if (line.trim() === "") {
      flush();
      continue;
    }
    const item = LIST_ITEM.exec(line);
    if (item) {
      if (!list) flush();
      (list ??= []).push(item[1]!.trim());
      continue;
    }
    if (line.startsWith(">")) {
      if (!quote) flush();
      (quote ??= []).push(line.replace(/^> ?/, ""));
      continue;
    }
    if (list || quote) flush();
    paragraph.push(line.trim());
  }
  flush();

  const count = (text: string) => text.split(/\s+/).filter(Boolean).length;
  copy.words = copy.blocks.reduce((sum, block) => sum + count(block.type === "list" ? block.items.join(" ") : block.text), 0);
  return copy;
}

export function readingTimeLabel(words: number): string {
  const minutes = Math.max(1, Math.floor(words / 230 + 0.5));
  return minutes === 1 ? "About a minute to read" : `About ${minutes} minutes to read`;
}

// "2024-05-01" as "May 1, 2024"; anything else as written.
export function savedDateLabel(date: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  const parsed = match ? new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]), 12) : new Date(`${date}T12:00:00`);
  if (Number.isNaN(parsed.getTime())) return date;
  return parsed.toLocaleDateString("en-US", { month: "long", day: "numeric", year: "numeric" });
}
