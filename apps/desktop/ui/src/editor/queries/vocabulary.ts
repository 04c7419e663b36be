// LaTeX knowledge shared by the editor's renderers: which commands cite, refer, head a section
// or format text, which environments hold math, and balanced scanning over raw text.

export const citationCommands: ReadonlySet<string> = new Set([
  "cite", "citep", "citet", "citealp", "citealt", "citeauthor", "citeyear", "parencite",
  "textcite", "autocite", "footcite",
]);

export const referenceCommands: ReadonlySet<string> = new Set([
  "ref", "eqref", "autoref", "cref", "Cref", "pageref", "vref", "nameref",
]);

export const headingLevels: ReadonlyMap<string, number> = new Map([
  ["part", 0],
  ["chapter", 1],
  ["section", 2],
  ["subsection", 3],
  ["subsubsection", 4],
  ["paragraph", 5],
]);

export type FormatStyle = "bold" | "italic" | "underline" | "smallcaps" | "mono" | "plain";

export const formatCommands: ReadonlyMap<string, FormatStyle> = new Map([
  ["textbf", "bold"],
  ["textit", "italic"],
  ["textsl", "italic"],
  ["emph", "italic"],
  ["underline", "underline"],
  ["textsc", "smallcaps"],
  ["texttt", "mono"],
  ["textsf", "plain"],
  ["textrm", "plain"],
  ["textup", "plain"],
  ["textmd", "plain"],
  ["textnormal", "plain"],
]);

// Environment name → the environment its content is wrapped in for rendering (null: as it is).
export const mathEnvironments: ReadonlyMap<string, string | null> = new Map([
  ["equation", null],
  ["displaymath", null],
  ["math", null],
  ["align", "aligned"],
  ["flalign", "aligned"],
  ["alignat", "aligned"],
  ["eqnarray", "aligned"],
  ["gather", "gathered"],
  ["multline", "gathered"],
]);

export const equationEnvironments: ReadonlySet<string> = new Set([
  "equation", "equation*", "displaymath", "math",
]);

export const mathDelimiters: ReadonlySet<string> = new Set([
  "MathShift", "DisplayShift", "MathOpen", "MathClose",
]);

export type DefinitionKind = "macro" | "primitive" | "environment" | "let" | "operator" | "document" | "document-environment";

export const definitionCommands: ReadonlyMap<string, DefinitionKind> = new Map([
  ["newcommand", "macro"],
  ["renewcommand", "macro"],
  ["providecommand", "macro"],
  ["DeclareRobustCommand", "macro"],
  ["def", "primitive"],
  ["gdef", "primitive"],
  ["edef", "primitive"],
  ["xdef", "primitive"],
  ["newenvironment", "environment"],
  ["renewenvironment", "environment"],
  ["let", "let"],
  ["DeclareMathOperator", "operator"],
  ["NewDocumentCommand", "document"],
  ["RenewDocumentCommand", "document"],
  ["ProvideDocumentCommand", "document"],
  ["DeclareDocumentCommand", "document"],
  ["NewDocumentEnvironment", "document-environment"],
  ["RenewDocumentEnvironment", "document-environment"],
  ["ProvideDocumentEnvironment", "document-environment"],
  ["DeclareDocumentEnvironment", "document-environment"],
]);

// Index of the closer that balances the group opened at openIndex, or -1. A blank line ends the
// search, since TeX would stop the argument there.
export function findClosing(text: string, openIndex: number, closer: "}" | "]"): number {
  let depth = 0;
  for (let i = openIndex + 1; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") {
      i++;
    } else if (c === "\n" && text[i + 1] === "\n") {
      return -1;
    } else if (c === "{") {
      depth++;
    } else if (c === "}") {
      if (depth === 0) return closer === "}" ? i : -1;
      depth--;
    } else if (c === closer && depth === 0) {
      return i;
    }
  }
  return -1;
}

export function skipBlanks(text: string, index: number): number {
  let i = index;
  for (;;) {
    const c = text[i];
    if (c === " " || c === "\t") i++;
    else if (c === "\n" && text[i + 1] !== "\n") i++;
    else return i;
  }
}

const letterOrAt = /[A-Za-z@]/;

export function controlSequenceEnd(text: string, index: number): number {
  if (text[index] !== "\\" || index + 1 >= text.length) return -1;
  let i = index + 1;
  const limit = Math.min(text.length, index + 80);
  if (!letterOrAt.test(text[i]!)) {
    const code = text.codePointAt(i)!;
    return i + (code > 0xffff ? 2 : 1);
  }
  while (i < limit && letterOrAt.test(text[i]!)) i++;
  return i;
}

export interface DefinitionHead {
  name: { from: number; to: number; braced: boolean };
  headEnd: number;
  bodies: { open: number; close: number }[];
  end: number;
}

export function readDefinitionHead(text: string, command: string): DefinitionHead | null {
  const source = text.slice(0, 4000);
  let i = source[0] === "*" ? 1 : 0;
  i = skipBlanks(source, i);
  let name: DefinitionHead["name"];
  if (source[i] === "{") {
    const close = findClosing(source, i, "}");
    if (close < 0) return null;
    name = { from: i, to: close + 1, braced: true };
    i = close + 1;
  } else {
    const end = controlSequenceEnd(source, i);
    if (end < 0) return null;
    name = { from: i, to: end, braced: false };
    i = end;
  }
  if (command === "let") {
    i = skipBlanks(source, i);
    if (source[i] === "=") i++;
    i = skipBlanks(source, i);
    let end = controlSequenceEnd(source, i);
    if (end < 0) {
      if (i >= source.length) return null;
      end = i + 1;
    }
    return { name, headEnd: end, bodies: [], end };
  }
  const kind = definitionCommands.get(command);
  if (kind === "primitive") {
    // The parameter text, delimiters too (`\def\x#1\par{...}`).
    while (i < source.length && source[i] !== "{" && source[i] !== "\n" && source[i] !== "%") i++;
  } else if (kind === "document" || kind === "document-environment") {
    // The argument specification.
    const open = skipBlanks(source, i);
    if (source[open] !== "{") return null;
    const close = findClosing(source, open, "}");
    if (close < 0) return null;
    i = close + 1;
  } else if (kind !== "operator") {
    for (let groups = 0; groups < 2; groups++) {
      const open = skipBlanks(source, i);
      if (source[open] !== "[") break;
      // A bracket inside braces (`[{a]b}]`) doesn't close the default.
      let close = -1;
      for (let at = open + 1; at < source.length && source[at] !== "\n"; at++) {
        if (source[at] === "\\") at++;
        else if (source[at] === "{") {
          const end = findClosing(source, at, "}");
          if (end < 0) break;
          at = end;
        } else if (source[at] === "]") {
          close = at;
          break;
        }
      }
      if (close < 0) break;
      i = close + 1;
    }
  }
  const headEnd = i;
  const bodies: DefinitionHead["bodies"] = [];
  const wanted = kind === "environment" || kind === "document-environment" ? 2 : 1;
  while (bodies.length < wanted) {
    const open = skipBlanks(source, i);
    if (source[open] !== "{") break;
    const close = findClosing(source, open, "}");
    if (close < 0) break;
    bodies.push({ open, close });
    i = close + 1;
  }
  if (bodies.length === 0) return null;
  return { name, headEnd, bodies, end: bodies[bodies.length - 1]!.close + 1 };
}

export function stripEquationLabel(latex: string): { latex: string; label: string | null } {
  // Most bodies hold neither; the block model asks for every equation of a long document.
  const labelled = latex.includes("\\label{");
  const found = labelled ? /\\label\{([^{}]*)\}/.exec(latex) : null;
  let stripped = labelled ? latex.replace(/\\label\{[^{}]*\}/g, "") : latex;
  if (stripped.includes("\\no")) stripped = stripped.replace(/\\(?:nonumber|notag)(?![A-Za-z@])/g, "");
  return { latex: stripped.trim(), label: found ? found[1]!.trim() : null };
}

// Reads bracketed groups (`[a][b]`) from the start of the text, skipping white space between.
export function bracketOptions(text: string): { values: string[]; end: number } {
  const values: string[] = [];
  let end = 0;
  let i = 0;
  for (;;) {
    while (i < text.length && /\s/.test(text[i]!)) i++;
    if (text[i] !== "[") break;
    let depth = 0;
    let close = -1;
    for (let j = i + 1; j < text.length; j++) {
      const c = text[j];
      if (c === "\\") j++;
      else if (c === "{") depth++;
      else if (c === "}") depth = Math.max(0, depth - 1);
      else if (c === "]" && depth === 0) {
        close = j;
        break;
      }
    }
    if (close < 0) break;
    values.push(text.slice(i + 1, close));
    i = close + 1;
    end = i;
  }
  return { values, end };
}
