// What the preview pane shows for the build's state: the notice while there is no PDF, whether
// the PDF on screen is stale, the problems it lists and the words of its labels.
import type { BuildProblem } from "../build";
import type { LastBuild } from "../build";

export type PaneNotice =
  | { kind: "install" }
  | { kind: "downloading" }
  | { kind: "missing" }
  | { kind: "no-preview"; text: string }
  | null;

export const FIX_ERRORS = "Fix the errors to build the first PDF.";

export interface NoticeInputs {
  hasPdf: boolean;
  installHint: boolean;
  downloading: boolean;
  missing: boolean;
  building: boolean;
  failure: string | null;
  problems: readonly BuildProblem[];
}

/** The notice over the empty page area; null while a PDF is shown or nothing is to say. */
export function paneNotice(inputs: NoticeInputs): PaneNotice {
  if (inputs.hasPdf) return null;
  if (inputs.installHint) return { kind: "install" };
  if (inputs.downloading) return { kind: "downloading" };
  if (inputs.missing) return { kind: "missing" };
  if (!inputs.building && inputs.failure) return { kind: "no-preview", text: inputs.failure };
  if (!inputs.building && inputs.problems.some((problem) => problem.severity === "error")) return { kind: "no-preview", text: FIX_ERRORS };
  return null;
}

/** The PDF on screen is from an earlier build when the last one failed. */
export function isStale(pdf: unknown, lastBuild: Pick<LastBuild, "status"> | null): boolean {
  return pdf !== null && lastBuild !== null && lastBuild.status === "failure";
}

/** Errors in list order, then warnings; "info" problems are never listed. */
export function listedProblems(problems: readonly BuildProblem[]): BuildProblem[] {
  return [...problems.filter((problem) => problem.severity === "error"), ...problems.filter((problem) => problem.severity === "warning")];
}

export function problemCount(problems: readonly BuildProblem[]): { text: string; errors: boolean } | null {
  const errors = problems.filter((problem) => problem.severity === "error").length;
  const warnings = problems.filter((problem) => problem.severity === "warning").length;
  if (errors > 0) return { text: `${errors} ${errors === 1 ? "error" : "errors"}`, errors: true };
  if (warnings > 0) return { text: `${warnings} ${warnings === 1 ? "warning" : "warnings"}`, errors: false };
  return null;
}

export function problemPlace(problem: Pick<BuildProblem, "file" | "line">): string {
  if (!problem.file) return "Location unknown";
  return problem.line === null ? problem.file : `${problem.file}:${problem.line}`;
}

export const pageCountLabel = (pages: number) => `${pages} ${pages === 1 ? "page" : "pages"}`;
