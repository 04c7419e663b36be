import { describe, expect, it } from "vitest";
import { fixtureText } from "./fixtures/load";
import { makeLogPathContext, resolveLogPath, type LogPathContext } from "./logPath";
import { parseBuildLog, type BuildProblem } from "./logParser";

// The folders the fixture logs were built in (see fixtures/README.md).
function demoContext(name: string, aliases: { path: string; file: string }[] = []): LogPathContext {
  const dir = `/tmp/vask-demo/${name}`;
  return makeLogPathContext(dir, `${dir}/.vask/shadow`, "main.tex", aliases);
}

const errorsFiles = new Set(["main.tex", "notes.sty", "chapters/intro.tex", "chapters/deeper.tex"]);

type Row = [BuildProblem["severity"], string | null, number | null, string];

function rows(problems: BuildProblem[]): Row[] {
  return problems.map((p) => [p.severity, p.file, p.line, p.message]);
}

describe("parseBuildLog on real logs", () => {
  const everyError: Row[] = [
    ["error", "main.tex", 6, "Undefined control sequence."],
    ["info", "chapters/intro.tex", 2, "Overfull hbox (131.42813pt too wide)"],
    ["warning", "chapters/deeper.tex", 1, "Reference ‘sec:nope’ on page 1 undefined."],
    ["error", "chapters/deeper.tex", 2, "Missing $ inserted."],
    ["error", "chapters/deeper.tex", 3, "Missing $ inserted."],
    ["error", "chapters/intro.tex", 5, "Undefined control sequence."],
    ["warning", "main.tex", 8, "A note is still open: check the numbers please resolve it."],
    ["error", "main.tex", 9, "Undefined control sequence."],
    ["info", "main.tex", 9, "Font shape ‘OT1/cmr/bx/sc’ undefined (Font) using ‘OT1/cmr/bx/n’ instead."],
    ["warning", "main.tex", 10, "Reference ‘sec:missing’ on page 1 undefined."],
    ["warning", "main.tex", 10, "Reference ‘sec:intro’ on page 1 undefined."],
    ["error", "main.tex", 13, "LaTeX Error: \\begin{itemize} on input line 11 ended by \\end{enumerate}."],
    ["info", "main.tex", null, "Some font shapes were not available, defaults substituted."],
  ];

  it.each<[string, string, Set<string>, LogPathContext, Row[]]>([
    [
      "latexmk stopping at the first undefined command",
      "latexmk-undefined.log",
      errorsFiles,
      demoContext("errors"),
      [["error", "main.tex", 6, "Undefined control sequence."]],
    ],
    ["pdflatex going on past every error, with nested inputs", "pdflatex-errors.log", errorsFiles, demoContext("errors"), everyError],
    // The "!" form takes the file from the stack and the line from the context line.
    ["the same document without file-line errors", "pdflatex-plain-errors.log", errorsFiles, demoContext("errors"), everyError],
    [
      "a missing package, with the emergency stop in file-line form",
      "latexmk-missing-package.log",
      new Set(["main.tex"]),
      demoContext("missing"),
      [["error", "main.tex", 4, "LaTeX Error: File ‘nosuchpkg.sty’ not found."]],
    ],
    [
      "a missing package, with the emergency stop in ! form",
      "pdflatex-plain-missing-package.log",
      new Set(["main.tex"]),
      demoContext("missing"),
      [["error", "main.tex", 4, "LaTeX Error: File ‘nosuchpkg.sty’ not found."]],
    ],
    [
      "a missing input file",
      "latexmk-missing-file.log",
      new Set(["main.tex"]),
      demoContext("missingfile"),
      [["error", "main.tex", 4, "LaTeX Error: File ‘nothere.tex’ not found."]],
    ],
    [
      "an error whose message goes on over a second line",
      "latexmk-unicode.log",
      new Set(["main.tex"]),
      demoContext("unicode"),
      [["error", "main.tex", 4, "LaTeX Error: Unicode character ≠ (U+2260) not set up for use with LaTeX."]],
    ],
    [
      "the same error in ! form",
      "pdflatex-plain-unicode.log",
      new Set(["main.tex"]),
      demoContext("unicode"),
      [["error", "main.tex", 4, "LaTeX Error: Unicode character ≠ (U+2260) not set up for use with LaTeX."]],
    ],
    [
      "a package error whose second line carries the package's prefix",
      "latexmk-babel-option.log",
      new Set(["main.tex"]),
      demoContext("babel-option"),
      [
        [
          "error",
          null,
          4357,
          "Package babel Error: Unknown option 'foo'. Either you misspelled it or the language definition file foo.ldf was not found.",
        ],
      ],
    ],
    [
      "a biber build with an unknown key (the warning inside the .bbl names the build copy)",
      "latexmk-biber.log",
      new Set(["main.tex", "refs.bib"]),
      demoContext("biber"),
      [
        [
          "warning",
          ".vask/build/main.bbl",
          null,
          "The following entry could not be found in the database: nobody2000 Please verify the spelling and rerun LaTeX afterwards.",
        ],
        ["warning", "main.tex", 7, "Citation 'nobody2000' on page 1 undefined."],
      ],
    ],
    [
      "a bibtex build with an unknown key and the closing rerun notes",
      "latexmk-bibtex.log",
      new Set(["main.tex", "refs.bib"]),
      demoContext("natbib"),
      [["warning", "main.tex", 6, "Citation ‘nobody2000’ on page 1 undefined."]],
    ],
    [
      "a warm build, whose body is read from /dev/stdin",
      "warm.log",
      new Set(["main.tex", "part.tex"]),
      demoContext("warm", [{ path: "/dev/stdin", file: "main.tex" }]),
      [
        ["error", "main.tex", 5, "Undefined control sequence."],
        ["info", "part.tex", 1, "Overfull hbox (101.6308pt too wide)"],
      ],
    ],
    [
      "an overfull line whose excerpt holds unbalanced parentheses",
      "pdflatex-box-excerpt.log",
      new Set(["main.tex", "chapters/one.tex"]),
      demoContext("boxes"),
      [
        ["info", "chapters/one.tex", 1, "Overfull hbox (103.1642pt too wide)"],
        ["warning", "chapters/one.tex", 3, "Reference ‘missing’ on page 1 undefined."],
        ["error", "chapters/one.tex", 5, "Undefined control sequence."],
      ],
    ],
  ])("reads %s", (_name, log, files, context, expected) => {
    expect(rows(parseBuildLog(fixtureText(`logs/${log}`), context, files))).toEqual(expected);
  });

  it("reads the offending command of file-line errors only", () => {
    const commands = (log: string) =>
      parseBuildLog(fixtureText(`logs/${log}`), demoContext("errors"), errorsFiles).flatMap((p) =>
        p.command === undefined ? [] : [p.command],
      );
    expect(commands("pdflatex-errors.log")).toEqual(["\\fo", "\\beign", "\\mycmnd"]);
    expect(commands("pdflatex-plain-errors.log")).toEqual([]);
  });

  it("loses a warm build's errors without its alias", () => {
    const problems = parseBuildLog(fixtureText("logs/warm.log"), demoContext("warm"), new Set(["main.tex", "part.tex"]));
    expect(rows(problems)).toEqual([["info", "part.tex", 1, "Overfull hbox (101.6308pt too wide)"]]);
  });
});

describe("parseBuildLog on single forms", () => {
  const context = makeLogPathContext("/p", "/p/.vask/shadow", "main.tex", []);
  const parse = (log: string, files: string[] = ["main.tex"]) => rows(parseBuildLog(log, context, new Set(files)));

  it.each<[string, string, Row[]]>([
    ["a lone emergency stop", "(./main.tex\n! Emergency stop.\n<*> main.tex\n", [["error", "main.tex", null, "Emergency stop."]]],
    [
      "an emergency stop and a fatal note after an error",
      "(./main.tex\n! Undefined control sequence.\nl.3 \\fo\n! Emergency stop.\n!  ==> Fatal error occurred, no output PDF file produced!\n",
      [["error", "main.tex", 3, "Undefined control sequence."]],
    ],
    ["a fatal note in file-line form", "./main.tex:4:  ==> Fatal error occurred, no output PDF file produced!\n", []],
    ["a lone emergency stop in file-line form", "(./main.tex\n./main.tex:3: Emergency stop.\n<*> main.tex\n", [["error", "main.tex", 3, "Emergency stop."]]],
    [
      "an error before a file's first line, in both forms",
      "(./main.tex\n./main.tex:0: Undefined control sequence.\nl.0 \\foo\n\n! Missing $ inserted.\nl.0 \n\n",
      [
        ["error", "main.tex", null, "Undefined control sequence."],
        ["error", "main.tex", null, "Missing $ inserted."],
      ],
    ],
    ["CRLF line ends", "(./main.tex\r\n./main.tex:2: Extra }, or forgotten $.\r\nl.2 }\r\n", [["error", "main.tex", 2, "Extra }, or forgotten $."]]],
    [
      "the same warning twice at one place, once elsewhere",
      "(./main.tex\nLaTeX Warning: Reference `a' on page 1 undefined on input line 3.\n\nLaTeX Warning: Reference `a' on page 1 undefined on input line 3.\n\nLaTeX Warning: Reference `a' on page 1 undefined on input line 4.\n",
      [
        ["warning", "main.tex", 3, "Reference ‘a’ on page 1 undefined."],
        ["warning", "main.tex", 4, "Reference ‘a’ on page 1 undefined."],
      ],
    ],
    [
      "a class warning with continuation lines",
      "(./main.tex\nClass foo Warning: First part\n(foo)              second part\n(foo)              third on input line 12.\nnext\n",
      [["warning", "main.tex", 12, "First part second part third."]],
    ],
    [
      "a warning inside a class file of the TeX installation",
      "(./main.tex (/usr/share/texlive/texmf-dist/tex/latex/base/article.cls\nLaTeX Warning: Something odd.\n\n)\nLaTeX Warning: Back in main.\n",
      [
        ["warning", null, null, "Something odd."],
        ["warning", "main.tex", null, "Back in main."],
      ],
    ],
    [
      "an underfull vbox with no line",
      "(./main.tex\nUnderfull \\vbox (badness 10000) has occurred while \\output is active []\n",
      [["info", "main.tex", null, "Underfull vbox (badness 10000)"]],
    ],
    [
      "an overfull box in an alignment",
      "(./main.tex\nOverfull \\hbox (3.0pt too wide) in alignment at lines 7--9\n",
      [["info", "main.tex", 7, "Overfull hbox (3.0pt too wide)"]],
    ],
    [
      "a message already in typographic quotes",
      "(./main.tex\n! LaTeX Error: File \u2018x.sty\u2019 not found.\n",
      [["error", "main.tex", null, "LaTeX Error: File ‘x.sty’ not found."]],
    ],
    ["a log with no known form", "This is pdfTeX\n(./main.tex [1] )\nOutput written on main.pdf.\n", []],
  ])("handles %s", (_name, log, expected) => {
    expect(parse(log)).toEqual(expected);
  });

  it.each<[string, string[], string | null]>([
    ["a bare name of a project file", ["main.tex", "chapters/intro.tex"], "chapters/intro.tex"],
    ["a bare name of no project file", ["main.tex"], "main.tex"],
  ])("follows %s on the file stack", (_name, files, expected) => {
    const log = "(./main.tex (./chapters/intro\nLaTeX Warning: Here.\n\n";
    expect(parse(log, files)).toEqual([["warning", expected, null, "Here."]]);
  });
});

describe("resolveLogPath", () => {
  const context = makeLogPathContext("/home/u/paper", "/home/u/paper/.vask/shadow/", "src/main.tex", [
    { path: "/dev/stdin", file: "src/main.tex" },
  ]);

  it.each<[string, string | null]>([
    ["./a/../b.tex", "src/b.tex"],
    ["  fig.tex ", "src/fig.tex"],
    ["../../x.tex", null],
    ["../shared.tex", "shared.tex"],
    ["/home/u/paper/.vask/shadow/src/main.tex", "src/main.tex"],
    ["/home/u/paper/src/main.tex", "src/main.tex"],
    ["/home/u/paperback/x.tex", null],
    ["/usr/share/texlive/texmf-dist/tex/latex/base/article.cls", null],
    ["/dev/stdin", "src/main.tex"],
    ["/home/u/paper/.vask/shadow", ".vask/shadow"],
    ["./", "src"],
    ["..", null],
  ])("resolves %j", (written, expected) => {
    expect(resolveLogPath(written, context)).toBe(expected);
  });

  it("prefers an alias over the folders", () => {
    const aliased = makeLogPathContext("/p", "/p/s", "main.tex", [{ path: "/p/s/main.tex", file: "other.tex" }]);
    expect(resolveLogPath("/p/s/main.tex", aliased)).toBe("other.tex");
  });

  it.each<[string, string, string, string | null]>([
    ["backslashes and a lower-case drive", "C:\\Users\\u\\paper", "c:\\Users\\u\\paper\\ch\\one.tex", "ch/one.tex"],
    ["an empty shadow folder", "", "/anything/at/all.tex", null],
  ])("handles %s", (_name, project, written, expected) => {
    const windows = makeLogPathContext(project, "", "main.tex", []);
    expect(resolveLogPath(written, windows)).toBe(expected);
  });
});
