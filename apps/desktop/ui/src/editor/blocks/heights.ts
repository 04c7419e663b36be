// Drawn heights of block widgets, remembered for the next estimate. The editor places a widget
// it has not drawn at its estimated height and measures again when the drawing differs; a
// widget made anew (a caret move that selects a figure, a drawn window that left its block
// and came back) has lost the height the editor measured.
import type { EditorView } from "@codemirror/view";
import { widgetOwners } from "./focus";

export interface MeasuredWidget {
  // What decides the widget's height, drawing state such as a selection aside; null when
  // only its kind is known.
  heightKey(): string | null;
  // Widgets of one kind are drawn about as high as each other.
  heightKind(): string;
}

// Heights by widget class, then key.
const exact = new WeakMap<object, Map<string, number>>();
// The running mean of a kind's drawn heights, by widget class, then kind.
const kinds = new WeakMap<object, Map<string, { mean: number; count: number }>>();

const exactLimit = 4000;
// Later drawings weigh at least this much in the mean, so that a change of theme or of the
// editor's width shows in it soon.
const meanWindow = 16;

function table<V>(tables: WeakMap<object, Map<string, V>>, widget: MeasuredWidget): Map<string, V> {
  let map = tables.get(widget.constructor);
  if (!map) tables.set(widget.constructor, (map = new Map()));
  return map;
}

export function rememberHeight(widget: MeasuredWidget, height: number): void {
  if (!(height > 0)) return;
  const key = widget.heightKey();
  if (key !== null) {
    const heights = table(exact, widget);
    if (heights.get(key) !== height) {
      heights.delete(key);
      heights.set(key, height);
      if (heights.size > exactLimit) heights.delete(heights.keys().next().value!);
    }
  }
  const stats = table(kinds, widget);
  const kind = widget.heightKind();
  const entry = stats.get(kind);
  if (!entry) stats.set(kind, { mean: height, count: 1 });
  else {
    entry.count = Math.min(meanWindow, entry.count + 1);
    entry.mean += (height - entry.mean) / entry.count;
  }
}

// The height a widget with this one's key was drawn at.
export function drawnHeight(widget: MeasuredWidget): number | undefined {
  const key = widget.heightKey();
  return key === null ? undefined : exact.get(widget.constructor)?.get(key);
}

// About the height of the widgets of its kind drawn so far.
export function kindHeight(widget: MeasuredWidget): number | undefined {
  const mean = kinds.get(widget.constructor)?.get(widget.heightKind())?.mean;
  return mean === undefined ? undefined : Math.round(mean);
}

function measured(value: unknown): value is MeasuredWidget {
  return typeof (value as Partial<MeasuredWidget> | undefined)?.heightKey === "function";
}

const requests = new WeakMap<EditorView, { read: (view: EditorView) => void }>();

// Reads the heights of the block widgets drawn in `view` in the editor's next measuring, when
// its layout is fresh; asked for by a widget as it is drawn, so that typing in prose, which
// draws none, reads nothing.
export function measureDrawn(view: EditorView): void {
  let request = requests.get(view);
  if (!request) requests.set(view, (request = { read: readDrawn }));
  view.requestMeasure(request);
}

function readDrawn(view: EditorView): void {
  for (let child = view.contentDOM.firstElementChild; child; child = child.nextElementSibling) {
    const owner = widgetOwners.get(child as HTMLElement);
    if (measured(owner)) rememberHeight(owner, (child as HTMLElement).getBoundingClientRect().height);
  }
}
