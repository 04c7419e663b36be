// The caret's blink in Blocks and Visual modes, timed here instead of by the editor's CSS
// animation. While that animation runs, WebKit lays out again much of the drawn text (formulas,
// chips, widgets) each time the caret moves, about a millisecond per key on a long paper; a
// class switched every half period costs a layout only when it switches, and never while keys
// come faster than that.
//
//   selection set / focus ──► shown ──(half period)──► hidden ──(half period)──► shown ...
import type { Extension } from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";

export const caretHiddenClass = "cm-caret-hidden";

// The editor writes the blink period it is configured with on the layer, for its animation.
function period(layer: HTMLElement): number {
  const duration = layer.style.animationDuration;
  const value = parseFloat(duration);
  if (!(value > 0)) return 0;
  return duration.endsWith("ms") ? value : value * 1000;
}

const blinker = ViewPlugin.fromClass(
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

// The editor names its animation on the layer itself and starts it on each move, focused or
// not, hence the weight.
const timedCaretTheme = EditorView.theme({
  "&.cm-timed-caret > .cm-scroller > .cm-cursorLayer": { animation: "none !important" },
  "&.cm-timed-caret.cm-focused > .cm-scroller > .cm-cursorLayer.cm-caret-hidden": { visibility: "hidden" },
});

export const caretBlink: Extension = [blinker, EditorView.editorAttributes.of({ class: "cm-timed-caret" }), timedCaretTheme];
