import { describe, expect, it } from "vitest";
import {
  bibliographyCommand,
  bibliographyFileFor,
  mergeReferences,
  movedReferencesMessage,
  plainTitle,
  referenceSuggestions,
  relabelOutline,
  shortAuthors,
  type BibliographyEntry,
  type ReferenceInput,
} from ".";

describe("plain text", () => {
  it.each([
    ["accents with and without braces", "Caf\\'{e} na\\\"ive \\`a \\^{o}", "Café naïve à ô"],
    ["control words and braces", "The \\emph{first}  {TeX} \\LaTeX run", "The first TeX run"],
  ])("plainTitle: %s", (_name, latex, plain) => {
    expect(plainTitle(latex)).toBe(plain);
  });

  it.each([
    [[], ""],
    [["Donald E. Knuth"], "Knuth"],
    [["Knuth, Donald E.", "Lamport, Leslie"], "Knuth and Lamport"],
    [["Knuth, Donald E.", "Lamport, Leslie", "Mittelbach, Frank"], "Knuth et al."],
  ])("shortAuthors %o", (authors, expected) => {
    expect(shortAuthors(authors)).toBe(expected);
  });
});

const bibliography = new Map<string, BibliographyEntry>([
  ["knuth84", { key: "knuth84", title: "The \\TeX{}book", authors: ["Knuth, Donald E."], year: "1984" }],
  ["lamport94", { key: "lamport94", title: "{LaTeX}: A Document Preparation System", authors: ["Lamport, Leslie"], year: "1994" }],
  ["untitled", { key: "untitled", authors: [] }],
]);

function suggest(texts: string[], labels: [string, string][] = []) {
  const input: ReferenceInput = { bibliography, labels: new Map(labels), texts };
  return referenceSuggestions(() => input);
}

describe("citation suggestions", () => {
  it.each([
    ["everything for an empty query", "", ["knuth84", "lamport94", "untitled"]],
    ["every term over key, title, authors and year", "lamport 1994", ["lamport94"]],
    ["terms in any case", "  DOCUMENT  ", ["lamport94"]],
    ["no match", "knuth 1994", []],
  ])("%s", (_name, query, keys) => {
    expect(suggest([]).citations(query).map((row) => row.key)).toEqual(keys);
  });

  it("shows the plain title, or the key, and the authors with the year", () => {
    expect(suggest([]).citations("")).toEqual([
      { key: "knuth84", title: "The book", detail: "Knuth 1984" },
      { key: "lamport94", title: "LaTeX: A Document Preparation System", detail: "Lamport 1994" },
      { key: "untitled", title: "untitled", detail: "" },
    ]);
  });
});

describe("label suggestions", () => {
  const figure = "\\begin{figure}\n\\includegraphics{plot}\n\\caption{Results of the \\emph{first} run}\n\\label{fig:plot}\n\\end{figure}";
  const equation = "\\begin{equation}\n E = mc^2 \\label{eq:energy}\n\\end{equation}";
  const section = "\\section{Background and \\textbf{related} work}\\label{sec:bg}";

  it.each([
    ["a figure before a build", [figure], [], "fig:plot", "Figure, not numbered yet", "Results of the first run"],
    ["an equation's formula", [equation], [], "eq:energy", "Equation, not numbered yet", "E = mc^2"],
    ["a numbered equation", [equation], [["eq:energy", "4"]], "eq:energy", "Equation 4", "E = mc^2"],
    ["a heading on the label's line", [section], [], "sec:bg", "Section, not numbered yet", "Background and related work"],
    ["an unknown prefix without a build", ["\\label{intro}"], [], "intro", "intro", "Build to number it"],
    ["an unknown prefix numbered by the build", [], [["misc", "2.1"]], "misc", "Number 2.1", ""],
  ] as [string, string[], [string, string][], string, string, string][])("%s", (_name, texts, labels, key, title, detail) => {
    expect(suggest(texts, labels).labels("").find((row) => row.key === key)).toEqual({ key, title, detail });
  });

  it("leaves out a commented-out label unless the build numbered it, and keeps \\%", () => {
    const texts = ["% \\label{fig:old}\n50\\% done \\label{tab:kept}"];
    expect(suggest(texts).labels("").map((row) => row.key)).toEqual(["tab:kept"]);
    expect(suggest(texts, [["fig:old", "3"]]).labels("").map((row) => row.key)).toEqual(["fig:old", "tab:kept"]);
  });

  it("filters by key or context and stops at 40 rows", () => {
    expect(suggest([figure, equation]).labels("FIRST").map((row) => row.key)).toEqual(["fig:plot"]);
    const many = Array.from({ length: 50 }, (_, i) => `\\label{l${String(i).padStart(2, "0")}}`).join("\n");
    expect(suggest([many]).labels("")).toHaveLength(40);
  });

  it("shortens a long caption to 64 characters", () => {
    const long = `\\begin{table}\\caption{${"word ".repeat(20)}}\\label{tab:long}\\end{table}`;
    const detail = suggest([long]).labels("")[0]!.detail;
    expect([detail.length <= 64, detail.endsWith("...")]).toEqual([true, true]);
  });
});

describe("bibliography services", () => {
  const file = "@article{knuth84,\n  title = {The TeXbook},\n  doi = {10.1000/ABC}\n}\n\n";
  it("moves entries, counting those already present by key or DOI", () => {
    const result = mergeReferences(file, [
      { key: "a", text: "@book{a, title={A}}" },
      { key: "b", doi: "10.1000/abc", text: "@book{b, doi={10.1000/abc}}" },
      { key: "c", text: "@book{c, title={C}}" },
    ]);
    expect(result.added).toEqual(["a", "c"]);
    expect(result.existing).toEqual(["b"]);
    expect(result.text).toBe(`${file.trimEnd()}\n\n@book{a, title={A}}\n\n@book{c, title={C}}\n`);
    expect(movedReferencesMessage(result.added.length, result.existing.length, "refs.bib")).toBe(
      "Moved 2 references to refs.bib. 1 was already there.",
    );
  });

  it("does not add the same key twice from one batch, and starts an empty file with the entry", () => {
    const result = mergeReferences("", [
      { key: "a", text: "@book{a,}" },
      { key: "a", text: "@book{a,}" },
    ]);
    expect(result).toEqual({ text: "@book{a,}\n", added: ["a"], existing: ["a"] });
    expect(movedReferencesMessage(1, 0, "refs.bib")).toBe("Moved 1 reference to refs.bib.");
  });

  it.each([
    [["main.tex", "refs/lib.bib", "other.bib"], "refs/lib.bib"],
    [["main.tex"], "refs.bib"],
  ])("bibliographyFileFor %o", (paths, expected) => {
    expect(bibliographyFileFor(paths)).toBe(expected);
  });

  it.each([
    ["biblatex", "\\usepackage[style=apa]{biblatex}\n\\begin{document}", "\\printbibliography"],
    ["natbib", "\\usepackage{amsmath,natbib}\n\\begin{document}", "\\bibliographystyle{plainnat}\n\\bibliography{refs/lib}"],
    ["neither", "\\begin{document}\\usepackage{biblatex}", "\\bibliographystyle{plain}\n\\bibliography{refs/lib}"],
  ])("bibliographyCommand with %s", (_name, root, expected) => {
    expect(bibliographyCommand(root, "refs/lib.bib", "refs/lib.bib")).toBe(expected);
  });

  it("takes a layout preset's bibliography when it has one", () => {
    const layout = (_root: string, path: string, packages: readonly string[]) => `\\printbibliography % ${path} ${packages.join(",")}`;
    expect(bibliographyCommand("\\usepackage{natbib}", "refs.bib", "refs.bib", layout)).toBe("\\printbibliography % refs.bib natbib");
    expect(bibliographyCommand("\\usepackage{natbib}", "refs.bib", "refs.bib", () => "  ")).toContain("plainnat");
  });
});

describe("relabelOutline", () => {
  const outline = [
    { title: "Introduction", label: "Introduction" },
    { title: "tableofcontents", label: "Contents", command: "tableofcontents", matter: true },
  ];
  it("renames headings and matter, and returns the same outline when nothing changed", () => {
    const renamed = relabelOutline(outline, (title) => title.toUpperCase(), { tableofcontents: "Table of Contents" });
    expect(renamed.map((entry) => entry.label)).toEqual(["INTRODUCTION", "Table of Contents"]);
    expect(relabelOutline(outline, (title) => title, {})).toBe(outline);
    expect(relabelOutline(outline, () => "", {})).toBe(outline);
  });
});
