import type { EditorState, StateEffectType } from "@codemirror/state";
import { type EditorView, ViewPlugin } from "@codemirror/view";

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
