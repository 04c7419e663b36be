import { EditorSelection, EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { caretCandidates, initialCaretPosition } from "./caret";

// The candidate positions, shown as the line numbers (1-based) they lie on.
const lines = (text: string) =>
  caretCandidates(text).map((position) => text.slice(0, position).split("\n").length);

describe("initial caret placement", () => {
  it.each([
    ["blank lines before the body do not count", "\\documentclass{article}\n\n\\begin{document}\n\n\\x", [4]],
    ["a commented \\begin{document} is not the body", "% \\begin{document}\n\n\\begin{document}\n\n\\x", [4]],
    ["blank lines inside an environment do not count", "\\begin{itemize}\n\n\\end{itemize}\n\n\\x", [4]],
    ["nor inside a group or display math", "{\n\n}\n\\[\n\n\\]\n\n\\x", [7]],
    ["nor inside a conditional", "\\iffalse\n\n\\fi\n\n\\x", [4]],
    ["a \\newif declaration opens nothing", "\\newif\\ifdraft\n\n\\x", [2]],
    ["\\ifthenelse takes its argument in braces", "\\ifthenelse{x}{\n\n}{}\n\n\\x", [4]],
    ["a brace in a comment is cut", "% {\n\n\\x", [2]],
    ["plain lines come after blank lines", "plain words\n\\cmd\n\nmore", [3, 1, 4]],
    ["a depth never drops below zero", "}\n\n\\x", [2]],
    ["a body begun on the last line has no candidates", "words\n\n\\begin{document}", []],
    ["a text ending in a line break ends in a blank line", "\\begin{document}\nend\n", [3, 2]],
    ["a \\begin broken across lines does not begin the body", "\\begin\n{document}\n\nx", [3, 4]],
  ])("%s", (_name, text, expected) => {
    expect(lines(text)).toEqual(expected);
  });

  it("takes the first candidate that the selection filters leave in place", () => {
    const text = "a\n\nb\n\nc";
    const plain = EditorState.create({ doc: text });
    expect(initialCaretPosition(plain)).toBe(2);
    const moved = EditorState.create({
      doc: text,
      extensions: EditorState.transactionFilter.of((tr) =>
        tr.selection?.main.head === 2 ? [tr, { selection: { anchor: 3 }, sequential: true }] : tr,
      ),
    });
    expect(initialCaretPosition(moved)).toBe(5);
  });

  // A filter that adds a second range: a state without multiple selections keeps the main one.
  it.each([
    ["without multiple selections the main cursor stays", false, 2],
    ["with them the two ranges pass the candidate over", true, 5],
  ])("%s", (_name, multiple, expected) => {
    const state = EditorState.create({
      doc: "a\n\nb\n\nc",
      extensions: [
        EditorState.allowMultipleSelections.of(multiple),
        EditorState.transactionFilter.of((tr) =>
          tr.selection?.main.head === 2 ? [tr, { selection: EditorSelection.create([EditorSelection.cursor(0), EditorSelection.cursor(2)], 1), sequential: true }] : tr,
        ),
      ],
    });
    expect(initialCaretPosition(state)).toBe(expected);
  });

  it("passes over a candidate at position 0", () => {
    expect(initialCaretPosition(EditorState.create({ doc: "\nx" }))).toBe(2);
    expect(initialCaretPosition(EditorState.create({ doc: "\n\\x" }))).toBe(0);
  });
});
