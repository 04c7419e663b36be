// The outline of the whole document along its include tree from the root, and which entry
// the cursor is in.
import { parentFolder } from "../tree/paths";
import type { FileOutline, OutlineHeading, OutlineMatter } from "./outline";

export type OutlineEntry = (OutlineHeading | OutlineMatter) & {
  path: string;
  trail: { path: string; line: number }[];
  first: boolean;
};

export interface DocumentOutline {
  entries: OutlineEntry[];
  starts: Map<string, number>;
  files: string[];
}

export const isMatter = (entry: OutlineHeading | OutlineMatter): entry is OutlineMatter => "matter" in entry;

// A project path from the folder of the including file's root; ".." climbs, "." and empty
// components drop out. Null when it would leave the project.
export function resolveInclude(target: string, root: string, appendTex: (name: string) => boolean = (name) => !/\.[A-Za-z]+$/.test(name)): string | null {
  const folder = parentFolder(root);
  const parts: string[] = folder ? folder.split("/") : [];
  const pieces = target.split("/");
  const last = pieces[pieces.length - 1] ?? "";
  const full = appendTex(last) ? `${target}.tex` : target;
  for (const part of full.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (parts.length === 0) return null;
      parts.pop();
    } else parts.push(part);
  }
  return parts.length > 0 ? parts.join("/") : null;
}

export function buildOutline(
  root: string,
  read: (path: string) => string | null | undefined,
  parse: (text: string, path: string) => FileOutline,
  excluded: (path: string) => boolean = () => false,
): DocumentOutline {
  const entries: OutlineEntry[] = [];
  const starts = new Map<string, number>();
  const files: string[] = [];
  const visited = new Set<string>();

  const visit = (path: string, trail: { path: string; line: number }[]): number => {
    if (visited.has(path) || excluded(path)) return 0;
    const text = read(path);
    if (text === null || text === undefined) return 0;
    visited.add(path);
    files.push(path);
    const outline = parse(text, path);
    const items = [...outline.headings, ...outline.matter].sort((a, b) => a.line - b.line);
    const includes = [...outline.includes].sort((a, b) => a.line - b.line);
    const before = entries.length;
    let markNext = path !== root;
    let item = 0;
    const emit = (entry: OutlineHeading | OutlineMatter) => {
      if (!starts.has(path)) starts.set(path, entries.length);
      entries.push({ ...entry, path, trail: [...trail, { path, line: entry.line }], first: markNext && path !== root });
      markNext = false;
    };
    for (const include of includes) {
      while (item < items.length && (items[item] as OutlineHeading).line <= include.line) emit(items[item++] as OutlineHeading);
      const target = resolveInclude(include.target, root);
      if (target === null) continue;
      if (visit(target, [...trail, { path, line: include.line }]) > 0) markNext = true;
    }
    while (item < items.length) emit(items[item++] as OutlineHeading);
    return entries.length - before;
  };

  visit(root, []);
  const levels = entries.filter((entry) => !isMatter(entry)).map((entry) => entry.level);
  const matterLevel = Math.min(2, ...levels);
  for (const entry of entries) if (isMatter(entry)) entry.level = matterLevel;
  return { entries, starts, files };
}

export function currentOutlineEntry(outline: DocumentOutline, active: string | null, cursor: { path: string; line: number } | null): number {
  let file: string | null;
  let line: number;
  if (cursor && cursor.path !== active && outline.files.includes(cursor.path)) {
    file = cursor.path;
    line = cursor.line;
  } else {
    file = active;
    line = cursor && cursor.path === active ? cursor.line : 1;
  }
  if (file === null) return -1;
  let a = -1;
  let b = -1;
  outline.entries.forEach((entry, index) => {
    const steps = entry.trail;
    const own = steps[steps.length - 1];
    const passes = steps.slice(0, -1).some((step) => step.path === file && step.line < line);
    if (passes || (own && own.path === file && own.line <= line)) a = index;
    if (b < 0 && steps.slice(0, -1).some((step) => step.path === file && step.line === line)) b = index;
  });
  if (a >= 0 || b >= 0) return Math.max(a, b);
  const start = outline.starts.get(file);
  return start !== undefined && start > 0 ? start - 1 : -1;
}

// The "Sections" group of the command palette: every heading of the outline.
export function paletteSections(outline: DocumentOutline): { path: string; line: number; label: string }[] {
  return outline.entries.filter((entry) => !isMatter(entry)).map((entry) => ({ path: entry.path, line: entry.line, label: entry.label }));
}
