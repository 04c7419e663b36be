import { describe, expect, it } from "vitest";
import { layoutMarkerOf } from "../layout";
import type { ImportPreview } from "./ConversionClient";
import { importedMainFile } from "./importedMain";

const base: ImportPreview = {
  staging: "/cache/convert/import-1-0",
  source: "markdown",
  suggestedName: "notes",
  body: "\n\n\\section{Intro}\\label{intro}\n\nSee \\cite{knuth}.\n\n",
  preamble: ["\\usepackage{longtable}", "\\providecommand{\\tightlist}{}"],
  title: "",
  authors: [],
  date: "",
  abstract: "",
  bibliography: false,
  figures: 0,
  notes: [],
};

describe("importedMainFile", () => {
  it.each([
    ["a document without title data takes the project's name", base, { title: "Field Notes", authors: [], date: "", abstract: "" }, false],
    [
      "a document's own title data and bibliography",
      { ...base, title: "On Things", authors: ["Ada Lovelace", "Alan Turing"], date: "2024", abstract: "We study.", bibliography: true },
      { title: "On Things", authors: ["Ada Lovelace", "Alan Turing"], date: "2024", abstract: "We study." },
      true,
    ],
  ])("%s", (_name, preview, meta, bibliography) => {
    const text = importedMainFile(preview, "Field Notes");
    const marker = layoutMarkerOf(text);
    expect(marker?.id).toBe("article");
    expect(marker?.meta).toEqual({
      title: meta.title,
      authors: meta.authors.map((name) => ({ name, affiliation: "", email: "" })),
      date: meta.date,
      abstract: meta.abstract,
      keywords: [],
    });
    expect(text).toContain(`\\title{${meta.title}}`);
    // The document's own preamble lines come after the layout's, before the body.
    expect(text).toMatch(/\\usepackage\{longtable\}\n\\providecommand\{\\tightlist\}\{\}\n\\begin\{document\}/);
    expect(text).toContain("\\section{Intro}\\label{intro}\n\nSee \\cite{knuth}.");
    expect(text.includes("\\bibliography{refs}")).toBe(bibliography);
    expect(text.endsWith("\\end{document}\n")).toBe(true);
  });
});
