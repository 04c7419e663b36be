// What a batch of outside changes means for the open project: which buffers move, which
// must be compared with the disk, which may be gone, and what else must be refreshed.
import { isInside, mapMovedPath } from "../tree/paths";

export interface ProjectChange {
  path: string;
  kind: "created" | "modified" | "removed" | "renamed";
  folder: boolean;
  from: string | null;
}

export interface ChangedEvent {
  project: string;
  changes: ProjectChange[];
  repository: boolean;
}

export interface ChangePlan {
  moves: { from: string; to: string }[];
  reload: string[];
  gone: string[];
  texts: string[];
  structure: boolean;
  bibliography: boolean;
  references: boolean;
  build: boolean;
  status: boolean;
}

export interface ChangePlanSteps {
  move(from: string, to: string): void;
  gone(paths: string[]): Promise<void>;
  refreshFiles(): Promise<void>;
  reload(paths: string[]): Promise<string[]>;
  apply(path: string): void;
  readTexts(paths: string[]): Promise<void>;
  reloadBibliography(): void;
  refreshReferences(): void;
  scheduleBuild(): void;
  refreshStatus(): void;
}

const RESEARCH = "research";

function rootPdf(root: string | null): string | null {
  if (root === null) return null;
  const match = /\.(tex|ltx)$/i.exec(root);
  return match ? `${root.slice(0, match.index)}.pdf` : null;
}

// Keeps insertion order, as the plan's lists are read in the order the changes came.
class OrderedSet {
  private readonly items = new Set<string>();
  has(value: string): boolean {
    return this.items.has(value);
  }
  add(value: string): void {
    this.items.add(value);
  }
  delete(value: string): void {
    this.items.delete(value);
  }
  replace(from: string, to: string): void {
    if (!this.items.has(from)) return;
    const next = [...this.items].map((entry) => (entry === from ? to : entry));
    this.items.clear();
    for (const entry of next) this.items.add(entry);
  }
  values(): string[] {
    return [...this.items];
  }
}

export function planDiskChanges(changes: readonly ProjectChange[], openPaths: readonly string[], root: string | null): ChangePlan {
  const open = new OrderedSet();
  for (const path of openPaths) open.add(path);
  const pdf = rootPdf(root);
  const reload = new OrderedSet();
  const gone = new OrderedSet();
  const texts = new OrderedSet();
  const moves: { from: string; to: string }[] = [];
  const plan = { structure: false, bibliography: false, references: false, build: false };

  const touch = (path: string) => {
    gone.delete(path);
    if (open.has(path)) reload.add(path);
    else if (/\.(tex|ltx)$/i.test(path)) texts.add(path);
  };

  for (const change of changes) {
    const paths = change.from === null ? [change.path] : [change.path, change.from];
    if (change.kind !== "modified") plan.structure = true;
    if ((change.folder || change.path !== pdf) && !isInside(change.path, RESEARCH)) plan.build = true;
    if (change.folder || paths.some((path) => /\.bib$/i.test(path))) plan.bibliography = true;
    if (change.kind !== "modified" && paths.some((path) => /\.(tex|ltx|bib)$/i.test(path))) plan.references = true;

    if (change.kind === "renamed" && change.from !== null) {
      const from = change.from;
      for (const path of open.values()) {
        const next = mapMovedPath(path, from, change.path);
        if (next === null || next === path) continue;
        open.replace(path, next);
        moves.push({ from: path, to: next });
        reload.replace(path, next);
        gone.replace(path, next);
      }
      if (!change.folder) touch(change.path);
    } else if (change.kind === "removed") {
      for (const path of open.values()) {
        if (!isInside(path, change.path)) continue;
        gone.add(path);
        reload.delete(path);
      }
      texts.delete(change.path);
    } else if (!change.folder) {
      touch(change.path);
    }
  }

  return {
    moves,
    reload: reload.values(),
    gone: gone.values(),
    texts: texts.values(),
    ...plan,
    status: changes.length > 0,
  };
}

export async function applyChangePlan(plan: ChangePlan, steps: ChangePlanSteps): Promise<void> {
  for (const move of plan.moves) steps.move(move.from, move.to);
  if (plan.gone.length > 0) await steps.gone(plan.gone);
  if (plan.structure) await steps.refreshFiles();
  if (plan.reload.length > 0) {
    const reloaded = await steps.reload(plan.reload);
    for (const path of reloaded) steps.apply(path);
  }
  if (plan.texts.length > 0) await steps.readTexts(plan.texts);
  if (plan.bibliography) steps.reloadBibliography();
  if (plan.references) steps.refreshReferences();
  if (plan.build) steps.scheduleBuild();
  if (plan.status) steps.refreshStatus();
}

// Vanished files the user still needs (the active one, or one with unsaved edits) stay behind
// a banner; the others are forgotten.
export function splitGoneFiles(paths: readonly string[], active: string | null, isDirty: (path: string) => boolean): { banner: string[]; drop: string[] } {
  const banner: string[] = [];
  const drop: string[] = [];
  for (const path of paths) (path === active || isDirty(path) ? banner : drop).push(path);
  return { banner, drop };
}
