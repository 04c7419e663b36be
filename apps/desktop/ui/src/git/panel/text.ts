// Small text functions of the Git views.
import type { SyncCapabilities } from "../provider";
import { plural } from "../terms";
import type { BranchState, Change, ChangeKind } from "../types";

export { plural };

const CHANGE_LABELS: Record<Change["kind"], string> = {
  modified: "Edited",
  added: "New",
  untracked: "New",
  deleted: "Deleted",
  renamed: "Renamed",
  conflicted: "Conflict",
};

export const changeLabel = (kind: Exclude<ChangeKind, "ignored">) => CHANGE_LABELS[kind];

export function sortChanges(changes: readonly Change[]): Change[] {
  const byPath = (a: Change, b: Change) => a.path.localeCompare(b.path);
  return [...changes.filter((c) => c.kind === "conflicted").sort(byPath), ...changes.filter((c) => c.kind !== "conflicted").sort(byPath)];
}

export function splitPath(path: string): { name: string; folder: string } {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? { name: path, folder: "" } : { name: path.slice(slash + 1), folder: path.slice(0, slash) };
}

export function relativeTime(time: number, now: number, locale?: string): string {
  const minutes = Math.floor((now - time) / 60000);
  if (minutes < 1) return "Just now";
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return hours === 1 ? "1 hour ago" : `${hours} hours ago`;
  const days = Math.floor(hours / 24);
  if (days === 1) return "Yesterday";
  if (days < 7) return `${days} days ago`;
  const date = new Date(time);
  const sameYear = date.getFullYear() === new Date(now).getFullYear();
  return date.toLocaleDateString(locale, sameYear ? { day: "numeric", month: "short" } : { day: "numeric", month: "short", year: "numeric" });
}

export type SummaryLevel = "none" | "ok" | "long" | "tooLong";

export function summaryLength(message: string): { length: number; level: SummaryLevel } {
  const summary = (message.trimStart().split("\n")[0] ?? "").trim();
  const length = [...summary].length;
  const level: SummaryLevel = length === 0 ? "none" : length <= 50 ? "ok" : length <= 72 ? "long" : "tooLong";
  return { length, level };
}

export function upstreamSummary(branch: BranchState): string {
  if (!branch.upstream) return "Not on the server yet";
  const parts: string[] = [];
  if (branch.ahead > 0) parts.push(`${plural(branch.ahead, "commit")} to push`);
  if (branch.behind > 0) parts.push(`${branch.behind} to pull`);
  return parts.length > 0 ? parts.join(", ") : "Up to date";
}

export function commitFilesLabel(count: number, isMerge: boolean): string {
  if (isMerge) return count === 0 ? "merge" : `merge, ${plural(count, "file")}`;
  return plural(count, "file");
}

export const pdfOfRoot = (root: string | null) => (root && root.endsWith(".tex") ? `${root.slice(0, -4)}.pdf` : null);

export function syncTabs(capabilities: SyncCapabilities): { id: "changes" | "history" | "branches"; label: string }[] {
  return [
    { id: "changes" as const, label: "Changes" },
    ...(capabilities.history ? [{ id: "history" as const, label: "History" }] : []),
    ...(capabilities.branches ? [{ id: "branches" as const, label: "Branches" }] : []),
  ];
}
