// The caret's blink in Visual mode, timed here instead of by the editor's CSS animation. While
// that animation runs, WebKit lays out again much of the drawn text (formulas, chips) each time
// the caret moves, about a millisecond per key on a long paper; a class switched every half
// period costs a layout only when it switches, and never while keys come faster than that.
//
//   selection set / focus ──► shown ──(half period)──► hidden ──(half period)──► shown ...
import { ViewPlugin, type EditorView, type ViewUpdate } from "@codemirror/view";

export const caretHiddenClass = "cm-visual-caret-hidden";

// The editor writes the blink period it is configured with on the layer, for its animation.
function period(layer: HTMLElement): number {
  const duration = layer.style.animationDuration;
  const value = parseFloat(duration);
  if (!(value > 0)) return 0;
  return duration.endsWith("ms") ? value : value * 1000;
}

export const caretBlink = ViewPlugin.fromClass(
  class {
    private timer: ReturnType<typeof setTimeout> | null = null;
    private layer: HTMLElement | null = null;

    constructor(readonly view: EditorView) {
      this.restart();
    }

    update(update: ViewUpdate): void {
      if (update.focusChanged || update.transactions.some((tr) => tr.selection)) this.restart();
    }

    private findLayer(): HTMLElement | null {
      if (!this.layer || !this.layer.isConnected) this.layer = this.view.scrollDOM.querySelector<HTMLElement>(":scope > .cm-cursorLayer");
      return this.layer;
    }

    // Shown at once, as the editor's animation starts over on each selection.
    private restart(): void {
      if (this.timer !== null) clearTimeout(this.timer);
      this.timer = null;
      const layer = this.findLayer();
      if (!layer) return;
      if (layer.classList.contains(caretHiddenClass)) layer.classList.remove(caretHiddenClass);
      const half = period(layer) / 2;
      if (half <= 0 || !this.view.hasFocus) return;
      const tick = () => {
        layer.classList.toggle(caretHiddenClass);
        this.timer = setTimeout(tick, half);
      };
      this.timer = setTimeout(tick, half);
    }

    destroy(): void {
      if (this.timer !== null) clearTimeout(this.timer);
      this.layer?.classList.remove(caretHiddenClass);
    }
  },
);
