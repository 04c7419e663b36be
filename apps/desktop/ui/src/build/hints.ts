// Plain-word hints for build problems, and the nearest known name for an undefined command.

import { knownCommands } from "./knownCommands";
import type { BuildProblem, ProblemHint } from "./logParser";

interface HintRow {
  pattern: RegExp;
  text: (groups: RegExpExecArray) => string;
}

/** Tried in order against an error's message; the first row that matches gives the hint. */
export const logHints: readonly HintRow[] = [
  {
    pattern: /File \u2018([^\u2019]+)\.(sty|cls)\u2019 not found/,
    text: (m) =>
      `The ${m[2] === "cls" ? "class" : "package"} ${m[1]} isn't installed. Install it from the preview pane, or check the spelling.`,
  },
  {
    pattern: /File \u2018([^\u2019]+)\u2019 not found/,
    text: (m) => `${m[1]} doesn't exist next to the root file or in the TeX installation.`,
  },
  {
    pattern: /^Missing \$ inserted/,
    text: () => "A math-only command is used outside math mode. Wrap it in $...$, or close a $ that was left open.",
  },
  {
    pattern: /^Missing \} inserted/,
    text: () => "A group isn't closed. Check that every { on this line has a matching }.",
  },
  { pattern: /^Extra \}, or forgotten/, text: () => "There's a } without a matching {." },
  {
    pattern: /^Extra alignment tab/,
    text: () => "This row has more & cells than the table's column specification allows.",
  },
  {
    pattern: /\\begin\{([^}]+)\} on input line (\d+) ended by \\end\{([^}]+)\}/,
    text: (m) =>
      `\\begin{${m[1]}} on line ${m[2]} is closed by \\end{${m[3]}}. Close environments in the reverse order you opened them.`,
  },
  {
    pattern: /Environment (\S+) undefined/,
    text: (m) => `The environment ${m[1]} isn't defined. Check the spelling, or load the package that provides it.`,
  },
  {
    pattern: /^(Runaway argument|File ended while scanning)/,
    text: () => "An argument never ends. Look for a missing } before this point.",
  },
  {
    pattern: /^Overfull hbox \(([\d.]+)pt too wide\)/,
    text: (m) => `This line runs ${Number(m[1]).toFixed(1)}pt into the margin.`,
  },
];

// What the project's own sources and .bib files show: the labels they define and the citation
// keys their bibliographies hold. Null when they haven't been read yet.
export interface ProjectReferences {
  labels: ReadonlySet<string>;
  keys: ReadonlySet<string>;
}

export interface ReferenceFacts {
  references: ProjectReferences | null;
  // The run ended on an error, so BibTeX and the reruns that settle references may not have run.
  stoppedEarly: boolean;
}

const UNKNOWN: ReferenceFacts = { references: null, stoppedEarly: false };

export const UNSETTLED_HINT = "This run stopped early, so references may be settled by the next complete run.";

// An undefined reference or citation is the user's fault only when the project's files show
// it: a label or key they do hold points at a run that didn't finish.
const referenceRows: readonly {
  pattern: RegExp;
  has: (references: ProjectReferences, name: string) => boolean;
  missing: (name: string) => string;
  present: (name: string) => string;
}[] = [
  {
    pattern: /^Reference \u2018([^\u2019]+)\u2019 on page \d+ undefined/,
    has: (references, name) => references.labels.has(name),
    missing: (name) => `There's no \\label{${name}} in the document.`,
    present: (name) => `\\label{${name}} is in the project, so the next complete run may settle this reference.`,
  },
  {
    // biblatex quotes the key with straight quotes, LaTeX with TeX's.
    pattern: /^Citation (?:\u2018([^\u2019]+)\u2019|'([^']+)') on page \d+ undefined/,
    has: (references, name) => references.keys.has(name),
    missing: (name) => `No bibliography entry has the key ${name}.`,
    present: (name) => `The bibliography has the key ${name}, so the next complete run may settle this citation.`,
  },
];

function referenceHint(message: string, facts: ReferenceFacts): ProblemHint | null | undefined {
  for (const row of referenceRows) {
    const match = row.pattern.exec(message);
    if (!match) continue;
    const name = (match[1] ?? match[2])!;
    const { references, stoppedEarly } = facts;
    if (references && !row.has(references, name)) return { text: row.missing(name) };
    if (stoppedEarly) return { text: UNSETTLED_HINT };
    return references ? { text: row.present(name) } : null;
  }
  return undefined;
}

const BIBITEM = /\\bibitem\s*(?:\[[^\]]*\]\s*)?\{([^{}]+)\}/g;
const LABEL = /\\label\s*\{([^{}\n]+)\}/g;

/** Adds the labels and `\bibitem` keys of one source text to `references`. */
export function collectReferences(source: string, into: { labels: Set<string>; keys: Set<string> }): void {
  const text = source.replace(/(^|[^\\])%.*$/gm, "$1");
  for (const match of text.matchAll(LABEL)) into.labels.add(match[1]!.trim());
  for (const match of text.matchAll(BIBITEM)) into.keys.add(match[1]!.trim());
}

const ERROR_PREFIX = /^(LaTeX|Package \S+|Class \S+) Error: /;

const DEFINITION =
  /\\(?:(?:re)?newcommand|providecommand|DeclareMathOperator|DeclareRobustCommand)\*?\s*\{?\s*\\([A-Za-z@]+)|\\(?:def|let|gdef|edef|xdef)\s*\\([A-Za-z@]+)|\\NewDocumentCommand\s*\{?\s*\\([A-Za-z@]+)/g;

/** Names (without backslash) that one source text defines, in order of appearance. */
export function collectDefinedCommands(source: string): string[] {
  const names: string[] = [];
  for (const match of source.matchAll(DEFINITION)) {
    names.push((match[1] ?? match[2] ?? match[3])!);
  }
  return names;
}

/**
 * Optimal string alignment distance: insertions, deletions, substitutions and exchanges of two
 * neighbours cost one each, and no substring is edited twice. Case matters.
 */
function alignmentDistance(a: string, b: string): number {
  const rows = a.length + 1;
  const cols = b.length + 1;
  const d: number[] = new Array(rows * cols).fill(0);
  for (let i = 0; i < rows; i++) d[i * cols] = i;
  for (let j = 0; j < cols; j++) d[j] = j;
  for (let i = 1; i < rows; i++) {
    for (let j = 1; j < cols; j++) {
      const cost = a[i - 1] === b[j - 1] ? 0 : 1;
      let best = Math.min(d[(i - 1) * cols + j]! + 1, d[i * cols + j - 1]! + 1, d[(i - 1) * cols + j - 1]! + cost);
      if (i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) {
        best = Math.min(best, d[(i - 2) * cols + j - 2]! + 1);
      }
      d[i * cols + j] = best;
    }
  }
  return d[rows * cols - 1]!;
}

/** The candidate nearest to `name` within a small distance, or null. Names carry no backslash. */
export function suggestCommand(name: string, candidates: readonly string[]): string | null {
  const allowed = name.length <= 4 ? 1 : 2;
  const seen = new Set<string>();
  let best: string | null = null;
  let bestDistance = Infinity;
  for (const candidate of candidates) {
    if (seen.has(candidate)) continue;
    seen.add(candidate);
    if (candidate === name || Math.abs(candidate.length - name.length) > allowed) continue;
    const distance = alignmentDistance(name, candidate);
    if (distance > allowed) continue;
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    } else if (distance === bestDistance && best !== null && candidate[0] === name[0] && best[0] !== name[0]) {
      best = candidate;
    }
  }
  return best;
}

function proposalHint(command: string, definedCommands: readonly string[]): ProblemHint {
  const name = suggestCommand(command.slice(1), [...definedCommands, ...knownCommands]);
  if (name === null) {
    return {
      text: `${command} isn't defined by LaTeX or any loaded package. Check the spelling, or load the package that provides it.`,
    };
  }
  return {
    text: `${command} isn't defined. You probably meant \\${name}.`,
    replace: { from: command, to: `\\${name}` },
  };
}

export function hintForProblem(problem: BuildProblem, definedCommands: readonly string[], facts: ReferenceFacts = UNKNOWN): ProblemHint | null {
  if (problem.command !== undefined) return proposalHint(problem.command, definedCommands);
  const message = problem.message.replace(ERROR_PREFIX, "");
  const reference = referenceHint(message, facts);
  if (reference !== undefined) return reference;
  for (const row of logHints) {
    const match = row.pattern.exec(message);
    if (match) return { text: row.text(match) };
  }
  return null;
}
