// At most one history snapshot per file per interval: the first save of a file takes at once,
// later ones wait out the rest of the interval and then take the text saved last.
export class SnapshotThrottle {
  private readonly last = new Map<string, number>();
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();

  constructor(
    private readonly interval: number,
    private readonly take: (path: string, first: boolean) => void,
  ) {}

  record(path: string): void {
    const previous = this.last.get(path);
    if (previous === undefined) {
      this.takeNow(path, true);
      return;
    }
    const elapsed = Date.now() - previous;
    if (elapsed >= this.interval) {
      this.takeNow(path, false);
      return;
    }
    if (this.timers.has(path)) return;
    this.timers.set(
      path,
      setTimeout(() => {
        this.timers.delete(path);
        this.takeNow(path, false);
      }, this.interval - elapsed),
    );
  }

  // A file that moved keeps its spacing under the new name.
  rename(from: string, to: string): void {
    const time = this.last.get(from);
    if (time !== undefined) {
      this.last.delete(from);
      this.last.set(to, time);
    }
    const timer = this.timers.get(from);
    if (timer !== undefined) {
      clearTimeout(timer);
      this.timers.delete(from);
      this.record(to);
    }
  }

  flush(): void {
    for (const [path, timer] of [...this.timers]) {
      clearTimeout(timer);
      this.timers.delete(path);
      this.takeNow(path, false);
    }
  }

  dispose(): void {
    for (const timer of this.timers.values()) clearTimeout(timer);
    this.timers.clear();
  }

  private takeNow(path: string, first: boolean): void {
    this.last.set(path, Date.now());
    this.take(path, first);
  }
}
