import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SyncProvider, SyncProviderEntry } from "./provider";
import { pickSyncProvider, toGitError } from "./provider";
import { SyncStore, type SyncHost } from "./store";
import { gitTerms } from "./terms";
import type { GitError, GitProgress, GitStatus, PullOutcome } from "./types";

// The status records below are as the native status command writes them.
const status = (patch: Partial<GitStatus> = {}): GitStatus => ({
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
const gitError = (kind: string, message = `${kind} happened`, files: string[] = []): GitError => ({ kind, message, files });

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function makeProvider(overrides: Partial<SyncProvider> = {}) {
  let progress: ((p: GitProgress) => void) | null = null;
  const provider: SyncProvider = {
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
    onProgress: vi.fn((handler) => {
      progress = handler;
      return () => (progress = null);
    }),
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
  return { provider, progress: (p: GitProgress) => progress?.(p) };
}

function storeWith(provider: SyncProvider, host: Partial<SyncHost> = {}) {
  const fullHost: SyncHost = { prepare: vi.fn(async () => undefined), changed: vi.fn(async () => undefined), ...host };
  const entry: SyncProviderEntry = { id: "git", name: "Git", description: "", create: () => provider, detect: async () => true };
  return { store: new SyncStore("/p", fullHost, [entry]), host: fullHost };
}

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

let stores: SyncStore[] = [];
const track = <T extends { store: SyncStore }>(made: T) => {
  stores.push(made.store);
  return made;
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  for (const store of stores) store.dispose();
  stores = [];
  vi.useRealTimers();
});

describe("SyncStore reads", () => {
  it.each<[string, () => Promise<GitStatus | null>, { state: string; missing: string | null }]>([
    ["a folder that is not a repository", async () => null, { state: "none", missing: null }],
    ["Git not installed", async () => Promise.reject(gitError("missing", "Vask can't find Git.")), { state: "missing", missing: "Vask can't find Git." }],
    ["another failure keeps loading", async () => Promise.reject(gitError("failed")), { state: "loading", missing: null }],
    ["a repository", async () => status(), { state: "ready", missing: null }],
  ])("%s", async (_name, read, expected) => {
    const { store } = track(storeWith(makeProvider({ status: vi.fn(read) }).provider));
    await vi.runAllTicks();
    await settle();
    expect({ state: store.state, missing: store.missing }).toEqual(expected);
  });

  it("clears the missing state with the next successful read", async () => {
    const read = vi.fn<() => Promise<GitStatus | null>>().mockRejectedValueOnce(gitError("missing", "gone")).mockResolvedValue(status());
    const { store } = track(storeWith(makeProvider({ status: read }).provider));
    await settle();
    expect(store.state).toBe("missing");
    await store.refresh();
    expect(store.state).toBe("ready");
    expect(store.missing).toBeNull();
  });

  it("joins refreshes that overlap into one status read", async () => {
    const answer = deferred<GitStatus | null>();
    const read = vi.fn(() => answer.promise);
    const { store } = track(storeWith(makeProvider({ status: read }).provider));
    await settle();
    const a = store.refresh();
    const b = store.refresh();
    answer.resolve(status());
    await Promise.all([a, b]);
    expect(read).toHaveBeenCalledTimes(1);
  });

  it("polls every 30 s while closed and every 4 s while open, and fetches every 3 min while open", async () => {
    const { provider } = makeProvider();
    const { store } = track(storeWith(provider));
    await settle();
    const reads = () => (provider.status as ReturnType<typeof vi.fn>).mock.calls.length;
    const before = reads();
    await vi.advanceTimersByTimeAsync(30000);
    expect(reads()).toBe(before + 1);
    store.setOpen(true);
    await settle();
    expect(provider.fetch).toHaveBeenCalledTimes(1);
    const opened = reads();
    await vi.advanceTimersByTimeAsync(8000);
    expect(reads()).toBeGreaterThanOrEqual(opened + 2);
    await vi.advanceTimersByTimeAsync(180000);
    expect(provider.fetch).toHaveBeenCalledTimes(2);
  });

  it("changes nothing with replies that arrive after dispose", async () => {
    const answer = deferred<GitStatus | null>();
    const { store } = storeWith(makeProvider({ status: vi.fn(() => answer.promise) }).provider);
    await settle();
    store.dispose();
    answer.resolve(status());
    await settle();
    expect(store.state).toBe("loading");
    expect(store.status).toBeNull();
  });
});

describe("SyncStore operations", () => {
  it("runs a second Pull while the first runs as nothing", async () => {
    const answer = deferred<PullOutcome>();
    const { provider } = makeProvider({ pull: vi.fn(() => answer.promise) });
    const { store, host } = track(storeWith(provider));
    await settle();
    const first = store.pull();
    await settle();
    expect(store.busy).toEqual({ kind: "pull", label: "Pulling...", progress: null });
    await store.pull();
    expect(provider.pull).toHaveBeenCalledTimes(1);
    answer.resolve({ kind: "upToDate" });
    await first;
    expect(store.busy).toBeNull();
    expect(store.notice).toEqual({ tone: "info", text: "Already up to date. There's nothing new on the server.", kind: null, files: [] });
    expect(host.prepare).toHaveBeenCalledTimes(1);
    expect(host.changed).toHaveBeenCalledTimes(1);
    expect(store.lastFetch).not.toBeNull();
  });

  it("shows a pull with conflicts as an error notice that lists the files", async () => {
    const merging = status({ operation: "merging", changes: [{ path: "a.tex", oldPath: null, kind: "conflicted" }] });
    const read = vi.fn<() => Promise<GitStatus | null>>().mockResolvedValue(status());
    const { provider } = makeProvider({ status: read, pull: vi.fn(async (): Promise<PullOutcome> => ({ kind: "conflicts", files: ["a.tex"] })) });
    const { store } = track(storeWith(provider));
    await settle();
    read.mockResolvedValue(merging);
    await store.pull();
    expect(store.notice).toEqual({
      tone: "error",
      text: "Someone else changed the same lines as you in 1 file. Choose what to keep in each one, then finish the merge.",
      kind: "unresolved",
      files: ["a.tex"],
    });
    expect(store.busy).toBeNull();
    expect(store.merging).toBe(true);
    await vi.advanceTimersByTimeAsync(10000);
    expect(store.notice?.kind).toBe("unresolved");
  });

  it("says a cancelled push changed nothing, and drops the notice after 6 s", async () => {
    const { provider, progress } = makeProvider({ push: vi.fn(() => Promise.reject(gitError("cancelled"))) });
    const { store } = track(storeWith(provider));
    await settle();
    const push = store.push(false);
    progress({ operation: "push", phase: "Writing objects", percent: 40 });
    expect(store.busy?.progress).toEqual({ operation: "push", phase: "Writing objects", percent: 40 });
    progress({ operation: "fetch", phase: "Receiving objects", percent: 90 });
    expect(store.busy?.progress?.operation).toBe("push");
    await push;
    expect(store.notice).toEqual({ tone: "info", text: "Cancelled. Nothing was changed on the server.", kind: "cancelled", files: [] });
    await vi.advanceTimersByTimeAsync(5999);
    expect(store.notice).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(store.notice).toBeNull();
  });

  it("keeps a rejected push's notice and fetches to show how far behind the branch is", async () => {
    const read = vi.fn<() => Promise<GitStatus | null>>().mockResolvedValue(status());
    const { provider } = makeProvider({ status: read, push: vi.fn(() => Promise.reject(gitError("rejected", "The server has commits you don't have yet."))) });
    const { store } = track(storeWith(provider));
    await settle();
    read.mockResolvedValue(status({ branch: { head: "main", oid: "abc", upstream: "origin/main", ahead: 1, behind: 2 } }));
    await store.push(false);
    expect(provider.fetch).toHaveBeenCalledTimes(1);
    expect(store.status?.branch.behind).toBe(2);
    expect(store.notice?.kind).toBe("rejected");
    await vi.advanceTimersByTimeAsync(10000);
    expect(store.notice?.kind).toBe("rejected");
  });

  it("skips a background fetch while an operation runs and keeps fetchError on busy", async () => {
    const commit = deferred<string | null>();
    const fetch = vi.fn<() => Promise<unknown>>().mockRejectedValueOnce(gitError("offline", "No connection.")).mockRejectedValueOnce(gitError("busy"));
    const { provider } = makeProvider({ saveVersion: vi.fn(() => commit.promise), fetch });
    const { store } = track(storeWith(provider));
    await settle();
    const committing = store.commit("Edit", ["a.tex"]);
    await settle();
    await store.fetch();
    expect(fetch).not.toHaveBeenCalled();
    commit.resolve("abc");
    expect(await committing).toBe(true);
    expect(store.notice?.text).toBe("Committed 1 file.");
    await store.fetch();
    expect(store.fetchError?.message).toBe("No connection.");
    await store.fetch();
    expect(store.fetchError?.message).toBe("No connection.");
  });

  it("finishes a merge with a commit while merging and reloads the files", async () => {
    const { provider } = makeProvider({ status: vi.fn(async () => status({ operation: "merging" })) });
    const { store, host } = track(storeWith(provider));
    await settle();
    expect(await store.commit("Merge", ["a.tex", "b.tex"])).toBe(true);
    expect(provider.finishMerge).toHaveBeenCalledWith("Merge", ["a.tex", "b.tex"]);
    expect(provider.saveVersion).not.toHaveBeenCalled();
    expect(store.notice?.text).toBe("Merge finished.");
    expect(host.changed).toHaveBeenCalledTimes(1);
  });

  it.each<[string, (store: SyncStore) => Promise<unknown>, Partial<SyncProvider>, string | null, unknown]>([
    ["init", (s) => s.init("thesis.pdf", null), {}, "Vask now keeps versions of this project. Your files are saved as the first commit.", true],
    ["init without identity", (s) => s.init(null, null), { setup: vi.fn(() => Promise.reject(gitError("identity", "Who are you?"))) }, "Who are you?", false],
    ["a failed save before the operation", (s) => s.commit("m", ["a"]), {}, "disk full", false],
    ["createBranch trims the name", (s) => s.createBranch("  draft "), {}, "You're now on the new branch draft.", true],
    ["merge up to date", (s) => s.merge("draft"), { merge: vi.fn(async (): Promise<PullOutcome> => ({ kind: "upToDate" })) }, "main already has everything from draft.", undefined],
    ["merge", (s) => s.merge("draft"), {}, "Merged draft into main.", undefined],
    ["abort", (s) => s.abortMerge(), {}, "The merge was stopped. Your files are back to how they were before.", undefined],
    ["publish", (s) => s.push(true), {}, "The branch is now on the server.", undefined],
    ["a commit that answers null", (s) => s.commit("m", ["a"]), { saveVersion: vi.fn(async () => null) }, null, false],
  ])("%s", async (name, act, overrides, text, result) => {
    const { provider } = makeProvider(overrides);
    const prepare = name.startsWith("a failed save") ? vi.fn(() => Promise.reject(new Error("disk full"))) : vi.fn(async () => undefined);
    const { store } = track(storeWith(provider, { prepare }));
    await settle();
    expect(await act(store)).toBe(result);
    expect(store.notice?.text ?? null).toBe(text);
    expect(store.version).toBe(1);
  });

  it("reports every operation's failure when no provider is registered", async () => {
    const store = new SyncStore("/p", { prepare: async () => undefined, changed: async () => undefined }, []);
    stores.push(store);
    await settle();
    expect(await store.init(null, null)).toBe(false);
    expect(store.notice).toEqual({ tone: "error", text: "No sync providers are registered.", kind: "failed", files: [] });
    expect(store.state).toBe("loading");
  });
});

describe("provider helpers", () => {
  it.each<[unknown, GitError]>([
    [{ kind: "rejected", message: "No.", files: ["x"] }, { kind: "rejected", message: "No.", files: ["x"] }],
    [{ kind: null, message: 3 }, { kind: "failed", message: "3", files: [] }],
    [new Error("broken"), { kind: "failed", message: "broken", files: [] }],
    ["invalid args `path` for command `git_log`", { kind: "failed", message: "invalid args `path` for command `git_log`", files: [] }],
  ])("turns %j into a GitError", (reason, expected) => {
    expect(toGitError(reason)).toEqual(expected);
  });

  it("picks the first provider that detects the folder, else the first one", async () => {
    const made = (id: string, detect: () => Promise<boolean>): SyncProviderEntry => ({ id, name: id, description: "", create: () => ({ id }) as SyncProvider, detect });
    expect((await pickSyncProvider("/p", [made("a", async () => false), made("b", async () => true)])).id).toBe("b");
    expect((await pickSyncProvider("/p", [made("a", () => Promise.reject(new Error("x"))), made("b", async () => false)])).id).toBe("a");
    await expect(pickSyncProvider("/p", [])).rejects.toThrow("No sync providers are registered.");
  });
});
