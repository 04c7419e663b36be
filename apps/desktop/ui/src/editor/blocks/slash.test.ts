import { undo, history } from "@codemirror/commands";
import { EditorSelection, EditorState, type Extension } from "@codemirror/state";
import { EditorView, runScopeHandlers } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { latexSupport } from "../grammar/language";
import { snippets } from "../snippets/table";
import { insertBelow } from "./actions";
import { caretInside, closeSlashMenu, openSlashMenu, placeChildren, slashMenu, type SlashHost } from "./slash";
import { mergedSlashItems, rankItems, rootPreambleEdit, slashItemById } from "./slashItems";
import { completeTree } from "../testing";

// The layout the view measures, which the test environment lacks.
Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

const lines = (...rows: string[]) => rows.join("\n");
// A list's children as it shows them: those not hidden, by their order.
const shownRows = (parent: Element | null = document.querySelector(".cm-slash-list")) =>
  [...(parent?.children ?? [])].filter((node): node is HTMLElement => !(node as HTMLElement).hidden).sort((a, b) => Number((a as HTMLElement).style.order) - Number((b as HTMLElement).style.order)) as HTMLElement[];
let views: EditorView[] = [];
afterEach(() => {
  for (const view of views) view.destroy();
  views = [];
});

function editor(doc: string, caret: number, root = true, extensions: Extension[] = []) {
  const calls: unknown[][] = [];
  const host: SlashHost = {
    snippets: () => snippets,
    isRoot: () => root,
    rootPreamble: (...args) => void calls.push(args),
    inserted: () => undefined,
  };
  const view = new EditorView({
    parent: document.body,
    state: EditorState.create({ doc, selection: EditorSelection.cursor(caret), extensions: [history(), latexSupport(), slashMenu(host), extensions] }),
  });
  completeTree(view.state);
  views.push(view);
  const type = (text: string) => {
    for (const char of text) {
      const { from, to } = view.state.selection.main;
      const handled = view.state.facet(EditorView.inputHandler).some((handler) => handler(view, from, to, char, () => view.state.update({ changes: { from, to, insert: char } })));
      if (!handled) view.dispatch({ changes: { from, to, insert: char }, selection: EditorSelection.cursor(from + 1), userEvent: "input.type", scrollIntoView: true });
    }
  };
  const key = (name: string) => runScopeHandlers(view, new KeyboardEvent("keydown", { key: name }), "editor");
  const open = () => document.querySelector(".cm-slash") !== null;
  const labels = () => shownRows().flatMap((row) => [...row.querySelectorAll(".cm-slash-label")].map((node) => node.textContent));
  return { view, type, key, open, labels, calls, text: () => view.state.doc.toString() };
}

describe("slash menu", () => {
  it.each([
    ["in the middle of a sentence", "Some text ", 10],
    ["inside math", "$x $", 3],
    ["in a comment", "% note ", 7],
    ["in a verbatim block", lines("\\begin{verbatim}", "", "\\end{verbatim}"), 17],
  ])("types a plain slash %s", (_name, doc, caret) => {
    const e = editor(doc, caret);
    e.type("/");
    expect(e.open()).toBe(false);
    expect(e.text()).toBe(doc.slice(0, caret) + "/" + doc.slice(caret));
  });

  it("opens at a line start, ranks the query and closes on a space after no match", () => {
    const e = editor("", 0);
    e.type("/");
    expect(e.open()).toBe(true);
    expect(e.labels()[0]).toBe("Heading");
    e.type("tab");
    expect(e.labels().slice(0, 2)).toEqual(["Table", "Table of contents"]);
    e.type("zzq");
    expect(document.querySelector(".cm-slash-empty")?.textContent).toBe("No matching blocks");
    e.type(" ");
    expect(e.open()).toBe(false);
  });

  it.each([
    ["tab", "Table"],
    ["bul", "Bulleted list"],
    ["eqs", "Aligned equations"],
    ["thm", "Theorem"],
  ])("ranks %s first as %s", (query, label) => {
    expect(rankItems(mergedSlashItems(snippets), query)[0]?.label).toBe(label);
  });

  it("keeps rows and selection in step as the query narrows and widens the list", () => {
    const e = editor("", 0);
    e.type("/");
    const selected = () => [...document.querySelectorAll(".cm-slash-item[aria-selected=true]")].map((row) => row.querySelector(".cm-slash-label")!.textContent);
    e.key("ArrowDown");
    expect(selected()).toEqual([e.labels()[1]]);
    e.type("eq");
    expect(e.labels()[0]).toBe("Equation");
    expect(selected()).toEqual(["Equation"]);
    e.view.dispatch({ changes: { from: 1, to: 3 } });
    expect(e.labels()).toHaveLength(new Set(e.labels()).size);
    expect(selected()).toEqual([e.labels()[0]]);
    // A row pressed after the list changed order inserts the block it shows.
    e.type("list");
    expect(e.labels().indexOf("Bulleted list")).not.toBe(4);
    const row = [...document.querySelectorAll<HTMLElement>(".cm-slash-item")].find((node) => node.textContent?.startsWith("Bulleted list"))!;
    row.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    expect(e.text()).toContain("\\begin{itemize}");
  });

  it("draws each query's list as a menu opened on that query draws it", () => {
    const e = editor("", 0);
    e.type("/");
    const drawn = () => shownRows().map((row) => row.outerHTML).join("");
    // Narrowing, widening, reordering, no match, snippets first, back to everything.
    for (const query of ["t", "ta", "tab", "ta", "", "eq", "e", "list", "zzz", "li", "sec", "fig", ""]) {
      e.view.dispatch({ changes: { from: 1, to: e.view.state.doc.length, insert: query }, selection: EditorSelection.cursor(1 + query.length) });
      e.key("ArrowDown");
      const kept = drawn();
      e.view.dispatch({ effects: closeSlashMenu.of(null) });
      e.view.dispatch({ effects: openSlashMenu.of({ from: 0, inserted: null }) });
      e.key("ArrowDown");
      expect(kept, query).toBe(drawn());
    }
  });

  // A moved row is laid out afresh, so a row already in the list is never put in again.
  it.each([
    ["rows dropped", "abcde", "ace", 0],
    ["rows added", "ace", "abcde", 2],
    ["reordered", "abcde", "edcba", 0],
    ["emptied", "abc", "", 0],
    ["replaced", "ab", "cd", 2],
    ["one row moved up", "abcdef", "eabcdf", 0],
    ["ends swapped, a row dropped", "abcdef", "fbdea", 0],
    ["a query's reorder", "abcdefgh", "hcdaefbg", 0],
  ])("shows a list's children in order when %s, putting in only the new ones", (_name, before, after, inserted) => {
    const nodes = new Map([..."abcdefgh"].map((name) => [name, Object.assign(document.createElement("div"), { id: name })]));
    const parent = document.createElement("div");
    placeChildren(parent, [...before].map((name) => nodes.get(name)!));
    const observer = new MutationObserver(() => undefined);
    observer.observe(parent, { childList: true });
    placeChildren(parent, [...after].map((name) => nodes.get(name)!));
    const records = observer.takeRecords();
    observer.disconnect();
    expect(shownRows(parent).map((child) => child.id).join("")).toBe(after);
    expect(records.reduce((sum, record) => sum + record.addedNodes.length, 0)).toBe(inserted);
    expect(records.reduce((sum, record) => sum + record.removedNodes.length, 0)).toBe(0);
  });

  it("shows random reorders of a list in the wanted order, each option with its place", () => {
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const nodes = Array.from({ length: 12 }, (_, index) => Object.assign(document.createElement("div"), { id: `n${index}` }));
    for (const node of nodes.slice(0, 9)) node.setAttribute("role", "option");
    const parent = document.createElement("div");
    for (let round = 0; round < 200; round++) {
      const wanted = nodes.filter(() => random() < 0.7).sort(() => random() - 0.5);
      placeChildren(parent, wanted);
      expect(shownRows(parent)).toEqual(wanted);
      const options = wanted.filter((node) => node.getAttribute("role") === "option");
      expect(options.map((node) => [node.getAttribute("aria-posinset"), node.getAttribute("aria-setsize")])).toEqual(options.map((_node, index) => [String(index + 1), String(options.length)]));
    }
  });

  it("lists the standard snippets that no block stands for, in order", () => {
    const extra = mergedSlashItems(snippets).filter((item) => item.id.startsWith("snippet:")).map((item) => item.label);
    expect(extra).toEqual(["Figure with two panels", "Cases", "Matrix", "Description list", "Beamer slide", "Fraction", "Footnote"]);
  });

  // The snippet facility writes each tab as the editor's indent unit of two blanks.
  it("inserts after \\item on a new line indented one level", () => {
    const doc = lines("\\begin{itemize}", "  \\item ", "\\end{itemize}");
    const e = editor(doc, doc.indexOf("\\item ") + 6);
    e.type("/eq");
    expect(e.key("Enter")).toBe(true);
    expect(e.text()).toContain("\\item \n    \\begin{equation}\n      \n    \\end{equation}");
    expect(e.open()).toBe(false);
  });

  it("gives a root file amsthm and the theorem declaration in the same undo step", () => {
    const doc = lines("\\documentclass{article}", "\\begin{document}", "", "\\end{document}");
    const e = editor(doc, doc.indexOf("\n\\end") );
    e.type("/thm");
    e.key("Enter");
    expect(e.text()).toContain("\\usepackage{amsthm}\n\\newtheorem{theorem}{Theorem}\n\\begin{document}");
    expect(e.text()).toContain("\\begin{theorem}");
    undo(e.view);
    expect(e.text()).toBe(lines("\\documentclass{article}", "\\begin{document}", "/thm", "\\end{document}"));
  });

  it("asks the application to change the root when the file is another one", () => {
    const e = editor("", 0, false);
    e.type("/thm");
    e.key("Enter");
    expect(e.text()).toBe(lines("\\begin{theorem}", "  ", "\\end{theorem}"));
    expect(e.calls).toEqual([[["amsthm"], { theorem: "Theorem" }, []]]);
  });

  it("adds a block below, and Escape takes the inserted text away again", () => {
    const doc = lines("First.", "", "Last.");
    const e = editor(doc, 0);
    insertBelow(e.view, { to: doc.length });
    expect(e.open()).toBe(true);
    expect(e.text()).toBe(`${doc}\n\n/`);
    e.key("Escape");
    expect(e.text()).toBe(doc);
    expect(e.open()).toBe(false);
    e.view.dispatch({ effects: closeSlashMenu.of(null) });
  });

  it("leaves beamer documents without graphicx and declares nothing there", () => {
    const beamer = lines("\\documentclass{beamer}", "\\begin{document}", "\\end{document}");
    const figure = slashItemById("figure")!;
    expect(rootPreambleEdit(beamer, figure.packages, figure.theorems, figure.setup)).toBeNull();
    const article = beamer.replace("beamer", "article");
    const change = rootPreambleEdit(article, ["graphicx"], {}, [{ present: "\\lstset", text: "\\lstset{}" }])!;
    expect(article.slice(0, change.from) + change.insert + article.slice(change.to)).toBe(
      lines("\\documentclass{article}", "\\usepackage{graphicx}", "\\lstset{}", "\\begin{document}", "\\end{document}"),
    );
  });

  // A scroller of 800 x 600 at (0, 0) in a taller window, its content 700 wide.
  function laidOut(view: EditorView, caret: { top: number; bottom: number; left: number } | null) {
    const rect = (left: number, top: number, right: number, bottom: number) => ({ left, top, right, bottom, x: left, y: top, width: right - left, height: bottom - top, toJSON: () => ({}) });
    view.scrollDOM.getBoundingClientRect = () => rect(0, 0, 800, 600);
    view.contentDOM.getBoundingClientRect = () => rect(0, 0, 700, 600);
    Object.defineProperty(view.scrollDOM, "clientHeight", { configurable: true, value: 600 });
    Object.defineProperty(view.scrollDOM, "clientWidth", { configurable: true, value: 800 });
    Object.defineProperty(view, "defaultCharacterWidth", { configurable: true, value: 8 });
    view.coordsAtPos = () => (caret ? { ...caret, right: caret.left } : null);
  }

  it.each([
    ["well inside", { top: 300, bottom: 318, left: 40 }, [], true],
    ["a pixel short of the editor's 5 px at the bottom", { top: 577, bottom: 595.5, left: 40 }, [], true],
    ["below the scroller", { top: 590, bottom: 608, left: 40 }, [], false],
    ["above the scroller", { top: 2, bottom: 20, left: 40 }, [], false],
    ["under a scroll margin", { top: 560, bottom: 578, left: 40 }, [EditorView.scrollMargins.of(() => ({ bottom: 40 }))], false],
    ["where the next character wraps the line", { top: 300, bottom: 318, left: 680 }, [], false],
  ])("judges whether a caret %s is in view", (_name, caret, extensions, inside) => {
    const e = editor("", 0, true, extensions);
    laidOut(e.view, caret);
    expect(caretInside(e.view, { ...caret, right: caret.left })).toBe(inside);
  });

  // The list is kept between openings; each opening places it afresh, as a new tooltip would be.
  it("places each opening below the caret unless only above has room, whatever the last one did", () => {
    const root = document.documentElement;
    Object.defineProperty(root, "clientHeight", { configurable: true, value: 800 });
    Object.defineProperty(root, "clientWidth", { configurable: true, value: 1200 });
    try {
      const e = editor("", 0);
      const list = e.view.dom.querySelector<HTMLElement>(".cm-slash-idle")!;
      list.getBoundingClientRect = () => new DOMRect(0, 0, 314, 354);
      const measure = () => (e.view as unknown as { measure(): void }).measure();
      const placed: string[] = [];
      for (const top of [500, 400, 500, 100]) {
        laidOut(e.view, { top, bottom: top + 18, left: 40 });
        e.type("/");
        measure();
        const shown = document.querySelector<HTMLElement>(".cm-slash")!;
        placed.push(`${shown.classList.contains("cm-tooltip-above") ? "above" : "below"} ${shown.style.top}`);
        e.key("Escape");
        expect(e.open()).toBe(false);
        expect(list.getAttribute("aria-hidden")).toBe("true");
        e.view.dispatch({ changes: { from: 0, to: 1 } });
      }
      expect(placed).toEqual(["above 146px", "below 418px", "above 146px", "below 118px"]);
    } finally {
      delete (root as unknown as Record<string, unknown>).clientHeight;
      delete (root as unknown as Record<string, unknown>).clientWidth;
    }
  });

  // The editor's scroll into view of a caret it can't move costs a layout pass per query letter.
  it.each([
    ["in view", { top: 300, bottom: 318, left: 40 }, false],
    ["out of view", { top: 700, bottom: 718, left: 40 }, true],
    ["not placed", null, true],
  ])("types a query letter with the caret %s, scrolling to it only then", (_name, caret, scrolls) => {
    const scrolled: boolean[] = [];
    const e = editor("", 0, true, [EditorView.updateListener.of((update) => scrolled.push(...update.transactions.filter((tr) => tr.docChanged).map((tr) => tr.scrollIntoView)))]);
    laidOut(e.view, caret);
    e.type("/");
    (e.view as unknown as { measure(): void }).measure();
    scrolled.length = 0;
    e.type("t");
    (e.view as unknown as { measure(): void }).measure();
    e.type("a");
    expect(e.text()).toBe("/ta");
    expect(e.view.state.selection.main.head).toBe(3);
    expect(e.labels()[0]).toBe("Table");
    expect(scrolled.map((scroll) => scroll ?? true)).toEqual([scrolls, scrolls]);
    // A scroll since the list was placed leaves the caret unknown.
    (e.view as unknown as { measure(): void }).measure();
    e.view.scrollDOM.dispatchEvent(new Event("scroll"));
    scrolled.length = 0;
    e.type("b");
    expect(scrolled).toEqual([true]);
  });
});
