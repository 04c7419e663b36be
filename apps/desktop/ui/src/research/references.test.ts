import { describe, expect, it } from "vitest";
import {
  appendBibEntry,
  arxivAtomToBibtex,
  findExistingEntry,
  makeCitationKey,
  parseReferenceId,
  prepareReferenceEntry,
  replaceEntryKey,
  tidyBibtexEntry,
} from "./references";

describe("parseReferenceId", () => {
  it.each([
    ["DOI: 10.1145/3290605.3300233.", { kind: "doi", value: "10.1145/3290605.3300233" }],
    ["https://doi.org/10.1000/ABC(1)]", { kind: "doi", value: "10.1000/abc(1" }],
    ["10.48550/arXiv.2301.01234", { kind: "arxiv", value: "2301.01234" }],
    ["2301.01234v3", { kind: "arxiv", value: "2301.01234" }],
    ["see arXiv 2301.01234 for more", { kind: "arxiv", value: "2301.01234" }],
    ["page 2301.01234 of the book", null],
    ["2301.01234 A Title Of A Paper", { kind: "arxiv", value: "2301.01234" }],
    ["hep-th/9901001", { kind: "arxiv", value: "hep-th/9901001" }],
    ["math.GT/0309136v2", { kind: "arxiv", value: "math.GT/0309136" }],
    ["the paper hep-th/9901001 says", null],
    ["the arXiv paper hep-th/9901001 says", { kind: "arxiv", value: "hep-th/9901001" }],
    ["   ", null],
    ["nothing here", null],
  ])("%s", (text, expected) => {
    expect(parseReferenceId(text)).toEqual(expected);
  });
});

describe("makeCitationKey", () => {
  const taken = (...keys: string[]) => new Set(keys);
  const letters = "abcdefghijklmnopqrstuvwxyz".split("").map((c) => `muller1987theory${c}`);
  it.each([
    ["family name folded", { authors: ["M{\\\"u}ller, Hans"], year: "1987", title: "On the Theory of Everything" }, taken(), "muller1987theory"],
    ["accented letter", { authors: ["Hans Müller"], year: "1987", title: "On the Theory of Everything" }, taken(), "muller1987theory"],
    ["no authors", { authors: [], year: "2020", title: "Towards Better Keys" }, taken(), "anon2020better"],
    ["only stop words", { authors: ["Ada Lovelace"], year: "1843", title: "On a An" }, taken(), "lovelace1843"],
    ["taken once", { authors: ["Hans Müller"], year: "1987", title: "Theory" }, taken("muller1987theory"), "muller1987theorya"],
    [
      "all letters taken",
      { authors: ["Hans Müller"], year: "1987", title: "Theory" },
      taken("muller1987theory", ...letters),
      "muller1987theory2",
    ],
  ])("%s", (_name, entry, existing, key) => {
    expect(makeCitationKey(entry, existing)).toBe(key);
  });
});

describe("entry text", () => {
  it.each([
    [
      "one-line entry is laid out",
      "@Article{old, Title={A, B}, AUTHOR = \"X and Y\", year=2020}",
      "@article{new,\n  title = {A, B},\n  author = \"X and Y\",\n  year = 2020,\n}",
    ],
    ["parentheses become braces", "@misc(old, note = {x})", "@misc{new,\n  note = {x},\n}"],
    ["laid-out entry keeps its layout", "@misc{old,\n  title = {T},\n}", "@misc{new,\n  title = {T},\n}"],
  ])("%s", (_name, text, expected) => {
    expect(tidyBibtexEntry(replaceEntryKey(text, "new"))).toBe(expected);
  });

  it("prepares an entry with a free key", () => {
    const prepared = prepareReferenceEntry(
      " @article{Doe_2020, author={Doe, Jane}, title={Graphs}, year={2020}} ",
      "@misc{doe2020graphs, title={Other}}",
    );
    expect(prepared?.key).toBe("doe2020graphsa");
    expect(prepared?.text).toBe("@article{doe2020graphsa,\n  author = {Doe, Jane},\n  title = {Graphs},\n  year = {2020},\n}");
    expect(prepared?.entry.key).toBe("doe2020graphsa");
    expect(prepareReferenceEntry("not bibtex", "")).toBeNull();
  });

  it.each([
    ["empty file", "", "@misc{a}\n"],
    ["trailing blank lines", "@misc{x}\n\n\n", "@misc{x}\n\n@misc{a}\n"],
  ])("appends to %s", (_name, file, expected) => {
    expect(appendBibEntry(file, "@misc{a}")).toBe(expected);
  });
});

describe("findExistingEntry", () => {
  const bib = "@article{a, doi = {10.1/ABC}}\n@misc{b, eprint = {2301.01234v2}}\n@misc{c, doi = {10.48550/arXiv.2302.00002}}";
  it.each([
    [{ kind: "doi", value: "10.1/abc" }, "a"],
    [{ kind: "arxiv", value: "2301.01234" }, "b"],
    [{ kind: "arxiv", value: "2302.00002" }, "c"],
    [{ kind: "doi", value: "10.1/other" }, null],
  ] as const)("%o", (id, key) => {
    expect(findExistingEntry(bib, id)?.key ?? null).toBe(key);
  });
});

describe("arxivAtomToBibtex", () => {
  const feed = (entry: string) => `<feed><entry>${entry}</entry></feed>`;
  it.each([
    [
      "full entry",
      feed(
        '<published>2023-01-03</published><title type="text">A &amp;\n   B</title><author> <name>R&amp;D</name></author>' +
          '<author><name>Ada</name></author><arxiv:primary_category term="cs.LG"/><arxiv:doi>10.1/x</arxiv:doi>',
      ),
      "@misc{arxiv,\n  author = {R\\&D and Ada},\n  title = {{A \\& B}},\n  year = {2023},\n  eprint = {2301.01234},\n" +
        "  archiveprefix = {arXiv},\n  primaryclass = {cs.LG},\n  doi = {10.1/x},\n  url = {https://arxiv.org/abs/2301.01234},\n}",
    ],
    [
      "white-space title",
      feed("<title>  </title>"),
      "@misc{arxiv,\n  title = {{}},\n  eprint = {2301.01234},\n  archiveprefix = {arXiv},\n  url = {https://arxiv.org/abs/2301.01234},\n}",
    ],
    ["error title", feed("<title>Error</title>"), null],
    ["empty title", feed("<title></title>"), null],
    ["no entry", "<feed></feed>", null],
  ])("%s", (_name, atom, expected) => {
    expect(arxivAtomToBibtex(atom, "2301.01234")).toBe(expected);
  });
});
