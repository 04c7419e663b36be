import { describe, expect, it } from "vitest";
import { detectCitationStyle, documentCitationStyle } from "./referenceStyles";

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
