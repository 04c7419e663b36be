import { describe, expect, it } from "vitest";
import { fixtureText } from "./fixtures/load";
import { makeLogPathContext } from "./logPath";
import { assembleProblems, type ProblemSources } from "./problems";
import type { CompileResult } from "../bridge";

function result(extra: Partial<CompileResult>): CompileResult {
  return {
    status: "success",
    build: 1,
    durationMs: 10,
    log: "",
    console: "",
    shadowDir: "/tmp/vask-demo/errors/.vask/shadow",
    pdf: "main.preview.pdf",
    synctex: null,
    preambleCached: false,
    backend: "latexmk",
    aliases: [],
    ...extra,
  };
}

const sources: ProblemSources = {
  context: makeLogPathContext("/tmp/vask-demo/errors", "/tmp/vask-demo/errors/.vask/shadow", "main.tex", []),
  projectFiles: new Set(["main.tex", "notes.sty", "chapters/intro.tex", "chapters/deeper.tex"]),
  bufferTexts: [],
  engine: "pdflatex",
};

describe("assembleProblems", () => {
  it("proposes commands the open buffers define", () => {
    const log = fixtureText("logs/pdflatex-errors.log");
    const withBuffer = assembleProblems(result({ status: "failure", pdf: null, log }), {
      ...sources,
      bufferTexts: ["\\documentclass{article}", fixtureText("sources/errors/main.tex")],
    });
    const mycmnd = withBuffer.find((p) => p.command === "\\mycmnd");
    expect(mycmnd?.hint).toEqual({
      text: "\\mycmnd isn't defined. You probably meant \\mycmd.",
      replace: { from: "\\mycmnd", to: "\\mycmd" },
    });
    const withoutBuffer = assembleProblems(result({ status: "failure", pdf: null, log }), sources);
    expect(withoutBuffer.find((p) => p.command === "\\mycmnd")?.hint?.replace).toBeUndefined();
  });

  it.each<[string, Partial<CompileResult>, string | null]>([
    [
      "a failed build whose log has only warnings",
      {
        status: "failure",
        pdf: null,
        log: fixtureText("logs/latexmk-bibtex.log"),
        console: fixtureText("logs/latexmk-missing-package.console.txt"),
      },
      "./main.tex:4: ==> Fatal error occurred, no output PDF file produced! Transcript written on /tmp/vask-demo/missing/.vask/build/main.log. ! LaTeX Error: File `nosuchpkg.sty' not found.",
    ],
    ["a failed build with an empty console", { status: "failure", pdf: null, log: "x", console: " \n" }, "The build failed without an error in the log."],
    ["a failed build without a log", { status: "failure", pdf: null, console: "Latexmk: Errors, so I did not complete making targets\n" }, "The build wrote no log."],
    ["a success without a PDF", { status: "success", pdf: null, log: "x", console: "done\n" }, "done"],
    ["a success with a PDF", { status: "success", log: fixtureText("logs/latexmk-bibtex.log") }, null],
    ["a failure whose log has an error", { status: "failure", pdf: null, log: fixtureText("logs/latexmk-undefined.log"), console: "x" }, null],
  ])("puts a fallback error first for %s", (_name, extra, fallback) => {
    const problems = assembleProblems(result(extra), sources);
    if (fallback === null) {
      expect(problems.some((p) => p.file === null && p.line === null && p.severity === "error")).toBe(false);
    } else {
      expect(problems[0]).toEqual({ severity: "error", file: null, line: null, message: fallback, hint: null });
    }
  });

  it.each<[string, string, string]>([
    ["BibTeX, in TeX's quotes", "latexmk-bibtex.log", "No bibliography entry has the key nobody2000."],
    ["biblatex, in straight quotes", "latexmk-biber.log", "No bibliography entry has the key nobody2000."],
  ])("explains an undefined citation of %s", (_name, log, hint) => {
    const references = { labels: new Set<string>(), keys: new Set(["knuth1984"]) };
    const problems = assembleProblems(result({ log: fixtureText(`logs/${log}`) }), { ...sources, references });
    expect(problems.find((p) => p.message.startsWith("Citation"))?.hint).toEqual({ text: hint });
  });

  it.each<[string, string, string, string]>([
    ["a bibliography", "/tmp/vask-demo/errors/.vask/build/main.bbl:12: Missing $ inserted.", ".vask/build/main.bbl", "BibTeX or Biber"],
    ["an index", "/tmp/vask-demo/errors/.vask/build/main.ind:3: Missing $ inserted.", ".vask/build/main.ind", "makeindex"],
    ["a table of contents", "/tmp/vask-demo/errors/.vask/build/main.toc:2: Missing $ inserted.", ".vask/build/main.toc", "The previous run"],
    ["an included chapter's aux file", "/tmp/vask-demo/errors/.vask/build/chapters/one.aux:1: Undefined control sequence.", ".vask/build/chapters/one.aux", "The previous run"],
  ])("says which step made %s that a problem points into", (_name, log, file, step) => {
    const [problem] = assembleProblems(result({ status: "failure", pdf: null, log }), sources);
    expect(problem?.file).toBe(file);
    expect(problem?.line).toBe(Number(log.split(":")[1]));
    expect(problem?.hint?.text.startsWith(step)).toBe(true);
  });

  it("says that a fragile frame's verbatim file comes from beamer", () => {
    const log = fixtureText("logs/latexmk-fragile.log");
    const fragile = { ...sources, context: makeLogPathContext("/tmp/vask-demo/fragile", "/tmp/vask-demo/fragile/.vask/shadow", "main.tex", []) };
    const [problem] = assembleProblems(result({ status: "failure", pdf: null, log }), fragile);
    expect(problem).toMatchObject({ file: ".vask/build/main.vrb", line: 5, message: "Undefined control sequence." });
    expect(problem?.hint?.text.startsWith("Beamer wrote this file")).toBe(true);
  });

  it.each<[string, ProblemSources["engine"], string | null]>([
    ["pdflatex", "pdflatex", "pdfLaTeX"],
    ["lualatex", "lualatex", "LuaLaTeX"],
    ["xelatex", "xelatex", null],
  ])("notes a Tectonic build of a %s document", (_name, engine, shown) => {
    const problems = assembleProblems(result({ backend: "tectonic" }), { ...sources, engine });
    const note = {
      severity: "warning",
      file: null,
      line: null,
      message: `This document is set up for ${shown}, but only Tectonic is available.`,
      hint: { text: "Tectonic runs XeTeX, so some packages behave differently. Install TeX Live for the exact output." },
    };
    expect(problems).toEqual(shown === null ? [] : [note]);
  });
});

describe("reference and citation hints", () => {
  const errors = fixtureText("sources/errors/main.tex");
  const hints = (problems: ReturnType<typeof assembleProblems>) =>
    Object.fromEntries(problems.filter((p) => /^(Reference|Citation) /.test(p.message)).map((p) => [p.message.split(" ")[1], p.hint?.text ?? null]));

  it.each<[string, Partial<CompileResult>, Partial<ProblemSources>, Record<string, string | null>]>([
    [
      "a run that stopped on errors, the label in an open file",
      { status: "failure", pdf: null, log: fixtureText("logs/pdflatex-errors.log") },
      { bufferTexts: [errors], references: { labels: new Set(), keys: new Set() } },
      {
        "‘sec:intro’": "This run stopped early, so references may be settled by the next complete run.",
        "‘sec:missing’": "There's no \\label{sec:missing} in the document.",
        "‘sec:nope’": "There's no \\label{sec:nope} in the document.",
      },
    ],
    [
      "a run that stopped on errors, the project's files not read yet",
      { status: "failure", pdf: null, log: fixtureText("logs/pdflatex-errors.log") },
      {},
      {
        "‘sec:intro’": "This run stopped early, so references may be settled by the next complete run.",
        "‘sec:missing’": "This run stopped early, so references may be settled by the next complete run.",
        "‘sec:nope’": "This run stopped early, so references may be settled by the next complete run.",
      },
    ],
    [
      "a complete run, the key in no .bib file",
      { log: fixtureText("logs/latexmk-bibtex.log") },
      { references: { labels: new Set(), keys: new Set(["knuth1984"]) } },
      { "‘nobody2000’": "No bibliography entry has the key nobody2000." },
    ],
    [
      "a complete run, the key in a .bib file",
      { log: fixtureText("logs/latexmk-bibtex.log") },
      { references: { labels: new Set(), keys: new Set(["nobody2000"]) } },
      { "‘nobody2000’": "The bibliography has the key nobody2000, so the next complete run may settle this citation." },
    ],
    [
      "a complete run, the key a \\bibitem of an open file",
      { log: fixtureText("logs/latexmk-bibtex.log") },
      { bufferTexts: ["\\begin{thebibliography}{9}\n\\bibitem[K]{nobody2000} A.\n\\end{thebibliography}"], references: { labels: new Set(), keys: new Set() } },
      { "‘nobody2000’": "The bibliography has the key nobody2000, so the next complete run may settle this citation." },
    ],
    ["a complete run, the project's files not read yet", { log: fixtureText("logs/latexmk-bibtex.log") }, {}, { "‘nobody2000’": null }],
  ])("states only what the project's files show: %s", (_name, extra, given, expected) => {
    expect(hints(assembleProblems(result(extra), { ...sources, ...given }))).toEqual(expected);
  });
});
