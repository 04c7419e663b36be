// The three-way line merge of a conflicted text file: lines kept by both sides anchor the
// merge, a region changed on one side only takes that side, and the rest become numbered
// conflicts for the user to decide.
import { lineDiff, type LineDiffLimits } from "../diff/lineDiff";

export const mergeLimits: LineDiffLimits = { maxLines: 50000, maxEdits: 20000 };

export type MergeChunk =
  | { kind: "stable"; lines: string[] }
  | { kind: "conflict"; id: number; base: string[] | null; ours: string[]; theirs: string[] };

export type ConflictChunk = Extract<MergeChunk, { kind: "conflict" }>;

export interface MergeResult {
  chunks: MergeChunk[];
  conflicts: number;
  autoMerged: number;
  trailingNewline: boolean;
}

export type ConflictChoice = { kind: "ours" | "theirs" | "oursFirst" | "theirsFirst" } | { kind: "edit"; lines: string[] };

export const CHOICE_LABELS: Record<ConflictChoice["kind"], string> = {
  ours: "Kept yours",
  theirs: "Kept incoming",
  oursFirst: "Kept both, yours first",
  theirsFirst: "Kept both, incoming first",
  edit: "Edited by hand",
};

export interface PreviewLine {
  text: string;
  state: "stable" | "resolved" | "open";
  conflict: number | null;
}

export function splitMergeLines(text: string): string[] {
  if (text === "") return [];
  const lines = text.split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  return lines;
}

export function matchLines(first: readonly string[], second: readonly string[]): number[] | null {
  // The prefix makes every line non-empty, so empty lines count as lines in the comparison.
  const join = (lines: readonly string[]) => (lines.length === 0 ? "" : "\u0001" + lines.join("\n\u0001"));
  const rows = lineDiff(join(first), join(second), mergeLimits);
  if (rows === null) return null;
  const match = new Array<number>(first.length).fill(-1);
  for (const row of rows) if (row.kind === "same") match[row.before! - 1] = row.after! - 1;
  return match;
}

const equal = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((line, i) => line === b[i]);

class Builder {
  readonly chunks: MergeChunk[] = [];
  conflicts = 0;
  autoMerged = 0;

  stable(lines: string[]): void {
    if (lines.length === 0) return;
    const last = this.chunks[this.chunks.length - 1];
    if (last?.kind === "stable") last.lines.push(...lines);
    else this.chunks.push({ kind: "stable", lines: [...lines] });
  }

  region(base: string[] | null, ours: string[], theirs: string[]): void {
    if (ours.length === 0 && theirs.length === 0 && (base === null || base.length === 0)) return;
    if (equal(ours, theirs)) this.stable(ours);
    else if (base !== null && equal(base, ours)) {
      this.autoMerged++;
      this.stable(theirs);
    } else if (base !== null && equal(base, theirs)) {
      this.autoMerged++;
      this.stable(ours);
    } else {
      this.chunks.push({ kind: "conflict", id: this.conflicts, base, ours, theirs });
      this.conflicts++;
    }
  }
}

export function mergeVersions(base: string | null, ours: string, theirs: string): MergeResult {
  const our = splitMergeLines(ours);
  const their = splitMergeLines(theirs);
  const trailingNewline = ours !== "" ? ours.endsWith("\n") : theirs.endsWith("\n");
  const out = new Builder();
  const baseLines = base === null ? null : splitMergeLines(base);
  let merged = false;
  if (baseLines === null) {
    const match = matchLines(our, their);
    if (match) {
      let o = 0;
      let t = 0;
      for (let i = 0; i < our.length; i++) {
        const at = match[i]!;
        if (at < 0 || at < t) continue;
        out.region(null, our.slice(o, i), their.slice(t, at));
        out.stable([our[i]!]);
        o = i + 1;
        t = at + 1;
      }
      out.region(null, our.slice(o), their.slice(t));
      merged = true;
    }
  } else {
    const toOurs = matchLines(baseLines, our);
    const toTheirs = toOurs && matchLines(baseLines, their);
    if (toOurs && toTheirs) {
      let b = 0;
      let o = 0;
      let t = 0;
      for (let j = 0; j < baseLines.length; j++) {
        const atOurs = toOurs[j]!;
        const atTheirs = toTheirs[j]!;
        if (atOurs < o || atTheirs < t) continue;
        out.region(baseLines.slice(b, j), our.slice(o, atOurs), their.slice(t, atTheirs));
        out.stable([baseLines[j]!]);
        b = j + 1;
        o = atOurs + 1;
        t = atTheirs + 1;
      }
      out.region(baseLines.slice(b), our.slice(o), their.slice(t));
      merged = true;
    }
  }
  if (!merged) out.region(baseLines, our, their);
  return { chunks: out.chunks, conflicts: out.conflicts, autoMerged: out.autoMerged, trailingNewline };
}

export function choiceLines(chunk: ConflictChunk, choice: ConflictChoice): string[] {
  switch (choice.kind) {
    case "ours":
      return chunk.ours;
    case "theirs":
      return chunk.theirs;
    case "oursFirst":
      return [...chunk.ours, ...chunk.theirs];
    case "theirsFirst":
      return [...chunk.theirs, ...chunk.ours];
    case "edit":
      return choice.lines;
  }
}

export function editStartText(chunk: ConflictChunk, choice?: ConflictChoice | null): string {
  return (choice ? choiceLines(chunk, choice) : [...chunk.ours, ...chunk.theirs]).join("\n");
}

// The lines of a text written by hand into a conflict's place.
export const editedLines = (text: string): string[] => (text === "" ? [] : text.split("\n"));

export function mergedText(result: MergeResult, choices: ReadonlyMap<number, ConflictChoice>): string | null {
  const lines: string[] = [];
  for (const chunk of result.chunks) {
    if (chunk.kind === "stable") lines.push(...chunk.lines);
    else {
      const choice = choices.get(chunk.id);
      if (!choice) return null;
      lines.push(...choiceLines(chunk, choice));
    }
  }
  if (lines.length === 0) return "";
  return lines.join("\n") + (result.trailingNewline ? "\n" : "");
}

export function previewLines(result: MergeResult, choices: ReadonlyMap<number, ConflictChoice>): PreviewLine[] {
  const out: PreviewLine[] = [];
  for (const chunk of result.chunks) {
    if (chunk.kind === "stable") {
      for (const text of chunk.lines) out.push({ text, state: "stable", conflict: null });
      continue;
    }
    const choice = choices.get(chunk.id);
    if (!choice) out.push({ text: "", state: "open", conflict: chunk.id });
    else for (const text of choiceLines(chunk, choice)) out.push({ text, state: "resolved", conflict: chunk.id });
  }
  return out;
}

const OPENING = /^<{7}(?:[ \t]|$)/;
const CLOSING = /^>{7}(?:[ \t]|$)/;

export function hasConflictMarkers(text: string): boolean {
  const lines = text.split("\n");
  const open = lines.findIndex((line) => OPENING.test(line.replace(/\r$/, "")));
  if (open < 0) return false;
  return lines.slice(open + 1).some((line) => CLOSING.test(line.replace(/\r$/, "")));
}
