// Managed blocks: the BEGIN and END comment lines around the text a preset writes, with a hash
// of that text so hand edits inside a block are noticed.

export type BlockName = "PREAMBLE" | "TITLE" | "BIBLIOGRAPHY";

// FNV-1a, 32 bits, over UTF-16 code units.
export function fnv1a(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

export const hex8 = (value: number) => value.toString(16).padStart(8, "0");

export function blockBody(text: string): string {
  return `${text.replace(/\r\n/g, "\n").replace(/\n+$/, "")}\n`;
}

export function managedBlock(name: BlockName, text: string): string {
  const body = blockBody(text);
  return `%% BEGIN VASK ${name} ${hex8(fnv1a(body))}\n${body}%% END VASK ${name}\n`;
}

export interface FoundBlock {
  name: BlockName;
  start: number;
  // After the END line's newline (or the end of the text).
  end: number;
  bodyStart: number;
  bodyEnd: number;
  edited: boolean;
}

const BEGIN = /^%% BEGIN VASK (PREAMBLE|TITLE|BIBLIOGRAPHY)(?: ([0-9a-fA-F]{8}))?[ \t]*\r?(?:\n|$)/gm;

// The first block of each name.
export function readBlocks(text: string): Partial<Record<BlockName, FoundBlock>> {
  const found: Partial<Record<BlockName, FoundBlock>> = {};
  BEGIN.lastIndex = 0;
  for (let match = BEGIN.exec(text); match; match = BEGIN.exec(text)) {
    const name = match[1] as BlockName;
    const bodyStart = match.index + match[0].length;
    const endLine = new RegExp(`^%% END VASK ${name}[ \\t]*\\r?(?:\\n|$)`, "m");
    const rest = text.slice(bodyStart);
    const end = endLine.exec(rest);
    if (!end) continue;
    if (!found[name]) {
      const body = rest.slice(0, end.index);
      found[name] = {
        name,
        start: match.index,
        end: bodyStart + end.index + end[0].length,
        bodyStart,
        bodyEnd: bodyStart + end.index,
        edited: match[2] !== undefined && hex8(fnv1a(blockBody(body))) !== match[2].toLowerCase(),
      };
    }
    BEGIN.lastIndex = bodyStart + end.index + end[0].length;
    if (BEGIN.lastIndex === match.index) BEGIN.lastIndex++;
  }
  return found;
}

// The text with every managed block cut out.
export function withoutBlocks(text: string): string {
  const blocks = Object.values(readBlocks(text)).sort((a, b) => b.start - a.start);
  let out = text;
  for (const block of blocks) out = out.slice(0, block.start) + out.slice(block.end);
  return out;
}
