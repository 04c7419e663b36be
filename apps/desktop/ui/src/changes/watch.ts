// The open project's subscription to outside changes, and the watcher the frame's file
// actions use: events are queued, planned and carried out with the frame's steps.
import { invoke, listen, type Unlisten } from "../bridge";
import { sameFolder } from "../app/recent";
import type { ChangeSteps, ChangeWatcher } from "../actions/outsideChanges";
import { applyChangePlan, planDiskChanges, type ChangedEvent } from "./plan";
import { ChangeQueue } from "./queue";

function asEvent(payload: unknown): ChangedEvent | null {
  if (typeof payload !== "object" || payload === null) return null;
  const record = payload as Record<string, unknown>;
  if (typeof record.project !== "string" || !Array.isArray(record.changes)) return null;
  return { project: record.project, changes: record.changes as ChangedEvent["changes"], repository: record.repository === true };
}

// Subscribes first, so no change between the start of the watch and the subscription is lost.
export function watchProject(project: string, onEvent: (event: ChangedEvent) => void, onFailure?: (error: unknown) => void): () => void {
  let stopped = false;
  let unlisten: Unlisten | null = null;
  listen("project://changed", ({ payload }) => {
    const event = asEvent(payload);
    if (!stopped && event && sameFolder(event.project, project)) onEvent(event);
  }).then(
    (drop) => {
      if (stopped) {
        drop();
        return;
      }
      unlisten = drop;
      invoke("watch_start", { project }).catch((error: unknown) => {
        unlisten?.();
        unlisten = null;
        onFailure?.(error);
      });
    },
    (error: unknown) => onFailure?.(error),
  );
  return () => {
    if (stopped) return;
    stopped = true;
    if (unlisten) {
      unlisten();
      unlisten = null;
      invoke("watch_stop", { project }).catch(() => undefined);
    }
  };
}

// Holds and steps that other features add (the version-control store, views that keep
// disk texts); each one is optional.
export interface ChangeExtras {
  held?(): boolean;
  reloadBibliography?(): void;
  refreshStatus?(): void;
  textsChanged?(project: string, paths: string[]): void;
}

const extras: ChangeExtras[] = [];

export function provideChangeExtras(next: ChangeExtras): void {
  extras.push(next);
}

const each = (call: (entry: ChangeExtras) => void) => {
  for (const entry of extras) {
    try {
      call(entry);
    } catch {
      // One feature's failure doesn't stop the batch.
    }
  }
};

export const watchPlannedChanges: ChangeWatcher = (project, steps: ChangeSteps) => {
  const queue = new ChangeQueue({
    held: () => steps.held() || extras.some((entry) => entry.held?.() ?? false),
    run: async (changes, repository) => {
      const open = steps.openPaths();
      const plan = planDiskChanges(changes, open, steps.root?.() ?? null);
      const first = plan.moves[0];
      await applyChangePlan(
        { ...plan, status: plan.status || repository },
        {
          move: (from, to) => steps.move(from, to),
          gone: (paths) => steps.gone(paths),
          refreshFiles: () => steps.refreshFiles(),
          // The frame's reload puts each reloaded text into the editor itself.
          reload: (paths) => steps.reload(paths),
          apply: () => undefined,
          readTexts: async (paths) => {
            await steps.readTexts(paths);
            each((entry) => entry.textsChanged?.(project, paths));
          },
          reloadBibliography: () => each((entry) => entry.reloadBibliography?.()),
          refreshReferences: () => steps.refreshReferences(),
          scheduleBuild: () => steps.scheduleBuild(),
          refreshStatus: () => each((entry) => entry.refreshStatus?.()),
        },
      );
      if (first) steps.moved(first.from, first.to);
    },
  });
  const stop = watchProject(project, (event) => queue.push(event));
  return () => {
    queue.dispose();
    stop();
  };
};
