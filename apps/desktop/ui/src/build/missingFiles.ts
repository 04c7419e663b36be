// The package and class files the last build could not find, read from its error messages;
// the missing-package offer asks which TeX packages provide them.

import type { BuildProblem } from "./logParser";

// Any of the quote pairs TeX engines and LaTeX versions use around a file name.
const MISSING_FILE = /File ['\u2018`]([A-Za-z0-9._-]+\.(?:sty|cls))['\u2019] not found/;

/** Unique `.sty` and `.cls` names of the error problems, in character-code order. */
export function findMissingFiles(problems: readonly BuildProblem[]): string[] {
  const names = new Set<string>();
  for (const problem of problems) {
    if (problem.severity !== "error") continue;
    const match = MISSING_FILE.exec(problem.message);
    if (match) names.add(match[1]!);
  }
  return [...names].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}
