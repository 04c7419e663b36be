import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it, vi } from "vitest";
import type { DefinitionsMap, MacroDefinition } from "../definitions/scan";
import { applyLayout, defaultValues, emptyTitleMeta, layoutOf, readPreset, type DocumentMeta } from "../../layout";
import { approximateText, bibliographyTitle, createPageHeaderModel, escapeHeaderText, plainValue, type PageHeaderHost } from "./model";

const lines = (...rows: string[]) => rows.join("\n");
const day = new Date(2026, 11, 28);

function host(over: Partial<PageHeaderHost> = {}): PageHeaderHost {
  return {
    path: () => "main.tex",
    definitions: () => null,
    bibFiles: () => [],
    openDocument: vi.fn(),
    openDefinition: vi.fn(),
    editDefinition: vi.fn(),
    today: () => day,
    ...over,
  };
}

const doc = (preamble: string, body = "\\maketitle\nText.") =>
  lines("\\documentclass[a4paper,11pt]{article}", "\\usepackage{lmodern}", "\\usepackage{booktabs}", preamble, "\\begin{document}", body, "\\end{document}");

describe("reading the page header", () => {
  it("reads title, authors, date and the layout chips", () => {
    const info = createPageHeaderModel(host()).read(doc(lines("\\title{A \\& B}", "\\author{Ann \\and Bob}")))!;
    expect(info).toMatchObject({
      title: "A & B", authors: "Ann, Bob", date: "December 28, 2026", abstract: null,
      chips: ["Article class", "A4 · 11 pt · Latin Modern", "2 packages"],
      editable: { title: true, authors: true, date: true, abstract: false },
    });
  });

  it.each([
    ["\\author{Ann\\thanks{x} \\and Bob}", "authors", "Ann, Bob", false],
    ["\\title{\\textbf{Bold} title}", "title", "Bold title", false],
    ["\\date{\\today}", "date", "December 28, 2026", true],
    ["\\date{Spring 2026}", "date", "Spring 2026", true],
    ["% \\title{Old}\n\\title{New}", "title", "New", true],
  ] as const)("reads %j", (preamble, field, shown, editable) => {
    const info = createPageHeaderModel(host()).read(doc(preamble))!;
    expect(info[field]).toBe(shown);
    expect(info.editable[field]).toBe(editable);
  });

  it("is null without a preamble", () => {
    expect(createPageHeaderModel(host()).read("Just text.")).toBeNull();
  });

  it("follows a title macro to its definition in another file", () => {
    const definitions: DefinitionsMap = new Map([["thetitle", { name: "thetitle", body: "Far away", arity: 0, path: "meta.tex", offset: 20, line: 3 } as MacroDefinition]]);
    const editDefinition = vi.fn();
    const model = createPageHeaderModel(host({ definitions: () => definitions, editDefinition }));
    const text = doc("\\title{\\thetitle}", "Text.");
    const info = model.read(text)!;
    expect(info.title).toBe("Far away");
    expect(info.sources).toEqual({ title: { macro: "thetitle", path: "meta.tex", line: 3 } });
    expect(info.hidden).toEqual(["date"]);
    expect(model.write(text, "title", "Near & here")).toBeNull();
    expect(editDefinition).toHaveBeenCalledWith(definitions.get("thetitle"), "Near \\& here");
  });

  it("rewrites a title macro defined in the same file", () => {
    const text = doc("\\newcommand{\\thetitle}{Old}\n\\title{\\thetitle}");
    const written = createPageHeaderModel(host()).write(text, "title", "New")!;
    expect(written).toContain("\\newcommand{\\thetitle}{New}");
  });
});

describe("a preamble that reads its title page in from other files", () => {
  const thesis = resolve(__dirname, "../../../../../../tests/fixtures/papers/thesis");
  const main = readFileSync(resolve(thesis, "main.tex"), "utf8");
  const config = readFileSync(resolve(thesis, "config.tex"), "utf8");
  const files: Record<string, string> = { "config.tex": config, "meta.tex": "\\title{\\textbf{Bold}}\n\\usepackage{amsmath}" };
  const included = (argument: string) => {
    const path = argument.endsWith(".tex") ? argument : `${argument}.tex`;
    return files[path] === undefined ? null : { path, text: files[path]! };
  };

  it("shows the thesis's title, author and packages from its configuration file, read-only", () => {
    const openFile = vi.fn();
    const model = createPageHeaderModel(host({ included, openFile }));
    const info = model.read(main)!;
    expect(info).toMatchObject({
      title: "Rivers of the Northern Plains", authors: "Alex Example", date: "June 2026",
      chips: ["KOMA report class", "11 pt · Computer Modern", "5 packages"],
      editable: { title: false, authors: false, date: false },
      sources: { title: { path: "config.tex", line: 7 }, authors: { path: "config.tex", line: 8 }, date: { path: "config.tex", line: 9 } },
    });
    expect(info.hidden).toBeUndefined();
    expect(model.write(main, "title", "Other")).toBeNull();
    model.openSource(info.sources!.title!);
    expect(openFile).toHaveBeenCalledWith("config.tex", 7);
  });

  it.each([
    ["the root's own command wins", "\\input{meta}\n\\title{Own}", "Own", true, undefined],
    ["a commented-out input is not read", "% \\input{meta}", "", true, undefined],
    ["a missing file is left out", "\\input{gone}", "", true, undefined],
    ["an included title keeps the approximate text", "\\include{meta}", "Bold", false, { path: "meta.tex", line: 1 }],
  ] as const)("%s", (_, preamble, title, editable, source) => {
    const info = createPageHeaderModel(host({ included })).read(doc(preamble))!;
    expect(info.title).toBe(title);
    expect(info.editable.title).toBe(editable);
    expect(info.sources?.title).toEqual(source);
  });
});

describe("writing the page header", () => {
  const model = createPageHeaderModel(host());
  it.each([
    ["authors", "\\author{Ann \\and Bob}", "Ann, Bob, Cy", "\\author{Ann \\and Bob \\and Cy}"],
    ["title", "\\title{Old}", "50% done", "\\title{50\\% done}"],
    ["title", "\\author{Ann}", "New", "\\title{New}\n\\author{Ann}"],
    ["date", "\\title{T}", "Spring", "\\title{T}\n\\date{Spring}"],
    ["date", "\\date{Old}", "", "\\date{}"],
  ] as const)("writes %s %j as %j", (field, preamble, value, expected) => {
    expect(model.write(doc(preamble), field, value)).toBe(doc(expected));
  });

  it("removes a command's line when the value is empty", () => {
    expect(model.write(doc("\\title{Old}\n\\author{Ann}"), "title", " ")).toBe(doc("\\author{Ann}"));
  });

  it("adds \\maketitle after \\begin{document} when a title is set", () => {
    const text = model.write(doc("", "Text."), "title", "T")!;
    expect(text).toContain("\\title{T}\n\\begin{document}\n\\maketitle\nText.");
  });

  it("leaves the text alone when today's date is written back", () => {
    const text = doc("\\title{T}");
    expect(model.write(text, "date", "December 28, 2026")).toBe(text);
    expect(model.write(text, "abstract", "x")).toBeNull();
  });
});

describe("text rules", () => {
  it("escapes in one pass, so inserted braces stay", () => {
    expect(escapeHeaderText(" a\\b {c} ~ ^ & ")).toBe("a\\textbackslash{}b \\{c\\} \\textasciitilde{} \\textasciicircum{} \\&");
    expect(plainValue(escapeHeaderText("a\\b {c} ~ ^ & % $ # _"))).toBe("a\\b {c} ~ ^ & % $ # _");
    expect(plainValue("$x$")).toBeNull();
  });

  it("approximates LaTeX as text", () => {
    expect(approximateText("Ann\\thanks{Uni {A}} \\\\[2pt] \\emph{Bob}~Smith,, ")).toBe("Ann, Bob Smith");
  });

  it.each([
    ["\\printbibliography[title={Works, cited}]", "Works, cited"],
    ["\\printbibliography[heading=bibintoc,title=Sources]", "Sources"],
    ["\\printbibliography[title={}]", null],
    ["\\printbibliography", null],
  ])("reads the title of %j", (text, title) => {
    expect(bibliographyTitle(text)).toBe(title);
  });
});

describe("the page header of a preset document", () => {
  const make = (meta: Partial<DocumentMeta>) =>
    applyLayout(lines("\\documentclass{article}", "\\begin{document}", "Text.", "\\end{document}", ""), layoutOf("article")!, { ...defaultValues(layoutOf("article")!), paper: "letter", size: "12" }, { ...emptyTitleMeta(), ...meta }, []).text;
  const model = () => createPageHeaderModel(host());

  it("reads the stored title page and the preset's chips", () => {
    const text = make({ title: "Rods \\& cones", authors: [{ name: "Ann", affiliation: "Uni", email: "" }, { name: "Bob", affiliation: "", email: "" }], abstract: "Short." });
    expect(model().read(text)).toMatchObject({
      title: "Rods & cones", authors: "Ann, Bob", date: "December 28, 2026", abstract: "Short.",
      editable: { title: true, authors: true, date: true, abstract: true },
    });
    expect(model().read(text)!.chips.slice(0, 2)).toEqual([`${layoutOf("article")!.name} layout`, "US Letter · 12 pt · Latin Modern"]);
  });

  it.each([
    ["title", "A & B", (meta: DocumentMeta) => meta.title, "A \\& B"],
    ["abstract", "Fifty % more", (meta: DocumentMeta) => meta.abstract, "Fifty \\% more"],
    ["date", "December 28, 2026", (meta: DocumentMeta) => meta.date, ""],
    ["date", "Spring", (meta: DocumentMeta) => meta.date, "Spring"],
  ] as const)("writes the %s into the stored metadata and the title region", (field, value, stored, expected) => {
    const next = model().write(make({ title: "Old" }), field, value)!;
    expect(stored(readPreset(next)!.meta)).toBe(expected);
    if (field === "title") expect(next).toContain("A \\& B");
  });

  it("keeps each author's affiliation by position and drops blank names", () => {
    const text = make({ authors: [{ name: "Ann", affiliation: "Uni", email: "a@x" }] });
    const next = model().write(text, "authors", "Eve, , Bob")!;
    expect(readPreset(next)!.meta.authors).toEqual([
      { name: "Eve", affiliation: "Uni", email: "a@x" },
      { name: "Bob", affiliation: "", email: "" },
    ]);
  });
});
