import { describe, expect, it } from "vitest";
import { emptyMeta, presetLine, styleOf } from "../layout";
import type { ExportReport } from "./ConversionClient";
import { defaultNumberSections, exportOptions, exportSummary, rasterName, wordFontForLayout, type ExportChoices } from "./exportSummary";

const report = (overrides: Partial<ExportReport> = {}): ExportReport => ({
  title: null,
  authors: [],
  bibliography: [],
  missingBibliography: [],
  handBibliography: false,
  citations: 0,
  equations: 0,
  numberedEquations: 0,
  tables: 0,
  figures: 0,
  missingFigures: [],
  pdfFigures: [],
  vectorFigures: [],
  lost: [],
  referenceDoc: null,
  ...overrides,
});

const withPreset = (id: string, options: Record<string, string> = {}) =>
  `${presetLine({ id, options, meta: emptyMeta() })}\\documentclass{article}\n`;

describe("exportSummary", () => {
  it.each([
    [
      "a full report for Word",
      "docx" as const,
      report({ title: "T", authors: ["A"], equations: 1, figures: 3, pdfFigures: ["f.pdf"], tables: 2, citations: 4, bibliography: ["refs.bib"] }),
      false,
      ["Headings, lists, emphasis, footnotes and links", "Title and authors", "1 formula as Word equations", "3 figures, the PDF one as an image", "2 tables", "4 citations, formatted from refs.bib"],
    ],
    [
      "Markdown with keys kept",
      "markdown" as const,
      report({ title: "T", equations: 2, citations: 1, bibliography: ["refs.bib", "more.bib"] }),
      true,
      ["Headings, lists, emphasis, footnotes and links", "Title", "2 formulas as LaTeX math", "1 citation as [@key], with refs.bib, more.bib"],
    ],
    [
      "HTML with a hand-written bibliography and EPS figures",
      "html" as const,
      report({ equations: 1, figures: 3, vectorFigures: ["a.eps", "b.eps"], pdfFigures: ["p.pdf", "q.pdf"], citations: 2, handBibliography: true }),
      false,
      ["Headings, lists, emphasis, footnotes and links", "1 formula, typeset in the browser", "1 figure, PDF figures as images", "2 citations and the hand-written bibliography"],
    ],
  ])("keeps: %s", (_name, format, given, keysKept, keeps) => {
    expect(exportSummary(format, given, keysKept).keeps).toEqual(keeps);
  });

  it.each([
    [
      "lost items, missing files and EPS figures in EPUB",
      "epub" as const,
      report({
        lost: [
          { label: "\\foo", count: 1, location: null },
          { label: "\\bar", count: 3, location: "main.tex, line 4" },
          { label: "tabularx environments", count: 1, location: "main.tex, line 9" },
          { label: "TikZ pictures", count: 2, location: null },
        ],
        citations: 2,
        missingBibliography: ["gone.bib"],
        missingFigures: ["plot.png"],
        vectorFigures: ["old.eps"],
        figures: 1,
        numberedEquations: 1,
      }),
      [
        "1 use of \\foo, a macro Pandoc doesn't know",
        "3 uses of \\bar, a macro Pandoc doesn't know (main.tex, line 4)",
        "tabularx environments (main.tex, line 9)",
        "2 TikZ pictures",
        "Citation formatting. There is no .bib file, so citations show their keys.",
        "gone.bib, which Vask can't find",
        "The figure plot.png, which Vask can't find",
        "old.eps. EPS figures can't be shown in EPUB.",
        "Equation numbering. Numbers are written after each equation instead.",
        "The layout's page design. Readers choose the page size.",
      ],
    ],
    [
      "Markdown keeps the equation numbers",
      "markdown" as const,
      report({ numberedEquations: 2, citations: 1, bibliography: ["refs.bib"] }),
      ["The layout's page design and anything that only exists in the PDF."],
    ],
    ["Word", "docx" as const, report(), ["The layout's page design. Word uses the styles below."]],
  ])("can't keep: %s", (_name, format, given, lines) => {
    expect(exportSummary(format, given, false).cannotKeep).toEqual(lines);
  });
});

describe("wordFontForLayout and defaultNumberSections", () => {
  it.each([
    ["no layout", "\\documentclass{article}\n", { font: "Cambria", size: 11, layoutName: null }],
    ["an unknown layout", withPreset("nosuch"), { font: "Cambria", size: 11, layoutName: null }],
    ["the article's defaults", withPreset("article"), { font: "Cambria", size: 11, layoutName: "Article" }],
    ["a typeface and size", withPreset("article", { font: "firasans", size: "12" }), { font: "Fira Sans", size: 12, layoutName: "Article" }],
    ["a size that is no number", withPreset("thesis", { size: "big", font: "palatino" }), { font: "Palatino Linotype", size: 11, layoutName: "Thesis" }],
    ["IEEE", withPreset("ieee"), { font: "Times New Roman", size: 10, layoutName: "IEEE" }],
    ["Elsevier", withPreset("elsevier"), { font: "Times New Roman", size: 12, layoutName: "Elsevier" }],
  ])("the Word font of %s", (_name, text, expected) => {
    expect(wordFontForLayout(text)).toEqual(expected);
  });

  it.each([
    ["a layout numbering sections", withPreset("article", { numbering: "sections" }), true],
    ["a layout numbering nothing", withPreset("article", { numbering: "none" }), false],
    ["no layout", "\\documentclass{article}\n", true],
    ["a negative secnumdepth", "\\setcounter{secnumdepth}{-2}\n", false],
    ["a positive secnumdepth", "\\setcounter{secnumdepth}{2}\n", true],
  ])("numbers sections first with %s", (_name, text, expected) => {
    expect(defaultNumberSections(text)).toBe(expected);
  });
});

describe("exportOptions", () => {
  const choices: ExportChoices = { format: "docx", numberSections: true, toc: false, math: "mathml", flavor: "pandoc", keepKeys: true, projectStyles: true };
  const style = styleOf("ieee")!;
  const withReference = report({ referenceDoc: "reference.docx" });

  it.each([
    ["Word with the project's styles", choices, { referenceDoc: "reference.docx", keepCitationKeys: true }],
    ["Word with Vask's styles", { ...choices, projectStyles: false }, { referenceDoc: null }],
    ["HTML never sends the reference document", { ...choices, format: "html" as const }, { referenceDoc: null, math: "mathml" }],
    ["GitHub Markdown never keeps keys", { ...choices, format: "markdown" as const, flavor: "github" as const }, { keepCitationKeys: false, flavor: "github" }],
  ])("%s", (_name, given, expected) => {
    const options = exportOptions(given, withReference, withPreset("article", { font: "times", size: "10.5" }), style, "Thesis", { "f.pdf": "/c/f.png" });
    expect(options).toMatchObject({
      format: given.format,
      numberSections: true,
      toc: false,
      citations: "ieee",
      font: "Times New Roman",
      fontSize: 10.5,
      rasters: { "f.pdf": "/c/f.png" },
      fallbackTitle: "Thesis",
      ...expected,
    });
  });

  it.each([
    ["figs/plot.pdf", "plot.png"],
    ["a/Scan.PDF", "Scan.png"],
    ["x.pdf.pdf", "x.pdf.png"],
  ])("stages %s as %s", (figure, name) => {
    expect(rasterName(figure)).toBe(name);
  });
});
