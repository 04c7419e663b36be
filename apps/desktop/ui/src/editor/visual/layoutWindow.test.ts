import { ensureSyntaxTree } from "@codemirror/language";
import { EditorSelection, EditorState, type Transaction, type TransactionSpec } from "@codemirror/state";
import type { DecorationSet } from "@codemirror/view";
import { describe, expect, it } from "vitest";
import { latexSupport } from "../grammar/language";
import type { RenderContext } from "../render/context";
import { parsedState } from "../testing";
import { buildVisualDecorations } from "./decorations";
import { moveLayoutWindow, windowHolds } from "./layoutWindow";
import { createVisualMode, stableCarets } from "./mode";
import { buildVisualItems } from "./model";
import type { Range } from "./types";
import type { VisualActions } from "./widgets";

const rendering = { macros: {}, definitions: new Map(), acronyms: new Map(), citation: () => "[1]", citations: () => null, label: () => "1" } as unknown as RenderContext;

// Paragraphs of joined lines with markup, a folded comment run between some, a display formula now and then.
function paper(paragraphs: number): string {
  const out: string[] = [];
  for (let n = 0; n < paragraphs; n++) {
    out.push(`Paragraph ${n} starts with \\emph{stress}`, `and goes on over $x_${n}$ a second line`, "and ends on a third.");
    if (n % 7 === 3) out.push("% a remark", "% and another");
    if (n % 11 === 5) out.push("\\begin{equation}", `  a_${n} = b`, "\\end{equation}");
    out.push("");
  }
  return out.join("\n");
}

let ownField: ReturnType<typeof createVisualMode>["field"] | null = null;
function setup(doc: string, selection: EditorSelection) {
  const mode = createVisualMode({ context: () => rendering });
  ownField = mode.field;
  const state = parsedState({ doc, selection, extensions: [latexSupport(), mode.extension, EditorState.allowMultipleSelections.of(true)] });
  return { mode, state, window: (at: EditorState) => at.field(mode.layoutWindow!) };
}

const spans = (set: DecorationSet, windows?: readonly Range[]) => {
  const out: string[] = [];
  set.between(0, 1e9, (from, to, value) => {
    if (!windows || windows.some((window) => to >= window.from && from <= window.to)) out.push(`${from}-${to}:${value.spec.widget?.constructor.name ?? ""}${value.spec.block ? " block" : ""}`);
  });
  return out.sort();
};

// The part given to the editor is the field's whole layout set inside the windows, none of its
// ranges crosses a window's edge, and the windows hold every selection end.
function expectSound(at: EditorState, value: ReturnType<ReturnType<typeof setup>["window"]>, note: string): DecorationSet {
  const whole = at.field(ownField!).split.layout;
  const given = spans(value.part);
  const wanted = spans(whole, value.windows);
  expect({ missing: wanted.filter((span) => !given.includes(span)), extra: given.filter((span) => !wanted.includes(span)) }, `${note}: ${JSON.stringify(value.windows)}`).toEqual({ missing: [], extra: [] });
  whole.between(0, at.doc.length, (from, to) => {
    for (const window of value.windows) {
      if (window.from > 0 && from < window.from && to > window.from) throw new Error(`${note}: ${from}-${to} crosses the start of ${window.from}-${window.to}`);
      if (window.to < at.doc.length && from < window.to && to > window.to) throw new Error(`${note}: ${from}-${to} crosses the end of ${window.from}-${window.to}`);
    }
  });
  for (const range of at.selection.ranges) for (const end of [range.from, range.to]) expect(windowHolds(at.doc, value.windows, end, end), `${note}: selection end ${end}`).toBe(true);
  return whole;
}

describe("the window of Visual mode's layout set", () => {
  const doc = paper(600);
  const middle = doc.indexOf("Paragraph 300 ");
  const late = doc.indexOf("Paragraph 560 ");

  it.each<[string, EditorSelection, (state: EditorState) => TransactionSpec[], (state: EditorState, windows: readonly Range[]) => void]>([
    [
      "an edit far from the window moves it with the text",
      EditorSelection.single(middle),
      (state) => [{ changes: { from: 10, insert: "More words\nand a line\n\n" } }],
      (state, windows) => {
        expect(windows.some((window) => window.from <= 10)).toBe(true);
        const moved = state.doc.toString().indexOf("Paragraph 300 ");
        expect(windowHolds(state.doc, windows, moved, moved)).toBe(true);
      },
    ],
    [
      "a selection with ends far apart holds both ends and not the text between",
      EditorSelection.create([EditorSelection.range(middle, late)]),
      () => [],
      (_state, windows) => expect(windows.some((window) => window.from <= (middle + late) / 2 && window.to >= (middle + late) / 2)).toBe(false),
    ],
    [
      "several carets each hold their lines",
      EditorSelection.create([EditorSelection.cursor(middle), EditorSelection.cursor(late), EditorSelection.cursor(doc.length)]),
      (state) => [{ changes: state.selection.ranges.map((range) => ({ from: range.head, insert: "x" })) }],
      (_state, windows) => expect(windows.length).toBeGreaterThanOrEqual(2),
    ],
    [
      "a caret moved far takes the window along in the same transaction",
      EditorSelection.single(0),
      () => [{ selection: EditorSelection.cursor(late) }],
      (state, windows) => expect(windowHolds(state.doc, windows, late, late)).toBe(true),
    ],
    [
      "a text replaced whole takes the windows again instead of stretching them over it",
      EditorSelection.single(middle),
      (state) => [{ changes: { from: 0, to: state.doc.length, insert: `${doc}\nOne more line.` } }],
      (state, windows) => expect(windows.some((window) => window.from === 0 && window.to === state.doc.length)).toBe(false),
    ],
    [
      "the view's range moved by the effect",
      EditorSelection.single(0),
      () => [{ effects: moveLayoutWindow.of({ from: middle, to: middle + 2000 }) }],
      (state, windows) => {
        expect(windowHolds(state.doc, windows, middle, middle + 2000)).toBe(true);
        expect(windowHolds(state.doc, windows, late, late)).toBe(false);
      },
    ],
  ])("%s", (_name, selection, steps, check) => {
    const { state, window } = setup(doc, selection);
    let at = state;
    for (const spec of steps(at)) at = at.update(spec).state;
    const value = window(at);
    expect(value.windows.length).toBeGreaterThan(0);
    check(at, value.windows);
    const whole = expectSound(at, value, "after the steps");
    expect(value.part.size).toBeLessThan(whole.size);
  });

  it("gives a fold and a joined paragraph at a window's edge whole", () => {
    // One long paragraph and a long folded comment run, both far longer than the margin, next to the caret.
    const long = Array.from({ length: 900 }, (_, n) => `Joined line ${n} of one paragraph.`).join("\n");
    const comments = Array.from({ length: 900 }, (_, n) => `% remark ${n}`).join("\n");
    const text = `${paper(40)}\n${long}\n${comments}\nLast words.\n\n${paper(40)}`;
    const caret = text.indexOf("Last words.");
    const { state, window } = setup(text, EditorSelection.single(caret));
    const value = window(state);
    expectSound(state, value, "at the fold");
    // Both run far past the margin around the caret and the text's start.
    const inside = (from: number, to: number) => value.windows.some((range) => range.from <= from && range.to >= to);
    expect(inside(text.indexOf("Joined line 0 "), text.indexOf("\n% remark 0"))).toBe(true);
    expect(inside(text.indexOf("% remark 0"), caret)).toBe(true);
  });

  it("gives the field's whole set inside the window, and that set a whole drawing's, after random edits, caret moves and window moves", { timeout: 60000 }, () => {
    const { state, window } = setup(paper(300), EditorSelection.single(0));
    let seed = 11;
    const random = () => ((seed = (seed * 48271) % 2147483647) / 2147483647);
    const words = ["word ", "\n", "\n\n", "% note\n", "\\emph{x}", "$y$", "", "\\begin{equation}\na\n\\end{equation}\n"];
    let at = state;
    const apply = (spec: TransactionSpec): Transaction => {
      const tr = at.update(spec);
      at = tr.state;
      return tr;
    };
    for (let round = 0; round < 60; round++) {
      const length = at.doc.length;
      const pos = Math.floor(random() * length);
      const word = words[Math.floor(random() * words.length)]!;
      const to = word === "" ? Math.min(length, pos + 1 + Math.floor(random() * 20)) : pos;
      // Edits mostly at the caret, some far from it.
      const caret = at.selection.main.head;
      const from = round % 3 === 0 ? pos : Math.min(caret, length);
      apply({ changes: { from, to: word === "" ? Math.min(length, from + (to - pos)) : from, insert: word }, selection: round % 3 === 0 ? undefined : EditorSelection.cursor(from + word.length), userEvent: word === "" ? "delete" : "input.type" });
      if (round % 4 === 1) apply({ effects: moveLayoutWindow.of({ from: Math.floor(random() * at.doc.length), to: Math.min(at.doc.length, Math.floor(random() * at.doc.length) + 3000) }) });
      if (round % 5 === 2) apply({ selection: EditorSelection.cursor(Math.floor(random() * at.doc.length)) });
      expectSound(at, window(at), `round ${round}`);
      // Not a fresh state's set: a line just typed under the caret stays open, which a fresh
      // state, that saw no typing, folds. The same inputs over freshly built items.
      const now = at.field(ownField!);
      const items = buildVisualItems(at, { definitions: new Map(), tree: ensureSyntaxTree(at, at.doc.length, 5000)! });
      const built = buildVisualDecorations(at, items, {
        claimed: now.spans, found: now.found, typed: now.typed, fresh: now.fresh, opened: now.opened, version: now.version,
        options: { context: () => rendering, edit: null, scope: null }, actions: {} as VisualActions, complete: now.complete, stable: stableCarets(at),
      });
      expect(spans(now.split.layout), `round ${round}`).toEqual(spans(built.split.layout));
    }
    expectSound(at, window(at), "at the end");
  });
});
