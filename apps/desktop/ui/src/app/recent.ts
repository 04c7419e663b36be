// Recent projects: absolute folder paths, newest first, at most 6, in local storage.
import { readStored, writeStored } from "../settings/storage";

export const RECENT_KEY = "recent-projects";
export const RECENT_LIMIT = 6;

export function readRecent(): string[] {
  try {
    const value: unknown = JSON.parse(readStored(RECENT_KEY) ?? "[]");
    if (!Array.isArray(value)) return [];
    return value.filter((entry): entry is string => typeof entry === "string").slice(0, RECENT_LIMIT);
  } catch {
    return [];
  }
}

function store(list: string[]): string[] {
  writeStored(RECENT_KEY, JSON.stringify(list));
  return list;
}

export function addRecent(path: string): string[] {
  return store([path, ...readRecent().filter((entry) => entry !== path)].slice(0, RECENT_LIMIT));
}

export function forgetRecent(path: string): string[] {
  return store(readRecent().filter((entry) => entry !== path));
}

export function clearRecent(): string[] {
  return store([]);
}

// The last non-empty component of a path, or the whole path.
export function projectName(path: string): string {
  const parts = path.split(/[/\\]/).filter(Boolean);
  return parts[parts.length - 1] ?? path;
}

export function sameFolder(a: string | null | undefined, b: string | null | undefined): boolean {
  if (!a || !b) return false;
  const trim = (path: string) => (path === "/" ? path : path.replace(/\/+$/, "") || "/");
  return trim(a) === trim(b);
}
