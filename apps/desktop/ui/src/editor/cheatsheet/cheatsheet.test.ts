import { describe, expect, it } from "vitest";
import { fixtureText } from "../../build/fixtures/load";
import { parseBuildLog } from "../../build/logParser";
import { makeLogPathContext } from "../../build/logPath";
import { cheatSheetEntries, cheatSheetEntry, findErrorEntry } from "./entries";
import { buildCheatIndex, searchCheatSheet, stem } from "./search";

const index = buildCheatIndex();
const ids = (query: string, kinds?: Set<"command" | "recipe" | "symbol" | "error">) => searchCheatSheet(index, query, kinds).map((r) => r.entry.id);

describe("the cheat sheet's entries", () => {
  it("holds 594 entries with unique ids, in source order commands, recipes, symbols, errors", () => {
    expect(cheatSheetEntries).toHaveLength(594);
    expect(new Set(cheatSheetEntries.map((entry) => entry.id)).size).toBe(594);
    const runs = cheatSheetEntries.map((entry) => entry.kind).filter((kind, i, all) => i === 0 || all[i - 1] !== kind);
    expect(runs).toEqual(["command", "recipe", "symbol", "error"]);
  });

  it("has every category with its number of entries", () => {
    const counts = new Map<string, number>();
    for (const entry of cheatSheetEntries.filter((e) => e.kind === "command" || e.kind === "recipe")) {
      const key = `${entry.kind}:${entry.category}`;
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
    expect(Object.fromEntries(counts)).toEqual({
      "command:Math": 31, "command:Math environments": 16, "command:Tables": 14, "command:Floats": 9, "command:Theorems": 9,
      "command:Units": 8, "command:Math fonts": 7, "command:Math accents": 7, "command:Matrices": 6, "command:Delimiters": 5,
      "command:Algorithms": 4, "command:Code listings": 3, "command:Graphics": 2, "command:Text formatting": 28,
      "command:Sectioning": 21, "command:Spacing": 19, "command:Lists": 12, "command:Page layout": 12,
      "command:Citations (biblatex)": 11, "command:References": 10, "command:Citations (natbib)": 10, "command:Misc": 10,
      "command:Links": 7, "command:Notes": 5, "command:Alignment": 4, "command:Footnotes": 3, "command:Macros": 3,
      "recipe:Floats": 10, "recipe:Tables": 8, "recipe:Math": 5, "recipe:Citations (biblatex)": 5, "recipe:Page layout": 4,
      "recipe:Collaboration": 4, "recipe:Sectioning": 3, "recipe:Citations (natbib)": 2, "recipe:References": 2,
      "recipe:Lists": 2, "recipe:Theorems": 1, "recipe:Spacing": 1, "recipe:Links": 1, "recipe:Units": 1, "recipe:Text formatting": 1,
    });
    const errors = cheatSheetEntries.filter((e) => e.kind === "error");
    expect(errors.filter((e) => e.category === "Errors")).toHaveLength(30);
    expect(errors.filter((e) => e.category === "Warnings")).toHaveLength(10);
  });

  it("keeps the fields of the rows that insertion depends on", () => {
    expect(cheatSheetEntry("frac")).toMatchObject({
      category: "Math",
      title: "Fraction",
      code: "\\[\n  \\frac{a + b}{2}\n\\]",
      template: "\\frac{${numerator}}{${denominator}}",
      math: "\\frac{a + b}{2}",
      packages: [],
    });
    expect(cheatSheetEntry("definecolor")).toMatchObject({ packages: [{ name: "xcolor", options: "" }], setup: "\\definecolor{uniblue}{HTML}{1F4E79}" });
    expect(cheatSheetEntry("textcite")?.packages).toEqual([{ name: "biblatex", options: "style=authoryear" }]);
    expect(cheatSheetEntry("symbol:\\hat{x}")).toMatchObject({ kind: "symbol", title: "Hat circumflex estimate", template: "\\hat{${}}", category: "Accents" });
    expect(cheatSheetEntry("symbol:\\mathbb{R}")?.packages).toEqual([{ name: "amssymb", options: "" }]);
    expect(cheatSheetEntry("error-undefined-control-sequence")).toMatchObject({ severity: "error", wrong: "\\textbd{word}", code: "\\textbf{word}" });
    expect(cheatSheetEntry("nothing")).toBeUndefined();
  });
});

describe("stem", () => {
  it.each([
    ["figures", "figure"], ["entries", "entry"], ["spacing", "spac"], ["labelled", "labell"], ["indeed", "indeed"],
    ["matches", "match"], ["boxes", "box"], ["class", "class"], ["status", "status"], ["axis", "axis"], ["bus", "bus"],
  ])("%s → %s", (word, expected) => expect(stem(word)).toBe(expected));
});

describe("searchCheatSheet", () => {
  it("puts the fraction first for \\frac and for a one-letter typo", () => {
    expect(ids("\\frac")[0]).toBe("frac");
    expect(ids("fracton")).toContain("frac");
  });

  it("drops stop words, so a question searches for its content words", () => {
    expect(ids("how do i add a footnote")).toEqual(ids("add footnote"));
    expect(ids("how do i add a footnote")[0]).toBe("footnote");
  });

  it("asks two-word queries to match both words and longer ones at least half", () => {
    for (const result of searchCheatSheet(index, "bullet footnote")) expect(result.coverage).toBe(1);
    const five = searchCheatSheet(index, "figure caption label zzqx qqzz");
    expect(five.length).toBeGreaterThan(0);
    for (const result of five) expect(result.coverage).toBeGreaterThanOrEqual(0.5);
    expect(Math.max(...five.map((r) => r.coverage))).toBe(0.6);
  });

  it.each([
    ["how do i put two figures side by side", "recipe-two-figures-side-by-side"],
    ["picture", "figure-env"],
    ["\\textbf", "textbf"],
    ["leq", "symbol:\\leq"],
    ["undefined control sequence", "error-undefined-control-sequence"],
  ])("answers %j with %s first", (query, id) => expect(ids(query)[0]).toBe(id));

  it("filters by kind and answers nothing for an empty query", () => {
    expect(new Set(searchCheatSheet(index, "figure", new Set(["recipe"])).map((r) => r.entry.kind))).toEqual(new Set(["recipe"]));
    expect(searchCheatSheet(index, "  ")).toEqual([]);
  });
});

describe("findErrorEntry", () => {
  const messages = (log: string, files: string[], dir: string) =>
    parseBuildLog(fixtureText(`logs/${log}`), makeLogPathContext(`/tmp/vask-demo/${dir}`, `/tmp/vask-demo/${dir}/.vask/shadow`, "main.tex", []), new Set(files));

  it.each([
    ["LaTeX Error: File ‘foo.sty’ not found.", "error-package-not-found"],
    ["LaTeX Error: File ‘foo.tex’ not found.", "error-file-not-found"],
    ["Package natbib Warning: Citation ‘x’ on page 3 undefined", "error-citation-undefined"],
    ["Overfull hbox (12.0pt too wide)", "error-overfull-box"],
    ["LaTeX Warning: Label ‘a’ multiply defined.", "error-label-multiply-defined"],
    ["Something unknown", undefined],
  ])("finds the entry for %j", (message, id) => expect(findErrorEntry(message)?.id).toBe(id));

  it("answers the undefined-control-sequence entry when a command is given", () => {
    expect(findErrorEntry("anything", "\\textbd")?.id).toBe("error-undefined-control-sequence");
  });

  it("explains the messages the log parser reads from real logs", () => {
    const missing = messages("pdflatex-plain-missing-package.log", ["main.tex"], "missing");
    expect(findErrorEntry(missing[0]!.message)?.id).toBe("error-package-not-found");
    const natbib = messages("latexmk-bibtex.log", ["main.tex", "refs.bib"], "natbib");
    expect(findErrorEntry(natbib[0]!.message)?.id).toBe("error-citation-undefined");
  });
});
