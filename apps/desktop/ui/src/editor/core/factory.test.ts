import { forceParsing, syntaxTree } from "@codemirror/language";
import { forceLinting, forEachDiagnostic } from "@codemirror/lint";
import { StateEffect } from "@codemirror/state";
import { EditorView, runScopeHandlers } from "@codemirror/view";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createEditor } from "./factory";
import type { EditorHandle, EditorOptions } from "./types";

// jsdom lays out no text; CodeMirror's line commands still ask for text rectangles.
Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

let parent: HTMLElement;
let editor: EditorHandle | null;
let changes: [string, string][];
let cursors: [string, number][];

function make(extra: Partial<EditorOptions> = {}): EditorHandle {
  editor = createEditor({
    parent,
    mode: "source",
    onChange: (path, text) => changes.push([path, text]),
    onCursor: (path, line) => cursors.push([path, line]),
    ...extra,
  });
  return editor;
}

const view = () => EditorView.findFromDOM(parent.querySelector(".cm-editor") as HTMLElement)!;
const text = () => view().state.doc.toString();
const type = (insert: string, userEvent = "input.type") => {
  const v = view();
  const head = v.state.selection.main.head;
  v.dispatch({ changes: { from: head, insert }, selection: { anchor: head + insert.length }, userEvent });
};

beforeEach(() => {
  parent = document.createElement("div");
  document.body.append(parent);
  editor = null;
  changes = [];
  cursors = [];
});

afterEach(() => {
  editor?.destroy();
  parent.remove();
});

describe("createEditor", () => {
  it("starts with an empty document, calls nothing and labels the content", () => {
    make();
    expect(text()).toBe("");
    expect(changes).toEqual([]);
    expect(cursors).toEqual([]);
    expect(parent.querySelector(".cm-content")!.getAttribute("aria-label")).toBe("Document source");
  });

  it("keeps each file's undo history and selection across file and mode switches", () => {
    const e = make();
    e.open("a.tex", "alpha");
    view().dispatch({ selection: { anchor: 5 } });
    type("!");
    e.open("b.tex", "beta");
    type("?");
    e.setMode("blocks");
    e.open("a.tex", "ignored because a state is cached");
    expect(text()).toBe("alpha!");
    expect(view().state.selection.main.head).toBe(6);
    e.setMode("source");
    e.undo();
    expect(text()).toBe("alpha");
    e.open("b.tex", "");
    e.undo();
    expect(text()).toBe("beta");
    expect(changes).toContainEqual(["a.tex", "alpha"]);
  });

  it("does nothing when the current file is opened again", () => {
    const e = make();
    e.open("a.tex", "one");
    type("x");
    cursors = [];
    e.open("a.tex", "two");
    expect(text()).toBe("xone");
    expect(cursors).toEqual([]);
  });

  it("reports the whole text, typing and the caret line", () => {
    const onTyping = vi.fn();
    const e = make({ onTyping });
    e.open("a.tex", "l1\nl2");
    expect(cursors).toEqual([["a.tex", 1]]);
    view().dispatch({ selection: { anchor: 4 } });
    type("Z");
    expect(changes.at(-1)).toEqual(["a.tex", "l1\nlZ2"]);
    expect(cursors.at(-1)).toEqual(["a.tex", 2]);
    expect(onTyping).toHaveBeenCalledTimes(1);
    type("c", "input.type.compose");
    expect(onTyping).toHaveBeenCalledTimes(1);
    parent.querySelector(".cm-content")!.dispatchEvent(new CompositionEvent("compositionend", { data: "é" }));
    expect(onTyping).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["source mode keeps the caret at the start", "source", 0],
    ["a rendered mode puts it on the first blank line of the body outside any group", "blocks", -1],
  ] as const)("%s", (_name, mode, expected) => {
    const doc = "\\documentclass{article}\n\n\\begin{document}\n\\begin{abstract}\n\nx\n\\end{abstract}\n{\n\n}\n\nText\n\\end{document}";
    const e = make({ mode });
    e.open("main.tex", doc);
    const want = expected < 0 ? doc.indexOf("}\n\nText") + 2 : expected;
    expect(view().state.selection.main.head).toBe(want);
  });

  it("starts in source mode when inline rendering is off and no mode is given", () => {
    const doc = "\\begin{document}\n\nx\n\\end{document}";
    const e = make({ mode: undefined, inlineEnabled: false });
    e.open("main.tex", doc);
    expect(view().state.selection.main.head).toBe(0);
  });
});

describe("definitions from other project files", () => {
  const chapter = "Run |{| first.\n\\begin{code}\n{ $x\n\\end{code}\n";
  const tree = () => {
    forceParsing(view(), view().state.doc.length, 10000);
    return syntaxTree(view().state);
  };

  it("parses each file with what the others define and again when that changes", () => {
    let defined: { shortVerbs: string; environments: string[] } | null = null;
    const asked: (string | null)[] = [];
    const e = make({ verbatim: (path) => (asked.push(path), path === "one.tex" ? defined : null) });
    e.open("one.tex", chapter);
    expect(asked).toContain("one.tex");
    expect(tree().toString()).toContain("⚠");

    defined = { shortVerbs: "|", environments: ["code"] };
    e.refreshLanguage();
    const known = tree();
    expect(known.toString()).not.toContain("⚠");
    expect(known.toString()).toContain("VerbatimEnvironment");

    // The same definitions keep the tree; a file opened again gets the set that holds now.
    e.refreshLanguage();
    expect(tree()).toBe(known);
    e.open("two.tex", chapter);
    defined = null;
    e.open("one.tex", chapter);
    expect(tree().toString()).toContain("⚠");
  });
});

describe("keys", () => {
  const press = (key: string, modifiers: KeyboardEventInit = {}) =>
    runScopeHandlers(view(), new KeyboardEvent("keydown", { key, ...modifiers }), "editor");

  it.each([
    ["Enter inside a command argument keeps the indentation", "  \\textbf{abcd}", 12, "Enter", {}, "  \\textbf{ab\n  cd}"],
    ["Enter after a commented brace is a normal line break", "% \\textbf{x", 11, "Enter", {}, "% \\textbf{x\n"],
    ["Shift-Mod-Backspace deletes the line", "one\ntwo\nthree", 5, "Backspace", { shiftKey: true, ctrlKey: true }, "one\nthree"],
    ["Shift-Mod-k deletes nothing", "one\ntwo", 5, "K", { shiftKey: true, ctrlKey: true }, "one\ntwo"],
  ])("%s", (_name, doc, caret, key, modifiers, expected) => {
    const e = make();
    e.open("a.tex", doc);
    view().dispatch({ selection: { anchor: caret } });
    press(key, modifiers);
    expect(text()).toBe(expected);
  });
});

describe("applyText and applyEdits", () => {
  it("applies the smallest change to the shown file and reports it", () => {
    const e = make();
    e.open("a.tex", "hello world");
    expect(e.applyText("a.tex", "hello brave world")).toBe(true);
    expect(text()).toBe("hello brave world");
    expect(changes).toEqual([["a.tex", "hello brave world"]]);
    e.undo();
    expect(text()).toBe("hello world");
  });

  it("answers true without dispatching for the same text, false for an unknown path", () => {
    const e = make();
    e.open("a.tex", "same");
    expect(e.applyText("a.tex", "same")).toBe(true);
    expect(changes).toEqual([]);
    expect(e.applyText("nowhere.tex", "x")).toBe(false);
  });

  it("changes a cached file without showing it", () => {
    const e = make();
    e.open("a.tex", "aaa");
    e.open("b.tex", "bbb");
    expect(e.applyText("a.tex", "aXa")).toBe(true);
    expect(changes).toEqual([["a.tex", "aXa"]]);
    e.open("a.tex", "");
    expect(text()).toBe("aXa");
  });

  it.each([
    ["the shown file", true],
    ["a cached file", false],
  ])("refuses edits to %s when its text changed since it was read", (_name, shown) => {
    const e = make();
    e.open("a.tex", "one two");
    if (!shown) e.open("b.tex", "");
    expect(e.applyEdits("a.tex", "one 2", [{ from: 0, to: 3, insert: "1" }])).toBeNull();
    expect(e.applyEdits("a.tex", "one two", [{ from: 0, to: 3, insert: "1" }])).toBe("1 two");
    expect(changes).toEqual([["a.tex", "1 two"]]);
  });

  it("edits a file it never saw from the expected text and keeps it", () => {
    const e = make();
    expect(e.applyEdits("new.tex", "abc", [{ from: 1, to: 2, insert: "B" }])).toBe("aBc");
    e.open("new.tex", "ignored");
    expect(text()).toBe("aBc");
  });

  it("replaceDocument drops the history, forget drops the cached state", () => {
    const e = make();
    e.open("a.tex", "x");
    type("y");
    e.replaceDocument("a.tex", "fresh");
    e.undo();
    expect(text()).toBe("fresh");
    e.open("b.tex", "");
    e.forget("a.tex");
    expect(e.applyText("a.tex", "z")).toBe(false);
  });

  it("rename moves the current path and the cached state", () => {
    const e = make();
    e.open("a.tex", "A");
    e.rename("a.tex", "c.tex");
    expect(e.activePath()).toBe("c.tex");
    type("!");
    expect(changes.at(-1)).toEqual(["c.tex", "!A"]);
    e.open("b.tex", "B");
    e.rename("c.tex", "d.tex");
    expect(e.applyText("c.tex", "x")).toBe(false);
    expect(e.applyText("d.tex", "D")).toBe(true);
  });
});

describe("navigation and editing", () => {
  it.each([
    [0, 0],
    [2, 2],
    [99, 6],
  ])("goToLine(%i) puts the caret at the start of a line within the document", (line, expected) => {
    const e = make();
    e.open("a.tex", "a\nb\nc\nd");
    e.goToLine(line);
    expect(view().state.selection.main.head).toBe(expected);
  });

  it.each<[string, number, boolean]>([
    ["prose", "Let ".length, false],
    ["just before inline math", "Let x ".length, false],
    ["inside inline math", "Let x $a".length, true],
    ["at the end of inline math's content", "Let x $a+b".length, true],
    ["just after inline math", "Let x $a+b$".length, false],
    ["inside display math", "Let x $a+b$ so \\[ c".length, true],
  ])("tells whether the caret is in math: %s", (_name, at, math) => {
    const e = make();
    e.open("a.tex", "Let x $a+b$ so \\[ c = d \\] end.");
    forceParsing(view(), view().state.doc.length, 5000);
    e.selectRange(at, at);
    expect(e.selection().math).toBe(math);
  });

  it("checks the spelling of .tex files only, not a .bib file's keys and field names", async () => {
    vi.useFakeTimers();
    try {
      const asked: string[] = [];
      const e = make({ spelling: () => ({ check: async (words: string[]) => (asked.push(...words), new Set<string>()), suggest: async () => [], add: () => {} }) });
      e.open("refs.bib", "@book{knuthbook,\n  titel = {Teh Book},\n}\n");
      await vi.advanceTimersByTimeAsync(500);
      expect(asked).toEqual([]);
      e.open("main.tex", "Some prose here.");
      await vi.advanceTimersByTimeAsync(500);
      expect(asked).toEqual(["Some", "prose", "here"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("selectRange clamps both ends and keeps the direction", () => {
    const e = make();
    e.open("a.tex", "abcdef");
    e.selectRange(4, -3);
    expect(e.selection()).toEqual({ from: 0, to: 4, text: "abcd", math: false });
    expect(view().state.selection.main.anchor).toBe(4);
  });

  it.each([
    ["\\frac{}{}", 6],
    ["\\left(  \\right)", 7],
    ["\\alpha", 6],
  ])("insertText %j leaves the caret at offset %i of the insertion", (insert, offset) => {
    const e = make();
    e.open("a.tex", "x  y");
    view().dispatch({ selection: { anchor: 1, head: 3 } });
    e.insertText(insert);
    expect(text()).toBe(`x${insert}y`);
    expect(view().state.selection.main.head).toBe(1 + offset);
  });

  it("replaceRange puts the caret after the new text", () => {
    const e = make();
    e.open("a.tex", "a $x$ b");
    e.replaceRange(3, 4, "y^2");
    expect(text()).toBe("a $y^2$ b");
    expect(view().state.selection.main.head).toBe(6);
  });

  it("toggleComment comments and uncomments the selected lines", () => {
    const e = make();
    e.open("a.tex", "a\nb");
    view().dispatch({ selection: { anchor: 0, head: 3 } });
    expect(e.toggleComment()).toBe(true);
    expect(text()).toBe("% a\n% b");
    e.toggleComment();
    expect(text()).toBe("a\nb");
  });

  it("goToDefinition reports 0-based line and character, and nothing without the option", () => {
    const onGoToDefinition = vi.fn();
    const e = make({ onGoToDefinition });
    e.open("a.tex", "ab\ncd\\ref{x}");
    view().dispatch({ selection: { anchor: 7 } });
    e.goToDefinition();
    expect(onGoToDefinition).toHaveBeenCalledWith("a.tex", { line: 1, character: 4 });
    editor!.destroy();
    parent.replaceChildren();
    const bare = make();
    bare.open("a.tex", "x");
    expect(() => bare.goToDefinition()).not.toThrow();
  });

  it("editMath hands over the math around the selection start", () => {
    const onEditMath = vi.fn();
    const e = make({ onEditMath });
    e.open("a.tex", "see $x+1$ here");
    forceParsing(view(), view().state.doc.length, 10000);
    view().dispatch({ selection: { anchor: 6 } });
    e.editMath();
    expect(onEditMath).toHaveBeenCalledWith({
      range: expect.objectContaining({ from: 4, to: 9, latex: "x+1", display: false }),
      selection: { from: 6, to: 6, text: "" },
    });
    view().dispatch({ selection: { anchor: 0, head: 3 } });
    e.editMath();
    expect(onEditMath).toHaveBeenLastCalledWith({ range: null, selection: { from: 0, to: 3, text: "see" } });
  });

  it.each([
    ["moveBlock in source mode", (e: EditorHandle) => e.moveBlock("up")],
    ["insertBlock of an unknown block", (e: EditorHandle) => e.insertBlock("nothing")],
    ["revealIncluded", (e: EditorHandle) => e.revealIncluded("ch.tex", 1)],
    ["cellActive", (e: EditorHandle) => e.cellActive()],
    ["closeFind", (e: EditorHandle) => e.closeFind()],
  ])("%s answers false and leaves the text alone", (_name, call) => {
    const e = make();
    e.open("a.tex", "text");
    expect(call(e)).toBe(false);
    expect(text()).toBe("text");
  });
});

describe("blocks through the handle", () => {
  it("inserts a listing with its setup in the root and moves a paragraph down in Blocks mode", () => {
    const e = make({ mode: "blocks" });
    e.open("main.tex", "\\documentclass{article}\n\\begin{document}\nA\n\nB\n\\end{document}");
    view().dispatch({ selection: { anchor: view().state.doc.toString().indexOf("A") } });
    expect(e.moveBlock("down")).toBe(true);
    expect(text()).toContain("B\n\nA\n");
    view().dispatch({ selection: { anchor: text().indexOf("\\end{document}") } });
    expect(e.insertBlock("listing")).toBe(true);
    expect(text()).toContain("\\usepackage{listings}");
    expect(text()).toContain("\\lstset{");
    expect(text()).toContain("\\begin{lstlisting}[language=Python]");
  });
});

describe("text edits through the handle", () => {
  const root = "\\documentclass{article}\n\\begin{document}\nsome words\n\n\\end{document}";
  // Types through the editor's input handlers, as the keyboard does.
  const typeKey = (insert: string) => {
    const v = view();
    const { from, to } = v.state.selection.main;
    const fallback = () => v.state.update({ changes: { from, to, insert }, selection: { anchor: from + insert.length }, userEvent: "input.type" });
    if (!v.state.facet(EditorView.inputHandler).some((handler) => handler(v, from, to, insert, fallback))) v.dispatch(fallback());
  };

  it("bold wraps and unwraps the selection; strike-through adds its package in the same undo step", () => {
    const e = make();
    e.open("main.tex", root);
    const at = root.indexOf("words");
    e.selectRange(at, at + 5);
    expect(e.format("textbf")).toBe(true);
    expect(text()).toContain("some \\textbf{words}");
    e.format("textbf");
    expect(text()).toBe(root);
    e.format("sout");
    expect(text()).toContain("\\usepackage[normalem]{ulem}\n\\begin{document}\nsome \\sout{words}");
    expect(e.selection().text).toBe("words");
    e.undo();
    expect(text()).toBe(root);
  });

  it("inline math wraps a selection in dollars", () => {
    const e = make();
    e.open("main.tex", "a b c");
    e.selectRange(2, 3);
    expect(e.inlineMath()).toBe(true);
    expect(text()).toBe("a $b$ c");
  });

  it("inserts a figure with its package in one undo step, the caption selected; unsafe paths are refused", () => {
    const e = make();
    e.open("main.tex", root);
    expect(e.insertFigure(root.indexOf("\n\n") + 1, "figures/a%b.png")).toBeNull();
    expect(text()).toBe(root);
    expect(e.insertFigure(root.indexOf("\n\n") + 1, "figures/plot.png")).toEqual({ packageAdded: true, package: "graphicx" });
    expect(text()).toContain("\\usepackage{graphicx}\n\\begin{document}");
    expect(text()).toContain("\\includegraphics[width=0.8\\linewidth]{figures/plot.png}\n  \\caption{Caption}\n  \\label{fig:plot}\n\\end{figure}");
    expect(e.selection().text).toBe("Caption");
    e.undo();
    expect(text()).toBe(root);
  });

  it("pairs dollars after a blank, removes an empty pair with Backspace and keeps \\end in step", () => {
    const e = make();
    e.open("main.tex", "x \n\\begin{itemize}\n\\item a\n\\end{itemize}");
    forceParsing(view(), view().state.doc.length, 1000);
    e.selectRange(2, 2);
    typeKey("$");
    expect(text().slice(0, 5)).toBe("x $$\n");
    expect(view().state.selection.main.head).toBe(3);
    runScopeHandlers(view(), new KeyboardEvent("keydown", { key: "Backspace" }), "editor");
    expect(text().slice(0, 3)).toBe("x \n");
    const name = text().indexOf("itemize");
    e.selectRange(name, name + 7);
    typeKey("enumerate");
    expect(text()).toContain("\\begin{enumerate}\n\\item a\n\\end{enumerate}");
  });
});

describe("diagnostics", () => {
  const collect = () => {
    const found: { from: number; to: number; severity: string; message: string; actions: string[] }[] = [];
    forEachDiagnostic(view().state, (d, from, to) =>
      found.push({ from, to, severity: d.severity, message: d.message, actions: (d.actions ?? []).map((a) => a.name) }),
    );
    return found.sort((a, b) => a.from - b.from);
  };

  it("covers the focus text, the replacement text or the line's content", () => {
    const e = make();
    e.open("a.tex", "first\n  \\badcmd here\nthird line");
    e.setDiagnostics([
      { line: 2, focus: "\\badcmd", severity: "error", message: "Undefined control sequence." },
      { line: 0, severity: "warning", message: "Clamped.", hint: "Check line 1." },
      { line: 3, replace: { from: "third", to: "3rd" }, severity: "info", message: "Style." },
      { line: 99, replace: { from: "absent", to: "x" }, severity: "info", message: "Missing." },
    ]);
    forceLinting(view());
    expect(collect()).toEqual([
      { from: 0, to: 5, severity: "warning", message: "Clamped. Check line 1.", actions: [] },
      { from: 8, to: 15, severity: "error", message: "Undefined control sequence.", actions: [] },
      { from: 21, to: 26, severity: "info", message: "Style.", actions: ["Replace with 3rd"] },
      { from: 21, to: 31, severity: "info", message: "Missing.", actions: ["Replace with x"] },
    ]);
  });

  it("applies a replacement only while the covered text is unchanged", () => {
    const e = make();
    e.open("a.tex", "use teh word");
    e.setDiagnostics([{ line: 1, replace: { from: "teh", to: "the" }, severity: "info", message: "Typo." }]);
    let action: ((view: EditorView, from: number, to: number) => void) | undefined;
    forEachDiagnostic(view().state, (d) => (action = d.actions![0]!.apply));
    action!(view(), 4, 7);
    expect(text()).toBe("use the word");
    action!(view(), 4, 7);
    expect(text()).toBe("use the word");
    view().dispatch({ changes: { from: 4, to: 7, insert: "tha" } });
    action!(view(), 4, 7);
    expect(text()).toBe("use tha word");
  });
});

describe("focus dimming", () => {
  const dimmedLines = () =>
    [...parent.querySelectorAll(".cm-line")].map((line) => line.classList.contains("cm-dimmed"));

  it.each([
    ["the caret's paragraph stays lit", 5, [true, true, false, false, true, true]],
    ["a blank caret line stands alone", 3, [true, false, true, true, true, true]],
  ])("%s", (_name, caret, expected) => {
    const e = make({ focus: true });
    e.open("a.tex", "p1\n\nq1\nq2\n\nr1");
    view().dispatch({ selection: { anchor: caret } });
    expect(dimmedLines()).toEqual(expected);
  });

  it("turns on and off without touching the text", () => {
    const e = make();
    e.open("a.tex", "a\n\nb");
    expect(dimmedLines()).toEqual([false, false, false]);
    e.setFocusMode(true);
    expect(dimmedLines()).toEqual([false, true, true]);
    e.setFocusMode(false);
    expect(dimmedLines()).toEqual([false, false, false]);
  });
});

describe("rendered layers", () => {
  const reviewText = "See \\added{new} text.";

  it.each([
    ["blocks", "a.tex", true],
    ["visual", "a.tex", true],
    ["source", "a.tex", false],
    ["blocks", "refs.bib", false],
  ] as const)("in %s mode, %s draws review marks: %s", (mode, path, drawn) => {
    const e = make({ mode });
    e.open(path, reviewText);
    view().dispatch({ selection: { anchor: 0 } });
    expect(!!parent.querySelector(".cm-review-added")).toBe(drawn);
  });

  it("removes the review layer on a switch to Source mode and brings it back", () => {
    const e = make({ mode: "blocks" });
    e.open("a.tex", reviewText);
    expect(parent.querySelector(".cm-review-added")?.textContent).toBe("new");
    e.setMode("source");
    expect(parent.querySelector(".cm-review-added")).toBeNull();
    expect(text()).toBe(reviewText);
    e.setMode("blocks");
    expect(parent.querySelector(".cm-review-added")).not.toBeNull();
  });

  it("previewMath sets the live formula only when it differs, and clears it", async () => {
    const { liveMath, setLiveMath } = await import("../render/live");
    const e = make({ mode: "blocks" });
    e.open("a.tex", "Here $x^2$ is.");
    const live: unknown[] = [];
    const listener = EditorView.updateListener.of((update) => {
      for (const tr of update.transactions) for (const fx of tr.effects) if (fx.is(setLiveMath)) live.push(fx.value);
    });
    view().dispatch({ effects: StateEffect.appendConfig.of(listener) });
    const range = { from: 5, to: 10, contentFrom: 6, contentTo: 9, latex: "x^2", label: null, display: false, environment: null };
    e.previewMath(range, "x^3");
    e.previewMath(range, "x^3");
    expect(view().state.field(liveMath)).toEqual({ from: 5, to: 10, latex: "x^3" });
    e.previewMath(range, "x^4");
    e.previewMath(null, null);
    e.previewMath(null, null);
    expect(view().state.field(liveMath)).toBeNull();
    expect(live).toEqual([
      { from: 5, to: 10, latex: "x^3" },
      { from: 5, to: 10, latex: "x^4" },
      null,
    ]);
  });

  it("refreshInline makes the rendered layers recompute", async () => {
    const { refreshRendering } = await import("../render/live");
    const e = make({ mode: "blocks" });
    e.open("a.tex", "text");
    let seen = 0;
    view().dispatch({
      effects: StateEffect.appendConfig.of(
        EditorView.updateListener.of((update) => {
          for (const tr of update.transactions) if (tr.effects.some((fx) => fx.is(refreshRendering))) seen++;
        }),
      ),
    });
    e.refreshInline();
    expect(seen).toBe(1);
  });
});

describe("Visual mode in the editor", () => {
  const typeThrough = (insert: string) => {
    const v = view();
    const { from, to } = v.state.selection.main;
    const handled = v.state.facet(EditorView.inputHandler).some((handler) => handler(v, from, to, insert, () => v.state.update({ changes: { from, to, insert } })));
    if (!handled) type(insert);
  };

  it.each([
    ["without an equation editor keeps both dollars", false, "see $$", 0],
    ["with one hands the place over and drops the first dollar", true, "see ", 1],
  ])("$$ %s", (_name, withEditor, after, calls) => {
    const onEditMath = vi.fn();
    const e = make({ mode: "visual", ...(withEditor ? { onEditMath } : {}) });
    e.open("main.tex", "see ");
    view().dispatch({ selection: { anchor: 4 } });
    typeThrough("$");
    typeThrough("$");
    expect(text()).toBe(after);
    expect(onEditMath).toHaveBeenCalledTimes(calls);
  });

  it("marks the editor in Visual mode only", () => {
    const e = make({ mode: "visual" });
    e.open("main.tex", "\\emph{x}");
    expect(parent.querySelector(".cm-editor")!.classList.contains("cm-visual-mode")).toBe(true);
    e.setMode("blocks");
    expect(parent.querySelector(".cm-editor")!.classList.contains("cm-visual-mode")).toBe(false);
  });

  it("checks the scroll to the caret once in each rendered mode", () => {
    const e = make({ mode: "visual" });
    e.open("main.tex", "\\emph{x}");
    expect(view().state.facet(EditorView.scrollHandler)).toHaveLength(1);
    e.setMode("blocks");
    expect(view().state.facet(EditorView.scrollHandler)).toHaveLength(1);
  });
});

describe("source marks and the rendered modes", () => {
  const doc = "\\begin{document}\n\\section{Intro}\n\nSome \\textbf{bold} and \\emph{it} words.\n\n\\end{document}\n";
  const sourceMarks = () =>
    [...parent.querySelectorAll(".cm-heading, .cm-strong, .cm-emph")].map((el) => [el.className, el.textContent]);
  const all = [["cm-heading", "Intro"], ["cm-strong", "bold"], ["cm-emph", "it"]];
  const inline = () => ({ macros: {}, definitions: new Map(), acronyms: new Map(), citation: () => null, citations: () => null, label: () => null });

  // Where Blocks or Visual mode draws a heading or emphasis itself, a source mark nested in its
  // mark would override its look.
  it.each([
    ["source", all, null],
    ["blocks", [], ".cm-rendered-bold"],
    ["visual", [], ".cm-visual-bold"],
  ] as const)("in %s mode draws %j", (mode, expected, drawn) => {
    make({ mode, inline });
    editor!.open("main.tex", doc);
    forceParsing(view(), doc.length, 5000);
    view().dispatch({ selection: { anchor: doc.indexOf("words") + 2 } });
    expect(sourceMarks()).toEqual(expected);
    if (drawn) expect(parent.querySelector(drawn)?.textContent).toBe("bold");
  });

  it("marks bold source in Blocks mode while the caret shows it, not a heading's source, and none in Visual", () => {
    const e = make({ mode: "blocks", inline });
    e.open("main.tex", doc);
    forceParsing(view(), doc.length, 5000);
    view().dispatch({ selection: { anchor: doc.indexOf("bold") + 1 } });
    expect(sourceMarks()).toEqual([["cm-strong", "bold"]]);
    expect(parent.querySelector(".cm-rendered-bold")).toBeNull();
    // Blocks mode gives a heading's source a look of its own.
    view().dispatch({ selection: { anchor: doc.indexOf("Intro") + 1 } });
    expect(parent.querySelector(".cm-source-heading")?.textContent).toBe("\\section{Intro}");
    expect(sourceMarks()).toEqual([]);
    e.setMode("visual");
    expect(sourceMarks()).toEqual([]);
    e.setMode("source");
    expect(sourceMarks()).toEqual(all);
  });
});
