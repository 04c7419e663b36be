// A provider whose answers a test sets, with status records shaped as the native side writes them.
import { vi } from "vitest";
import type { SyncProvider, SyncProviderEntry } from "../provider";
import { SyncStore } from "../store";
import { gitTerms } from "../terms";
import type { GitStatus, PullOutcome } from "../types";

export const status = (patch: Partial<GitStatus> = {}): GitStatus => ({
  root: "/p",
  prefix: "",
  branch: { head: "main", oid: "abc", upstream: "origin/main", ahead: 0, behind: 0 },
  changes: [],
  operation: null,
  mergingBranch: null,
  mergeMessage: null,
  resolved: [],
  remotes: ["origin"],
  identity: { name: "Ada", email: "ada@example.org" },
  ...patch,
});

export function scriptedProvider(overrides: Partial<SyncProvider> = {}): SyncProvider {
  return {
    id: "git",
    name: "Git",
    capabilities: { history: true, branches: true, messages: true, remote: true, identity: true },
    terms: gitTerms,
    status: vi.fn(async () => status()),
    setup: vi.fn(async () => null),
    diff: vi.fn(),
    saveVersion: vi.fn(async () => "c0ffee"),
    finishMerge: vi.fn(async () => "c0ffee"),
    discard: vi.fn(async () => null),
    fetch: vi.fn(async () => true),
    pull: vi.fn(async (): Promise<PullOutcome> => ({ kind: "merged" })),
    push: vi.fn(async () => null),
    cancel: vi.fn(async () => null),
    onProgress: vi.fn(() => () => undefined),
    history: vi.fn(async () => []),
    versionDiff: vi.fn(),
    readVersion: vi.fn(),
    restoreFile: vi.fn(),
    conflict: vi.fn(),
    markResolved: vi.fn(),
    resolveSide: vi.fn(),
    abortMerge: vi.fn(async () => null),
    setIdentity: vi.fn(async () => null),
    connect: vi.fn(async () => null),
    branches: vi.fn(async () => []),
    createBranch: vi.fn(async () => null),
    switchBranch: vi.fn(async () => null),
    merge: vi.fn(async (): Promise<PullOutcome> => ({ kind: "merged" })),
    ...overrides,
  };
}

export function storeOver(provider: SyncProvider): SyncStore {
  const entry: SyncProviderEntry = { id: "git", name: "Git", description: "", create: () => provider, detect: async () => true };
  return new SyncStore("/p", { prepare: async () => undefined, changed: async () => undefined }, [entry]);
}
