import { describe, expect, it } from "vitest";
import { buildOutline, currentOutlineEntry, paletteSections } from "./documentOutline";
import { parseOutline } from "./outline";
import { plainTitle } from "./plainTitle";
import { countIncludes, includedText, planInline, planMoveSection, sectionAt, titleSlug } from "./sections";

describe("parseOutline", () => {
  it("lists headings with levels, labels and stars, skipping comments, verbatim and definitions", () => {
    const text = [
      "\\newcommand{\\fake}{\\section{Intro}}",
      "% \\section{Commented}",
      "\\begin{verbatim}",
      "\\section{Verbatim}",
      "\\end{verbatim}",
      "\\chapter[Short]{The \\emph{long} title}",
      "\\section*{Preface}",
      "\\subsection{A {nested} one} \\label{s}",
      "\\begin{lstlisting} \\section{Inline} \\end{lstlisting}",
      "\\section{After}",
    ].join("\n");
    expect(parseOutline(text).headings.map((h) => [h.command, h.level, h.label, h.line, h.starred])).toEqual([
      ["chapter", 1, "The long title", 6, false],
      ["section", 2, "Preface", 7, true],
      ["subsection", 3, "A nested one", 8, false],
      ["section", 2, "After", 10, false],
    ]);
  });

  it.each([
    ["\\tableofcontents", "tableofcontents", "\\contentsname", "Contents"],
    ["\\printbibliography[title={Works cited}]", "printbibliography", "Works cited", "Works cited"],
    ["\\bibliography{refs}", "bibliography", "\\refname", "References"],
    ["\\begin{thebibliography}{9}", "thebibliography", "\\refname", "References"],
    ["\\appendix", "appendix", "\\appendixname", "Appendix"],
    ["\\printglossary", "printglossary", "Glossary", "Glossary"],
  ])("reads %s as a special section", (line, command, title, label) => {
    expect(parseOutline(line).matter).toEqual([{ command, level: 2, title, label, line: 1, matter: true }]);
  });

  it("ignores a special section that is being defined", () => {
    expect(parseOutline("\\renewcommand{\\appendix}{x}\n\\let\\tableofcontents\\relax").matter).toEqual([]);
    expect(parseOutline("\\bibliographystyle{plain}").matter).toEqual([]);
  });

  it("finds includes with their offsets and stop lines", () => {
    const text = "a\n\\input{ch/one} \\include{ two }\n\\subfile{}\n\\bibliography{refs}\n\\end{document}";
    const outline = parseOutline(text);
    expect(outline.includes.map((i) => [i.command, i.target, i.line, text.slice(i.from, i.to)])).toEqual([
      ["input", "ch/one", 2, "\\input{ch/one}"],
      ["include", "two", 2, "\\include{ two }"],
    ]);
    expect(outline.stops).toEqual([4, 5]);
  });
});

describe("buildOutline", () => {
  const files: Record<string, string> = {
    "main.tex": "\\tableofcontents\n\\chapter{One}\n\\input{parts/a}\n\\section{Back}\n\\input{missing}\n\\input{parts/a}",
    "parts/a.tex": "\\section{A}\n\\input{./parts/b.tex}\n\\subsection{A2}",
    "parts/b.tex": "\\section{B}\n\\input{parts/../main}",
  };
  const outline = buildOutline("main.tex", (path) => files[path], parseOutline);

  it("follows includes once each, marking where included files begin", () => {
    expect(outline.entries.map((e) => [e.label, e.path, e.level, e.first])).toEqual([
      ["Contents", "main.tex", 1, false],
      ["One", "main.tex", 1, false],
      ["A", "parts/a.tex", 2, true],
      ["B", "parts/b.tex", 2, true],
      ["A2", "parts/a.tex", 3, true],
      ["Back", "main.tex", 2, false],
    ]);
    expect(outline.files).toEqual(["main.tex", "parts/a.tex", "parts/b.tex"]);
    expect(outline.entries[3]!.trail).toEqual([
      { path: "main.tex", line: 3 },
      { path: "parts/a.tex", line: 2 },
      { path: "parts/b.tex", line: 1 },
    ]);
  });

  it.each<[string, { path: string; line: number } | null, number]>([
    ["main.tex", { path: "main.tex", line: 1 }, 0],
    ["main.tex", { path: "main.tex", line: 3 }, 2],
    ["main.tex", { path: "main.tex", line: 5 }, 5],
    ["main.tex", { path: "parts/b.tex", line: 1 }, 3],
    ["parts/a.tex", { path: "parts/a.tex", line: 3 }, 4],
    ["parts/b.tex", null, 3],
  ])("the entry at %s %j is %i", (active, cursor, index) => {
    expect(currentOutlineEntry(outline, active, cursor)).toBe(index);
  });

  it("lists the headings for the palette", () => {
    expect(paletteSections(outline).map((s) => `${s.path}:${s.line}:${s.label}`)).toEqual([
      "main.tex:2:One", "parts/a.tex:1:A", "parts/b.tex:1:B", "parts/a.tex:3:A2", "main.tex:4:Back",
    ]);
  });

  it("skips excluded files", () => {
    const partial = buildOutline("main.tex", (path) => files[path], parseOutline, (path) => path === "parts/a.tex");
    expect(partial.entries.map((e) => e.label)).toEqual(["Contents", "One", "Back"]);
  });
});

describe("moving a section out", () => {
  const text = [
    "\\section{Results \\& Discussion}", "Some text.", "% a note", "", "\\bibliography{refs}",
  ].join("\n");

  it("ends before a stop line and leaves trailing comments and blank lines behind", () => {
    expect(sectionAt(text, 2)).toMatchObject({ startLine: 1, endLine: 2 });
    expect(sectionAt(text, 5)).toBeNull();
  });

  it("creates a file named after the title and inputs it", () => {
    const plan = planMoveSection(text, 2, { root: "main.tex", source: "main.tex", existing: ["main.tex"] })!;
    expect(plan).toMatchObject({ path: "sections/results-and-discussion.tex", reference: "sections/results-and-discussion", command: "input", line: 1 });
    expect(plan.content).toBe("\\section{Results \\& Discussion}\nSome text.\n");
    expect(text.slice(0, plan.from) + plan.insert + text.slice(plan.to)).toBe("\\input{sections/results-and-discussion}\n% a note\n\n\\bibliography{refs}");
    const taken = planMoveSection(text, 1, { root: "main.tex", source: "main.tex", existing: ["Sections/Results-and-discussion.tex"] })!;
    expect(taken.path).toBe("sections/results-and-discussion-2.tex");
  });

  it("puts a chapter of the root into chapters/ with an include", () => {
    const plan = planMoveSection("\\chapter{Über Straße}\ntext\n\\chapter{Next}", 1, { root: "thesis/main.tex", source: "thesis/main.tex", existing: [] })!;
    expect(plan).toMatchObject({ path: "thesis/chapters/uber-strasse.tex", reference: "chapters/uber-strasse", command: "include", insert: "\\include{chapters/uber-strasse}" });
    const inner = planMoveSection("\\chapter{X}\n", 1, { root: "main.tex", source: "ch.tex", existing: [] })!;
    expect(inner.command).toBe("input");
  });

  it.each([
    ["Results & Discussion", "results-and-discussion"],
    ["Ærø, Łódź — þing", "aero-lodz-thing"],
    ["\\LaTeX{}", "section"],
    ["a very long title about many different things that keeps going on", "a-very-long-title-about-many-different-things"],
  ])("slugs %j as %j", (title, slug) => {
    expect(titleSlug(title, "section")).toBe(slug);
  });
});

describe("inlining", () => {
  it("replaces the whole line when it holds only the command", () => {
    const text = "a\n  \\input{ch/one}  \nb";
    const plan = planInline(text, 2, "main.tex")!;
    expect(plan).toMatchObject({ path: "ch/one.tex", from: 2, to: 20 });
    expect(planInline("x \\input{one} % note", 1, "main.tex")).toMatchObject({ from: 2, to: 13 });
    expect(planInline("no include", 1, "main.tex")).toBeNull();
  });

  it.each<[string, "input" | "subfile", string]>([
    ["body\n", "input", "body"],
    ["\\documentclass[main]{subfiles}\n\\begin{document}  \nInner\ntext\n  \\end{document}\n", "subfile", "Inner\ntext"],
    ["no document\n", "subfile", "no document"],
  ])("takes the text of %j", (text, command, expected) => {
    expect(includedText(text, command)).toBe(expected);
  });

  it("counts the includes that name a file", () => {
    expect(countIncludes([["main.tex", "\\input{ch/a}\n\\include{ch/a.tex}"], ["ch/b.tex", "\\input{ch/a}"]], "main.tex", "ch/a.tex")).toBe(3);
  });
});

describe("plainTitle", () => {
  it.each([
    ["The \\emph{long} title", "The long title"],
    ["Results \\& Discussion", "Results & Discussion"],
    ["A~B  \\label{x} C", "A B C"],
  ])("%j reads %j", (title, plain) => {
    expect(plainTitle(title)).toBe(plain);
  });
});
