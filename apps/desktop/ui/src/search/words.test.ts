import { describe, expect, it } from "vitest";
import { countDocumentWords, countWords } from "./words";

describe("countWords", () => {
  it.each<[string, string, Partial<ReturnType<typeof countWords>>]>([
    ["apostrophes and hyphens join, numbers alone don't count", "Hello-world, it's 2024!", { text: 2 }],
    ["math counts as formulas", "$x$ and $$y$$", { text: 1, inlineMath: 1, displayMath: 1 }],
    ["citations are skipped", "\\cite{key} text", { text: 1 }],
    ["escaped dollars are no math", "costs \\$5 and \\$6 more", { text: 3, inlineMath: 0 }],
    ["bracket math", "\\(a\\) then \\[b\\] end", { text: 2, inlineMath: 1, displayMath: 1 }],
    ["headings and captions apart", "\\section*[Short]{Two words} body \\caption{A $x$ cap} \\footnote{note}", { text: 1, headings: 2, captions: 3, inlineMath: 1 }],
    ["display environments count once", "a \\begin{align*} x &= y \\end{align*} b", { text: 2, displayMath: 1 }],
    ["skipped environments count nothing", "a \\begin{tikzpicture} \\node {label}; \\end{tikzpicture} b", { text: 2, displayMath: 0 }],
    ["other commands read their arguments as text", "\\textbf{bold words} here", { text: 3 }],
    ["comments don't count", "one % two three\nfour 100\\% sure", { text: 3 }],
    ["only the document body", "\\documentclass{article}\\title{Not counted}\n\\begin{document}\nIn\n\\end{document}\nafter", { text: 1 }],
    ["a missing end of document counts to the end", "\\begin{document} one two", { text: 2 }],
  ])("%s", (_name, text, expected) => {
    expect(countWords(text)).toMatchObject(expected);
  });

  it("records includes", () => {
    expect(countWords("\\input{ch/a} \\include{b} \\subfile{c}").includes).toEqual(["ch/a", "b", "c"]);
  });
});

describe("countDocumentWords", () => {
  it("counts each file once along the includes", () => {
    const files: Record<string, string> = {
      "thesis/main.tex": "\\begin{document}\nOne two \\input{ch/a} \\input{ch/missing}\n\\end{document}",
      "thesis/ch/a.tex": "\\section{Head} three \\input{ch/b.tex}",
      "thesis/ch/b.tex": "four \\input{ch/a}",
    };
    expect(countDocumentWords("thesis/main.tex", (path) => files[path])).toEqual({
      total: 5,
      parts: { text: 4, headings: 1, captions: 0, inlineMath: 0, displayMath: 0 },
      files: [
        { path: "thesis/main.tex", words: 2 },
        { path: "thesis/ch/a.tex", words: 2 },
        { path: "thesis/ch/b.tex", words: 1 },
      ],
    });
  });
});
