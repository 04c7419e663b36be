import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createEditor } from "../core/factory";
import type { IncludesOption } from "../core/includes";
import type { EditorHandle } from "../core/types";
import { includesOption, resolveInclude } from "../../actions/includes";
import { resetBlockTextMemory } from "./host";
import { fileSummary, HeightMemory, IncludeCardWidget, IncludeInPlaceWidget, summaryDetail, textHash } from "./includes";
import { completeTree } from "../testing";
import { waitLimit } from "../../testing/wait";

const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(" ");
const frames = () => new Promise((done) => setTimeout(done, 40));

let handles: EditorHandle[] = [];
afterEach(() => {
  for (const handle of handles) handle.destroy();
  handles = [];
  document.body.replaceChildren();
  localStorage.clear();
  resetBlockTextMemory();
});

describe("file summaries", () => {
  it.each([
    ["two sections", `\\section{One}\n${words(600)}\n\\section{Two} % ignored\n${words(601)}\n\\subsection{Deeper}`, "chapters/intro.tex · 2 sections · 1,204 words"],
    ["no headings", `${words(1204)} % and a comment\n\\label{x} $a+b$`, "chapters/intro.tex · 1,205 words"],
  ])("%s", (_name, text, detail) => {
    expect(summaryDetail("chapters/intro.tex", fileSummary(text))).toBe(detail);
  });

  it("takes the first heading's plain title", () => {
    expect(fileSummary("\\chapter{The \\emph{first} part}\n\\section{A}").title).toBe("The first part");
  });
});

describe("remembered heights", () => {
  it("keeps the larger height for the same text and the new one after the text changed", () => {
    const store = new Map<string, string>();
    const storage = { getItem: (key: string) => store.get(key) ?? null, setItem: (key: string, value: string) => void store.set(key, value) } as Storage;
    const saves: (() => void)[] = [];
    const memory = new HeightMemory({ storage: () => storage, later: (run) => void saves.push(run) });
    memory.set("blocks:a.tex", 300, textHash("one"));
    memory.set("blocks:a.tex", 200, textHash("one"));
    expect(memory.get("blocks:a.tex")).toBe(300);
    memory.set("blocks:a.tex", 150, textHash("two"));
    expect(memory.get("blocks:a.tex")).toBe(150);
    expect(saves).toHaveLength(1);
    saves[0]!();
    expect(JSON.parse(store.get("vask:include-heights")!)).toEqual([["blocks:a.tex", 150, textHash("two")]]);
    expect(new HeightMemory({ storage: () => storage, later: () => undefined }).get("blocks:a.tex")).toBe(150);
  });
});

describe("the frame's include host", () => {
  const session = {
    dir: "/p",
    root: () => "main.tex",
    fileKind: (path: string) => (["chapters/intro.tex", "intro.tex"].includes(path) ? ("tex" as const) : null),
  };
  it.each([
    ["./intro", "intro.tex"],
    ["chapters/intro", "chapters/intro.tex"],
    ["missing", null],
    ["../outside", null],
  ])("resolves %s", (argument, path) => {
    expect(resolveInclude(session, argument)).toBe(path);
  });

  it.each([
    ["inPlace", false, true],
    ["inPlace", true, false],
    ["cards", false, false],
    ["cards", true, true],
  ] as const)("with the setting %s a flagged (%s) include is in place: %s", (setting, flagged, inPlace) => {
    const frame = { settings: { get: () => setting } };
    const host = includesOption(frame as never, session as never);
    if (flagged) host.setCard("main.tex::include::intro", setting === "inPlace");
    expect(host.inPlace("main.tex::include::intro")).toBe(inPlace);
  });
});

function editorWith(files: Record<string, string>, inPlace = true) {
  const changes: [string, string][] = [];
  const includes: IncludesOption = {
    resolve: (argument) => (`${argument}.tex` in files ? `${argument}.tex` : null),
    inPlace: () => inPlace,
    open: vi.fn(),
    load: async (path) => files[path] ?? null,
    merge: vi.fn(),
    reveal: vi.fn(),
    setCard: vi.fn(),
  };
  const parent = document.createElement("div");
  document.body.append(parent);
  const handle = createEditor({ parent, mode: "blocks", includes, onChange: (path, text) => void changes.push([path, text]), onCursor: () => undefined });
  handles.push(handle);
  return { handle, parent, changes };
}

describe("included files in the editor", () => {
  it("shows the first include of a file in place and the second as a card", async () => {
    const e = editorWith({ "intro.tex": "\\section{Intro}\nHello there." });
    e.handle.open("main.tex", "Before\n\\input{intro}\n\n\\input{intro}\n\\input{missing}\nAfter");
    await vi.waitFor(() => expect(e.parent.querySelector(".cm-include .cm-nested")).not.toBeNull(), waitLimit);
    expect(e.parent.querySelectorAll(".cm-include")).toHaveLength(1);
    const cards = [...e.parent.querySelectorAll(".cm-include-card")];
    expect(cards.map((card) => card.querySelector(".cm-include-card-title")?.textContent)).toEqual(["Intro", "missing"]);
    expect(cards[1]!.querySelector(".cm-include-card-detail")?.textContent).toBe("This file doesn't exist yet");
    expect(cards[0]!.querySelector(".cm-include-card-detail")?.textContent).toBe("intro.tex · 1 section · 3 words");
    expect(e.parent.querySelector(".cm-include .cm-nested")).not.toBeNull();
  });

  // Drawn around the caret only, a long text still knows the file showed in place above.
  it("shows a file included again far below the first as a card", async () => {
    const e = editorWith({ "intro.tex": "Hello there." });
    const filler = Array.from({ length: 1500 }, (_, n) => `Line ${n}.`);
    const text = ["\\input{intro}", ...filler, "\\input{intro}", "After"].join("\n");
    e.handle.open("main.tex", text);
    await frames();
    const view = EditorView.findFromDOM(e.parent.querySelector<HTMLElement>(".cm-editor")!)!;
    completeTree(view.state);
    view.dispatch({});
    view.dispatch({ selection: { anchor: text.length - 1 } });
    const widgets: unknown[] = [];
    for (const set of view.state.facet(EditorView.decorations)) {
      if (typeof set === "function") continue;
      set.between(text.lastIndexOf("\\input"), text.length, (_from, _to, value) => void widgets.push(value.spec.widget));
    }
    expect(widgets.some((widget) => widget instanceof IncludeCardWidget)).toBe(true);
    expect(widgets.some((widget) => widget instanceof IncludeInPlaceWidget)).toBe(false);
  });

  it("refuses a nested editor that would include one of its owners", async () => {
    const e = editorWith({ "a.tex": "A text\n\\input{b}", "b.tex": "B text\n\\input{a}" });
    e.handle.open("main.tex", "\\input{a}");
    // Three editors deep, each after its own parse and load: waited for, however slow.
    await vi.waitFor(() => expect(e.parent.querySelector(".cm-include[data-path='b.tex'] .cm-include[data-path='a.tex'] .cm-include-open")).not.toBeNull(), waitLimit);
    const nestedA = e.parent.querySelector(".cm-include[data-path='a.tex'] .cm-nested");
    expect(nestedA).not.toBeNull();
    const inner = nestedA!.querySelector(".cm-include[data-path='b.tex']");
    expect(inner?.querySelector(".cm-nested")).not.toBeNull();
    const cycle = inner!.querySelector(".cm-include[data-path='a.tex']");
    expect(cycle?.querySelector(".cm-nested")).toBeNull();
    expect(cycle?.querySelector(".cm-include-open")?.textContent).toBe("Shown elsewhere. Open a.tex");
  });

  // The path is claimed while its text loads; the editor's operations over its nested views
  // (a refresh after the project's labels change, closing the project) ran into the claim.
  it("keeps working while an included file's text is still loading", async () => {
    let release: (text: string) => void = () => undefined;
    const load = vi.fn(() => new Promise<string>((done) => (release = done)));
    const parent = document.createElement("div");
    document.body.append(parent);
    const handle = createEditor({
      parent,
      mode: "blocks",
      includes: { resolve: () => "intro.tex", inPlace: () => true, open: vi.fn(), load, merge: vi.fn(), reveal: vi.fn(), setCard: vi.fn() },
      onChange: () => undefined,
      onCursor: () => undefined,
    });
    handle.open("main.tex", "Before\n\\input{intro}\nAfter");
    await vi.waitFor(() => expect(load).toHaveBeenCalledWith("intro.tex"), waitLimit);
    expect(() => handle.refreshInline()).not.toThrow();
    expect(() => handle.refreshBlocks()).not.toThrow();
    expect(() => handle.setFocusMode(true)).not.toThrow();
    expect(() => handle.destroy()).not.toThrow();
    release("Hello");
    await frames();
    expect(parent.querySelector(".cm-nested")).toBeNull();
  });

  it("reports typing in place under the included file's path and reveals its lines", async () => {
    const e = editorWith({ "intro.tex": "Hello" });
    e.handle.open("main.tex", "\\input{intro}");
    await vi.waitFor(() => expect(e.parent.querySelector(".cm-include .cm-editor")).not.toBeNull(), waitLimit);
    expect(e.handle.revealIncluded("intro.tex", 1)).toBe(true);
    const nested = EditorView.findFromDOM(e.parent.querySelector<HTMLElement>(".cm-include .cm-editor")!)!;
    nested.dispatch({ changes: { from: 0, insert: "Well, " }, userEvent: "input.type" });
    expect(e.changes.at(-1)).toEqual(["intro.tex", "Well, Hello"]);
    expect(e.handle.revealIncluded("other.tex", 1)).toBe(false);
  });
});

describe("PDF cards and the inactive banner", () => {
  it.each([
    ["three pages of one file make one card", ["\\includepdf[pages=1]{file.pdf}", "", "\\includepdf[pages=2]{file.pdf}", "% between", "\\includepdf[pages=3]{file.pdf}"], ["Pages 1-3 · file.pdf"], 1],
    ["a run to the end", ["\\includepdf[pages={2-}]{file.pdf}"], ["Pages 2 to end · file.pdf"], 0],
    ["two files make two cards", ["\\includepdf{a.pdf}", "\\includepdf[pages=-]{b.pdf}"], ["Page 1 · a.pdf", "All pages · b.pdf"], 2],
  ])("%s", async (_name, rows, details, thumbnails) => {
    const asked: string[] = [];
    const { blocksExtension } = await import("./modeSet");
    const { EditorState } = await import("@codemirror/state");
    const { ensureSyntaxTree } = await import("@codemirror/language");
    const { latexSupport } = await import("../grammar/language");
    const host = { isText: () => false, setText: () => undefined, thumbnail: async (file: string) => (asked.push(file), null), project: () => "p" };
    const context = { path: () => "main.tex", visual: () => false, inline: () => null, host: () => host, outline: () => null };
    const state = EditorState.create({ doc: rows.join("\n"), extensions: [latexSupport(), blocksExtension(context).extension] });
    completeTree(state);
    const parent = document.createElement("div");
    document.body.append(parent);
    const view = new EditorView({ parent, state });
    view.dispatch({});
    expect([...parent.querySelectorAll(".cm-pdf-card .cm-include-card-detail")].map((node) => node.textContent)).toEqual(details);
    expect(asked.length).toBe(thumbnails);
    view.destroy();
  });

  // A long file is drawn around the caret only; its top still carries the banner.
  it.each([
    ["a short file", "Some text."],
    ["a long file", Array.from({ length: 1500 }, (_, n) => `Line ${n}.`).join("\n")],
  ])("names the switch that leaves the open file out, with a link to the including file: %s", async (_name, text) => {
    const { outlineOfText } = await import("../document/scanner");
    const outline = outlineOfText("chapters/extra.tex", "x");
    outline.inactive.set("chapters/extra.tex", { name: "mode", value: "1", file: "main.tex", line: 3 });
    const parent = document.createElement("div");
    document.body.append(parent);
    const handle = createEditor({ parent, mode: "blocks", contents: () => outline, onChange: () => undefined, onCursor: () => undefined });
    handles.push(handle);
    handle.open("chapters/extra.tex", text);
    expect(parent.querySelector(".cm-inactive-text")?.textContent).toBe("Not used right now: \\mode is 1");
    expect(parent.querySelector(".cm-inactive-link")?.textContent).toBe("Show the switch in main.tex");
  });
});
