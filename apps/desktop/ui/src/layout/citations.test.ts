import { describe, expect, it } from "vitest";
import { bibtexAlternative, citationChoices, detectCitationStyle, documentCitationStyle, setupForStyle } from ".";

describe("citation style of a document", () => {
  it.each([
    ["\\usepackage[style=apa6]{biblatex}", "apa"],
    ["\\usepackage[bibstyle=ext-authoryear-comp]{biblatex}", "authoryear"],
    ["\\usepackage[style=verbose-ibid]{biblatex}", "numeric"],
    ["\\usepackage{biblatex}", "numeric"],
    ["\\usepackage[authordate]{biblatex-chicago}", "chicago-authordate"],
    ["\\usepackage{biblatex-chicago}", "chicago-notes"],
    ["% \\usepackage{apacite}\n", null],
    ["\\bibliographystyle{IEEEtranN}", "ieee"],
    ["\\usepackage[numbers]{natbib}\n\\bibliographystyle{plainnat}", "numeric"],
    ["\\usepackage{natbib}\n\\bibliographystyle{plainnat}", "authoryear"],
  ])("detectCitationStyle(%s)", (text, id) => {
    expect(detectCitationStyle(text)).toBe(id);
  });

  it.each([
    ["\\documentclass{acmart}\n\\begin{document}", "acm"],
    ["\\documentclass[authoryear,review]{elsarticle}", "authoryear"],
    ["\\documentclass{unknown}", "numeric"],
    ["\\documentclass{IEEEtran}\n\\usepackage[style=apa]{biblatex}", "apa"],
  ])("documentCitationStyle(%s)", (text, id) => {
    expect(documentCitationStyle(text).id).toBe(id);
  });
});

describe("bibliography setups", () => {
  it.each([
    ["chicago-notes", false, "chicago-notes"],
    ["apa", false, "apa-bibtex"],
    ["apa", true, "apa"],
    ["ams", true, "ams"],
    ["nope", true, null],
  ])("setupForStyle(%s, biber %s) is %s", (style, biber, setup) => {
    expect(setupForStyle(style, biber)).toBe(setup);
  });

  it.each([
    ["chicago-notes", "chicago-authordate-bibtex"],
    ["mla", "chicago-authordate-bibtex"],
    ["ieee", "ieee-bibtex"],
    ["ieee-bibtex", null],
    ["unknown", null],
  ])("bibtexAlternative(%s) is %s", (value, alternative) => {
    expect(bibtexAlternative(value)).toBe(alternative);
  });

  it("offers one citation choice per setup, describing the tool that builds it", () => {
    const choices = citationChoices();
    expect(choices).toHaveLength(23);
    expect(choices[0]).toEqual({
      value: "natbib-authoryear",
      label: "Author and year",
      description: "A plain author and year style for any field. Built with BibTeX.",
    });
    expect(choices.find((choice) => choice.value === "apa")!.description).toMatch(/Built with biblatex and Biber\.$/);
  });
});

describe("citation style of a laid-out document", () => {
  const marked = (id: string, options: Record<string, string>) =>
    `%% Vask preset ${JSON.stringify({ id, options, meta: {} })}\n\\documentclass{whatever}\n\\usepackage[style=apa]{biblatex}\n`;
  it.each([
    [marked("article", { citations: "ieee-bibtex" }), "ieee"],
    [marked("article", { citations: "no-such-setup" }), "authoryear"],
    [marked("lncs", {}), "numeric"],
    [marked("elsevier", { citations: "authoryear" }), "authoryear"],
    [marked("elsevier", {}), "numeric"],
    [`%% Vask preset {"id":"unknown"}\n\\usepackage[style=apa]{biblatex}`, "apa"],
  ])("the preset line decides over the preamble (%#)", (text, id) => {
    expect(documentCitationStyle(text).id).toBe(id);
  });
});
