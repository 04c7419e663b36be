// Word counts of LaTeX text: prose, headings and captions counted apart, formulas counted
// as formulas, commands and their non-text arguments left out.
import { resolveInclude } from "./documentOutline";
import { withoutComment } from "./outline";

export interface WordParts {
  text: number;
  headings: number;
  captions: number;
  inlineMath: number;
  displayMath: number;
}

export interface FileWords extends WordParts {
  includes: string[];
}

export interface DocumentWords {
  total: number;
  parts: WordParts;
  files: { path: string; words: number }[];
}

const MATH_ENVIRONMENTS = new Set(
  ["equation", "align", "gather", "multline", "flalign", "eqnarray"].flatMap((name) => [name, `${name}*`]).concat(["displaymath", "math"]),
);
const SKIPPED_ENVIRONMENTS = new Set(["tikzpicture", "verbatim", "lstlisting", "minted", "comment", "tabular*", "thebibliography"]);
const HEADINGS = new Set(["part", "chapter", "section", "subsection", "subsubsection", "paragraph", "subparagraph"]);
const CAPTIONS = new Set(["caption", "footnote", "marginpar"]);
const INCLUDES = new Set(["input", "include", "subfile"]);
const SKIPPED = new Set(
  (
    "label ref eqref pageref autoref cref Cref nameref cite citep citet citeauthor citeyear parencite textcite autocite " +
    "footcite nocite includegraphics input include includeonly usepackage RequirePackage documentclass bibliography " +
    "bibliographystyle addbibresource begin end url href hypersetup setlength addtolength setcounter vspace hspace " +
    "newcommand renewcommand providecommand DeclareMathOperator graphicspath color textcolor pagestyle thispagestyle numberwithin"
  ).split(" "),
);

const WORD = /[\p{L}\p{N}]+(?:['’-][\p{L}\p{N}]+)*/gu;
const LETTER = /\p{L}/u;

export function wordsIn(run: string): number {
  let count = 0;
  for (const match of run.matchAll(WORD)) if (LETTER.test(match[0])) count++;
  return count;
}

const isLetter = (ch: string | undefined) => ch !== undefined && /[A-Za-z@]/.test(ch);

// The offset after the group that opens at `start` ("{" or "["), braces counted.
function groupEnd(text: string, start: number): number {
  const open = text[start];
  let depth = 0;
  for (let i = start; i < text.length; i++) {
    const ch = text[i];
    if (ch === "\\") {
      i++;
      continue;
    }
    if (open === "[") {
      if (ch === "{") depth++;
      else if (ch === "}") depth--;
      else if (ch === "]" && depth === 0) return i + 1;
    } else if (ch === "{") depth++;
    else if (ch === "}" && --depth === 0) return i + 1;
  }
  return text.length;
}

// The offset after the first unescaped `close` at or after `from`, or the text's end.
function closing(text: string, from: number, close: string): { end: number } {
  if (close.startsWith("\\")) {
    const at = text.indexOf(close, from);
    return { end: at < 0 ? text.length : at + close.length };
  }
  for (let i = from; i < text.length; i++) {
    if (text[i] === "\\") {
      i++;
      continue;
    }
    if (text.startsWith(close, i)) return { end: i + close.length };
  }
  return { end: text.length };
}

type Scan = FileWords;

function scan(text: string, counts: Scan): void {
  let run = "";
  const flush = () => {
    counts.text += wordsIn(run);
    run = "";
  };
  let i = 0;
  while (i < text.length) {
    const ch = text[i] as string;
    if (ch === "$") {
      flush();
      const display = text[i + 1] === "$";
      const { end } = closing(text, i + (display ? 2 : 1), display ? "$$" : "$");
      if (display) counts.displayMath++;
      else counts.inlineMath++;
      i = end;
      continue;
    }
    if (ch !== "\\") {
      run += ch;
      i++;
      continue;
    }
    flush();
    const next = text[i + 1];
    if (next === "(" || next === "[") {
      const { end } = closing(text, i + 2, next === "(" ? "\\)" : "\\]");
      if (next === "(") counts.inlineMath++;
      else counts.displayMath++;
      i = end;
      continue;
    }
    if (!isLetter(next)) {
      i += 2;
      continue;
    }
    let end = i + 1;
    while (isLetter(text[end])) end++;
    const name = text.slice(i + 1, end);
    i = end;
    if (name === "begin" || name === "end") {
      const match = /^\s*\{([^{}]*)\}/.exec(text.slice(i, i + 200));
      if (!match) continue;
      const environment = match[1] as string;
      i += match[0].length;
      if (name === "begin" && (MATH_ENVIRONMENTS.has(environment) || SKIPPED_ENVIRONMENTS.has(environment))) {
        if (MATH_ENVIRONMENTS.has(environment)) counts.displayMath++;
        i = closing(text, i, `\\end{${environment}}`).end;
      }
      continue;
    }
    if (text[i] === "*") i++;
    if (!HEADINGS.has(name) && !CAPTIONS.has(name) && !INCLUDES.has(name) && !SKIPPED.has(name)) continue;
    // Up to four arguments in braces or brackets.
    const args: { braced: boolean; body: string }[] = [];
    let at = i;
    while (args.length < 4) {
      let j = at;
      while (j < text.length && (text[j] === " " || text[j] === "\t" || text[j] === "\n") && !text.startsWith("\n\n", j)) j++;
      const open = text[j];
      if (open !== "{" && open !== "[") break;
      const close = groupEnd(text, j);
      args.push({ braced: open === "{", body: text.slice(j + 1, Math.max(j + 1, close - 1)) });
      at = close;
    }
    i = at;
    const lastBraced = [...args].reverse().find((arg) => arg.braced);
    if (INCLUDES.has(name)) {
      const first = args.find((arg) => arg.braced);
      if (first && first.body.trim() !== "") counts.includes.push(first.body.trim());
    } else if (HEADINGS.has(name) && lastBraced) {
      const inner = emptyCounts();
      scan(lastBraced.body, inner);
      counts.headings += inner.text + inner.headings + inner.captions;
    } else if (CAPTIONS.has(name) && lastBraced) {
      const inner = emptyCounts();
      scan(lastBraced.body, inner);
      counts.captions += inner.text + inner.headings + inner.captions;
      counts.inlineMath += inner.inlineMath;
      counts.displayMath += inner.displayMath;
    }
  }
  flush();
}

const emptyCounts = (): Scan => ({ text: 0, headings: 0, captions: 0, inlineMath: 0, displayMath: 0, includes: [] });

export function countWords(source: string): FileWords {
  let text = source.split("\n").map(withoutComment).join("\n");
  const begin = text.indexOf("\\begin{document}");
  if (begin >= 0) {
    const bodyStart = begin + "\\begin{document}".length;
    const end = text.indexOf("\\end{document}", bodyStart);
    text = text.slice(bodyStart, end < 0 ? text.length : end);
  }
  const counts = emptyCounts();
  scan(text, counts);
  return counts;
}

export function countDocumentWords(root: string, read: (path: string) => string | null | undefined): DocumentWords {
  const parts: WordParts = { text: 0, headings: 0, captions: 0, inlineMath: 0, displayMath: 0 };
  const files: { path: string; words: number }[] = [];
  const seen = new Set<string>();
  const visit = (path: string) => {
    if (seen.has(path)) return;
    seen.add(path);
    const text = read(path);
    if (text === null || text === undefined) return;
    const counts = countWords(text);
    for (const key of Object.keys(parts) as (keyof WordParts)[]) parts[key] += counts[key];
    files.push({ path, words: counts.text + counts.headings + counts.captions });
    for (const target of counts.includes) {
      const resolved = resolveInclude(target, root, (name) => !name.endsWith(".tex"));
      if (resolved !== null) visit(resolved);
    }
  };
  visit(root);
  return { total: parts.text + parts.headings + parts.captions, parts, files };
}
