// What the history view shows for one stored version against the current text: the changed
// lines with a little context, runs of unchanged lines folded, and a one-line summary.
import type { Snapshot } from "../bridge";
import { collapseUnchanged, countLineChanges, lineDiff, type LineDiffRow } from "../git/diff/lineDiff";
import { wordDiff, type DiffSegment } from "../git/diff/wordDiff";

export const CONTEXT_LINES = 3;

// `segments` marks the changed words of a line that replaced, or was replaced by, another.
export type CompareRow = { kind: "line"; line: LineDiffRow; segments: DiffSegment[] | null } | { kind: "folded"; count: number };

export interface Comparison {
  same: boolean;
  rows: CompareRow[] | null;
  added: number;
  removed: number;
}

export function compareVersion(version: string, current: string): Comparison {
  if (version === current) return { same: true, rows: [], added: 0, removed: 0 };
  const lines = lineDiff(version, current);
  if (lines === null) return { same: false, rows: null, added: 0, removed: 0 };
  const rows = collapseUnchanged(lines, CONTEXT_LINES).map((row): CompareRow => (row.kind === "gap" ? { kind: "folded", count: row.count } : { kind: "line", line: row, segments: null }));
  markWords(rows);
  return { same: false, rows, ...countLineChanges(lines) };
}

// As the Git views do: a run of removed lines followed by as many added ones pairs them up,
// and each pair marks the words it changed.
function markWords(rows: CompareRow[]): void {
  const changed = (row: CompareRow | undefined, kind: string) => row?.kind === "line" && row.line.kind === kind;
  for (let i = 0; i < rows.length; ) {
    let end = i;
    while (changed(rows[end], "removed")) end++;
    let addedEnd = end;
    while (changed(rows[addedEnd], "added")) addedEnd++;
    const count = end - i;
    if (count > 0 && addedEnd - end === count) {
      for (let k = 0; k < count; k++) {
        const removed = rows[i + k] as Extract<CompareRow, { kind: "line" }>;
        const added = rows[end + k] as Extract<CompareRow, { kind: "line" }>;
        const words = wordDiff(removed.line.text, added.line.text);
        removed.segments = words?.before ?? null;
        added.segments = words?.after ?? null;
      }
    }
    i = addedEnd > i ? addedEnd : i + 1;
  }
}

const plural = (n: number, one: string, many: string) => `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;

export function foldedText(count: number): string {
  return plural(count, "unchanged line", "unchanged lines");
}

export function comparisonSummary(comparison: Comparison): string {
  if (comparison.same) return "Same as the current text.";
  if (comparison.rows === null) return "Too large to compare line by line.";
  const parts: string[] = [];
  if (comparison.added > 0) parts.push(plural(comparison.added, "line added", "lines added"));
  if (comparison.removed > 0) parts.push(plural(comparison.removed, "line removed", "lines removed"));
  return `Since this version: ${parts.join(", ")}.`;
}

const DAY = 86_400_000;

function midnight(time: number): number {
  const date = new Date(time);
  date.setHours(0, 0, 0, 0);
  return date.getTime();
}

// Days between local midnights, rounded so that a change of summer time doesn't shift them.
export function daysBetween(time: number, now: number): number {
  return Math.round((midnight(now) - midnight(time)) / DAY);
}

export function dayHeading(time: number, now: number, locale?: string): string {
  const days = daysBetween(time, now);
  if (days === 0) return "Today";
  if (days === 1) return "Yesterday";
  const date = new Date(time);
  if (days >= 2 && days <= 6) return date.toLocaleDateString(locale, { weekday: "long" });
  if (date.getFullYear() === new Date(now).getFullYear()) {
    return date.toLocaleDateString(locale, { weekday: "long", day: "numeric", month: "long" });
  }
  return date.toLocaleDateString(locale, { day: "numeric", month: "long", year: "numeric" });
}

export function timeOfDay(time: number, locale?: string, seconds = false): string {
  return new Date(time).toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit", ...(seconds ? { second: "2-digit" } : {}) });
}

// Each version's time as the list shows it: hours and minutes, with the seconds for versions
// saved within the same minute as another, and a count in saving order for those saved within
// the same second, so that no two entries read alike.
export function versionTimes(versions: readonly Snapshot[], locale?: string): string[] {
  const repeated = (labels: string[]) => new Set(labels.filter((label, i) => labels.indexOf(label) !== i));
  const minutes = versions.map((version) => `${midnight(version.time)} ${timeOfDay(version.time, locale)}`);
  const sharedMinutes = repeated(minutes);
  const times = versions.map((version, i) => timeOfDay(version.time, locale, sharedMinutes.has(minutes[i]!)));
  const keys = versions.map((version, i) => `${midnight(version.time)} ${times[i]}`);
  const sharedSeconds = repeated(keys);
  // Newest first: the oldest of a second is its first save.
  return times.map((time, i) => {
    if (!sharedSeconds.has(keys[i]!)) return time;
    const order = keys.slice(i).filter((key) => key === keys[i]).length;
    return `${time} (${order})`;
  });
}

export function versionTag(version: Snapshot, now: number): string | null {
  if (version.reason === "restore") return "Before restore";
  if (version.reason === "external") return "Replaced";
  const age = now - version.time;
  if (age < 60_000) return "Just now";
  if (age < 3_600_000) return `${Math.floor(age / 60_000)} min ago`;
  if (age < 7_200_000) return "1 hour ago";
  if (age < DAY) return `${Math.floor(age / 3_600_000)} hours ago`;
  return null;
}

// Runs of versions of the same local day under one heading, in the list's order.
export function groupByDay(versions: readonly Snapshot[], now: number, locale?: string): { heading: string; items: { version: Snapshot; index: number }[] }[] {
  const groups: { heading: string; key: number; items: { version: Snapshot; index: number }[] }[] = [];
  versions.forEach((version, index) => {
    const key = midnight(version.time);
    const last = groups[groups.length - 1];
    if (last && last.key === key) last.items.push({ version, index });
    else groups.push({ heading: dayHeading(version.time, now, locale), key, items: [{ version, index }] });
  });
  return groups.map(({ heading, items }) => ({ heading, items }));
}
