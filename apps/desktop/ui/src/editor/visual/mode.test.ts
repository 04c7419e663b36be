import { syntaxTree } from "@codemirror/language";
import { EditorSelection, EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { latexSupport } from "../grammar/language";
import type { RenderContext } from "../render/context";
import { parsedState, completeTree } from "../testing";
import { buildVisualDecorations, itemsNear, liveCarets, showsSource, type VisualValue } from "./decorations";
import { VisualItems } from "./items";
import { protectedRanges, RunList } from "./ranges";
import { bibliographyScope, buildVisualItems } from "./model";
import { copiedText, deletePiece, horizontalMove, pieceEnding, pieceOverlaps, pieceStarting, visualEdit } from "./motion";
import { addFound, clearFound, createVisualMode, sameNodesOutside, stableCarets, visualClaimedRanges, type VisualContext } from "./mode";
import { revealProviders } from "../core/reveal";
import { caretScrollSettled } from "../core/caretScroll";
import type { VisualItem } from "./types";
import type { VisualActions } from "./widgets";

const context = (over: Partial<RenderContext> = {}): RenderContext => ({
  macros: {},
  definitions: new Map(),
  acronyms: new Map(),
  citation: (key) => (key === "knuth" ? "Knuth 1984" : null),
  citations: () => null,
  label: () => null,
  ...over,
});

const views: EditorView[] = [];
afterEach(() => {
  while (views.length) views.pop()!.destroy();
});

function setup(doc: string, caret = 0, over: Partial<VisualContext> = {}, extra: Extension = []) {
  const rendering = context();
  const mode = createVisualMode({ context: () => rendering, ...over });
  const state = parsedState({ doc, selection: EditorSelection.cursor(caret), extensions: [latexSupport(), mode.extension, extra] });
  const view = new EditorView({ state, parent: document.body });
  views.push(view);
  return { view, field: mode.field, value: () => view.state.field(mode.field) };
}

// The text a reader sees: hidden ranges dropped, widgets as their text.
function shown(view: EditorView): string {
  return view.contentDOM.textContent ?? "";
}

function sourceMarked(view: EditorView): string[] {
  return [...view.contentDOM.querySelectorAll(".cm-visual-source")].map((element) => element.textContent ?? "");
}

describe("the reveal rule", () => {
  const cite: VisualItem = { kind: "cite", from: 4, to: 14, contentFrom: 10, contentTo: 13, command: "cite", keys: ["a"], notes: [] };
  it.each([
    ["a caret only passing", [8], [], false, false],
    ["a caret where the user typed", [8], [{ from: 8, to: 9 }], false, true],
    ["typing far away", [8], [{ from: 30, to: 31 }], false, false],
    ["scoped, a caret inside is enough", [8], [], true, true],
    ["the caret at the start", [4], [{ from: 4, to: 4 }], false, false],
    ["the caret at the end, which is excluded", [14], [{ from: 14, to: 14 }], false, false],
  ])("%s", (_name, carets, typed, scoped, expected) => {
    expect(showsSource(cite, carets, typed, scoped)).toBe(expected);
  });

  it("keeps a chip drawn while the caret passes and shows its source once the user types there", () => {
    const doc = "See \\cite{knuth} here.";
    const { view } = setup(doc, 0);
    expect(shown(view)).toBe("See Knuth 1984 here.");
    view.dispatch({ selection: EditorSelection.cursor(8) });
    expect(shown(view)).toBe("See Knuth 1984 here.");
    view.dispatch({ changes: { from: 8, insert: "x" }, selection: EditorSelection.cursor(9), userEvent: "input.type" });
    expect(sourceMarked(view)).toEqual(["\\citxe{knuth}"]);
    view.dispatch({ selection: EditorSelection.cursor(0) });
    expect(sourceMarked(view)).toEqual([]);
  });

  it("shows a citation matched by find as its source until find closes", () => {
    const { view, value } = setup("See \\cite{knuth} here.", 0);
    const effects = view.state.facet(revealProviders).flatMap((provide) => provide(view.state, 10, 15));
    view.dispatch({ selection: EditorSelection.single(10, 15), effects });
    expect(sourceMarked(view)).toEqual(["\\cite{knuth}"]);
    expect(value().found).toEqual([{ from: 10, to: 15 }]);
    view.dispatch({ effects: clearFound.of(null) });
    expect(sourceMarked(view)).toEqual([]);
    view.dispatch({ effects: addFound.of({ from: 10, to: 15 }) });
    view.dispatch({ selection: EditorSelection.cursor(0) });
    expect(value().found).toEqual([]);
  });

  it("hides markup, draws glyphs and shows no backslash in plain prose", () => {
    const { view } = setup("\\documentclass{article}\n\\begin{document}\nA \\textbf{bold} and \\emph{it}~--- done.\n\\end{document}\n", 0);
    const body = [...view.contentDOM.querySelectorAll(".cm-line")].map((line) => line.textContent)[2];
    expect(body).toBe("A bold and it\u00a0\u2014 done.");
    expect(view.contentDOM.querySelector(".cm-visual-bold")?.textContent).toBe("bold");
  });

  it("collapses runs of spaces unless the caret is inside them", () => {
    const { view } = setup("one   two\n\nend", 13);
    expect(view.contentDOM.querySelector(".cm-line")?.textContent).toBe("one two");
    view.dispatch({ selection: EditorSelection.cursor(4) });
    expect(view.contentDOM.querySelector(".cm-line")?.textContent).toBe("one   two");
  });

  it("shows an inline formula after an unclosed one as unrendered text", () => {
    const { view } = setup("a $x\n\nb$ and $y$ c", 0);
    expect(view.contentDOM.querySelectorAll(".cm-math").length).toBe(0);
    expect(view.contentDOM.querySelectorAll(".cm-visual-unclosed").length).toBeGreaterThan(0);
  });
});

describe("the Visual field", () => {
  // The items as asked by position and by index before they are read whole (a list made of
  // runs answers from its runs), then whole.
  function readItems(items: VisualItems | readonly VisualItem[], end: number): string[] {
    const list = items instanceof VisualItems ? items : null;
    const array = list ? null : (items as readonly VisualItem[]);
    const out: string[] = [];
    let reach = 0;
    let most = -1;
    let from = 0;
    for (let pos = 0; pos <= end + 1; pos += 3) {
      out.push(`near ${pos} ${itemsNear(items, [{ from: pos, to: pos + 4 }])}`);
      if (list) out.push(`from ${pos} ${list.firstFrom(pos)}`, `reaching ${pos} ${list.firstReaching(pos)}`);
      else {
        while (from < array!.length && array![from]!.from < pos) from++;
        while (reach < array!.length && Math.max(most, array![reach]!.to) <= pos) most = Math.max(most, array![reach++]!.to);
        out.push(`from ${pos} ${from}`, `reaching ${pos} ${reach}`);
      }
    }
    for (let index = 0; index < items.length; index++) out.push(`at ${index} ${JSON.stringify(list ? list.at(index) : array![index])}`);
    out.push(`whole ${JSON.stringify(list ? list.all : array)}`);
    return out;
  }

  it("maps items on plain word edits exactly as a fresh build would give them", () => {
    // Long enough that typing in one place leaves long runs of the list beside short ones.
    const paragraph = "\\section{Intro} Text with \\emph{stress} and \\cite{knuth}, then $x+1$ and more.\n\nSecond \\textbf{bold} line \\cite[see][p. 3]{knuth} and \\ref{a}.";
    const doc = Array.from({ length: 100 }, () => paragraph).join("\n\n");
    const { view, value } = setup(doc, 0);
    const built = () => buildVisualItems(view.state, { definitions: new Map(), tree: completeTree(view.state) });
    let seed = 7;
    const random = () => ((seed = (seed * 48271) % 2147483647) / 2147483647);
    let unjoined = 0;
    for (let round = 0; round < 60; round++) {
      // Now and then a burst of typing in one place, or of edits all over the first part of the
      // text, before the items are read.
      const scattered = round % 5 === 2;
      let at = Math.floor(random() * view.state.doc.length);
      for (let step = 0; step < (round % 5 === 4 ? 70 : scattered ? 40 : 1); step++) {
        if (scattered) {
          // Just before plain prose that the edits leave as it is, so that every edit maps the
          // items, one paragraph after another.
          at = [...view.state.doc.toString().matchAll(/ and more\./g)][step]!.index!;
        }
        const word = ["a", "bc", " ", "de,", "x"][Math.floor(random() * 5)]!;
        view.dispatch({ changes: { from: at, insert: word }, selection: EditorSelection.cursor(at + word.length), userEvent: "input.type" });
        at += word.length;
      }
      const items = value().items;
      if (!items.joined) unjoined++;
      const end = view.state.doc.length;
      expect(readItems(items, end), `round ${round}`).toEqual(readItems(built(), end));
    }
    // How many rounds map depends on how far the editor's own parse got in each key's time
    // budget; the count only shows that the mapped path ran.
    expect(unjoined).toBeGreaterThan(0);
  });

  // Broken markup mostly takes the full build; closed markup the paragraph rebuild.
  it.each([
    ["broken", 11, ["\\", "\\", "{", "}", "$", "\n", "\n\n", "\\emph{", "\\emph{x} ", "$y$", "\\ref{a}", "\\bfseries ", "%", "~", "\\\\", "", ""]],
    ["closed", 5, ["\\", "\\emph{x} ", "$y$", "\\ref{a}", "~", "\n", "\n\n", "\\\\", "", ""]],
  ])("rebuilds the changed paragraphs after %s markup edits exactly as a fresh build would", (_name, start, words) => {
    const doc = [
      "\\section{Intro} Text with \\emph{stress} and \\cite{knuth}, then $x+1$ and more.",
      "",
      "Second \\textbf{bold} line\\footnote{one} and {\\bfseries a run",
      "over two lines} then \\bfseries rest of it.",
      "",
      "",
      "\\begin{itemize}",
      "\\item first -- dash",
      "",
      "\\item second ``quoted''",
      "\\end{itemize}",
      "Third\\footnote{two} with $$y$$ and \\ref{a}.",
      "",
      "Fourth with \\textit{slant}, $a^2$ and \\\\ a break.",
      "",
      "Last \\[z\\] words.",
    ].join("\n");
    const { view, value } = setup(doc, 0);
    const built = () => buildVisualItems(view.state, { definitions: new Map(), tree: completeTree(view.state) });
    let seed = start;
    const random = () => ((seed = (seed * 48271) % 2147483647) / 2147483647);
    for (let round = 0; round < 200; round++) {
      // Now and then several edits before the items are read (a list of runs joins them when read whole).
      for (let step = 0; step < (round % 4 === 2 ? 3 : 1); step++) {
        const text = view.state.doc.toString();
        const at = Math.floor(random() * text.length);
        const word = words[Math.floor(random() * words.length)]!;
        const to = word === "" ? Math.min(text.length, at + 1 + Math.floor(random() * 3)) : at;
        view.dispatch({ changes: { from: at, to, insert: word }, selection: EditorSelection.cursor(at + word.length), userEvent: word === "" ? "delete.backward" : "input.type" });
      }
      const end = view.state.doc.length;
      expect(readItems(value().items, end), `round ${round}`).toEqual(readItems(built(), end));
    }
  });

  // What the field draws, as text: every range of both decoration sets, the caret pieces, the
  // folds, the collapsed space runs and the atomic ranges.
  function drawing(value: VisualValue): string[] {
    const out: string[] = [];
    const widgetOf = (decoration: { spec: { widget?: unknown } }) => decoration.spec.widget as { actions?: unknown; constructor: { name: string } } | undefined;
    for (const [name, set] of [["layout", value.split.layout], ["inline", value.split.inline], ["atomic", value.atomic]] as const) {
      const ranges: string[] = [];
      set.between(0, 1e9, (from, to, decoration) => {
        const widget = widgetOf(decoration);
        const { widget: _widget, ...spec } = decoration.spec;
        // A formula's `at` is where it was built, a hint for drawing it late that moved widgets keep.
        ranges.push(`${name} ${from}-${to} ${widget ? widget.constructor.name : ""} ${JSON.stringify({ ...spec, ...(widget ? { ...widget, actions: undefined, openRun: undefined, edit: undefined, at: undefined } : {}) })}`);
      });
      out.push(...ranges.sort());
    }
    // Asked before the pieces are read whole: a model of runs answers from the runs.
    const end = value.items.length === 0 ? 0 : value.items.at(value.items.length - 1).to + 200;
    for (let pos = 0; pos <= end + 1; pos += 3) out.push(`reach ${pos} ${value.model.firstReaching(pos)}`);
    for (const piece of value.model.pieces) out.push(`piece ${JSON.stringify(piece)}`);
    for (const fold of value.model.folds) out.push(`fold ${fold.from}-${fold.to}`);
    for (const run of value.collapsed) out.push(`collapsed ${run.from}-${run.to}`);
    out.push(`shown ${value.shown}`);
    return out;
  }

  // The same items drawn whole, with the field's own inputs.
  function wholeDrawing(view: EditorView, now: VisualValue, rendering: RenderContext): VisualValue {
    let actions = {} as VisualActions;
    for (const set of [now.split.layout, now.split.inline]) set.between(0, 1e9, (_from, _to, decoration) => {
      const found = (decoration.spec.widget as { actions?: VisualActions } | undefined)?.actions;
      if (found) actions = found;
    });
    return buildVisualDecorations(view.state, now.items, {
      claimed: now.spans, found: now.found, typed: now.typed, fresh: now.fresh, opened: now.opened, version: now.version,
      options: { context: () => rendering, edit: null, scope: null }, actions, complete: now.complete, stable: stableCarets(view.state),
    });
  }

  it("moves a bibliography layer's drawing on edits outside it exactly as a fresh one draws", () => {
    const entries = "\\bibitem{k} See \\cite{b} and \\emph{there} in \\textit{J.}, 2001.\n".repeat(3);
    const doc = `Text \\cite{a} here.\n\n\\begin{thebibliography}{9}\n${entries}\\end{thebibliography}\nAfter it.\n`;
    const { view, value } = setup(doc, 5, { scope: bibliographyScope });
    // Before the bibliography, several at once across it, and after it.
    const edits = [
      () => ({ from: 5, insert: "ab" }),
      () => ({ from: 2, to: 4 }),
      () => [{ from: 1, insert: "x " }, { from: view.state.doc.length - 3, insert: "y" }],
      () => ({ from: view.state.doc.length - 4, insert: "z," }),
    ];
    for (const [n, edit] of edits.entries()) {
      view.dispatch({ changes: edit(), userEvent: "input.type" });
      const fresh = setup(view.state.doc.toString(), view.state.selection.main.head, { scope: bibliographyScope });
      expect(readItems(value().items, view.state.doc.length), `edit ${n}`).toEqual(readItems(fresh.value().items, view.state.doc.length));
      expect(drawing(value()), `edit ${n}`).toEqual(drawing(fresh.value()));
    }
  });

  // Letters inside a word move the scope with the text, unless the word is one the grammar
  // reads to decide how the text after it parses: then the scope is looked up again.
  it.each([
    ["a word of prose", "Text", 2],
    ["a word of prose after a verbatim environment", "After", 2],
    ["the name of a verbatim environment where it is defined", "code}{", 2],
  ])("draws a bibliography as a fresh layer does after letters typed inside %s", (_name, word, offset) => {
    const doc = [
      "\\newenvironment{code}{\\verbatim}{\\endverbatim}",
      "Text \\cite{a} here.",
      "\\begin{code}",
      "a { brace",
      "\\end{code}",
      "After it.",
      "\\begin{thebibliography}{9}",
      "\\bibitem{k} See \\cite{b} and \\emph{there}.",
      "\\end{thebibliography}",
      "",
    ].join("\n");
    const { view, value } = setup(doc, 0, { scope: bibliographyScope });
    let at = doc.indexOf(word) + offset;
    for (const letter of "xy") {
      view.dispatch({ changes: { from: at, insert: letter }, selection: EditorSelection.cursor(++at), userEvent: "input.type" });
      completeTree(view.state);
      view.dispatch({});
      const fresh = setup(view.state.doc.toString(), at, { scope: bibliographyScope });
      expect(readItems(value().items, view.state.doc.length), `after ${letter}`).toEqual(readItems(fresh.value().items, view.state.doc.length));
      expect(drawing(value()), `after ${letter}`).toEqual(drawing(fresh.value()));
    }
  });

  // On a busy machine the parse stops short of the end after a key; the layer moves its
  // drawing with the text then, and the finished parse checks where the scope really is.
  it.each([
    ["a word typed before the bibliography", () => ({ from: 5, insert: "ab" })],
    ["a second bibliography begun before it", () => ({ from: 0, insert: "\\begin{thebibliography}{1}\n\\bibitem{z} Z \\cite{q}.\n\\end{thebibliography}\n" })],
    ["a group opened before it and left open", () => ({ from: 5, insert: "{" })],
  ])("moves a bibliography layer's drawing before the parse has finished and checks it after: %s", (_name, edit) => {
    const prose = Array.from({ length: 1500 }, (_, n) => `Para ${n} with \\emph{w} and \\cite{c${n}} here.\n`).join("\n");
    const doc = `Text \\cite{a} here.\n\n${prose}\n\\begin{thebibliography}{9}\n\\bibitem{k} See \\cite{b} and \\emph{there}.\n\\end{thebibliography}\nAfter it.\n`;
    const { view, value } = setup(doc, 5, { scope: bibliographyScope });
    let clock = Date.now();
    const slow = vi.spyOn(Date, "now").mockImplementation(() => clock++);
    try {
      view.dispatch({ changes: edit(), userEvent: "input.type" });
    } finally {
      slow.mockRestore();
    }
    expect(syntaxTree(view.state).length).toBeLessThan(view.state.doc.length);
    completeTree(view.state);
    view.dispatch({});
    const fresh = setup(view.state.doc.toString(), view.state.selection.main.head, { scope: bibliographyScope });
    expect(readItems(value().items, view.state.doc.length)).toEqual(readItems(fresh.value().items, view.state.doc.length));
    expect(drawing(value())).toEqual(drawing(fresh.value()));
  });

  // A key once the parse has reached a bibliography builds on the tree so far; the parse's end
  // brings in the bibliographies after it.
  it("builds a bibliography layer on the parse so far and completes it when the parse ends", () => {
    const bib = (key: string) => `\\begin{thebibliography}{9}\n\\bibitem{${key}} See \\emph{${key}} and \\cite{b}.\n\\end{thebibliography}\n`;
    const prose = Array.from({ length: 1500 }, (_, n) => `Para ${n} with \\emph{w} and \\cite{c${n}} here.\n`).join("\n");
    const doc = `Text \\cite{a} here.\n${bib("k")}\n${prose}\n${bib("l")}After it.\n`;
    const rendering = context();
    const mode = createVisualMode({ context: () => rendering, scope: bibliographyScope });
    const state = EditorState.create({ doc, selection: EditorSelection.cursor(0), extensions: [latexSupport(), mode.extension] });
    const view = new EditorView({ state, parent: document.body });
    views.push(view);
    completeTree(view.state, doc.indexOf("Para 20 "));
    const at = doc.indexOf("See") + 1;
    view.dispatch({ changes: { from: at, insert: "x" }, selection: EditorSelection.cursor(at + 1), userEvent: "input.type" });
    expect(syntaxTree(view.state).length).toBeLessThan(doc.lastIndexOf("thebibliography"));
    const value = () => view.state.field(mode.field);
    expect(value().complete).toBe(false);
    expect(value().items.all.some((item) => view.state.sliceDoc(item.from, item.to) === "\\emph{k}")).toBe(true);
    completeTree(view.state);
    view.dispatch({});
    const fresh = setup(view.state.doc.toString(), view.state.selection.main.head, { scope: bibliographyScope });
    expect(value().items.all.some((item) => view.state.sliceDoc(item.from, item.to) === "\\emph{l}")).toBe(true);
    expect(readItems(value().items, view.state.doc.length)).toEqual(readItems(fresh.value().items, view.state.doc.length));
    expect(drawing(value())).toEqual(drawing(fresh.value()));
  });

  // A layer that claims a formula further on, so that the key moves it.
  const claimsFormula = visualClaimedRanges.of((state) =>
    [...state.doc.toString().matchAll(/\\begin\{equation\}[^]*?\\end\{equation\}/g)].map((match) => ({ from: match.index!, to: match.index! + match[0].length })),
  );
  it.each([
    ["the whole-text layer", {}],
    ["a bibliography layer", { scope: bibliographyScope }],
  ])("keeps the moved drawing of %s through a caret move after a key before a claimed formula", (_name, over) => {
    const doc = "Some words here.\n\n\\begin{equation}\nx\n\\end{equation}\n\nMore words.\n\\begin{thebibliography}{9}\n\\bibitem{k} See \\emph{there}.\n\\end{thebibliography}\n";
    const { view, value } = setup(doc, 5, over, claimsFormula);
    view.dispatch({ changes: { from: 5, insert: "x" }, selection: EditorSelection.cursor(6), userEvent: "input.type" });
    const moved = value().items;
    view.dispatch({ selection: EditorSelection.cursor(8) });
    expect(value().items).toBe(moved);
  });

  it("moves a bibliography layer with no bibliography to draw through letters typed before a claimed formula", () => {
    const doc = "Some words here.\n\n\\begin{equation}\nx\n\\end{equation}\n\nMore words.\n";
    const { view, value } = setup(doc, 5, { scope: bibliographyScope }, claimsFormula);
    view.dispatch({ changes: { from: 2, insert: "x" }, selection: EditorSelection.cursor(3), userEvent: "input.type" });
    view.dispatch({ selection: EditorSelection.cursor(8) });
    expect(value().items.all).toEqual([]);
    expect(drawing(value())).toEqual(drawing(setup(view.state.doc.toString(), 8, { scope: bibliographyScope }, claimsFormula).value()));
  });

  let claimInside = false;
  const claimsInside = visualClaimedRanges.of((state) => {
    const at = state.doc.toString().indexOf("\\emph{there}");
    return claimInside && at >= 0 ? [{ from: at, to: at + 12 }] : [];
  });
  // A brace typed before the bibliography takes it out of the body until it is closed; what
  // changed meanwhile inside it decides whether its old items serve again.
  it.each([
    ["nothing", () => {}],
    ["a word typed inside it", (view: EditorView) => view.dispatch({ changes: { from: view.state.doc.toString().indexOf("there"), insert: "over " } })],
    ["a range inside it claimed", () => (claimInside = true)],
  ])("draws a bibliography that went out of scope and back as a fresh layer does, %s meanwhile", (_name, meanwhile) => {
    claimInside = false;
    const doc = "Text \\emph{a} here.\n\n\\begin{thebibliography}{9}\n\\bibitem{k} See \\cite{b} and \\emph{there}.\n\\end{thebibliography}\n";
    const { view, value } = setup(doc, 5, { scope: bibliographyScope }, claimsInside);
    view.dispatch({ changes: { from: 5, insert: "{" }, selection: EditorSelection.cursor(6), userEvent: "input.type" });
    expect(value().items.all).toEqual([]);
    meanwhile(view);
    view.dispatch({ changes: { from: 6, insert: "}" }, selection: EditorSelection.cursor(7), userEvent: "input.type" });
    const fresh = setup(view.state.doc.toString(), 7, { scope: bibliographyScope }, claimsInside);
    expect(value().items.all.length).toBeGreaterThan(0);
    expect(readItems(value().items, view.state.doc.length)).toEqual(readItems(fresh.value().items, view.state.doc.length));
  });

  // Another layer (the block layer in the application) may claim the equation.
  const claimEquations = visualClaimedRanges.of((state) =>
    [...state.doc.toString().matchAll(/\\begin\{equation\}[^]*?\\end\{equation\}/g)].map((match) => ({ from: match.index!, to: match.index! + match[0].length })),
  );
  it.each([
    ["alone", [] as Extension],
    ["beside a layer that claims the equation", claimEquations],
  ])("draws the lines around a rebuilt paragraph exactly as a drawing of the whole text would, %s", (_name, extra) => {
    const doc = [
      "\\section{Intro}",
      "",
      "Text with \\emph{stress} and \\cite{knuth}, then $x+1$ and more.",
      "Next  line with   spaces and \\textbf{bold}.",
      "% a note on its own line",
      "After the note \\ref{a} here.",
      "",
      "",
      "\\vspace{1em}",
      "Prose after a gap, \\label{b} and a tab\there.",
      "\\begin{equation}",
      "  a = b",
      "\\end{equation}",
      "Closing words with $y$ in them.",
      "",
      "\\subsection{More}",
      "More text here.",
      "Last line.",
    ].join("\n");
    const rendering = context();
    const { view, value } = setup(doc, 0, { context: () => rendering }, extra);
    let seed = 3;
    const random = () => ((seed = (seed * 48271) % 2147483647) / 2147483647);
    const words = ["\\", "\\emph{x} ", "$y$", "\\ref{a}", "~", "  ", "\\\\", "x", ""];
    for (let round = 0; round < 300; round++) {
      // Back to the fixture now and then, so that most edits land in sound markup.
      if (round % 6 === 0) view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: doc }, selection: EditorSelection.cursor(0) });
      // Now and then several edits before the drawing is read (a mapped model moves its pieces when read).
      for (let step = 0; step < (round % 4 === 2 ? 4 : 1); step++) {
        const text = view.state.doc.toString();
        const at = Math.floor(random() * text.length);
        const word = words[Math.floor(random() * words.length)]!;
        const to = word === "" ? Math.min(text.length, at + 1 + Math.floor(random() * 3)) : at;
        view.dispatch({ changes: { from: at, to, insert: word }, selection: EditorSelection.cursor(at + word.length), userEvent: word === "" ? "delete.backward" : "input.type" });
      }
      // Now and then the caret moves on a little, as with the arrow keys.
      if (round % 3 === 1) {
        const head = Math.max(0, Math.min(view.state.doc.length, view.state.selection.main.head + Math.floor(random() * 41) - 20));
        view.dispatch({ selection: EditorSelection.cursor(head), userEvent: "select" });
      }
      const now = value();
      expect(drawing(now), `round ${round}: ${JSON.stringify(view.state.doc.toString())}`).toEqual(drawing(wholeDrawing(view, now, rendering)));
    }
  });

  // Spaces typed one by one beside a space, and deleted: the run the caret is in shows as it is
  // typed, and collapses once the caret leaves it.
  it.each([
    ["a space before a space, then a word between", "Some words here and more.", 10, [" ", "a", "b", " ", "c"], "Some words ab c here and more. The next line of it."],
    ["a run grown and shrunk", "Some words here and more.", 10, [" ", " ", "", "", " "], "Some words here and more. The next line of it."],
    ["a space after a space", "Some words here and more.", 11, [" ", "x", "", " "], "Some words here and more. The next line of it."],
    ["beside a chip", "See \\cite{knuth} now and then.", 16, [" ", "a"], "See Knuth 1984 a now and then. The next line of it."],
    ["beside hidden markup", "Text with \\emph{stress} and more.", 23, [" ", "x", " "], "Text with stress x and more. The next line of it."],
    ["inside a formula", "Text $a b$ and more.", 7, [" ", "x"], "Text axb and more. The next line of it."],
  ])("draws %s as a drawing of the whole text would", (_name, line, caret, keys, settled) => {
    const rendering = context();
    const doc = `${line}\nThe next line  of it.\n\nAnother paragraph.`;
    const { view, value } = setup(doc, caret, { context: () => rendering });
    for (const key of keys) {
      const at = view.state.selection.main.head;
      if (key === "") view.dispatch({ changes: { from: at - 1, to: at }, selection: EditorSelection.cursor(at - 1), userEvent: "delete.backward" });
      else view.dispatch({ changes: { from: at, insert: key }, selection: EditorSelection.cursor(at + key.length), userEvent: "input.type" });
      expect(drawing(value()), JSON.stringify(view.state.doc.toString())).toEqual(drawing(wholeDrawing(view, value(), rendering)));
    }
    view.dispatch({ selection: EditorSelection.cursor(view.state.doc.length), userEvent: "select" });
    expect(drawing(value())).toEqual(drawing(wholeDrawing(view, value(), rendering)));
    expect(view.contentDOM.querySelector(".cm-line")?.textContent).toBe(settled);
  });

  it("draws a newly opened long text up to the tree parsed so far, and as a fresh drawing of the whole once the parse ends", () => {
    // Long enough that opening it parses only its start; lines past that hold indentation,
    // runs of spaces, a tab and lines of markup only, which the drawing hides or folds.
    const part = (n: number) => [
      `\\section{Part ${n}}`,
      "",
      `  Indented prose with \\emph{stress}, two  spaces, a\ttab and $x_${n}$.`,
      "% a note on its own line",
      "\\vspace{1em}",
      "",
      "",
      `More prose \\cite{knuth} and \\ref{s${n}} here.`,
    ];
    const doc = Array.from({ length: 400 }, (_, n) => part(n)).flat().join("\n");
    const rendering = context();
    const mode = createVisualMode({ context: () => rendering });
    const opened = EditorState.create({ doc, extensions: [latexSupport(), mode.extension] });
    const first = opened.field(mode.field);
    const parsedTo = syntaxTree(opened).length;
    expect(first.complete).toBe(false);
    expect(parsedTo).toBeLessThan(doc.length / 2);
    const lastParsedLine = opened.doc.lineAt(parsedTo).to;
    for (const set of [first.split.layout, first.split.inline]) set.between(lastParsedLine + 1, doc.length, (from) => {
      expect(from).toBeLessThanOrEqual(lastParsedLine);
    });
    completeTree(opened, doc.length);
    const parsed = opened.update({}).state.field(mode.field);
    expect(parsed.complete).toBe(true);
    const wholeMode = createVisualMode({ context: () => rendering });
    const whole = parsedState({ doc, extensions: [latexSupport(), wholeMode.extension] }).field(wholeMode.field);
    expect(drawing(parsed)).toEqual(drawing(whole));
  });

  it("compares the top-level nodes around an edit as a walk over all of them would", () => {
    const doc = [
      "\\documentclass{article}",
      "\\begin{document}",
      "Text with \\emph{stress} and $x+1$ here.",
      "",
      "Second {group} line % a note",
      "over two lines \\[ y \\] then.",
      "",
      "\\begin{itemize}",
      "\\item first",
      "\\end{itemize}",
      "Last \\textbf{words}.",
      "\\end{document}",
    ].join("\n");
    const words = ["{", "}", "$", "\\", "%", "\n", "\\begin{itemize}", "\\end{itemize}", "\\emph{x}", "x", ""];
    let seed = 17;
    const random = () => ((seed = (seed * 48271) % 2147483647) / 2147483647);
    const outcomes = new Set<boolean>();
    let state = parsedState({ doc, extensions: [latexSupport()] });
    for (let round = 0; round < 400; round++) {
      if (round % 5 === 0) state = parsedState({ doc, extensions: [latexSupport()] });
      const length = state.doc.length;
      const at = Math.floor(random() * length);
      const word = words[Math.floor(random() * words.length)]!;
      const end = word === "" ? Math.min(length, at + 1 + Math.floor(random() * 3)) : at;
      const tr = state.update({ changes: { from: at, to: end, insert: word } });
      const next = tr.state;
      const tree = completeTree(next)!;
      const oldTree = completeTree(state, length)!;
      const from = Math.max(0, at - Math.floor(random() * 30));
      const to = Math.min(next.doc.length, at + word.length + Math.floor(random() * 30));
      const oldTo = to - (next.doc.length - length);
      const walked = sameNodesOutside(state, oldTree, oldTo, next, tree, from, to);
      expect(sameNodesOutside(state, oldTree, oldTo, next, tree, from, to, tr.changes), `round ${round}`).toBe(walked);
      outcomes.add(walked);
      state = next;
    }
    expect(outcomes).toEqual(new Set([true, false]));
  });

  // The field that skips the search of a text without marks must not miss one an edit makes.
  it.each([
    ["a review command typed", "Some text here.", { from: 5, insert: "\\added{new} " }],
    ["a letter deleted to make a review command", "A \\addxed{y} b", { from: 6, to: 7 }],
    ["a managed region pasted", "Intro.\n\nMore.", { from: 7, insert: "%% BEGIN VASK TITLE\nT\n%% END VASK TITLE\n" }],
    ["the command of a mark broken", "A \\added{y} b", { from: 8, insert: "x" }],
    ["a letter typed far from a mark", "A \\added{y} b\n\nPlain words.", { from: 20, insert: "q" }],
  ])("reads the protected ranges a fresh read does after %s", (_name, doc, change) => {
    const { view } = setup(doc);
    view.dispatch({ changes: change, userEvent: "insert" in change ? "input.type" : "delete.backward" });
    expect(protectedRanges(view.state)).toEqual(protectedRanges(EditorState.create({ doc: view.state.doc })));
    view.dispatch({ changes: { from: 0, insert: "x" }, userEvent: "input.type" });
    expect(protectedRanges(view.state)).toEqual(protectedRanges(EditorState.create({ doc: view.state.doc })));
  });

  // A blank line made by typing a line break stays open while the caret is on it, so what was
  // just typed does not vanish; a fresh state, that saw no typing, folds it at once. The field's
  // fast paths must fold it as that state does once the caret leaves.
  it.each([
    ["two line breaks at the end of a paragraph's line", "Line \\emph{a} of 20\nand its second line\n", "\n\n"],
    ["a line break at the end of a paragraph", "and its second line\n\nLine \\emph{a} of 21", "\n"],
  ])("folds a blank line typed as %s as a fresh state does once the caret leaves it", (_name, near, typed) => {
    const doc = Array.from({ length: 40 }, (_, n) => `Line \\emph{a} of ${n}\nand its second line\n`).join("\n");
    const at = doc.indexOf(near) + near.indexOf("\n");
    const { view, value } = setup(doc, at);
    const folds = (layout: VisualValue["split"]["layout"]) => {
      const out: string[] = [];
      layout.between(0, 1e9, (from, to, decoration) => {
        if (decoration.spec.block) out.push(`${from}-${to} ${(decoration.spec.widget as { constructor: { name: string } } | undefined)?.constructor.name}`);
      });
      return out;
    };
    view.dispatch({ changes: { from: at, insert: typed }, selection: EditorSelection.cursor(at + typed.length), userEvent: "input.type" });
    const fresh = () => setup(view.state.doc.toString(), view.state.selection.main.head).value().split.layout;
    const kept = folds(value().split.layout);
    expect(folds(fresh()).filter((fold) => !kept.includes(fold))).toHaveLength(1);
    view.dispatch({ selection: EditorSelection.cursor(0), userEvent: "select" });
    expect(folds(value().split.layout)).toEqual(folds(fresh()));
  });

  it("keeps the emphasis over letters typed at the end of its content without rebuilding", () => {
    const doc = "An \\emph{idea} here.";
    const { view, value } = setup(doc, 13);
    const before = value().items;
    view.dispatch({ changes: { from: 13, insert: "s" }, selection: EditorSelection.cursor(14), userEvent: "input.type" });
    const wrap = value().items.all.find((item) => item.kind === "wrap")!;
    expect(view.state.sliceDoc(wrap.kind === "wrap" ? wrap.contentFrom : 0, wrap.kind === "wrap" ? wrap.contentTo : 0)).toBe("ideas");
    expect(value().items).not.toBe(before);
    expect(view.contentDOM.querySelector(".cm-visual-italic")?.textContent).toBe("ideas");
  });

  it.each(["\\", "{"])("rebuilds the model when %s is typed", (typed) => {
    const { view, value } = setup("Some text \\emph{x}.", 4);
    view.dispatch({ changes: { from: 4, insert: typed }, selection: EditorSelection.cursor(5), userEvent: "input.type" });
    expect(value().items.all).toEqual(buildVisualItems(view.state, { definitions: new Map(), tree: completeTree(view.state) }));
  });
});

describe("caret motion and deletion", () => {
  it("steps over the hidden opening of \\textbf{bold} and one letter in one press", () => {
    const { view, field } = setup("A \\textbf{bold} b", 2);
    expect(horizontalMove(field, true, false)(view)).toBe(true);
    expect(view.state.selection.main.head).toBe(11);
  });

  it("jumps over a chip, and selects it with Shift", () => {
    const { view, field } = setup("A \\cite{knuth} b", 2);
    horizontalMove(field, true, false)(view);
    expect(view.state.selection.main.head).toBe(14);
    view.dispatch({ selection: EditorSelection.cursor(2) });
    horizontalMove(field, true, true)(view);
    expect(view.state.selection.main).toMatchObject({ from: 2, to: 14 });
  });

  it("finds the pieces at a position in a model moved by edits as its position maps do", () => {
    const { view, value } = setup("A \\textbf{\\emph{bold}} b \\cite{knuth} and {\\bfseries c} d % note\nnext \\ref{x} line", 0);
    // Letters typed at a few places leave the model as runs of the older models' lists.
    for (const at of [3, 30, 2, 45]) view.dispatch({ changes: { from: at, insert: "w" }, userEvent: "input.type" });
    const model = value().model;
    expect(model instanceof RunList && !model.joined).toBe(true);
    const length = view.state.doc.length;
    const positions = Array.from({ length: length + 1 }, (_, pos) => pos);
    // Read before the maps, which make the runs into one list.
    const found = positions.map((pos) => [pieceStarting(model, pos), pieceEnding(model, pos), ...positions.map((to) => to > pos && pieceOverlaps(model, pos, to))]);
    const pieces = model.pieces;
    expect(pieces.some((piece) => piece.kind === "hidden")).toBe(true);
    expect(found).toEqual(positions.map((pos) => [model.starts.get(pos), model.ends.get(pos), ...positions.map((to) => to > pos && pieces.some((piece) => piece.from < to && piece.to > pos))]));
  });

  it("selects a chip on the first Backspace and deletes it on the second", () => {
    const { view, field } = setup("A \\cite{knuth} b", 14);
    deletePiece(field, false)(view);
    expect(view.state.selection.main).toMatchObject({ from: 2, to: 14 });
  });

  it.each([
    ["after the hidden brace: the whole wrap goes", "a \\emph{x} b", 10, "a  b"],
    ["inside the content after x: the markup stays", "a \\emph{x} b", 9, null],
  ])("Backspace %s", (_name, doc, caret, expected) => {
    const { view, field } = setup(doc, caret);
    const handled = deletePiece(field, false)(view);
    if (expected === null) expect(handled).toBe(false);
    else expect(view.state.doc.toString()).toBe(expected);
  });

  it("keeps the closing brace when typing over a selection that leaves a bold phrase", () => {
    const doc = "A \\textbf{bold words} tail";
    const { view } = setup(doc, 0);
    const from = doc.indexOf("words");
    const to = doc.indexOf("tail");
    view.dispatch(view.state.update({ changes: { from, to, insert: "X" }, selection: EditorSelection.cursor(from + 1), userEvent: "input.type" }));
    expect(view.state.doc.toString()).toBe("A \\textbf{bold X}tail");
    expect(view.state.selection.main.head).toBe(from + 1);
  });

  it("lets its own edits through the markup filter", () => {
    const doc = "A \\textbf{bold} tail";
    const { view } = setup(doc, 0);
    view.dispatch({ changes: { from: 5, to: 17, insert: "" }, userEvent: "delete", annotations: visualEdit.of(true) });
    expect(view.state.doc.toString()).toBe("A \\teail");
  });

  it("copies the markup that keeps a fragment balanced", () => {
    const doc = "A \\textbf{bold words} tail";
    const state = parsedState({ doc, extensions: latexSupport() });
    const items = buildVisualItems(state);
    expect(copiedText(state, items, doc.indexOf("words"), doc.indexOf(" tail"))).toBe("\\textbf{words}");
    expect(copiedText(state, items, 0, doc.indexOf("words"))).toBe("A \\textbf{bold }");
  });
});

describe("Enter and the typing shortcuts", () => {
  const press = (view: EditorView, key: string, shift = false) => {
    const event = new KeyboardEvent("keydown", { key, shiftKey: shift, bubbles: true, cancelable: true });
    view.contentDOM.dispatchEvent(event);
  };

  it.each([
    ["in the middle of a section title splits it", "\\section{Intro text} more", 14, "\\section{Intro}\n text more"],
    ["at its content end adds a line after it", "\\section{Intro} more", 14, "\\section{Intro}\n more"],
    ["in prose starts a paragraph", "one two", 3, "one\n\n two"],
  ])("Enter %s", (_name, doc, caret, expected) => {
    const { view } = setup(doc, caret);
    press(view, "Enter");
    expect(view.state.doc.toString()).toBe(expected);
  });

  it("Shift-Enter in prose writes a line break", () => {
    const { view } = setup("one two", 3);
    press(view, "Enter", true);
    expect(view.state.doc.toString()).toBe("one\\\\\n two");
  });

  const typeInput = (view: EditorView, text: string) => {
    const { from, to } = view.state.selection.main;
    const handled = view.state.facet(EditorView.inputHandler).some((handler) => handler(view, from, to, text, () => view.state.update({ changes: { from, to, insert: text } })));
    if (!handled) view.dispatch({ changes: { from, to, insert: text }, selection: EditorSelection.cursor(from + text.length), userEvent: "input.type" });
  };

  it.each([
    ["in prose opens the equation editor", "see $", 5, 1, "see "],
    ["after a backslash does not", "see \\$", 6, 0, "see \\$$"],
    ["inside math does not", "$a $", 4, 0, "$a $$"],
  ])("$$ %s", (_name, doc, caret, calls, after) => {
    const insertMath = vi.fn(() => true);
    const { view } = setup(doc, caret, { insertMath });
    typeInput(view, "$");
    expect(insertMath).toHaveBeenCalledTimes(calls);
    expect(view.state.doc.toString()).toBe(after);
  });

  it.each([
    ["after a space opens the picker", "cite ", 5, "@", true],
    ["right after a letter stays a plain @", "mail", 4, "@", false],
  ])("@ %s", (_name, doc, caret, _typed, opens) => {
    const references = () => ({ citations: () => [], labels: () => [] });
    const { view } = setup(doc, caret, { references });
    typeInput(view, "@");
    expect(view.state.doc.toString()).toBe(`${doc}@`);
    expect(document.querySelector(".cm-tooltip") !== null).toBe(opens);
  });
});

describe("live carets", () => {
  it("are the heads of empty ranges only", () => {
    const state: EditorState = parsedState({ doc: "abcdef", selection: EditorSelection.create([EditorSelection.range(0, 2), EditorSelection.cursor(4)], 1), extensions: [] });
    expect(liveCarets(state)).toEqual([4]);
  });
});

describe("scrolling to the caret", () => {
  // The scroller fills the top 700 px of jsdom's 1024 x 768 window; Visual mode keeps 40 px at
  // the top and 72 px at the bottom clear, the editor's scroll 5 px more.
  function scrollCase(caret: { top: number; bottom: number; left?: number }, over: { wide?: boolean; selected?: boolean; height?: number } = {}) {
    const { view } = setup("Some text here.", 4);
    const scroller = view.scrollDOM;
    const height = over.height ?? 700;
    scroller.getBoundingClientRect = () => ({ left: 0, right: 1000, top: 0, bottom: height, width: 1000, height, x: 0, y: 0, toJSON: () => null });
    Object.defineProperty(scroller, "clientHeight", { value: height });
    Object.defineProperty(scroller, "clientWidth", { value: 1000 });
    Object.defineProperty(scroller, "scrollWidth", { value: over.wide ? 1400 : 1000 });
    const left = caret.left ?? 100;
    (view as unknown as { docView: { coordsAt(): object } }).docView.coordsAt = () => ({ left, right: left, top: caret.top, bottom: caret.bottom });
    const range = over.selected ? EditorSelection.range(2, 6) : EditorSelection.cursor(4);
    return caretScrollSettled(view, range, { x: "nearest", y: "nearest", xMargin: 5, yMargin: 5 });
  }

  it.each([
    ["well inside", { top: 300, bottom: 320 }, {}, true],
    ["a fraction of a pixel past the bottom margin", { top: 603.3, bottom: 623.3 }, {}, true],
    ["two pixels past the bottom margin", { top: 605, bottom: 625 }, {}, false],
    ["a fraction past the top margin", { top: 44.5, bottom: 64.5 }, {}, true],
    ["under the top margin", { top: 30, bottom: 50 }, {}, false],
    ["past the window's bottom, inside a taller scroller", { top: 680, bottom: 700 }, { height: 900 }, false],
    ["at the window's bottom margin, inside a taller scroller", { top: 671.5, bottom: 691.5 }, { height: 900 }, true],
    ["left of the editor's margin", { top: 300, bottom: 320, left: 2 }, {}, false],
    ["in a scroller that overflows sideways", { top: 300, bottom: 320 }, { wide: true }, false],
    ["for a selection", { top: 300, bottom: 320 }, { selected: true }, false],
  ])("leaves the scroll to the editor unless the caret needs less than a pixel: %s", (_name, caret, over, settled) => {
    expect(scrollCase(caret, over)).toBe(settled);
  });
});

describe("scoped to a bibliography in Blocks mode", () => {
  const doc = "Text \\cite{a}.\n\\begin{thebibliography}{9}\n\\bibitem{k} See \\cite{b} there.\n\\end{thebibliography}\n";

  it("reads only the bibliography and shows a citation's source as soon as the caret is inside", () => {
    const { view, value } = setup(doc, 0, { scope: bibliographyScope });
    expect(value().items.all.every((item) => item.from > doc.indexOf("\\begin{thebibliography}"))).toBe(true);
    const inner = doc.indexOf("\\cite{b}") + 3;
    view.dispatch({ selection: EditorSelection.cursor(inner) });
    expect(sourceMarked(view)).toEqual(["\\cite{b}"]);
    expect(view.dom.classList.contains("cm-visual-mode")).toBe(false);
  });

  it("enters a \\bibitem command chip one past its backslash with ArrowRight", () => {
    const at = doc.indexOf("\\bibitem");
    const { view, field } = setup(doc, at, { scope: bibliographyScope });
    horizontalMove(field, true, false)(view);
    expect(view.state.selection.main.head).toBe(at + 1);
  });
});
