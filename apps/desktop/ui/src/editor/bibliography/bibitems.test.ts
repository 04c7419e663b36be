import { describe, expect, it } from "vitest";
import { bibitemToBibtex, convertBibitems, nextReferenceKey, parseBibitems, type Bibitem } from "./bibitems";

const one = (text: string) => parseBibitems(text)[0]!;

describe("parseBibitems", () => {
  it("reads keys, labels and texts without comments", () => {
    expect(parseBibitems("\\bibitem[Doe(2020)]{ doe20 } A. % note\n B.\n\\bibitem{x}C 50\\% off")).toEqual([
      { key: "doe20", label: "Doe(2020)", text: "A. \n B." },
      { key: "x", label: null, text: "C 50\\% off" },
    ]);
  });

  it.each([
    [["ref1", "ref2", "ref4"], "ref5"],
    [["ref2"], "ref3"],
    [[], "ref1"],
  ])("nextReferenceKey(%o) is %s", (keys, next) => {
    expect(nextReferenceKey(keys.map((key) => ({ key, label: null, text: "" })))).toBe(next);
  });
});

describe("bibitemToBibtex", () => {
  it.each([
    [
      "a book",
      "\\bibitem{doe20} J. Doe. \\newblock \\emph{A Long Title}. \\newblock Example Press, 2020.",
      "@book{doe20,\n  author = {J. Doe},\n  title = {A Long Title},\n  publisher = {Example Press},\n  year = {2020}\n}",
    ],
    [
      "an article with volume, number and pages",
      "\\bibitem{foo} A. Foo and B. Bar. \\newblock On things. \\newblock \\emph{J. Foo}, 12(3):45--67, 2001.",
      "@article{foo,\n  author = {A. Foo and B. Bar},\n  title = {On things},\n  journal = {J. Foo},\n  volume = {12},\n  number = {3},\n  pages = {45--67},\n  year = {2001}\n}",
    ],
    [
      "proceedings",
      "\\bibitem{p} C. Cee, D. Dee, and E. Eee. \\newblock Talk. \\newblock In Proc. of Things, 1999.",
      "@inproceedings{p,\n  author = {C. Cee and D. Dee and E. Eee},\n  title = {Talk},\n  booktitle = {Proc. of Things},\n  year = {1999}\n}",
    ],
    [
      "misc with a note, year from the label",
      "\\bibitem[Web(1987)]{w} W. Web. \\newblock A page. \\newblock Online at \\url{x.org}, 2010.",
      "@misc{w,\n  author = {W. Web},\n  title = {A page},\n  note = {Online at x.org},\n  year = {1987}\n}",
    ],
    [
      "DOI without its stop",
      "\\bibitem{d} A. B. \\newblock T. \\newblock Journal X, 2000. 10.1000/xyz123.",
      "@misc{d,\n  author = {A. B},\n  title = {T},\n  note = {Journal X, 2000. 10.1000/xyz123},\n  year = {2000},\n  doi = {10.1000/xyz123}\n}",
    ],
  ])("%s", (_name, text, bibtex) => {
    expect(bibitemToBibtex(one(text))?.text).toBe(bibtex);
  });

  it("records the DOI found", () => {
    expect(bibitemToBibtex(one("\\bibitem{d} A. B. \\newblock T. \\newblock X, 2000. doi:10.1000/xyz123."))?.doi).toBe("10.1000/xyz123");
  });

  it("reports failures by key", () => {
    const items: Bibitem[] = [
      ...parseBibitems("\\bibitem{nb} A. Doe. Title. 2020.\n\\bibitem{ny} A. Doe. \\newblock Title. \\newblock Press.\n\\bibitem{ok} A. \\newblock T. \\newblock P, 2000."),
      { key: "", label: null, text: "A. \\newblock T. \\newblock 2000" },
      { key: "has space", label: null, text: "A. \\newblock T. \\newblock 2000" },
    ];
    const { entries, failed } = convertBibitems(items);
    expect(entries.map((entry) => entry.key)).toEqual(["ok"]);
    expect(failed).toEqual(["nb", "ny", "an item without a key", "has space"]);
  });
});
