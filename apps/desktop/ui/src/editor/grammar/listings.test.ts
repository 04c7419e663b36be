import { EditorState } from "@codemirror/state";
import { foldable, LanguageDescription } from "@codemirror/language";
import { tags } from "@lezer/highlight";
import { describe, expect, it } from "vitest";
import { codeHighlighter, codeHighlightStyle, latexHighlightStyle } from "../theme/highlight";
import { ListingParses } from "../theme/listingCode";
import { highlightTreeRange } from "../theme/treeHighlight";
import { latexSupport, mathTag } from "./language";
import { parseListingHead, parseOptionList } from "./listingHead";
import { parsedState, completeTree } from "../testing";
import {
  editorLanguageFor,
  findListingLanguage,
  listingLabel,
  listingLanguages,
  listingSetup,
} from "./listings";

describe("listing languages", () => {
  it.each([
    ["py", "Python"],
    ["{Python}", "Python"],
    [" python3 ", "Python"],
    ["[Sharp]C", "C"],
    ["[ANSI]C", "C"],
    ["[LaTeX]TeX", "[LaTeX]TeX"],
    ["tex", "[LaTeX]TeX"],
    ["cpp", "C++"],
    ["MATLAB", "Matlab"],
    ["Fortran", undefined],
    ["{}", undefined],
    ["", undefined],
  ])("%j resolves to %s", (name, id) => {
    expect(findListingLanguage(name)?.id).toBe(id);
  });

  it.each([
    ["cpp", "C++"],
    ["Matlab", "Octave"],
    ["bash", "Shell"],
    ["Fortran", "Fortran"],
    ["NoSuchLanguage", undefined],
  ])("%j is highlighted as %s", (name, editor) => {
    expect(editorLanguageFor(name)?.name).toBe(editor);
  });

  it("finds an editor language for every table entry", () => {
    for (const entry of listingLanguages) expect(editorLanguageFor(entry.id)?.name).toBe(entry.editor);
  });

  it.each([
    ["Matlab", "MATLAB"],
    ["{}", "Plain text"],
    [null, "Plain text"],
    ["{Fortran}", "Fortran"],
  ])("labels %j as %j", (name, label) => {
    expect(listingLabel(name)).toBe(label);
  });

  it("writes the preamble definition of a language the listings package lacks", () => {
    expect(listingSetup("rs")).toEqual({
      present: "\\lstdefinelanguage{Rust}",
      text:
        "\\lstdefinelanguage{Rust}{\n" +
        "  morekeywords={as,async,await,break,const,continue,crate,dyn,else,enum,extern,false,fn,for,if,impl,in,let,loop,match,mod,move,mut,pub,ref,return,self,Self,static,struct,super,trait,true,type,unsafe,use,where,while},\n" +
        "  sensitive=true,\n  morecomment=[l]{//},\n  morecomment=[s]{/*}{*/},\n  morestring=[b]\",\n}",
    });
    expect(listingSetup("Python")).toBeNull();
    expect(listingSetup("js")!.text).toContain("  morestring=[b]'," + "\n  morestring=[b]`\n}");
  });
});

describe("listing heads", () => {
  it.each([
    [
      "\\begin{lstlisting}[language={Python}, caption={A, B}, numbers=left]\nx",
      { env: "lstlisting", language: "Python", caption: "A, B", label: null, numbers: true, headEnd: 67 },
    ],
    ["\\begin{lstlisting}\nx", { env: "lstlisting", language: null, numbers: false, headEnd: 18 }],
    ["\\begin{lstlisting}[numbers=none]", { numbers: false }],
    ["\\begin{minted}[linenos]{ cpp }\n", { env: "minted", language: "cpp", numbers: true, headEnd: 30 }],
    ["\\begin{minted}[linenos=false]{c}", { numbers: false }],
  ])("reads %j", (text, expected) => {
    expect(parseListingHead(text)).toMatchObject(expected);
  });

  it.each([
    ["a minted head without its language", "\\begin{minted}\n{python}"],
    ["options broken by a line break", "\\begin{lstlisting}[language=\nC]"],
    ["another environment", "\\begin{verbatim}"],
  ])("gives null for %s", (_name, text) => {
    expect(parseListingHead(text)).toBeNull();
  });

  it("splits options at commas outside braces with offsets", () => {
    expect(parseOptionList(" a = 1 , b={x,y},c", 10)).toEqual([
      { key: "a", value: "1", from: 11, to: 16 },
      { key: "b", value: "{x,y}", from: 19, to: 26 },
      { key: "c", value: null, from: 27, to: 28 },
    ]);
  });
});

// Highlight classes over the text, as [text, classes] runs.
function highlighted(state: EditorState): [string, string][] {
  const tree = completeTree(state)!;
  const runs: [string, string][] = [];
  const listing = new ListingParses().lookup((from, to) => state.sliceDoc(from, to));
  highlightTreeRange(
    tree,
    [latexHighlightStyle, codeHighlighter],
    (from, to, classes) => runs.push([state.sliceDoc(from, to), classes]),
    0,
    tree.length,
    listing,
  );
  return runs;
}

describe("nested listing bodies", () => {
  const python = editorLanguageFor("Python")!;

  it("highlights the body with the code style and the LaTeX around it with the LaTeX style", async () => {
    await python.load();
    const doc = "\\section{A}\n\\begin{lstlisting}[language=py]\ndef f(): return 1\n\\end{lstlisting}";
    const state = EditorState.create({ doc, extensions: latexSupport() });
    const runs = highlighted(state);
    const classOf = (text: string) => runs.find(([t]) => t === text)?.[1];
    expect(classOf("def")).toBe(codeHighlightStyle.style([tags.keyword]));
    expect(classOf("\\section")).toBe(latexHighlightStyle.style([tags.tagName]));
    expect(classOf("\\begin{lstlisting}[language=py]\n")).toBe(latexHighlightStyle.style([tags.monospace]));
    expect(classOf("\\end{lstlisting}")).toBe(latexHighlightStyle.style([tags.monospace]));
  });

  it("styles an environment's name as a class name and math content as math", () => {
    const state = EditorState.create({ doc: "\\begin{center}$x$\\end{center}", extensions: latexSupport() });
    const runs = highlighted(state);
    expect(runs.find(([text]) => text === "center")?.[1]).toBe(latexHighlightStyle.style([tags.className]));
    expect(runs.find(([text]) => text === "x")?.[1]).toBe(latexHighlightStyle.style([mathTag]));
  });

  it("leaves a listing in an unknown language unhighlighted", () => {
    const doc = "\\begin{lstlisting}[language=Nope]\ndef f(): return 1\n\\end{lstlisting}";
    const state = EditorState.create({ doc, extensions: latexSupport() });
    expect(highlighted(state).map(([text]) => text)).not.toContain("def");
  });

  it("is a language description match, not a fuzzy one", () => {
    expect(LanguageDescription.matchLanguageName([python], "pythonic", false)).toBeNull();
  });
});

describe("folding", () => {
  const stateOf = (doc: string) => parsedState({ doc, extensions: latexSupport() });

  it("folds an environment between its begin and end, and a group inside its braces", () => {
    const doc = "\\begin{itemize}\n\\item a\n\\end{itemize}\n\\foo{\nx}";
    const state = stateOf(doc);
    expect(foldable(state, 0, 15)).toEqual({ from: 15, to: doc.indexOf("\\end") });
    const braceLine = state.doc.line(4);
    expect(foldable(state, braceLine.from, braceLine.to)).toEqual({ from: braceLine.to, to: doc.length - 1 });
  });

  it("does not fold an environment without its end", () => {
    const state = stateOf("\\begin{itemize}\n\\item a\n");
    expect(foldable(state, 0, 15)).toBeNull();
  });
});
