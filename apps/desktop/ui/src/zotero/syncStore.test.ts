import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Link, SyncOutcome } from "./api";
import {
  anySpaceLinked,
  BUSY_RETRY_MS,
  defaultLibrary,
  groupsSignature,
  lastSyncText,
  libraryLabel,
  liveSyncStores,
  noticeSummary,
  normalizeSyncFailure,
  readLastSynced,
  syncAllSpaces,
  ZoteroSyncStore,
  type ZoteroSyncOptions,
} from "./syncStore";

const LINK: Link = { library: { type: "user", id: 1 }, collection: "C", groups: {} };
const done = (notices: string[] = [], changedFiles = false): SyncOutcome => ({
  status: "done",
  result: { pulled: 0, pushed: 0, removed: 0, changedFiles, notices },
});

function memoryStorage() {
  const map = new Map<string, string>();
  return {
    getItem: (key: string) => map.get(key) ?? null,
    setItem: (key: string, value: string) => void map.set(key, value),
    removeItem: (key: string) => void map.delete(key),
    map,
  };
}

// A store over a fake facade; `answers` are taken in turn by sync calls.
function make(options: Partial<ZoteroSyncOptions> & { link?: Link | null; answers?: (() => Promise<SyncOutcome>)[] } = {}) {
  const answers = [...(options.answers ?? [])];
  const events = new EventTarget();
  const api = {
    space: vi.fn(async () => (options.link === undefined ? LINK : options.link)),
    sync: vi.fn(() => (answers.shift() ?? (async () => done()))()),
    enable: vi.fn(async () => ({ status: "done" as const, result: LINK })),
    disable: vi.fn(async () => undefined),
  };
  const storage = memoryStorage();
  const store = new ZoteroSyncStore("/p", { api, storage, events, online: () => true, ...options });
  return { store, api, storage, events };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers({ now: new Date("2026-03-05T12:00:00Z") }));
afterEach(() => {
  for (const store of liveSyncStores.values()) store.dispose();
  vi.useRealTimers();
});

describe("ZoteroSyncStore timing", () => {
  it("syncs at start, every five minutes, and once 5 s after a burst of changes", async () => {
    const { store, api } = make();
    await store.start();
    expect(api.sync).toHaveBeenCalledTimes(1);
    for (const at of [0, 1000, 2500]) {
      await vi.advanceTimersByTimeAsync(at === 0 ? 0 : 1000);
      store.touched();
    }
    await vi.advanceTimersByTimeAsync(4999);
    expect(api.sync).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(api.sync).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(300_000);
    expect(api.sync).toHaveBeenCalledTimes(3);
  });

  it("a space without a link never syncs", async () => {
    const { store, api } = make({ link: null });
    await store.start();
    store.touched();
    await store.syncNow();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(api.sync).not.toHaveBeenCalled();
    expect(store.status).toBe("off");
  });

  it("a sync asked for while one runs gives exactly one more, 5 s after it ends", async () => {
    let finish: (outcome: SyncOutcome) => void = () => {};
    const { store, api } = make({ answers: [() => new Promise((resolve) => (finish = resolve))] });
    const started = store.start();
    await settle();
    store.touched();
    await vi.advanceTimersByTimeAsync(5000);
    void store.syncNow();
    expect(api.sync).toHaveBeenCalledTimes(1);
    finish(done());
    await started;
    await vi.advanceTimersByTimeAsync(4999);
    expect(api.sync).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(api.sync).toHaveBeenCalledTimes(2);
  });

  it("a busy answer retries after 4 s and is no failure", async () => {
    const { store, api } = make({ answers: [async () => ({ status: "busy" })] });
    await store.start();
    expect(store.status).toBe("idle");
    expect(store.failure).toBeNull();
    expect(BUSY_RETRY_MS).toBe(4000);
    await vi.advanceTimersByTimeAsync(3999);
    expect(api.sync).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(api.sync).toHaveBeenCalledTimes(2);
  });

  it.each([
    [120, 120_000],
    [null, 60_000],
    [0, 1000],
  ])("a rate limit with retryAfter %s waits %i ms", async (retryAfter, wait) => {
    const { store, api } = make({
      answers: [() => Promise.reject({ kind: "rateLimited", message: "Zotero asked Vask to wait.", retryAfter })],
    });
    await store.start();
    expect(store.status).toBe("waiting");
    await vi.advanceTimersByTimeAsync(wait - 1);
    expect(api.sync).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(api.sync).toHaveBeenCalledTimes(2);
    expect(store.failure).toBeNull();
  });
});

describe("ZoteroSyncStore failures", () => {
  it("an auth failure pauses everything, syncNow included, until resume", async () => {
    const onAuthFailed = vi.fn();
    const { store, api } = make({
      onAuthFailed,
      answers: [() => Promise.reject({ kind: "auth", message: "Connect your Zotero account in Settings to sync.", retryAfter: null })],
    });
    await store.start();
    expect(onAuthFailed).toHaveBeenCalled();
    expect(store.paused()).toBe(true);
    await store.syncNow();
    store.touched();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(api.sync).toHaveBeenCalledTimes(1);
    await store.resume();
    expect(api.sync).toHaveBeenCalledTimes(2);
    expect(store.status).toBe("idle");
  });

  it("offline shows at once; coming back online syncs", async () => {
    const { store, api, events } = make();
    await store.start();
    events.dispatchEvent(new Event("offline"));
    expect(store.status).toBe("offline");
    await vi.advanceTimersByTimeAsync(300_000);
    expect(api.sync).toHaveBeenCalledTimes(1);
    events.dispatchEvent(new Event("online"));
    await settle();
    expect(api.sync).toHaveBeenCalledTimes(2);
  });

  it("notLinked drops the link; other failures run again at the next occasion", async () => {
    const { store, api } = make({
      answers: [
        () => Promise.reject("invalid args `root` for command `zotero_sync`: missing"),
        () => Promise.reject({ kind: "notLinked", message: "gone", retryAfter: null }),
      ],
    });
    await store.start();
    expect(store.failure).toEqual({ kind: "other", message: "invalid args `root` for command `zotero_sync`: missing", retryAfter: null });
    expect(store.status).toBe("error");
    await store.syncNow();
    expect(api.sync).toHaveBeenCalledTimes(2);
    expect(store.link).toBeNull();
    expect(store.status).toBe("off");
  });

  it("records the time of a good sync, reloads on changed files and shows one notice", async () => {
    const onChangedFiles = vi.fn();
    const onNotice = vi.fn();
    const { store, storage } = make({ onChangedFiles, onNotice, answers: [async () => done(["A.", " ", "B."], true)] });
    await store.start();
    expect(onChangedFiles).toHaveBeenCalledTimes(1);
    expect(onNotice).toHaveBeenCalledWith("A. B.");
    expect(storage.map.get("zotero-synced:/p")).toBe(String(Date.now()));
  });

  it("disable forgets the time, so a new store starts without one", async () => {
    const { store, storage } = make();
    await store.start();
    await store.disable();
    expect(storage.map.has("zotero-synced:/p")).toBe(false);
    expect(readLastSynced("/p", storage)).toBeNull();
    expect(store.status).toBe("off");
  });

  it("enable without a library changes nothing; a busy enable isn't recorded", async () => {
    const { store, api } = make({ link: null, library: () => null });
    await store.start();
    expect(await store.enable()).toEqual({ kind: "auth", message: "Connect your Zotero account in Settings first.", retryAfter: null });
    expect(api.enable).not.toHaveBeenCalled();
    const busy = make({ link: null, library: () => ({ type: "user", id: 1 }) });
    busy.api.enable.mockResolvedValueOnce({ status: "busy" } as never);
    await busy.store.start();
    expect((await busy.store.enable())?.message).toBe("Vask is already setting up Zotero for this space. Try again in a moment.");
    expect(busy.store.failure).toBeNull();
    expect(await busy.store.enable()).toBeNull();
    expect(busy.store.link).toEqual(LINK);
    expect(busy.api.sync).toHaveBeenCalledTimes(1);
  });

  it("answers after dispose are dropped", async () => {
    let fail: (error: unknown) => void = () => {};
    const onAuthFailed = vi.fn();
    const { store } = make({ onAuthFailed, answers: [() => new Promise((_resolve, reject) => (fail = reject))] });
    const started = store.start();
    await settle();
    store.dispose();
    fail({ kind: "auth", message: "x", retryAfter: null });
    await started;
    expect(store.failure).toBeNull();
    expect(onAuthFailed).not.toHaveBeenCalled();
  });
});

describe("live stores", () => {
  it("anySpaceLinked and syncAllSpaces see only started, linked stores", async () => {
    const linked = make();
    const unlinked = make({ link: null });
    expect(anySpaceLinked()).toBe(false);
    await linked.store.start();
    await unlinked.store.start();
    expect(anySpaceLinked()).toBe(true);
    syncAllSpaces();
    await settle();
    expect(linked.api.sync).toHaveBeenCalledTimes(2);
    expect(unlinked.api.sync).not.toHaveBeenCalled();
    linked.store.dispose();
    expect(anySpaceLinked()).toBe(false);
  });
});

describe("sync words", () => {
  it.each([
    [null, "Not synced yet"],
    [-60_000, "Synced just now"],
    [59 * 60_000, "Synced 59 min ago"],
    [60 * 60_000, "Synced 1 hour ago"],
    [23 * 3600_000, "Synced 23 hours ago"],
    [25 * 3600_000, "Synced on 4 Mar"],
  ])("lastSyncText %s ms ago", (ago, text) => {
    const now = Date.now();
    expect(lastSyncText(ago === null ? null : now - ago, now)).toBe(text);
  });

  it.each([
    [["a", "b", "c"], "a b c"],
    [["a", " ", "b", "c", "d"], "a b 2 more notes from Zotero sync."],
    [["  ", ""], null],
  ])("noticeSummary %j", (notices, text) => {
    expect(noticeSummary({ notices })).toBe(text);
  });

  it("normalizeSyncFailure keeps error objects and words everything else as other", () => {
    expect(normalizeSyncFailure({ kind: "rateLimited", message: 5, retryAfter: "9" })).toEqual({ kind: "rateLimited", message: "5", retryAfter: null });
    expect(normalizeSyncFailure(new Error("boom"))).toEqual({ kind: "other", message: "boom", retryAfter: null });
  });

  it("library choice and labels", () => {
    const account = {
      username: "a",
      libraries: [
        { ref: { type: "user" as const, id: 1 }, name: "My Library", writable: false },
        { ref: { type: "group" as const, id: 7 }, name: "Lab", writable: true },
        { ref: { type: "group" as const, id: 8 }, name: "Club", writable: true },
      ],
    };
    expect(defaultLibrary(account, { type: "group", id: 8 })?.name).toBe("Club");
    expect(defaultLibrary(account, { type: "user", id: 1 })?.name).toBe("Lab");
    expect(defaultLibrary(null, null)).toBeNull();
    expect(libraryLabel(account, { type: "group", id: 7 })).toBe("Lab");
    expect(libraryLabel(account, { type: "group", id: 9 })).toBe("a group library");
    expect(libraryLabel(account, null)).toBe("your Zotero library");
  });

  it("groupsSignature ignores positions and order of members, not names or members", () => {
    const layout = (groups: { id: string; name?: string; cards: string[] }[]) => ({ groups }) as never;
    const base = groupsSignature(layout([{ id: "g", name: "A", cards: ["2", "1"] }]));
    expect(groupsSignature(layout([{ id: "g", name: "A", cards: ["1", "2"] }]))).toBe(base);
    expect(groupsSignature(layout([{ id: "g", name: "B", cards: ["1", "2"] }]))).not.toBe(base);
    expect(groupsSignature(layout([{ id: "g", name: "A", cards: ["1"] }]))).not.toBe(base);
  });
});
