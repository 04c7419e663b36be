import { syntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import { EditorSelection, EditorState, Text } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { history, undo } from "@codemirror/commands";
import { afterEach, describe, expect, it, vi } from "vitest";
import { latexSupport } from "../grammar/language";
import { parsedState, completeTree } from "../testing";
import { seededRandom, settle, typeRandomKeys } from "./testing";
import { generate } from "../../../../../../bench/blocks_page/document";
import type { RenderContext } from "../render/context";
import { captionRuns, fieldValue } from "./captions";
import { blocksExtension } from "./modeSet";
import { buildBlocks } from "./model";
import { BlockList, blockKey, blocksPending, blocksWindow, hiddenAt, isSafeChange, mapBlocks, renderBlocks, rerenderBlocks, type BlockState, type BlocksContext } from "./render";
import { createRuntime } from "./modeSet";
import { cachedThumbnail, forgetThumbnailUrl, thumbnailKey } from "./widgets";
import type { BlocksHost } from "./host";
import { liftParseBudgets } from "../core/parseBudget";

const views: EditorView[] = [];
const track = (view: EditorView) => (views.push(view), view);

const lines = (...rows: string[]) => rows.join("\n");

const context = (over: Partial<RenderContext> = {}): RenderContext => ({
  macros: {},
  definitions: new Map(),
  acronyms: new Map(),
  citation: (key) => (key === "known" ? "[1]" : null),
  citations: () => null,
  label: (key) => ({ "eq:a": "1", "fig:c": "2", "thm:a": "3" })[key] ?? null,
  ...over,
});

function blocksContext(over: Partial<BlocksContext> = {}, host: BlocksHost | null = null): BlocksContext {
  return { path: () => "main.tex", visual: () => false, inline: () => context(), host: () => host, outline: () => null, ...over };
}

const doc = lines(
  "\\section{Intro}",
  "Some text.",
  "\\begin{theorem}[Name]\\label{thm:a}",
  "A letter here.",
  "\\end{theorem}",
  "\\begin{equation}",
  "a = b \\label{eq:a}",
  "\\end{equation}",
  "\\begin{itemize}",
  "  \\item one",
  "  \\item two",
  "\\end{itemize}",
  "\\begin{figure}",
  "  \\includegraphics[width=0.5\\linewidth]{pic.png}",
  "  \\caption{A cat}\\label{fig:c}",
  "\\end{figure}",
  "After.",
);

function mount(text: string, over: Partial<BlocksContext> = {}, host: BlocksHost | null = null, selection?: number) {
  const made = blocksExtension(blocksContext(over, host));
  const state = parsedState({ doc: text, extensions: [latexSupport(), history(), made.extension], ...(selection !== undefined ? { selection: EditorSelection.cursor(selection) } : {}) });
  const view = track(new EditorView({ state, parent: document.body }));
  return { view, field: made.field, value: () => view.state.field(made.field) };
}

// Positions that must agree between an incrementally kept state and a fresh one.
function shape(value: BlockState) {
  return {
    blocks: value.blocks.map((b) => [b.family, b.from, b.to, b.bodyFrom, b.bodyTo, b.headTo, b.footFrom]),
    hidden: value.hidden.map((h) => [h.from, h.to, h.kind, h.content]),
  };
}

// Where a state draws what: every decoration's range, widget kind, class and block flag.
function drawn(value: BlockState) {
  const out: string[] = [];
  value.decorations.between(0, Number.MAX_SAFE_INTEGER, (from, to, deco) => {
    out.push(`${from}-${to} ${deco.spec.widget?.constructor.name ?? ""} ${deco.spec.class ?? ""} ${deco.spec.block ? "block" : ""}`);
  });
  return out.sort();
}

function fresh(state: EditorState): BlockState {
  const parsed = parsedState({ doc: state.doc.toString(), extensions: [latexSupport()], selection: state.selection });
  const runtime = createRuntime(blocksContext(), () => {
    throw new Error("no field");
  });
  return renderBlocks(parsed, buildBlocks(parsed), [], blocksContext(), runtime, 0, () => {});
}

afterEach(() => {
  views.splice(0).forEach((view) => view.destroy());
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

describe("safe changes", () => {
  const state = parsedState({ doc, extensions: latexSupport() });
  const blocks = buildBlocks(state);
  const at = (needle: string, offset = 0) => doc.indexOf(needle) + offset;
  it.each([
    ["a letter in a theorem body", at("letter"), at("letter"), "x", true],
    ["a letter in prose", at("Some"), at("Some"), "x", true],
    ["a backslash in prose", at("Some"), at("Some"), "\\", false],
    ["a line break in a theorem body", at("letter"), at("letter"), "\n", false],
    ["a letter in an equation", at("a = b"), at("a = b"), "c", false],
    ["a letter in a theorem head", at("[Name]", 2), at("[Name]", 2), "x", false],
    ["a letter in an item marker", at("\\item one", 1), at("\\item one", 1), "x", false],
    ["a letter in item text", at("one", 1), at("one", 1), "x", true],
    ["a letter right at the item text start", at("one"), at("one"), "x", false],
    ["a letter in a simple figure", at("A cat"), at("A cat"), "x", false],
  ])("%s: %s", (_name, from, to, insert, safe) => {
    const changes = state.changes({ from, to, insert });
    const inserted = Text.of(insert.split("\n"));
    expect(isSafeChange(blocks, changes, state.doc, (a, b) => inserted.sliceString(a - from, b - from))).toBe(safe);
  });

  // Every block holding the change counts, not only the outermost or the innermost one.
  it.each([
    ["theorem body around an equation", "Words", true],
    ["equation inside a theorem", "a = b", false],
    ["figure caption inside a theorem", "A dog", false],
    ["centred text inside a table", "Centred", false],
  ])("a letter in the %s", (_name, needle, safe) => {
    const nested = lines("Before.", "\\begin{theorem}", "Words.", "\\begin{equation}", "a = b", "\\end{equation}", "\\begin{figure}", "  \\caption{A dog}", "\\end{figure}", "More words.", "\\end{theorem}", "\\begin{table}", "\\begin{center}", "Centred words.", "\\end{center}", "\\end{table}", "After.");
    const nestedState = parsedState({ doc: nested, extensions: latexSupport() });
    const from = nested.indexOf(needle) + 1;
    const changes = nestedState.changes({ from, insert: "x" });
    expect(isSafeChange(buildBlocks(nestedState), changes, nestedState.doc, () => "x")).toBe(safe);
  });
});

// The kept list reuses what it found about block ends through later edits; every edit, safe or
// not, must still move each block as mapping the plain list does.
describe("block list through edits", () => {
  // Joined: a build's first blocks followed by the rest of the list moved through an edit
  // before them, not written out, as a build that stops short leaves it.
  it.each([
    [3, false],
    [11, false],
    [29, false],
    [3, true],
    [11, true],
  ])("maps as the plain list does (seed %i, joined %s)", (start, joined) => {
    const random = seededRandom(start);
    let text = doc;
    let plain = buildBlocks(parsedState({ doc, extensions: latexSupport() }));
    let list = BlockList.of(plain);
    if (joined) {
      const edit = EditorState.create({ doc: text }).changes({ from: 0, insert: "ab" });
      text = "ab" + text;
      plain = mapBlocks(plain, edit);
      const split = plain.findIndex((block, i) => i > plain.length / 2 && plain.slice(i).every((later) => later.parent < 0 || later.parent >= i));
      list = BlockList.joined(plain.slice(0, split), list.map(edit), split)!;
      expect(list.all()).toEqual(plain);
    }
    for (let step = 0; step < 200; step++) {
      // Mostly typing on at one place inside a block, sometimes somewhere else or deleting.
      const block = plain[random(plain.length)]!;
      const from = random(4) === 0 ? random(text.length + 1) : Math.min(text.length, Math.max(0, block.to - random(3)));
      const to = random(5) === 0 ? Math.min(text.length, from + random(3)) : from;
      const insert = "xyz".slice(0, random(4));
      const changes = EditorState.create({ doc: text }).changes({ from, to, insert });
      plain = mapBlocks(plain, changes);
      list = list.map(changes);
      text = text.slice(0, from) + insert + text.slice(to);
      expect(list.all(), `step ${step}`).toEqual(plain);
    }
  });
});

describe("block state field", () => {
  it("maps a letter typed in a theorem and rebuilds on a backslash, matching a fresh build", () => {
    const { view, value } = mount(doc);
    const before = value();
    const letter = doc.indexOf("letter");
    view.dispatch({ changes: { from: letter, insert: "x" }, userEvent: "input.type" });
    const mapped = value();
    expect(mapped.decorations).not.toBe(before.decorations);
    expect(mapped.version).toBe(before.version);
    expect(shape(mapped)).toEqual(shape(fresh(view.state)));
    view.dispatch({ changes: { from: letter, insert: "\\" }, userEvent: "input.type" });
    expect(shape(value())).toEqual(shape(fresh(view.state)));
  });

  it("maps a letter typed into a document that ends on its last scaffold line", () => {
    const error = vi.spyOn(console, "error");
    const text = lines("\\begin{document}", "Words here.", "\\end{document}");
    const { view, value } = mount(text, {}, null, text.indexOf("here"));
    view.dispatch({ changes: { from: text.indexOf("here"), insert: "x" }, userEvent: "input.type" });
    expect(error).not.toHaveBeenCalled();
    expect(shape(value())).toEqual(shape(fresh(view.state)));
  });

  it("stays equal to a fresh build through random edits", () => {
    const { view, value } = mount(doc, {}, null, doc.length);
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const pieces = ["a", " ", "\\", "{", "}", "\n", "b", "$"];
    for (let step = 0; step < 60; step++) {
      const length = view.state.doc.length;
      const from = Math.floor(random() * length);
      const to = random() < 0.3 ? Math.min(length, from + Math.floor(random() * 4)) : from;
      const insert = random() < 0.8 ? pieces[Math.floor(random() * pieces.length)]! : "";
      view.dispatch({ changes: { from, to, insert }, selection: EditorSelection.cursor(length - (to - from) + insert.length), userEvent: "input.type" });
      expect(shape(value()), `step ${step}`).toEqual(shape(fresh(view.state)));
    }
  });

  // Blocks after an edit are moved lazily; typing further on, back before an earlier edit and
  // deleting must each leave every block where a fresh build puts it.
  it.each([
    ["forward", ["Some", "letter", "one", "two", "cat"]],
    ["backward", ["cat", "two", "letter", "Some"]],
    ["back and forth", ["letter", "Some", "cat", "Some", "two"]],
  ])("keeps blocks moved by letters typed %s where a fresh build has them", (_name, words) => {
    const { view, value } = mount(doc, {}, null, 0);
    for (const [step, word] of words.entries()) {
      const at = view.state.doc.toString().indexOf(word) + 1;
      view.dispatch({ changes: { from: at, insert: "xyz" }, userEvent: "input.type" });
      view.dispatch({ changes: { from: at, to: at + 1 }, userEvent: "delete.backward" });
      expect(value().blocks, `step ${step}`).toEqual(fresh(view.state).blocks);
    }
  });

  // Only the lines near the caret, or near the view after a scroll, are drawn.
  it("lays out the blocks near the caret or the visible range only", () => {
    const filler = Array.from({ length: 1200 }, (_, n) => `Line ${n}.`);
    const figure = ["\\begin{figure}", "  \\includegraphics{pic.png}", "  \\caption{Far}", "\\end{figure}"];
    const text = lines(...figure, ...filler, ...figure);
    const { view, value } = mount(text, {}, null, 0);
    const laidOut = (from: number, to: number) => {
      let count = 0;
      value().split.layout.between(from, to, () => void count++);
      return count;
    };
    const last = text.lastIndexOf("\\begin{figure}");
    expect(laidOut(0, 10)).toBeGreaterThan(0);
    expect(laidOut(last, text.length)).toBe(0);
    view.dispatch({ selection: { anchor: text.length } });
    expect(laidOut(last, text.length)).toBeGreaterThan(0);
    expect(laidOut(0, 10)).toBe(0);
    view.dispatch({ effects: blocksWindow.of({ from: 0, to: 100 }) });
    expect(laidOut(0, 10)).toBeGreaterThan(0);
    // Drawn again where it is, as a fresh drawing of those lines.
    view.dispatch({ selection: { anchor: 0 } });
    expect(drawn(value())).toEqual(drawn(renderBlocks(view.state, buildBlocks(view.state), [], blocksContext(), createRuntime(blocksContext(), () => null as never), 0, () => {}, value().window!)));
  });

  // A scroll that stays within the laid-out lines leaves moving them to after the paint; one
  // past them moves them before it.
  it("moves the laid-out lines with a scroll before the paint only when the view leaves them", async () => {
    const text = lines(...Array.from({ length: 3000 }, (_, n) => (n % 50 === 0 ? `\\section{S${n}}` : `Line ${n}.`)));
    const { view, value } = mount(text, {}, null, 0);
    const scrollTo = (line: number) => view.dispatch({ effects: EditorView.scrollIntoView(view.state.doc.line(line).from, { y: "start" }) });
    const first = value().window!;
    const inside = (window: { from: number; to: number }) => window.from <= view.viewport.from && window.to >= view.viewport.to;
    // Within the lines, past half their margin.
    scrollTo(view.state.doc.lineAt(first.to).number - 150);
    expect(inside(first)).toBe(true);
    await Promise.resolve();
    expect(value().window).toEqual(first);
    // The frame runs the editor's measure, which jsdom can't lay out.
    const rects = Range.prototype.getClientRects;
    Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
    try {
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    } finally {
      Range.prototype.getClientRects = rects;
    }
    const moved = value().window!;
    expect(moved).not.toEqual(first);
    expect(inside(moved)).toBe(true);
    // Far past them.
    scrollTo(2800);
    expect(inside(moved)).toBe(false);
    await Promise.resolve();
    expect(inside(value().window!)).toBe(true);
  });

  // A caret move that changes how some blocks draw redraws only the blocks around them.
  it("draws what a fresh build draws through caret moves and block selections", () => {
    const { view, value } = mount(doc, {}, null, 0);
    let seed = 5;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const blocks = buildBlocks(view.state);
    for (let step = 0; step < 80; step++) {
      const length = view.state.doc.length;
      const block = blocks[Math.floor(random() * blocks.length)]!;
      const roll = random();
      const selection =
        roll < 0.3
          ? EditorSelection.single(block.from, block.to)
          : roll < 0.6
            ? EditorSelection.cursor(Math.min(length, block.from + Math.floor(random() * (block.to - block.from + 1))))
            : EditorSelection.cursor(Math.floor(random() * (length + 1)));
      view.dispatch({ selection, userEvent: "select" });
      const expected = fresh(view.state);
      expect(shape(value()), `step ${step}`).toEqual(shape(expected));
      expect(drawn(value()), `step ${step}`).toEqual(drawn(expected));
      expect(value().signature, `step ${step}`).toBe(expected.signature);
    }
  });

  // Markup typed in prose that leaves every block as it was moves the drawing with the text.
  it.each([
    ["prose", "Some", 11],
    ["anywhere", "", 23],
  ])("draws what a fresh build draws through markup typed in %s", (_name, near, start) => {
    const { view, value } = mount(doc, {}, null, doc.length);
    // No piece holds a line break, so the prose line keeps its number.
    const proseLine = near ? view.state.doc.lineAt(doc.indexOf(near)).number : 0;
    let seed = start;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const pieces = ["\\", "{", "}", "$", "^", "x", " ", "\\emph{", "$x$", "[", "_"];
    for (let step = 0; step < 50; step++) {
      const text = view.state.doc.toString();
      const line = proseLine ? view.state.doc.line(proseLine) : null;
      const base = line ? line.from : 0;
      const span = line ? line.length : text.length;
      const from = base + Math.floor(random() * span);
      const to = random() < 0.2 ? Math.min(text.length, from + 1) : from;
      const insert = random() < 0.9 ? pieces[Math.floor(random() * pieces.length)]! : "";
      view.dispatch({ changes: { from, to, insert }, selection: EditorSelection.cursor(view.state.doc.length - (to - from) + insert.length), userEvent: "input.type" });
      settle(view);
      const expected = fresh(view.state);
      expect(shape(value()), `step ${step}`).toEqual(shape(expected));
      expect(drawn(value()), `step ${step}`).toEqual(drawn(expected));
    }
  });

  // Markup keys leave their rebuild for after the paint: the drawing mapped meanwhile, every
  // other field exact when read, and the drawing a fresh build's once settled.
  // Unless `read`, nothing is read between the keys, so that they make one run.
  it.each([
    ["a brace in prose", "Some", ["{"]],
    ["a command typed faster than the frames", "Some", [..."\\emph{x}"]],
    ["a command read between its keys", "Some", [..."\\[x\\]"], true],
    ["a backslash in a theorem", "letter", ["\\"]],
    ["a dollar deleted again", "Some", ["$", null]],
  ])("settles %s to a fresh build", (_name, near, keys, read = false) => {
    let at = doc.indexOf(near) + 2;
    const { view, value } = mount(doc, {}, null, at);
    for (const [step, key] of keys.entries()) {
      if (key === null) view.dispatch({ changes: { from: at - 1, to: at }, selection: { anchor: --at }, userEvent: "delete.backward" });
      else view.dispatch({ changes: { from: at, insert: key }, selection: { anchor: (at += key.length) }, userEvent: "input.type" });
      if (step === 0) expect(blocksPending(value())).toBe(true);
      if (read) expect(shape(value()), `key ${step}`).toEqual(shape(fresh(view.state)));
    }
    expect(shape(value())).toEqual(shape(fresh(view.state)));
    settle(view);
    expect(blocksPending(value())).toBe(false);
    expect(drawn(value())).toEqual(drawn(fresh(view.state)));
  });

  it("settles runs of markup keys typed anywhere to a fresh build", () => {
    const { view, value } = mount(doc, {}, null, 0);
    const random = seededRandom(31);
    for (let round = 0; round < 30; round++) {
      typeRandomKeys(view, random);
      expect(shape(value()), `round ${round}`).toEqual(shape(fresh(view.state)));
      settle(view);
      expect(drawn(value()), `round ${round}`).toEqual(drawn(fresh(view.state)));
    }
  });

  // The first key makes a theorem, which its mapped drawing lacks; the next one, after the
  // first one's rebuild was read, must not keep that drawing.
  it("draws the rebuild of a key read before the next key came", () => {
    const text = lines("Some text.", "\\begin{theorem", "A letter here.", "\\end{theorem}", "After.");
    const at = text.indexOf("\n", text.indexOf("\\begin{theorem"));
    const { view, value } = mount(text, {}, null, at);
    view.dispatch({ changes: { from: at, insert: "}" }, selection: { anchor: at + 1 }, userEvent: "input.type" });
    expect(shape(value())).toEqual(shape(fresh(view.state)));
    view.dispatch({ changes: { from: 2, insert: "{" }, selection: { anchor: 3 }, userEvent: "input.type" });
    settle(view);
    expect(drawn(value())).toEqual(drawn(fresh(view.state)));
  });

  // Whatever comes after such a key before the follow-up starts from the exact value.
  it.each([
    ["a caret move", (view: EditorView) => view.dispatch({ selection: { anchor: 0 }, userEvent: "select" })],
    ["an undo", (view: EditorView) => void undo(view)],
    ["a redraw asked for", (view: EditorView) => view.dispatch({ effects: rerenderBlocks.of(null) })],
  ])("draws as a fresh build after a markup key and %s", (_name, next) => {
    const at = doc.indexOf("Some") + 2;
    const { view, value } = mount(doc, {}, null, at);
    view.dispatch({ changes: { from: at, insert: "\\[" }, selection: { anchor: at + 2 }, userEvent: "input.type" });
    next(view);
    expect(blocksPending(value())).toBe(false);
    expect(drawn(value())).toEqual(drawn(fresh(view.state)));
  });

  // The key makes a theorem of the lines below: its hidden end line is not in the mapped
  // drawing, yet a caret sent there right after the key must leave it as after settling.
  it("moves a caret sent into a hidden line right after the key that made it as when settled", () => {
    const text = lines("Some text.", "\\begin{theorem", "A letter here.", "\\end{theorem}", "After.");
    const at = text.indexOf("\n", text.indexOf("\\begin{theorem"));
    const foot = text.indexOf("\\end{theorem}") + 2;
    const run = (settled: boolean) => {
      const { view, value } = mount(text, {}, null, at);
      view.dispatch({ changes: { from: at, insert: "}" }, selection: { anchor: at + 1 }, userEvent: "input.type" });
      const pending = blocksPending(value());
      if (settled) settle(view);
      view.dispatch({ selection: { anchor: foot + 1 }, userEvent: "select" });
      return { view, value, pending, head: view.state.selection.main.head };
    };
    const quick = run(false);
    const settled = run(true);
    expect(quick.pending).toBe(true);
    expect(settled.head).not.toBe(foot + 1);
    expect(quick.head).toBe(settled.head);
    expect(blocksPending(quick.value())).toBe(false);
    expect(drawn(quick.value())).toEqual(drawn(fresh(quick.view.state)));
  });

  it("logs a rendering failure, shows the source and renders again later", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    let fail = true;
    const { view, value } = mount(doc, {
      path: () => {
        if (fail) throw new Error("broken");
        return "main.tex";
      },
    });
    expect(error).toHaveBeenCalledWith("Block rendering failed, showing the source instead", expect.any(Error));
    expect(value().hidden).toEqual([]);
    expect(view.dom.querySelector(".cm-block-widget")).toBeNull();
    expect(view.dom.textContent).toContain("\\begin{equation}");
    fail = false;
    view.dispatch({ changes: { from: 0, insert: "%\n" } });
    expect(value().hidden.length).toBeGreaterThan(0);
    expect(view.dom.querySelector(".cm-block-preview")).not.toBeNull();
  });

  // The build numbers labels only: an unlabelled equation the document numbers is not unresolved.
  it.each([
    ["a label the build numbered", "\\begin{equation}\\label{eq:a}\nx\n\\end{equation}", "(1)"],
    ["a label the build has not numbered", "\\begin{equation}\\label{eq:new}\nx\n\\end{equation}", "(?)"],
    ["no label", "\\begin{equation}\nx\n\\end{equation}", null],
    ["an align without labels", "\\begin{align}\na &= b \\\\\nc &= d\n\\end{align}", null],
  ])("numbers an equation with %s", (_name, text, number) => {
    const { view } = mount(text);
    expect(view.dom.querySelector(".cm-block-preview .cm-block-number")?.textContent ?? null).toBe(number);
  });

  it("draws the equation with its number, the figure and the theorem head", () => {
    const { view } = mount(doc);
    expect(view.dom.querySelector(".cm-block-preview .cm-block-number")?.textContent).toBe("(1)");
    expect(view.dom.querySelector(".cm-block-katex")).not.toBeNull();
    expect(view.dom.querySelector(".cm-block-figure .cm-block-caption-title")?.textContent).toBe("Figure 2.");
    expect(view.dom.querySelector(".cm-theorem-title")?.textContent).toBe("Theorem 3");
    expect(view.dom.querySelectorAll(".cm-block-bullet")).toHaveLength(2);
  });

  // The page header stands for the title; without it the title reads what the header would.
  it.each<[string, Partial<BlocksContext>, string | null]>([
    ["the page header is shown", { headerShown: () => true }, null],
    ["no page header, the header's reading", { headerShown: () => false, titleFields: () => ["Rivers", "Alex", "June 2026"] as const }, "Rivers|Alex · June 2026"],
    ["no page header and no reading", { headerShown: () => false, titleFields: () => null }, "Own|Today"],
  ])("draws the \\maketitle line when %s", (_name, over, shown) => {
    const { view } = mount(lines("\\documentclass{article}", "\\title{Own}", "\\begin{document}", "\\maketitle", "Text.", "\\end{document}"), over);
    const title = view.dom.querySelector(".cm-scaffold-title");
    expect(title ? `${title.querySelector(".cm-scaffold-heading")?.textContent}|${title.querySelector(".cm-scaffold-author")?.textContent}` : null).toBe(shown);
    expect(view.dom.textContent).not.toContain("\\maketitle");
  });

  it("keeps a caption with markup as text", () => {
    const text = lines("\\begin{figure}", "\\includegraphics{a.png}", "\\caption{<img src=x onerror=alert(1)>}", "\\end{figure}");
    const { view } = mount(text);
    const caption = view.dom.querySelector(".cm-block-caption")!;
    expect(caption.textContent).toBe("<img src=x onerror=alert(1)>");
    expect(caption.querySelector("img")).toBeNull();
  });

  it("leaves a block the host remembers as text as source with Show as block", () => {
    const remembered = new Set<string>();
    const host: BlocksHost = {
      isText: (id) => remembered.has(id),
      setText: (id, on) => void (on ? remembered.add(id) : remembered.delete(id)),
      thumbnail: async () => null,
      project: () => "/p",
    };
    const state = parsedState({ doc, extensions: latexSupport() });
    const equation = buildBlocks(state).find((block) => block.family === "math")!;
    remembered.add(blockKey("main.tex", equation));
    const { view } = mount(doc, {}, host);
    expect(view.dom.querySelector(".cm-block-preview")).toBeNull();
    const button = view.dom.querySelector<HTMLButtonElement>(".cm-block-show")!;
    expect(button.textContent).toBe("Show as block");
    button.click();
    expect(remembered.size).toBe(0);
    expect(view.dom.querySelector(".cm-block-preview")).not.toBeNull();
  });
});

// Where a state draws what, with what each widget shows (numbers, contents entries).
function drawnWith(value: BlockState) {
  const out: string[] = [];
  value.decorations.between(0, Number.MAX_SAFE_INTEGER, (from, to, deco) => {
    const widget = deco.spec.widget as Record<string, unknown> | undefined;
    const shown = widget ? Object.values(widget).filter((field) => typeof field === "string" || typeof field === "number" || Array.isArray(field)) : [];
    out.push(`${from}-${to} ${widget?.constructor.name ?? ""} ${JSON.stringify(shown)} ${deco.spec.class ?? ""} ${deco.spec.block ? "block" : ""}`);
  });
  return out.sort();
}

describe("a paragraph dropped elsewhere", () => {
  const moved = lines(
    "\\begin{document}",
    "\\tableofcontents",
    "",
    "\\section{One}",
    "Plain words with \\emph{stress} and \\cite{key},",
    "and $x^2$ in a second line.",
    "",
    "\\begin{figure}",
    "  \\includegraphics{pic.png}",
    "  \\caption{No label}",
    "\\end{figure}",
    "",
    "\\section{Two}",
    "Another paragraph here.",
    "",
    "\\section{Long",
    "title}",
    "",
    "\\subsection{Three}",
    "Closing words.",
    "\\end{document}",
  );
  const plain = lines(
    "\\begin{document}",
    "\\section{One}",
    "Plain words with \\emph{stress} and \\cite{known},",
    "and $x^2$ in a second line.",
    "",
    "\\begin{figure}",
    "  \\includegraphics{pic.png}",
    "  \\caption{No label}",
    "\\end{figure}",
    "",
    "Another paragraph with $y$ here.",
    "",
    "\\begin{quote}",
    "Quoted \\textbf{words}.",
    "",
    "More quoted.",
    "\\end{quote}",
    "\\begin{itemize}",
    "  \\item first $a$",
    "  \\item second",
    "\\end{itemize}",
    "",
    "Closing words.",
    "\\end{document}",
  );
  const line = (text: string, needle: string) => {
    const at = text.indexOf(needle);
    return [text.lastIndexOf("\n", at) + 1, text.indexOf("\n", at) + 1] as const;
  };
  it.each([
    ["a plain paragraph down past headings and a figure", moved, "Plain words", "Closing"],
    ["a plain paragraph up past a heading", moved, "Closing", "Another"],
    ["a heading with its paragraph", moved, "\\section{Two}", "Closing"],
    ["a paragraph into a title over two lines", moved, "Another", "title}"],
    ["a line opening math past a heading", moved.replace("Closing words.", "Closing $words."), "Closing", "Another"],
    ["a paragraph where the markup is redefined", moved.replace("\\begin{document}", "\\renewcommand{\\emph}{\\section}\n\\begin{document}"), "Plain words", "Closing"],
    // Without a table of contents only the lines around each change are drawn again.
    ["a paragraph down across blocks", plain, "Plain words", "Closing"],
    ["a paragraph up across blocks", plain, "Closing", "Another"],
    ["a paragraph into a quote", plain, "Plain words", "Quoted"],
    ["a paragraph out of a quote", plain, "Quoted", "Closing"],
    ["a paragraph into a list item", plain, "Another", "\\item second"],
    ["a list item's line out of the list", plain, "\\item second", "Closing"],
    ["a paragraph next to a figure", plain, "Closing", "\\begin{figure}"],
    ["a paragraph to the text's end", plain, "Another", "\\end{document}"],
  ])("draws %s as a fresh build does", (_name, text, cut, target) => {
    const { view, value } = mount(text, {}, null, 0);
    const [from, to] = line(text, cut);
    const [at] = line(text, target);
    const start = view.state.doc;
    const change = view.state.changes([{ from, to }, { from: at, insert: text.slice(from, to) }]);
    view.dispatch({ changes: change, userEvent: "move.drop" });
    expect(drawnWith(value())).toEqual(drawnWith(fresh(view.state)));
    // And back, as an undo does.
    view.dispatch({ changes: change.invert(start), userEvent: "move.drop" });
    expect(drawnWith(value())).toEqual(drawnWith(fresh(view.state)));
  });
});

describe("selection adjustment and delete guard", () => {
  const text = lines("Before.", "\\begin{itemize}", "  \\item one", "\\end{itemize}", "\\begin{figure}", "\\includegraphics{a.png}", "\\end{figure}", "After.");
  const at = (needle: string) => text.indexOf(needle);
  it.each([
    ["an edge moving forward", at("\\begin{itemize}") + 3, at("\\begin{itemize}"), (v: number) => v === at("\\item one")+ "\\item ".length || v > at("\\begin{itemize}") + 15],
    ["a marker from its start", at("\\item"), at("Before"), (v: number) => v === at("one")],
  ])("%s", (_name, target, from, ok) => {
    const { view } = mount(text, {}, null, from);
    view.dispatch({ selection: EditorSelection.cursor(target) });
    expect(ok(view.state.selection.main.head)).toBe(true);
  });

  it("selects a figure the caret enters and leaves it past its end", () => {
    const { view } = mount(text, {}, null, at("After") - 1);
    const start = at("\\begin{figure}");
    const end = at("\\end{figure}") + "\\end{figure}".length;
    view.dispatch({ selection: EditorSelection.cursor(start + 2) });
    expect([view.state.selection.main.from, view.state.selection.main.to]).toEqual([start, end]);
  });

  it.each([
    ["Backspace into a hidden head line", () => at("  \\item"), "delete.backward", true],
    ["Backspace in item text", () => at("one") + 2, "delete.backward", false],
  ])("%s is %s", (_name, position, event, dropped) => {
    const { view } = mount(text, {}, null, position());
    const before = view.state.doc.toString();
    const caret = view.state.selection.main.head;
    view.dispatch({ changes: { from: caret - 1, to: caret }, userEvent: event });
    expect(view.state.doc.toString() === before).toBe(dropped);
  });
});

describe("Backspace at a theorem's body start", () => {
  it.each([
    ["with text, does nothing", lines("\\begin{theorem}", "Body.", "\\end{theorem}", "x"), lines("\\begin{theorem}", "Body.", "\\end{theorem}", "x")],
    ["when empty, removes the theorem", lines("\\begin{theorem}", "", "\\end{theorem}", "x"), lines("", "x")],
  ])("%s", (_name, text, expected) => {
    const { view } = mount(text, {}, null, text.indexOf("\n") + 1);
    const run = view.state.facet(EditorView.inputHandler);
    void run;
    const event = new KeyboardEvent("keydown", { key: "Backspace", bubbles: true });
    view.contentDOM.dispatchEvent(event);
    expect(view.state.doc.toString()).toBe(expected);
  });
});

describe("field values", () => {
  it.each([
    ["50% off", "50\\% off"],
    ["50\\% off", "50\\% off"],
    ["{a}", "{a}"],
    ["{a", null],
    ["a}", null],
    ["\\{", "\\{"],
  ])("%j writes %j", (typed, written) => expect(fieldValue(typed)).toBe(written));
});

describe("caption runs", () => {
  const ctx = context();
  it.each([
    ["plain", null],
    ["a--b", [{ kind: "text", text: "a–b" }]],
    ["``q''", [{ kind: "text", text: "“q”" }]],
    ["see \\cite{known,x}", [{ kind: "text", text: "see " }, { kind: "cite", text: "[1]; x", known: false, title: "known, x" }]],
    ["\\eqref{eq:a,eq:b}", [{ kind: "ref", text: "(1, ??)", known: false, title: "eq:a, eq:b" }]],
    ["cost $5", null],
  ])("%j", (text, runs) => expect(captionRuns(text, ctx)).toEqual(runs));

  it("renders math between text runs", () => {
    const runs = captionRuns("a $x^2$ b", ctx)!;
    expect(runs.map((run) => run.kind)).toEqual(["text", "math", "text"]);
    expect(runs[0]).toEqual({ kind: "text", text: "a " });
    expect(runs[2]).toEqual({ kind: "text", text: " b" });
  });

  it("finds blocks by position", () => {
    const { value } = mount(doc);
    const equation = value().blocks.find((block) => block.family === "math")!;
    expect(hiddenAt(value().hidden, equation.from + 3)?.kind).toBe("enter");
  });
});

describe("figure thumbnails", () => {
  const figure = lines("\\begin{figure}", "\\includegraphics{shared.png}", "\\caption{C}", "\\end{figure}");
  const hostFor = (project: string, answer: string | null) => {
    const thumbnail = vi.fn(async () => answer);
    const host: BlocksHost = { isText: () => false, setText: () => {}, thumbnail, project: () => project };
    return { host, thumbnail };
  };
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("keys pictures by project, shows the image and forgets a revoked URL", async () => {
    const first = hostFor("/one", "blob:one");
    const a = mount(figure, {}, first.host);
    await settle();
    expect(a.view.dom.querySelector<HTMLImageElement>(".cm-block-image")?.src).toBe("blob:one");
    const second = hostFor("/two", null);
    const b = mount(figure, {}, second.host);
    await settle();
    expect(second.thumbnail).toHaveBeenCalledTimes(1);
    expect(b.view.dom.querySelector(".cm-block-placeholder")?.textContent).toBe("No preview for shared.png");
    expect(cachedThumbnail(thumbnailKey("/one", "shared.png", 0))).toBe("blob:one");
    forgetThumbnailUrl("blob:one");
    expect(cachedThumbnail(thumbnailKey("/one", "shared.png", 0))).toBeUndefined();
  });

  it("shares one look-up between two figures of the same file", async () => {
    const { host, thumbnail } = hostFor("/three", "blob:three");
    const { view } = mount(figure + "\n" + figure, {}, host);
    await settle();
    expect(thumbnail).toHaveBeenCalledTimes(1);
    expect(view.dom.querySelectorAll(".cm-block-image")).toHaveLength(2);
  });
});

// A long text: an edit builds the blocks only a little past the window, and the rest follows
// while the editor is idle.
describe("blocks past the window", () => {
  const long = generate(3000);
  const noShow = () => {};
  const idle = async (value: () => BlockState) => {
    for (let i = 0; i < 400 && !value().complete; i++) await new Promise((resolve) => setTimeout(resolve, 25));
    expect(value().complete).toBe(true);
  };
  // A fresh build of the whole text, drawn over the window only. On the same tree: a parse
  // resumed after an edit may differ from a parse from scratch.
  const freshIn = (state: EditorState, window: { from: number; to: number }) => {
    completeTree(state);
    const parsed = state.update({}).state;
    return renderBlocks(parsed, buildBlocks(parsed), [], blocksContext(), createRuntime(blocksContext(), () => null as never), 0, noShow, window);
  };
  const before = (value: BlockState, reach: number) => value.blocks.filter((block) => block.from < reach);
  // The window as far as the fresh blocks: the lines before the one holding the reach.
  const freshLines = (state: EditorState, value: BlockState) => {
    const { from, to } = value.window!;
    return value.reach >= state.doc.length || to < value.reach ? { from, to } : { from, to: Math.max(from, state.doc.lineAt(value.reach).from - 1) };
  };
  // The blocks before the reach are a fresh build's, and so is the drawing as far as them.
  const matches = (view: EditorView, now: BlockState, label: string) => {
    const expected = freshIn(view.state, now.window!);
    expect(before(now, now.reach), label).toEqual(before(expected, now.reach));
    expect(drawn(now), label).toEqual(drawn(freshIn(view.state, freshLines(view.state, now))));
  };  // An edit builds past the window, unless the parser can't get that far; once idle, every
  // block is a fresh build's.
  const check = async (view: EditorView, value: () => BlockState, label: string, loaded = false) => {
    const now = value();
    if (!loaded) expect(now.reach, label).toBeGreaterThanOrEqual(now.window!.to);
    matches(view, now, label);
    await idle(value);
    const done = freshIn(view.state, value().window!);
    expect(value().blocks, label).toEqual(done.blocks);
    expect(drawn(value()), label).toEqual(drawn(done));
  };

  // `short`: whether the build stops past the window; a list left open runs to the end.
  it.each([
    ["a brace", "{", true],
    ["a dollar", "$", true],
    ["a closing brace", "}", true],
    ["a verbatim start", "\n\\begin{verbatim}\n", true],
    ["an open list", "\\begin{itemize}\n\\item ", false],
  ])("after %s", async (_name, insert, short) => {
    const at = long.indexOf("The quick brown fox", long.length / 2) + 4;
    const { view, value } = mount(long, {}, null, at);
    await idle(value);
    view.dispatch({ changes: { from: at, insert }, selection: { anchor: at + insert.length }, userEvent: "input.type" });
    settle(view);
    expect(value().complete).toBe(!short);
    await check(view, value, insert);
  });

  // Loaded: each reading of the clock during an edit takes a millisecond, so the parser's time
  // budgets run out after the same work on every run, as on a busy machine. A parse stopped
  // short then leaves trees ending in nodes taken whole from older ones, or short of the blocks.
  it.each([
    ["", false],
    [", on a loaded machine", true],
  ])("through random edits near the caret, with the parser let finish now and then%s", async (_name, loaded) => {
    const at = long.indexOf("The quick brown fox", long.length / 2);
    const { view, value } = mount(long, {}, null, at);
    const next = seededRandom(11);
    const pieces = ["{", "}", "$", "\\", "x", " ", "\n", "\\begin{quote}\n", "\\end{quote}\n", "\\[", "%", "\\item "];
    for (let step = 0; step < 40; step++) {
      const head = view.state.selection.main.head;
      const from = Math.max(0, Math.min(view.state.doc.length, head - 300 + next(600)));
      const to = next(4) === 0 ? Math.min(view.state.doc.length, from + next(20)) : from;
      const insert = next(5) === 0 ? "" : pieces[next(pieces.length)]!;
      let clock = Date.now();
      const slow = loaded ? vi.spyOn(Date, "now").mockImplementation(() => clock++) : null;
      const lifted = liftParseBudgets(!loaded);
      try {
        view.dispatch({ changes: { from, to, insert }, selection: { anchor: from + insert.length }, userEvent: "input.type" });
        settle(view);
      } finally {
        slow?.mockRestore();
        liftParseBudgets(lifted);
      }
      matches(view, value(), `step ${step}`);
      if (step % 10 === 9) await check(view, value, `step ${step}`, loaded);
    }
  });

  // Only the blocks near the window are looked at on a caret move: blocks starting above it,
  // nested ones at its edges, labels under headings (drawn by their anchor) and a list whose
  // later blocks are shifted by a keystroke must still draw as a fresh build.
  it("draws what a fresh build draws over the window through caret moves far and near", async () => {
    const piece = (n: number) => [
      `\\section{S${n}}`, `\\label{s:${n}}`, `Prose ${n} here.`, "",
      "\\begin{theorem}[T]", "  Indented words.", "  \\begin{equation}", `    x_${n} = 1`, "  \\end{equation}", "\\end{theorem}", "",
      "\\begin{quote}", "  Quoted.", "\\end{quote}", "",
      "\\begin{figure}", "  \\includegraphics{a.png}", "  \\caption{C}", "\\end{figure}", "",
    ];
    const text = lines("\\begin{document}", ...Array.from({ length: 120 }, (_, n) => piece(n)).flat(), "\\end{document}");
    const { view, value } = mount(text, {}, null, text.indexOf("Prose 60"));
    await idle(value);
    const next = seededRandom(3);
    for (let step = 0; step < 120; step++) {
      if (step % 15 === 7) {
        const at = view.state.doc.toString().indexOf("Prose", view.state.selection.main.head);
        if (at >= 0) view.dispatch({ changes: { from: at + 2, insert: "x" }, userEvent: "input.type" });
      }
      // A fresh build's blocks: reading the state's would write its shifted list out.
      const blocks = buildBlocks(view.state);
      const window = value().window!;
      // Mostly blocks near the window's edges and inside it; now and then a jump.
      const near = blocks.filter((block) => block.to >= window.from - 400 && block.from <= window.to + 400);
      const block = near[next(near.length)]!;
      const roll = next(10);
      const selection =
        roll < 3 ? EditorSelection.single(block.from, block.to)
        : roll < 5 && block.anchor >= 0 ? EditorSelection.cursor(block.anchor)
        : roll < 9 ? EditorSelection.cursor(Math.min(view.state.doc.length, block.from + next(block.to - block.from + 1)))
        : EditorSelection.cursor(next(view.state.doc.length + 1));
      view.dispatch({ selection, userEvent: "select" });
      const now = value();
      const expected = freshIn(view.state, now.window!);
      expect(drawn(now), `step ${step}`).toEqual(drawn(expected));
      expect(now.signature, `step ${step}`).toBe(expected.signature);
      expect(now.watched, `step ${step}`).toEqual(expected.watched);
    }
  });

  // Each reading of the clock takes 2 ms while idle: every slice's parse stops after a little
  // work, and the rest follows the parser's frontier slice by slice, also past an environment
  // longer than a slice's lines.
  const middle = long.indexOf("The quick brown fox", long.length / 2);
  const quote = ["\\begin{quote}", ...Array.from({ length: 2500 }, (_, i) => `Quoted line ${i}.`), "\\end{quote}", ""].join("\n");
  // Past the window and the lines built after it.
  let paragraphEnd = middle;
  for (let i = 0; i < 600; i++) paragraphEnd = long.indexOf("\n", paragraphEnd) + 1;
  paragraphEnd = long.indexOf("\n\n", paragraphEnd) + 2;
  it.each([
    ["", long],
    [", past a long environment", long.slice(0, paragraphEnd) + quote + long.slice(paragraphEnd)],
  ])("completes the rest when each idle slice parses only part of it%s", async (_name, text) => {
    const at = middle + 4;
    const { view, value } = mount(text, {}, null, at);
    await idle(value);
    view.dispatch({ changes: { from: at, insert: "{" }, selection: { anchor: at + 1 }, userEvent: "input.type" });
    settle(view);
    expect(value().complete).toBe(false);
    let clock = Date.now();
    const slow = vi.spyOn(Date, "now").mockImplementation(() => (clock += 2));
    try {
      for (let i = 0; i < 400 && !value().complete; i++) await new Promise((resolve) => setTimeout(resolve, 25));
    } finally {
      slow.mockRestore();
    }
    await check(view, value, "sliced", true);
  });

  it("builds the rest of a newly opened text while idle", async () => {
    const rows: string[] = [];
    for (let i = 0; i < 6000; i++) rows.push(i % 50 === 0 ? "\\begin{equation}\nx = y\n\\end{equation}" : `Line ${i} of prose.`);
    const made = blocksExtension(blocksContext());
    const view = track(new EditorView({ state: EditorState.create({ doc: rows.join("\n"), extensions: [latexSupport(), made.extension] }), parent: document.body }));
    const value = () => view.state.field(made.field);
    const first = value();
    expect(first.complete).toBe(false);
    // Drawn as far as the lines before the reach.
    const part = { from: first.window!.from, to: Math.min(first.window!.to, view.state.doc.lineAt(first.reach).from - 1) };
    expect(drawn(first)).toEqual(drawn(freshIn(view.state, part)));
    await idle(value);
    expect(value().blocks.filter((block) => block.family === "math")).toHaveLength(120);
  });
});
