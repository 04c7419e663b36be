import { describe, expect, it } from "vitest";
import { collectDefinedCommands, hintForProblem, suggestCommand } from "./hints";
import { knownCommands } from "./knownCommands";
import type { BuildProblem } from "./logParser";

function problem(message: string, extra: Partial<BuildProblem> = {}): BuildProblem {
  return { severity: "error", file: "main.tex", line: 1, message, hint: null, ...extra };
}

describe("hintForProblem", () => {
  it.each<[string, string | null]>([
    ["LaTeX Error: File ‘nosuchpkg.sty’ not found.", "The package nosuchpkg isn't installed. Install it from the preview pane, or check the spelling."],
    ["LaTeX Error: File ‘ieeeconf.cls’ not found.", "The class ieeeconf isn't installed. Install it from the preview pane, or check the spelling."],
    ["LaTeX Error: File ‘nothere.tex’ not found.", "nothere.tex doesn't exist next to the root file or in the TeX installation."],
    ["Package pgf Error: File ‘lib.code.tex’ not found.", "lib.code.tex doesn't exist next to the root file or in the TeX installation."],
    ["Missing $ inserted.", "A math-only command is used outside math mode. Wrap it in $...$, or close a $ that was left open."],
    ["Missing } inserted.", "A group isn't closed. Check that every { on this line has a matching }."],
    ["Extra }, or forgotten $.", "There's a } without a matching {."],
    ["Extra alignment tab has been changed to \\cr.", "This row has more & cells than the table's column specification allows."],
    [
      "LaTeX Error: \\begin{itemize} on input line 11 ended by \\end{enumerate}.",
      "\\begin{itemize} on line 11 is closed by \\end{enumerate}. Close environments in the reverse order you opened them.",
    ],
    ["LaTeX Error: Environment theorem undefined.", "The environment theorem isn't defined. Check the spelling, or load the package that provides it."],
    ["Runaway argument?", "An argument never ends. Look for a missing } before this point."],
    ["File ended while scanning use of \\textbf.", "An argument never ends. Look for a missing } before this point."],
    // Whether a label or key is missing is for the project's files to show (see problems.test.ts).
    ["Reference ‘sec:nope’ on page 1 undefined.", null],
    ["Citation ‘nobody2000’ on page 1 undefined.", null],
    ["Overfull hbox (131.42813pt too wide)", "This line runs 131.4pt into the margin."],
    ["Overfull hbox (2pt too wide)", "This line runs 2.0pt into the margin."],
    // Anchored rows only match at the start of the message (after an error prefix).
    ["Something else. Missing $ inserted.", null],
    ["Underfull hbox (badness 10000)", null],
    ["Undefined control sequence.", null],
  ])("gives %j its hint", (message, text) => {
    expect(hintForProblem(problem(message), [])).toEqual(text === null ? null : { text });
  });

  it.each<[string, string[], string, string | null]>([
    ["\\fo", [], "\\fo isn't defined. You probably meant \\to.", "\\to"],
    ["\\mycmnd", ["mycmd"], "\\mycmnd isn't defined. You probably meant \\mycmd.", "\\mycmd"],
    [
      "\\undefinedthing",
      [],
      "\\undefinedthing isn't defined by LaTeX or any loaded package. Check the spelling, or load the package that provides it.",
      null,
    ],
  ])("proposes a name for %s", (command, defined, text, to) => {
    const hint = hintForProblem(problem("Undefined control sequence.", { command }), defined);
    expect(hint).toEqual(to === null ? { text } : { text, replace: { from: command, to } });
  });
});

describe("suggestCommand", () => {
  it.each<[string, string[], string | null]>([
    ["beign", knownCommands.slice(), "begin"],
    ["Sectin", knownCommands.slice(), "section"],
    ["alpa", knownCommands.slice(), "alpha"],
    ["ncite", knownCommands.slice(), "nocite"],
    ["emph", knownCommands.slice(), null],
    ["fo", knownCommands.slice(), "to"],
    // Upper and lower case differ; a four-letter name allows one edit only.
    ["ALPH", ["alph"], null],
    ["ot", ["to"], "to"],
    // An exchange costs one, but no substring is edited twice ("ca" to "abc" costs three).
    ["wordca", ["wordabc"], null],
    ["abcdef", ["abcxyz"], null],
    ["mycmnd", ["mycmd", ...knownCommands], "mycmd"],
    // A later, equally near name wins only by sharing the first letter.
    ["xab", ["yab", "xac"], "xac"],
    ["xab", ["xac", "xad"], "xac"],
  ])("proposes for %s", (name, candidates, expected) => {
    expect(suggestCommand(name, candidates)).toBe(expected);
  });
});

describe("collectDefinedCommands", () => {
  it("reads every definition form in order", () => {
    const source = [
      "\\newcommand{\\alpha}{a} \\renewcommand*\\beta{b} \\providecommand { \\gam@ma}{c}",
      "\\DeclareMathOperator{\\Tr}{tr} \\DeclareRobustCommand\\robust{r}",
      "\\def\\dd{d} \\let \\ee\\relax \\gdef\\ff{} \\edef\\gg{} \\xdef\\hh{}",
      "\\NewDocumentCommand{\\doc}{m}{} \\NewDocumentCommand\\plain{}{}",
      "% \\newcommand{\\commented}{} still counts",
      "\\newcommand{x}{not a command} \\newenvironment{env}{}{}",
    ].join("\n");
    expect(collectDefinedCommands(source)).toEqual([
      "alpha", "beta", "gam@ma", "Tr", "robust", "dd", "ee", "ff", "gg", "hh", "doc", "plain", "commented",
    ]);
  });
});
