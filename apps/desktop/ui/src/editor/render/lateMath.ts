// Formulas drawn late: the editor draws lines well beyond the visible part, and a formula
// built there while a scroll draws new lines goes in as an empty box of about its size. The
// editor's measuring fills each box that comes in sight before the frame is painted (as it
// draws, or as a scroll moves it in); the rest are filled in slices once scrolling has paused.
// A scroll frame then builds, styles and lays out only the formulas the reader sees.
import type { EditorView } from "@codemirror/view";

type Fill = () => void;
type Late = { element: HTMLElement; fill: Fill };

// Pixels beyond the visible part within which a formula is drawn at once, and within which
// it counts as in sight when the boxes are measured.
const nearPx = 60;
const slack = 60;
// Time for one slice of the filling once scrolling has paused, and the pause.
const sliceMs = 10;
const pauseMs = 400;

const waiting = new WeakMap<EditorView, Late[]>();
const timers = new WeakMap<EditorView, { timer: ReturnType<typeof setTimeout>; state: unknown }>();
const requestKeys = new WeakMap<EditorView, object>();
const listened = new WeakSet<EditorView>();

type Band = { top: number; bottom: number };
const sights = new WeakMap<EditorView, { band: Band; from: number; to: number }>();

// The positions near the visible part, from the editor's last reading of its visible pixels
// and its height map (the view's own readers refuse while it draws; these read no layout).
// Unknown: null, and formulas are drawn at once.
type Sight = { pixelViewport?: Band; docHeight?: number; lineBlockAtHeight?(height: number): { from: number; to: number } };
function nearSight(view: EditorView): { from: number; to: number } | null {
  const state = (view as unknown as { viewState?: Sight }).viewState;
  const band = state?.pixelViewport;
  if (!state || !band || !(band.bottom > band.top) || typeof state.lineBlockAtHeight !== "function" || !view.inView) return null;
  const known = sights.get(view);
  if (known && known.band === band) return known;
  const height = state.docHeight ?? 0;
  const top = Math.max(0, Math.min(height, band.top - nearPx));
  const bottom = Math.max(0, Math.min(height, band.bottom + nearPx));
  const found = { band, from: state.lineBlockAtHeight(top).from, to: state.lineBlockAtHeight(bottom).to };
  sights.set(view, found);
  return found;
}

// Whether a formula built at `pos` may wait: it lies outside the lines near the visible part.
// A guess that is off by a little is caught when the boxes are measured.
export function drawsLate(view: EditorView, pos: number): boolean {
  const near = nearSight(view);
  return near !== null && (pos < near.from || pos > near.to);
}

// `element` stays an empty box until `fill` draws its contents.
export function drawLater(view: EditorView, element: HTMLElement, fill: Fill): void {
  let list = waiting.get(view);
  if (!list) waiting.set(view, (list = []));
  list.push({ element, fill });
  if (!listened.has(view)) {
    listened.add(view);
    view.scrollDOM.addEventListener("scroll", () => {
      if (waiting.has(view)) measureLater(view);
    }, { passive: true });
  }
  measureLater(view);
}

function measureLater(view: EditorView): void {
  let key = requestKeys.get(view);
  if (!key) requestKeys.set(view, (key = {}));
  view.requestMeasure({ key, read: inSight, write: fillInSight });
  fillAfterPause(view);
}

// A pause in scrolling and in editing alike: the slices wait while keys are pressed.
function fillAfterPause(view: EditorView, delay = pauseMs): void {
  clearTimeout(timers.get(view)?.timer);
  timers.set(view, { timer: setTimeout(() => fillRest(view), delay), state: view.state });
}

function inSight(view: EditorView): Late[] {
  const list = waiting.get(view);
  if (!list) return [];
  const box = view.scrollDOM.getBoundingClientRect();
  const top = Math.max(box.top, 0) - slack;
  const bottom = Math.min(box.bottom, window.innerHeight || box.bottom) + slack;
  const now: Late[] = [];
  const rest: Late[] = [];
  for (const late of list) {
    if (!late.element.isConnected) continue;
    const rect = late.element.getBoundingClientRect();
    (rect.bottom >= top && rect.top <= bottom ? now : rest).push(late);
  }
  if (rest.length > 0) waiting.set(view, rest);
  else waiting.delete(view);
  return now;
}

function fillInSight(now: Late[], view: EditorView): void {
  for (const late of now) late.fill();
  // Measured again in this same pass, as their lines may have grown.
  if (now.length > 0) view.requestMeasure();
}

function fillRest(view: EditorView): void {
  const armed = timers.get(view);
  timers.delete(view);
  const list = waiting.get(view);
  if (!list) return;
  if (armed && armed.state !== view.state) return fillAfterPause(view);
  const start = performance.now();
  let filled = 0;
  while (list.length > 0 && performance.now() - start < sliceMs) {
    const late = list.shift()!;
    if (!late.element.isConnected) continue;
    late.fill();
    filled++;
  }
  if (list.length === 0) waiting.delete(view);
  else fillAfterPause(view, 0);
  if (filled > 0) {
    // Laid out in this task, not in the next frame's measuring, which then only reads heights.
    void view.contentDOM.getBoundingClientRect();
    view.requestMeasure();
  }
}

// Display formulas out of sight wait as empty blocks of the height they will have, so that
// filling one moves neither the height map nor the text in sight: the height the same formula
// had when last measured, else the mean of those of its kind measured, else the caller's guess.
// Keys are "kind|latex|macros".
const displayHeights = new Map<string, number>();
const kindHeights = new Map<string, { sum: number; count: number }>();
const unmeasured = new WeakMap<EditorView, { element: HTMLElement; key: string }[]>();
const measureKeys = new WeakMap<EditorView, object>();
const kindOf = (key: string) => key.slice(0, key.indexOf("|"));

export function displayHeight(key: string, guess: number): number {
  const kind = kindHeights.get(kindOf(key));
  return displayHeights.get(key) ?? (kind ? kind.sum / kind.count : guess);
}

// Reads the height of the drawn display formula in `element` at the next measuring.
export function measureDisplay(view: EditorView, element: HTMLElement, key: string): void {
  let list = unmeasured.get(view);
  if (!list) unmeasured.set(view, (list = []));
  list.push({ element, key });
  let request = measureKeys.get(view);
  if (!request) measureKeys.set(view, (request = {}));
  view.requestMeasure({
    key: request,
    read: () => {
      for (const { element, key } of unmeasured.get(view)?.splice(0) ?? []) {
        if (!element.isConnected) continue;
        // The formula's own block (KaTeX's display box) where the box holds it in a line.
        const height = (element.firstElementChild ?? element).getBoundingClientRect().height;
        if (!(height > 0)) continue;
        if (!displayHeights.has(key)) {
          const kind = kindHeights.get(kindOf(key)) ?? { sum: 0, count: 0 };
          kind.sum += height;
          kind.count++;
          kindHeights.set(kindOf(key), kind);
        }
        // Bounded: a long session of edits writes a key per version of each formula.
        if (displayHeights.size >= 4000) displayHeights.clear();
        displayHeights.set(key, height);
      }
    },
  });
}

// A display formula drawn at once (`late` false) or as an empty block filled later.
export function drawDisplay(view: EditorView, box: HTMLElement, key: string, guess: number, late: boolean, fill: Fill): void {
  if (!late) {
    fill();
    measureDisplay(view, box, key);
    return;
  }
  box.classList.add("cm-math-late-display");
  box.style.height = `${displayHeight(key, guess)}px`;
  drawLater(view, box, () => {
    box.classList.remove("cm-math-late-display");
    box.style.removeProperty("height");
    if (box.getAttribute("style") === "") box.removeAttribute("style");
    if (box.classList.length === 0) box.removeAttribute("class");
    fill();
    measureDisplay(view, box, key);
  });
}

// For tests: the formulas of `view` still waiting.
export function waitingFormulas(view: EditorView): number {
  return waiting.get(view)?.length ?? 0;
}
