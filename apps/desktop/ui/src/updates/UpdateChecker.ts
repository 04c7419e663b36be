// Checks for a newer version, silently once a day or when the user asks, and carries one
// update through download, the close question and installation. One per main window.
//
//   checking ─▶ available ─install─▶ downloading ─▶ restart (unsaved work kept)
//      │                                   │              └─install─┐
//      ├─▶ current                          └──────────▶ installing ◀┘ ─▶ the program restarts
//      └─▶ failed ─retry─▶ (check again, or install again)
//   dismiss clears any view but downloading and installing.
import { failureText } from "../bridge";
import type { SettingsStore } from "../settings/store";
import { failureMessage, type UpdateStage } from "./messages";
import { summarizeNotes, type NotesSummary } from "./notes";
import type { UpdateHandle, UpdateService } from "./service";

export type UpdateView =
  | { kind: "checking" }
  | { kind: "available"; version: string; current: string; notes: NotesSummary }
  | { kind: "downloading"; version: string; received: number; total: number | null }
  | { kind: "installing"; version: string }
  | { kind: "restart"; version: string }
  | { kind: "current"; version: string }
  | { kind: "failed"; stage: UpdateStage; message: string };

export const CHECK_TIMEOUT_MS = 30_000;
export const DAY_MS = 86_400_000;
export const FIRST_CHECK_MS = 15_000;
export const CHECK_EVERY_MS = 3_600_000;

export interface UpdateCheckerDeps {
  service: UpdateService;
  settings: SettingsStore;
  // The frame's close question: false keeps the program running (unsaved work).
  mayClose: () => Promise<boolean>;
  appVersion: () => Promise<string>;
  now?: () => number;
}

export class UpdateChecker {
  enabled = false;
  view: UpdateView | null = null;
  manual = false;
  // A silent check's result stays hidden until the frame first can show it.
  revealed = false;
  private running = false;
  private request = 0;
  private handle: UpdateHandle | null = null;
  private downloaded = false;
  private timers: ReturnType<typeof setTimeout>[] = [];
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: UpdateCheckerDeps) {}

  get busy(): boolean {
    return this.view?.kind === "downloading" || this.view?.kind === "installing";
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  async start(): Promise<void> {
    try {
      this.enabled = (await this.deps.service.available()) === true;
    } catch {
      this.enabled = false;
    }
    this.notify();
  }

  // The frame's launch: start, then a due-check 15 s later and every hour after it.
  async launch(): Promise<void> {
    await this.start();
    if (!this.enabled) return;
    this.timers.push(
      setTimeout(() => {
        void this.checkIfDue(this.now());
        this.timers.push(setInterval(() => void this.checkIfDue(this.now()), CHECK_EVERY_MS));
      }, FIRST_CHECK_MS),
    );
  }

  stop(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers = [];
  }

  async checkIfDue(now: number): Promise<void> {
    if (!this.enabled || !this.deps.settings.current.checkForUpdates || this.running || this.view !== null) return;
    const checkedAt = this.deps.settings.current.updatesCheckedAt;
    if (checkedAt !== null && checkedAt <= now && now - checkedAt < DAY_MS) return;
    await this.check(false);
  }

  async checkNow(): Promise<void> {
    if (!this.enabled || this.running) return;
    await this.check(true);
  }

  async install(): Promise<void> {
    const handle = this.handle;
    if (!handle || this.running) return;
    this.running = true;
    this.manual = true;
    let stage: UpdateStage = "download";
    try {
      if (!this.downloaded) {
        let received = 0;
        let total: number | null = null;
        this.show({ kind: "downloading", version: handle.version, received, total });
        await handle.download((event) => {
          if (event.event === "Started") total = event.data.contentLength ?? null;
          else if (event.event === "Progress") received += event.data.chunkLength;
          else return;
          this.show({ kind: "downloading", version: handle.version, received, total });
        });
        this.downloaded = true;
      }
      stage = "install";
      if (!(await this.deps.mayClose())) {
        this.show({ kind: "restart", version: handle.version });
        return;
      }
      this.show({ kind: "installing", version: handle.version });
      await handle.install();
      await this.deps.service.restart();
    } catch (error) {
      this.show({ kind: "failed", stage, message: failureMessage(stage, failureText(error)) });
    } finally {
      this.running = false;
      this.notify();
    }
  }

  async retry(): Promise<void> {
    if (this.view?.kind === "failed" && this.view.stage === "check") await this.checkNow();
    else await this.install();
  }

  dismiss(): void {
    if (this.busy) return;
    this.request += 1;
    this.revealed = false;
    this.show(null);
  }

  reveal(): void {
    if (this.revealed || this.view === null) return;
    this.revealed = true;
    this.notify();
  }

  private async check(manual: boolean): Promise<void> {
    const request = ++this.request;
    this.running = true;
    this.manual = manual;
    if (manual) this.show({ kind: "checking" });
    try {
      const update = await this.deps.service.check(CHECK_TIMEOUT_MS);
      this.deps.settings.update("updatesCheckedAt", this.now());
      if (this.handle && this.handle !== update) void this.handle.close().catch(() => {});
      this.handle = update;
      this.downloaded = false;
      if (request !== this.request) return;
      if (update) {
        this.show({ kind: "available", version: update.version, current: update.currentVersion, notes: summarizeNotes(update.body) });
      } else if (manual) {
        this.show({ kind: "current", version: await this.deps.appVersion().catch(() => "") });
      } else {
        this.show(null);
      }
    } catch (error) {
      if (request !== this.request) return;
      this.show(manual ? { kind: "failed", stage: "check", message: failureMessage("check", failureText(error)) } : null);
    } finally {
      this.running = false;
      this.notify();
    }
  }

  private now(): number {
    return (this.deps.now ?? Date.now)();
  }

  private show(view: UpdateView | null): void {
    this.view = view;
    if (view === null) this.revealed = false;
    this.notify();
  }

  // What views read through useSyncExternalStore: a new object after every change.
  get snapshot(): { view: UpdateView | null; manual: boolean; revealed: boolean; enabled: boolean } {
    return this.current;
  }

  private current = { view: this.view, manual: this.manual, revealed: this.revealed, enabled: this.enabled };

  private notify(): void {
    this.current = { view: this.view, manual: this.manual, revealed: this.revealed, enabled: this.enabled };
    for (const listener of [...this.listeners]) listener();
  }
}
