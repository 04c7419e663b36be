// Which TeX engine a document wants: its "% !TeX program" comment, else the packages of its
// preamble that only the Unicode engines load.

import type { CompileRequest } from "../bridge";

export type TexEngine = CompileRequest["engine"];

const MAGIC_COMMENT = /^%\s*!\s*TeX\s+(?:TS-)?program\s*=\s*(\w+)/im;
const UNICODE_PACKAGE = /\\usepackage(?:\[[^\]]*\])?\{[^}]*\b(fontspec|unicode-math|polyglossia)\b/;
const ENGINES: readonly string[] = ["pdflatex", "xelatex", "lualatex"];

/** A line up to its first "%" that no backslash escapes. */
function withoutComment(line: string): string {
  for (let i = 0; i < line.length; i++) {
    if (line[i] === "\\") i++;
    else if (line[i] === "%") return line.slice(0, i);
  }
  return line;
}

export function chooseEngine(text: string): TexEngine {
  const magic = MAGIC_COMMENT.exec(text)?.[1]?.toLowerCase();
  if (magic !== undefined && ENGINES.includes(magic)) return magic as TexEngine;

  const start = text.indexOf("\\begin{document}");
  const preamble = (start < 0 ? text : text.slice(0, start)).split("\n").map(withoutComment).join("\n");
  return UNICODE_PACKAGE.test(preamble) ? "lualatex" : "pdflatex";
}
