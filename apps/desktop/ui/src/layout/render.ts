// The preamble renderer: a preset's option values and the document's metadata become the
// preamble, the title block and the bibliography commands.
import { effectiveSetup } from "./citations";
import { typefaceOf } from "./typefaces";
import type { Author, DocumentMeta, OptionValues, RenderContext, RenderedLayout } from "./types";

// Collects preamble lines, leaving out what the user's own preamble already loads.
export class PreambleBuilder {
  private readonly lines: string[] = [];
  private readonly user: ReadonlySet<string>;

  constructor(userPackages: Iterable<string>) {
    this.user = new Set(userPackages);
  }

  loadsOwn(name: string): boolean {
    return this.user.has(name);
  }

  use(name: string, options = "", ...lines: string[]): void {
    if (this.user.has(name)) return;
    this.lines.push(options ? `\\usepackage[${options}]{${name}}` : `\\usepackage{${name}}`);
    this.add(...lines);
  }

  add(...lines: string[]): void {
    for (const line of lines) if (line !== "") this.lines.push(line);
  }

  text(): string {
    return this.lines.join("\n");
  }
}

const joinPresent = (parts: string[], separator: string) => parts.filter((part) => part !== "").join(separator);
const AND = " \\and ";

export const bibFileList = (bibFiles: readonly string[]) => bibFiles.map((file) => file.replace(/\.bib$/, "")).join(",");

function abstractEnvironment(meta: DocumentMeta): string {
  return meta.abstract ? `\\begin{abstract}\n${meta.abstract}\n\\end{abstract}` : "";
}

export function authorLine(authors: readonly Author[]): string {
  const one = (author: Author) =>
    joinPresent([author.name, author.affiliation, author.email ? `\\texttt{${author.email}}` : ""], " \\\\ ");
  return `\\author{${authors.map(one).join(AND)}}`;
}

function metadataLines(meta: DocumentMeta, date = true): string[] {
  const lines: string[] = [];
  if (meta.title) lines.push(`\\title{${meta.title}}`);
  if (meta.authors.length > 0) lines.push(authorLine(meta.authors));
  else if (meta.title) lines.push("\\author{}");
  if (date && meta.date) lines.push(`\\date{${meta.date}}`);
  return lines;
}

const titleText = (lines: string[]) => joinPresent(lines, "\n");

// ----- Article, Thesis and Book

export interface FreeClass {
  id: "article" | "thesis" | "book";
  className: string;
  memoir: boolean;
  numbering: string;
}

const DEPTHS: Readonly<Record<string, [number, string]>> = {
  none: [-2, "none"],
  chapters: [0, "chapter"],
  sections: [1, "section"],
  subsections: [2, "subsection"],
  subsubsections: [3, "subsubsection"],
};

const MARGINS: Readonly<Record<string, number>> = { narrow: 20, wide: 35 };

const LINK_COLOURS: Readonly<Record<string, string>> = { blue: "0.1,0.25,0.55", red: "0.55,0.1,0.1" };

// The bibliography part of the free presets; fills the builder and answers the text for the body.
function freeBibliography(builder: PreambleBuilder, values: OptionValues, bibFiles: readonly string[]): string {
  const files = bibFileList(bibFiles);
  const own = ["biblatex", "biblatex-chicago", "natbib", "apacite"].find((name) => builder.loadsOwn(name));
  if (own || bibFiles.length === 0) {
    if (own === "biblatex" || own === "biblatex-chicago") return "\\printbibliography";
    if (own === "natbib" && bibFiles.length > 0) return `\\bibliographystyle{plainnat}\n\\bibliography{${files}}`;
    if (own === "apacite" && bibFiles.length > 0) return `\\bibliographystyle{apacite}\n\\bibliography{${files}}`;
    return "";
  }
  const { setup } = effectiveSetup(values.citations);
  for (const used of setup.packages) builder.use(used.name, used.options);
  builder.add(...setup.lines);
  if (setup.bibliographyStyle) return `\\bibliographystyle{${setup.bibliographyStyle}}\n\\bibliography{${files}}`;
  builder.add(...bibFiles.map((file) => `\\addbibresource{${file}}`));
  return "\\printbibliography";
}

export function renderFree(preset: FreeClass, values: OptionValues, meta: DocumentMeta, context: RenderContext): RenderedLayout {
  const { memoir } = preset;
  const builder = new PreambleBuilder(context.userPackages);
  const size = values.size!;
  const classOptions = [
    memoir || ["10", "11", "12"].includes(size) ? `${size}pt` : `fontsize=${size}pt`,
    `${values.paper}paper`,
    values.sides === "two" ? "twoside" : "oneside",
  ];
  if (values.paragraphs === "spaced" && !memoir) classOptions.push("parskip=half");
  if (preset.id === "thesis") classOptions.push("open=right");
  builder.add(`\\documentclass[${classOptions.join(",")}]{${preset.className}}`);
  builder.use("amsmath");

  const face = typefaceOf(values.font!);
  if (face.needsAmssymb) builder.use("amssymb");
  if (!["fontspec", "unicode-math", "polyglossia"].some((name) => builder.loadsOwn(name))) {
    builder.use("fontenc", "T1");
    for (const used of face.packages) builder.use(used.name, used.options);
    builder.add(...face.commands);
  }
  builder.use("babel", values.language);
  builder.use("microtype");
  builder.use("graphicx");

  const margin = values.margins!;
  if (margin !== "normal") {
    const [top, bottom, inner, outer] =
      margin === "custom" ? [values.marginTop, values.marginBottom, values.marginInner, values.marginOuter] : Array(4).fill(String(MARGINS[margin]));
    if (memoir)
      builder.add(`\\setlrmarginsandblock{${inner}mm}{${outer}mm}{*}`, `\\setulmarginsandblock{${top}mm}{${bottom}mm}{*}`, "\\checkandfixthelayout");
    else builder.use("geometry", `top=${top}mm,bottom=${bottom}mm,inner=${inner}mm,outer=${outer}mm`);
  }

  const spacing = values.spacing;
  if (memoir) builder.add({ relaxed: "\\setSpacing{1.15}", onehalf: "\\OnehalfSpacing", double: "\\DoubleSpacing" }[spacing!] ?? "");
  else if (spacing === "relaxed") builder.use("setspace", "", "\\setstretch{1.15}");
  else if (spacing === "onehalf") builder.use("setspace", "onehalfspacing");
  else if (spacing === "double") builder.use("setspace", "doublespacing");
  if (memoir && values.paragraphs === "spaced") builder.add("\\setlength{\\parindent}{0pt}", "\\nonzeroparskip");

  const depth = DEPTHS[values.numbering!];
  if (depth && values.numbering !== preset.numbering)
    builder.add(memoir ? `\\setsecnumdepth{${depth[1]}}` : `\\setcounter{secnumdepth}{${depth[0]}}`);

  const bibliography = freeBibliography(builder, values, context.bibFiles);

  const colour = LINK_COLOURS[values.links!];
  if (colour) builder.use("hyperref", "", `\\hypersetup{colorlinks,allcolors={[rgb]{${colour}}}}`);
  else builder.use("hyperref", "hidelinks");

  builder.add(...metadataLines(meta));
  if (preset.id !== "article") {
    const environment = memoir ? "titlingpage" : "titlepage";
    builder.add(`\\AddToHook{env/${environment}/begin}{\\setlength{\\hoffset}{\\dimexpr(\\paperwidth-\\textwidth)/2-1in-\\oddsidemargin\\relax}}`);
  }

  let title: string;
  if (preset.id === "article")
    title = titleText([
      "\\maketitle",
      abstractEnvironment(meta),
      meta.keywords.length > 0 ? `\\noindent\\textbf{Keywords:} ${meta.keywords.join(", ")}` : "",
    ]);
  else if (preset.id === "thesis")
    title = titleText(["\\frontmatter", "\\maketitle", meta.abstract ? `\\chapter*{Abstract}\n${meta.abstract}` : "", "\\tableofcontents", "\\mainmatter"]);
  else
    title = titleText([
      "\\frontmatter",
      "\\begin{titlingpage}\n\\maketitle\n\\end{titlingpage}",
      abstractEnvironment(meta),
      "\\tableofcontents",
      "\\mainmatter",
    ]);
  return { preamble: builder.text(), title, bibliography };
}

// ----- the fixed presets

function fixedBibliography(style: string, bibFiles: readonly string[]): string {
  return bibFiles.length > 0 ? `\\bibliographystyle{${style}}\n\\bibliography{${bibFileList(bibFiles)}}` : "";
}

// Distinct non-empty affiliations in first-seen order.
function institutesOf(authors: readonly Author[]): string[] {
  const seen: string[] = [];
  for (const author of authors) if (author.affiliation && !seen.includes(author.affiliation)) seen.push(author.affiliation);
  return seen;
}

export function renderIeee(values: OptionValues, meta: DocumentMeta, context: RenderContext): RenderedLayout {
  const builder = new PreambleBuilder(context.userPackages);
  builder.add(`\\documentclass[${values.format},${values.paper}paper]{IEEEtran}`);
  for (const name of ["cite", "amsmath", "amssymb", "graphicx"]) builder.use(name);
  if (meta.title) builder.add(`\\title{${meta.title}}`);
  if (meta.authors.length > 0) {
    const block = (author: Author) =>
      `\\IEEEauthorblockN{${author.name}}\n\\IEEEauthorblockA{${joinPresent([author.affiliation, author.email], " \\\\ ")}}`;
    builder.add(`\\author{${meta.authors.map(block).join("\n\\and\n")}}`);
  }
  const title = titleText([
    "\\maketitle",
    abstractEnvironment(meta),
    meta.keywords.length > 0 ? `\\begin{IEEEkeywords}\n${meta.keywords.join(", ")}\n\\end{IEEEkeywords}` : "",
  ]);
  return { preamble: builder.text(), title, bibliography: fixedBibliography("IEEEtran", context.bibFiles) };
}

export function renderAcm(values: OptionValues, meta: DocumentMeta, context: RenderContext): RenderedLayout {
  const builder = new PreambleBuilder([...context.userPackages, "amsmath", "natbib", "hyperref"]);
  builder.add(`\\documentclass[${values.format}${values.review === "on" ? ",review" : ""}]{acmart}`);
  builder.use("graphicx");
  const lines: string[] = [];
  if (meta.title) lines.push(`\\title{${meta.title}}`);
  for (const author of meta.authors) {
    lines.push(`\\author{${author.name}}`);
    if (author.email) lines.push(`\\email{${author.email}}`);
    if (author.affiliation)
      lines.push(`\\affiliation{\\institution{${author.affiliation}}${author.country ? `\\country{${author.country}}` : ""}}`);
  }
  lines.push(abstractEnvironment(meta));
  if (meta.keywords.length > 0) lines.push(`\\keywords{${meta.keywords.join(", ")}}`);
  lines.push("\\maketitle");
  return { preamble: builder.text(), title: titleText(lines), bibliography: fixedBibliography("ACM-Reference-Format", context.bibFiles) };
}

export function renderLncs(_values: OptionValues, meta: DocumentMeta, context: RenderContext): RenderedLayout {
  const builder = new PreambleBuilder(context.userPackages);
  builder.add("\\documentclass[runningheads]{llncs}");
  builder.use("fontenc", "T1");
  for (const name of ["amsmath", "amssymb", "graphicx"]) builder.use(name);
  const institutes = institutesOf(meta.authors);
  const marked = institutes.length >= 2;
  const lines: string[] = [];
  if (meta.title) lines.push(`\\title{${meta.title}}`);
  if (meta.authors.length > 0) {
    const name = (author: Author) =>
      marked && author.affiliation ? `${author.name}\\inst{${institutes.indexOf(author.affiliation) + 1}}` : author.name;
    lines.push(`\\author{${meta.authors.map(name).join(AND)}}`);
  }
  if (institutes.length > 0) {
    const institute = (affiliation: string) => {
      const emails = meta.authors.filter((author) => author.affiliation === affiliation && author.email).map((author) => `\\email{${author.email}}`);
      return joinPresent([affiliation, emails.join(", ")], " \\\\ ");
    };
    lines.push(`\\institute{${institutes.map(institute).join(AND)}}`);
  }
  lines.push("\\maketitle");
  if (meta.abstract || meta.keywords.length > 0) {
    const keywords = meta.keywords.length > 0 ? `\n\\keywords{${meta.keywords.join(AND)}}` : "";
    lines.push(`\\begin{abstract}\n${meta.abstract}${keywords}\n\\end{abstract}`);
  }
  return { preamble: builder.text(), title: titleText(lines), bibliography: fixedBibliography("splncs04", context.bibFiles) };
}

export function renderElsevier(values: OptionValues, meta: DocumentMeta, context: RenderContext): RenderedLayout {
  const builder = new PreambleBuilder([...context.userPackages, "natbib"]);
  const authorYear = values.citations === "authoryear";
  builder.add(`\\documentclass[${values.format}${authorYear ? ",authoryear" : ""}]{elsarticle}`);
  for (const name of ["amsmath", "amssymb", "graphicx"]) builder.use(name);
  const affiliations = institutesOf(meta.authors);
  const lines = ["\\begin{frontmatter}"];
  if (meta.title) lines.push(`\\title{${meta.title}}`);
  for (const author of meta.authors) {
    const mark = author.affiliation ? `[${affiliations.indexOf(author.affiliation) + 1}]` : "";
    lines.push(`\\author${mark}{${author.name}}`);
    if (author.email) lines.push(`\\ead{${author.email}}`);
  }
  affiliations.forEach((affiliation, index) => lines.push(`\\affiliation[${index + 1}]{organization={${affiliation}}}`));
  lines.push(abstractEnvironment(meta));
  if (meta.keywords.length > 0) lines.push(`\\begin{keyword}\n${meta.keywords.join(" \\sep ")}\n\\end{keyword}`);
  lines.push("\\end{frontmatter}");
  return {
    preamble: builder.text(),
    title: titleText(lines),
    bibliography: fixedBibliography(authorYear ? "elsarticle-harv" : "elsarticle-num", context.bibFiles),
  };
}
