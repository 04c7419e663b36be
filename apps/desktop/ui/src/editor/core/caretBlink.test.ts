import { EditorState } from "@codemirror/state";
import { drawSelection, EditorView } from "@codemirror/view";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { caretBlink, caretHiddenClass } from "./caretBlink";

// The caret layer measures where the caret is, which jsdom has no boxes for.
Range.prototype.getClientRects = () => [] as unknown as DOMRectList;

let view: EditorView | null = null;

function open(focused: boolean, blinkRate = 1200): { view: EditorView; hidden: () => boolean } {
  view = new EditorView({
    parent: document.body,
    state: EditorState.create({ doc: "some prose here", extensions: [drawSelection({ cursorBlinkRate: blinkRate }), caretBlink] }),
  });
  Object.defineProperty(view, "hasFocus", { get: () => focused });
  // Started again as the editor would on focus, now that the stand-in focus is in place.
  view.dispatch({ selection: { anchor: 0 } });
  const layer = view.scrollDOM.querySelector(".cm-cursorLayer")!;
  return { view, hidden: () => layer.classList.contains(caretHiddenClass) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  view?.destroy();
  view = null;
  vi.useRealTimers();
});

describe("the caret's blink by a timed class", () => {
  it("hides and shows the caret each half period, and shows it at once when the caret moves", () => {
    const { view, hidden } = open(true);
    expect(hidden()).toBe(false);
    vi.advanceTimersByTime(599);
    expect(hidden()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(hidden()).toBe(true);
    vi.advanceTimersByTime(600);
    expect(hidden()).toBe(false);
    vi.advanceTimersByTime(600);
    expect(hidden()).toBe(true);
    // A move shows it and starts the period over.
    view.dispatch({ selection: { anchor: 4 } });
    expect(hidden()).toBe(false);
    vi.advanceTimersByTime(599);
    expect(hidden()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(hidden()).toBe(true);
  });

  it("keeps the caret shown while keys come faster than half a period", () => {
    const { view, hidden } = open(true);
    for (let key = 1; key <= 10; key++) {
      vi.advanceTimersByTime(400);
      view.dispatch({ selection: { anchor: key } });
      expect(hidden()).toBe(false);
    }
  });

  it.each([
    ["an editor without focus", false, 1200],
    ["a blink rate of zero", true, 0],
  ])("never hides the caret in %s", (_name, focused, rate) => {
    const { hidden } = open(focused, rate);
    vi.advanceTimersByTime(5000);
    expect(hidden()).toBe(false);
  });

  it("leaves the layer shown and no timer behind when the editor goes", () => {
    const { view, hidden } = open(true);
    vi.advanceTimersByTime(600);
    expect(hidden()).toBe(true);
    view.destroy();
    expect(hidden()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });
});
