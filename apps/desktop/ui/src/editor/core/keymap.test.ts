import { EditorState, Transaction } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { baseKeymap, insideArgument, latexArgumentEnter } from "./keymap";
import { isTypingTransaction } from "./typing";

describe("Enter inside a command argument", () => {
  it.each([
    ["\\textbf{ab", true],
    ["  \\section*[short] [x] {Title", true],
    ["\\foo{a}{b", true],
    ["\\frac{a}  {b", true],
    ["\\begin{", false],
    ["\\end {", false],
    ["% \\textbf{", false],
    ["50\\% \\textbf{", true],
    ["\\textbf{a}", false],
    ["plain {group", false],
    ["\\{ \\textbf\\{", false],
  ])("%j applies: %s", (before, expected) => {
    expect(insideArgument(before)).toBe(expected);
  });

  let view: EditorView | null = null;
  afterEach(() => view?.destroy());

  const run = (doc: string, anchor: number, head = anchor) => {
    view = new EditorView({ state: EditorState.create({ doc, selection: { anchor, head } }) });
    const applied = latexArgumentEnter(view);
    return { applied, doc: view.state.doc.toString(), caret: view.state.selection.main.head };
  };

  it("breaks the line keeping its indentation and puts the caret after it", () => {
    const doc = "\t  \\textbf{abcd}";
    expect(run(doc, doc.indexOf("cd"))).toEqual({
      applied: true,
      doc: "\t  \\textbf{ab\n\t  cd}",
      caret: doc.indexOf("cd") + 4,
    });
  });

  it.each([
    ["a non-empty selection", "\\textbf{abcd}", 9, 11],
    ["a caret inside \\begin{}", "\\begin{}", 7, 7],
  ])("leaves Enter to the next binding with %s", (_name, doc, anchor, head) => {
    expect(run(doc, anchor, head)).toEqual({ applied: false, doc, caret: head });
  });

  it("labels its change as input", () => {
    let event: string | undefined;
    view = new EditorView({
      state: EditorState.create({
        doc: "\\emph{x",
        selection: { anchor: 7 },
        extensions: EditorView.updateListener.of((u) => {
          for (const tr of u.transactions) event = tr.annotation(Transaction.userEvent);
        }),
      }),
    });
    latexArgumentEnter(view);
    expect(event).toBe("input");
  });
});

describe("base keymap", () => {
  it("moves line deletion from Shift-Mod-k to Shift-Mod-Backspace", () => {
    expect(baseKeymap.some((b) => b.key === "Shift-Mod-k")).toBe(false);
    expect(baseKeymap.some((b) => b.key === "Shift-Mod-Backspace")).toBe(true);
    expect(baseKeymap[0]).toEqual({ key: "Enter", run: latexArgumentEnter });
  });
});

describe("typing transactions", () => {
  const state = EditorState.create({ doc: "ab" });
  it.each([
    ["input", true],
    ["input.type", true],
    ["input.type.compose", false],
    ["input.type.compose.start", false],
    ["input.complete", true],
    ["delete.backward", true],
    ["delete.selection", false],
    ["input.paste", false],
    ["input.preset", false],
    ["input.typed", false],
  ])("%s counts as typing: %s", (userEvent, expected) => {
    expect(isTypingTransaction(state.update({ changes: { from: 0, insert: "x" }, userEvent }))).toBe(expected);
  });

  it("does not count a transaction without a change or without an event", () => {
    expect(isTypingTransaction(state.update({ selection: { anchor: 1 }, userEvent: "input.type" }))).toBe(false);
    expect(isTypingTransaction(state.update({ changes: { from: 0, insert: "x" } }))).toBe(false);
  });
});
