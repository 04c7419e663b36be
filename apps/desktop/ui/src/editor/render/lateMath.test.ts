import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EditorView } from "@codemirror/view";
import { displayHeight, drawDisplay, drawLater, drawsLate, waitingFormulas } from "./lateMath";
import { lateWidth, MathWidget } from "./mathWidget";

type Request = { read(view: EditorView): unknown; write?(value: unknown, view: EditorView): void };

// A view of 100 lines 20 px high, 10 characters each, showing pixels 400 to 800 (lines 20 to
// 40), whose measuring is run by hand.
function fakeView(inView = true) {
  const requests: Request[] = [];
  const scrollDOM = document.createElement("div");
  scrollDOM.getBoundingClientRect = () => ({ top: 0, bottom: 400 }) as DOMRect;
  const view = {
    inView,
    scrollDOM,
    contentDOM: document.createElement("div"),
    viewState: {
      pixelViewport: { top: 400, bottom: 800 },
      docHeight: 2000,
      lineBlockAtHeight: (height: number) => {
        const line = Math.min(99, Math.floor(height / 20));
        return { from: line * 10, to: line * 10 + 9 };
      },
    },
    requestMeasure: (request?: Request) => {
      if (request) requests.push(request);
    },
  } as unknown as EditorView;
  const measure = () => {
    for (const request of requests.splice(0)) {
      const value = request.read(view);
      request.write?.(value, view);
    }
  };
  return { view, scrollDOM, measure };
}

// A box at `top` (client pixels, the view's scroller starts at 0), attached to the page.
function box(top: number) {
  const element = document.createElement("span");
  element.getBoundingClientRect = () => ({ top, bottom: top + 20 }) as DOMRect;
  document.body.append(element);
  const fill = vi.fn();
  return { element, fill };
}

describe("late formulas", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    document.body.replaceChildren();
  });

  it.each([
    ["in the visible lines", 300, true, false],
    ["within the margin kept near them", 180, true, false],
    ["far above them", 20, true, true],
    ["far below them", 900, true, true],
    ["in a view out of sight", 900, false, false],
  ])("a formula %s waits: %#", (_name, pos, inView, late) => {
    expect(drawsLate(fakeView(inView).view, pos)).toBe(late);
  });

  it("fills the boxes that are in sight when measured, the rest once scrolling pauses", () => {
    const { view, measure } = fakeView();
    const seen = box(100);
    const below = box(1500);
    const gone = box(-900);
    drawLater(view, seen.element, seen.fill);
    drawLater(view, below.element, below.fill);
    drawLater(view, gone.element, gone.fill);
    gone.element.remove();
    measure();
    expect(seen.fill).toHaveBeenCalledTimes(1);
    expect(below.fill).not.toHaveBeenCalled();
    expect(waitingFormulas(view)).toBe(1);
    vi.advanceTimersByTime(100);
    expect(below.fill).not.toHaveBeenCalled();
    vi.runAllTimers();
    expect(below.fill).toHaveBeenCalledTimes(1);
    expect(gone.fill).not.toHaveBeenCalled();
    expect(seen.fill).toHaveBeenCalledTimes(1);
    expect(waitingFormulas(view)).toBe(0);
  });

  it("waits with the rest while the text or the selection keeps changing", () => {
    const { view, measure } = fakeView();
    const below = box(1500);
    drawLater(view, below.element, below.fill);
    measure();
    for (let key = 0; key < 5; key++) {
      (view as unknown as { state: object }).state = {};
      vi.advanceTimersByTime(300);
    }
    expect(below.fill).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1000);
    expect(below.fill).toHaveBeenCalledTimes(1);
  });

  it("fills a waiting box that a scroll brings in sight at the next measure", () => {
    const { view, scrollDOM, measure } = fakeView();
    let top = 1500;
    const late = box(0);
    late.element.getBoundingClientRect = () => ({ top, bottom: top + 20 }) as DOMRect;
    drawLater(view, late.element, late.fill);
    measure();
    expect(late.fill).not.toHaveBeenCalled();
    top = 200;
    scrollDOM.dispatchEvent(new Event("scroll"));
    measure();
    expect(late.fill).toHaveBeenCalledTimes(1);
  });
});

describe("late display formulas", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    document.body.replaceChildren();
  });

  // A display box at `top` whose fill draws a formula `height` pixels high.
  function displayBox(top: number, height: number) {
    const { element } = box(top);
    const fill = vi.fn(() => {
      const formula = document.createElement("span");
      formula.getBoundingClientRect = () => ({ top, bottom: top + height, height }) as DOMRect;
      element.replaceChildren(formula);
    });
    return { element, fill };
  }

  it.each([
    ["out of sight waits as an empty block of the guessed height", true, "55px", 0],
    ["in sight is drawn at once", false, "", 1],
  ])("a display formula %s", (_name, late, height, fills) => {
    const { view } = fakeView();
    const shown = displayBox(100, 30);
    drawDisplay(view, shown.element, `guess${fills}|x|`, 55, late, shown.fill);
    expect(shown.fill).toHaveBeenCalledTimes(fills);
    expect(shown.element.style.height).toBe(height);
    expect(shown.element.classList.contains("cm-math-late-display")).toBe(late);
  });

  it("fills an empty block in sight at the next measure, then sizes blocks from the heights measured", () => {
    const { view, measure } = fakeView();
    const shown = displayBox(100, 73);
    drawDisplay(view, shown.element, "cached|\\int f|", 40, true, shown.fill);
    measure();
    expect(shown.fill).toHaveBeenCalledTimes(1);
    // Its height is read in the pass after the fill (the editor runs both in one measure).
    measure();
    expect(shown.element.getAttribute("style")).toBeNull();
    expect(shown.element.getAttribute("class")).toBeNull();
    // The same formula, another of its kind, and a formula of another kind.
    expect(displayHeight("cached|\\int f|", 40)).toBe(73);
    expect(displayHeight("cached|\\sum g|", 40)).toBe(73);
    expect(displayHeight("other|\\int f|", 40)).toBe(40);
    const again = displayBox(1500, 73);
    drawDisplay(view, again.element, "cached|\\int f|", 40, true, again.fill);
    expect(again.element.style.height).toBe("73px");
  });

  it.each([
    ["far below the visible lines", 900, true],
    ["in the visible lines", 300, false],
  ])("a display math widget built %s is late: %s", (_name, at, late) => {
    const { view } = fakeView();
    const element = new MathWidget("x^2", true, null, {}, "", null, false, false, at).toDOM(view);
    expect(element.querySelector(".cm-math-late-display") !== null).toBe(late);
    expect(element.querySelector(".katex") !== null).toBe(!late);
  });
});

describe("lateWidth", () => {
  it.each([
    ["x", 0.62],
    ["", 0.6],
    ["a_{12}^2 + b^2 = c_{12}", 0.62 * 5 + 0.45 * 6],
    ["\\alpha+\\beta", 0.62 * 3],
    ["x".repeat(200), 40],
  ])("gives %s about %f em", (latex, width) => {
    expect(lateWidth(latex)).toBeCloseTo(width, 5);
  });
});
