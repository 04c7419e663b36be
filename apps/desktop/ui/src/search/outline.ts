// The outline of one LaTeX file: its headings, special sections, include commands and the
// lines where a section being moved out ends.

export type HeadingCommand = "part" | "chapter" | "section" | "subsection" | "subsubsection";

export interface OutlineHeading {
  command: HeadingCommand;
  level: number;
  title: string;
  label: string;
  line: number;
  starred: boolean;
}

export interface OutlineMatter {
  command: string;
  level: number;
  title: string;
  label: string;
  line: number;
  matter: true;
}

export interface OutlineInclude {
  command: "input" | "include" | "subfile";
  target: string;
  line: number;
  from: number;
  to: number;
}

export interface FileOutline {
  headings: OutlineHeading[];
  matter: OutlineMatter[];
  includes: OutlineInclude[];
  stops: number[];
  lineStarts: number[];
}

import { plainTitle } from "./plainTitle";
import { definitionBodies, insideBodies } from "../editor/document/definitionBodies";

export { definitionBodies };

export const HEADING_LEVELS: readonly HeadingCommand[] = ["part", "chapter", "section", "subsection", "subsubsection"];

const VERBATIM = /\\begin\{(verbatim\*?|Verbatim\*?|lstlisting|minted|comment|filecontents\*?)\}/;
const HEADING = /\\(part|chapter|section|subsection|subsubsection)(?![A-Za-z@])\s*(\*?)\s*(?:\[[^\]]*\])?\s*\{((?:[^{}]|\{[^{}]*\})*)\}/g;
const MATTER =
  /\\(tableofcontents|listoffigures|listoftables|lstlistoflistings|listoflistings|printnomenclature|printbibliography|bibliography|appendix|printacronyms|printglossary|printindex)(?![A-Za-z@])\s*\*?\s*(\[[^\]]*\])?|\\begin\{(thebibliography|appendix)\}/g;
const STOP = /\\end\{document\}|\\begin\{thebibliography\}|\\(bibliography|printbibliography|appendix|backmatter|mainmatter|frontmatter)(?![A-Za-z@])/;
const INCLUDE = /\\(input|include|subfile)\s*\{([^{}]*)\}/g;
const DEFINITION_START = /\\(newcommand|renewcommand|providecommand|DeclareRobustCommand|newenvironment|renewenvironment|def|gdef|edef|xdef|let)\*?\s*\{?\s*$/;

const MATTER_NAMES: Record<string, [string, string]> = {
  tableofcontents: ["\\contentsname", "Contents"],
  listoffigures: ["\\listfigurename", "List of Figures"],
  listoftables: ["\\listtablename", "List of Tables"],
  lstlistoflistings: ["\\lstlistlistingname", "Listings"],
  listoflistings: ["\\lstlistlistingname", "Listings"],
  printnomenclature: ["\\nomname", "Nomenclature"],
  printbibliography: ["\\refname", "References"],
  bibliography: ["\\refname", "References"],
  thebibliography: ["\\refname", "References"],
  appendix: ["\\appendixname", "Appendix"],
  printacronyms: ["Acronyms", "Acronyms"],
  printglossary: ["Glossary", "Glossary"],
  printindex: ["\\indexname", "Index"],
};

// Each line with its comment blanked, so that offsets stay those of the text.
export function withoutComment(line: string): string {
  for (let i = 0; i < line.length; i++) {
    if (line[i] === "\\") {
      i++;
      continue;
    }
    if (line[i] === "%") return line.slice(0, i);
  }
  return line;
}

function lineStartsOf(lines: readonly string[]): number[] {
  const starts: number[] = [];
  let offset = 0;
  for (const line of lines) {
    starts.push(offset);
    offset += line.length + 1;
  }
  return starts;
}

const inside = insideBodies;

function matterTitle(command: string, options: string | undefined): { title: string; label: string } {
  const [macro, label] = MATTER_NAMES[command] ?? [command, command];
  const option = options ? /title\s*=\s*(?:\{((?:[^{}]|\{[^{}]*\})*)\}|([^,\]]*))/.exec(options) : null;
  const given = option ? (option[1] ?? option[2] ?? "").trim() : "";
  if (given) return { title: given, label: plainTitle(given) || given };
  return { title: macro, label };
}

export function parseOutline(text: string): FileOutline {
  const lines = text.split("\n");
  const lineStarts = lineStartsOf(lines);
  const clean = lines.map(withoutComment);
  // Blanked rather than cut, so that offsets in the joined text are those of the file.
  const bodies = definitionBodies(clean.map((line, i) => line.padEnd((lines[i] as string).length)).join("\n"));
  const outline: FileOutline = { headings: [], matter: [], includes: [], stops: [], lineStarts };
  let verbatimEnd: string | null = null;

  clean.forEach((line, index) => {
    const number = index + 1;
    const start = lineStarts[index] as number;
    if (verbatimEnd !== null) {
      if (line.includes(verbatimEnd)) verbatimEnd = null;
      return;
    }
    const verbatim = VERBATIM.exec(line);
    if (verbatim) {
      const end = `\\end{${verbatim[1]}}`;
      if (!line.slice(verbatim.index).includes(end)) verbatimEnd = end;
      return;
    }
    for (const match of line.matchAll(HEADING)) {
      if (inside(bodies, start + match.index)) continue;
      const command = match[1] as HeadingCommand;
      const title = match[3] as string;
      outline.headings.push({
        command,
        level: HEADING_LEVELS.indexOf(command),
        title,
        label: plainTitle(title) || title.replace(/\\/g, ""),
        line: number,
        starred: match[2] === "*",
      });
      break;
    }
    for (const match of line.matchAll(MATTER)) {
      if (inside(bodies, start + match.index) || DEFINITION_START.test(line.slice(0, match.index))) continue;
      const command = (match[1] ?? match[3]) as string;
      outline.matter.push({ command, level: 2, ...matterTitle(command, match[2]), line: number, matter: true });
    }
    if (STOP.test(line)) outline.stops.push(number);
    for (const match of line.matchAll(INCLUDE)) {
      const target = (match[2] as string).trim();
      if (target === "" || inside(bodies, start + match.index)) continue;
      outline.includes.push({
        command: match[1] as OutlineInclude["command"],
        target,
        line: number,
        from: start + match.index,
        to: start + match.index + match[0].length,
      });
    }
  });
  return outline;
}
