// One timer and one chain of saves: a burst of edits gives one save `delay` ms after the last
// edit, and at most one save waits behind a running one.
export class AutosaveQueue {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private chain: Promise<void> = Promise.resolve();
  private queued: Promise<void> | null = null;

  constructor(
    private readonly delay: number,
    private readonly enabled: () => boolean,
    private readonly save: () => Promise<void>,
  ) {}

  get pending(): boolean {
    return this.timer !== null;
  }

  touch(): void {
    this.cancel();
    if (this.enabled()) this.timer = setTimeout(() => void this.flush(), this.delay);
  }

  flush(): Promise<void> {
    this.cancel();
    if (this.queued) return this.queued;
    const run = this.chain.then(() => {
      this.queued = null;
      return this.save();
    });
    const settled = run.catch(() => undefined);
    this.queued = settled;
    this.chain = settled;
    return settled;
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
