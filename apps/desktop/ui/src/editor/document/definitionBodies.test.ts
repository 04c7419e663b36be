import { describe, expect, it } from "vitest";
import { parseOutline } from "../../search/outline";
import { outlineOfText } from "./scanner";
import { createPageHeaderModel, type PageHeaderHost } from "../header/model";
import { latexSupport } from "../grammar/language";
import { parsedState } from "../testing";
import { scanInlineItems } from "../queries/tree";
import { buildVisualItems } from "../visual/model";

// Definition forms as real preambles and templates write them; each body holds structure that
// only a later call makes real.
const forms = [
  ["\\newcommand on one line", "\\newcommand{\\myChapter}[1]{\\chapter{#1}\\addcontentsline{toc}{chapter}{#1}}"],
  ["\\newcommand over several lines", "\\newcommand{\\myChapter}[1]{%\n  \\cleardoublepage\n  \\chapter*{#1}%\n  \\chapter{#1}%\n}"],
  ["\\renewcommand* with an optional argument", "\\renewcommand*\\myChapter[2][x]{\\chapter{#2}}"],
  ["an optional default holding a bracket", "\\newcommand{\\myChapter}[2][{a]b}]{\\chapter{#2}}"],
  ["\\providecommand with nested braces", "\\providecommand{\\myChapter}[1]{{\\bfseries\\chapter{#1}}}"],
  ["\\DeclareRobustCommand", "\\DeclareRobustCommand{\\myChapter}[1]{\\chapter{#1}}"],
  ["\\NewDocumentCommand", "\\NewDocumentCommand{\\myChapter}{m}{\\chapter{#1}}"],
  ["\\NewDocumentCommand over several lines", "\\NewDocumentCommand\\myChapter{ O{x} m }\n{\n  \\chapter{#2}\n}"],
  ["\\def with parameter text", "\\def\\myChapter#1{\\chapter{#1}}"],
  ["\\long\\def with a delimited parameter", "\\long\\def\\myChapter#1\\par{\\section{#1}}"],
  ["\\newenvironment", "\\newenvironment{intro}[1]{\\section{#1}}{\\par}"],
  ["\\NewDocumentEnvironment", "\\NewDocumentEnvironment{intro}{m}{\\section{#1}}{}"],
] as const;

const where = [
  ["preamble", (form: string) => `\\documentclass{report}\n${form}\n\\begin{document}\n\\chapter{Real chapter}\nText.\n\\end{document}\n`],
  ["body", (form: string) => `\\documentclass{report}\n\\begin{document}\n${form}\n\\chapter{Real chapter}\nText.\n\\end{document}\n`],
] as const;

const cases = forms.flatMap(([name, form]) => where.map(([place, wrap]) => [name, place, wrap(form)] as const));

describe("a definition's body is not the document's structure", () => {
  it.each(cases)("%s in the %s: the sidebar outline and the scanner's contents", (_name, _place, text) => {
    expect(parseOutline(text).headings.map((heading) => heading.title)).toEqual(["Real chapter"]);
    expect(outlineOfText("main.tex", text).contents.map((entry) => entry.title)).toEqual(["Real chapter"]);
  });

  // What the rendered modes draw as headings: Blocks mode's inline scan and Visual mode's model.
  it.each(forms)("%s in the body: no heading drawn in Blocks or Visual mode", (_name, form) => {
    const text = `\\documentclass{report}\n\\begin{document}\n${form}\n\n\\chapter{Real chapter}\nText.\n\\end{document}\n`;
    const state = parsedState({ doc: text, extensions: latexSupport() });
    const headings = scanInlineItems(state).flatMap((item) => (item.kind === "heading" ? [text.slice(item.contentFrom, item.contentTo)] : []));
    expect(headings).toEqual(["Real chapter"]);
    const drawn = buildVisualItems(state).flatMap((item) => (item.kind === "wrap" && item.level !== null ? [text.slice(item.contentFrom, item.contentTo)] : []));
    expect(drawn).toEqual(["Real chapter"]);
  });

  const host: PageHeaderHost = { path: () => "main.tex", definitions: () => null, bibFiles: () => [], openDocument() {}, openDefinition() {}, editDefinition() {} };
  it.each([
    ["\\newcommand", "\\newcommand{\\settitle}[1]{\\title{#1}}\n\\newcommand{\\setauthor}[1]{\\author{#1}}", "", ""],
    ["\\def", "\\def\\settitle#1{\\title{#1}}\n\\title{Real}\n\\author{Ann}", "Real", "Ann"],
    ["\\NewDocumentCommand", "\\NewDocumentCommand\\setauthor{m}{\\author{#1}}\n\\author{Ann}", "", "Ann"],
  ])("the page header reads no title from a %s body", (_name, preamble, title, authors) => {
    const info = createPageHeaderModel(host).read(`\\documentclass{article}\n${preamble}\n\\begin{document}\n\\maketitle\n\\end{document}\n`)!;
    expect([info.title, info.authors]).toEqual([title, authors]);
  });
});
