// What the three Git dialogs share: the host operations of the frame, small texts, and the
// focus trap and first focus of a modal dialog.
import { useEffect, type RefObject } from "react";
import { trapFocus } from "../../widgets/trapFocus";
import type { Change, CommitFile, GitCommit, ResolveSide } from "../types";

export interface GitDialogHost {
  canOpen(path: string): boolean;
  openFile(path: string): void;
  discard(change: Change): Promise<boolean>;
  restore(commit: GitCommit, file: CommitFile, target: string, deleted: boolean): Promise<string | null>;
  applyMerge(path: string, text: string, old: string | null): Promise<void>;
  resolveSide(path: string, side: ResolveSide): Promise<void>;
}

export function useTrapFocus(dialog: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    if (!dialog.current) return;
    const trap = trapFocus(dialog.current);
    return () => trap.destroy();
  }, [dialog]);
}

const DAY = 86_400_000;
const midnight = (time: number) => {
  const date = new Date(time);
  date.setHours(0, 0, 0, 0);
  return date.getTime();
};

// A day and a clock time: "Today, 14:05", "Yesterday, 09:30", else the date.
export function dateTimeLabel(time: number, now: number, locale?: string): string {
  const clock = new Date(time).toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
  const days = Math.round((midnight(now) - midnight(time)) / DAY);
  if (days === 0) return `Today, ${clock}`;
  if (days === 1) return `Yesterday, ${clock}`;
  const date = new Date(time);
  const sameYear = date.getFullYear() === new Date(now).getFullYear();
  const day = date.toLocaleDateString(locale, sameYear ? { day: "numeric", month: "short" } : { day: "numeric", month: "short", year: "numeric" });
  return `${day}, ${clock}`;
}

export const fileCountLabel = (file: CommitFile) => (file.added === null ? "Not text" : `+${file.added} \u2212${file.removed ?? 0}`);

export const capitalized = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

export const isMacintosh = () => typeof navigator !== "undefined" && /Macintosh/.test(navigator.userAgent);
