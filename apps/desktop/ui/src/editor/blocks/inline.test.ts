import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { latexSupport } from "../grammar/language";
import type { RenderContext } from "../render/context";
import { parsedState } from "../testing";
import { blocksInlineRendering } from "./inline";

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

function mount(doc: string, caret = doc.length) {
  const state = parsedState({ doc, selection: EditorSelection.cursor(caret), extensions: [latexSupport(), blocksInlineRendering(() => context)] });
  return track(new EditorView({ state, parent: document.body }));
}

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
