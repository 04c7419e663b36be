import { describe, expect, it } from "vitest";
import { applyLayout, checkLayout, emptyMeta, fnv1a, layoutOf, managedBlock, readAbstractMeta, readBlocks, readPreset, readTitleMeta, starterFiles } from ".";

const article = layoutOf("article")!;
const ieee = layoutOf("ieee")!;

const plain = [
  "\\documentclass[11pt]{article}",
  "\\usepackage{booktabs} % tables",
  "\\title{Heat in Rods}",
  "\\author{Ada Lovelace \\thanks{Funded.} \\\\ Analytical Society \\\\ \\texttt{ada@engine.org} \\and Bo}",
  "\\date{May}",
  "\\begin{document}",
  "\\maketitle",
  "\\begin{abstract}",
  "  Rods warm up.",
  "\\end{abstract}",
  "Text \\cite{fourier}.",
  "\\bibliographystyle{plain}\\bibliography{refs}",
  "\\end{document}",
  "",
].join("\n");

describe("managed blocks", () => {
  it("hashes with FNV-1a over UTF-16 code units", () => {
    expect(fnv1a("")).toBe(2166136261);
    expect(fnv1a("a")).toBe(0xe40c292c);
    expect(managedBlock("TITLE", "\\maketitle\r\n\n\n")).toBe(`%% BEGIN VASK TITLE ${fnv1a("\\maketitle\n").toString(16).padStart(8, "0")}\n\\maketitle\n%% END VASK TITLE\n`);
    expect(managedBlock("TITLE", "")).toMatch(/^%% BEGIN VASK TITLE [0-9a-f]{8}\n\n%% END VASK TITLE\n$/);
  });

  it("notices an edited body, takes the first block of a name, and tolerates a block without a hash", () => {
    const block = managedBlock("PREAMBLE", "\\usepackage{a}");
    expect(readBlocks(block).PREAMBLE!.edited).toBe(false);
    expect(readBlocks(block.replace("{a}", "{b}")).PREAMBLE!.edited).toBe(true);
    expect(readBlocks(block.replace(/ [0-9a-f]{8}\n/, "\n").replace("{a}", "{b}")).PREAMBLE!.edited).toBe(false);
    const twice = readBlocks(`${block}x\n${managedBlock("PREAMBLE", "y")}`);
    expect(twice.PREAMBLE!.start).toBe(0);
    expect(readBlocks("%% BEGIN VASK TITLE\nno end\n").TITLE).toBeUndefined();
  });
});

describe("reading a document", () => {
  it("reads the preset line only with a known preset, keeping string options and cleaned metadata", () => {
    const line = `x\n%% Vask preset {"id":"ieee","options":{"format":"journal","n":3},"meta":{"title":7,"keywords":["a",1],"authors":[{"name":"A","country":""},"junk",{"name":"B","country":"NZ"}]}}\n`;
    expect(readPreset(line)).toEqual({
      id: "ieee",
      options: { format: "journal" },
      meta: { title: "", date: "", abstract: "", keywords: ["a"], authors: [{ name: "A", affiliation: "", email: "" }, { name: "B", affiliation: "", email: "", country: "NZ" }] },
    });
    expect(readPreset('%% Vask preset {"id":"nope"}\n')).toBeNull();
    expect(readPreset("%% Vask preset {broken\n")).toBeNull();
    expect(readPreset(' %% Vask preset {"id":"ieee"}\n')).toBeNull();
  });

  it("reads title, authors with their e-mail and affiliation, and date", () => {
    expect(readTitleMeta(plain.slice(0, plain.indexOf("\\begin{document}")))).toEqual({
      title: "Heat in Rods",
      authors: [
        { name: "Ada Lovelace", affiliation: "Analytical Society", email: "ada@engine.org" },
        { name: "Bo", affiliation: "", email: "" },
      ],
      date: "May",
      abstract: "",
      keywords: [],
    });
    expect(readTitleMeta("\\author{Cy \\\\ Lab \\\\ Dept \\\\ \\href{mailto:cy@lab.org}{cy@lab.org}}").authors).toEqual([{ name: "Cy", affiliation: "Lab, Dept", email: "cy@lab.org" }]);
    expect(readTitleMeta("% \\title{Old}\n\\title{New}").title).toBe("New");
  });

  it.each([
    ["\\begin{abstract} A. \\end{abstract}\n\\begin{IEEEkeywords}heat, rods; metal\\end{IEEEkeywords}", "A.", ["heat", "rods", "metal"]],
    ["\\begin{keyword} heat \\sep rods \\end{keyword}", "", ["heat", "rods"]],
    ["\\keywords{heat \\and rods}", "", ["heat", "rods"]],
  ])("reads the abstract and keywords (%#)", (text, abstract, keywords) => {
    expect(readAbstractMeta(text)).toEqual({ abstract, keywords });
  });
});

describe("applyLayout", () => {
  it("lays out a plain document: the title data moves into the preset line and the block, the old lines go", () => {
    const { text, replacedEdits } = applyLayout(plain, article, {}, null, ["refs.bib"]);
    expect(replacedEdits).toEqual([]);
    const state = readPreset(text)!;
    expect(state.meta.title).toBe("Heat in Rods");
    expect(state.meta.authors[0]!.email).toBe("ada@engine.org");
    // The abstract outside a frontmatter environment stays the user's text.
    expect(state.meta.abstract).toBe("");
    expect(text.match(/\\title\{/g)).toHaveLength(1);
    expect(text).not.toContain("\\date{May}\n\\begin");
    expect(text).toContain("%% END VASK PREAMBLE\n\\usepackage{booktabs} % tables\n\\begin{document}\n%% BEGIN VASK TITLE");
    expect(text).toContain("Text \\cite{fourier}.\n%% BEGIN VASK BIBLIOGRAPHY");
    expect(text.match(/\\bibliographystyle/g)).toHaveLength(1);
    expect(text).toContain("%% END VASK TITLE\n\\begin{abstract}\n  Rods");
    expect(text.endsWith("%% END VASK BIBLIOGRAPHY\n\\end{document}\n")).toBe(true);
  });

  it("gives the same text when applied twice, for every preset", () => {
    for (const id of ["article", "thesis", "book", "ieee", "acm", "lncs", "elsevier"]) {
      const once = applyLayout(plain, layoutOf(id)!, {}, null, ["refs.bib"]).text;
      expect(applyLayout(once, layoutOf(id)!, {}, null, ["refs.bib"]).text, id).toBe(once);
    }
  });

  it("reports a hand edit inside a block once, then replaces it", () => {
    const once = applyLayout(plain, article, {}, null, ["refs.bib"]).text;
    const edited = once.replace("\\usepackage{microtype}\n", "\\usepackage{microtype}\n\\usepackage{mine}\n");
    expect(checkLayout(edited, article, {}, { biber: true, bibFiles: ["refs.bib"] }, null).map((warning) => warning.message)).toContain(
      "Your edits to the managed preamble will be replaced. The title, abstract and keywords are kept.",
    );
    const again = applyLayout(edited, article, {}, null, ["refs.bib"]);
    expect(again.replacedEdits).toEqual(["PREAMBLE"]);
    expect(again.text).toBe(once);
    expect(applyLayout(again.text, article, {}, null, ["refs.bib"]).replacedEdits).toEqual([]);
  });

  it("keeps a title edited inside the block and switches presets without losing the body", () => {
    const once = applyLayout(plain, article, {}, null, ["refs.bib"]).text;
    const retitled = once.replace("\\title{Heat in Rods}", "\\title{Cold Rods}");
    const moved = applyLayout(retitled, ieee, {}, null, ["refs.bib"]).text;
    expect(readPreset(moved)!.meta.title).toBe("Cold Rods");
    expect(moved).toContain("\\documentclass[conference,letterpaper]{IEEEtran}");
    expect(moved).toContain("Text \\cite{fourier}.");
    expect(moved).toContain("\\usepackage{booktabs}");
    expect(moved.match(/%% BEGIN VASK/g)).toHaveLength(3);
  });

  it("replaces one-line bibliography commands in the body by one block", () => {
    const source = "\\documentclass{article}\n\\begin{document}\nHi.\n  \\bibliographystyle{plain}\\bibliography{refs}  \nAfter.\n\\end{document}\n";
    const { text } = applyLayout(source, article, {}, null, ["refs.bib"]);
    expect(text).toContain("Hi.\n%% BEGIN VASK BIBLIOGRAPHY");
    expect(text).toContain("%% END VASK BIBLIOGRAPHY\nAfter.\n\\end{document}\n");
    expect(text.match(/\\bibliography\{/g)).toHaveLength(1);
  });

  it("keeps text beside a replaced \\maketitle and removes a bibliography block when none is rendered", () => {
    const source = "\\documentclass{article}\n\\begin{document}\nLead \\maketitle\nBody.\n\\end{document}";
    const once = applyLayout(source, article, {}, null, ["refs.bib"]).text;
    expect(once).toContain("\\begin{document}\nLead \n%% BEGIN VASK TITLE");
    expect(once).toContain("Body.\n%% BEGIN VASK BIBLIOGRAPHY");
    const without = applyLayout(once, article, {}, null, []).text;
    expect(without).not.toContain("BIBLIOGRAPHY");
    expect(without.endsWith("Body.\n\\end{document}")).toBe(true);
  });

  it("writes a document without a body as its preamble only, and passed metadata replaces what was read", () => {
    const { text } = applyLayout("", ieee, {}, { ...emptyMeta(), title: "Given" }, []);
    expect(text.startsWith("%% Vask preset ")).toBe(true);
    expect(text).toContain("\\title{Given}");
    expect(text).not.toContain("TITLE ");
  });

  it("moves a frontmatter environment's title into the metadata and replaces the environment", () => {
    const source = "\\documentclass{elsarticle}\n\\begin{document}\n\\begin{frontmatter}\n\\title{Front}\n\\begin{keyword} a \\sep b \\end{keyword}\n\\end{frontmatter}\nBody\n\\end{document}\n";
    const { text } = applyLayout(source, layoutOf("elsevier")!, {}, null, []);
    expect(readPreset(text)!.meta).toMatchObject({ title: "Front", keywords: ["a", "b"] });
    expect(text.match(/\\begin\{frontmatter\}/g)).toHaveLength(1);
    expect(text).toContain("%% END VASK TITLE\nBody\n");
  });
});

describe("checkLayout", () => {
  const source = [
    "\\documentclass{article}",
    "\\usepackage{geometry,natbib}",
    "\\begin{document}",
    "\\chapter{One}",
    "\\IEEEPARstart{T}{his} and \\ead{x} % \\ccsdesc{ignored}",
    "\\cite{x}",
    "\\end{document}",
  ].join("\n");

  it("lists its warnings in order, each once", () => {
    const acmAuthor = { ...emptyMeta(), authors: [{ name: "A", affiliation: "Uni", email: "" }, { name: "B", affiliation: "Lab", email: "" }] };
    expect(checkLayout(source, layoutOf("acm")!, {}, { biber: true, bibFiles: [] }, acmAuthor)).toEqual([
      { severity: "warning", message: "ACM has no chapters, so the \\chapter commands in this document won't build." },
      { severity: "warning", message: "acmart doesn't work with the geometry package. Remove it from your preamble." },
      { severity: "warning", message: "\\IEEEPARstart only exists in IEEEtran." },
      { severity: "warning", message: "\\ead only exists in elsarticle." },
      { severity: "warning", message: "ACM needs a country for every affiliation. Add one to each author." },
      { severity: "info", message: "The document cites sources, but the project has no .bib file, so no bibliography is added." },
    ]);
    expect(checkLayout(source, layoutOf("thesis")!, {}, { biber: true, bibFiles: ["r.bib"] }, null).map((w) => w.message)).toEqual([
      "\\IEEEPARstart only exists in IEEEtran.",
      "\\ead only exists in elsarticle.",
    ]);
  });

  it.each([
    ["apa", "APA 7th citations needs Biber, which isn't working on this computer. Switch to its BibTeX version, or reinstall Biber."],
    ["chicago-notes", "Chicago notes needs Biber, which isn't working on this computer. Switch to Chicago author-date citations with BibTeX, or reinstall Biber."],
    ["natbib-authoryear", null],
  ])("warns on the citations option when Biber isn't working (%s)", (citations, message) => {
    const warnings = checkLayout("", article, { citations }, { biber: false, bibFiles: [] }, null);
    expect(warnings.find((warning) => warning.option === "citations")?.message ?? null).toBe(message);
    expect(checkLayout("", article, { citations }, { biber: true, bibFiles: [] }, null)).toEqual([]);
  });
});

describe("starterFiles", () => {
  it("makes main.tex from the seed and a refs.bib whose entry the sentence cites", () => {
    const files = starterFiles(layoutOf("thesis")!, {}, { ...emptyMeta(), title: "T" }, { bibliography: true });
    expect(files.map((file) => file.path)).toEqual(["main.tex", "refs.bib"]);
    const main = files[0]!.contents;
    expect(main).toContain("%% END VASK TITLE\n\\chapter{Introduction}\n\nStart writing here.\n\nCite a source from refs.bib like this~\\cite{knuth1984}.\n\n%% BEGIN VASK BIBLIOGRAPHY");
    expect(files[1]!.contents).toMatch(/^@book\{knuth1984,[\s\S]*year = \{1984\}/);
    expect(starterFiles(article, {}, null, { bibliography: false }).map((file) => file.path)).toEqual(["main.tex"]);
  });
});
