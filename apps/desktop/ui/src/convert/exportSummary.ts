// What the export dialog says and sends: the Keeps and Can't keep lists of a report for a
// format, the Word font of the document's layout, the first value of "Number sections", and the
// options of one export.
import { effectiveOption, layoutById, layoutMarkerOf, type ReferenceStyle } from "../layout";
import type { ExportFormat, ExportOptions, ExportReport } from "./ConversionClient";

export interface FormatInfo {
  id: ExportFormat;
  label: string;
  extension: string;
  filter: string;
  title: string;
}

export const exportFormats: readonly FormatInfo[] = [
  { id: "docx", label: "Word", extension: "docx", filter: "Word document", title: "Export as Word document" },
  { id: "markdown", label: "Markdown", extension: "md", filter: "Markdown", title: "Export as Markdown" },
  { id: "html", label: "HTML", extension: "html", filter: "Web page", title: "Export as HTML" },
  { id: "epub", label: "EPUB", extension: "epub", filter: "EPUB e-book", title: "Export as EPUB" },
];

export const formatInfo = (format: ExportFormat): FormatInfo => exportFormats.find((entry) => entry.id === format)!;

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

const MATH_KEPT: Record<ExportFormat, string> = {
  docx: " as Word equations",
  markdown: " as LaTeX math",
  html: ", typeset in the browser",
  epub: " as MathML",
};

const PAGE_DESIGN: Record<ExportFormat, string> = {
  docx: "The layout's page design. Word uses the styles below.",
  markdown: "The layout's page design and anything that only exists in the PDF.",
  html: "The layout's page design. Readers choose the page size.",
  epub: "The layout's page design. Readers choose the page size.",
};

export interface ExportSummary {
  keeps: string[];
  cannotKeep: string[];
}

export function exportSummary(format: ExportFormat, report: ExportReport, keysKept: boolean): ExportSummary {
  const keeps = ["Headings, lists, emphasis, footnotes and links"];
  if (report.title) keeps.push(report.authors.length > 0 ? "Title and authors" : "Title");
  if (report.equations > 0) keeps.push(count(report.equations, "formula", "formulas") + MATH_KEPT[format]);
  const shown = report.figures - report.vectorFigures.length;
  if (shown > 0) {
    let line = count(shown, "figure", "figures");
    if (report.pdfFigures.length > 0) line += `, ${report.pdfFigures.length === 1 ? "the PDF one as an image" : "PDF figures as images"}`;
    keeps.push(line);
  }
  if (report.tables > 0) keeps.push(count(report.tables, "table", "tables"));
  if (report.citations > 0) {
    const citations = count(report.citations, "citation", "citations");
    const files = report.bibliography.join(", ");
    if (report.bibliography.length > 0) {
      keeps.push(format === "markdown" && keysKept ? `${citations} as [@key], with ${files}` : `${citations}, formatted from ${files}`);
    } else if (report.handBibliography) {
      keeps.push(`${citations} and the hand-written bibliography`);
    }
  }

  const cannotKeep: string[] = [];
  for (const item of report.lost) {
    const where = item.location ? ` (${item.location})` : "";
    if (item.label.startsWith("\\")) {
      cannotKeep.push(`${item.count} ${item.count === 1 ? "use" : "uses"} of ${item.label}, a macro Pandoc doesn't know${where}`);
    } else {
      cannotKeep.push(`${item.count > 1 ? `${item.count} ` : ""}${item.label}${where}`);
    }
  }
  if (report.citations > 0 && report.bibliography.length === 0 && !report.handBibliography) {
    cannotKeep.push("Citation formatting. There is no .bib file, so citations show their keys.");
  }
  for (const name of report.missingBibliography) cannotKeep.push(`${name}, which Vask can't find`);
  for (const figure of report.missingFigures) cannotKeep.push(`The figure ${figure}, which Vask can't find`);
  for (const figure of report.vectorFigures) cannotKeep.push(`${figure}. EPS figures can't be shown in ${formatInfo(format).label}.`);
  if (report.numberedEquations > 0 && format !== "markdown") {
    cannotKeep.push("Equation numbering. Numbers are written after each equation instead.");
  }
  cannotKeep.push(PAGE_DESIGN[format]);
  return { keeps, cannotKeep };
}

export interface WordFont {
  font: string;
  size: number;
  layoutName: string | null;
}

const FIXED_WORD_FONTS: Readonly<Record<string, { font: string; size: number }>> = {
  ieee: { font: "Times New Roman", size: 10 },
  acm: { font: "Linux Libertine G", size: 10 },
  lncs: { font: "Times New Roman", size: 10 },
  elsevier: { font: "Times New Roman", size: 12 },
};

const WORD_FONTS: Readonly<Record<string, string>> = {
  lmodern: "Cambria",
  libertinus: "Linux Libertine G",
  times: "Times New Roman",
  palatino: "Palatino Linotype",
  charter: "Charter",
  garamond: "Garamond",
  cochineal: "Garamond",
  crimson: "Crimson Pro",
  baskerville: "Baskerville",
  utopia: "Utopia",
  kpfonts: "Palatino Linotype",
  schoolbook: "Century Schoolbook",
  sourceserif: "Source Serif Pro",
  plexserif: "IBM Plex Serif",
  sourcesans: "Source Sans Pro",
  plexsans: "IBM Plex Sans",
  firasans: "Fira Sans",
  helvetica: "Helvetica",
  cmbright: "Calibri",
};

export function wordFontForLayout(mainText: string): WordFont {
  const marker = layoutMarkerOf(mainText);
  const layout = marker ? layoutById(marker.id) : null;
  if (!marker || !layout) return { font: "Cambria", size: 11, layoutName: null };
  const fixed = FIXED_WORD_FONTS[layout.id];
  if (fixed) return { ...fixed, layoutName: layout.name };
  const option = (id: string) => {
    const found = layout.options.find((entry) => entry.id === id);
    return found ? effectiveOption(found, marker.options[id]) : undefined;
  };
  const size = Number(option("size"));
  const face = option("font") ?? "lmodern";
  return { font: WORD_FONTS[face] ?? "Cambria", size: Number.isFinite(size) ? size : 11, layoutName: layout.name };
}

export function defaultNumberSections(mainText: string): boolean {
  const marker = layoutMarkerOf(mainText);
  const layout = marker ? layoutById(marker.id) : null;
  if (marker && layout) {
    const numbering = layout.options.find((entry) => entry.id === "numbering");
    return !numbering || effectiveOption(numbering, marker.options.numbering) !== "none";
  }
  return !/\\setcounter\{secnumdepth\}\{-/.test(mainText);
}

// How the dialog names a citation style: "the numbered style", or its own label.
export function styleDescription(style: ReferenceStyle): string {
  return ["authoryear", "numeric", "alphabetic"].includes(style.id) ? `the ${style.label.toLowerCase()} style` : style.label;
}

// The staged PNG's name for a PDF figure: plot.PDF → plot.png.
export function rasterName(figure: string): string {
  return `${figure.slice(figure.lastIndexOf("/") + 1).replace(/\.pdf$/i, "")}.png`;
}

export interface ExportChoices {
  format: ExportFormat;
  numberSections: boolean;
  toc: boolean;
  math: "mathjax" | "mathml";
  flavor: "pandoc" | "github";
  keepKeys: boolean;
  projectStyles: boolean;
}

export function exportOptions(
  choices: ExportChoices,
  report: ExportReport,
  mainText: string,
  citationStyle: ReferenceStyle,
  projectName: string,
  rasters: Record<string, string>,
): ExportOptions {
  const word = wordFontForLayout(mainText);
  return {
    format: choices.format,
    numberSections: choices.numberSections,
    toc: choices.toc,
    citations: citationStyle.exportStyle,
    math: choices.math,
    flavor: choices.flavor,
    keepCitationKeys: choices.keepKeys && choices.flavor === "pandoc",
    referenceDoc: choices.format === "docx" && choices.projectStyles ? report.referenceDoc : null,
    font: word.font,
    fontSize: word.size,
    rasters,
    fallbackTitle: projectName,
  };
}
