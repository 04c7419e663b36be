import type { EditorState, StateEffect, StateEffectType } from "@codemirror/state";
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
export function idleWork(due: (state: EditorState) => boolean, effect: StateEffectType<null>, schedule: (run: () => void) => () => void = requestIdle) {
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
        if (this.cancel || !due(this.view.state)) return;
        this.cancel = schedule(() => {
          this.cancel = null;
          if (due(this.view.state)) this.view.dispatch({ effects: effect.of(null) });
        });
      }
    },
  );
}

// Sends `effect` before the next paint (not from inside the editor's update) when an update
// that `when` picks (by default a moved viewport) leaves `due` true. `note` sees every update.
export function viewportWork(
  due: (view: EditorView) => boolean,
  effect: (view: EditorView) => StateEffect<unknown>,
  { when = (update: ViewUpdate) => update.viewportChanged, note }: { when?: (update: ViewUpdate) => boolean; note?: (view: EditorView) => void } = {},
) {
  return ViewPlugin.fromClass(
    class {
      private pending = false;
      private gone = false;
      constructor(private readonly view: EditorView) {
        note?.(view);
      }
      destroy() {
        this.gone = true;
      }
      update(update: ViewUpdate) {
        note?.(this.view);
        if (this.pending || !when(update) || !due(this.view)) return;
        this.pending = true;
        queueMicrotask(() => {
          this.pending = false;
          if (!this.gone && due(this.view)) this.view.dispatch({ effects: effect(this.view) });
        });
      }
    },
  );
}
