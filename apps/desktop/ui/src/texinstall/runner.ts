// One installation at a time per kind, with its state, its latest output line and its error:
// the TeX installation of Settings and the missing packages of the preview each have one,
// shared by every view of the main window.
import { failureText, texInstallCommands, type MissingPackages } from "../bridge";

export type InstallStatus = "idle" | "running" | "done" | "failed";

/** The install commands while their output is listened to. */
export interface TexInstallApi {
  install(onLine: (line: string) => void): Promise<void>;
  missing(files: string[]): Promise<MissingPackages | null>;
  installMissing(files: string[], onLine: (line: string) => void): Promise<void>;
}

export type InstallTask = (onLine: (line: string) => void) => Promise<void>;

export class InstallRunner {
  status: InstallStatus = "idle";
  line = "";
  error: string | null = null;
  /** Changes with every state change, for `useSyncExternalStore`. */
  version = 0;
  private readonly listeners = new Set<() => void>();
  private readonly finished = new Set<(runner: InstallRunner) => void>();

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Ignored while an installation runs. */
  start(task: InstallTask): void {
    if (this.status === "running") return;
    this.set({ status: "running", line: "", error: null });
    let running: Promise<void>;
    try {
      running = task((line) => this.set({ line }));
    } catch (error) {
      running = Promise.reject(error);
    }
    running.then(
      () => this.finish({ status: "done" }),
      (error: unknown) => this.finish({ status: "failed", error: failureText(error) }),
    );
  }

  reset(): void {
    if (this.status === "running") return;
    this.set({ status: "idle", line: "", error: null });
  }

  onFinished(listener: (runner: InstallRunner) => void): () => void {
    this.finished.add(listener);
    return () => this.finished.delete(listener);
  }

  private finish(change: Partial<Pick<InstallRunner, "status" | "error">>): void {
    this.set(change);
    for (const listener of [...this.finished]) listener(this);
  }

  private set(change: Partial<Pick<InstallRunner, "status" | "line" | "error">>): void {
    Object.assign(this, change);
    this.version += 1;
    for (const listener of [...this.listeners]) listener();
  }
}

export const texInstallApi: TexInstallApi = texInstallCommands;
export const texInstallRunner = new InstallRunner();
export const missingPackagesRunner = new InstallRunner();

export function startTexInstall(api: TexInstallApi = texInstallApi): void {
  texInstallRunner.start((onLine) => api.install(onLine));
}

export function startMissingInstall(files: string[], api: TexInstallApi = texInstallApi): void {
  missingPackagesRunner.start((onLine) => api.installMissing(files, onLine));
}
