import { EditorSelection, EditorState } from "@codemirror/state";
import { Decoration, EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { latexSupport } from "../grammar/language";
import { parsedState } from "../testing";
import { drawnWindows, setWithin } from "./drawnPart";
import { createVisualMode } from "./mode";

const views: EditorView[] = [];
afterEach(() => {
  while (views.length) views.pop()!.destroy();
});

describe("the part of a set given for the drawn lines", () => {
  const hide = Decoration.replace({});
  const mark = Decoration.mark({ class: "m" });
  // Overlapping marks land in more than one layer of the set.
  const set = Decoration.set(
    [hide.range(0, 2), mark.range(3, 40), mark.range(5, 8), hide.range(20, 21), mark.range(24, 26), hide.range(50, 52), hide.range(90, 95)],
    true,
  );
  const spans = (windows: { from: number; to: number }[]) => {
    const out: string[] = [];
    setWithin(set, windows).between(0, 100, (from, to) => void out.push(`${from}-${to}`));
    return out.sort();
  };
  it.each([
    ["one window", [{ from: 19, to: 25 }], ["20-21", "24-26", "3-40"]],
    ["a range over two windows, once", [{ from: 4, to: 6 }, { from: 30, to: 60 }], ["3-40", "5-8", "50-52"]],
    ["ranges touching a window's ends", [{ from: 52, to: 90 }], ["50-52", "90-95"]],
    ["nothing in the gaps", [{ from: 60, to: 80 }], []],
  ])("%s", (_name, windows, expected) => {
    expect(spans(windows)).toEqual(expected.sort());
  });

  const noWrap = Decoration.mark({ class: "cm-nowrap", inclusive: true });
  it.each([
    ["one inside another as the outer one", [noWrap.range(10, 30), noWrap.range(12, 20)], ["nowrap 10-30"]],
    ["two that partly overlap as their union", [noWrap.range(10, 20), noWrap.range(15, 30), noWrap.range(28, 35)], ["nowrap 10-35"]],
    ["two that only touch apart", [noWrap.range(10, 20), noWrap.range(20, 30)], ["nowrap 10-20", "nowrap 20-30"]],
    ["other marks over the same text as they are", [noWrap.range(10, 20), mark.range(12, 25), noWrap.range(15, 18)], ["m 12-25", "nowrap 10-20"]],
  ])("draws no-wrap marks %s", (_name, ranges, expected) => {
    const out: string[] = [];
    setWithin(Decoration.set(ranges, true), [{ from: 0, to: 100 }], true).between(0, 100, (from, to, value) => void out.push(`${String(value.spec.class).replace("cm-", "")} ${from}-${to}`));
    expect(out.sort()).toEqual(expected);
  });

  it("keeps the lines of each selection end beside the viewport", () => {
    const doc = Array.from({ length: 2000 }, (_, n) => `line ${n} of the text`).join("\n");
    const state = EditorState.create({ doc, selection: EditorSelection.create([EditorSelection.range(doc.length - 3, doc.length - 1), EditorSelection.cursor(30000)]), extensions: EditorState.allowMultipleSelections.of(true) });
    const windows = drawnWindows(state, { from: 0, to: 500 });
    for (const pos of [0, 500, 30000, doc.length - 3, doc.length]) expect(windows.some((window) => window.from <= pos && pos <= window.to)).toBe(true);
    expect(windows.some((window) => window.from <= 20000 && 20000 <= window.to)).toBe(false);
  });

  it("draws a far line holding the caret with its markup hidden", () => {
    const lines = Array.from({ length: 3000 }, (_, n) => `Line ${n} has \\emph{stress} here.`);
    const doc = lines.join("\n\n");
    const mode = createVisualMode({ context: () => ({ macros: {}, definitions: new Map(), acronyms: new Map(), citation: () => null, citations: () => null, label: () => null }) });
    const state = parsedState({ doc, selection: EditorSelection.cursor(doc.length - 3), extensions: [latexSupport(), mode.extension] });
    const view = new EditorView({ state, parent: document.body });
    views.push(view);
    const texts = [...view.contentDOM.querySelectorAll(".cm-line")].map((line) => line.textContent);
    expect(texts).toContain("Line 0 has stress here.");
    expect(texts).toContain("Line 2999 has stress here.");
  });

  it("draws the whole of a long far paragraph holding the caret with its markup hidden", () => {
    // One paragraph of joined lines, far longer than the slack kept around the caret's line.
    const paragraph = Array.from({ length: 500 }, (_, n) => `Line ${n} has \\emph{stress} here.`).join("\n");
    const doc = `${Array.from({ length: 3000 }, (_, n) => `Opening ${n}.`).join("\n\n")}\n\n${paragraph}`;
    const mode = createVisualMode({ context: () => ({ macros: {}, definitions: new Map(), acronyms: new Map(), citation: () => null, citations: () => null, label: () => null }) });
    const state = parsedState({ doc, selection: EditorSelection.cursor(doc.length - 3), extensions: [latexSupport(), mode.extension, EditorView.lineWrapping] });
    const view = new EditorView({ state, parent: document.body });
    views.push(view);
    const drawn = [...view.contentDOM.querySelectorAll(".cm-line")].map((line) => line.textContent ?? "").filter((text) => text.includes("has stress"));
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.join(" ")).toContain("Line 0 has stress here. Line 1 has stress here.");
    expect(drawn.join(" ")).not.toContain("\\emph");
  });
});
