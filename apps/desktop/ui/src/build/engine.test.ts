import { describe, expect, it } from "vitest";
import { chooseEngine, type TexEngine } from "./engine";

describe("chooseEngine", () => {
  it.each<[string, string, TexEngine]>([
    ["a plain document", "\\documentclass{article}\n\\begin{document}x\\end{document}", "pdflatex"],
    ["a TS-program comment anywhere", "\\documentclass{article}\n\\begin{document}\n% !TeX TS-program = XeLaTeX\n", "xelatex"],
    ["a program comment with loose spacing", "%!tex   program=lualatex\n\\documentclass{article}", "lualatex"],
    ["an unknown program, falling through to the preamble", "% !TeX program = context\n\\usepackage{fontspec}", "lualatex"],
    ["only the first comment", "% !TeX program = context\n% !TeX program = xelatex\n", "pdflatex"],
    ["a comment that does not start its line", "x % !TeX program = xelatex\n", "pdflatex"],
    ["fontspec with options", "\\usepackage[no-math]{fontspec}\n\\begin{document}", "lualatex"],
    ["unicode-math in a package list", "\\usepackage{amsmath,unicode-math}", "lualatex"],
    ["polyglossia", "\\usepackage{polyglossia}", "lualatex"],
    ["fontspec after a comment sign", "% \\usepackage{fontspec}\n\\begin{document}", "pdflatex"],
    ["fontspec after an escaped percent", "50\\% \\usepackage{fontspec}\n", "lualatex"],
    ["fontspec in the body", "\\begin{document}\n\\usepackage{fontspec}", "pdflatex"],
    ["a package with a longer name", "\\usepackage{fontspec2}", "pdflatex"],
    ["RequirePackage", "\\RequirePackage{fontspec}", "pdflatex"],
    ["a package only XeTeX loads", "\\documentclass{article}\n\\usepackage[RTLdocument]{bidi}\n\\begin{document}", "xelatex"],
    ["a XeTeX package in a list beside fontspec", "\\usepackage{fontspec, xeCJK}\n", "xelatex"],
    ["a XeTeX package after a comment sign", "% \\usepackage{bidi}\n\\usepackage{fontspec}", "lualatex"],
    ["a XeTeX package in the body", "\\begin{document}\n\\usepackage{bidi}", "pdflatex"],
    ["a package whose name only begins with a XeTeX one", "\\usepackage{bidi-atbegshi2}", "pdflatex"],
    ["a XeTeX primitive beside polyglossia", "\\usepackage{polyglossia}\n\\XeTeXlinebreaklocale \"zh\"\n", "xelatex"],
    ["a XeTeX primitive in the body", "\\begin{document}\n\\XeTeXinterchartokenstate=1\n", "xelatex"],
    ["a XeTeX primitive after a comment sign", "\\usepackage{fontspec}\n% \\XeTeXlinebreaklocale \"zh\"\n", "lualatex"],
    ["a test for XeTeX's revision", "\\ifx\\XeTeXrevision\\undefined\\else\\usepackage{fontspec}\\fi", "lualatex"],
    ["a test whether a primitive is defined", "\\ifdefined\\XeTeXinterchartoks x\\fi\n\\ifx \\XeTeXcharclass\\relax\\fi", "pdflatex"],
    ["the XeTeX logo", "\\begin{document}\n\\XeTeX{} and \\XeLaTeX\n", "pdflatex"],
    ["a program comment over a XeTeX package", "% !TeX program = lualatex\n\\usepackage{bidi}\n\\XeTeXlinebreaklocale \"zh\"", "lualatex"],
  ])("answers %s", (_name, text, engine) => {
    expect(chooseEngine(text)).toBe(engine);
  });
});
