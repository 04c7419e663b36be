import { EditorView } from "@codemirror/view";
import { describe, expect, it, vi } from "vitest";
import { waitLimit } from "../../testing/wait";
import { latexSupport } from "../grammar/language";
import { parsedState } from "../testing";
import { markupLabel, planLineFolds } from "./folds";
import { buildVisualItems } from "./model";

const lines = (...rows: string[]) => rows.join("\n");

function plan(doc: string, keepOpen: (line: number) => boolean = () => false) {
  const state = parsedState({ doc, extensions: latexSupport() });
  return planLineFolds(state, buildVisualItems(state), [], [], keepOpen);
}

describe("line folds", () => {
  it.each([
    ["runs of blank lines show as one and leading ones vanish", lines("", "", "One.", "", "", "", "Two."), [1, 2, 5, 6]],
    ["a comment line between paragraphs folds", lines("One.", "% note", "Two."), [2]],
    ["the blank line before a heading folds", lines("One.", "", "\\section{Results}", "Text."), [2]],
    ["a centering line folds", lines("One.", "\\centering", "Two."), [2]],
  ])("%s", (_name, doc, folded) => {
    expect([...plan(doc).folded].sort((a, b) => a - b)).toEqual(folded);
  });

  it("gives the heading its spacing except at the top", () => {
    expect([...plan(lines("\\section{A}", "One.", "", "\\section{B}")).headings]).toEqual([4]);
  });

  it.each([
    ["\\vspace{1em}", 0.9, false],
    ["\\vspace{2em}", 1, false],
    ["\\newpage", 1.6, true],
  ])("a line with only %s is a gap of %s em", (line, height, page) => {
    const result = plan(lines("One.", line, "Two."));
    expect(result.gaps.get(2)).toBe(height);
    expect(result.pages.has(2)).toBe(page);
    expect(result.folded.has(2)).toBe(false);
  });

  it("gathers the comments of a folded run into one remark on the next visible line", () => {
    const doc = lines("One.", "% first", "% second", "Two.");
    const result = plan(doc);
    expect(result.notes).toEqual([{ at: doc.indexOf("Two."), texts: ["first", "second"], open: { from: doc.indexOf("% first"), to: doc.indexOf("\nTwo.") }, caret: doc.indexOf("% first") + 1 }]);
    expect(result.folds).toEqual([{ from: doc.indexOf("\n% first"), to: doc.indexOf("Two.") }]);
  });

  it("puts a comment at the end of the document on the last visible line and keeps open lines", () => {
    const doc = lines("One.", "Two.", "% end");
    expect(plan(doc).notes[0]?.at).toBe(doc.indexOf("Two."));
    expect(plan(doc, (line) => line === 3).folded.has(3)).toBe(false);
  });
});

describe("folds in the Visual editor", () => {
  it("folds a comment line into a remark that opens the line on a press", async () => {
    const { createEditor } = await import("../core/factory");
    const parent = document.createElement("div");
    document.body.append(parent);
    const editor = createEditor({ parent, mode: "visual", onChange: () => undefined, onCursor: () => undefined });
    try {
      editor.open("main.tex", lines("\\documentclass{article}", "\\begin{document}", "One paragraph.", "% a note", "Two paragraph.", "\\end{document}"));
      // Words typed above move the remark with the text; it still opens its own line.
      const view = EditorView.findFromDOM(parent.querySelector(".cm-editor") as HTMLElement)!;
      const start = view.state.doc.toString().indexOf("One");
      view.dispatch({ changes: { from: start, insert: "Just " }, selection: { anchor: start + 5 }, userEvent: "input.type" });
      editor.selectRange(0, 0);
      const remark = parent.querySelector<HTMLElement>(".cm-visual-remark-mark");
      expect(remark?.querySelector(".cm-visual-hover-text")?.textContent).toBe("a note");
      expect(parent.querySelector(".cm-visual-folded-run")).not.toBeNull();
      remark!.dispatchEvent(new MouseEvent("mousedown", { button: 0, bubbles: true, cancelable: true }));
      expect(parent.querySelector(".cm-visual-folded-run")).toBeNull();
      expect(editor.selection().from).toBe(editor.selection().to);
      expect(view.state.doc.lineAt(editor.selection().from).text).toBe("% a note");
    } finally {
      editor.destroy();
      parent.remove();
    }
  });
});

describe("margin labels", () => {
  it.each([
    ["\\centering Some text.", "\\centering"],
    ["\\centering \\label{fig:a} Text.", "\\centering"],
    ["Plain words only.", null],
  ])("the line %s is labelled %s", (line, label) => {
    const doc = lines("Before.", line);
    const state = parsedState({ doc, extensions: latexSupport() });
    expect(markupLabel(state, buildVisualItems(state), [], 2)?.text ?? null).toBe(label);
  });

  // The block layer draws a theorem's head in Visual mode too; its hidden head line is the
  // block layer's, never a markup-only line to fold with the statement it runs into.
  it.each([
    ["a one-line theorem", lines("\\documentclass{article}", "\\newtheorem{theorem}{Theorem}", "\\begin{document}", "\\begin{theorem}", "Statement A is visible.", "\\end{theorem}", "\\end{document}"), "Statement A is visible.", "Theorem"],
    ["a theorem with a label line first", lines("\\documentclass{article}", "\\begin{document}", "\\begin{lemma}", "\\label{l}", "Statement B.", "\\end{lemma}", "\\end{document}"), "Statement B.", "Lemma"],
  ])("draws %s with its head, in italics, unfolded", async (_name, doc, statement, head) => {
    const { createEditor } = await import("../core/factory");
    const parent = document.createElement("div");
    document.body.append(parent);
    const editor = createEditor({ parent, mode: "visual", onChange: () => undefined, onCursor: () => undefined });
    try {
      editor.open("main.tex", doc);
      const line = () => [...parent.querySelectorAll<HTMLElement>(".cm-line")].find((candidate) => candidate.textContent?.includes(statement));
      // The opening parse may stop at its time budget on a loaded machine; the rest comes after.
      await vi.waitFor(() => expect(parent.querySelector(".cm-theorem-title")?.textContent).toBe(head), waitLimit);
      expect(line()?.classList.contains("cm-visual-folded")).toBe(false);
      expect(line()?.classList.contains("cm-block-italic")).toBe(true);
    } finally {
      editor.destroy();
      parent.remove();
    }
  }, 20000);
});
