import { history, redo, undo } from "@codemirror/commands";
import { EditorSelection, EditorState, type Extension } from "@codemirror/state";
import { type DecorationSet, EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { documentText } from "../core/documentText";
import { latexSupport } from "../grammar/language";
import type { RenderContext } from "../render/context";
import { finishParse, parsedState } from "../testing";
import type { VisualValue } from "../visual/decorations";
import { createVisualMode, visualClaimedRanges } from "../visual/mode";
import { bibliographyMentions } from "../visual/model";
import { bibliographyMentionsField, blocksBibliographyScope } from "./bibliographyScope";
import { hasPending, settleRendering } from "./idle";

describe("bibliography mentions kept through edits", () => {
  const doc = ["Text before.", "\\begin{thebibliography}{9}", "\\bibitem{a} A.", "\\end{thebibliography}", "After."].join("\n");
  const at = (needle: string, offset = 0) => doc.indexOf(needle) + offset;
  it.each([
    ["typing before them", { from: 4, insert: "xyz" }],
    ["typing after them", { from: doc.length, insert: " more" }],
    ["breaking one", { from: at("thebib", 3), to: at("thebib", 4) }],
    ["writing a new one", { from: 4, insert: " thebibliography " }],
    ["finishing one by its last letter", { from: 0, insert: "thebibliograph" }, "y"],
    ["joining one across a line break", { from: 0, insert: "thebib\nliography" }, null, [6, 7]],
  ])("matches a fresh search after %s", (_name, first, letter?: string | null, join?: number[]) => {
    // Read from the lines, and from the editor's one-string copy of the text.
    for (const extra of [[], [documentText]] as Extension[][]) check(first, letter, join, extra);
  });
  function check(first: { from: number; to?: number; insert?: string }, letter: string | null | undefined, join: number[] | undefined, extra: Extension[]) {
    let state = EditorState.create({ doc, extensions: [bibliographyMentionsField, extra] });
    state = state.update({ changes: first }).state;
    if (letter) state = state.update({ changes: { from: "thebibliograph".length, insert: letter } }).state;
    if (join) state = state.update({ changes: { from: join[0]!, to: join[1]! } }).state;
    expect(state.field(bibliographyMentionsField)).toEqual(bibliographyMentions(state.doc.toString()));
  }
});

describe("the bibliography layer after keys that take the bibliography out of the body", () => {
  const rendering: RenderContext = { macros: {}, definitions: new Map(), acronyms: new Map(), citation: () => "[1]", citations: () => null, label: () => null };
  const doc = ["Text \\emph{a} here.", "", "\\begin{thebibliography}{9}", "\\bibitem{k} See \\cite{b} and \\emph{there}.", "\\end{thebibliography}", "After."].join("\n");
  const views: EditorView[] = [];
  afterEach(() => views.splice(0).forEach((view) => view.destroy()));

  // Another layer claims the formatting inside an entry once "mine" or a tie stands in the text.
  const claims = visualClaimedRanges.of((state) => {
    const text = state.doc.toString();
    const at = text.indexOf("\\emph{there}");
    return /mine|~/.test(text) && at >= 0 ? [{ from: at, to: at + 12 }] : [];
  });
  function setup(text: string, caret: number) {
    const mode = createVisualMode({ context: () => rendering, scope: blocksBibliographyScope });
    const state = parsedState({ doc: text, selection: EditorSelection.cursor(caret), extensions: [latexSupport(), history(), bibliographyMentionsField, mode.extension, claims] });
    const view = new EditorView({ state, parent: document.body });
    views.push(view);
    return { view, value: () => view.state.field(mode.field) };
  }
  const fresh = (view: EditorView) => setup(view.state.doc.toString(), view.state.selection.main.head).value();

  // What the layer holds and draws, as text: items, piece model, atomic ranges, then both sets.
  const exact = (value: VisualValue) => [
    JSON.stringify(value.items.all),
    JSON.stringify(value.model.pieces),
    ...ranges(value.atomic),
    `shown ${value.shown}`,
  ];
  const drawn = (value: VisualValue) => [...exact(value), ...ranges(value.split.layout), ...ranges(value.split.inline)];
  function ranges(set: DecorationSet): string[] {
    const out: string[] = [];
    set.between(0, 1e9, (from, to, decoration) => {
      const widget = decoration.spec.widget as { constructor: { name: string } } | undefined;
      out.push(`${from}-${to} ${decoration.spec.class ?? ""} ${widget ? `${widget.constructor.name} ${JSON.stringify({ ...widget, actions: undefined, openRun: undefined, edit: undefined, at: undefined })}` : ""}`);
    });
    return out.sort();
  }

  const type = (text: string) => (view: EditorView) => {
    const at = view.state.selection.main.head;
    view.dispatch({ changes: { from: at, insert: text }, selection: EditorSelection.cursor(at + text.length), userEvent: "input.type" });
  };
  const backspace = (view: EditorView) => {
    const at = view.state.selection.main.head;
    view.dispatch({ changes: { from: at - 1, to: at }, selection: EditorSelection.cursor(at - 1), userEvent: "delete.backward" });
  };
  const before = doc.indexOf("here");
  const inside = doc.indexOf("See");
  // `settled`: whether the frame after the paint comes between the keys.
  it.each([
    ["a brace typed before it", before, [type("{")], true],
    ["the brace closed again", before, [type("{"), type("}")], true],
    ["both braces typed before a frame", before, [type("{"), type("}")], false],
    ["the brace deleted", before, [type("{"), backspace], true],
    ["the braces undone and done again", before, [type("{"), type("}"), undo, redo], true],
    ["a brace typed and deleted inside it", inside, [type("{"), backspace], true],
    ["a control word begun before it", before, [type("\\"), type("x"), type(" ")], false],
    ["letters before it that make another layer claim a range inside it, and one deleted", before, [..."mine"].map(type).concat(backspace), true],
    ["a tie before it that makes another layer claim a range inside it, and deleted", before, [type("~"), backspace], true],
  ])("is a fresh layer's once settled after %s, and exact where read before", (_name, caret, keys, settled) => {
    const { view, value } = setup(doc, caret);
    for (const [n, key] of keys.entries()) {
      key(view);
      finishParse(view);
      if (!settled) continue;
      expect(exact(value()), `key ${n}`).toEqual(exact(fresh(view)));
      settleRendering(view);
    }
    // Keys faster than frames are rebuilt as one change when first read.
    expect(exact(value())).toEqual(exact(fresh(view)));
    settleRendering(view);
    expect(hasPending(view.state)).toBe(false);
    expect(drawn(value())).toEqual(drawn(fresh(view)));
  });

  it("paints a brace that takes the bibliography out with its drawing moved, the items already gone", () => {
    const { view, value } = setup(doc, before);
    const entry = doc.indexOf("\\cite{b}");
    const drawnBefore = ranges(value().split.inline).length;
    type("{")(view);
    expect(ranges(value().split.inline).length).toBe(drawnBefore);
    value().split.inline.between(entry + 1, entry + 2, (from) => void expect(from).toBeGreaterThan(entry));
    expect(value().items.all).toEqual([]);
    settleRendering(view);
    expect(ranges(value().split.inline)).toEqual([]);
  });
});
