// The version-control state of the open project, shared by every view: the last status,
// the branches, the one running operation with its progress, and the notice of the last
// outcome. It polls while the page is visible and fetches while the sync panel is open.
//
//   loading ──status──▶ ready ◀──▶ none
//      │                  ▲
//      └──missing──▶ missing (until a read succeeds)
import { pickSyncProvider, syncProviders, toGitError, type SyncProvider, type SyncProviderEntry } from "./provider";
import { syncMessages, type SyncMessages } from "./terms";
import type { Change, GitBranch, GitError, GitProgress, GitStatus, PullOutcome } from "./types";

export type SyncState = "loading" | "ready" | "none" | "missing";

export type BusyKind = "init" | "identity" | "commit" | "discard" | "pull" | "push" | "publish" | "remote" | "branch" | "switch" | "merge" | "abort";

export interface BusyState {
  kind: BusyKind;
  label: string;
  progress: GitProgress | null;
}

export interface SyncNotice {
  tone: "ok" | "info" | "error";
  text: string;
  kind: string | null;
  files: string[];
}

export type SyncRequest = { kind: "commit" } | { kind: "branches" } | { kind: "history"; path: string | null } | { kind: "conflict"; path: string };

export interface SyncHost {
  prepare(): Promise<void>;
  changed(): Promise<void>;
}

export const OPEN_POLL_MS = 4000;
export const CLOSED_POLL_MS = 30000;
export const FETCH_MS = 180000;
export const NOTICE_MS = 6000;

type Done<T> = { value: T } | null;

export class SyncStore {
  state: SyncState = "loading";
  missing: string | null = null;
  status: GitStatus | null = null;
  provider: SyncProvider | null = null;
  branches: GitBranch[] = [];
  busy: BusyState | null = null;
  notice: SyncNotice | null = null;
  lastFetch: number | null = null;
  fetchError: GitError | null = null;
  version = 0;
  request: SyncRequest | null = null;
  modal = false;
  // Raised on every change, for views that read the store through useSyncExternalStore.
  revision = 0;

  private open = false;
  private disposed = false;
  private statusTimer: ReturnType<typeof setInterval> | null = null;
  private fetchTimer: ReturnType<typeof setInterval> | null = null;
  private noticeTimer: ReturnType<typeof setTimeout> | null = null;
  private refreshing: Promise<void> | null = null;
  private unsubscribeProgress: (() => void) | null = null;
  private readonly chosen: Promise<SyncProvider>;
  private readonly listeners = new Set<() => void>();
  private readonly onFocus = () => void this.refresh();

  constructor(
    readonly dir: string,
    private readonly host: SyncHost,
    providers: readonly SyncProviderEntry[] = syncProviders,
  ) {
    this.chosen = pickSyncProvider(dir, providers);
    this.chosen.then(
      (provider) => {
        if (this.disposed) return;
        this.provider = provider;
        this.unsubscribeProgress = provider.onProgress((progress) => {
          if (this.busy && progress.operation !== "fetch") {
            this.busy = { ...this.busy, progress };
            this.emit();
          }
        });
        this.emit();
      },
      () => undefined,
    );
    if (typeof window !== "undefined") window.addEventListener("focus", this.onFocus);
    this.startTimers();
    void this.refresh().then(() => this.refreshBranches());
  }

  // ----- derived values

  get terms(): SyncMessages {
    return syncMessages(this.provider?.terms);
  }

  get changes(): Change[] {
    return this.status?.changes ?? [];
  }

  get merging(): boolean {
    return this.status?.operation === "merging";
  }

  get needsIdentity(): boolean {
    return !(this.status?.identity.name && this.status.identity.email);
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private emit(): void {
    this.revision++;
    for (const listener of [...this.listeners]) listener();
  }

  // ----- lifecycle

  setOpen(open: boolean): void {
    if (open === this.open) return;
    this.open = open;
    this.startTimers();
    if (open) {
      void this.refresh().then(() => this.fetch());
      void this.refreshBranches();
    }
  }

  setRequest(request: SyncRequest | null): void {
    this.request = request;
    this.emit();
  }

  setModal(modal: boolean): void {
    if (modal === this.modal) return;
    this.modal = modal;
    this.emit();
  }

  dispose(): void {
    this.disposed = true;
    this.clearTimers();
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
    if (typeof window !== "undefined") window.removeEventListener("focus", this.onFocus);
    this.unsubscribeProgress?.();
    this.unsubscribeProgress = null;
    this.listeners.clear();
  }

  private clearTimers(): void {
    if (this.statusTimer) clearInterval(this.statusTimer);
    if (this.fetchTimer) clearInterval(this.fetchTimer);
    this.statusTimer = null;
    this.fetchTimer = null;
  }

  private startTimers(): void {
    this.clearTimers();
    if (this.disposed) return;
    this.statusTimer = setInterval(
      () => {
        if (typeof document === "undefined" || document.visibilityState === "visible") void this.refresh();
      },
      this.open ? OPEN_POLL_MS : CLOSED_POLL_MS,
    );
    if (this.open) this.fetchTimer = setInterval(() => void this.fetch(), FETCH_MS);
  }

  // ----- reads

  refresh(): Promise<void> {
    if (this.refreshing) return this.refreshing;
    const run = (async () => {
      try {
        const provider = await this.chosen;
        const status = await provider.status();
        if (this.disposed) return;
        const same = this.state === (status ? "ready" : "none") && this.missing === null && JSON.stringify(status) === JSON.stringify(this.status);
        if (same) return;
        this.status = status;
        this.state = status ? "ready" : "none";
        this.missing = null;
        this.emit();
      } catch (reason) {
        if (this.disposed) return;
        const error = toGitError(reason);
        if (error.kind === "missing") {
          this.state = "missing";
          this.missing = error.message;
          this.emit();
        }
      } finally {
        this.refreshing = null;
      }
    })();
    this.refreshing = run;
    return run;
  }

  async refreshBranches(): Promise<void> {
    if (this.state !== "ready" && this.state !== "loading") return;
    try {
      const provider = await this.chosen;
      if (!provider.capabilities.branches || !provider.branches) return;
      const branches = await provider.branches();
      if (this.disposed) return;
      this.branches = branches;
      this.emit();
    } catch {
      // The last list stays.
    }
  }

  // ----- notices

  announce(notice: SyncNotice): void {
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
    this.notice = notice;
    if (notice.tone !== "error") {
      this.noticeTimer = setTimeout(() => {
        this.noticeTimer = null;
        if (this.notice === notice) {
          this.notice = null;
          this.emit();
        }
      }, NOTICE_MS);
    }
    this.emit();
  }

  dismiss(): void {
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
    this.notice = null;
    this.emit();
  }

  private ok(text: string, tone: "ok" | "info" = "ok"): void {
    this.announce({ tone, text, kind: null, files: [] });
  }

  private fail(error: GitError): void {
    if (error.kind === "cancelled") this.announce({ tone: "info", text: this.terms.cancelled, kind: "cancelled", files: [] });
    else this.announce({ tone: "error", text: error.message, kind: error.kind, files: error.files });
  }

  private outcome(outcome: PullOutcome, upToDate: string, merged: string): void {
    if (outcome.kind === "upToDate") this.ok(upToDate, "info");
    else if (outcome.kind === "merged") this.ok(merged);
    else this.announce({ tone: "error", text: this.terms.conflicts(outcome.files.length), kind: "unresolved", files: outcome.files });
  }

  // ----- operations

  private async run<T>(kind: BusyKind, label: string, action: (provider: SyncProvider) => Promise<T>, reload = false): Promise<Done<T>> {
    if (this.busy) return null;
    this.busy = { kind, label, progress: null };
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
    this.notice = null;
    this.emit();
    let done: Done<T> = null;
    try {
      const provider = await this.chosen;
      await this.host.prepare();
      done = { value: await action(provider) };
    } catch (reason) {
      if (!this.disposed) this.fail(toGitError(reason));
    } finally {
      this.busy = null;
      if (!this.disposed) {
        this.emit();
        await this.refresh();
        void this.refreshBranches();
        this.version++;
        this.emit();
        if (reload) await this.host.changed().catch(() => undefined);
      }
    }
    return this.disposed ? null : done;
  }

  async init(ignorePdf: string | null, identity: { name: string; email: string } | null): Promise<boolean> {
    const done = await this.run("init", "Starting...", (p) => p.setup({ ignorePdf, identity }));
    if (done) this.ok(this.terms.started);
    return done !== null;
  }

  async setIdentity(name: string, email: string): Promise<boolean> {
    return (await this.run("identity", "Saving...", async (p) => p.setIdentity?.(name, email))) !== null;
  }

  async commit(message: string, paths: string[]): Promise<boolean> {
    const merging = this.merging;
    const done = await this.run(
      "commit",
      this.terms.saving,
      (p) => (merging ? p.finishMerge(message, paths) : p.saveVersion(message, paths)),
      merging,
    );
    if (!done || done.value === null) return false;
    this.ok(merging ? this.terms.mergeFinished : this.terms.saved(paths.length));
    return true;
  }

  async discard(change: Change): Promise<boolean> {
    return (await this.run("discard", "Discarding...", (p) => p.discard(change), true)) !== null;
  }

  async fetch(): Promise<void> {
    const provider = this.provider;
    if (!this.status || !provider?.capabilities.remote || this.status.remotes.length === 0 || this.busy) return;
    try {
      await provider.fetch();
      if (this.disposed) return;
      this.lastFetch = Date.now();
      this.fetchError = null;
      this.emit();
    } catch (reason) {
      if (this.disposed) return;
      const error = toGitError(reason);
      if (error.kind !== "busy") {
        this.fetchError = error;
        this.emit();
      }
    }
    if (!this.disposed) await this.refresh();
  }

  async pull(): Promise<void> {
    const done = await this.run("pull", this.terms.pulling, (p) => p.pull(), true);
    if (!done) return;
    this.lastFetch = Date.now();
    this.fetchError = null;
    this.outcome(done.value, this.terms.upToDate, this.terms.pulled);
  }

  async push(publish: boolean): Promise<void> {
    const done = await this.run(publish ? "publish" : "push", publish ? "Publishing..." : this.terms.pushing, (p) => p.push(publish));
    if (done) {
      this.fetchError = null;
      this.ok(publish ? this.terms.published : this.terms.pushed);
    } else if (!this.disposed && this.notice?.kind === "rejected") await this.fetch();
  }

  async cancel(): Promise<void> {
    const provider = this.provider ?? (await this.chosen.catch(() => null));
    await provider?.cancel().catch(() => undefined);
  }

  async addRemote(url: string): Promise<boolean> {
    const done = await this.run("remote", "Connecting...", async (p) => p.connect?.(url));
    if (done) void this.fetch();
    return done !== null;
  }

  async createBranch(name: string): Promise<boolean> {
    const done = await this.run("branch", "Creating...", async (p) => p.createBranch?.(name));
    if (done) this.ok(this.terms.branchCreated(name.trim()));
    return done !== null;
  }

  async switchBranch(branch: GitBranch): Promise<boolean> {
    const done = await this.run("switch", `Switching to ${branch.name}...`, async (p) => p.switchBranch?.(branch), true);
    if (done) this.ok(this.terms.switched(branch.name));
    return done !== null;
  }

  async merge(name: string): Promise<void> {
    const done = await this.run("merge", `Merging ${name}...`, (p): Promise<PullOutcome> => (p.merge ? p.merge(name) : Promise.resolve({ kind: "upToDate" })), true);
    if (!done) return;
    const head = this.status?.branch.head ?? "this branch";
    this.outcome(done.value, `${head} already has everything from ${name}.`, `Merged ${name} into ${head}.`);
  }

  async abortMerge(): Promise<void> {
    const done = await this.run("abort", "Stopping the merge...", (p) => p.abortMerge(), true);
    if (done) this.ok(this.terms.mergeAborted, "info");
  }
}
