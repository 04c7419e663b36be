import { describe, expect, it } from "vitest";
import {
  bibtexFamilyName,
  bibtexPlainText,
  bibtexShortLabel,
  foldTexAccents,
  parseBibtex,
  parseBibtexHeads,
  readBibtexValue,
  splitBibtexNames,
  type BibtexEntry,
} from "./bibtex";

const only = (text: string): BibtexEntry => {
  const entries = [...parseBibtex(text).values()];
  expect(entries).toHaveLength(1);
  return entries[0]!;
};

const entryCases: [string, string, Partial<BibtexEntry>][] = [
    ["capitals in the type, inner brace group in the title", "@Article{KeyX, title = {The {B}ig One}}", { key: "KeyX", type: "article", title: "The Big One" }],
    ["parenthesis entry with a quoted author holding a comma", '@book(k, author = "Doe, Jane", year = 2001)', { authors: ["Doe, Jane"], year: "2001" }],
    ["bare macro as journal stays its name", "@string{jpc = {J. Phys. C}}\n@article{a, journal = jpc}", { key: "a", container: "jpc" }],
    ["# ends the field list after the first value", '@misc{m, title = "One" # " Two", year = 1999}', { title: "One", year: "" }],
    ["bare month and date's year", "@misc{m, month = jan, date = {2019-04-01}}", { year: "2019" }],
    ["empty author wins over editor", "@book{b, author = {}, editor = {Ed Itor}}", { authors: [] }],
    ["empty journal wins over booktitle", "@misc{b, journal = {}, booktitle = {Proc}}", { container: "" }],
    ["pages and doi", "@article{p, pages = {10--20}, doi = { 10.1000/ABC }}", { pages: "10-20", doi: "10.1000/abc" }],
    ["one hyphen kept, three made one", "@article{p, pages = {5-7 and 8---9}}", { pages: "5-7 and 8-9" }],
    ["a digit in a field name ends the fields", "@article{d, title = {T}, issn2 = {x}, year = {2000}}", { title: "T", year: "" }],
    ["school as publisher, eprint lower-cased", "@phdthesis{t, school = {MIT}, eprint = {ArXiv:1}}", { publisher: "MIT", eprint: "arxiv:1" }],
    ["absent doi is null", "@misc{n, doi = {  }}", { doi: null, eprint: null }],
];

describe("parseBibtex", () => {
  it.each(entryCases)("%s", (_name, text, expected) => {
    expect(only(text)).toMatchObject(expected);
  });

  it("gives each entry its own author list, even for the same people", () => {
    const entries = parseBibtex("@book{a, author = {Doe, J. and Roe, R.}}\n@book{b, author = {Doe, J. and Roe, R.}}");
    const [a, b] = [entries.get("a")!, entries.get("b")!];
    expect(a.authors).toEqual(["Doe, J.", "Roe, R."]);
    a.authors.push("Poe, E.");
    expect(b.authors).toEqual(["Doe, J.", "Roe, R."]);
  });

  it("drops @string, @comment and @preamble and keeps a repeated key at its first place", () => {
    const text = "@comment{c, x}\n@preamble{p, x}\n@book{a, title={First}}\n@book{b, title={B}}\n@book{a, title={Second}}";
    const entries = parseBibtex(text);
    expect([...entries.keys()]).toEqual(["a", "b"]);
    expect(entries.get("a")!.title).toBe("Second");
  });

  it("lets an unclosed brace swallow the rest but keeps earlier entries", () => {
    const entries = parseBibtex("@book{a, title={A}}\n@book{b, title={B\n@book{c, title={C}}");
    expect([...entries.keys()]).toEqual(["a", "b"]);
  });

  it("doesn't take an @ inside a value for an entry", () => {
    expect([...parseBibtex("@misc{a, note = {see @book{x, y}}}").keys()]).toEqual(["a"]);
  });

  it("gives an empty map for empty text", () => {
    expect(parseBibtex("").size).toBe(0);
  });
});

describe("parseBibtexHeads", () => {
  it("reads the heads of the entries parseBibtex reads, in its order", () => {
    const text = [
      ...entryCases.map(([, entry]) => entry),
      "@comment{c, x}",
      "@book{a, author = {M{\\\"u}ller, J. and {Research Group}}, title = {Caf\\'e {\\LaTeX}}, year = {2020}, eprint = {2101.00001v2}}",
      "@misc{ed, editor = {Ed Itor and Al Ter}, title = {Edited}}",
      "@book{b, title={B\n@book{c, title={C}}",
    ].join("\n");
    const head = ({ key, type, authors, year, title, doi, eprint }: Pick<BibtexEntry, "key" | "type" | "authors" | "year" | "title" | "doi" | "eprint">) =>
      ({ key, type, authors, year, title, doi, eprint });
    const heads = parseBibtexHeads(text).entries.map(head);
    expect(heads).toEqual([...parseBibtex(text).values()].map(head));
    // Repeated keys, @string and @comment, names read late and the unclosed brace are all there.
    expect(heads.map((entry) => entry.key)).toEqual(["KeyX", "k", "a", "m", "b", "p", "d", "t", "n", "ed"]);
  });
});

describe("readBibtexValue", () => {
  it.each([
    ["braced", "  {a {b} c}, x", { value: "a {b} c", end: 11 }],
    ["quoted with braces around a quote", '"a {"} b" rest', { value: 'a {"} b', end: 9 }],
    ["bare number", " 2020,", { value: "2020", end: 5 }],
    ["backslash escapes nothing", "{a \\{ b}}", { value: "a \\{ b}", end: 9 }],
    ["unclosed runs to the end", "{abc", { value: "abc", end: 4 }],
  ])("%s", (_name, text, expected) => {
    expect(readBibtexValue(text, 0)).toEqual(expected);
  });
});

describe("text helpers", () => {
  it.each([
    ['{\\"O}zt{\\"u}rk', "Öztürk"],
    ["Gar\\c{c}on", "Garçon"],
    ["\\c c", "c"],
    ["Stra\\ss{}e", "Straße"],
    ["Smith \\& Sons", "Smith \\& Sons"],
    ["\\emph{x}~y  \\textbf z", "x y z"],
    ["The \\LaTeXe{} book", "The LaTeX2e book"],
    ["$x^2$", "$x^2$"],
    ["Bj\\o rn", "Bjørn"],
    ["Dvo\\v{r}{\\'a}k", "Dvořák"],
    ["\\ss\\'e", "ßé"],
    // An accent before a command applies to what the command gives.
    ["\\'{\\TeX}", "T\u0301eX"],
    // A backslash before anything but a letter stays; a brace after it still goes.
    ["\\{x\\} \\1 \\", "\\x\\ \\1 \\"],
    // A command takes the blanks after it, but braces and "~" around it don't join words.
    ["x \\foo  y{}z", "x yz"],
    ["a\\foo~b {} {\\em}~", "a b"],
    [" \u3000{ }x\u00a0", "x"],
  ])("bibtexPlainText(%s)", (text, plain) => {
    expect(bibtexPlainText(text)).toBe(plain);
  });

  it("leaves accent commands on non-ASCII letters as written", () => {
    expect(foldTexAccents("\\'{é}")).toBe("\\'{é}");
  });

  it.each([
    ["Alpha and Beta and {Gamma and Delta}", ["Alpha", "Beta", "{Gamma and Delta}"]],
    ["Alpha AND Beta", ["Alpha AND Beta"]],
    ["Sand Landau and Beta", ["Sand Landau", "Beta"]],
    ["  ", []],
  ])("splitBibtexNames(%s)", (text, names) => {
    expect(splitBibtexNames(text)).toEqual(names);
  });

  it.each([
    ["{World Health Organization}", "World Health Organization"],
    ["Beethoven, Ludwig van", "Beethoven"],
    ["van der Berg, Anna", "van der Berg"],
    ["Jean~Dupont", "Jean Dupont"],
    ["Ludwig van Beethoven", "van Beethoven"],
    ["Johannes van der Waals", "van der Waals"],
    ["van Beethoven", "Beethoven"],
    ['Erwin Schr{\\"o}dinger', "Schrödinger"],
  ])("bibtexFamilyName(%s)", (name, family) => {
    expect(bibtexFamilyName(name)).toBe(family);
  });

  it.each<[Partial<BibtexEntry>, string]>([
    [{ authors: [], title: "", key: "k", year: "" }, "k"],
    [{ authors: [], title: "Title", key: "k", year: "2000" }, "Title 2000"],
    [{ authors: ["Doe, J."], title: "", key: "k", year: "2000" }, "Doe 2000"],
    [{ authors: ["A One", "B Two"], title: "", key: "k", year: "" }, "One and Two"],
    [{ authors: ["A One", "B Two", "C Three"], title: "", key: "k", year: "1" }, "One et al. 1"],
  ])("bibtexShortLabel %o", (entry, label) => {
    expect(bibtexShortLabel(entry as BibtexEntry)).toBe(label);
  });
});

describe("plain text without markup", () => {
  it.each([
    ["  two  spaces ", "two spaces"],
    ["no\u00A0break\ttab\nline", "no break tab line"],
    ["plain", "plain"],
  ])("collapses white space in %j like marked-up text", (text, plain) => {
    expect(bibtexPlainText(text)).toBe(plain);
    expect(bibtexPlainText(`{${text}}`)).toBe(plain);
  });
});
