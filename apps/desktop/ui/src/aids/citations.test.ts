import { describe, expect, it } from "vitest";
import { bibliographyFiles, citesAtCursor, defaultBibliography, moveReferences, type BibliographyStore } from "./citations";

const root = "\\documentclass{article}\n\\usepackage{natbib}\n\\begin{document}\nText\n\\end{document}\n";

describe("bibliography files", () => {
  it.each([
    ["paper/main.tex", "paper/refs.bib"],
    ["main.tex", "refs.bib"],
    [null, "refs.bib"],
  ])("defaults beside the root %s to %s", (rootPath, expected) => expect(defaultBibliography(rootPath)).toBe(expected));

  it("lists the project's .bib files, then the created ones, once each", () => {
    expect(bibliographyFiles(["a.bib", "main.tex", "b.BIB"], ["c.bib", "a.bib"])).toEqual(["a.bib", "b.BIB", "c.bib"]);
  });
});

describe("citesAtCursor", () => {
  const body = root.indexOf("Text");
  it.each([
    ["in the root's body", "main.tex", body, false, true],
    ["in the root's preamble", "main.tex", 5, false, false],
    ["in a table cell of the preamble", "main.tex", 5, true, true],
    ["in another .tex file", "part.tex", 0, false, true],
    ["in an .LTX file", "part.LTX", 0, false, true],
    ["in a .bib file", "refs.bib", 0, false, false],
  ])("%s: %s", (_name, active, from, cell, expected) => {
    expect(citesAtCursor({ active, root: "main.tex", activeText: root, cursor: { from, cell } })).toBe(expected);
  });

  it("copies without a cursor and inserts in a root without \\begin{document}", () => {
    expect(citesAtCursor({ active: "main.tex", root: "main.tex", activeText: root, cursor: null })).toBe(false);
    expect(citesAtCursor({ active: "main.tex", root: "main.tex", activeText: "no body", cursor: { from: 0 } })).toBe(true);
  });
});

describe("moveReferences", () => {
  function store(files: Record<string, string>, listed: string[], failing = false): BibliographyStore {
    return {
      root: "paper/main.tex",
      files: () => listed,
      read: async (path) => {
        if (!(path in files)) throw new Error("No such file");
        return files[path]!;
      },
      write: async (path, text) => {
        if (failing) throw new Error("Permission denied");
        files[path] = text;
      },
      rootText: () => root,
    };
  }
  const entries = [
    { key: "a", text: "@book{a, title = {A}}" },
    { key: "b", doi: "10.1/X", text: "@book{b, doi = {10.1/x}}" },
  ];

  it("creates refs.bib beside the root and answers the bibliography commands", async () => {
    const files: Record<string, string> = {};
    const outcome = await moveReferences(store(files, []), entries);
    expect(files["paper/refs.bib"]).toBe("@book{a, title = {A}}\n\n@book{b, doi = {10.1/x}}\n");
    expect(outcome).toEqual({ commands: "\\bibliographystyle{plainnat}\n\\bibliography{refs}", notice: "Moved 2 references to paper/refs.bib." });
  });

  it("counts entries whose key or DOI is there already", async () => {
    const files = { "lib.bib": "@book{a, title = {A}}\n@misc{c, doi = {10.1/x}}\n" };
    const outcome = await moveReferences(store(files, ["lib.bib"]), entries);
    expect(outcome.notice).toBe("Moved 0 references to lib.bib. 2 were already there.");
  });

  it("reports a failed write and gives no commands", async () => {
    const outcome = await moveReferences(store({}, [], true), entries);
    expect(outcome).toEqual({ commands: null, notice: "Couldn't write paper/refs.bib: Permission denied" });
  });
});
