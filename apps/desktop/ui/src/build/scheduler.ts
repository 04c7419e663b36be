// Decides when a build request goes out: soon after an edit, never closer than `delay` to the
// previous start, and while a build runs, no later than `patience` after it started.
//
//   schedule ──► idle? ──yes──► arm delay ──(last start + delay)──► start
//                  │ no
//                  └──► pending; arm patience ──(last start + patience)──► start
//   build ends ──► pending and none in flight? ──► arm delay
//
// Results carry their start number; one older than a result already delivered is dropped.

export interface BuildSchedulerOptions<R> {
  /** Least time from one start to the next, in ms; a function is asked each time it is armed. */
  delay: number | (() => number);
  /** While a build runs, the latest a further request waits after that build's start. */
  patience?: number;
  run: () => Promise<R>;
  onStart: () => void;
  onResult: (result: R, latest: boolean) => void;
  onError: (error: unknown) => void;
}

const DEFAULT_PATIENCE = 1000;

export class BuildScheduler<R> {
  private delayTimer: ReturnType<typeof setTimeout> | null = null;
  private patienceTimer: ReturnType<typeof setTimeout> | null = null;
  private started = 0;
  private delivered = 0;
  private inFlight = 0;
  private pending = false;
  private lastStart = -Infinity;
  private disposed = false;

  constructor(private readonly options: BuildSchedulerOptions<R>) {}

  schedule(): void {
    if (this.disposed || this.delayTimer !== null) return;
    if (this.inFlight === 0) {
      this.armDelay();
      return;
    }
    this.pending = true;
    if (this.patienceTimer === null) {
      const wait = this.lastStart + (this.options.patience ?? DEFAULT_PATIENCE) - Date.now();
      this.patienceTimer = setTimeout(() => this.start(), Math.max(0, wait));
    }
  }

  now(): void {
    this.start();
  }

  dispose(): void {
    this.disposed = true;
    this.clearTimers();
  }

  private armDelay(): void {
    const delay = typeof this.options.delay === "function" ? this.options.delay() : this.options.delay;
    const wait = this.lastStart + delay - Date.now();
    if (wait <= 0) this.start();
    else if (this.delayTimer === null) this.delayTimer = setTimeout(() => this.start(), wait);
  }

  private clearTimers(): void {
    if (this.delayTimer !== null) clearTimeout(this.delayTimer);
    if (this.patienceTimer !== null) clearTimeout(this.patienceTimer);
    this.delayTimer = null;
    this.patienceTimer = null;
  }

  private start(): void {
    this.clearTimers();
    this.pending = false;
    if (this.disposed) return;
    const number = ++this.started;
    this.lastStart = Date.now();
    this.inFlight++;
    this.options.onStart();

    let running: Promise<R>;
    try {
      running = this.options.run();
    } catch (error) {
      running = Promise.reject(error);
    }
    running.then(
      (result) => {
        this.ended();
        if (this.disposed || number <= this.delivered) return;
        this.delivered = number;
        this.options.onResult(result, number === this.started);
      },
      (error: unknown) => {
        this.ended();
        if (this.disposed || number !== this.started) return;
        this.options.onError(error);
      },
    );
  }

  private ended(): void {
    this.inFlight--;
    if (this.disposed || !this.pending || this.inFlight > 0) return;
    this.pending = false;
    if (this.patienceTimer !== null) clearTimeout(this.patienceTimer);
    this.patienceTimer = null;
    this.armDelay();
  }
}
