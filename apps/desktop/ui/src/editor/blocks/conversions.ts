// What each block-menu action writes: prose turned into headings, lists and quotes, reference
// names with their prefixes, math kinds with their bodies rewritten, theorem and list kinds,
// float placement, figure width, listing options and columns. Pure: text in, changes out.
import { findListingLanguage, listingLanguages } from "../grammar/listings";
import { parseOptionList } from "../grammar/listingHead";
import { renameEnvironment, setBlockLabel, setBlockOption, setGraphicWidth, graphicWidth } from "./fieldEdits";
import { setOptionValue } from "./model";
import { argumentLatex } from "../tables/ops";
import type { Block } from "./types";
import { duplicateUnit, headingLine, labelOnlyLine, removeUnit, type BlockUnit, type UnitChange } from "./units";

export interface MenuTarget {
  unit: BlockUnit;
  block: Block | null;
}

export type IncludeAction = "open" | "merge" | "card" | "inline" | "reveal";

export type BlockAction =
  | { kind: "latex" }
  | { kind: "duplicate" }
  | { kind: "delete" }
  | { kind: "text"; to: string }
  | { kind: "label"; value: string }
  | { kind: "name"; value: string }
  | { kind: "math"; to: string }
  | { kind: "numbered"; on: boolean }
  | { kind: "theorem"; to: string }
  | { kind: "list"; to: string }
  | { kind: "size"; to: string }
  | { kind: "placement"; to: string }
  | { kind: "image" }
  | { kind: "visual"; on: boolean }
  | { kind: "language"; to: string }
  | { kind: "line-numbers"; on: boolean }
  | { kind: "columns"; to: number }
  | { kind: "balance"; on: boolean }
  | { kind: "add-reference" }
  | { kind: "move-references" }
  | { kind: "bibliography" }
  | { kind: "document" }
  | { kind: "include"; action: IncludeAction };

export interface SetupBlock {
  present: string;
  text: string;
}

export interface BlockEditResult {
  changes: UnitChange[];
  packages: string[];
  theorems: Record<string, string>;
  setup?: SetupBlock[];
  cursor?: number;
}

export const proseChoices: [id: string, label: string][] = [
  ["text", "Text"], ["section", "Heading"], ["subsection", "Subheading"], ["subsubsection", "Small heading"],
  ["itemize", "Bulleted list"], ["enumerate", "Numbered list"], ["quote", "Quote"],
];
export const mathChoices: [string, string][] = [
  ["equation", "Single equation"], ["align", "Aligned equations"], ["gather", "Several centred equations"],
  ["multline", "Long equation over lines"], ["inline", "Inline math in the text"],
];
export const theoremChoices: [string, string][] = [
  ["theorem", "Theorem"], ["lemma", "Lemma"], ["proposition", "Proposition"], ["corollary", "Corollary"],
  ["definition", "Definition"], ["remark", "Remark"], ["example", "Example"],
];
export const listChoices: [string, string][] = [["itemize", "Bulleted list"], ["enumerate", "Numbered list"], ["description", "Description list"]];
export const placementChoices: [id: string, label: string, latex: string][] = [
  ["near", "Near this spot, or at the top of a page", "htbp"], ["here", "Exactly here", "H"],
  ["edge", "Top or bottom of a page", "tb"], ["page", "On a page of its own", "p"],
];
export const sizeChoices: [id: string, label: string, width: string, factor: number][] = [
  ["half", "Half", "0.5\\linewidth", 0.5], ["two-thirds", "Two thirds", "0.67\\linewidth", 0.67], ["full", "Full width", "\\linewidth", 1],
];

export const labelPrefixes: Record<string, string> = {
  equation: "eq:", align: "eq:", gather: "eq:", multline: "eq:", figure: "fig:", table: "tab:", longtable: "tab:",
  lstlisting: "lst:", algorithm: "alg:", theorem: "thm:", lemma: "lem:", proposition: "prop:", corollary: "cor:",
  definition: "def:", remark: "rem:", example: "ex:", section: "sec:",
};

const listingStyleEntries = [
  "basicstyle=\\ttfamily\\small", "keywordstyle=\\color{codekeyword}", "stringstyle=\\color{codestring}",
  "commentstyle=\\color{codecomment}\\itshape", "numberstyle=\\scriptsize\\color{codecomment}",
  "backgroundcolor=\\color{codebackground}", "frame=single", "framerule=0pt", "framesep=6pt", "xleftmargin=6pt",
  "xrightmargin=6pt", "numbersep=12pt", "aboveskip=12pt", "belowskip=12pt", "columns=fullflexible", "keepspaces=true",
  "showstringspaces=false", "breaklines=true", "tabsize=4", "upquote=true", "captionpos=b",
];

export const listingStyleSetup: SetupBlock = {
  present: "\\lstset",
  text: [
    "\\definecolor{codebackground}{HTML}{F6F4EF}",
    "\\definecolor{codekeyword}{HTML}{8F5C00}",
    "\\definecolor{codestring}{HTML}{2F7A4A}",
    "\\definecolor{codecomment}{HTML}{87817A}",
    "\\lstset{",
    ...listingStyleEntries.map((entry) => `  ${entry},`),
    "  literate={ä}{{\\\"a}}1 {ö}{{\\\"o}}1 {ü}{{\\\"u}}1 {Ä}{{\\\"A}}1 {Ö}{{\\\"O}}1 {Ü}{{\\\"U}}1 {ß}{{\\ss}}1 {é}{{\\'e}}1 {è}{{\\`e}}1 {à}{{\\`a}}1 {ç}{{\\c c}}1,",
    "}",
  ].join("\n"),
};

const result = (changes: UnitChange[], packages: string[] = [], extra: Partial<BlockEditResult> = {}): BlockEditResult => ({ changes, packages, theorems: {}, ...extra });

// ----- prose

interface Prose {
  indent: string;
  content: string;
  label: string | null;
  command: string | null;
  star: string;
  short: string;
  lines: string[];
}

function readProse(text: string, unit: BlockUnit): Prose {
  const source = text.slice(unit.from, unit.to);
  const lines = source.split("\n");
  const indent = /^[ \t]*/.exec(source)![0];
  if (unit.kind === "heading") {
    const match = headingLine.exec(lines[0]!)!;
    const inline = match[5] ? /\\label\{[^{}\n]*\}/.exec(match[5])![0] : null;
    const below = lines[1] !== undefined && labelOnlyLine.test(lines[1]) ? lines[1].trim() : null;
    return { indent, content: match[4]!, label: inline ?? below, command: match[1]!, star: match[2]!, short: match[3] ?? "", lines: [match[4]!] };
  }
  const trimmed = lines.map((line) => line.trim()).filter((line) => line !== "");
  return { indent, content: trimmed.join(" "), label: null, command: null, star: "", short: "", lines: trimmed };
}

export function proseKind(text: string, unit: BlockUnit): string | null {
  if (unit.kind === "paragraph") return "text";
  if (unit.kind !== "heading") return null;
  const command = readProse(text, unit).command;
  return command === "section" || command === "subsection" || command === "subsubsection" ? command : null;
}

function convertProse(text: string, unit: BlockUnit, to: string): UnitChange[] {
  if (unit.kind === "block" || proseKind(text, unit) === to) return [];
  const prose = readProse(text, unit);
  const { indent, content, label } = prose;
  const labelLine = label ? `\n${indent}${label}` : "";
  let insert: string;
  if (to === "text") insert = indent + content + labelLine;
  else if (to === "section" || to === "subsection" || to === "subsubsection") {
    insert = unit.kind === "heading" ? `${indent}\\${to}${prose.star}${prose.short}{${content}}${labelLine}` : `${indent}\\${to}{${content}}`;
  } else if (to === "itemize" || to === "enumerate") {
    insert = `${indent}\\begin{${to}}\n${indent}  \\item ${content}\n${indent}\\end{${to}}`;
  } else if (to === "quote") {
    insert = [`${indent}\\begin{quote}`, ...prose.lines.map((line) => `${indent}  ${line}`), `${indent}\\end{quote}`].join("\n");
  } else return [];
  if (insert === text.slice(unit.from, unit.to)) return [];
  return [{ from: unit.from, to: unit.to, insert }];
}

// ----- reference names

const prefixPattern = /^([A-Za-z]{1,6}:)(.*)$/;

export function labelWithoutPrefix(label: string | null): string {
  if (!label) return "";
  const match = prefixPattern.exec(label);
  return match ? match[2]! : label;
}

export function cleanLabel(value: string, old: string | null, base: string): string {
  const cleaned = value.trim().replace(/\s+/g, "-").replace(/[{}\\%#,~^$&]/g, "");
  if (cleaned === "") return "";
  if (prefixPattern.test(cleaned)) return cleaned;
  if (old !== null) {
    const prefix = prefixPattern.exec(old)?.[1];
    return prefix ? prefix + cleaned : cleaned;
  }
  return (labelPrefixes[base] ?? "") + cleaned;
}

function headingLabel(text: string, unit: BlockUnit, value: string): UnitChange[] {
  const source = text.slice(unit.from, unit.to);
  const found = /\\label\{([^{}\n]*)\}/.exec(source);
  const next = cleanLabel(value, found ? found[1]! : null, "section");
  if (found) {
    const at = unit.from + found.index;
    if (next === "") {
      const lineStart = text.lastIndexOf("\n", at - 1) + 1;
      const lineEnd = text.indexOf("\n", at);
      const end = lineEnd < 0 ? text.length : lineEnd;
      if (text.slice(lineStart, at).trim() === "" && text.slice(at + found[0].length, end).trim() === "" && lineStart > unit.from) {
        return [{ from: lineStart - 1, to: end, insert: "" }];
      }
      let from = at;
      while (from > lineStart && (text[from - 1] === " " || text[from - 1] === "\t")) from--;
      return [{ from, to: at + found[0].length, insert: "" }];
    }
    if (next === found[1]) return [];
    return [{ from: at + 7, to: at + 7 + found[1]!.length, insert: next }];
  }
  if (next === "") return [];
  const firstEnd = text.indexOf("\n", unit.from);
  const end = firstEnd < 0 || firstEnd > unit.to ? unit.to : firstEnd;
  let at = end;
  // Before a trailing comment, so the label isn't commented out.
  const comment = /(^|[^\\])%/.exec(text.slice(unit.from, end));
  if (comment) at = unit.from + comment.index + comment[1]!.length;
  while (at > unit.from && /[ \t]/.test(text[at - 1]!)) at--;
  return [{ from: at, to: at, insert: `\\label{${next}}` }];
}

// ----- listing options

function listingValue(value: string): string {
  const written = argumentLatex(value);
  return /[,=\s[\]{}]/.test(written) ? `{${written}}` : written;
}

export function setListingOption(text: string, block: Block, key: string, value: string | null): UnitChange[] {
  const written = value === null ? null : listingValue(value);
  if (block.option) {
    const list = parseOptionList(block.option.text);
    const next = setOptionValue(list, key, written);
    if (next === block.option.text.trim() || next === block.option.text) return [];
    if (next === "") return [{ from: block.option.from - 1, to: block.option.to + 1, insert: "" }];
    return [{ from: block.option.from, to: block.option.to, insert: next }];
  }
  if (written === null) return [];
  const open = "\\begin{lstlisting}";
  const lineEnd = text.indexOf("\n", block.from);
  const at = text.indexOf(open, block.from);
  if (at < 0 || (lineEnd >= 0 && at > lineEnd)) return [];
  const after = at + open.length;
  return [{ from: after, to: after, insert: `[${key}=${written}]` }];
}

export function currentListingLanguage(block: Block): string {
  const argument = block.args[0] ?? "";
  return findListingLanguage(argument)?.id ?? argument;
}

function listingNeeds(language: string | null): Pick<BlockEditResult, "packages" | "setup"> {
  const setup = [listingStyleSetup];
  const entry = language ? listingLanguages.find((candidate) => candidate.id === language) : undefined;
  if (entry?.define) setup.push({ present: `\\lstdefinelanguage{${entry.id}}`, text: entry.define });
  return { packages: ["listings", "xcolor"], setup };
}

// ----- math

function scanRows(body: string): { rows: string[]; marks: number } {
  const rows: string[] = [];
  let depth = 0;
  let envDepth = 0;
  let marks = 0;
  let start = 0;
  for (let i = 0; i < body.length; i++) {
    const c = body[i];
    if (c === "%") {
      const end = body.indexOf("\n", i);
      i = end < 0 ? body.length : end;
    } else if (c === "\\") {
      if (body.startsWith("\\begin", i)) envDepth++;
      else if (body.startsWith("\\end", i)) envDepth = Math.max(0, envDepth - 1);
      if (body[i + 1] === "\\" && depth === 0 && envDepth === 0) {
        rows.push(body.slice(start, i));
        start = i + 2;
      }
      i++;
    } else if (c === "{") depth++;
    else if (c === "}") depth = Math.max(0, depth - 1);
    else if (c === "&" && depth === 0 && envDepth === 0) marks++;
  }
  rows.push(body.slice(start));
  if (rows.length > 0 && rows[rows.length - 1]!.trim() === "") rows.pop();
  return { rows, marks };
}

// Removes the alignment marks at brace depth 0 outside environments.
function removeMarks(row: string, spaced: boolean): string {
  let out = "";
  let depth = 0;
  let envDepth = 0;
  for (let i = 0; i < row.length; i++) {
    const c = row[i]!;
    if (c === "\\") {
      if (row.startsWith("\\begin", i)) envDepth++;
      else if (row.startsWith("\\end", i)) envDepth = Math.max(0, envDepth - 1);
      out += c + (row[i + 1] ?? "");
      i++;
      continue;
    }
    if (c === "{") depth++;
    else if (c === "}") depth = Math.max(0, depth - 1);
    if (c === "&" && depth === 0 && envDepth === 0) {
      if (spaced && /\s/.test(out[out.length - 1] ?? "") && /\s/.test(row[i + 1] ?? "")) i++;
      continue;
    }
    out += c;
  }
  return out;
}

const labelCommand = /\\label\{[^{}\n]*\}/g;
const relations = ["\\leq", "\\le", "\\geq", "\\ge", "\\approx", "\\equiv", "\\sim", "\\simeq", "\\cong", "\\propto", "\\neq", "\\ne", "\\to", "\\mapsto", "\\subseteq", "\\subset", "\\supseteq", "\\supset", "\\in"];

function markFirstRelation(row: string): string {
  let depth = 0;
  for (let i = 0; i < row.length; i++) {
    const c = row[i]!;
    if (c === "{") depth++;
    else if (c === "}") depth = Math.max(0, depth - 1);
    else if (depth === 0 && c === "\\") {
      const found = relations.find((name) => row.startsWith(name, i) && !/[A-Za-z]/.test(row[i + name.length] ?? ""));
      if (found) return `${row.slice(0, i)}&${row.slice(i)}`;
      i++;
    } else if (depth === 0 && (row.startsWith("<=", i) || row.startsWith(">=", i) || c === "=" || c === "<" || c === ">")) {
      return `${row.slice(0, i)}&${row.slice(i)}`;
    }
  }
  const lead = /^\s*/.exec(row)![0].length;
  return `${row.slice(0, lead)}&${row.slice(lead)}`;
}

function writeRows(rows: string[], indent: string): string[] {
  const out: string[] = [];
  rows.forEach((row, index) => {
    const lines = row.split("\n").map((line) => line.trim()).filter((line) => line !== "");
    const written = lines.map((line) => indent + line);
    if (index < rows.length - 1 && written.length > 0) written[written.length - 1] += " \\\\";
    out.push(...written);
  });
  return out;
}

const wrapper = /^(\s*)\\begin\{(aligned|gathered|split|multlined)\}(?:\[[^\]]*\])?([\s\S]*?)\\end\{\2\}(\s*)$/;
const clean = (row: string) => row.replace(labelCommand, "").replace(/\\(?:nonumber|notag)(?![A-Za-z])/g, "");

export function rewriteMathBody(body: string, kind: string): string {
  const firstLine = body.split("\n").find((line) => line.trim() !== "");
  const indent = firstLine ? /^[ \t]*/.exec(firstLine)![0] : "  ";
  const withoutLabels = body.replace(labelCommand, "");
  const wrapped = wrapper.exec(withoutLabels);
  const kept = wrapped ? body.match(labelCommand) ?? [] : [];
  const core = wrapped ? wrapped[3]! : body;
  const scanned = scanRows(core);
  const rows = scanned.rows.filter((row) => row.trim() !== "");
  if (kind === "equation") {
    const labels = [...kept, ...rows.flatMap((row) => row.match(labelCommand) ?? [])];
    const cleaned = rows.map(clean).filter((row) => row.trim() !== "");
    const out: string[] = [];
    if (labels[0]) out.push(indent + labels[0]);
    if (cleaned.length === 1) out.push(...writeRows([removeMarks(cleaned[0]!, false)], indent));
    else if (cleaned.length > 1) {
      const env = scanned.marks > 0 ? "aligned" : "gathered";
      const written = env === "aligned" ? cleaned : cleaned.map((row) => removeMarks(row, false));
      out.push(`${indent}\\begin{${env}}`, ...writeRows(written, `${indent}  `), `${indent}\\end{${env}}`);
    }
    return out.join("\n");
  }
  const shaped = kind === "align" ? rows.map((row) => (scanRows(row).marks > 0 ? row : markFirstRelation(row))) : rows.map((row) => removeMarks(row, true));
  const out: string[] = [];
  if (kept.length > 0) out.push(indent + kept.join(" "));
  out.push(...writeRows(shaped, indent));
  return out.join("\n");
}

function flatMath(body: string): string {
  let core = body.replace(labelCommand, "");
  const wrapped = wrapper.exec(core);
  if (wrapped) core = wrapped[3]!;
  core = core.replace(/\\(?:nonumber|notag)(?![A-Za-z])/g, "");
  return scanRows(core)
    .rows.map((row) => removeMarks(row, false).trim())
    .filter((row) => row !== "")
    .join(" ")
    .replace(/\s+/g, " ");
}

const mathKinds = new Set(["equation", "align", "gather", "multline"]);

function mathEdit(text: string, block: Block, to: string): BlockEditResult | null {
  const bodyFrom = Math.min(block.beginTo + 1, block.endFrom);
  const bodyTo = Math.max(block.endFrom - 1, bodyFrom);
  const body = text.slice(bodyFrom, bodyTo);
  const lineStart = text.lastIndexOf("\n", block.from - 1) + 1;
  const indent = /^[ \t]*/.exec(text.slice(lineStart, block.from + 1))![0];
  if (to === "inline") return result([{ from: block.from, to: block.to, insert: `$${flatMath(body)}$` }]);
  const numbered = !(block.name.endsWith("*") || block.name === "\\[" || block.name === "$$");
  const current = mathKinds.has(block.base) ? block.base : "equation";
  const name = numbered ? to : `${to}*`;
  if (current === to && name === block.name) return null;
  const rewritten = rewriteMathBody(body, to);
  const packages = to === "equation" && numbered && !/\\begin\{(?:aligned|gathered)\}/.test(rewritten) ? [] : ["amsmath"];
  if (block.name === "\\[" || block.name === "$$") {
    const insert = `\\begin{${name}}\n${rewritten}\n${indent}\\end{${name}}`;
    return result([{ from: block.from, to: block.to, insert }], packages);
  }
  const changes: UnitChange[] = renameEnvironment(text, block, name);
  if (rewritten !== body) changes.push({ from: bodyFrom, to: bodyTo, insert: rewritten });
  return result(changes.sort((a, b) => a.from - b.from), packages);
}

function numberedEdit(text: string, block: Block, on: boolean): BlockEditResult | null {
  const numbered = !(block.name.endsWith("*") || block.name === "\\[" || block.name === "$$");
  if (numbered === on) return null;
  const base = mathKinds.has(block.base) ? block.base : "equation";
  const changes = renameEnvironment(text, block, on ? base : `${base}*`);
  return result(changes, !on && base === "equation" ? ["amsmath"] : []);
}

// ----- floats

export function currentPlacement(block: Block): string {
  const option = (block.option?.text ?? "").replace(/!/g, "").trim();
  if (option.includes("H")) return "here";
  if (option === "p") return "page";
  if (option.includes("h")) return "near";
  return "edge";
}

export function currentSize(block: Block): string | null {
  const width = graphicWidth(block);
  const match = width === null ? null : /^([\d.]*)\s*\\(?:linewidth|textwidth|columnwidth|hsize)$/.exec(width);
  if (!match) return null;
  const factor = match[1] === "" ? 1 : Number(match[1]);
  if (Math.abs(factor - 0.5) <= 0.02) return "half";
  if (Math.abs(factor - 2 / 3) <= 0.02) return "two-thirds";
  if (Math.abs(factor - 1) <= 0.02) return "full";
  return null;
}

export const theoremTitle = (kind: string) => theoremChoices.find(([id]) => id === kind)?.[1] ?? kind;

export function blockEditFor(text: string, target: MenuTarget, action: BlockAction): BlockEditResult | null {
  const { unit, block } = target;
  switch (action.kind) {
    case "duplicate": {
      const copy = duplicateUnit(text, unit);
      return result(copy.changes, [], { cursor: copy.start });
    }
    case "delete":
      return result([removeUnit(text, unit)], [], { cursor: unit.from });
    case "text":
      return unit.kind === "block" ? null : result(convertProse(text, unit, action.to), [], { cursor: unit.from });
    case "label": {
      if (unit.kind === "heading" && !block) return result(headingLabel(text, unit, action.value));
      if (!block) return null;
      const next = cleanLabel(action.value, block.label?.text ?? null, block.base);
      if (block.name === "lstlisting") return result(setListingOption(text, block, "label", next === "" ? null : next));
      return result(setBlockLabel(text, block, next));
    }
    case "name":
      return block ? result(setBlockOption(text, block, action.value.replace(/[[\]]/g, ""))) : null;
    case "math":
      return block ? mathEdit(text, block, action.to) : null;
    case "numbered":
      return block ? numberedEdit(text, block, action.on) : null;
    case "theorem":
      if (!block || block.base === action.to) return null;
      return result(renameEnvironment(text, block, action.to), ["amsthm"], { theorems: { [action.to]: theoremTitle(action.to) } });
    case "list":
      return !block || block.base === action.to ? null : result(renameEnvironment(text, block, action.to));
    case "placement": {
      if (!block) return null;
      const choice = placementChoices.find(([id]) => id === action.to);
      if (!choice || (block.option && currentPlacement(block) === action.to)) return null;
      return result(setBlockOption(text, block, choice[2]), action.to === "here" ? ["float"] : []);
    }
    case "size": {
      const choice = sizeChoices.find(([id]) => id === action.to);
      return block && choice ? result(setGraphicWidth(block, choice[2])) : null;
    }
    case "language": {
      if (!block) return null;
      const to = action.to === "plain" ? "" : action.to;
      return { ...result(setListingOption(text, block, "language", to === "" ? null : to)), ...listingNeeds(to || null) };
    }
    case "line-numbers":
      return block ? { ...result(setListingOption(text, block, "numbers", action.on ? "left" : null)), ...listingNeeds(null) } : null;
    case "columns": {
      if (!block) return null;
      if (block.option) return block.option.text.trim() === String(action.to) ? null : result([{ from: block.option.from, to: block.option.to, insert: String(action.to) }]);
      const open = `\\begin{${block.name}}`;
      const at = text.indexOf(open, block.from);
      if (at < 0 || at > block.beginTo) return null;
      return result([{ from: at + open.length, to: at + open.length, insert: `{${action.to}}` }]);
    }
    case "balance": {
      if (!block) return null;
      const name = action.on ? "multicols" : "multicols*";
      return block.name === name ? null : result(renameEnvironment(text, block, name));
    }
    default:
      return null;
  }
}
