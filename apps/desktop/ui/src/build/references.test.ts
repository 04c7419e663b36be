import { describe, expect, it } from "vitest";
import { fixtureText } from "./fixtures/load";
import { outputStem, readBuildReferences } from "./references";

// An output folder of texts; anything else can't be read.
const folder = (files: Record<string, string>) => async (file: string) => files[file] ?? null;

describe("readBuildReferences", () => {
  it("follows \\include's .aux files from the main file's", async () => {
    const { labels } = await readBuildReferences(
      "main",
      folder({ "main.aux": fixtureText("aux/include-main.aux"), "chap.aux": fixtureText("aux/include-chap.aux") }),
    );
    expect(Object.fromEntries(labels)).toEqual({ "sec:start": "1", "sec:chap": "2", "eq:euler": "1" });
  });

  it("reads .aux files down to four levels below the main file's, no deeper", async () => {
    const files: Record<string, string> = {};
    for (let level = 0; level <= 6; level++) {
      files[level === 0 ? "main.aux" : `l${level}.aux`] = `\\newlabel{l${level}}{{${level}}{1}}\\@input{l${level + 1}.aux}`;
    }
    const { labels } = await readBuildReferences("main", folder(files));
    expect([...labels.keys()]).toEqual(["l0", "l1", "l2", "l3", "l4"]);
  });

  it("adds nothing for files it can't read", async () => {
    const { labels, citationMarks } = await readBuildReferences("main", folder({ "main.aux": "\\newlabel{a}{{1}{1}}\\@input{gone.aux}" }));
    expect(Object.fromEntries(labels)).toEqual({ a: "1" });
    expect(citationMarks.size).toBe(0);
    const nothing = await readBuildReferences("main", folder({}));
    expect([nothing.labels.size, nothing.citationMarks.size]).toEqual([0, 0]);
  });

  it("takes a biblatex document's labels from its .bbl", async () => {
    const { citationMarks } = await readBuildReferences(
      "main",
      folder({ "main.aux": fixtureText("aux/biber.aux"), "main.bbl": fixtureText("aux/biber.bbl") }),
    );
    expect([...citationMarks].map(([key, mark]) => [key, mark.number])).toEqual([
      ["knuth1984b", "Knu84a"],
      ["knuth1984", "Knu84b"],
      ["lamport1994", "Lam94"],
    ]);
  });

  it("keeps a BibTeX label over a .bbl's, and reads no marks out of a BibTeX .bbl", async () => {
    const bibtexBbl = "\\begin{thebibliography}{1}\n\\bibitem{knuth1984}\nD. Knuth.\n\\end{thebibliography}\n";
    const bibtex = await readBuildReferences("main", folder({ "main.aux": fixtureText("aux/natbib.aux"), "main.bbl": bibtexBbl }));
    expect([...bibtex.citationMarks.keys()]).toEqual(["anon", "knuth1984", "lamport1994"]);
    const both = await readBuildReferences(
      "main",
      folder({ "main.aux": `${fixtureText("aux/biber.aux")}\\bibcite{lamport1994}{7}`, "main.bbl": fixtureText("aux/biber.bbl") }),
    );
    expect(both.citationMarks.get("lamport1994")?.number).toBe("7");
  });
});

describe("outputStem", () => {
  it.each([
    ["main.tex", "main"],
    ["thesis/thesis.tex", "thesis"],
    ["paper.ltx", "paper"],
    ["notes.v2.tex", "notes.v2"],
  ])("names the outputs of %s %s", (root, stem) => {
    expect(outputStem(root)).toBe(stem);
  });
});
