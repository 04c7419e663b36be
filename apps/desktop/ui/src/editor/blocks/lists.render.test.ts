import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { MacroDefinition } from "../definitions/scan";
import { latexSupport } from "../grammar/language";
import type { RenderContext } from "../render/context";
import { parsedState } from "../testing";
import type { BlocksHost } from "./host";
import { blocksExtension } from "./modeSet";
import { cleanReferenceKey, itemTextStart, moveState, referenceKeyChange } from "./references";
import { bibliographyTitle, type BlocksContext } from "./render";

const views: EditorView[] = [];
const lines = (...rows: string[]) => rows.join("\n");

const inline = (over: Partial<RenderContext> = {}): RenderContext => ({
  macros: {},
  definitions: new Map(),
  acronyms: new Map(),
  citation: () => null,
  citations: () => null,
  label: () => null,
  ...over,
});

const host = (over: Partial<BlocksHost> = {}): BlocksHost => ({
  isText: () => false,
  setText: () => {},
  thumbnail: () => Promise.resolve(null),
  project: () => "p",
  ...over,
});

function mount(text: string, over: Partial<BlocksContext> = {}, caret = text.length) {
  const made = blocksExtension({ path: () => "main.tex", visual: () => false, inline: () => inline(), host: () => host(), outline: () => null, ...over });
  const state = parsedState({ doc: text, selection: EditorSelection.cursor(caret), extensions: [latexSupport(), made.extension] });
  const view = new EditorView({ state, parent: document.body });
  views.push(view);
  return view;
}

afterEach(() => {
  views.splice(0).forEach((view) => view.destroy());
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

const bibliography = lines(
  "Text.",
  "\\begin{thebibliography}{9}",
  "\\bibitem{doe20} J. Doe. \\newblock \\emph{A Long Title}. \\newblock Example Press, 2020.",
  "\\bibitem[Ro]{roe}",
  "  R. Roe. Notes.",
  "\\end{thebibliography}",
  "After.",
);

describe("reference lists", () => {
  it("draws the head, a marker per item with its key, and the foot with its links", () => {
    const view = mount(bibliography, {}, 0);
    expect(view.dom.querySelector(".cm-references-title")?.textContent).toBe("References");
    const keys = [...view.dom.querySelectorAll<HTMLInputElement>(".cm-reference-key")].map((input) => input.value);
    expect(keys).toEqual(["doe20", "roe"]);
    expect([...view.dom.querySelectorAll(".cm-block-reference-label")].map((label) => label.textContent)).toEqual(["1", "Ro"]);
    const links = [...view.dom.querySelectorAll(".cm-references-link")].map((link) => link.textContent);
    expect(links).toEqual(["Add a reference"]);
  });

  it.each([
    [bibliography, "Couldn't read roe"],
    [lines("\\begin{thebibliography}{9}", "", "\\end{thebibliography}"), "No references to move yet"],
    [lines("\\begin{thebibliography}{9}", "\\bibitem{a} A. B. \\newblock Title. \\newblock 2001.", "\\end{thebibliography}"), ""],
  ])("offers the move with the state of its conversion", (text, reason) => {
    const view = mount(text, { host: () => host({ moveReferences: () => null }) }, 0);
    const move = [...view.dom.querySelectorAll<HTMLButtonElement>(".cm-references-link")].find((link) => link.textContent === "Move to refs.bib")!;
    expect(move.disabled).toBe(reason !== "");
    if (reason) expect(move.title).toBe(reason);
    expect(moveState(text, false)).toBeNull();
  });

  it("adds an item with the next free key before the closing line, or as the whole empty body", () => {
    const view = mount(bibliography, {}, 0);
    const add = [...view.dom.querySelectorAll<HTMLButtonElement>(".cm-references-link")][0]!;
    add.click();
    expect(view.state.doc.line(6).text).toBe("\\bibitem{ref3} ");
    expect(view.state.selection.main.head).toBe(view.state.doc.line(6).to);
    const empty = mount(lines("\\begin{thebibliography}{9}", "  ", "\\end{thebibliography}"), {}, 0);
    empty.dom.querySelector<HTMLButtonElement>(".cm-references-link")!.click();
    expect(empty.state.doc.toString()).toBe(lines("\\begin{thebibliography}{9}", "\\bibitem{ref1} ", "\\end{thebibliography}"));
  });

  it("moves the items only into an unchanged list", async () => {
    let answer: (text: string) => void = () => {};
    const moveReferences = vi.fn(() => new Promise<string>((resolve) => (answer = resolve)));
    const text = lines("x", "\\begin{thebibliography}{9}", "\\bibitem{a} A. B. \\newblock Title. \\newblock 2001.", "\\end{thebibliography}");
    const view = mount(text, { host: () => host({ moveReferences }) }, 0);
    const move = () => [...view.dom.querySelectorAll<HTMLButtonElement>(".cm-references-link")].find((link) => link.textContent === "Move to refs.bib")!.click();
    move();
    expect(moveReferences).toHaveBeenCalledWith([expect.objectContaining({ key: "a", text: expect.stringContaining("@misc{a,") })]);
    answer("\\bibliography{refs}");
    await Promise.resolve();
    await Promise.resolve();
    expect(view.state.doc.toString()).toBe("x\n\\bibliography{refs}");

    const second = mount(text, { host: () => host({ moveReferences }) }, 0);
    [...second.dom.querySelectorAll<HTMLButtonElement>(".cm-references-link")].find((link) => link.textContent === "Move to refs.bib")!.click();
    second.dispatch({ changes: { from: text.indexOf("Title"), insert: "New " } });
    answer("\\bibliography{refs}");
    await Promise.resolve();
    await Promise.resolve();
    expect(second.state.doc.toString()).toContain("\\bibitem{a}");
  });

  it.each([
    ["\\bibitem{old} Text", " new key ", "\\bibitem{newkey} Text"],
    ["\\bibitem[L]{old} Text", "a\\b%c#d~e^f$g&h,{i}", "\\bibitem[L]{abcdefghi} Text"],
    ["\\bibitem{old} Text", " , {} ", null],
    ["\\bibitem{} Text", "x", null],
  ])("renames %j with %j", (line, key, result) => {
    const change = referenceKeyChange({ from: 0, text: line }, key);
    expect(change ? line.slice(0, change.from) + change.insert + line.slice(change.to) : null).toBe(result);
    expect(cleanReferenceKey(key)).not.toMatch(/[\s,{}\\%#~^$&]/);
  });

  it("finds the text of an item on its own line or on the next one", () => {
    const state = parsedState({ doc: bibliography, extensions: [latexSupport()] });
    expect(itemTextStart(state.doc, state.doc.line(3).from)).toBe(state.doc.line(3).from + "\\bibitem{doe20} ".length);
    expect(itemTextStart(state.doc, state.doc.line(4).from)).toBe(state.doc.line(5).from + 2);
  });
});

describe("acronym and symbol lists, subfigures, printed bibliographies", () => {
  it("shows an acronym list with the short form marked and the markup hidden", () => {
    const view = mount(lines("x", "\\begin{acronym}", "\\acro{AB}{alpha beta}", "\\end{acronym}"), {}, 0);
    expect(view.dom.querySelector(".cm-block-label")?.textContent).toBe("Abbreviations");
    const line = view.dom.querySelector(".cm-block-acronym")!;
    expect(line.querySelector(".cm-acro-short")?.textContent).toBe("AB");
    expect(line.textContent).toBe("ABalpha beta");
  });

  it("draws a nomenclature run with its symbols and a symbols list", () => {
    const text = lines("x", "\\nomenclature{$\\alpha$}{Angle}", "\\nomenclature{c}{Speed of light}", "", "\\printnomenclature", "y");
    const outline = { contents: [], figures: [], tables: [], listings: [], symbols: [{ symbol: "$\\alpha$", description: "Angle" }], marks: new Map(), inactive: new Map() };
    const view = mount(text, { outline: () => outline as never }, 0);
    expect(view.dom.querySelector(".cm-block-label")?.textContent).toBe("Symbols");
    const symbols = [...view.dom.querySelectorAll(".cm-nomenclature-symbol")];
    expect(symbols[0]!.querySelector(".katex")).not.toBeNull();
    expect(symbols[1]!.textContent).toBe("c");
    expect(view.dom.querySelector(".cm-scaffold-symbols .cm-scaffold-text")?.textContent).toBe("Angle");
  });

  it("draws subfigures as lettered panels with their captions", () => {
    const text = lines(
      "x",
      "\\begin{figure}",
      "  \\begin{subfigure}{0.5\\linewidth}\\includegraphics{a.png}\\caption{Left}\\end{subfigure}",
      "  \\begin{subfigure}{0.4\\linewidth}\\includegraphics{b.png}\\end{subfigure}",
      "  \\caption{Both}",
      "\\end{figure}",
    );
    const view = mount(text, {}, 0);
    const panels = [...view.dom.querySelectorAll<HTMLElement>(".cm-block-panel")];
    expect(panels.map((panel) => panel.style.width)).toEqual(["50%", "40%"]);
    expect(panels.map((panel) => panel.querySelector(".cm-block-panel-caption")!.textContent)).toEqual(["(a) Left", "(b)"]);
    expect(view.dom.querySelector(".cm-block-subfigures .cm-block-caption")?.textContent).toBe("Both");
  });

  it.each([
    ["\\printbibliography", "References"],
    ["\\printbibliography[heading=bibintoc,title={Works \\emph{cited}}]", "Works cited"],
    ["\\printbibliography[title=Sources]", "Sources"],
  ])("titles %j %j", (source, title) => {
    expect(bibliographyTitle(source, null)).toBe(title);
  });

  it("puts the formatted reference list where a bibliography is printed, with the host's list", () => {
    const list = { style: "numeric", styleName: "numbered", files: ["refs.bib"], entries: [{ key: "k", marker: "[1]", parts: [{ text: "Entry", italic: false }] }] };
    const view = mount(lines("x", "\\printbibliography", "y"), { bibliography: () => ({ list: () => list }) }, 0);
    expect(view.dom.querySelector(".cm-references-entry")?.textContent).toBe("[1]Entry");
    expect(mount(lines("x", "\\printbibliography", "y"), {}, 0).dom.querySelector(".cm-references")).toBeNull();
  });
});

describe("runtime hand-offs and indentation", () => {
  it("hides indentation of prose but keeps it in verbatim material", () => {
    const view = mount(lines("x", "   indented prose", "\\begin{verbatim}", "   kept", "\\end{verbatim}"), {}, 0);
    const texts = [...view.contentDOM.querySelectorAll(".cm-line")].map((line) => line.textContent);
    expect(texts[1]).toBe("indented prose");
    expect(texts[3]).toBe("   kept");
  });

  it("hands a press-edits equation to the equation editor in Visual mode", () => {
    const editMath = vi.fn();
    const text = lines("x", "\\begin{equation}", "", "\\end{equation}");
    const view = mount(text, { visual: () => true, editMath }, 0);
    const widget = view.dom.querySelector<HTMLElement>(".cm-block-preview")!;
    expect(widget.textContent).toBe("Empty equation. Click to write it.");
    widget.dispatchEvent(new MouseEvent("mousedown", { button: 0, bubbles: true }));
    expect(editMath).toHaveBeenCalledTimes(1);
    expect(view.state.selection.main.from).toBe(2);
    expect(view.state.selection.main.to).toBe(text.length);
  });

  it("writes a project definition through the writer, and opens it from the head", () => {
    const definition: MacroDefinition = { name: "mode", body: "1", arity: 0, path: "defs.tex", offset: 0, line: 1 };
    const setDefinition = vi.fn(() => true);
    const openDefinition = vi.fn();
    const text = lines("x", "\\ifcase\\mode", "zero", "\\or", "one", "\\fi");
    const context = inline({ definitions: new Map([["mode", definition]]), openDefinition });
    const view = mount(text, { inline: () => context, setDefinition }, 0);
    const name = view.dom.querySelector<HTMLButtonElement>("button.cm-cond-name")!;
    expect(name.title).toBe("Open the definition in defs.tex");
    name.click();
    expect(openDefinition).toHaveBeenCalledWith(definition);
    view.dom.querySelector<HTMLButtonElement>(".cm-cond-toggle")!.click();
    view.dom.querySelector<HTMLButtonElement>(".cm-cond-use")!.click();
    expect(setDefinition).toHaveBeenCalledWith(definition, "0");
    const without = mount(text, { inline: () => context }, 0);
    without.dom.querySelector<HTMLButtonElement>(".cm-cond-toggle")!.click();
    expect(without.dom.querySelector(".cm-cond-use")).toBeNull();
  });
});
