// The file tree's model: nodes built from the folder listing, the flat rows the view draws,
// the expanded folders kept per project, and the change marks of folders.
import { readStored, writeStored } from "../settings/storage";
import { isInside, lastComponent, parentFolder, rootPdfOf } from "./paths";

export interface FileNode {
  path: string;
  name: string;
  folder: boolean;
  children: FileNode[];
}

export type Row =
  | { type: "item"; node: FileNode; depth: number; parent: string; expanded: boolean; position: number; size: number }
  | { type: "empty"; depth: number; parent: string }
  | { type: "draft"; depth: number; parent: string };

export type NameDraft =
  | { kind: "file" | "folder"; parent: string; value: string; error: string | null; busy: boolean }
  | { kind: "rename"; path: string; value: string; error: string | null; busy: boolean };

export const ROW_HEIGHT = 24;

const collator = new Intl.Collator("en", { numeric: true, sensitivity: "base" });

export function compareNodes(a: FileNode, b: FileNode): number {
  if (a.folder !== b.folder) return a.folder ? -1 : 1;
  const order = collator.compare(a.name, b.name);
  if (order !== 0) return order;
  return a.name < b.name ? -1 : a.name > b.name ? 1 : 0;
}

export function buildModel(entries: readonly { path: string; folder: boolean }[], root: string | null): FileNode {
  const top: FileNode = { path: "", name: "", folder: true, children: [] };
  const folders = new Map<string, FileNode>([["", top]]);
  const folderOf = (path: string): FileNode => {
    const known = folders.get(path);
    if (known) return known;
    const node: FileNode = { path, name: lastComponent(path), folder: true, children: [] };
    folders.set(path, node);
    folderOf(parentFolder(path)).children.push(node);
    return node;
  };
  const hidden = rootPdfOf(root);
  for (const entry of entries) {
    if (entry.path === "") continue;
    if (entry.folder) folderOf(entry.path);
    else if (entry.path !== hidden) {
      folderOf(parentFolder(entry.path)).children.push({ path: entry.path, name: lastComponent(entry.path), folder: false, children: [] });
    }
  }
  const sort = (node: FileNode) => {
    node.children.sort(compareNodes);
    for (const child of node.children) if (child.folder) sort(child);
  };
  sort(top);
  return top;
}

export function buildRows(top: FileNode, expanded: ReadonlySet<string>, draft: NameDraft | null): Row[] {
  const rows: Row[] = [];
  const draftParent = draft && draft.kind !== "rename" ? draft.parent : null;
  if (draftParent === "") rows.push({ type: "draft", depth: 0, parent: "" });
  const walk = (folder: FileNode, depth: number) => {
    folder.children.forEach((node, index) => {
      const open = node.folder && expanded.has(node.path);
      rows.push({ type: "item", node, depth, parent: folder.path, expanded: open, position: index + 1, size: folder.children.length });
      if (!open) return;
      if (draftParent === node.path) rows.push({ type: "draft", depth: depth + 1, parent: node.path });
      else if (node.children.length === 0) rows.push({ type: "empty", depth: depth + 1, parent: node.path });
      walk(node, depth + 1);
    });
  };
  walk(top, 0);
  return rows;
}

export function allPaths(top: FileNode): string[] {
  const paths: string[] = [];
  const walk = (node: FileNode) => {
    for (const child of node.children) {
      paths.push(child.path);
      walk(child);
    }
  };
  walk(top);
  return paths;
}

export function findNode(top: FileNode, path: string): FileNode | null {
  if (path === "") return top;
  for (const child of top.children) {
    if (child.path === path) return child;
    if (child.folder && isInside(path, child.path)) return findNode(child, path);
  }
  return null;
}

// ----- expanded folders, per project

export const expandedKey = (project: string) => `file-tree-expanded:${project}`;

export function readExpanded(project: string): Set<string> {
  try {
    const value: unknown = JSON.parse(readStored(expandedKey(project)) ?? "[]");
    if (!Array.isArray(value)) return new Set();
    return new Set(value.filter((entry): entry is string => typeof entry === "string"));
  } catch {
    return new Set();
  }
}

export function storeExpanded(project: string, expanded: ReadonlySet<string>): void {
  writeStored(expandedKey(project), JSON.stringify([...expanded].sort()));
}

// The expanded folders under a moved path move with it.
export function moveExpanded(expanded: ReadonlySet<string>, from: string, to: string): Set<string> {
  const next = new Set<string>();
  for (const path of expanded) next.add(isInside(path, from) ? to + path.slice(from.length) : path);
  return next;
}

// ----- keyboard movement over the item rows

export type TreeKey = "Down" | "Up" | "Home" | "End" | "Right" | "Left";

export type KeyOutcome = { focus: string } | { expand: string } | { collapse: string } | null;

export function keyOutcome(rows: readonly Row[], focused: string, key: TreeKey): KeyOutcome {
  const items = rows.filter((row): row is Extract<Row, { type: "item" }> => row.type === "item");
  const first = items[0];
  const last = items[items.length - 1];
  if (!first || !last) return null;
  if (key === "Home") return { focus: first.node.path };
  if (key === "End") return { focus: last.node.path };
  const index = items.findIndex((row) => row.node.path === focused);
  const row = items[index];
  if (!row) return null;
  const next = items[index + 1];
  const previous = items[index - 1];
  switch (key) {
    case "Down":
      return next ? { focus: next.node.path } : null;
    case "Up":
      return previous ? { focus: previous.node.path } : null;
    case "Right": {
      if (!row.node.folder) return null;
      if (!row.expanded) return { expand: row.node.path };
      const child = row.node.children[0];
      return child ? { focus: child.path } : null;
    }
    case "Left":
      if (row.node.folder && row.expanded) return { collapse: row.node.path };
      return row.parent === "" ? null : { focus: row.parent };
  }
}

// Type-ahead: one character starts at the next item, a longer text at the focused one.
export function typeAheadMatch(rows: readonly Row[], focused: string | null, text: string): string | null {
  const items = rows.flatMap((row) => (row.type === "item" ? [row.node] : []));
  if (items.length === 0 || text === "") return null;
  const at = Math.max(0, items.findIndex((node) => node.path === focused));
  const start = text.length === 1 ? at + 1 : at;
  const lower = text.toLowerCase();
  for (let i = 0; i < items.length; i++) {
    const node = items[(start + i) % items.length];
    if (node && node.name.toLowerCase().startsWith(lower)) return node.path;
  }
  return null;
}

// ----- change marks

export type ChangeKind = "modified" | "added" | "untracked" | "deleted" | "renamed" | "conflicted" | "ignored";

const RANK: Record<ChangeKind, number> = { untracked: 1, added: 1, renamed: 2, modified: 2, deleted: 2, conflicted: 3, ignored: 0 };

const TREE_CHANGE_LABELS: Record<ChangeKind, string> = {
  modified: "Edited",
  added: "Added",
  untracked: "New",
  deleted: "Deleted",
  renamed: "Renamed",
  conflicted: "Conflict",
  ignored: "Ignored",
};

export const treeChangeLabel = (kind: ChangeKind) => TREE_CHANGE_LABELS[kind];

export interface FolderChange {
  count: number;
  status: ChangeKind;
}

// Every folder above a changed path, with the number of changed files below it and the
// highest-ranked kind among them; a deletion marks its folders as modified.
export function folderChanges(kinds: ReadonlyMap<string, ChangeKind>): Map<string, FolderChange> {
  const folders = new Map<string, FolderChange>();
  for (const [path, kind] of kinds) {
    if (kind === "ignored") continue;
    const counted: ChangeKind = kind === "deleted" ? "modified" : kind;
    for (let slash = path.indexOf("/"); slash >= 0; slash = path.indexOf("/", slash + 1)) {
      const folder = path.slice(0, slash);
      const known = folders.get(folder);
      if (!known) folders.set(folder, { count: 1, status: counted });
      else {
        known.count += 1;
        if (RANK[counted] > RANK[known.status]) known.status = counted;
      }
    }
  }
  return folders;
}

export function folderChangeTitle(folder: FolderChange): string {
  if (folder.status === "conflicted") return "Contains conflicts";
  return folder.count === 1 ? "Contains 1 changed file" : `Contains ${folder.count} changed files`;
}

export function rowTitle(node: FileNode, status: ReadonlyMap<string, ChangeKind>, folders: ReadonlyMap<string, FolderChange>): string {
  if (!node.folder) {
    const change = status.get(node.path);
    return change ? `${node.path}\n${treeChangeLabel(change)}` : node.path;
  }
  const summary = folders.get(node.path);
  return summary ? `${node.path}\n${folderChangeTitle(summary)}` : node.path;
}

// The row window to draw for a list whose top lies `top` px below the scrolling container's.
export function visibleWindow(top: number, containerHeight: number): { start: number; end: number } {
  const start = Math.max(0, Math.floor(-top / ROW_HEIGHT) - 8);
  const end = Math.max(start, Math.ceil((containerHeight - top) / ROW_HEIGHT) + 8);
  return { start, end };
}
