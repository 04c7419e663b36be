import { describe, expect, it } from "vitest";
import { readAuxCitations, readAuxInputs, readAuxLabels, type CitationMark } from "./aux";
import { readBiblatexMarks } from "./bbl";
import { fixtureText } from "./fixtures/load";

const mark = (number: string, year: string | null = null, authors: string | null = null): CitationMark => ({
  number,
  year,
  authors,
});

describe("readAuxLabels", () => {
  it.each<[string, string, [string, string][]]>([
    ["the main file of an \\include document", "aux/include-main.aux", [["sec:start", "1"]]],
    ["an included file", "aux/include-chap.aux", [["sec:chap", "2"], ["eq:euler", "1"]]],
    ["a natbib document", "aux/natbib.aux", [["sec:sources", "1"], ["sec:more", "1.1"], ["eq:one", "1"]]],
  ])("reads %s, leaving out cleveref's copies", (_name, file, labels) => {
    expect([...readAuxLabels(fixtureText(file))]).toEqual(labels);
  });

  it.each<[string, string, [string, string][]]>([
    ["a value wrapped in extra braces", "\\newlabel{a}{{{ 3 }}{1}}", [["a", "3"]]],
    ["a hyperref label", "\\newlabel{b}{{2.1}{4}{Title}{section.2.1}{}}", [["b", "2.1"]]],
    ["a later occurrence of a name", "\\newlabel{c}{{1}{1}}\\newlabel{c}{{5}{2}}", [["c", "5"]]],
    ["a value nested too deep", "\\newlabel{d}{{{{x}}}{1}}\\newlabel{e}{{7}{1}}", [["e", "7"]]],
    ["indent notes", "\\newlabel{tocindent-1}{{0pt}{}}", []],
    ["no labels at all", "\\relax\n\\gdef \\@abspage@last{1}\n", []],
  ])("handles %s", (_name, aux, labels) => {
    expect([...readAuxLabels(aux)]).toEqual(labels);
  });
});

describe("readAuxInputs", () => {
  it("lists the included .aux files in order", () => {
    expect(readAuxInputs(fixtureText("aux/include-main.aux"))).toEqual(["chap.aux"]);
    expect(readAuxInputs("\\@input{a.aux}\\relax\\@input{sub/b.aux}")).toEqual(["a.aux", "sub/b.aux"]);
  });
});

describe("readAuxCitations", () => {
  it("reads number, year and authors that natbib writes", () => {
    expect(readAuxCitations(fixtureText("aux/natbib.aux"))).toEqual(
      new Map([
        ["anon", mark("1", null, "ano")],
        ["knuth1984", mark("2", "1984", "Knuth")],
        ["lamport1994", mark("3", "1994", "Lamport")],
      ]),
    );
  });

  it.each<[string, string, [string, CitationMark][]]>([
    ["a plain numeric style", "\\bibcite{a}{1}\\bibcite{b}{2}", [["a", mark("1")], ["b", mark("2")]]],
    ["an alphabetic style", "\\bibcite{k}{{Knu}84}", [["k", mark("Knu84")]]],
    ["empty authors", "\\bibcite{k}{{4}{2001}{{}}{{}}}", [["k", mark("4", "2001")]]],
    ["a later occurrence of a key", "\\bibcite{a}{1}\\bibcite{a}{9}", [["a", mark("9")]]],
    ["a value nested too deep", "\\bibcite{a}{{{{1}}}}\\bibcite{b}{2}", [["b", mark("2")]]],
  ])("reads %s", (_name, aux, marks) => {
    expect([...readAuxCitations(aux)]).toEqual(marks);
  });
});

describe("readBiblatexMarks", () => {
  it("reads the alphabetic labels of a real biber build with its extra letters", () => {
    const marks = readBiblatexMarks(fixtureText("aux/biber.bbl"), fixtureText("aux/biber.aux"));
    expect(marks).toEqual(
      new Map([
        ["knuth1984b", mark("Knu84a", "1984")],
        ["knuth1984", mark("Knu84b", "1984")],
        ["lamport1994", mark("Lam94", "1994")],
      ]),
    );
  });

  const list = (name: string, ...entries: string[]) =>
    `\\datalist[entry]{${name}}\n${entries.map((e) => `\\entry{${e}}{book}{}\n\\field{year}{20${e.length}0}\n\\endentry`).join("\n")}\n\\enddatalist\n`;
  const bbl = `\\refsection{0}\n${list("nty/global//global/global", "a", "bb")}${list("ynt/global//global/global", "bb", "a", "ccc")}\\endrefsection`;

  it.each<[string, string, string, [string, string][]]>([
    ["the data list the reference context names", bbl, "\\abx@aux@refcontext{ynt/global//global/global}", [["bb", "1"], ["a", "2"], ["ccc", "3"]]],
    ["the first data list without a context", bbl, "", [["a", "1"], ["bb", "2"]]],
    ["the first data list for an unknown context", bbl, "\\abx@aux@refcontext{other}", [["a", "1"], ["bb", "2"]]],
    ["nothing without a data list", "\\refsection{0}\\endrefsection", "", []],
  ])("numbers %s", (_name, text, aux, numbers) => {
    expect([...readBiblatexMarks(text, aux)].map(([key, m]) => [key, m.number])).toEqual(numbers);
  });

  it.each<[string, string, CitationMark]>([
    ["a label with commands and braces", "\\field{labelalpha}{Knu\\etalchar{+}84}\\field{labelyear}{1984}\\field{year}{1983}", mark("Knu+84", "1984")],
    ["an extra letter count of 2", "\\field{labelalpha}{Doe01}\\field{extraalpha}{2}", mark("Doe01b")],
    ["a year from the year field", "\\field{year}{1999}", mark("1", "1999")],
  ])("reads %s", (_name, fields, expected) => {
    const text = `\\datalist[entry]{x}\n\\entry{k}{book}{}\n${fields}\n\\endentry\n\\enddatalist`;
    expect(readBiblatexMarks(text).get("k")).toEqual(expected);
  });
});
