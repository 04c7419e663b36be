import { describe, expect, it } from "vitest";
import { activeFiles, documentOutline, outlineOfText, scanProject } from "./scanner";

const lines = (...rows: string[]) => rows.join("\n");
const article = (...body: string[]) => lines("\\documentclass{article}", "\\begin{document}", ...body, "\\end{document}");
const contentsOf = (text: string) => outlineOfText("main.tex", text).contents.map((e) => [e.level, e.number, e.title]);
const project = (files: Record<string, string>, root = "main.tex") => ({ root, read: (path: string) => files[path] ?? null });

describe("numbering", () => {
  it.each([
    ["a fragment with a chapter and a section", lines("\\chapter{A}", "\\section{B}"), [[0, "1", "A"], [1, "1.1", "B"]]],
    [
      "an article with secnumdepth 1",
      article("\\setcounter{secnumdepth}{1}", "\\section{S}", "\\subsection{T}"),
      [[0, "1", "S"], [1, "", "T"]],
    ],
    ["an article appendix", article("\\section{S}", "\\appendix", "\\section{X}", "\\subsection{Y}"), [[0, "1", "S"], [0, "A", "X"], [1, "A.1", "Y"]]],
    ["comments cut and an escaped percent kept", article("\\section{A} % \\section{B}", "50\\% \\section{C} \\\\% \\section{D}"), [[0, "1", "A"], [0, "2", "C"]]],
    ["a short title and a starred heading", article("\\section[Short]{Long \\emph{one}}", "\\section*{Unnumbered}"), [[0, "1", "Short"]]],
    ["headings before the body", lines("\\documentclass{article}", "\\section{No}", "\\begin{document}", "\\section{Yes}", "\\end{document}"), [[0, "1", "Yes"]]],
    [
      "a macro that makes chapters",
      lines("\\documentclass{book}", "\\newcommand{\\chap}[1]{\\chapter{#1}}", "\\begin{document}", "\\chap{Intro}", "\\end{document}"),
      [[0, "1", "Intro"]],
    ],
  ])("%s", (_name, text, expected) => {
    expect(contentsOf(text)).toEqual(expected);
  });

  it("a book appendix numbers its chapter A and its first figure A.1", () => {
    const outline = outlineOfText(
      "main.tex",
      lines(
        "\\documentclass{book}",
        "\\begin{document}",
        "\\chapter{One}",
        "\\appendix",
        "\\chapter{Y}",
        "\\begin{figure}",
        "\\caption[Short]{A figure}",
        "\\end{figure}",
        "\\end{document}",
      ),
    );
    expect(outline.contents.map((e) => e.number)).toEqual(["1", "A"]);
    expect(outline.figures).toEqual([{ level: 0, number: "A.1", title: "Short" }]);
    expect(outline.marks.get("main.tex")!.map((m) => [m.line, m.kind, m.number])).toEqual([
      [3, "heading", "1"],
      [5, "heading", "A"],
      [7, "figure", "A.1"],
    ]);
  });

  it("\\numberwithin makes the equation number follow the section", () => {
    const scanner = scanProject(project({ "main.tex": article("\\numberwithin{equation}{section}", "\\section{S}", "\\stepcounter{equation}") }));
    expect(scanner.macros.get("theequation")!.body).toBe("\\thesection.\\arabic{equation}");
    expect(scanner.numberOf("equation")).toBe("1.1");
  });

  it("a macro that calls itself with a section stops after eight levels", () => {
    const text = article("\\newcommand{\\again}{\\section{S}\\again}", "\\again");
    expect(contentsOf(text)).toHaveLength(8);
  });

  it.each([
    ["caption={[Short] Long}", [{ level: 0, number: "1", title: "Short" }]],
    ["caption=Long, nolol", []],
    ["language=C", []],
  ])("a listing with %s", (options, expected) => {
    const outline = outlineOfText("main.tex", article(`\\begin{lstlisting}[${options}]`, "code % not a comment", "\\end{lstlisting}"));
    expect(outline.listings).toEqual(expected);
  });
});

describe("files and conditions", () => {
  it("a file included in an inactive \\ifcase branch is reported with its switch", () => {
    const files = {
      "main.tex": article("\\def\\mode{1}", "\\ifcase\\mode \\input{a}\\or \\input{b}\\else \\input{c}\\fi"),
      "a.tex": "\\section{A}",
      "b.tex": "\\section{B}",
      "c.tex": "\\section{C}",
    };
    const { active, inactive } = activeFiles(project(files));
    expect(active).toEqual(["main.tex", "b.tex"]);
    expect(Object.fromEntries(inactive)).toEqual({
      "a.tex": { name: "mode", value: "1", file: "main.tex", line: 4 },
      "c.tex": { name: "mode", value: "1", file: "main.tex", line: 4 },
    });
  });

  it("an \\input cycle scans each file once", () => {
    const files = { "main.tex": "\\input{a}", "a.tex": "\\section{A}\\input{b}", "b.tex": "\\section{B}\\input{a}\\input{main}" };
    const outline = documentOutline(project(files));
    expect(outline.contents.map((e) => e.title)).toEqual(["A", "B"]);
    expect(activeFiles(project(files)).active).toEqual(["main.tex", "a.tex", "b.tex"]);
  });

  it.each([
    ["a sibling folder", "chapters/main.tex", "\\input{../parts/p}", ["chapters/main.tex", "parts/p.tex"]],
    ["out of the project", "main.tex", "\\input{../secret}", ["main.tex"]],
    ["a dot folder and a named extension", "main.tex", "\\include{./parts/p.tex}", ["main.tex", "parts/p.tex"]],
  ])("an include into %s", (_name, root, text, expected) => {
    const files: Record<string, string> = { [root]: text, "parts/p.tex": "x", "../secret.tex": "\\section{Leak}", "secret.tex": "\\section{Leak}" };
    expect(activeFiles(project(files, root)).active).toEqual(expected);
  });

  it("\\ifthenelse scans the chosen branch and records files of the other as switched off", () => {
    const files = {
      "main.tex": article("\\newcommand{\\draft}{yes}", "\\ifthenelse{\\equal{\\draft}{yes}}{\\input{d}}{\\input{f}}"),
      "d.tex": "\\section{Draft}",
      "f.tex": "\\section{Final}",
    };
    const outline = documentOutline(project(files));
    expect(outline.contents.map((e) => e.title)).toEqual(["Draft"]);
    expect(outline.inactive.get("f.tex")).toMatchObject({ name: "draft", value: "yes" });
  });
});

describe("language, matter and symbols", () => {
  it("a German document with tocbibind lists its contents heading in German", () => {
    const outline = outlineOfText(
      "main.tex",
      lines("\\documentclass{article}", "\\usepackage[ngerman]{babel}", "\\usepackage{tocbibind}", "\\begin{document}", "\\tableofcontents", "\\section{A}", "\\end{document}"),
    );
    expect(outline.language).toBe("de");
    expect(outline.contents.map((e) => e.title)).toEqual(["Inhaltsverzeichnis", "A"]);
    expect(outline.matterTitles.get("tableofcontents")).toBe("Inhaltsverzeichnis");
  });

  it("sorts symbols without markup, ignoring case and accents, ties in document order", () => {
    const outline = outlineOfText(
      "main.tex",
      article("\\nomenclature{$\\beta$}{Second}", "\\nomenclature{$A$}{First \\emph{one}}", "\\nomenclature{$\\Beta$}{Third}", "\\nomenclature{$é$}{Fourth}"),
    );
    expect(outline.symbols.map((s) => s.description)).toEqual(["First one", "Second", "Third", "Fourth"]);
  });

  it("title() expands with the macros as they stood at the end", () => {
    const outline = outlineOfText("main.tex", "\\newcommand{\\name}[1][World]{Hello #1}");
    expect(outline.title("\\name\\ and \\name[you] \\label{x}")).toBe("Hello World and Hello you");
  });
});
