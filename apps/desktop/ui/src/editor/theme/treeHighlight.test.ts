import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { highlightTree, tags } from "@lezer/highlight";
import { afterEach, describe, expect, it, vi } from "vitest";
import { latexSupport } from "../grammar/language";
import { editorLanguageFor } from "../grammar/listings";
import { parsedState, completeTree } from "../testing";
import { codeHighlighter, codeHighlightStyle, latexHighlightStyle } from "./highlight";
import { reparseDelay } from "./listingCode";
import { highlightTreeRange, treeHighlighting } from "./treeHighlight";
import { waitLimit } from "../../testing/wait";

const corpus = import.meta.glob<string>("../grammar/fixtures/*.tex", {
  query: "?raw",
  import: "default",
  eager: true,
});

const highlighters = [latexHighlightStyle, codeHighlighter];

describe("seeking highlighter", () => {
  it.each(Object.entries(corpus))("gives the same runs as the stock highlighter on %s", (_file, doc) => {
    const state = EditorState.create({ doc, extensions: latexSupport() });
    const tree = completeTree(state, doc.length)!;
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

describe("listing code on screen", () => {
  let view: EditorView | null = null;
  afterEach(() => view?.destroy());

  it("is drawn in its own language once that language has loaded", async () => {
    const rust = editorLanguageFor("Rust")!;
    expect(rust.support).toBeUndefined();
    const doc = "Text.\n\\begin{lstlisting}[language=Rust]\nfn main() {}\n\\end{lstlisting}\n";
    view = new EditorView({
      state: parsedState({ doc, extensions: [latexSupport(), treeHighlighting([latexHighlightStyle, codeHighlighter])] }),
    });
    const keyword = codeHighlightStyle.style([tags.keyword])!;
    const fnClass = () => [...view!.contentDOM.querySelectorAll("span")].find((el) => el.textContent === "fn")?.className;
    // Until the language is there the code is plain monospace text.
    expect(fnClass()).toBeUndefined();
    await rust.load();
    await vi.waitFor(() => expect(fnClass()).toBe(keyword), waitLimit);
  });
});

describe("typing into a listing", () => {
  let view: EditorView | null = null;
  afterEach(() => view?.destroy());

  it("keeps the code's colours in place and colours the new text once typing pauses", async () => {
    await editorLanguageFor("Python")!.load();
    const doc = "\\begin{lstlisting}[language=Python]\ndef f(x):\n    pass\n\\end{lstlisting}\n";
    view = new EditorView({
      state: parsedState({ doc, extensions: [latexSupport(), treeHighlighting([latexHighlightStyle, codeHighlighter])] }),
    });
    const keyword = codeHighlightStyle.style([tags.keyword])!;
    const classOf = (text: string) =>
      [...view!.contentDOM.querySelectorAll("span")].find((el) => el.textContent === text)?.className;
    expect(classOf("def")).toBe(keyword);
    const at = doc.indexOf("def");
    view.dispatch({ changes: { from: at, insert: "import os\n" } });
    // The earlier tree stands in, moved past the insertion: "def" and "pass" keep their colour.
    expect(classOf("def")).toBe(keyword);
    expect(classOf("pass")).toBe(keyword);
    expect(classOf("import")).toBeUndefined();
    await new Promise((resolve) => setTimeout(resolve, reparseDelay + 50));
    expect(classOf("import")).toBe(keyword);
    expect(classOf("def")).toBe(keyword);
  });
});
