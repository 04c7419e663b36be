// The version-control interface the views use, its Git form over the native commands, and
// the registry that picks a provider for a project folder.
import { invoke, listen } from "../bridge";
import type { SyncTerms } from "./terms";
import { gitTerms } from "./terms";
import type { Change, FileDiff, GitBranch, GitCommit, GitConflict, GitError, GitProgress, GitStatus, PullOutcome, ResolveSide } from "./types";

export interface SyncCapabilities {
  history: boolean;
  branches: boolean;
  messages: boolean;
  remote: boolean;
  identity: boolean;
}

export interface SyncProvider {
  id: string;
  name: string;
  capabilities: SyncCapabilities;
  terms: SyncTerms;
  status(): Promise<GitStatus | null>;
  setup(options: { ignorePdf: string | null; identity: { name: string; email: string } | null }): Promise<unknown>;
  diff(change: Change): Promise<FileDiff>;
  saveVersion(message: string, paths: string[]): Promise<string | null>;
  finishMerge(message: string, paths: string[]): Promise<string | null>;
  discard(change: Change): Promise<unknown>;
  fetch(): Promise<unknown>;
  pull(): Promise<PullOutcome>;
  push(publish: boolean): Promise<unknown>;
  cancel(): Promise<unknown>;
  onProgress(handler: (progress: GitProgress) => void): () => void;
  history(path: string | null, skip: number, limit: number): Promise<GitCommit[]>;
  versionDiff(rev: string, path: string, oldPath: string | null): Promise<FileDiff>;
  readVersion(rev: string, path: string): Promise<string | null>;
  restoreFile(rev: string, path: string, target: string): Promise<unknown>;
  conflict(path: string): Promise<GitConflict>;
  markResolved(path: string): Promise<unknown>;
  resolveSide(path: string, side: ResolveSide): Promise<unknown>;
  abortMerge(): Promise<unknown>;
  setIdentity?(name: string, email: string): Promise<unknown>;
  connect?(url: string): Promise<unknown>;
  branches?(): Promise<GitBranch[]>;
  createBranch?(name: string): Promise<unknown>;
  switchBranch?(branch: GitBranch): Promise<unknown>;
  merge?(name: string): Promise<PullOutcome>;
}

export interface SyncProviderEntry {
  id: string;
  name: string;
  description: string;
  create(dir: string): SyncProvider;
  detect(dir: string): Promise<boolean>;
}

export function toGitError(reason: unknown): GitError {
  if (typeof reason === "object" && reason !== null && "kind" in reason && "message" in reason) {
    const record = reason as { kind: unknown; message: unknown; files?: unknown };
    return {
      kind: record.kind == null ? "failed" : String(record.kind),
      message: String(record.message),
      files: Array.isArray(record.files) ? record.files.map(String) : [],
    };
  }
  return { kind: "failed", message: reason instanceof Error ? reason.message : String(reason), files: [] };
}

export async function invokeGit<T>(name: string, args: Record<string, unknown>): Promise<T> {
  try {
    return await invoke<T>(name, args);
  } catch (reason) {
    throw toGitError(reason);
  }
}

export function createGitProvider(dir: string): SyncProvider {
  const call = <T>(name: string, args: Record<string, unknown> = {}) => invokeGit<T>(name, { project: dir, ...args });
  return {
    id: "git",
    name: "Git",
    capabilities: { history: true, branches: true, messages: true, remote: true, identity: true },
    terms: gitTerms,
    status: () => call("git_status"),
    setup: ({ ignorePdf, identity }) =>
      call("git_init", { ignorePdf, name: identity?.name ?? null, email: identity?.email ?? null, message: "Start tracking with Git" }),
    diff: (change) => call("git_diff", { change }),
    saveVersion: (message, paths) => call("git_commit", { message, paths }),
    finishMerge: (message, paths) => call("git_commit", { message, paths }),
    discard: (change) => call("git_discard", { change }),
    fetch: () => call("git_fetch"),
    pull: () => call("git_pull"),
    push: (publish) => call("git_push", { publish }),
    cancel: () => invoke("git_cancel"),
    onProgress(handler) {
      let stopped = false;
      let stop: (() => void) | null = null;
      listen<GitProgress>("git://progress", (event) => {
        if (!stopped) handler(event.payload);
      }).then(
        (unlisten) => {
          if (stopped) unlisten();
          else stop = unlisten;
        },
        () => undefined,
      );
      return () => {
        stopped = true;
        stop?.();
      };
    },
    history: (path, skip, limit) => call("git_log", { path, skip, limit }),
    versionDiff: (rev, path, oldPath) => call("git_commit_diff", { rev, path, oldPath }),
    readVersion: (rev, path) => call("git_show_text", { rev, path }),
    restoreFile: (rev, path, target) => call("git_restore_file", { rev, path, target }),
    conflict: (path) => call("git_conflict", { path }),
    markResolved: (path) => call("git_mark_resolved", { path }),
    resolveSide: (path, side) => call("git_resolve_side", { path, side }),
    abortMerge: () => call("git_abort_merge"),
    setIdentity: (name, email) => call("git_set_identity", { name, email }),
    connect: (url) => call("git_add_remote", { url }),
    branches: () => call("git_branches"),
    createBranch: (name) => call("git_create_branch", { name }),
    switchBranch: (branch) => call("git_switch", { name: branch.name, remote: branch.remote }),
    merge: (name) => call("git_merge", { name }),
  };
}

export const syncProviders: readonly SyncProviderEntry[] = [
  {
    id: "git",
    name: "Git",
    description: "Versions with messages, branches, and sharing through GitHub, GitLab or any Git server.",
    create: (dir) => createGitProvider(dir),
    detect: async (dir) => (await createGitProvider(dir).status()) !== null,
  },
];

export async function pickSyncProvider(dir: string, providers: readonly SyncProviderEntry[] = syncProviders): Promise<SyncProvider> {
  if (providers.length === 0) throw new Error("No sync providers are registered.");
  for (const entry of providers) {
    let found = false;
    try {
      found = await entry.detect(dir);
    } catch {
      found = false;
    }
    if (found) return entry.create(dir);
  }
  return providers[0]!.create(dir);
}
