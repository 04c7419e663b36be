import { describe, expect, it } from "vitest";
import { defaultValues, emptyMeta, layoutOf, layoutOfClass, normalizeValues, renderLayout, type DocumentMeta, type OptionValues } from ".";

const article = layoutOf("article")!;
const book = layoutOf("book")!;

function render(id: string, values: OptionValues = {}, meta: DocumentMeta = emptyMeta(), context = { bibFiles: ["refs.bib"], userPackages: [] as string[] }) {
  const layout = layoutOf(id)!;
  return renderLayout(layout, normalizeValues(layout, { ...defaultValues(layout), ...values }), meta, context);
}

describe("option values", () => {
  it.each([
    ["size", "13", "13"],
    ["size", "8.26", "8.5"],
    ["size", " 12.0 ", "12"],
    ["size", "abc", "11"],
    ["size", "99", "20"],
    ["size", ".5", "8"],
    ["marginTop", "5", "10"],
    ["marginTop", "-3", "10"],
    ["margins", "default", "normal"],
    ["margins", "huge", "normal"],
    ["font", "comic", "lmodern"],
    ["citations", "constructor", "natbib-authoryear"],
  ])("%s = %j normalises to %j", (id, value, expected) => {
    expect(normalizeValues(article, { [id]: value })[id]).toBe(expected);
  });

  it("keeps keys that name no option", () => {
    expect(normalizeValues(article, { extra: "x" }).extra).toBe("x");
  });

  it.each([
    ["13", "fontsize=13pt"],
    ["10", "10pt"],
    ["8.5", "fontsize=8.5pt"],
  ])("KOMA-Script size %s gives the class option %s", (size, option) => {
    expect(render("article", { size }).preamble.split("\n")[0]).toBe(`\\documentclass[${option},a4paper,oneside]{scrartcl}`);
  });

  it("memoir takes its sizes as plain point options and thesis opens on the right", () => {
    expect(render("book", { size: "14", paragraphs: "spaced" }).preamble.split("\n")[0]).toBe("\\documentclass[14pt,a4paper,twoside]{memoir}");
    expect(render("thesis", { paragraphs: "spaced" }).preamble.split("\n")[0]).toBe("\\documentclass[11pt,a4paper,twoside,parskip=half,open=right]{scrbook}");
  });

  it.each([
    ["amsart", "article"],
    ["scrbook", "thesis"],
    ["elsarticle", "elsevier"],
    ["revtex4", null],
    ["toString", null],
  ])("layoutOfClass(%s)", (name, id) => {
    expect(layoutOfClass(name)).toBe(id);
  });
});

describe("preamble of the free presets", () => {
  const lines = (text: string) => text.split("\n");

  it("leaves out what the user's own preamble loads: geometry, hyperref with its colours", () => {
    const own = render("article", { margins: "custom", links: "blue" }, emptyMeta(), { bibFiles: [], userPackages: ["geometry", "hyperref"] });
    expect(own.preamble).not.toMatch(/geometry|hyperref|hypersetup/);
    const plain = render("article", { margins: "custom", marginTop: "40", links: "blue" }, emptyMeta(), { bibFiles: [], userPackages: [] });
    expect(lines(plain.preamble)).toEqual(
      expect.arrayContaining([
        "\\usepackage[top=40mm,bottom=30mm,inner=25mm,outer=25mm]{geometry}",
        "\\usepackage{hyperref}",
        "\\hypersetup{colorlinks,allcolors={[rgb]{0.1,0.25,0.55}}}",
      ]),
    );
  });

  it("fontspec drops fontenc and the typeface packages but keeps amssymb", () => {
    const text = render("article", { font: "libertinus" }, emptyMeta(), { bibFiles: [], userPackages: ["fontspec"] }).preamble;
    expect(text).toContain("\\usepackage{amssymb}");
    expect(text).not.toMatch(/fontenc|libertinus/);
    expect(render("article", { font: "helvetica" }).preamble).toContain(
      "\\usepackage[scaled]{helvet}\n\\usepackage{newtxsf}\n\\renewcommand{\\familydefault}{\\sfdefault}",
    );
  });

  it("memoir sets margins, spacing and numbering with its own commands", () => {
    const text = render("book", { margins: "wide", spacing: "onehalf", paragraphs: "spaced", numbering: "chapters" }).preamble;
    expect(lines(text)).toEqual(
      expect.arrayContaining([
        "\\setlrmarginsandblock{35mm}{35mm}{*}",
        "\\setulmarginsandblock{35mm}{35mm}{*}",
        "\\checkandfixthelayout",
        "\\OnehalfSpacing",
        "\\nonzeroparskip",
        "\\setsecnumdepth{chapter}",
      ]),
    );
    expect(text).toContain("\\AddToHook{env/titlingpage/begin}");
    expect(render("article", { numbering: "none", spacing: "relaxed" }).preamble).toContain("\\usepackage{setspace}\n\\setstretch{1.15}");
    expect(render("article", { numbering: "none" }).preamble).toContain("\\setcounter{secnumdepth}{-2}");
    expect(render("article").preamble).not.toContain("secnumdepth");
  });

  it.each([
    ["a biblatex setup adds each .bib file as a resource", { citations: "apa" }, [], ["a.bib", "b.bib"], "\\printbibliography", "\\addbibresource{b.bib}"],
    ["a BibTeX setup names its style", { citations: "ieee-bibtex" }, [], ["a.bib", "b.bib"], "\\bibliographystyle{IEEEtran}\n\\bibliography{a,b}", "\\usepackage[numbers,sort&compress]{natbib}"],
    ["the user's natbib keeps plainnat", { citations: "apa" }, ["natbib"], ["refs.bib"], "\\bibliographystyle{plainnat}\n\\bibliography{refs}", null],
    ["the user's natbib without .bib files gives nothing", {}, ["natbib"], [], "", null],
    ["the user's biblatex prints the bibliography", {}, ["biblatex"], [], "\\printbibliography", null],
    ["no .bib file and no package gives nothing", {}, [], [], "", null],
  ])("%s", (_name, values, userPackages, bibFiles, bibliography, preambleLine) => {
    const rendered = render("article", values, emptyMeta(), { bibFiles, userPackages });
    expect(rendered.bibliography).toBe(bibliography);
    if (preambleLine) expect(rendered.preamble).toContain(preambleLine);
    if (userPackages.length > 0 || bibFiles.length === 0) expect(rendered.preamble).not.toMatch(/natbib|biblatex/);
  });

  it("writes the title data into the preamble and the title text per preset", () => {
    const meta: DocumentMeta = { title: "On Rods", authors: [{ name: "Ada", affiliation: "", email: "ada@x.org" }, { name: "Bo", affiliation: "Uni", email: "" }], date: "2024", abstract: "Short.", keywords: [] };
    const rendered = render("thesis", {}, meta);
    expect(rendered.preamble).toContain("\\title{On Rods}\n\\author{Ada \\\\ \\texttt{ada@x.org} \\and Bo \\\\ Uni}\n\\date{2024}");
    expect(rendered.title).toBe("\\frontmatter\n\\maketitle\n\\chapter*{Abstract}\nShort.\n\\tableofcontents\n\\mainmatter");
    expect(render("article", {}, { ...emptyMeta(), title: "Alone" }).preamble).toContain("\\title{Alone}\n\\author{}");
    expect(renderLayout(book, normalizeValues(book, {}), emptyMeta(), { bibFiles: [], userPackages: [] }).title).toBe(
      "\\frontmatter\n\\begin{titlingpage}\n\\maketitle\n\\end{titlingpage}\n\\tableofcontents\n\\mainmatter",
    );
  });
});

describe("fixed presets", () => {
  const twoInstitutes: DocumentMeta = {
    title: "Paper",
    authors: [
      { name: "Ada", affiliation: "North", email: "ada@n.org" },
      { name: "Bo", affiliation: "South", email: "", country: "Chile" },
      { name: "Cy", affiliation: "North", email: "cy@n.org" },
    ],
    date: "2020",
    abstract: "Abs.",
    keywords: ["rods", "heat"],
  };
  const oneInstitute: DocumentMeta = { ...twoInstitutes, authors: [{ name: "Ada", affiliation: "North", email: "ada@n.org" }, { name: "Cy", affiliation: "North", email: "" }] };

  it("IEEE puts author blocks in the preamble, ignores the date and ends the title with keywords", () => {
    const rendered = render("ieee", {}, twoInstitutes);
    expect(rendered.preamble).toBe(
      [
        "\\documentclass[conference,letterpaper]{IEEEtran}",
        "\\usepackage{cite}",
        "\\usepackage{amsmath}",
        "\\usepackage{amssymb}",
        "\\usepackage{graphicx}",
        "\\title{Paper}",
        "\\author{\\IEEEauthorblockN{Ada}\n\\IEEEauthorblockA{North \\\\ ada@n.org}\n\\and\n\\IEEEauthorblockN{Bo}\n\\IEEEauthorblockA{South}\n\\and\n\\IEEEauthorblockN{Cy}\n\\IEEEauthorblockA{North \\\\ cy@n.org}}",
      ].join("\n"),
    );
    expect(rendered.title).toBe("\\maketitle\n\\begin{abstract}\nAbs.\n\\end{abstract}\n\\begin{IEEEkeywords}\nrods, heat\n\\end{IEEEkeywords}");
    expect(rendered.bibliography).toBe("\\bibliographystyle{IEEEtran}\n\\bibliography{refs}");
  });

  it("ACM keeps title and authors in the title block, with countries", () => {
    const rendered = render("acm", { review: "on" }, twoInstitutes, { bibFiles: [], userPackages: [] });
    expect(rendered.preamble).toBe("\\documentclass[sigconf,review]{acmart}\n\\usepackage{graphicx}");
    expect(rendered.title).toBe(
      [
        "\\title{Paper}",
        "\\author{Ada}",
        "\\email{ada@n.org}",
        "\\affiliation{\\institution{North}}",
        "\\author{Bo}",
        "\\affiliation{\\institution{South}\\country{Chile}}",
        "\\author{Cy}",
        "\\email{cy@n.org}",
        "\\affiliation{\\institution{North}}",
        "\\begin{abstract}\nAbs.\n\\end{abstract}",
        "\\keywords{rods, heat}",
        "\\maketitle",
      ].join("\n"),
    );
    expect(rendered.bibliography).toBe("");
  });

  it.each([
    [
      "two institutes mark each author",
      twoInstitutes,
      "\\author{Ada\\inst{1} \\and Bo\\inst{2} \\and Cy\\inst{1}}\n\\institute{North \\\\ \\email{ada@n.org}, \\email{cy@n.org} \\and South}",
    ],
    ["one institute marks nobody", oneInstitute, "\\author{Ada \\and Cy}\n\\institute{North \\\\ \\email{ada@n.org}}"],
  ])("LNCS: %s", (_name, meta, authors) => {
    expect(render("lncs", {}, meta).title).toBe(
      `\\title{Paper}\n${authors}\n\\maketitle\n\\begin{abstract}\nAbs.\n\\keywords{rods \\and heat}\n\\end{abstract}`,
    );
  });

  it("Elsevier numbers affiliations in its front matter and follows its citation choice", () => {
    const rendered = render("elsevier", { citations: "authoryear", format: "5p" }, twoInstitutes);
    expect(rendered.preamble.split("\n")[0]).toBe("\\documentclass[5p,authoryear]{elsarticle}");
    expect(rendered.title).toBe(
      [
        "\\begin{frontmatter}",
        "\\title{Paper}",
        "\\author[1]{Ada}",
        "\\ead{ada@n.org}",
        "\\author[2]{Bo}",
        "\\author[1]{Cy}",
        "\\ead{cy@n.org}",
        "\\affiliation[1]{organization={North}}",
        "\\affiliation[2]{organization={South}}",
        "\\begin{abstract}\nAbs.\n\\end{abstract}",
        "\\begin{keyword}\nrods \\sep heat\n\\end{keyword}",
        "\\end{frontmatter}",
      ].join("\n"),
    );
    expect(rendered.bibliography).toBe("\\bibliographystyle{elsarticle-harv}\n\\bibliography{refs}");
  });
});
