// When a research space syncs with Zotero: at start, on a timer, a while after changes and on
// request; waits out busy answers, rate limits and offline spells, pauses on failures that need
// the user, and turns a sync's report into a reload and one notice. Single-threaded; the
// native side's busy answer keeps two windows on one space apart.
import type { ZoteroAccountInfo, ZoteroLibrary } from "../settings/zoteroAccount";
import type { Layout } from "../research/types";
import { zoteroApi, type LibraryRef, type Link, type SyncError, type SyncReport, type ZoteroApi } from "./api";

export const BUSY_RETRY_MS = 4000;
export const SYNC_INTERVAL_MS = 300_000;
export const CHANGE_DELAY_MS = 5000;
const STORAGE_PREFIX = "zotero-synced:";

export type SyncStatus = "off" | "syncing" | "offline" | "waiting" | "error" | "idle";

export interface ZoteroSyncOptions {
  api?: Pick<ZoteroApi, "space" | "sync" | "enable" | "disable">;
  interval?: number;
  changeDelay?: number;
  online?: () => boolean;
  enabled?: () => boolean;
  uploadFiles?: () => boolean;
  library?: () => LibraryRef | null;
  name?: () => string;
  onChangedFiles?: () => void;
  onNotice?: (text: string) => void;
  onAuthFailed?: () => void;
  now?: () => number;
  storage?: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
  events?: Pick<Window, "addEventListener" | "removeEventListener"> | null;
}

// Any rejection as the failure the store keeps.
export function normalizeSyncFailure(error: unknown): SyncError {
  if (error && typeof error === "object" && "kind" in error && "message" in error) {
    const value = error as { kind: unknown; message: unknown; retryAfter?: unknown };
    return {
      kind: String(value.kind),
      message: String(value.message),
      retryAfter: typeof value.retryAfter === "number" ? value.retryAfter : null,
    };
  }
  return { kind: "other", message: error instanceof Error ? error.message : String(error), retryAfter: null };
}

export function sameLibrary(a: LibraryRef | null | undefined, b: LibraryRef | null | undefined): boolean {
  return Boolean(a && b && a.type === b.type && a.id === b.id);
}

// The writable library a new link goes to: the preferred one, else the first writable.
export function defaultLibrary(account: ZoteroAccountInfo | null, preferred: LibraryRef | null): ZoteroLibrary | null {
  if (!account) return null;
  const writable = account.libraries.filter((library) => library.writable);
  return writable.find((library) => sameLibrary(library.ref, preferred)) ?? writable[0] ?? null;
}

export function libraryLabel(account: ZoteroAccountInfo | null, ref: LibraryRef | null | undefined): string {
  if (!ref) return "your Zotero library";
  const known = account?.libraries.find((library) => sameLibrary(library.ref, ref));
  if (known) return known.ref.type === "user" ? "My Library" : known.name;
  return ref.type === "user" ? "My Library" : "a group library";
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

export function lastSyncText(last: number | null, now: number): string {
  if (last === null) return "Not synced yet";
  const minutes = Math.floor(Math.max(0, now - last) / 60000);
  if (minutes < 1) return "Synced just now";
  if (minutes < 60) return `Synced ${minutes} min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours === 1) return "Synced 1 hour ago";
  if (hours < 24) return `Synced ${hours} hours ago`;
  const date = new Date(last);
  return `Synced on ${date.getDate()} ${MONTHS[date.getMonth()]}`;
}

export function noticeSummary(report: Pick<SyncReport, "notices">): string | null {
  const notices = report.notices.filter((notice) => notice.trim() !== "");
  if (notices.length === 0) return null;
  if (notices.length <= 3) return notices.join(" ");
  return `${notices.slice(0, 2).join(" ")} ${notices.length - 2} more notes from Zotero sync.`;
}

// Changes exactly when a group comes or goes, a named group is renamed or members change.
export function groupsSignature(layout: Pick<Layout, "groups">): string {
  return JSON.stringify(layout.groups.map((group) => [group.id, group.name ?? "", [...group.cards].sort()]));
}

function defaultStorage(): Pick<Storage, "getItem" | "setItem" | "removeItem"> | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function readLastSynced(root: string, storage = defaultStorage()): number | null {
  try {
    const text = storage?.getItem(STORAGE_PREFIX + root);
    if (text === null || text === undefined) return null;
    const value = Number(text);
    return Number.isFinite(value) ? value : null;
  } catch {
    return null;
  }
}

export function writeLastSynced(root: string, time: number | null, storage = defaultStorage()): void {
  try {
    if (time === null) storage?.removeItem(STORAGE_PREFIX + root);
    else storage?.setItem(STORAGE_PREFIX + root, String(time));
  } catch {
    // A full or closed storage only forgets the time.
  }
}

// The started, not yet disposed stores of this window.
class LiveStores {
  private readonly stores = new Set<ZoteroSyncStore>();
  private readonly listeners = new Set<() => void>();
  version = 0;
  add(store: ZoteroSyncStore): void {
    this.stores.add(store);
    this.changed();
  }
  delete(store: ZoteroSyncStore): void {
    if (this.stores.delete(store)) this.changed();
  }
  has(store: ZoteroSyncStore): boolean {
    return this.stores.has(store);
  }
  values(): ZoteroSyncStore[] {
    return [...this.stores];
  }
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };
  changed(): void {
    this.version++;
    for (const listener of [...this.listeners]) listener();
  }
}

export const liveSyncStores = new LiveStores();

export function anySpaceLinked(): boolean {
  return liveSyncStores.values().some((store) => store.link !== null);
}

export function syncAllSpaces(): void {
  for (const store of liveSyncStores.values()) if (store.link) store.syncNow();
}

export class ZoteroSyncStore {
  readonly root: string;
  readonly api: NonNullable<ZoteroSyncOptions["api"]>;
  readonly options: ZoteroSyncOptions;
  link: Link | null = null;
  loaded = false;
  syncing = false;
  failure: SyncError | null = null;
  offline = false;
  lastSynced: number | null;
  changeTimer: ReturnType<typeof setTimeout> | null = null;
  retryTimer: ReturnType<typeof setTimeout> | null = null;
  intervalTimer: ReturnType<typeof setInterval> | null = null;
  pending = false;
  disposed = false;
  version = 0;
  private readonly listeners = new Set<() => void>();
  private readonly onOnline = () => {
    this.offline = false;
    if (this.failure?.kind === "offline") this.failure = null;
    this.changed();
    void this.run();
  };
  private readonly onOffline = () => {
    this.offline = true;
    this.changed();
  };

  constructor(root: string, options: ZoteroSyncOptions = {}) {
    this.root = root;
    this.options = options;
    this.api = options.api ?? zoteroApi;
    this.lastSynced = readLastSynced(root, this.storage());
  }

  get status(): SyncStatus {
    if (!this.link) return "off";
    if (this.syncing) return "syncing";
    if (this.offline || this.failure?.kind === "offline") return "offline";
    if (this.failure?.kind === "rateLimited") return "waiting";
    if (this.failure) return "error";
    return "idle";
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  private changed(): void {
    this.version++;
    for (const listener of [...this.listeners]) listener();
    if (liveSyncStores.has(this)) liveSyncStores.changed();
  }

  private storage() {
    return this.options.storage === undefined ? defaultStorage() : this.options.storage;
  }
  private events() {
    if (this.options.events !== undefined) return this.options.events;
    return typeof window === "undefined" ? null : window;
  }
  private now(): number {
    return this.options.now?.() ?? Date.now();
  }

  async start(): Promise<void> {
    liveSyncStores.add(this);
    this.events()?.addEventListener("online", this.onOnline);
    this.events()?.addEventListener("offline", this.onOffline);
    const online = this.options.online ?? (() => (typeof navigator === "undefined" || navigator.onLine === undefined ? true : navigator.onLine));
    this.offline = !online();
    let link: Link | null = null;
    try {
      link = (await this.api.space(this.root)) ?? null;
    } catch {
      link = null;
    }
    if (this.disposed) return;
    this.link = link;
    this.loaded = true;
    this.intervalTimer = setInterval(() => void this.run(), this.options.interval ?? SYNC_INTERVAL_MS);
    this.changed();
    await this.run();
  }

  touched(): void {
    if (!this.link || this.disposed) return;
    if (this.changeTimer !== null) clearTimeout(this.changeTimer);
    this.changeTimer = setTimeout(() => {
      this.changeTimer = null;
      void this.run();
    }, this.options.changeDelay ?? CHANGE_DELAY_MS);
  }

  paused(): boolean {
    if (!this.link || this.disposed || this.offline) return true;
    if (this.options.enabled && !this.options.enabled()) return true;
    const kind = this.failure?.kind;
    return kind === "auth" || kind === "notLinked" || kind === "collectionMissing";
  }

  syncNow(): Promise<void> {
    if (this.failure && this.failure.kind !== "auth") this.failure = null;
    this.changed();
    return this.run(true);
  }

  async run(force = false): Promise<void> {
    if (force && this.failure?.kind === "offline") this.failure = null;
    if (this.paused()) return;
    if (this.syncing) {
      this.pending = true;
      return;
    }
    this.clearTimer("changeTimer");
    this.clearTimer("retryTimer");
    this.syncing = true;
    this.changed();
    try {
      const outcome = await this.api.sync(this.root, this.options.uploadFiles?.() ?? true);
      if (this.disposed) return;
      if (outcome.status === "busy") {
        this.retryTimer = setTimeout(() => {
          this.retryTimer = null;
          void this.run();
        }, BUSY_RETRY_MS);
      } else {
        this.failure = null;
        this.lastSynced = this.now();
        writeLastSynced(this.root, this.lastSynced, this.storage());
        if (outcome.result.changedFiles) this.options.onChangedFiles?.();
        const summary = noticeSummary(outcome.result);
        if (summary !== null) this.options.onNotice?.(summary);
      }
    } catch (error) {
      if (!this.disposed) this.fail(normalizeSyncFailure(error));
    } finally {
      this.syncing = false;
      if (this.pending && !this.disposed) {
        this.pending = false;
        this.touched();
      }
      this.changed();
    }
  }

  fail(failure: SyncError): void {
    this.failure = failure;
    if (failure.kind === "auth") this.options.onAuthFailed?.();
    if (failure.kind === "notLinked") this.link = null;
    if (failure.kind === "rateLimited") {
      this.clearTimer("retryTimer");
      const seconds = Math.max(failure.retryAfter ?? 60, 1);
      this.retryTimer = setTimeout(() => {
        this.retryTimer = null;
        if (this.failure?.kind === "rateLimited") this.failure = null;
        this.changed();
        void this.run();
      }, seconds * 1000);
    }
    this.changed();
  }

  resume(): Promise<void> {
    if (this.failure?.kind === "auth") this.failure = null;
    this.changed();
    return this.run();
  }

  async enable(): Promise<SyncError | null> {
    const library = this.options.library?.() ?? null;
    if (!library) return { kind: "auth", message: "Connect your Zotero account in Settings first.", retryAfter: null };
    this.syncing = true;
    this.failure = null;
    this.changed();
    let linked = false;
    try {
      const outcome = await this.api.enable(this.root, library, this.options.name?.() ?? "");
      if (outcome.status === "busy")
        return { kind: "other", message: "Vask is already setting up Zotero for this space. Try again in a moment.", retryAfter: null };
      this.link = outcome.result;
      linked = true;
    } catch (error) {
      const failure = normalizeSyncFailure(error);
      this.fail(failure);
      return failure;
    } finally {
      this.syncing = false;
      this.changed();
    }
    if (linked) await this.run(true);
    return null;
  }

  async relink(): Promise<SyncError | null> {
    await this.disable();
    return this.enable();
  }

  async disable(): Promise<void> {
    await this.api.disable(this.root);
    this.link = null;
    this.failure = null;
    this.lastSynced = null;
    writeLastSynced(this.root, null, this.storage());
    this.changed();
  }

  dispose(): void {
    this.disposed = true;
    liveSyncStores.delete(this);
    this.clearTimer("changeTimer");
    this.clearTimer("retryTimer");
    if (this.intervalTimer !== null) clearInterval(this.intervalTimer);
    this.intervalTimer = null;
    this.events()?.removeEventListener("online", this.onOnline);
    this.events()?.removeEventListener("offline", this.onOffline);
  }

  private clearTimer(name: "changeTimer" | "retryTimer"): void {
    const timer = this[name];
    if (timer !== null) clearTimeout(timer);
    this[name] = null;
  }
}
