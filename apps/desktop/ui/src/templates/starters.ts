// What leaves the presets dialog: cleaned title-page data, the class starter of a class
// template, and the name of a project made from an archive.
import { authorLine } from "../layout/render";
import { SAMPLE_BIB, SAMPLE_CITATION, type DocumentMeta } from "../layout";
import type { StarterFile, TemplateMeta } from "../bridge";
import { baseName } from "./paths";

export function cleanMeta(meta: DocumentMeta, keywords: string): DocumentMeta {
  return {
    title: meta.title.trim(),
    date: meta.date.trim(),
    abstract: meta.abstract.trim(),
    keywords: keywords
      .split(",")
      .map((keyword) => keyword.trim())
      .filter((keyword) => keyword !== ""),
    authors: meta.authors
      .filter((author) => author.name.trim() !== "")
      .map((author) => {
        const cleaned = { name: author.name.trim(), affiliation: author.affiliation.trim(), email: author.email.trim() };
        const country = author.country?.trim();
        return country ? { ...cleaned, country } : cleaned;
      }),
  };
}

export function templateMeta(meta: DocumentMeta): TemplateMeta {
  return { title: meta.title, authors: meta.authors.map((author) => author.name).filter((name) => name !== ""), date: meta.date };
}

export function classStarter(
  className: string | null,
  options: readonly string[],
  meta: DocumentMeta,
  bibliographyStyle: string | null,
): StarterFile[] {
  const lines = [
    options.length > 0 ? `\\documentclass[${options.join(",")}]{${className ?? "article"}}` : `\\documentclass{${className ?? "article"}}`,
    "\\usepackage{amsmath}",
    "\\usepackage{graphicx}",
    "",
    meta.title ? `\\title{${meta.title}}` : "",
    meta.authors.length > 0 ? authorLine(meta.authors) : "",
    "",
    "\\begin{document}",
    meta.title || meta.authors.length > 0 ? "\\maketitle" : "",
    meta.abstract ? `\\begin{abstract}\n${meta.abstract}\n\\end{abstract}` : "",
    "",
    "\\section{Introduction}",
    "",
    "Start writing here.",
    ...(bibliographyStyle ? ["", SAMPLE_CITATION, "", `\\bibliographystyle{${bibliographyStyle}}`, "\\bibliography{refs}"] : []),
    "\\end{document}",
    "",
  ];
  const main = lines.join("\n").replace(/\n{3,}/g, "\n\n");
  const files: StarterFile[] = [{ path: "main.tex", contents: main }];
  if (bibliographyStyle) files.push({ path: "refs.bib", contents: SAMPLE_BIB });
  return files;
}

export function archiveProjectName(typed: string, archive: string): string {
  const name = typed.trim();
  if (name !== "" && name !== "Untitled") return name;
  return baseName(archive).replace(/\.(?:zip|tar\.gz|tgz|tar|gz)$/i, "");
}
