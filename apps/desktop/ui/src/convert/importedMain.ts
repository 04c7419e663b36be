// The main.tex of an imported project: the converted body in a plain article, then laid out
// in the Article layout with the document's title data.
import { applyLayout, defaultLayoutOptions, emptyTitleMeta, layoutById } from "../layout";
import type { ImportPreview } from "./ConversionClient";

export function importedMainFile(preview: ImportPreview, name: string): string {
  const source = ["\\documentclass{article}", ...preview.preamble, "\\begin{document}", preview.body.trim(), "\\end{document}", ""].join("\n");
  const layout = layoutById("article");
  if (!layout) throw new Error("The Article layout is missing from the layout catalogue.");
  const meta = {
    ...emptyTitleMeta(),
    title: preview.title || name,
    authors: preview.authors.map((author) => ({ name: author, affiliation: "", email: "" })),
    date: preview.date,
    abstract: preview.abstract,
  };
  return applyLayout(source, layout, defaultLayoutOptions(layout), meta, preview.bibliography ? ["refs.bib"] : []).text;
}
