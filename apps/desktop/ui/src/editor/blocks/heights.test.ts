import type { WidgetType } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { widgetOwners } from "./focus";
import { rememberHeight } from "./heights";
import { blocksContext, blocksView, destroyBlocksViews, lines } from "./testing";
import { BlockHeadWidget, EquationWidget, type BlockRuntime } from "./widgets";

afterEach(destroyBlocksViews);
afterEach(() => vi.restoreAllMocks());

const runtime = {} as BlockRuntime;
// Each case draws in its own indentation, so that the kinds it learns stay its own.
const equation = (indent: string, latex: string, over: { editing?: boolean; selected?: boolean; lines?: number } = {}) =>
  new EquationWidget(runtime, indent, latex, null, false, over.editing ?? false, over.selected ?? false, over.lines ?? 1, "");

describe("estimated heights of block widgets", () => {
  it.each<[string, (indent: string) => { drawn: [EquationWidget, number][]; asked: EquationWidget; expected: number }]>([
    ["guesses before any of its kind was drawn", (indent) => ({ drawn: [], asked: equation(indent, "x", { lines: 3 }), expected: 90 })],
    ["takes the height of its kind once one was drawn", (indent) => ({ drawn: [[equation(indent, "a"), 82]], asked: equation(indent, "b"), expected: 82 })],
    ["takes the mean of its kind", (indent) => ({ drawn: [[equation(indent, "a"), 60], [equation(indent, "b"), 80]], asked: equation(indent, "c"), expected: 70 })],
    ["takes its own drawn height before its kind's", (indent) => ({ drawn: [[equation(indent, "a"), 60], [equation(indent, "b"), 100]], asked: equation(indent, "b"), expected: 100 })],
    ["keeps it when the caret selects it", (indent) => ({ drawn: [[equation(indent, "a"), 60], [equation(indent, "b"), 100]], asked: equation(indent, "b", { selected: true }), expected: 100 })],
    ["does not take it while it is edited, drawn otherwise", (indent) => ({ drawn: [[equation(indent, "a"), 100]], asked: equation(indent, "a", { editing: true }), expected: 44 })],
    ["ignores a drawing of no height", (indent) => ({ drawn: [[equation(indent, "a"), 0]], asked: equation(indent, "a"), expected: 44 })],
    ["follows a later drawing of the same widget", (indent) => ({ drawn: [[equation(indent, "a"), 60], [equation(indent, "a"), 64]], asked: equation(indent, "a"), expected: 64 })],
  ])("%s", (_name, make) => {
    const indent = `--b-list:${Math.random()}`;
    const { drawn, asked, expected } = make(indent);
    for (const [widget, height] of drawn) rememberHeight(widget, height);
    expect(asked.estimatedHeight).toBe(expected);
  });

  it("keeps kinds of widget apart", () => {
    const indent = `--b-list:${Math.random()}`;
    rememberHeight(equation(indent, "a"), 90);
    const head = new BlockHeadWidget(runtime, indent, "table", "Table", null, "c", null, true, false, false, null);
    expect(head.estimatedHeight).toBe(34);
  });
});

describe("heights read from the drawing", () => {
  // The layout is faked: each block widget is as high as the table says for its class.
  const fakeLayout = (heights: Record<string, number>) =>
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const height = Object.entries(heights).find(([name]) => this.classList.contains(name))?.[1] ?? 0;
      return { x: 0, y: 0, top: 0, left: 0, bottom: height, right: 100, width: 100, height, toJSON: () => ({}) } as DOMRect;
    });

  it("gives a figure the caret selects the height it was drawn at, not the guess for a picture not loaded", () => {
    const doc = lines("Before.", "\\begin{figure}", "  \\includegraphics{plot-heights.png}", "  \\caption{Drawn}", "\\end{figure}", "After.");
    const view = blocksView(doc, blocksContext(true));
    fakeLayout({ "cm-block-figure": 80 });
    view.dispatch({ selection: { anchor: doc.length } });
    // The editor's measuring, as it runs before the next paint.
    (view as unknown as { measure(): void }).measure();
    const drawn = [...view.contentDOM.querySelectorAll<HTMLElement>(".cm-block-figure")].map((element) => widgetOwners.get(element) as WidgetType);
    expect(drawn).toHaveLength(1);
    view.dispatch({ selection: { anchor: doc.indexOf("\\begin{figure}"), head: doc.indexOf("After.") - 1 } });
    const selected = widgetOwners.get(view.contentDOM.querySelector<HTMLElement>(".cm-block-figure")!) as WidgetType;
    expect(selected).not.toBe(drawn[0]);
    expect(selected.estimatedHeight).toBe(80);
  });
});
