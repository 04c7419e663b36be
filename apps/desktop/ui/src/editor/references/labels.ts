// Label rows: a label's kind from its key, its number from the last build, and a readable
// context from the text around its \label.
import { shorten } from "./plain";

const kindByPrefix: Record<string, string> = {
  sec: "Section",
  ssec: "Section",
  subsec: "Section",
  chap: "Chapter",
  ch: "Chapter",
  eq: "Equation",
  eqn: "Equation",
  fig: "Figure",
  tab: "Table",
  tbl: "Table",
  thm: "Theorem",
  lem: "Lemma",
  prop: "Proposition",
  cor: "Corollary",
  def: "Definition",
  app: "Appendix",
  alg: "Algorithm",
  lst: "Listing",
};

export function labelKind(key: string): string | null {
  const prefix = /^[^:_-]*/.exec(key)![0].toLowerCase();
  return kindByPrefix[prefix] ?? null;
}

const window = 700;
const sectioning = /\\(?:part|chapter|section|subsection|subsubsection|paragraph)\*?\s*(?:\[[^\]\n]*\])?\s*\{/;
const caption = /\\caption\s*(?:\[[^\]\n]*\])?\s*\{/;
const mathOpening = /\\begin\{(?:equation|align|gather|multline|flalign|alignat)\*?\}(?:\{[^}]*\})?/g;

// The text of the brace group opening at `open`, when it closes within `limit` characters.
function bracedText(text: string, open: number, limit: number): string | null {
  let depth = 0;
  for (let i = open; i < text.length && i <= open + limit; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "{") depth++;
    else if (c === "}" && --depth === 0) return text.slice(open + 1, i);
  }
  return null;
}

export function labelContext(text: string, position: number): string {
  const lineStart = text.lastIndexOf("\n", position - 1) + 1;
  const lineEnd = text.indexOf("\n", position);
  const line = text.slice(lineStart, lineEnd < 0 ? text.length : lineEnd);
  const heading = sectioning.exec(line);
  if (heading) {
    const title = bracedText(text, lineStart + heading.index + heading[0].length - 1, 600);
    if (title !== null) return shorten(title);
  }

  const backStart = Math.max(0, position - window);
  const before = text.slice(backStart, position);
  const lastBegin = before.lastIndexOf("\\begin{");
  const lastEnd = before.lastIndexOf("\\end{");
  const regionStart = lastBegin >= 0 && lastBegin > lastEnd ? backStart + lastBegin : position;
  const nextEnd = text.indexOf("\\end{", position);
  const regionEnd = nextEnd >= 0 && nextEnd - position <= window ? nextEnd : position;
  const region = text.slice(regionStart, regionEnd);
  const captionMatch = caption.exec(region);
  if (captionMatch) {
    const captionText = bracedText(region, captionMatch.index + captionMatch[0].length - 1, region.length);
    if (captionText !== null) return shorten(captionText);
  }

  let opening: RegExpExecArray | null = null;
  for (const match of before.matchAll(mathOpening)) opening = match;
  if (opening && opening.index > lastEnd) {
    const formula = before
      .slice(opening.index + opening[0].length)
      .replace(/\\label\s*\{[^{}]*\}/g, "")
      .replace(/\s+/g, " ")
      .trim();
    return formula.length > 48 ? `${formula.slice(0, 45).trim()}...` : formula;
  }
  return "";
}

export function withoutComments(text: string): string {
  return text
    .split("\n")
    .map((line) => line.replace(/(^|[^\\])%.*$/, "$1"))
    .join("\n");
}

// Each label's context at its first occurrence over the texts.
export function labelContexts(texts: readonly string[]): Map<string, string> {
  const contexts = new Map<string, string>();
  for (const raw of texts) {
    const text = withoutComments(raw);
    for (const match of text.matchAll(/\\label\s*\{([^{}\n]+)\}/g)) {
      const key = match[1]!.trim();
      if (!contexts.has(key)) contexts.set(key, labelContext(text, match.index));
    }
  }
  return contexts;
}
