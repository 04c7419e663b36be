// Puts version control into the frame: one SyncStore per open project, the sync panel, the
// sidebar's status entry and tree marks, the Sync menu's words, the palette's entries and
// the sync commands.
import { lazyView } from "../app/lazyView";
import { useSyncExternalStore } from "react";
import type { FrameController } from "../app/FrameController";
import { SUBMIT_CHORD_LABEL } from "../app/platform";
import { provideFrameAction } from "../app/FrameController";
import { provideView, type SlotProps } from "../app/views";
import { openSessionOf } from "../actions/projectActions";
import { provideSidebarParts } from "../actions/sidebarParts";
import { fileActionsFor } from "../actions/workspace";
import { provideChangeExtras } from "../changes/watch";
import { provideMenuSyncTerms, providePaletteItems, providePaletteSyncProvider } from "../menu/mount";
import type { ProjectSession } from "../session";
import type { ChangeKind } from "../tree/model";
import { failureText, workspaceCommands } from "../bridge";
import type { EditorFiles } from "../actions/fileActions";
import { syncMenuTerms, syncPaletteItems, syncStatusItem } from "./badges";
import type { SyncDialogHost, SyncDialogs } from "./panel/SyncPanel";
import { SyncStore, type SyncHost, type SyncRequest } from "./store";
import type { SyncProvider } from "./provider";

// The panel and its dialogs load when first opened.
const SyncPanel = lazyView("the sync panel", () => import("./panel/SyncPanel").then((module) => module.SyncPanel));
const VersionView = lazyView("the version dialog", () => import("./dialogs/VersionView").then((module) => module.VersionView), "dialog");
const ConflictView = lazyView("the conflict", () => import("./dialogs/ConflictView").then((module) => module.ConflictView), "dialog");
const ChangesDialog = lazyView("the changes", () => import("./dialogs/ChangesDialog").then((module) => module.ChangesDialog), "dialog");

const dialogs: SyncDialogs = { changes: ChangesDialog, conflict: ConflictView, commit: VersionView };

// Waits before a status read after the editor's unsaved count changed, and after an outside
// change was handled; a newer trigger replaces a pending one.
export const UNSAVED_REFRESH_MS = 1200;
export const OUTSIDE_REFRESH_MS = 500;

interface Tracked {
  frame: FrameController;
  session: ProjectSession;
  store: SyncStore;
  dirty: number;
  requestToken: number;
  trigger: ReturnType<typeof setTimeout> | null;
  changeMap: { status: unknown; map: ReadonlyMap<string, ChangeKind> | null };
  stop: () => void;
}

let current: Tracked | null = null;
const watched = new WeakSet<FrameController>();

function hostFor(frame: FrameController, session: ProjectSession): SyncHost {
  return {
    prepare: () => session.flush(),
    changed: async () => {
      if (openSessionOf(frame) !== session) return;
      await fileActionsFor(frame, session).filesChangedOnDisk();
    },
  };
}

function providerOf(store: SyncStore): SyncProvider {
  const provider = store.provider;
  if (!provider) throw new Error("Version control isn't ready for this project yet.");
  return provider;
}

// Puts a text into a file's buffer through the editor, so that its Undo takes the change back.
function putText(frame: FrameController, session: ProjectSession, path: string, text: string): void {
  const editor = frame.editor as EditorFiles | null;
  if (!editor?.applyText?.(path, text)) session.setText(path, text);
}

// The operations of the dialogs on the project's files. Each keeps the text it replaces in
// the file's local history first.
export function dialogHostFor(frame: FrameController, session: ProjectSession, store: SyncStore): Omit<SyncDialogHost, "canOpen" | "openFile"> {
  const files = () => fileActionsFor(frame, session);
  return {
    discard: async (change) => {
      if (change.kind !== "deleted") {
        let text = session.openText(change.path);
        if (text === undefined) text = await workspaceCommands.readText(session.dir, change.path).catch(() => undefined);
        // Nothing is thrown away unless its copy is kept.
        if (text !== undefined) {
          try {
            await session.snapshot(change.path, text, "restore");
          } catch (failure) {
            throw new Error(`The current text couldn't be kept in the file's history, so nothing was discarded. ${failureText(failure)}`);
          }
        }
      }
      await session.flush();
      return store.discard(change);
    },
    restore: async (commit, file, target, deleted) => {
      const provider = providerOf(store);
      const rev = deleted ? (commit.parents[0] ?? commit.id) : commit.id;
      const path = deleted ? (file.oldPath ?? file.path) : file.path;
      await session.flush();
      if (session.isEditable(target)) {
        const text = await provider.readVersion(rev, path);
        if (text !== null && openSessionOf(frame) === session) {
          const current = await session.load(target);
          try {
            await session.snapshot(target, current, "restore");
          } catch (failure) {
            throw new Error(`The current text couldn't be kept in the file's history, so nothing was restored. ${failureText(failure)}`);
          }
          await session.select(target);
          putText(frame, session, target, text);
          store.announce({ tone: "ok", text: `Restored ${target} from ${commit.short}. Undo in the editor brings back the text before.`, kind: null, files: [] });
          void store.refresh();
          return null;
        }
      }
      await provider.restoreFile(rev, path, target);
      await files().filesChangedOnDisk();
      if (session.isEditable(target)) await session.select(target).catch(() => undefined);
      void store.refresh();
      return null;
    },
    applyMerge: async (path, text, old) => {
      const provider = providerOf(store);
      await session.flush();
      if (session.isEditable(path)) {
        const current = await session.load(path);
        await session.snapshot(path, current, "restore");
        putText(frame, session, path, text);
        await session.save().catch(() => undefined);
        if (session.isDirty(path) || session.hasProblem(path)) {
          const error = session.saveError();
          throw new Error(error && error.path === path ? error.message : `${path} couldn't be saved.`);
        }
      } else {
        if (old !== null) await session.snapshot(path, old, "restore").catch(() => undefined);
        await workspaceCommands.writeText(session.dir, path, text);
      }
      await provider.markResolved(path);
      await store.refresh();
    },
    resolveSide: async (path, side) => {
      const provider = providerOf(store);
      await session.flush();
      const open = session.openText(path);
      if (open !== undefined) await session.snapshot(path, open, "restore").catch(() => undefined);
      await provider.resolveSide(path, side);
      await files().filesChangedOnDisk();
      await store.refresh();
    },
  };
}

function schedule(tracked: Tracked, delay: number): void {
  if (tracked.trigger) clearTimeout(tracked.trigger);
  tracked.trigger = setTimeout(() => {
    tracked.trigger = null;
    void tracked.store.refresh();
  }, delay);
}

function drop(): void {
  if (!current) return;
  if (current.trigger) clearTimeout(current.trigger);
  current.stop();
  current.store.dispose();
  current = null;
}

// The frame's request for the panel (the conflict banner's button) becomes the store's.
function takeFrameRequest(tracked: Tracked): void {
  const request = tracked.frame.state.syncRequest;
  if (!request || request.token === tracked.requestToken) return;
  tracked.requestToken = request.token;
  if (request.kind === "conflict" && request.path) tracked.store.setRequest({ kind: "conflict", path: request.path });
}

function follow(tracked: Tracked): () => void {
  const { frame, store } = tracked;
  return store.subscribe(() => {
    const conflicts = store.changes.filter((change) => change.kind === "conflicted").map((change) => change.path);
    const known = frame.state.mergeConflicts;
    const same = conflicts.length === known.size && conflicts.every((path) => known.has(path));
    if (store.modal !== frame.state.externalModals.has("sync")) frame.setExternalModal("sync", store.modal);
    if (!same) frame.setMergeConflicts(conflicts);
    else frame.set({});
  });
}

function watchFrame(frame: FrameController): void {
  if (watched.has(frame)) return;
  watched.add(frame);
  frame.subscribe(() => {
    const session = openSessionOf(frame);
    if (current && current.frame === frame && current.session !== session) drop();
    if (!session || current) {
      if (current && current.frame === frame) {
        const dirty = session!.dirtyPaths().length;
        if (dirty !== current.dirty) {
          current.dirty = dirty;
          schedule(current, UNSAVED_REFRESH_MS);
        }
        takeFrameRequest(current);
      }
      return;
    }
    storeOf(frame);
  });
}

// The store of the frame's open project, made when a project becomes the open one.
export function storeOf(frame: FrameController): SyncStore | null {
  watchFrame(frame);
  const session = openSessionOf(frame);
  if (!session || session.isDisposed) return null;
  if (current && current.session === session) return current.store;
  drop();
  const store = new SyncStore(session.dir, hostFor(frame, session));
  const tracked: Tracked = {
    frame,
    session,
    store,
    dirty: session.dirtyPaths().length,
    requestToken: frame.state.syncRequest?.token ?? 0,
    trigger: null,
    changeMap: { status: undefined, map: null },
    stop: () => undefined,
  };
  tracked.stop = follow(tracked);
  current = tracked;
  return store;
}

function changeMapOf(tracked: Tracked): ReadonlyMap<string, ChangeKind> | null {
  const status = tracked.store.status;
  if (tracked.changeMap.status !== status) {
    const changes = status?.changes ?? [];
    tracked.changeMap = { status, map: changes.length === 0 ? null : new Map(changes.map((change) => [change.path, change.kind])) };
  }
  return tracked.changeMap.map;
}

function request(frame: FrameController, next: SyncRequest): void {
  const store = storeOf(frame);
  frame.openSidePanel("sync");
  store?.setRequest(next);
}

function SyncSlot({ frame }: SlotProps) {
  useSyncExternalStore(frame.subscribe, () => frame.state);
  const session = openSessionOf(frame);
  const store = storeOf(frame);
  if (!session || !store) return null;
  return (
    <SyncPanel
      store={store}
      root={session.root()}
      active={session.activePath()}
      commitKeys={SUBMIT_CHORD_LABEL}
      dialogs={dialogs}
      host={{
        ...dialogHostFor(frame, session, store),
        canOpen: (path) => session.isEditable(path),
        openFile: (path) => {
          frame.set({ fileViewer: null, fileHistory: null });
          void session.select(path).then(
            () => frame.editor?.focus?.(),
            () => undefined,
          );
        },
      }}
      onClose={() => {
        frame.set({ sidePanel: null });
        frame.editor?.focus?.();
      }}
    />
  );
}

export function mountSyncViews(): void {
  provideView("syncPanel", SyncSlot);
  provideSidebarParts({
    status: (session) => (current && current.session === session ? changeMapOf(current) : null),
    sync: (frame) => {
      const store = storeOf(frame);
      if (!store) return null;
      const item = syncStatusItem(store.state, store.provider, store.status);
      return item ? { ...item, onOpen: () => frame.openSidePanel("sync") } : null;
    },
  });
  provideMenuSyncTerms((frame) => syncMenuTerms(storeOf(frame)?.provider ?? null));
  providePaletteSyncProvider((frame) => storeOf(frame)?.provider?.name ?? null);
  providePaletteItems((frame) => {
    const store = storeOf(frame);
    if (!store) return [];
    return syncPaletteItems(
      { terms: store.terms, provider: store.provider, status: store.status, branches: store.branches, merging: store.merging, active: frame.activePath() },
      {
        run: (id) => void frame.runCommand(id),
        switchBranch: (branch) => {
          frame.openSidePanel("sync");
          void store.switchBranch(branch);
        },
        merge: (name) => {
          frame.openSidePanel("sync");
          void store.merge(name);
        },
      },
    );
  });
  provideFrameAction("sync-save", (frame) => request(frame, { kind: "commit" }));
  provideFrameAction("sync-branch", (frame) => request(frame, { kind: "branches" }));
  provideFrameAction("sync-file-history", (frame) => request(frame, { kind: "history", path: frame.activePath() }));
  provideFrameAction("sync-pull", (frame) => {
    const store = storeOf(frame);
    frame.openSidePanel("sync");
    void store?.pull();
  });
  provideFrameAction("sync-push", (frame) => {
    const store = storeOf(frame);
    frame.openSidePanel("sync");
    if (store) void store.push(store.status !== null && store.status.branch.upstream === null);
  });
  provideChangeExtras({
    held: () => current?.store.busy != null,
    refreshStatus: () => {
      if (current) schedule(current, OUTSIDE_REFRESH_MS);
    },
  });
}

mountSyncViews();
