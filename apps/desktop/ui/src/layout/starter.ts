// The starter files of a new project laid out with a preset.
import { applyLayout } from "./writer";
import type { DocumentMeta, LayoutPreset, OptionValues } from "./types";

export const SAMPLE_KEY = "knuth1984";

export const SAMPLE_CITATION = `Cite a source from refs.bib like this~\\cite{${SAMPLE_KEY}}.`;

export const SAMPLE_BIB = `@book{${SAMPLE_KEY},
  author = {Donald E. Knuth},
  title = {The {\\TeX}book},
  publisher = {Addison-Wesley},
  year = {1984}
}
`;

export interface StarterText {
  path: string;
  contents: string;
}

export function starterFiles(layout: LayoutPreset, values: OptionValues, meta: DocumentMeta | null, options: { bibliography: boolean }): StarterText[] {
  const lines = [
    "\\documentclass{article}",
    "\\begin{document}",
    layout.chapters ? "\\chapter{Introduction}" : "\\section{Introduction}",
    "",
    "Start writing here.",
    ...(options.bibliography ? ["", SAMPLE_CITATION] : []),
    "",
    "\\end{document}",
    "",
  ];
  const main = applyLayout(lines.join("\n"), layout, values, meta, options.bibliography ? ["refs.bib"] : []).text;
  const files = [{ path: "main.tex", contents: main }];
  if (options.bibliography) files.push({ path: "refs.bib", contents: SAMPLE_BIB });
  return files;
}
