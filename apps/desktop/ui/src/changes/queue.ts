// The queue between the watcher's events and the handling of a batch: one batch at a time,
// and none while the program itself is moving files, so its own moves don't read as
// outside changes.
import type { ChangedEvent, ProjectChange } from "./plan";

export const CHANGE_RETRY_MS = 300;

export interface ChangeQueueOptions {
  held(): boolean;
  retry?: number;
  run(changes: ProjectChange[], repository: boolean): Promise<void>;
}

export class ChangeQueue {
  pending: ProjectChange[] = [];
  private repository = false;
  private running = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;

  constructor(private readonly options: ChangeQueueOptions) {}

  push(event: Pick<ChangedEvent, "changes" | "repository">): void {
    if (this.disposed) return;
    this.pending.push(...event.changes);
    this.repository ||= event.repository;
    this.tryRun();
  }

  get repositoryPending(): boolean {
    return this.repository;
  }

  private tryRun(): void {
    if (this.running || this.disposed || this.timer !== null) return;
    if (this.pending.length === 0 && !this.repository) return;
    if (this.options.held()) {
      this.timer = setTimeout(() => {
        this.timer = null;
        this.tryRun();
      }, this.options.retry ?? CHANGE_RETRY_MS);
      return;
    }
    const changes = this.pending;
    const repository = this.repository;
    this.pending = [];
    this.repository = false;
    this.running = true;
    let batch: Promise<void>;
    try {
      batch = this.options.run(changes, repository);
    } catch (error) {
      batch = Promise.reject(error);
    }
    batch
      .catch(() => {
        // A failed batch is dropped; later ones still run.
      })
      .finally(() => {
        this.running = false;
        this.tryRun();
      });
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.pending = [];
    this.repository = false;
  }
}
