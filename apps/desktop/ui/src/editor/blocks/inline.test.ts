import { syntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import { ChangeSet, EditorSelection, EditorState } from "@codemirror/state";
import type { Tree } from "@lezer/common";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { latexSupport } from "../grammar/language";
import type { RenderContext } from "../render/context";
import { parsedState, completeTree } from "../testing";
import { generate } from "../../../../../../bench/blocks_page/document";
import { seededRandom, settle, typeRandomKeys } from "./testing";
import { hasPending } from "./idle";
import { blocksInlineRendering, buildInline, inlineRendering, ItemList, splicedTopNodes, walkTopNodes, type RenderedItem } from "./inline";
import { liftParseBudgets } from "../core/parseBudget";

// The layout the view measures, which the test environment lacks.
Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

const views: EditorView[] = [];
const track = (view: EditorView) => (views.push(view), view);

const context: RenderContext = {
  macros: {},
  definitions: new Map(),
  acronyms: new Map(),
  citation: (key) => ({ a: "Smith 2020", b: "Jones 2021" })[key] ?? null,
  citations: () => null,
  label: (key) => (key === "eq:x" ? "4" : null),
};

function mount(doc: string, caret: number = doc.length) {
  const state = parsedState({ doc, selection: EditorSelection.cursor(caret), extensions: [latexSupport(), blocksInlineRendering(() => context)] });
  return track(new EditorView({ state, parent: document.body }));
}

// Loaded: each reading of the clock during a dispatch takes a millisecond, so the parser's time
// budgets run out after the same work on every run, as on a busy machine.
function dispatch(view: EditorView, loaded: boolean, spec: Parameters<EditorView["dispatch"]>[0]) {
  let clock = Date.now();
  const slow = loaded ? vi.spyOn(Date, "now").mockImplementation(() => clock++) : null;
  const lifted = liftParseBudgets(!loaded);
  try {
    view.dispatch(spec);
    settle(view);
  } finally {
    slow?.mockRestore();
    liftParseBudgets(lifted);
  }
}

// The decorations starting before `below`, as text.
function dumpBelow(set: import("@codemirror/view").DecorationSet, below = Infinity) {
  const out: string[] = [];
  for (let cursor = set.iter(); cursor.value; cursor.next()) {
    if (cursor.from >= below) break;
    out.push(`${cursor.from}-${cursor.to}:${JSON.stringify(cursor.value.spec, (key, value) => (key === "widget" ? value?.constructor?.name + JSON.stringify(value) : value))}`);
  }
  return out;
}

// The layer's items and drawing before where it has scanned are those of a fresh build over
// the same state (or over the whole text's parse), and nothing is drawn past it: an edit the
// parser stopped short over leaves the rest for idle time.
function scannedAsParsed(view: EditorView, label: string, whole = true) {
  settle(view);
  const field = inlineRendering(view.state)!;
  const reach = field.base!.reach >= view.state.doc.length ? Infinity : field.base!.reach;
  const state = whole ? parsedState({ doc: view.state.doc, selection: view.state.selection, extensions: [latexSupport()] }) : view.state;
  const expected = buildInline(state, context, null);
  expect(field.base!.items.all().filter((item) => item.from < reach), label).toEqual(expected.base!.items.all().filter((item) => item.from < reach));
  expect(dumpBelow(field.decorations, reach), label).toEqual(dumpBelow(expected.decorations, reach));
  expect(dumpBelow(field.decorations).length, label).toBe(dumpBelow(field.decorations, reach).length);
  expect(dumpBelow(field.atomic, reach), label).toEqual(dumpBelow(expected.atomic, reach));
}

const scannedAsFresh = (view: EditorView, label: string) => scannedAsParsed(view, label, false);

afterEach(() => {
  views.splice(0).forEach((view) => view.destroy());
  document.body.replaceChildren();
});

describe("rendered prose", () => {
  it.each([
    ["\\cite{a,b}.", "Smith 2020; Jones 2021", false],
    ["\\cite{a,zz}.", "Smith 2020; zz", true],
    ["\\eqref{eq:y}.", "(??)", true],
    ["\\ref{eq:x}.", "4", false],
  ])("%j shows a chip %j", (doc, text, missing) => {
    const view = mount(doc);
    const chip = view.dom.querySelector(".cm-chip")!;
    expect(chip.textContent).toBe(text);
    expect(chip.classList.contains("cm-chip-unresolved")).toBe(missing);
  });

  it("hides a heading's command until the caret touches it", () => {
    const doc = "\\section{Intro}\n\nText here.";
    const view = mount(doc);
    expect(view.dom.querySelector(".cm-rendered-heading-2")?.textContent).toBe("Intro");
    expect(view.contentDOM.textContent).not.toContain("\\section");
    view.dispatch({ selection: EditorSelection.cursor(3) });
    expect(view.contentDOM.textContent).toContain("\\section{Intro}");
    expect(view.dom.querySelector(".cm-source-heading")).not.toBeNull();
  });

  it("draws inline math as a widget and marks blank lines the caret is not on", () => {
    const view = mount("A $x^2$, then.\n\nEnd.", 0);
    expect(view.dom.querySelector(".cm-math-inline .katex")).not.toBeNull();
    expect(view.dom.querySelectorAll(".cm-blocks-blank-line")).toHaveLength(1);
  });

  it("puts a click right of a heading with a label at the end of its text", () => {
    const doc = "\\section{Intro}\\label{sec:i}\nText.";
    const view = mount(doc);
    view.dispatch({ selection: EditorSelection.cursor(doc.indexOf("\n")), userEvent: "select.pointer" });
    expect(view.state.selection.main.head).toBe(doc.indexOf("}"));
  });
});

describe("rendered prose kept through edits", () => {
  const source = [
    "\\section{Intro}\\label{sec:i}",
    "Some \\textbf{bold} text with $x^2$, a \\cite{a} and \\ref{eq:x}.",
    "{\\bfseries word} after \\vspace{1em}",
    "%%%% banner %%%%",
    "   indented  words here % trailing",
    "",
    "\\enquote{quoted} \\ldots{} end \\ac{ab}.",
    "$$",
    "y",
    "$$",
    "Last line.",
  ].join("\n");

  function dump(set: import("@codemirror/view").DecorationSet): [number, number, import("@codemirror/view").Decoration][] {
    const out: [number, number, import("@codemirror/view").Decoration][] = [];
    for (let cursor = set.iter(); cursor.value; cursor.next()) out.push([cursor.from, cursor.to, cursor.value]);
    return out;
  }

  function same(a: import("@codemirror/view").DecorationSet, b: import("@codemirror/view").DecorationSet): boolean {
    const x = dump(a);
    const y = dump(b);
    return x.length === y.length && x.every(([from, to, value], i) => from === y[i]![0] && to === y[i]![1] && value.eq(y[i]![2]));
  }

  // A body of paragraphs, where an edit rescans only its own stretch of top-level nodes.
  const body = [
    "\\documentclass{article}",
    "\\begin{document}",
    "\\section{Intro}\\label{sec:i}",
    "Some \\textbf{bold} text with $x^2$, a \\cite{a} and \\ref{eq:x}.",
    "",
    "\\emph{One} more paragraph with \\textit{words} and $y$.",
    "   indented  words here % trailing",
    "",
    "\\begin{itemize}",
    "  \\item first \\textbf{b}",
    "\\end{itemize}",
    "",
    "Closing \\enquote{quoted} \\ldots{} end.",
    "\\end{document}",
  ].join("\n");

  // Edits in one paragraph whose effect reaches the others.
  it.each([
    ["a font declaration", "\\emph{One}", "\\bfseries "],
    ["an acronym used before its first use", "\\emph{One}", "\\ac{ab} "],
    ["an unclosed group", "\\emph{One}", "{"],
    ["an unclosed formula", "\\emph{One}", "$"],
    ["the end of the body", "Closing", "\\end{document}\n"],
    ["a comment sign", "\\emph{One}", "%"],
  ])("equals a fresh build after %s in a paragraph", (_name, before, insert) => {
    const doc = body.replace("Closing", "Closing \\ac{ab} and");
    const view = mount(doc, 0);
    const at = doc.indexOf(before);
    view.dispatch({ changes: { from: at, insert }, selection: EditorSelection.cursor(at + insert.length) });
    completeTree(view.state);
    view.dispatch({});
    const expected = buildInline(view.state, context, null);
    const field = inlineRendering(view.state)!;
    expect(field.base!.items.all()).toEqual(expected.base!.items.all());
    expect(same(field.decorations, expected.decorations)).toBe(true);
  });

  // A space or comma typed between words maps like a letter; a second blank makes a gap,
  // which only a scan finds.
  it.each([
    ["a space between words", "one two", "one t", " "],
    ["a comma after a word", "one two", "one", ","],
    ["a second blank, which makes a gap", "one two", "one ", " "],
    ["a letter at a line's end", "one two\nthree", "one two", "x"],
    ["a letter at a paragraph's end", "one two", "one two", "x"],
    ["a blank at a line's end", "one two\nthree", "one two", " "],
    ["a comma at a line's end", "one two\nthree", "one two", ","],
    ["a letter after a stop at a line's end", "one two.\nthree", "one two.", "x"],
    ["a letter after a formula at a line's end", "one $x$\nthree", "one $x$", "x"],
    ["a letter after a command at a line's end", "one \\emph\nthree", "one \\emph", "x"],
  ])("equals a fresh build after %s", (_name, line, before, key) => {
    const doc = `Intro words.\n\n${line}\n\nMore words.`;
    const at = doc.indexOf(before) + before.length;
    const view = mount(doc, at);
    view.dispatch({ changes: { from: at, insert: key }, selection: EditorSelection.cursor(at + key.length), userEvent: "input.type" });
    scannedAsParsed(view, "with the caret after the key");
    view.dispatch({ selection: EditorSelection.cursor(0) });
    scannedAsParsed(view, "with the caret moved away");
  });

  // Letters typed at a caret inside words of every kind of line, then the caret moved away:
  // the caret's lines drawn by mapping must be what drawing them again gives.
  it.each([
    ["a heading's text", "Intro}", 2],
    ["a format's text", "bold}", 2],
    ["a font scope", "word}", 1],
    ["a trailing comment", "trailing", 3],
    ["a line with a chip and a formula", "text with", 2],
    ["a line with a space glyph and quotes", "quoted}", 2],
    ["the last line", "Last", 1],
    ["a heading's text, on a loaded machine", "Intro}", 2, true],
    ["a format's text, on a loaded machine", "bold}", 2, true],
    ["a font scope, on a loaded machine", "word}", 1, true],
    ["the last line, on a loaded machine", "Last", 1, true],
  ])("equals a fresh build while typing inside %s", (_name, word, offset, loaded = false) => {
    const text = source.replace("\\ldots{}", "~\\ldots{}");
    const view = mount(text, 0);
    const check = (step: string) => {
      // A stopped parse's tree is no fresh build's to compare with: the whole text's parse is.
      // A busy machine stops the parse of unmocked rows too.
      if (loaded || !syntaxTreeAvailable(view.state, view.state.doc.length)) return scannedAsParsed(view, step);
      const expected = buildInline(view.state, context, null);
      const field = inlineRendering(view.state)!;
      expect(same(field.decorations, expected.decorations), step).toBe(true);
      expect(same(field.atomic, expected.atomic), step).toBe(true);
    };
    let at = text.indexOf(word) + offset;
    view.dispatch({ selection: EditorSelection.cursor(at) });
    for (const letter of "xyZ9") {
      dispatch(view, loaded, { changes: { from: at, insert: letter }, selection: EditorSelection.cursor(++at), userEvent: "input.type" });
      check(`after ${letter}`);
    }
    dispatch(view, loaded, { changes: { from: at - 1, to: at }, selection: EditorSelection.cursor(--at), userEvent: "delete.backward" });
    dispatch(view, loaded, { changes: { from: at, insert: "w" }, selection: EditorSelection.cursor(++at), userEvent: "input.type" });
    check("after a letter deleted and one typed");
    dispatch(view, loaded, { selection: EditorSelection.cursor(0) });
    check("with the caret moved away");
  });

  // Runs of keys at the caret, which letters inside words map through, mixed with caret jumps.
  it.each([
    [21, false],
    [22, false],
    [23, false],
    [22, true],
    [23, true],
  ])("equals a fresh build while typing at the caret (seed %i, loaded %s)", (start, loaded) => {
    const random = seededRandom(start);
    const view = mount(source, 0);
    for (let step = 0; step < 150; step++) {
      const head = view.state.selection.main.head;
      const roll = random(10);
      if (roll < 2) {
        const words = [...view.state.doc.toString().matchAll(/[A-Za-z0-9]{2,}/g)];
        const word = words[random(words.length)]!;
        dispatch(view, loaded, { selection: EditorSelection.cursor(word.index! + 1 + random(word[0].length - 1)) });
      } else if (roll < 9) {
        const key = "abXz9 .\\{"[random(random(3) === 0 ? 9 : 5)]!;
        dispatch(view, loaded, { changes: { from: head, insert: key }, selection: EditorSelection.cursor(head + 1), userEvent: "input.type" });
      } else if (head > 0) dispatch(view, loaded, { changes: { from: head - 1, to: head }, selection: EditorSelection.cursor(head - 1), userEvent: "delete.backward" });
      if (loaded) scannedAsParsed(view, `step ${step}`);
      if (!syntaxTreeAvailable(view.state, view.state.doc.length)) {
        completeTree(view.state);
        view.dispatch({});
      }
      scannedAsFresh(view, `step ${step}: ${JSON.stringify(view.state.doc.toString())}`);
    }
  });

  // While letters are typed the editor is given only the part around the lines it draws, moved
  // along from key to key: in view it must hold what the whole drawing holds there.
  it("gives the editor what it draws of the whole drawing while letters are typed", () => {
    const doc = Array.from({ length: 400 }, (_, n) => `Line ${n} has \\textbf{bold} words, $x_${n}$ and \\cite{a}.`).join("\n");
    const at = doc.indexOf("has", doc.indexOf("Line 30 ")) + 1;
    const view = mount(doc, at);
    const given = () => {
      const sets = view.state.facet(EditorView.decorations).map((source) => (typeof source === "function" ? source(view) : source));
      const { from, to } = view.viewport;
      const out: string[] = [];
      for (const set of sets) set.between(from, to, (start, end, value) => void out.push(`${start}-${end} ${JSON.stringify(value.spec)}`));
      return out.sort();
    };
    const whole = () => {
      const { from, to } = view.viewport;
      const out: string[] = [];
      inlineRendering(view.state)!.decorations.between(from, to, (start, end, value) => void out.push(`${start}-${end} ${JSON.stringify(value.spec)}`));
      return out.sort();
    };
    let head = at;
    for (const [step, letter] of [..."xyzw"].entries()) {
      view.dispatch({ changes: { from: head, insert: letter }, selection: EditorSelection.cursor(++head), userEvent: "input.type" });
      expect(given(), `after ${step + 1} letters`).toEqual(whole());
    }
    view.dispatch({ changes: { from: 2, insert: "ab" }, selection: EditorSelection.cursor(4), userEvent: "input.type" });
    expect(given(), "after letters typed elsewhere").toEqual(whole());
  });

  it("keeps the caret line's chip as drawn while letters are typed beside it", () => {
    const doc = "A word and \\cite{a} here.\n\nMore.";
    const view = mount(doc, doc.indexOf("word") + 2);
    const chip = () => {
      for (let cursor = inlineRendering(view.state)!.decorations.iter(); cursor.value; cursor.next()) if (cursor.value.spec.widget) return cursor.value.spec.widget;
      return null;
    };
    const before = chip();
    const at = view.state.selection.main.head;
    view.dispatch({ changes: { from: at, insert: "x" }, selection: EditorSelection.cursor(at + 1), userEvent: "input.type" });
    expect(chip()).not.toBeNull();
    expect(chip()).toBe(before);
  });

  it.each([
    [source, 7, false],
    [source, 11, false],
    [source, 42, false],
    [source, 1234, false],
    [source, 8, false],
    [body, 5, false],
    [body, 19, false],
    [body, 77, false],
    [source, 7, true],
    [source, 42, true],
    [body, 5, true],
    [body, 19, true],
  ])("equals a fresh build after random edits and caret moves (%#)", (source, start, loaded) => {
    const random = seededRandom(start);
    const pieces = ["a", "b", "Z", "q", " ", "\\", "{", "}", "$", "%", "x"];
    let view = mount(source, 0);
    for (let step = 0; step < 300; step++) {
      const length = view.state.doc.length;
      const at = random(length + 1);
      if (random(3) === 0) dispatch(view, loaded, { selection: EditorSelection.cursor(at) });
      else if (random(4) === 0 && at < length) dispatch(view, loaded, { changes: { from: at, to: at + 1 }, selection: EditorSelection.cursor(at) });
      else {
        const text = pieces[random(pieces.length)]!;
        dispatch(view, loaded, { changes: { from: at, insert: text }, selection: EditorSelection.cursor(at + text.length) });
      }
      // What is drawn as far as the layer has scanned is the text's, whatever the parser got to.
      if (loaded) scannedAsParsed(view, `step ${step}`);
      // Under load the view may stop parsing early; the comparison wants the whole tree.
      if (!syntaxTreeAvailable(view.state, view.state.doc.length)) {
        completeTree(view.state);
        view.dispatch({});
      }
      scannedAsFresh(view, `step ${step}: ${JSON.stringify(view.state.doc.toString())}`);
      if (step % 100 === 99) view = mount(view.state.doc.toString(), view.state.selection.main.head);
    }
  });
});

describe("rendered prose scanned on past an edit while idle", () => {
  const dump = dumpBelow;

  const paragraphs = Array.from({ length: 1500 }, (_, i) => `Para ${i} with \\textbf{b${i}} and $x_${i}$, \\emph{across\nlines}, a \\cite{a} and \\ref{eq:x}.\n`);
  const doc = ["\\documentclass{article}", "\\begin{document}", "", ...paragraphs, "\\end{document}"].join("\n");

  const idle = () => new Promise((resolve) => setTimeout(resolve, 30));

  it.each([
    [3, false],
    [14, false],
    [27, false],
    [27, true],
  ])("draws what a fresh build draws up to where it has scanned, and all of it once idle (seed %i, loaded %s)", async (start, loaded) => {
    const random = seededRandom(start);
    const pieces = ["a", " ", "\\", "{", "}", "$", "%", "\n", "\n\n", "x"];
    const view = mount(doc, doc.indexOf("Para 20 "));
    // Steps that left the rest for idle time (edits that write a font declaration do not).
    let short = 0;
    for (let step = 0; step < 40; step++) {
      const head = view.state.selection.main.head;
      const at = Math.max(0, Math.min(view.state.doc.length, head - 40 + random(80)));
      if (random(4) === 0) dispatch(view, loaded, { changes: { from: at, to: Math.min(view.state.doc.length, at + 1 + random(3)) }, selection: EditorSelection.cursor(at) });
      else {
        const text = pieces[random(pieces.length)]!;
        dispatch(view, loaded, { changes: { from: at, insert: text }, selection: EditorSelection.cursor(at + text.length) });
      }
      if (loaded) scannedAsParsed(view, `step ${step}`);
      const state = view.state;
      const field = inlineRendering(state)!;
      const reach = field.base!.reach;
      // Past the caret's lines and what the editor shows, and nothing beyond it until the rest
      // is scanned.
      if (reach < state.doc.length) short++;
      // (Or to where a fresh build stops, short of what the parser left unsure in its time
      // budget, which a loaded machine makes short.)
      const expected = buildInline(state, context, null);
      const freshLine = state.doc.lineAt(expected.base!.reach).number;
      const shownLine = Math.max(state.doc.lineAt(state.selection.main.head).number + 1, state.doc.lineAt(view.viewport.to).number);
      expect(state.doc.lineAt(reach).number, `step ${step}`).toBeGreaterThanOrEqual(Math.min(shownLine, freshLine));
      // Both agree as far as both have scanned: a layer that started from the whole text's tree
      // may reach past a fresh build over a tree the budget stopped short.
      const both = Math.min(reach, expected.base!.reach);
      expect(dump(field.decorations, both), `step ${step}`).toEqual(dump(expected.decorations, both));
      expect(dump(field.decorations).length).toBe(dump(field.decorations, reach).length);
      expect(field.base!.items.all().filter((item) => item.from < both)).toEqual(expected.base!.items.all().filter((item) => item.from < both));
    }
    // How many steps stop short depends on how far the parser got in its time budget: the
    // count only shows that the short path ran.
    expect(short).toBeGreaterThan(3);
    for (let round = 0; round < 40 && !inlineRendering(view.state)!.base!.complete; round++) {
      if (!syntaxTreeAvailable(view.state, view.state.doc.length)) {
        completeTree(view.state);
        view.dispatch({});
      }
      await idle();
    }
    const field = inlineRendering(view.state)!;
    expect(field.base!.complete).toBe(true);
    const expected = buildInline(view.state, context, null);
    expect(dump(field.decorations)).toEqual(dump(expected.decorations));
    expect(dump(field.atomic)).toEqual(dump(expected.atomic));
    expect(field.base!.items.all()).toEqual(expected.base!.items.all());
  });

  // A key scans as far as the editor shows; a viewport moved past that has it scanned before
  // the next paint, not when idle.
  it("scans what a viewport moved past an open group shows before the next paint", async () => {
    const view = mount(doc, doc.indexOf("Para 20 "));
    for (let round = 0; round < 40 && !inlineRendering(view.state)!.base!.complete; round++) {
      completeTree(view.state);
      view.dispatch({});
      await idle();
    }
    const at = view.state.selection.main.head;
    // An open group runs to the end of the text, further than the parser gets in its budget.
    dispatch(view, true, { changes: { from: at, insert: "{" }, selection: EditorSelection.cursor(at + 1), userEvent: "input.type" });
    const reach = () => inlineRendering(view.state)!.base!.reach;
    const line = (pos: number) => view.state.doc.lineAt(pos).number;
    expect(reach()).toBeLessThan(view.state.doc.length);
    expect(line(reach())).toBeGreaterThanOrEqual(line(view.viewport.to));
    expect(line(reach())).toBeLessThan(line(view.viewport.to) + 300);
    scannedAsFresh(view, "after the key");
    completeTree(view.state);
    view.dispatch({ selection: EditorSelection.cursor(view.state.doc.line(line(reach()) + 500).from), scrollIntoView: true });
    expect(view.viewport.to).toBeGreaterThan(reach());
    await Promise.resolve();
    expect(line(reach())).toBeGreaterThanOrEqual(line(view.viewport.to));
    expect(reach()).toBeLessThan(view.state.doc.length);
    scannedAsFresh(view, "after the viewport moved");
    for (let round = 0; round < 40 && !inlineRendering(view.state)!.base!.complete; round++) await idle();
    const field = inlineRendering(view.state)!;
    const expected = buildInline(view.state, context, null);
    expect(dump(field.decorations)).toEqual(dump(expected.decorations));
    expect(field.base!.items.all()).toEqual(expected.base!.items.all());
  });
});

// A new editor draws the prose of the text parsed so far (its first lines) and the rest once the
// text is drawn and the parser gets there.
describe("rendered prose of a newly opened text", () => {
  it("draws the first lines as a fresh build does and the rest once idle", async () => {
    const state = EditorState.create({ doc: generate(2000), extensions: [latexSupport(), blocksInlineRendering(() => context)] });
    const view = track(new EditorView({ state, parent: document.body }));
    const line = (pos: number) => view.state.doc.lineAt(pos).number;
    const first = inlineRendering(view.state)!;
    const reach = first.base!.reach;
    expect(reach).toBeLessThan(view.state.doc.length);
    expect(line(reach)).toBeGreaterThanOrEqual(line(view.viewport.to));
    const expected = buildInline(view.state, context, null);
    expect(dumpBelow(first.decorations, reach)).toEqual(dumpBelow(expected.decorations, reach));
    expect(dumpBelow(first.decorations).length).toBe(dumpBelow(first.decorations, reach).length);
    for (let round = 0; round < 40 && !inlineRendering(view.state)!.base!.complete; round++) {
      if (!syntaxTreeAvailable(view.state, view.state.doc.length)) {
        completeTree(view.state);
        view.dispatch({});
      }
      await new Promise((resolve) => setTimeout(resolve, 30));
    }
    const field = inlineRendering(view.state)!;
    expect(field.base!.complete).toBe(true);
    const done = buildInline(view.state, context, null);
    expect(dumpBelow(field.decorations)).toEqual(dumpBelow(done.decorations));
    expect(field.base!.items.all()).toEqual(done.base!.items.all());
  });
});

// A group or formula typed key by key in a paragraph leaves the rest of the text for idle time
// while it is open; the key that closes it is scanned against the text before the first key.
describe("rendered prose after a group closed again", () => {
  // The benchmark's mix of paragraphs and blocks, long enough to leave a rest for idle time.
  const doc = generate(1500);

  it.each([
    ["a group", "{y}"],
    ["a formula", "$x$"],
    ["a group with a font declaration", "{\\bfseries y}"],
    ["a group closed and another opened", "{y}{"],
  ])("equals a fresh build after %s typed in a paragraph", async (_name, keys) => {
    let at = doc.indexOf("brown", doc.indexOf("The quick", 2000)) + 5;
    const view = mount(doc, at);
    // Scanned to the end first, so that the keys start from a whole scan.
    for (let round = 0; round < 40 && !inlineRendering(view.state)!.base!.complete; round++) {
      completeTree(view.state);
      view.dispatch({});
      await new Promise((resolve) => setTimeout(resolve, 30));
    }
    for (const key of keys) {
      view.dispatch({ changes: { from: at, insert: key }, selection: EditorSelection.cursor(++at), userEvent: "input.type" });
      scannedAsFresh(view, `after ${key}`);
    }
    view.dispatch({ selection: EditorSelection.cursor(0) });
    scannedAsFresh(view, "with the caret moved away");
  });
});

// The top-level nodes after an edit, spliced from those before where the trees agree, against
// a walk over the whole new tree; in a body long enough that the parser nests its children.
describe("top-level nodes after an edit", () => {
  const paragraphs = Array.from({ length: 600 }, (_, i) => `Para ${i} with \\textbf{b} and $x_${i}$.\n`);
  const doc = ["\\documentclass{article}", "\\begin{document}", "", ...paragraphs, "\\begin{itemize}", "\\item a", "\\end{itemize}", "\\end{document}"].join("\n");

  it.each([5, 6, 7])("are those of a whole walk after random edits (seed %i)", (start) => {
    const random = seededRandom(start);
    const pieces = ["a", " ", "\n", "\n\n", "{", "}", "$", "%", "\\begin{quote}", "\\end{quote}", "\\end{document}", "\\"];
    let state = parsedState({ doc, extensions: [latexSupport()] });
    let spliced = 0;
    for (let step = 0; step < 60; step++) {
      const length = state.doc.length;
      const at = random(length + 1);
      const tr = random(4) === 0 && at < length
        ? state.update({ changes: { from: at, to: Math.min(length, at + 1 + random(20)) } })
        : state.update({ changes: { from: at, insert: pieces[random(pieces.length)]! } });
      const oldTree = completeTree(state)!;
      const tree = completeTree(tr.state)!;
      const result = splicedTopNodes(tr.state, tree, walkTopNodes(state, oldTree), oldTree, tr.changes);
      if (result) {
        spliced++;
        expect(result, `step ${step}`).toEqual(walkTopNodes(tr.state, tree));
      }
      state = tr.state;
    }
    expect(spliced).toBeGreaterThan(40);
  });

  // As the prose layer splices them against a tree some keys back, once the keys since close
  // what they opened; and over a parse stopped short of the end.
  it.each([
    [8, 3, true],
    [9, 2, true],
    [10, 1, false],
    [11, 3, false],
  ])("are those of a whole walk against the tree some keys back (seed %i, %i keys, parsed through %s)", (start, keys, whole) => {
    const random = seededRandom(start);
    const pieces = ["a", "{", "}", "$", "\\emph{", "\n\n", "\\begin{quote}", "\\end{quote}"];
    let state = parsedState({ doc, extensions: [latexSupport()] });
    const parse = (next: EditorState) => (whole ? completeTree(next)! : completeTree(next, Math.min(next.doc.length, 20000 + random(20000)))!);
    const history: { state: EditorState; tree: Tree; changes: ChangeSet }[] = [{ state, tree: parse(state), changes: ChangeSet.empty(state.doc.length) }];
    let spliced = 0;
    for (let step = 0; step < 40; step++) {
      const at = random(state.doc.length + 1);
      const tr = state.update({ changes: { from: at, insert: pieces[random(pieces.length)]! } });
      state = tr.state;
      const tree = parse(state);
      history.push({ state, tree, changes: tr.changes });
      if (history.length > keys + 1) history.shift();
      const back = history[0]!;
      const composed = history.slice(1).reduce((all, entry) => all.compose(entry.changes), ChangeSet.empty(back.state.doc.length));
      const result = splicedTopNodes(state, tree, walkTopNodes(back.state, back.tree), back.tree, composed);
      if (result) {
        spliced++;
        expect(result, `step ${step}`).toEqual(walkTopNodes(state, tree));
      }
    }
    expect(spliced).toBeGreaterThan(20);
  });
});

// The chunked list through many edits against a plain array edited the same way, with chunks
// of a few items so that edits cut, join and move them.
describe("item list", () => {
  it.each([[1, 3], [2, 4], [3, 8], [4, 5], [5, 16]])("answers as a plain list after random edits (seed %i, chunks of %i)", (start, size) => {
    const random = seededRandom(start);
    const gap = (from: number, to: number): RenderedItem => ({ kind: "gap", from, to });
    let plain: RenderedItem[] = [];
    for (let at = 0; plain.length < 60; at += random(6)) plain.push(gap(at, at + random(4) + (random(9) === 0 ? 40 : 0)));
    let list = ItemList.of(plain, size);
    for (let step = 0; step < 200; step++) {
      // Items [headEnd, tailStart) give way to new ones; a few before them change their end.
      const headEnd = random(plain.length + 1);
      const tailStart = Math.min(plain.length, headEnd + random(4));
      const delta = headEnd < tailStart || random(2) === 0 ? random(4) : -Math.min(random(4), tailStart < plain.length && headEnd > 0 ? plain[tailStart]!.from - plain[headEnd - 1]!.from : 0);
      const low = headEnd > 0 ? plain[headEnd - 1]!.from : 0;
      const high = tailStart < plain.length ? plain[tailStart]!.from + delta : low + 10;
      const replaced = new Map<number, RenderedItem | null>();
      for (let k = random(3); k > 0 && headEnd > 0; k--) {
        const i = headEnd - 1 - random(Math.min(headEnd, 3));
        replaced.set(i, random(3) === 0 ? null : gap(plain[i]!.from, plain[i]!.to + random(5)));
      }
      const inserted: RenderedItem[] = [];
      for (let k = random(3), at = low; k > 0 && at <= high; k--, at += random(2)) inserted.push(gap(Math.max(low, at), Math.max(low, at) + random(3)));
      const head = plain.slice(0, headEnd).flatMap((item, i) => (replaced.has(i) ? (replaced.get(i) ? [replaced.get(i)!] : []) : [item]));
      plain = [...head, ...inserted, ...plain.slice(tailStart).map((item) => gap(item.from + delta, item.to + delta))];
      list = list.edited(headEnd, replaced, inserted, tailStart, delta);
      expect(list.all(), `step ${step}`).toEqual(plain);
      expect(list.length).toBe(plain.length);
      // Searches by position need the items in order, as the editor's are.
      const pos = random(plain.length * 6 + 10);
      const span = random(30);
      if (plain.every((item, i) => i === 0 || plain[i - 1]!.from <= item.from)) {
        expect(list.firstFrom(pos)).toBe(plain.filter((item) => item.from < pos).length);
        expect(list.overlapping(pos, pos + span)).toEqual(plain.flatMap((item, i) => (item.from <= pos + span && item.to >= pos ? [i] : [])));
      }
      const index = random(plain.length + 1);
      expect(list.reachBefore(index)).toBe(Math.max(-1, ...plain.slice(0, index).map((item) => item.to)));
    }
  });
});

// Markup keys leave their rescan for after the paint: the drawing mapped meanwhile, the items
// exact when read, and everything a fresh build's once settled or once anything else comes.
describe("rendered prose after keys left for after the paint", () => {
  const doc = "Intro words.\n\nA line with $x$ and \\emph{bold} text.\n\nMore words.";
  const items = (state: EditorState) => inlineRendering(state)!.base!.items.all();

  // Unless `read`, nothing is read between the keys, so that they make one run.
  it.each([
    ["a brace", "with", ["{"]],
    ["a formula typed faster than the frames", "with", [..."$y^2$"]],
    ["a formula read between its keys", "with", [..."$y^2$"], true],
    ["a backslash deleted again", "and", ["\\", null]],
  ])("settles %s to a fresh build", (_name, near, keys, read = false) => {
    let at = doc.indexOf(near) + 2;
    const view = mount(doc, at);
    for (const [step, key] of keys.entries()) {
      if (key === null) view.dispatch({ changes: { from: at - 1, to: at }, selection: EditorSelection.cursor(--at), userEvent: "delete.backward" });
      else view.dispatch({ changes: { from: at, insert: key }, selection: EditorSelection.cursor((at += key.length)), userEvent: "input.type" });
      if (step === 0) expect(hasPending(view.state)).toBe(true);
      if (read) expect(items(view.state), `key ${step}`).toEqual(buildInline(view.state, context, null).base!.items.all());
    }
    expect(items(view.state)).toEqual(buildInline(view.state, context, null).base!.items.all());
    settle(view);
    expect(hasPending(view.state)).toBe(false);
    scannedAsParsed(view, "settled");
  });

  it("settles runs of markup keys typed anywhere to a fresh build", () => {
    const view = mount(generate(80), 0);
    const random = seededRandom(41);
    for (let round = 0; round < 30; round++) {
      typeRandomKeys(view, random);
      if (!syntaxTreeAvailable(view.state, view.state.doc.length)) {
        completeTree(view.state);
        view.dispatch({});
      }
      scannedAsFresh(view, `round ${round}: ${JSON.stringify(view.state.doc.toString())}`);
    }
  });

  it("draws as a fresh build when the caret moves before the follow-up", () => {
    const at = doc.indexOf("bold");
    const view = mount(doc, at);
    view.dispatch({ changes: { from: at, insert: "}" }, selection: EditorSelection.cursor(at + 1), userEvent: "input.type" });
    view.dispatch({ selection: EditorSelection.cursor(doc.indexOf("$x$") + 1), userEvent: "select" });
    expect(hasPending(view.state)).toBe(false);
    scannedAsParsed(view, "after the caret move");
  });
});
