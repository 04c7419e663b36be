// The changed words of two versions of one line, for marking inside a pair of diff rows.
import { lineDiff } from "./lineDiff";

export interface DiffSegment {
  text: string;
  changed: boolean;
}

const MAX_LINE = 2000;
const WORD_LIMITS = { maxLines: 4000, maxEdits: 400 };
const MIN_COMMON = 0.4;
const TOKEN = /\s+|[\p{L}\p{N}_]+|./gsu;

const tokens = (text: string) => text.match(TOKEN) ?? [];

function append(side: DiffSegment[], text: string, changed: boolean): void {
  const last = side[side.length - 1];
  if (last && last.changed === changed) last.text += text;
  else side.push({ text, changed });
}

export function wordDiff(before: string, after: string): { before: DiffSegment[]; after: DiffSegment[] } | null {
  if (before.length > MAX_LINE || after.length > MAX_LINE) return null;
  const a = tokens(before);
  const b = tokens(after);
  const rows = lineDiff(a.join("\n"), b.join("\n"), WORD_LIMITS);
  if (rows === null) return null;
  const left: DiffSegment[] = [];
  const right: DiffSegment[] = [];
  let common = 0;
  // Tokens are taken back by their numbers: a token may end in a carriage return, which the
  // line split drops from its text.
  for (const row of rows) {
    if (row.kind === "same") {
      const token = a[row.before! - 1]!;
      append(left, token, false);
      append(right, b[row.after! - 1]!, false);
      common += token.length;
    } else if (row.kind === "removed") append(left, a[row.before! - 1]!, true);
    else append(right, b[row.after! - 1]!, true);
  }
  if (common / Math.max(before.length, after.length, 1) < MIN_COMMON) return null;
  return { before: left, after: right };
}
