import { describe, expect, it } from "vitest";
import { fixtureText } from "./fixtures/load";
import { failureCauses } from "./failureCauses";
import { makeLogPathContext } from "./logPath";

const context = makeLogPathContext("/tmp/vask-demo/causes", "/tmp/vask-demo/causes/.vask/shadow", "main.tex", []);
const causes = (log: string, console: string) =>
  failureCauses(log, console, context).map(({ file, line, message }) => ({ file, line, message }));

describe("failureCauses", () => {
  // Consoles of real latexmk runs whose logs hold no TeX error.
  it.each<[string, string, { file: string | null; line: number | null; message: string }[]]>([
    ["a bibliography file that isn't there", "latexmk-missing-bib", [{ file: null, line: null, message: "The bibliography file missing.bib wasn't found." }]],
    [
      "a BibTeX error in the .bib file",
      "latexmk-bibtex-error",
      [{ file: "missing.bib", line: 3, message: "BibTeX: I was expecting a ‘,’ or a ‘}’" }],
    ],
    [
      "a Biber error",
      "latexmk-biber-error",
      [
        {
          file: null,
          line: null,
          message:
            'Biber: BibTeX subsystem: /tmp/biber_tmp_vIzZ/c2fb281b451e1939ad680bb0b7f877e1_14609.utf8, line 2, syntax error: found "@book", expected end of entry ("}" or ")") (skipping to next "@")',
        },
      ],
    ],
    ["an engine that crashed", "latexmk-engine-signal", [{ file: null, line: null, message: "pdflatex was stopped by signal 11 (segmentation fault)." }]],
  ])("names %s instead of latexmk's closing lines", (_name, fixture, expected) => {
    expect(causes("log", fixtureText(`logs/${fixture}.console.txt`))).toEqual(expected);
  });

  it.each<[string, string, string, string]>([
    ["a fast run stopped by a signal", "log", "This is pdfTeX\npdflatex was stopped by signal 9\n", "pdflatex was stopped by signal 9 (killed)."],
    ["a run that wrote no log", "", "Latexmk: Errors, so I did not complete making targets\n", "The build wrote no log."],
    ["a run that wrote no log but said why", " \n", "sh: 1: pdflatex: not found\nLatexmk: Errors\n", "The build wrote no log. sh: 1: pdflatex: not found"],
    ["a return code that is no signal", "log", "  pdflatex: Command for 'pdflatex' gave return code 1\nreal cause here\n", "real cause here"],
  ])("reads %s", (_name, log, console, message) => {
    expect(causes(log, console)).toEqual([{ file: null, line: null, message }]);
  });
});
