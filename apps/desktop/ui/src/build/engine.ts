// Which TeX engine a document wants: its "% !TeX program" comment, else what its text loads or
// uses that only one engine provides.

import type { CompileRequest } from "../bridge";

export type TexEngine = CompileRequest["engine"];

const MAGIC_COMMENT = /^%\s*!\s*TeX\s+(?:TS-)?program\s*=\s*(\w+)/im;
const UNICODE_PACKAGE = /\\usepackage(?:\[[^\]]*\])?\{[^}]*\b(fontspec|unicode-math|polyglossia)\b/;
const PACKAGE_LIST = /\\usepackage(?:\[[^\]]*\])?\{([^}]*)\}/g;
const ENGINES: readonly string[] = ["pdflatex", "xelatex", "lualatex"];

// Packages TeX Live keeps with XeLaTeX's own (tex/xelatex, tex/xetex): pdfTeX and LuaTeX stop on
// them, so they outrank the packages both Unicode engines load.
const XETEX_PACKAGES: ReadonlySet<string> = new Set([
  "arabxetex", "bidi", "fontwrap", "interchar", "mathspec", "philokalia", "ptext", "ucharclasses",
  "xeCJK", "xeCJKfntef", "xechangebar", "xecolor", "xecyr", "xeindex", "xepersian", "xetexko",
  "xevlna", "xltxtra", "xunicode", "zhspacing",
]);
// XeTeX's primitives (\XeTeXlinebreaklocale, \XeTeXinterchartoks...), except the version and
// revision that engine-neutral documents test for, and any name right after a test of whether it
// is defined.
const XETEX_PRIMITIVE =
  /(?<!\\(?:ifdefined|ifx|ifcsname|@ifundefined\{)\s*)\\XeTeX(?!(?:version|revision)(?![A-Za-z@]))[A-Za-z]+/;

/** A line up to its first "%" that no backslash escapes. */
function withoutComment(line: string): string {
  for (let i = 0; i < line.length; i++) {
    if (line[i] === "\\") i++;
    else if (line[i] === "%") return line.slice(0, i);
  }
  return line;
}

function withoutComments(text: string): string {
  return text.split("\n").map(withoutComment).join("\n");
}

function loadsXetexPackage(preamble: string): boolean {
  for (const match of preamble.matchAll(PACKAGE_LIST)) {
    if (match[1]!.split(",").some((name) => XETEX_PACKAGES.has(name.trim()))) return true;
  }
  return false;
}

export function chooseEngine(text: string): TexEngine {
  const magic = MAGIC_COMMENT.exec(text)?.[1]?.toLowerCase();
  if (magic !== undefined && ENGINES.includes(magic)) return magic as TexEngine;

  const start = text.indexOf("\\begin{document}");
  const preamble = withoutComments(start < 0 ? text : text.slice(0, start));
  if (loadsXetexPackage(preamble) || XETEX_PRIMITIVE.test(withoutComments(text))) return "xelatex";
  return UNICODE_PACKAGE.test(preamble) ? "lualatex" : "pdflatex";
}
