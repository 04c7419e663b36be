import { type ChangeSet, type EditorState, Facet, StateEffect, type StateEffectType, type Transaction } from "@codemirror/state";
import { type EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";

// Work the blocks layers leave for when the editor is idle; each call returns its cancel.

export const requestIdle: (run: () => void) => () => void =
  typeof requestIdleCallback === "function"
    ? (run) => {
        const id = requestIdleCallback(run, { timeout: 500 });
        return () => cancelIdleCallback(id);
      }
    : (run) => {
        const id = setTimeout(run, 20);
        return () => clearTimeout(id);
      };

// Idle time after the next paint: a newly opened text is drawn first.
export function afterPaint(run: () => void): () => void {
  if (typeof requestAnimationFrame !== "function") return requestIdle(run);
  let cancel: (() => void) | null = null;
  const frame = requestAnimationFrame(() => (cancel = requestIdle(run)));
  return () => (cancel ? cancel() : cancelAnimationFrame(frame));
}

// Sends `effect` once the editor is idle whenever `due` says work is left, a slice per dispatch.
// `likely`, when given, is what an update checks before asking for idle time, `due` then
// deciding there: for a `due` too dear to ask on every key.
export function idleWork(
  due: (state: EditorState) => boolean,
  effect: StateEffectType<null>,
  schedule: (run: () => void) => () => void = requestIdle,
  likely: (state: EditorState) => boolean = due,
) {
  return ViewPlugin.fromClass(
    class {
      private cancel: (() => void) | null = null;
      constructor(private readonly view: EditorView) {
        this.check();
      }
      update() {
        this.check();
      }
      destroy() {
        this.cancel?.();
      }
      private check() {
        if (this.cancel || !likely(this.view.state)) return;
        this.cancel = schedule(() => {
          this.cancel = null;
          if (due(this.view.state)) this.view.dispatch({ effects: effect.of(null) });
        });
      }
    },
  );
}

// Right after the next paint: a task queued from the frame's animation callbacks runs once the
// frame is painted, before the next one.
export function nextTask(run: () => void): () => void {
  if (typeof requestAnimationFrame !== "function") {
    const id = setTimeout(run, 0);
    return () => clearTimeout(id);
  }
  let timer: ReturnType<typeof setTimeout> | null = null;
  const frame = requestAnimationFrame(() => (timer = setTimeout(run, 0)));
  return () => (timer === null ? cancelAnimationFrame(frame) : clearTimeout(timer));
}

// Sends `effect` before the next paint (not from inside the editor's update) when an update
// that `when` picks (by default a moved viewport) leaves `due` true. `note` sees every update.
// When `canWait` says the paint shows nothing amiss without the effect, it goes right after
// the paint instead, out of the frame that draws the scroll.
export function viewportWork(
  due: (view: EditorView) => boolean,
  effect: (view: EditorView) => StateEffect<unknown>,
  { when = (update: ViewUpdate) => update.viewportChanged, note, canWait }: { when?: (update: ViewUpdate) => boolean; note?: (view: EditorView) => void; canWait?: (view: EditorView) => boolean } = {},
) {
  return ViewPlugin.fromClass(
    class {
      private pending = false;
      private cancelLater: (() => void) | null = null;
      private gone = false;
      constructor(private readonly view: EditorView) {
        note?.(view);
      }
      destroy() {
        this.gone = true;
        this.cancelLater?.();
      }
      update(update: ViewUpdate) {
        note?.(this.view);
        if (this.pending || !when(update) || !due(this.view)) return;
        if (canWait?.(this.view)) {
          this.cancelLater ??= nextTask(() => {
            this.cancelLater = null;
            this.send();
          });
          return;
        }
        this.cancelLater?.();
        this.cancelLater = null;
        this.pending = true;
        queueMicrotask(() => {
          this.pending = false;
          this.send();
        });
      }
      private send() {
        if (!this.gone && due(this.view)) this.view.dispatch({ effects: effect(this.view) });
      }
    },
  );
}

// Keys whose rebuild waits for the frame after the one that paints them: the layers draw their
// last drawing mapped through the keys at once and compute their exact value later, or as soon
// as something reads it. `settleLayers` brings every such layer's drawing up to date.
export const settleLayers = StateEffect.define<null>();

// Keys a layer leaves pending at most before it rebuilds in the key itself (a page that paints
// no frames, as a hidden one, would otherwise keep its mapped drawing on).
export const pendingKeys = 4;

// The keys a layer left pending since its last exact value (`origin`): rebuilt as one step,
// the keys' changes composed, when first read.
export class KeyRun<T> {
  private done: { value: T } | null = null;
  private compute: ((run: KeyRun<T>) => T) | null = null;

  private constructor(
    readonly origin: T,
    private readonly first: Transaction,
    private readonly last: Transaction,
    private readonly changes: ChangeSet,
    readonly keys: number,
  ) {}

  // The run after `tr` on `previous`, the value before it, left by `run` if pending: one more
  // key on a run not rebuilt yet, else a run from the exact value. `compute` makes the value
  // from the run's origin and step.
  static after<T>(run: KeyRun<T> | undefined, previous: T, tr: Transaction, compute: (run: KeyRun<T>) => T): KeyRun<T> {
    const next = run && !run.rebuilt ? new KeyRun(run.origin, run.first, tr, run.changes.compose(tr.changes), run.keys + 1) : new KeyRun(run ? run.value : previous, tr, tr, tr.changes, 1);
    next.compute = compute;
    return next;
  }

  get rebuilt(): boolean {
    return !!this.done;
  }

  // Whether one more key may join: a run not rebuilt yet holds a bounded number of keys.
  static joins<T>(run: KeyRun<T>): boolean {
    return run.rebuilt || run.keys < pendingKeys;
  }

  // What the rebuild reads of a transaction: the key itself, or the run's keys as one change
  // (the fields read only the states, the changes, the selection and that there are no effects).
  get step(): Transaction {
    if (this.keys === 1) return this.first;
    const { state, selection } = this.last;
    return { state, startState: this.first.startState, changes: this.changes, docChanged: true, effects: [], selection, reconfigured: false } as unknown as Transaction;
  }

  get value(): T {
    if (!this.done) {
      this.done = { value: this.compute!(this) };
      this.compute = null;
    }
    return this.done.value;
  }
}

// Gives a pending value `fields` of the run's exact value, computed when first read, so that
// commands, filters and menus never see a mapped one.
export function readingExact<T, K extends keyof T>(value: Partial<T>, run: KeyRun<T>, fields: readonly K[]): void {
  for (const field of fields) Object.defineProperty(value, field, { get: () => run.value[field], enumerable: true, configurable: true });
}

// Whether a transaction is a key a layer may leave pending: typed or deleted text with no
// effects and no line break typed (a replacement mapped over one would have to move to the
// editor's direct set).
export function deferrableKey(tr: Transaction): boolean {
  if (!tr.docChanged || tr.effects.length > 0 || tr.reconfigured || !(tr.isUserEvent("input.type") || tr.isUserEvent("delete")) || tr.isUserEvent("input.type.compose")) return false;
  let breaks = false;
  tr.changes.iterChanges((_fromA, _toA, _fromB, _toB, inserted) => void (breaks ||= inserted.lines > 1));
  return !breaks;
}

// Whether an update's transactions bring the layers' drawings up to date.
export const settles = (transactions: readonly Transaction[]) => transactions.some((tr) => tr.effects.some((effect) => effect.is(settleLayers)));

// Each layer says whether a state holds a value of it left pending.
export const pendingLayers = Facet.define<(state: EditorState) => boolean>();

export function hasPending(state: EditorState): boolean {
  return state.facet(pendingLayers).some((pending) => pending(state));
}

// Brings the layers' drawings up to date now, for whatever needs them before the follow-up.
export function settleRendering(view: EditorView): void {
  if (hasPending(view.state)) view.dispatch({ effects: settleLayers.of(null) });
}

// Sends `settleLayers` after the next paint: a frame callback, then a task (a microtask would
// still run before the paint).
export const layerSettler = ViewPlugin.fromClass(
  class {
    private frame = -1;
    private timer: ReturnType<typeof setTimeout> | null = null;
    constructor(private readonly view: EditorView) {
      this.check();
    }
    update() {
      this.check();
    }
    destroy() {
      if (this.frame >= 0) cancelAnimationFrame(this.frame);
      if (this.timer !== null) clearTimeout(this.timer);
    }
    private check() {
      if (this.frame >= 0 || this.timer !== null || !hasPending(this.view.state)) return;
      const run = () => {
        this.timer = null;
        settleRendering(this.view);
      };
      if (typeof requestAnimationFrame !== "function") {
        this.timer = setTimeout(run, 0);
        return;
      }
      this.frame = requestAnimationFrame(() => {
        this.frame = -1;
        this.timer = setTimeout(run, 0);
      });
    }
  },
);
