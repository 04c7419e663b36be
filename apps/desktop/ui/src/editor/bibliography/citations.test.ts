import { describe, expect, it } from "vitest";
import { referenceStyles, styleOf } from "../../layout";
import { parseBibtex } from "./bibtex";
import {
  assignCitationLabels,
  bibliographyFiles,
  buildReferenceList,
  citationStyleSample,
  citesEverything,
  formatCitation,
  footnoteNumberAt,
  usesGermanPages,
  type CitationItem,
} from "./citations";
import { parsePersonName } from "./names";
import { formatNoteReference, formatReference, referenceText } from "./references";

const bib = parseBibtex(String.raw`
@book{knuth, author = {Knuth, Donald E.}, title = {The {\TeX}book}, publisher = {Addison-Wesley}, year = 1984}
@article{lamport, author = {Leslie Lamport and Jean-Paul Sartre}, title = {Time, Clocks}, journal = {Comm. ACM}, volume = 21, pages = {558--565}, year = 1978}
@inproceedings{conf, author = {Ada Lovelace and Charles Babbage and Alan Turing}, title = {Engines?}, booktitle = {Proc. Machines}, pages = {1--9}, publisher = {Press}, year = 1850}
@misc{nodate, author = {Doe, Jane}, title = {Undated}}
@book{three, author = {Alpha, A. and Beta, B. and Gamma, C.}, title = {Many}, year = 2001}
`);
const entry = (key: string) => bib.get(key)!;
const style = (id: string) => styleOf(id)!;
const item = (key: string, label?: string): CitationItem => ({ key, entry: bib.get(key), label });

describe("names", () => {
  it.each([
    ["Knuth, Donald E.", { given: "Donald E.", family: "Knuth" }],
    ["Ford, Jr., Henry", { given: "Henry", family: "Ford" }],
    ["Ludwig van Beethoven", { given: "Ludwig", family: "van Beethoven" }],
    ["{Barnes and Noble}", { given: "", family: "Barnes and Noble" }],
    ["Plato", { given: "", family: "Plato" }],
  ])("parsePersonName(%s)", (name, parsed) => {
    expect(parsePersonName(name)).toEqual(parsed);
  });
});

describe("formatReference", () => {
  it.each([
    ["authoryear", "knuth", "Knuth, Donald E. (1984). |The TeXbook|. Addison-Wesley."],
    ["authoryear", "lamport", "Lamport, Leslie and Jean-Paul Sartre (1978). Time, Clocks. |Comm. ACM| 21, pp. 558–565."],
    ["authoryear", "conf", "Lovelace, Ada, Charles Babbage, and Alan Turing (1850). Engines?. In: |Proc. Machines|, pp. 1–9. Press."],
    ["apa", "knuth", "Knuth, D. E. (1984). |The TeXbook|. Addison-Wesley."],
    ["apa", "lamport", "Lamport, L., & Sartre, J.-P. (1978). Time, Clocks. |Comm. ACM|, |21|, 558–565."],
    ["apa", "conf", "Lovelace, A., Babbage, C., & Turing, A. (1850). Engines? In |Proc. Machines| (pp. 1–9). Press."],
    ["apa", "nodate", "Doe, J. (n.d.). |Undated|."],
    ["chicago-authordate", "lamport", "Lamport, Leslie, and Jean-Paul Sartre. 1978. “Time, Clocks.” |Comm. ACM| 21: 558–565."],
    ["chicago-authordate", "conf", "Lovelace, Ada, Charles Babbage, and Alan Turing. 1850. “Engines?” In |Proc. Machines|, 1–9. Press."],
    ["harvard", "lamport", "Lamport, L. and Sartre, J.-P. (1978) ‘Time, Clocks’, |Comm. ACM|, 21, pp. 558–565."],
    ["ieee", "knuth", "D. E. Knuth, |The TeXbook|. Addison-Wesley, 1984."],
    ["ieee", "lamport", "L. Lamport and J.-P. Sartre, “Time, Clocks,” |Comm. ACM|, vol. 21, pp. 558–565, 1978."],
    ["ieee", "conf", "A. Lovelace, C. Babbage, and A. Turing, “Engines?” in |Proc. Machines|, 1850, pp. 1–9."],
    ["vancouver", "lamport", "Lamport L, Sartre J-P. Time, Clocks. Comm. ACM. 1978;21:558–565."],
    ["vancouver", "conf", "Lovelace A, Babbage C, Turing A. Engines? In: Proc. Machines; 1850. p. 1–9."],
    ["nature", "knuth", "Knuth, D. E. |The TeXbook| (Addison-Wesley, 1984)."],
    ["nature", "lamport", "Lamport, L. & Sartre, J.-P. Time, Clocks. |Comm. ACM| 21, 558–565 (1978)."],
    ["ams", "lamport", "Leslie Lamport and Jean-Paul Sartre, |Time, Clocks|, Comm. ACM 21 (1978), 558–565."],
    ["acm", "conf", "Ada Lovelace, Charles Babbage, and Alan Turing. 1850. Engines? In |Proc. Machines|, 1–9."],
    ["mla", "three", "Alpha, A., et al. |Many|. 2001."],
    ["mla", "lamport", "Lamport, Leslie, and Jean-Paul Sartre. “Time, Clocks.” |Comm. ACM|, vol. 21, 1978, pp. 558–565."],
    ["chicago-notes", "conf", "Lovelace, Ada, Charles Babbage, and Alan Turing. “Engines?” In |Proc. Machines| (1850): 1–9."],
    ["alphabetic", "lamport", "Leslie Lamport and Jean-Paul Sartre. “Time, Clocks”. In: |Comm. ACM| 21 (1978), pp. 558–565."],
    ["numeric", "knuth", "Donald E. Knuth. |The TeXbook.| Addison-Wesley, 1984."],
    ["numeric", "lamport", "Leslie Lamport and Jean-Paul Sartre. Time, Clocks. |Comm. ACM|, 21:558–565, 1978."],
    ["numeric", "conf", "Ada Lovelace, Charles Babbage, and Alan Turing. Engines? In |Proc. Machines|, pages 1–9. Press, 1850."],
    ["no-such-style", "knuth", "knuth"],
  ])("%s: %s", (id, key, expected) => {
    const runs = formatReference(entry(key), id);
    expect(runs.map((run) => (run.italic ? `|${run.text}|` : run.text)).join("")).toBe(expected);
  });

  it("gives the footnote form", () => {
    expect(referenceText(formatNoteReference(entry("lamport")))).toBe("Leslie Lamport and Jean-Paul Sartre, “Time, Clocks,” Comm. ACM 21 (1978).");
  });

  it("keeps markup out of the page: runs are text", () => {
    const [hostile] = parseBibtex("@book{x, title = {<img src=x onerror=alert(1)>}}").values();
    expect(referenceText(formatReference(hostile!, "apa"))).toContain("<img src=x onerror=alert(1)>");
  });
});

describe("formatCitation", () => {
  it.each<[string, CitationItem[], Parameters<typeof formatCitation>[2], string]>([
    ["numeric", [item("a", "3"), item("b", "1"), item("c", "2"), item("d", "5")], {}, "[1–3, 5]"],
    ["numeric", [item("a", "1"), item("b", "2")], {}, "[1, 2]"],
    ["numeric", [{ key: "ghost" }], {}, "[ghost]"],
    ["numeric", [item("lamport", "4")], { textual: true }, "Lamport and Sartre [4]"],
    ["ieee", [item("a", "1"), item("b", "2")], { postnote: "4" }, "[1], [2, p.\u00A04]"],
    ["ieee", [item("a", "1")], { postnote: "10--12" }, "[1, pp.\u00A010–12]"],
    ["ieee", [item("a", "1")], { postnote: "10--12", german: true }, "[1, S.\u00A010–12]"],
    ["ieee", [item("a", "1")], { postnote: "chapter 3" }, "[1, chapter 3]"],
    ["numeric", [item("a", "1")], { prenote: " see ", postnote: "iv" }, "[see 1, p.\u00A0iv]"],
    ["nature", [item("a", "12"), item("b", "13"), item("c", "14")], { textual: true }, "¹²–¹⁴"],
    ["chicago-notes", [item("knuth")], { note: 12 }, "¹²"],
    ["chicago-notes", [item("knuth")], {}, "¹"],
    ["apa", [item("lamport")], {}, "(Lamport & Sartre, 1978)"],
    ["apa", [item("lamport")], { textual: true }, "Lamport and Sartre (1978)"],
    ["apa", [item("lamport"), item("conf")], {}, "(Lamport & Sartre, 1978; Lovelace et al., 1850)"],
    ["apa", [item("nodate")], {}, "(Doe, n.d.)"],
    ["authoryear", [item("knuth"), item("nodate")], { textual: true, postnote: "4" }, "Knuth (1984); Doe (n.d., p.\u00A04)"],
    ["chicago-authordate", [item("knuth")], {}, "(Knuth 1984)"],
    ["mla", [item("knuth")], { postnote: "42" }, "(Knuth 42)"],
    ["mla", [item("knuth"), item("lamport")], { textual: true }, "Knuth, Lamport and Sartre"],
    ["alphabetic", [item("knuth", "Knu84"), item("lamport", "LS78")], { postnote: "2" }, "[Knu84; LS78, p.\u00A02]"],
  ])("%s %#", (id, items, options, expected) => {
    expect(formatCitation(style(id), items, options)).toBe(expected);
  });

  it("is empty without items", () => {
    expect(formatCitation(style("apa"), [])).toBe("");
  });
});

describe("labels and the reference list", () => {
  const marks = new Map([
    ["lamport", { number: "7" }],
    ["knuth", { number: "9" }],
  ]);

  it("takes the build's marks when every cited key has one, over citation order", () => {
    expect([...assignCitationLabels(style("numeric"), ["lamport", "knuth", "ghost"], bib, marks)]).toEqual([
      ["lamport", "7"],
      ["knuth", "9"],
    ]);
  });

  it("numbers in citation order or by name, per style", () => {
    const cited = ["lamport", "knuth", "conf"];
    expect([...assignCitationLabels(style("ieee"), cited, bib, new Map()).values()]).toEqual(["1", "2", "3"]);
    expect(Object.fromEntries(assignCitationLabels(style("acm"), cited, bib, new Map()))).toEqual({ knuth: "1", lamport: "2", conf: "3" });
    expect(assignCitationLabels(style("apa"), cited, bib, marks).size).toBe(0);
  });

  it("gives alphabetic suffixes a and b in name order", () => {
    const twins = parseBibtex("@book{z, author={Knuth, Donald}, title={Zeta}, year=1984}\n@book{y, author={Knuth, Donald}, title={Alpha}, year=1984}\n@book{t, author={A, B and C, D}, title={T}, year=2000}");
    expect(Object.fromEntries(assignCitationLabels(style("alphabetic"), ["z", "y", "t"], twins, new Map()))).toEqual({
      y: "Knu84a",
      z: "Knu84b",
      t: "AC00",
    });
  });

  it("lists everything with \\nocite{*} in bibliography order for cited-order styles", () => {
    const list = buildReferenceList({ entries: bib, marks: new Map(), cited: [], everything: true, family: style("vancouver"), files: ["refs.bib"] });
    expect(list.entries.map((e) => [e.key, e.marker])).toEqual([
      ["knuth", "1."],
      ["lamport", "2."],
      ["conf", "3."],
      ["nodate", "4."],
      ["three", "5."],
    ]);
    expect(list).toMatchObject({ style: "numeric", styleName: "Vancouver", files: ["refs.bib"] });
  });

  it("lists cited keys by name for author-year styles, with no markers", () => {
    const list = buildReferenceList({ entries: bib, marks, cited: ["lamport", "ghost", "knuth", "lamport"], everything: false, family: style("authoryear"), files: [] });
    expect(list.entries.map((e) => [e.key, e.marker])).toEqual([
      ["knuth", ""],
      ["lamport", ""],
    ]);
    expect(list).toMatchObject({ style: "authoryear", styleName: "author and year" });
  });

  it("sorts by family name, then year, title and key; names equal to the collator tie", () => {
    // "Müller" spelled composed and decomposed is one name, so the year decides between them.
    const sorting = parseBibtex(String.raw`
@book{b, author = {M\"uller, A.}, title = {Second}, year = 2001}
@book{a, author = {Müller, B.}, title = {First}, year = 1999}
@book{c, author = {Adams, C.}, title = {Zebra}, year = 2001}
@book{e, author = {Adams, D.}, title = {Apple}, year = 2001}
@book{d, author = {Adams, E.}, title = {Apple}, year = 2001}
@book{f, title = {Baker Street}, year = 2001}
@book{g, author = {Zeta, Z.}, title = {Untitled}}
`);
    const list = buildReferenceList({ entries: sorting, marks: new Map(), cited: [], everything: true, family: style("apa"), files: [] });
    expect(list.entries.map((e) => e.key)).toEqual(["d", "e", "c", "f", "a", "b", "g"]);
  });

  it("writes the same authors in each style's own form", () => {
    const text = (id: string) => referenceText(formatReference(entry("lamport"), id));
    expect([text("apa"), text("ieee"), text("apa")].map((t) => t.split(" (")[0]!.split(", “")[0])).toEqual([
      "Lamport, L., & Sartre, J.-P.",
      "L. Lamport and J.-P. Sartre",
      "Lamport, L., & Sartre, J.-P.",
    ]);
  });

  it("orders a numeric list by the build's marks", () => {
    const list = buildReferenceList({ entries: bib, marks, cited: ["knuth", "lamport"], everything: false, family: style("numeric"), files: [] });
    expect(list.entries.map((e) => e.marker)).toEqual(["[7]", "[9]"]);
  });

  it("samples every style", () => {
    for (const family of referenceStyles) {
      const sample = citationStyleSample(family);
      expect(sample.text.startsWith("Good typesetting takes care")).toBe(true);
      expect(sample.reference.length).toBeGreaterThan(0);
      expect(sample.note === null).toBe(family.kind !== "notes");
    }
    expect(citationStyleSample(style("nature")).text).toBe("Good typesetting takes care¹.");
    expect(citationStyleSample(style("chicago-notes")).text).toBe("Good typesetting takes care.¹");
    expect(citationStyleSample(style("ieee")).text).toBe("Good typesetting takes care [1].");
    expect(citationStyleSample(style("alphabetic")).marker).toBe("[Bri04]");
  });
});

describe("document facts", () => {
  it.each([
    ["\\bibliography{refs, more.bib,refs}", ["refs.bib", "more.bib"]],
    ["\\addbibresource[label=x]{lit.bib}", ["lit.bib"]],
    ["no commands", ["fallback.bib"]],
  ])("bibliographyFiles(%s)", (text, files) => {
    expect(bibliographyFiles(text, ["fallback.bib"])).toEqual(files);
  });

  it("sees \\nocite{*}", () => {
    expect(citesEverything(["\\cite{a}", "\\nocite{ * }"])).toBe(true);
    expect(citesEverything(["\\nocite{a}"])).toBe(false);
  });

  const definitions = new Map([["mainlang", { name: "mainlang", body: " ngerman ", arity: 0, path: "m.tex", offset: 0, line: 1 }]]);
  it.each([
    ["\\usepackage[english,ngerman]{babel}", true],
    ["\\usepackage[ngerman,english]{babel}", false],
    ["\\documentclass[a4paper,ngerman]{article}", true],
    ["\\usepackage[ngerman]{babel}\n\\setmainlanguage{english}", false],
    ["\\setdefaultlanguage[variant=swiss]{swissgerman}", true],
    ["\\usepackage[main=\\mainlang]{babel}", true],
    ["\\usepackage[a4paper]{babel}", false],
    ["\\begin{document}\\usepackage[ngerman]{babel}", false],
  ])("usesGermanPages(%s)", (text, german) => {
    expect(usesGermanPages(text, definitions)).toBe(german);
  });

  it("counts footnote numbers from \\begin{document}, skipping comments", () => {
    const doc = "\\cite{pre}\\begin{document}\nA\\footnote{x} % \\cite{c}\nB\\autocite{k} C\\citep{m}";
    expect(footnoteNumberAt(doc, doc.indexOf("\\footnote"))).toBe(1);
    expect(footnoteNumberAt(doc, doc.indexOf("\\autocite"))).toBe(2);
    expect(footnoteNumberAt(doc, doc.indexOf("\\citep"))).toBe(3);
  });
});
