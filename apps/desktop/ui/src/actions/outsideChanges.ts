// Changes made outside the program while a project is open: one subscription per project,
// held back while the frame's own file actions run, each batch carried out with the frame's
// steps. The disk-change views may bring a fuller planner through `provideChangeWatcher`.
import { invoke, listen, type Unlisten } from "../bridge";
import { sameFolder } from "../app/recent";
import { isInside } from "../tree/paths";

export interface ProjectChange {
  path: string;
  kind: "created" | "modified" | "removed" | "renamed";
  folder: boolean;
  from: string | null;
}

export interface ChangeSteps {
  // Whether changes must wait (a file action runs).
  held(): boolean;
  openPaths(): string[];
  // The root file, whose own PDF changing schedules no build.
  root?(): string | null;
  move(from: string, to: string): void;
  gone(paths: string[]): Promise<void>;
  reload(paths: string[]): Promise<string[]>;
  readTexts(paths: string[]): Promise<void>;
  refreshFiles(): Promise<void>;
  refreshReferences(): void;
  scheduleBuild(): void;
  // A move outside touched an open file; the first such move is told.
  moved(from: string, to: string): void;
}

export type ChangeWatcher = (project: string, steps: ChangeSteps) => () => void;

const RETRY = 300;

// Subscribes to the project's change events, then starts the native watch; a failed start
// drops the subscription and the project works without outside updates.
export const watchOutsideChanges: ChangeWatcher = (project, steps) => {
  let stopped = false;
  let unlisten: Unlisten | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running = false;
  const queue: ProjectChange[] = [];

  const drain = async () => {
    timer = null;
    if (stopped || running || queue.length === 0) return;
    if (steps.held()) {
      timer = setTimeout(() => void drain(), RETRY);
      return;
    }
    running = true;
    try {
      await handleBatch(queue.splice(0), steps);
    } catch {
      // One failed batch doesn't stop later ones.
    } finally {
      running = false;
    }
    if (queue.length > 0) void drain();
  };

  listen<{ project: string; changes: ProjectChange[] }>("project://changed", ({ payload }) => {
    if (stopped || !payload || !sameFolder(payload.project, project) || !Array.isArray(payload.changes)) return;
    queue.push(...payload.changes);
    if (timer === null) void drain();
  }).then(
    (drop) => {
      if (stopped) {
        drop();
        return;
      }
      unlisten = drop;
      invoke("watch_start", { project }).catch(() => {
        unlisten?.();
        unlisten = null;
      });
    },
    () => undefined,
  );

  return () => {
    stopped = true;
    if (timer !== null) clearTimeout(timer);
    if (unlisten) {
      unlisten();
      invoke("watch_stop", { project }).catch(() => undefined);
    }
  };
};

export async function handleBatch(changes: readonly ProjectChange[], steps: ChangeSteps): Promise<void> {
  const open = new Set(steps.openPaths());
  const touches = (path: string) => [...open].some((entry) => isInside(entry, path));
  let told = false;
  for (const change of changes) {
    if (change.kind !== "renamed" || change.from === null || !touches(change.from)) continue;
    const movedOpen = [...open].filter((entry) => isInside(entry, change.from!));
    steps.move(change.from, change.path);
    for (const entry of movedOpen) {
      open.delete(entry);
      open.add(change.path + entry.slice(change.from.length));
    }
    if (!told) {
      steps.moved(change.from, change.path);
      told = true;
    }
  }
  const reload = new Set<string>();
  const gone = new Set<string>();
  const texts = new Set<string>();
  let structure = false;
  for (const change of changes) {
    if (change.kind !== "modified") structure = true;
    for (const entry of open) {
      if (!isInside(entry, change.path)) continue;
      if (change.kind === "removed") gone.add(entry);
      else reload.add(entry);
    }
    if (change.kind === "renamed" && change.from !== null) for (const entry of open) if (isInside(entry, change.from)) gone.add(entry);
    if (!change.folder && change.kind !== "removed" && /\.tex$/i.test(change.path) && !open.has(change.path)) texts.add(change.path);
  }
  if (structure) await steps.refreshFiles();
  if (gone.size > 0) await steps.gone([...gone]);
  if (reload.size > 0) await steps.reload([...reload]);
  if (texts.size > 0) await steps.readTexts([...texts]);
  if (structure) steps.refreshReferences();
  steps.scheduleBuild();
}
