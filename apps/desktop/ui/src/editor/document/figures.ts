// The text of a figure for a picture, where it goes and the package it needs.
import { addPackage, documentPreamble, findDocumentBegin, minimalChange, type Change } from "./preamble";

const imageExtensions = new Set(["png", "jpg", "jpeg", "pdf", "eps", "svg"]);

export function isImageFile(name: string): boolean {
  const base = name.slice(name.lastIndexOf("/") + 1);
  const dot = base.lastIndexOf(".");
  return dot > 0 && imageExtensions.has(base.slice(dot + 1).toLowerCase());
}

export function figurePackage(path: string): "svg" | "graphicx" {
  return path.toLowerCase().endsWith(".svg") ? "svg" : "graphicx";
}

export function figureLabel(path: string): string {
  const base = path.slice(path.lastIndexOf("/") + 1);
  const dot = base.lastIndexOf(".");
  const stem = dot > 0 ? base.slice(0, dot) : base;
  const label = stem
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return `fig:${label || "figure"}`;
}

// A path written raw into \includegraphics must not hold characters that LaTeX reads as markup
// or a line break; such a path would break the document.
export function isSafeFigurePath(path: string): boolean {
  return path.length > 0 && !/[\\{}%#$&^~\r\n]/.test(path);
}

export function figureText(path: string): string {
  const svg = path.toLowerCase().endsWith(".svg");
  const command = svg ? `\\includesvg[width=0.8\\linewidth]{${path.slice(0, -4)}}` : `\\includegraphics[width=0.8\\linewidth]{${path}}`;
  return ["\\begin{figure}[htbp]", "  \\centering", `  ${command}`, "  \\caption{Caption}", `  \\label{${figureLabel(path)}}`, "\\end{figure}"].join("\n");
}

export interface FigurePlacement {
  from: number;
  to: number;
  insert: string;
  caption: { from: number; to: number };
}

const lineEndAt = (text: string, at: number) => {
  const end = text.indexOf("\n", at);
  return end < 0 ? text.length : end;
};

// A line that is no prose of a paragraph: it ends the one above and starts no text of its own.
const paragraphBreak = /^\s*(?:%|\\(?:begin|end|item|part|chapter|(?:sub)*section|paragraph|\[|\]|par|newpage|clearpage|input|include)(?![A-Za-z@]))/;

export function figureInsertion(text: string, position: number, path: string): FigurePlacement {
  let at = Math.min(Math.max(position, 0), text.length);
  const begin = findDocumentBegin(text);
  // A position in the preamble moves to the end of the \begin{document} line.
  if (begin >= 0 && at < text.lastIndexOf("\n", begin - 1) + 1) at = lineEndAt(text, begin);
  const lineFrom = text.lastIndexOf("\n", at - 1) + 1;
  let lineEnd = lineEndAt(text, at);
  const line = text.slice(lineFrom, lineEnd);
  // A figure goes after the paragraph under the pointer, never between two of its lines: the
  // blank line before it would end the paragraph there.
  if (line.trim() !== "" && !paragraphBreak.test(line)) {
    while (lineEnd < text.length) {
      const next = text.slice(lineEnd + 1, lineEndAt(text, lineEnd + 1));
      if (next.trim() === "" || paragraphBreak.test(next)) break;
      lineEnd = lineEndAt(text, lineEnd + 1);
    }
  }
  const figure = figureText(path);
  const aboveBlank = lineFrom === 0 || text.slice(text.lastIndexOf("\n", lineFrom - 2) + 1, lineFrom - 1).trim() === "";
  const belowExists = lineEnd < text.length;
  const belowBlank = !belowExists || text.slice(lineEnd + 1, lineEndAt(text, lineEnd + 1)).trim() === "";
  let from: number;
  let to: number;
  let lead: string;
  if (line.trim() === "") {
    from = lineFrom;
    to = lineEnd;
    lead = lineFrom > 0 && !aboveBlank ? "\n" : "";
  } else {
    from = to = lineEnd;
    lead = "\n\n";
  }
  const insert = lead + figure + (belowExists && !belowBlank ? "\n" : "");
  const captionAt = from + lead.length + figure.indexOf("\\caption{Caption}") + "\\caption{".length;
  return { from, to, insert, caption: { from: captionAt, to: captionAt + "Caption".length } };
}

export function figurePackageChange(text: string, pkg: string): Change | null {
  const preamble = documentPreamble(text);
  if (!preamble) return null;
  if (pkg === "graphicx" && preamble.documentClass?.name === "beamer") return null;
  if (preamble.packages.some((entry) => entry.name === pkg)) return null;
  return minimalChange(preamble.source, addPackage(preamble, pkg));
}
