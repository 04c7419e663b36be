// The problems list of one accepted build result: the parsed log with hints, plus the notes
// the log itself cannot give (a Tectonic stand-in, a failure that left no error in the log).

import { failureCauses } from "./failureCauses";
import { collectDefinedCommands, collectReferences, hintForProblem, type ProjectReferences } from "./hints";
import type { LogPathContext } from "./logPath";
import { parseBuildLog, type BuildProblem } from "./logParser";
import type { CompileResult } from "../bridge";
import type { TexEngine } from "./engine";

export interface ProblemSources {
  context: LogPathContext;
  /** Project-relative paths of every file of the project. */
  projectFiles: ReadonlySet<string>;
  /** Current texts of the open buffers, in buffer order. */
  bufferTexts: readonly string[];
  /** The engine chosen for the latest request. */
  engine: TexEngine;
  /** Labels and citation keys of the project's files as last read; the open buffers are added. */
  references?: ProjectReferences | null;
}


// Files of the build folder come from a step of the build, not from the user's hand: the
// cause lies in what that step read.
const BUILD_OUTPUTS: [RegExp, string][] = [
  [/\.bbl$/, "BibTeX or Biber wrote this file from the bibliography: look at the entry it comes from in the .bib file."],
  [/\.ind$/, "makeindex wrote this file from the \\index entries of the sources: look at the entry it comes from."],
  [/\.gls$|\.nls$/, "The glossary tool wrote this file from the entries of the sources: look at the entry it comes from."],
  [/\.(toc|lof|lot)$/, "The previous run wrote this list from the headings and captions of the sources: look at the one it comes from."],
  [/\.vrb$/, "Beamer wrote this file from the verbatim text of a fragile frame: look at the frame it comes from."],
  [/\.aux$/, "The previous run wrote this file from the sources (labels, citations, headings): look at what it comes from."],
];

function outputHint(file: string): string | null {
  if (!file.startsWith(".vask/build/")) return null;
  return BUILD_OUTPUTS.find(([pattern]) => pattern.test(file))?.[1] ?? null;
}

export function assembleProblems(result: CompileResult, sources: ProblemSources): BuildProblem[] {
  const defined = sources.bufferTexts.flatMap(collectDefinedCommands);
  const parsed = parseBuildLog(result.log, sources.context, sources.projectFiles);
  let references: ProjectReferences | null = null;
  if (sources.references) {
    const known = { labels: new Set(sources.references.labels), keys: new Set(sources.references.keys) };
    for (const text of sources.bufferTexts) collectReferences(text, known);
    references = known;
  }
  const stoppedEarly = result.status !== "success" || parsed.some((problem) => problem.severity === "error");
  const problems = parsed.map((problem) => ({
    ...problem,
    hint: hintForProblem(problem, defined, { references, stoppedEarly }),
  }));

  for (const problem of problems) {
    const made = problem.file === null ? null : outputHint(problem.file);
    if (made) problem.hint = problem.hint === null ? { text: made } : { ...problem.hint, text: `${made} ${problem.hint.text}` };
  }

  if (result.backend === "tectonic" && sources.engine !== "xelatex") {
    const engine = sources.engine === "lualatex" ? "LuaLaTeX" : "pdfLaTeX";
    problems.push({
      severity: "warning",
      file: null,
      line: null,
      message: `This document is set up for ${engine}, but only Tectonic is available.`,
      hint: { text: "Tectonic runs XeTeX, so some packages behave differently. Install TeX Live for the exact output." },
    });
  }

  const showsPdf = result.status === "success" && result.pdf !== null;
  if (!showsPdf && !problems.some((problem) => problem.severity === "error")) {
    problems.unshift(...failureCauses(result.log, result.console, sources.context));
  }
  return problems;
}
