// The rows a FileDiff is drawn as: gaps for the unchanged stretches between hunks, numbered
// lines, and word marks for removed and added runs of the same length.
import type { DiffHunk, FileDiff } from "../types";
import { wordDiff, type DiffSegment } from "./wordDiff";

export type DiffRow =
  | { kind: "context" | "removed" | "added"; old: number | null; new: number | null; text: string; segments: DiffSegment[] | null }
  | { kind: "gap"; count: number };

export const hunkLinesBefore = (hunk: DiffHunk) => (hunk.oldLines === 0 ? hunk.oldStart : hunk.oldStart - 1);
export const hunkLastOldLine = (hunk: DiffHunk) => (hunk.oldLines === 0 ? hunk.oldStart : hunk.oldStart + hunk.oldLines - 1);

export function diffRows(diff: FileDiff): DiffRow[] {
  const rows: DiffRow[] = [];
  let previous: DiffHunk | null = null;
  for (const hunk of diff.hunks) {
    const gap = hunkLinesBefore(hunk) - (previous ? hunkLastOldLine(previous) : 0);
    if (gap > 0) rows.push({ kind: "gap", count: gap });
    previous = hunk;
    const lines = hunk.lines;
    let i = 0;
    while (i < lines.length) {
      const line = lines[i]!;
      if (line.kind === "context") {
        rows.push({ kind: "context", old: line.old ?? null, new: line.new ?? null, text: line.text, segments: null });
        i++;
        continue;
      }
      let end = i;
      while (end < lines.length && lines[end]!.kind === "removed") end++;
      const removed = lines.slice(i, end);
      let addedEnd = end;
      while (addedEnd < lines.length && lines[addedEnd]!.kind === "added") addedEnd++;
      const added = lines.slice(end, addedEnd);
      const pairs = removed.length === added.length ? removed.map((line, index) => wordDiff(line.text, added[index]!.text)) : null;
      removed.forEach((line, index) =>
        rows.push({ kind: "removed", old: line.old ?? null, new: null, text: line.text, segments: pairs?.[index]?.before ?? null }),
      );
      added.forEach((line, index) =>
        rows.push({ kind: "added", old: null, new: line.new ?? null, text: line.text, segments: pairs?.[index]?.after ?? null }),
      );
      i = addedEnd > i ? addedEnd : i + 1;
    }
  }
  return rows;
}

export function fileDiffStats(diff: FileDiff): { added: number; removed: number } {
  let added = 0;
  let removed = 0;
  for (const hunk of diff.hunks) {
    for (const line of hunk.lines) {
      if (line.kind === "added") added++;
      else if (line.kind === "removed") removed++;
    }
  }
  return { added, removed };
}

export const isDeletionDiff = (diff: FileDiff) => diff.hunks.length > 0 && diff.hunks.every((hunk) => hunk.newStart === 0 && hunk.newLines === 0);
