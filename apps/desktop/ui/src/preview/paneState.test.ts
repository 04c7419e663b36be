import { describe, expect, it } from "vitest";
import type { BuildProblem } from "../build";
import { isStale, listedProblems, paneNotice, problemCount, problemPlace, FIX_ERRORS, type NoticeInputs } from "./paneState";

const problem = (severity: BuildProblem["severity"], message: string = severity, file: string | null = "main.tex", line: number | null = 1): BuildProblem => ({
  severity,
  file,
  line,
  message,
  hint: null,
});

const none: NoticeInputs = { hasPdf: false, installHint: false, downloading: false, missing: false, building: false, failure: null, problems: [] };

describe("pane notice", () => {
  it.each([
    ["nothing while the first build runs", { building: true, problems: [problem("error")] }, null],
    ["the install notice first", { installHint: true, downloading: true, failure: "x" }, { kind: "install" }],
    ["Tectonic's first download next", { downloading: true, missing: true, failure: "x" }, { kind: "downloading" }],
    ["the missing packages before a failure", { missing: true, failure: "x" }, { kind: "missing" }],
    ["the failure text before the errors", { failure: "The build was stopped.", problems: [problem("error")] }, { kind: "no-preview", text: "The build was stopped." }],
    ["errors without a PDF ask to fix them", { problems: [problem("warning"), problem("error")] }, { kind: "no-preview", text: FIX_ERRORS }],
    ["warnings alone show nothing", { problems: [problem("warning")] }, null],
    ["a PDF hides every notice", { hasPdf: true, installHint: true, failure: "x" }, null],
  ] as [string, Partial<NoticeInputs>, object | null][])("%s", (_name, inputs, expected) => {
    expect(paneNotice({ ...none, ...inputs })).toEqual(expected);
  });
});

describe("stale PDF", () => {
  it.each([
    ["a failed build over an earlier PDF", {}, { status: "failure" }, true],
    ["a successful build", {}, { status: "success" }, false],
    ["a stopped build", {}, { status: "cancelled" }, false],
    ["a failure without a PDF", null, { status: "failure" }, false],
    ["no build yet", {}, null, false],
  ] as const)("%s: %s", (_name, pdf, lastBuild, stale) => {
    expect(isStale(pdf, lastBuild)).toBe(stale);
  });
});

describe("problems", () => {
  it("lists errors first, then warnings, and never info", () => {
    const listed = listedProblems([problem("warning", "w1"), problem("info", "i"), problem("error", "e1"), problem("error", "e2")]);
    expect(listed.map((p) => p.message)).toEqual(["e1", "e2", "w1"]);
  });

  it.each([
    [[problem("warning"), problem("warning")], { text: "2 warnings", errors: false }],
    [[problem("warning")], { text: "1 warning", errors: false }],
    [[problem("warning"), problem("error"), problem("error")], { text: "2 errors", errors: true }],
    [[problem("error")], { text: "1 error", errors: true }],
    [[problem("info")], null],
  ])("counts %#", (problems, expected) => {
    expect(problemCount(problems)).toEqual(expected);
  });

  it.each([
    ["main.tex", 12, "main.tex:12"],
    ["chapters/a.tex", null, "chapters/a.tex"],
    [null, 3, "Location unknown"],
  ] as const)("the place of %s at %s reads %s", (file, line, text) => {
    expect(problemPlace({ file, line })).toBe(text);
  });
});
