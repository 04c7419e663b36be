import { describe, expect, it } from "vitest";
import { fixtureText } from "./fixtures/load";
import { makeLogPathContext } from "./logPath";
import { parseBuildLog, type BuildProblem } from "./logParser";
import { findMissingFiles } from "./missingFiles";

const problem = (severity: BuildProblem["severity"], message: string): BuildProblem => ({
  severity,
  file: null,
  line: null,
  message,
  hint: null,
});

describe("findMissingFiles", () => {
  it("finds the package a real build could not load", () => {
    const context = makeLogPathContext("/tmp/vask-demo/missing", "/tmp/vask-demo/missing/.vask/shadow", "main.tex", []);
    const problems = parseBuildLog(fixtureText("logs/latexmk-missing-package.log"), context, new Set(["main.tex"]));
    expect(findMissingFiles(problems)).toEqual(["nosuchpkg.sty"]);
  });

  it.each<[string, BuildProblem[], string[]]>([
    [
      "errors only, unique and sorted",
      [
        problem("error", "LaTeX Error: File ‘tikz-cd.sty’ not found."),
        problem("error", "LaTeX Error: File 'a.sty' not found."),
        problem("error", "LaTeX Error: File `a.sty' not found."),
        problem("warning", "File ‘b.sty’ not found."),
      ],
      ["a.sty", "tikz-cd.sty"],
    ],
    ["a class", [problem("error", "LaTeX Error: File ‘ieeeconf.cls’ not found.")], ["ieeeconf.cls"]],
    [
      "no .tex files and no names with spaces",
      [problem("error", "LaTeX Error: File ‘nothere.tex’ not found."), problem("error", "File ‘my pkg.sty’ not found.")],
      [],
    ],
  ])("collects %s", (_name, problems, expected) => {
    expect(findMissingFiles(problems)).toEqual(expected);
  });
});
