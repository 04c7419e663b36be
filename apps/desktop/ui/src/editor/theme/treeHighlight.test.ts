import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { highlightTree } from "@lezer/highlight";
import { describe, expect, it } from "vitest";
import { latexSupport } from "../grammar/language";
import { editorLanguageFor } from "../grammar/listings";
import { codeHighlighter, latexHighlightStyle } from "./highlight";
import { highlightTreeRange } from "./treeHighlight";

const corpus = import.meta.glob<string>("../grammar/fixtures/*.tex", {
  query: "?raw",
  import: "default",
  eager: true,
});

const highlighters = [latexHighlightStyle, codeHighlighter];

describe("seeking highlighter", () => {
  it.each(Object.entries(corpus))("gives the same runs as the stock highlighter on %s", async (_file, doc) => {
    await editorLanguageFor("Python")!.load();
    await editorLanguageFor("cpp")!.load();
    const state = EditorState.create({ doc, extensions: latexSupport() });
    const tree = ensureSyntaxTree(state, doc.length, 5000)!;
    const ranges = [[0, doc.length], [1, 2], [doc.length >> 2, doc.length >> 1], [doc.length - 40, doc.length]];
    for (const [from, to] of ranges) {
      const stock: [number, number, string][] = [];
      const mine: [number, number, string][] = [];
      highlightTree(tree, highlighters, (a, b, c) => stock.push([a, b, c]), from, to);
      highlightTreeRange(tree, highlighters, (a, b, c) => mine.push([a, b, c]), from, to);
      expect(mine).toEqual(stock);
    }
  });
});
