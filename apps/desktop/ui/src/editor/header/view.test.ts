import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { revealEffects } from "../core/reveal";
import type { ReferenceList } from "../bibliography/citations";
import { applyLayout, defaultValues, emptyTitleMeta, layoutOf, readPreset } from "../../layout";
import { createPageHeaderModel } from "./model";
import { bibliographyRegionField, ReferencesWidget } from "./references";
import { pageHeaderExtension, showPreambleSource, type PageHeaderContext } from "./view";

const lines = (...rows: string[]) => rows.join("\n");
const doc = lines("\\documentclass{article}", "\\title{Old}", "\\begin{document}", "\\maketitle", "Body.", "\\end{document}");

const views: EditorView[] = [];
afterEach(() => {
  views.splice(0).forEach((view) => view.destroy());
  document.body.replaceChildren();
});

function setup(text = doc, path = "main.tex") {
  const context: PageHeaderContext = {
    header: createPageHeaderModel({
      path: () => path, definitions: () => null, bibFiles: () => [], openDocument: vi.fn(), openDefinition: vi.fn(), editDefinition: vi.fn(),
      today: () => new Date(2026, 0, 2),
    }),
    path: () => path,
    isRoot: (candidate) => candidate === "main.tex",
    source: new Map(),
    mac: false,
  };
  const view = new EditorView({
    state: EditorState.create({ doc: text, selection: EditorSelection.cursor(text.indexOf("Body")), extensions: pageHeaderExtension(context, true) }),
    parent: document.body.appendChild(document.createElement("div")),
  });
  views.push(view);
  return { view, context };
}

describe("page header", () => {
  it("stands for the preamble and writes an edited title back", () => {
    const { view } = setup();
    const header = view.dom.querySelector(".cm-page-header")!;
    expect(header.querySelector(".cm-header-title")!.textContent).toBe("Old");
    expect(header.querySelector(".cm-header-date")!.textContent).toBe("January 2, 2026");
    expect([...header.querySelectorAll(".cm-header-chip")].map((chip) => chip.textContent)).toEqual(["Article class", "Computer Modern"]);
    const title = header.querySelector<HTMLElement>(".cm-header-title")!;
    title.focus();
    title.textContent = "New & better";
    title.dispatchEvent(new FocusEvent("blur"));
    expect(view.state.doc.toString()).toContain("\\title{New \\& better}");
  });

  it("hides a preset document's title page and edits its abstract", () => {
    const article = layoutOf("article")!;
    const text = applyLayout(lines("\\documentclass{article}", "\\begin{document}", "Body.", "\\end{document}"), article, defaultValues(article), { ...emptyTitleMeta(), title: "Rods", abstract: "Old." }, []).text;
    const { view } = setup(text);
    expect(view.dom.querySelector(".cm-header-abstract-text")!.textContent).toBe("Old.");
    // The managed title lines after \begin{document} are not drawn.
    expect(view.contentDOM.textContent).not.toContain("BEGIN VASK TITLE");
    expect(view.contentDOM.textContent).toContain("Body.");
    const abstract = view.dom.querySelector<HTMLElement>(".cm-header-abstract-text")!;
    abstract.focus();
    abstract.textContent = "New.";
    abstract.dispatchEvent(new FocusEvent("blur"));
    expect(readPreset(view.state.doc.toString())!.meta.abstract).toBe("New.");
  });

  it("is not shown for a file that is not the root", () => {
    const { view } = setup(doc, "chapter.tex");
    expect(view.dom.querySelector(".cm-page-header")).toBeNull();
  });

  it("shows the source under the Preamble bar on Edit as LaTeX, and the header again from the bar", () => {
    const { view, context } = setup();
    (view.dom.querySelector(".cm-header-grip") as HTMLButtonElement).click();
    const entries = [...view.dom.querySelectorAll(".cm-block-menu-item")].map((item) => item.textContent);
    expect(entries).toEqual(["Document settings", "Edit as LaTeXCtrl+Alt+E"]);
    (view.dom.querySelectorAll(".cm-block-menu-item")[1] as HTMLButtonElement).click();
    expect(context.source.get("main.tex")).toBe("chosen");
    expect(view.dom.querySelector(".cm-preamble-bar-label")!.textContent).toBe("Preamble");
    expect(view.dom.querySelectorAll(".cm-preamble-line")).toHaveLength(2);
    (view.dom.querySelector(".cm-preamble-show") as HTMLButtonElement).click();
    expect(view.dom.querySelector(".cm-page-header")).not.toBeNull();
  });

  it("shows a revealed source until the caret leaves the preamble", () => {
    const { view, context } = setup();
    view.dispatch({ effects: revealEffects(view.state, 5, 5), selection: EditorSelection.cursor(5) });
    expect(context.source.get("main.tex")).toBe("revealed");
    expect(view.dom.querySelector(".cm-preamble-bar")).not.toBeNull();
    view.dispatch({ selection: EditorSelection.cursor(doc.indexOf("Body")) });
    expect(context.source.has("main.tex")).toBe(false);
    expect(view.dom.querySelector(".cm-page-header")).not.toBeNull();
  });

  it("keeps the hidden preamble from a Backspace at the start of the body", () => {
    const { view } = setup();
    const start = doc.indexOf("\\begin{document}");
    view.dispatch({ selection: EditorSelection.cursor(start) });
    view.dispatch(view.state.update({ changes: { from: start - 1, to: start }, userEvent: "delete.backward" }));
    expect(view.state.doc.toString()).toBe(doc);
    expect(showPreambleSource(view, { ...setup().context, path: () => "other.tex" })).toBe(false);
  });
});

describe("references list", () => {
  const list = (count: number, style: ReferenceList["style"] = "numeric"): ReferenceList => ({
    style,
    styleName: "IEEE",
    files: ["refs.bib"],
    entries: Array.from({ length: count }, (_, k) => ({ key: `k${k}`, marker: `[${k + 1}]`, parts: [{ text: "Title " }, { text: "Book", italic: true }] })),
  });

  it("shows at most 400 entries with markers and italic runs", () => {
    const dom = new ReferencesWidget(list(500), "x", undefined, false, undefined).toDOM({} as EditorView);
    expect(dom.querySelectorAll(".cm-references-entry")).toHaveLength(400);
    expect(dom.querySelector(".cm-references-entry")!.innerHTML).toBe('<span class="cm-references-marker">[1]</span><span class="cm-references-text">Title <i>Book</i></span>');
    expect(dom.querySelector(".cm-references-source")!.textContent).toBe("From refs.bib, IEEE style");
  });

  it.each([
    [null, "No .bib file yet · Manage", "Nothing cited yet. Cite a source and it shows up here."],
    [{ ...list(0, "authoryear"), files: [] }, "From no .bib file yet, author and year style · Manage", "Nothing cited yet. Cite a source and it shows up here."],
  ])("describes an empty list %#", (value, source, empty) => {
    const dom = new ReferencesWidget(value, "", () => {}, false, undefined).toDOM({} as EditorView);
    expect(dom.querySelector(".cm-references-source")!.textContent).toBe(source);
    expect(dom.querySelector(".cm-references-empty")!.textContent).toBe(empty);
  });

  it("replaces the managed bibliography region", () => {
    const text = lines("Text.", "%% BEGIN VASK BIBLIOGRAPHY", "\\bibliography{refs}", "%% END VASK BIBLIOGRAPHY", "");
    const view = new EditorView({
      state: EditorState.create({ doc: text, extensions: bibliographyRegionField({ list: () => list(2) }) }),
      parent: document.body.appendChild(document.createElement("div")),
    });
    views.push(view);
    expect(view.dom.querySelectorAll(".cm-references-entry")).toHaveLength(2);
    expect(view.dom.textContent).not.toContain("BEGIN VASK");
  });
});
