// The block model: which environments and command lines Blocks mode draws as widgets, and
// buildBlocks, which cuts a document into its ordered list of blocks. Only line-aligned
// constructs become blocks, so no source is hidden that the widgets could not show faithfully.
import { recogniseBareTable } from "../tables/bare";
import type { ChangeDesc, ChangeSet, EditorState, Text } from "@codemirror/state";
import { documentText as splicedText } from "../core/documentText";
import { NodeProp, type NodeSet, type NodeType, type SyntaxNode, type Tree, type TreeBuffer } from "@lezer/common";
import { parseListingHead, parseOptionList, type OptionEntry } from "../grammar/listingHead";
import { stripEquationLabel } from "../queries/vocabulary";
import { conditionalBlocks, fullTree } from "./conditionals";
import { blanksOnly, blanksOrComment, environmentName, environmentParts, isSpace, lineEndAt, lineStartAt, skipBlanks, strippedLine, stripLineComment, trimmedSlice, wordAt } from "./lines";
import { findManagedRegions, flattenLatex, type ManagedRegion } from "./scan";
import { childrenOf, EnclosingWalker, isBuffer, nodesAround, TreeNode } from "./treeNodes";
import { emptyBlock, type Block, type BlockFamily, type BlockItem, type TextSpan } from "./types";

export { parseListingHead, parseOptionList, stripLineComment };

// Maps, not objects: names read from the text are looked up without being interned, and a name
// such as "constructor" finds nothing.
const families = new Map<string, BlockFamily>(Object.entries({
  equation: "math", align: "math", gather: "math", multline: "math",
  itemize: "list", enumerate: "list", description: "list",
  figure: "figure", table: "table",
  theorem: "theorem", lemma: "theorem", proposition: "theorem", corollary: "theorem",
  definition: "theorem", remark: "theorem", example: "theorem", proof: "theorem",
  quote: "quote", quotation: "quote", center: "center", abstract: "abstract",
  tikzpicture: "diagram", thebibliography: "references",
  lstlisting: "code", verbatim: "code", "verbatim*": "code", Verbatim: "code", BVerbatim: "code",
  LVerbatim: "code", alltt: "code", minted: "code",
  algorithm: "algorithm", multicols: "columns",
  titlepage: "layout", appendix: "layout", minipage: "layout", flushleft: "layout", flushright: "layout",
  acronym: "acronym", comment: "comment",
} satisfies Record<string, BlockFamily>));
const starrable = new Set(["equation", "align", "gather", "multline", "figure", "table", "multicols"]);
const tabulars = new Set(["tabular", "tabular*", "tabularx", "tabulary", "longtable"]);

export function blockFamily(name: string): BlockFamily | null {
  if (name === "\\[" || name === "$$") return "math";
  if (name === "verbatim*") return "code";
  if (name.charCodeAt(name.length - 1) === 42) {
    const base = name.slice(0, -1);
    return starrable.has(base) ? (families.get(base) ?? null) : null;
  }
  if (tabulars.has(name)) return "table";
  return families.get(name) ?? null;
}

export function blockBaseName(name: string): string {
  if (name === "\\[" || name === "$$") return "equation";
  return name.charCodeAt(name.length - 1) === 42 ? name.slice(0, -1) : name;
}

export function isNumberedName(name: string): boolean {
  return !name.endsWith("*") && name !== "\\[" && name !== "$$";
}

const titles: Record<string, string> = {
  equation: "Equation", align: "Align", gather: "Gather", multline: "Multline", theorem: "Theorem",
  lemma: "Lemma", proposition: "Proposition", corollary: "Corollary", definition: "Definition",
  remark: "Remark", example: "Example", proof: "Proof", figure: "Figure", table: "Table",
  abstract: "Abstract", itemize: "Bulleted list", enumerate: "Numbered list", description: "Description list",
  quote: "Quote", quotation: "Quotation", center: "Centered", tikzpicture: "TikZ picture",
  thebibliography: "References", lstlisting: "Listing", algorithm: "Algorithm", multicols: "Columns",
  titlepage: "Title page", appendix: "Appendix", minipage: "Minipage", flushleft: "Left aligned",
  flushright: "Right aligned", acronym: "Abbreviations", nomenclature: "Symbols", comment: "Commented out",
};

export function blockTitle(name: string): string {
  const base = blockBaseName(name);
  return titles[base] ?? base;
}

export const italicTheorems: ReadonlySet<string> = new Set(["theorem", "lemma", "proposition", "corollary"]);

export function setOptionValue(list: readonly OptionEntry[], key: string, value: string | null): string {
  const pieces: string[] = [];
  let found = false;
  for (const entry of list) {
    const written = entry.value === null ? entry.key : `${entry.key}=${entry.value}`;
    if (entry.key !== key) pieces.push(written);
    else if (!found) {
      found = true;
      if (value !== null) pieces.push(`${key}=${value}`);
    }
  }
  if (!found && value !== null) pieces.push(`${key}=${value}`);
  return pieces.join(", ");
}

const defaultRest = /^[^\S\n]*(?:\[([^\]\n]*)\])?[^\S\n]*(?:\\label\s*\{([^{}\n]*)\}[^\S\n]*)?(?:%.*)?$/;
const braceRest = /^[^\S\n]*(?:\{[^{}\n]*\})?[^\S\n]*(?:\\label\s*\{([^{}\n]*)\}[^\S\n]*)?(?:%.*)?$/;
const layoutRest = /^[^\S\n]*(?:\[[^\]\n]*\][^\S\n]*|\{(?:[^{}\n]|\{[^{}\n]*\})*\}[^\S\n]*)*(?:%.*)?$/;
const labelLine = /^\\label\s*\{[^{}\n]*\}$/;
const captionLine = /^\\caption(?:\[[^\]\n]*\])?\s*\{.*\}$/;
const graphicLine = /^\\includegraphics(?:\[[^\]\n]*\])?\s*\{[^{}\n]*\}$/;

function balanced(text: string): boolean {
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code === 92) i++;
    else if (code === 123) depth++;
    else if (code === 125 && --depth < 0) return false;
  }
  return depth === 0;
}

const isCaptionLine = (stripped: string) => captionLine.test(stripped) && balanced(stripped);

// Bounded searches for a word. The last search's window and answer are kept: the walk asks
// about an environment and then about windows inside it, which that answer often settles.
class WordSearch {
  private from = 0;
  private to = -1;
  // The first occurrence in the window, -1 for none.
  private at = -1;
  constructor(
    private readonly text: string,
    private readonly word: string,
  ) {}
  // The first occurrence lying wholly inside [from, to), -1 for none.
  first(from: number, to: number): number {
    if (from >= this.from && to <= this.to && (this.at < 0 || this.at >= from)) {
      return this.at >= 0 && this.at + this.word.length <= to ? this.at : -1;
    }
    const found = to - from >= this.word.length ? this.text.slice(from, to).indexOf(this.word) : -1;
    this.from = from;
    this.to = to;
    this.at = found < 0 ? -1 : from + found;
    return this.at;
  }
  within(from: number, to: number): boolean {
    return this.first(from, to) >= 0;
  }
}

const managedMark = "%% BEGIN VASK";
const reachingWords = ["\\includepdf", "\\bibliographystyle"];

// The document's text with line look-ups; one per build.
class Source {
  readonly text: string;
  private regions: ManagedRegion[] | null = null;
  private readonly managedPossible: boolean;
  // `words`, for a text made by changes from an older one: which of the words the whole-text
  // tests look for it holds, so that those tests need not read the text again.
  constructor(
    readonly state: EditorState,
    readonly doc: Text,
    joined: string | null = null,
    words: { managed: boolean; reaching: boolean } | null = null,
  ) {
    // The editor's spliced copy when it keeps one; else joined from the lines in one go: the
    // engine the editor runs in builds toString's result piece by piece and flattens it again
    // on first use.
    this.text = joined ?? (state.doc === doc ? state.field(splicedText, false) : undefined) ?? doc.toJSON().join("\n");
    this.managedPossible = words ? words.managed : this.text.includes(managedMark);
    if (words) this.reachingCache = words.reaching;
    const text = this.text;
    this.begin = new WordSearch(text, "\\begin");
    this.bracket = new WordSearch(text, "\\[");
    this.dollars = new WordSearch(text, "$$");
    this.label = new WordSearch(text, "\\label");
    this.caption = new WordSearch(text, "\\caption");
    this.graphics = new WordSearch(text, "\\includegraphics");
  }
  readonly begin: WordSearch;
  readonly bracket: WordSearch;
  readonly dollars: WordSearch;
  readonly label: WordSearch;
  readonly caption: WordSearch;
  readonly graphics: WordSearch;
  // Scaffolds taken together with the lines after them depend on more than their lines.
  private reachingCache: boolean | null = null;
  reaching(): boolean {
    this.reachingCache ??= reachingWords.some((word) => this.text.includes(word));
    return this.reachingCache;
  }
  // The same answers for the text after `changes`, read from this one's and from the new
  // text around each change (where a change may have made or broken a word).
  wordsAfter(changes: ChangeSet, text: string): { managed: boolean; reaching: boolean } {
    const longest = Math.max(managedMark.length, ...reachingWords.map((word) => word.length));
    let managed = this.managedPossible;
    let reaching = this.reaching();
    changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
      const around = text.slice(Math.max(0, fromB - longest + 1), toB + longest - 1);
      managed ||= around.includes(managedMark);
      reaching ||= reachingWords.some((word) => around.includes(word));
    });
    // A change that took a word out leaves the old answer true; reading the text settles it.
    if (managed && this.managedPossible) managed = text.includes(managedMark);
    if (reaching && this.reaching()) reaching = reachingWords.some((word) => text.includes(word));
    return { managed, reaching };
  }
  managed(): boolean {
    return this.managedPossible;
  }
  slice(from: number, to: number): string {
    return this.text.slice(from, to);
  }
  lineStart(position: number): number {
    return lineStartAt(this.text, position);
  }
  lineEnd(position: number): number {
    return lineEndAt(this.text, position);
  }
  // The number of line breaks in [from, to).
  lineBreaks(from: number, to: number): number {
    let count = 0;
    for (let at = this.text.indexOf("\n", from); at >= 0 && at < to; at = this.text.indexOf("\n", at + 1)) count++;
    return count;
  }
  // Whether lines end only at line feeds: the line scans read lines as a multi-line regular
  // expression does, which also ends them at carriage returns, U+2028 and U+2029.
  private plain: boolean | null = null;
  plainLines(): boolean {
    this.plain ??= !this.text.includes("\r") && !this.text.includes("\u2028") && !this.text.includes("\u2029");
    return this.plain;
  }
  // Calls `visit` with each line from `from` on whose first word starts with `word`, as
  // `pattern` (/^[^\S\n]*word.*$/gm) finds them; `first` is where the word stands.
  // `visit` answers false to stop.
  eachLineStartingWith(word: string, pattern: RegExp, from: number, visit: (lineFrom: number, lineTo: number, first: number) => boolean | void): void {
    const text = this.text;
    if (!this.plainLines()) {
      pattern.lastIndex = from;
      for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
        if (visit(match.index, match.index + match[0].length, match.index + match[0].length - match[0].trimStart().length) === false) return;
      }
      return;
    }
    for (let at = text.indexOf(word, from); at >= 0; ) {
      const lineFrom = this.lineStart(at);
      const lineTo = this.lineEnd(at);
      if (blanksOnly(text, lineFrom, at) && visit(lineFrom, lineTo, at) === false) return;
      at = text.indexOf(word, lineTo);
    }
  }
  inManaged(position: number): boolean {
    if (!this.managedPossible) return false;
    this.regions ??= findManagedRegions(this.text);
    return this.regions.some((region) => position >= region.from && position <= region.to);
  }
}

interface Shape {
  from: number;
  to: number;
  beginTo: number;
  endFrom: number;
  option: TextSpan | null;
  label: TextSpan | null;
}

// The line shape of a construct with an opening part [openFrom, openTo) and a closing part
// [closeFrom, closeTo).
function lineShape(
  src: Source,
  family: BlockFamily,
  openFrom: number,
  openTo: number,
  closeFrom: number,
  closeTo: number,
  optionAllowed: boolean,
): Shape | null {
  const from = src.lineStart(openFrom);
  if (!blanksOnly(src.text, from, openFrom)) return null;
  const endFrom = src.lineStart(closeFrom);
  if (!blanksOnly(src.text, endFrom, closeFrom)) return null;
  const to = src.lineEnd(closeTo);
  if (!blanksOrComment(src.text, closeTo, to)) return null;
  let beginTo = src.lineEnd(openTo);
  let option: TextSpan | null = null;
  let label: TextSpan | null = null;
  // Most openings stand alone on their line, which every form of the rest allows.
  if (!blanksOrComment(src.text, openTo, beginTo)) {
    const rest = src.slice(openTo, beginTo);
    const labelSpan = (matched: string, name: string | undefined, base: number): TextSpan | null => {
      if (name === undefined) return null;
      const at = matched.lastIndexOf(`{${name}}`);
      return { from: base + at + 1, to: base + at + 1 + name.length, text: name };
    };
    if (family === "layout") {
      if (!layoutRest.test(rest)) return null;
    } else if (family === "references" || family === "columns") {
      const match = braceRest.exec(rest);
      if (!match) return null;
      label = labelSpan(match[0], match[1], openTo);
      if (family === "columns") {
        const count = /^\{[^\S\n]*(\d+)[^\S\n]*\}/.exec(rest);
        if (count) {
          const at = openTo + count[0].indexOf(count[1]!);
          option = { from: at, to: at + count[1]!.length, text: count[1]! };
        }
      }
    } else if (onlyOption(rest)) {
      // The common case of defaultRest, an option and nothing else, read directly.
      if (!optionAllowed) return null;
      const open = rest.indexOf("[");
      const at = openTo + open + 1;
      const text = rest.slice(open + 1, rest.indexOf("]", open));
      option = { from: at, to: at + text.length, text };
    } else {
      const match = defaultRest.exec(rest);
      if (match) {
        if (match[1] !== undefined) {
          if (!optionAllowed) return null;
          const at = openTo + rest.indexOf("[") + 1;
          option = { from: at, to: at + match[1].length, text: match[1] };
        }
        label = labelSpan(match[0], match[2], openTo);
      } else if (family === "diagram") {
        const multi = tikzOption(src, openTo);
        if (!multi) return null;
        option = multi.option;
        label = multi.label;
        beginTo = multi.lineEnd;
      } else return null;
    }
  }
  // A line end and a later line start: at least one line lies between them when they are
  // not adjacent.
  if (endFrom <= beginTo + 1) return null;
  return { from, to, beginTo, endFrom, option, label };
}

// Whether `rest` is blanks, one `[...]` without a line break or `]` inside, and blanks.
function onlyOption(rest: string): boolean {
  let i = 0;
  while (i < rest.length && rest.charCodeAt(i) !== 10 && isSpace(rest.charCodeAt(i))) i++;
  if (rest.charCodeAt(i) !== 91) return false;
  for (i++; i < rest.length && rest.charCodeAt(i) !== 93; i++) if (rest.charCodeAt(i) === 10) return false;
  if (i >= rest.length) return false;
  for (i++; i < rest.length; i++) if (rest.charCodeAt(i) === 10 || !isSpace(rest.charCodeAt(i))) return false;
  return true;
}

// A TikZ option that spans lines: `[` after the opening, its matching `]`, and only a label or
// a comment after that on its line.
function tikzOption(src: Source, openTo: number): { option: TextSpan; label: TextSpan | null; lineEnd: number } | null {
  const text = src.text;
  let i = openTo;
  while (text[i] === " " || text[i] === "\t") i++;
  if (text[i] !== "[") return null;
  const start = i;
  let square = 0;
  let brace = 0;
  let close = -1;
  for (; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "%") {
      const end = text.indexOf("\n", i);
      if (end < 0) return null;
      i = end;
    } else if (c === "{") brace++;
    else if (c === "}") brace--;
    else if (brace === 0 && c === "[") square++;
    else if (brace === 0 && c === "]" && --square === 0) {
      close = i;
      break;
    }
  }
  if (close < 0) return null;
  const lineEnd = src.lineEnd(close);
  const rest = text.slice(close + 1, lineEnd);
  const match = /^[^\S\n]*(?:\\label\s*\{([^{}\n]*)\}[^\S\n]*)?(?:%.*)?$/.exec(rest);
  if (!match) return null;
  let label: TextSpan | null = null;
  if (match[1] !== undefined) {
    const at = close + 1 + match[0].lastIndexOf(`{${match[1]}}`) + 1;
    label = { from: at, to: at + match[1].length, text: match[1] };
  }
  return { option: { from: start + 1, to: close, text: text.slice(start + 1, close) }, label, lineEnd };
}

// What an environment's text [from, to) holds, found in one pass: `holdsBlocks` for a \begin,
// \[ or $$ after its start (mayHoldBlocks(from + 1, to)), `holdsCommands` for a \label,
// \caption or \includegraphics (the words fillContents looks for).
const holdsBlocks = 1;
const holdsCommands = 2;

export function environmentWords(text: string, from: number, to: number): number {
  let words = 0;
  for (let i = from; i < to; i++) {
    const code = text.charCodeAt(i);
    if (code === 92) {
      const next = text.charCodeAt(i + 1);
      if (i > from && ((next === 98 && i + 6 <= to && wordAt(text, i, "\\begin")) || (next === 91 && i + 2 <= to))) words |= holdsBlocks;
      else if (
        (next === 108 && i + 6 <= to && wordAt(text, i, "\\label")) ||
        (next === 99 && i + 8 <= to && wordAt(text, i, "\\caption")) ||
        (next === 105 && i + 16 <= to && wordAt(text, i, "\\includegraphics"))
      ) {
        words |= holdsCommands;
      }
    } else if (code === 36 && i > from && i + 2 <= to && text.charCodeAt(i + 1) === 36) words |= holdsBlocks;
    if (words === (holdsBlocks | holdsCommands)) break;
  }
  return words;
}

// Whether [from, to) can hold an environment or display math: each starts with \begin, \[ or $$.
function mayHoldBlocks(src: Source, from: number, to: number): boolean {
  return src.begin.within(from, to) || src.bracket.within(from, to) || src.dollars.within(from, to);
}

interface LineInfo {
  from: number;
  to: number;
  text: string;
}

function linesBetween(src: Source, from: number, to: number): LineInfo[] {
  const lines: LineInfo[] = [];
  let at = from;
  while (at <= to) {
    const end = src.lineEnd(at);
    lines.push({ from: at, to: end, text: src.slice(at, end) });
    if (end >= src.text.length) break;
    at = end + 1;
  }
  return lines;
}

// Whether the line [from, to) joins a block's head or foot: it starts with \label, \centering
// or \caption.
function absorbedLine(src: Source, family: BlockFamily, floatLike: boolean, from: number, to: number): boolean {
  if (family === "list") return false;
  const text = src.text;
  let first = from;
  while (first < to && isSpace(text.charCodeAt(first))) first++;
  if (!wordAt(text, first, "\\label") && !(floatLike && (wordAt(text, first, "\\centering") || wordAt(text, first, "\\caption")))) {
    return false;
  }
  if (family === "math") return labelLine.test(trimmedSlice(text, from, to));
  const stripped = strippedLine(text, from, to);
  return labelLine.test(stripped) || (floatLike && (stripped === "\\centering" || isCaptionLine(stripped)));
}

// The head takes the label lines (and a float's centering and caption lines) at the top of the
// body, a float's foot those at its bottom; at least one line stays in the body. Only the
// lines looked at are read: the bodies of long lists and theorems are not.
function setHeadAndFoot(src: Source, block: Block): void {
  const family = block.family;
  const floatLike = family === "figure" || family === "table" || family === "algorithm";
  // The block's opening line ends at beginTo and its closing line starts at endFrom.
  if (block.beginTo + 1 > block.endFrom - 1) {
    block.headTo = block.beginTo;
    block.footFrom = block.endFrom;
    block.bodyFrom = block.bodyTo = -1;
    return;
  }
  const lastTo = block.endFrom - 1;
  let headTo = block.beginTo;
  let firstFrom = block.beginTo + 1;
  let firstTo = src.lineEnd(firstFrom);
  while (firstTo < lastTo && absorbedLine(src, family, floatLike, firstFrom, firstTo)) {
    headTo = firstTo;
    firstFrom = firstTo + 1;
    firstTo = src.lineEnd(firstFrom);
  }
  let footFrom = block.endFrom;
  let bodyTo = lastTo;
  let lastFrom = src.lineStart(lastTo);
  if (floatLike) {
    while (lastFrom > firstFrom && absorbedLine(src, family, floatLike, lastFrom, bodyTo)) {
      footFrom = lastFrom;
      bodyTo = lastFrom - 1;
      lastFrom = src.lineStart(bodyTo);
    }
  }
  block.headTo = headTo;
  block.footFrom = footFrom;
  block.bodyFrom = firstFrom;
  block.bodyTo = bodyTo;
}

interface CommandArgument {
  options: TextSpan | null;
  argument: TextSpan;
}

function commandArgument(src: Source, end: number, limit: number): CommandArgument | null {
  const text = src.text;
  // /^\s*(?:\[([^\]]*)\])?\s*\{/ on the text from `end`, up to `limit` and 400 characters on.
  const headLimit = Math.min(limit, end + 400);
  let open = end;
  while (open < headLimit && isSpace(text.charCodeAt(open))) open++;
  let options: TextSpan | null = null;
  if (open < headLimit && text.charCodeAt(open) === 91) {
    let close = open + 1;
    while (close < headLimit && text.charCodeAt(close) !== 93) close++;
    if (close >= headLimit) return null;
    options = { from: open + 1, to: close, text: text.slice(open + 1, close) };
    open = close + 1;
    while (open < headLimit && isSpace(text.charCodeAt(open))) open++;
  }
  if (open >= headLimit || text.charCodeAt(open) !== 123) return null;
  let depth = 0;
  for (let i = open; i < limit; i++) {
    const code = text.charCodeAt(i);
    if (code === 92) i++;
    else if (code === 123) depth++;
    else if (code === 125 && --depth === 0) return { options, argument: { from: open + 1, to: i, text: text.slice(open + 1, i) } };
  }
  return null;
}

// `words` is what environmentWords found in the environment, when it was asked.
function fillContents(src: Source, env: TreeNode, block: Block, words = -1): void {
  if (block.family === "math") {
    const bodyStart = block.beginTo + 1;
    const bodyEnd = Math.max(bodyStart, block.endFrom - 1);
    const body = src.slice(bodyStart, bodyEnd);
    if (!block.label && body.includes("\\label")) {
      const match = /\\label\s*\{([^{}]*)\}/.exec(body);
      if (match) {
        const at = bodyStart + match.index + match[0].indexOf("{") + 1;
        block.label = { from: at, to: at + match[1]!.length, text: match[1]! };
      }
    }
    block.math = wrapMath(block.base, stripEquationLabel(body).latex);
    return;
  }
  // The first label, the last caption and the only graphic are kept.
  // (Set inside the visitor, which the checker doesn't follow.)
  let label = null as CommandArgument | null;
  let caption = null as CommandArgument | null;
  let graphic = null as { command: number; argument: CommandArgument } | null;
  let graphics = 0;
  let nested = false;
  const commands =
    words >= 0 ? (words & holdsCommands) !== 0 :
    src.label.within(env.from, env.to) || src.caption.within(env.from, env.to) || src.graphics.within(env.from, env.to);
  const text = src.text;
  if (commands) eachCommandOrBlock(env, (kind, from, to) => {
    if (kind === walkBlock) {
      nested = true;
      return;
    }
    // Only \label (6 characters), \caption (8) and \includegraphics (16) matter.
    const length = to - from;
    const word =
      length === 6 && wordAt(text, from, "\\label") ? 0 :
      length === 8 && wordAt(text, from, "\\caption") ? 1 :
      length === 16 && wordAt(text, from, "\\includegraphics") ? 2 : -1;
    if (word < 0) return;
    const argument = commandArgument(src, to, block.endFrom);
    if (!argument) return;
    if (word === 0) label ??= argument;
    else if (word === 1) caption = argument;
    else if (graphics++ === 0) graphic = { command: from, argument };
  });
  if (!block.label && label) block.label = label.argument;
  const floatLike = block.family === "figure" || block.family === "table" || block.family === "algorithm";
  if (floatLike && caption) block.caption = caption.argument;
  if (block.family !== "figure") return;
  if (graphics === 1 && graphic) {
    const { command, argument } = graphic;
    block.graphic = { file: argument.argument, options: argument.options, command };
  }
  if (!block.graphic || nested) return;
  // The lines between the opening and the closing line, as linesBetween cuts them.
  let simple = true;
  for (let at = block.beginTo + 1, last = block.endFrom - 1; at <= last; ) {
    const end = src.lineEnd(at);
    if (!simpleFigureLine(strippedLine(src.text, at, end))) {
      simple = false;
      break;
    }
    if (end >= src.text.length) break;
    at = end + 1;
  }
  block.simple = simple;
}

// Each pattern starts with its command's name, which a cheaper test checks first.
function simpleFigureLine(stripped: string): boolean {
  if (stripped === "" || stripped === "\\centering") return true;
  if (stripped.startsWith("\\label")) return labelLine.test(stripped);
  if (stripped.startsWith("\\includegraphics")) return graphicLine.test(stripped);
  return stripped.startsWith("\\caption") && isCaptionLine(stripped);
}

export function wrapMath(base: string, latex: string): string {
  if (!latex) return latex;
  if (base === "align") return `\\begin{aligned}${latex}\\end{aligned}`;
  if (base === "gather" || base === "multline") return `\\begin{gathered}${latex}\\end{gathered}`;
  return latex;
}

// ----- items

const letters = (n: number, upper: boolean): string => {
  let out = "";
  let value = n;
  while (value > 0) {
    value -= 1;
    out = String.fromCharCode(97 + (value % 26)) + out;
    value = Math.floor(value / 26);
  }
  return upper ? out.toUpperCase() : out;
};

export function romanNumeral(n: number): string {
  const table: [number, string][] = [
    [1000, "m"], [900, "cm"], [500, "d"], [400, "cd"], [100, "c"], [90, "xc"],
    [50, "l"], [40, "xl"], [10, "x"], [9, "ix"], [5, "v"], [4, "iv"], [1, "i"],
  ];
  let out = "";
  let value = n;
  for (const [size, text] of table) {
    while (value >= size) {
      out += text;
      value -= size;
    }
  }
  return out;
}

export function labelTemplate(option: string | undefined): string | null {
  if (!option) return null;
  const match = /(?:^|,)\s*label\s*=\s*(\{(?:[^{}]|\{[^{}]*\})*\}|[^,]*)/.exec(option);
  if (!match) return null;
  const value = match[1]!.trim();
  return value.startsWith("{") && value.endsWith("}") ? value.slice(1, -1) : value;
}

function renderTemplate(template: string, n: number): string {
  let text = template
    .replace(/\\arabic\*/g, String(n))
    .replace(/\\alph\*/g, letters(n, false))
    .replace(/\\Alph\*/g, letters(n, true))
    .replace(/\\roman\*/g, romanNumeral(n))
    .replace(/\\Roman\*/g, romanNumeral(n).toUpperCase())
    .replace(/\\(?:textbullet|bullet)(?![A-Za-z@])/g, "•")
    .replace(/\\textendash(?![A-Za-z@])/g, "–")
    .replace(/\$([^$]*)\$/g, "$1");
  for (;;) {
    const next = text.replace(/\\(?:textbf|textit|emph|textsc|textrm|textsf|texttt)\{([^{}]*)\}/g, "$1");
    if (next === text) break;
    text = next;
  }
  text = text.replace(/\\[A-Za-z@]+\*?/g, "").replace(/[{}]/g, "").trim();
  return text.replace(/-{2,3}/g, "–");
}

const bullets = ["•", "–", "∗", "·"];

export function listMarker(kind: string, level: number, n: number, template: string | null): string {
  if (template !== null && kind !== "description") return renderTemplate(template, n);
  if (kind === "itemize") return bullets[Math.min(level, 3)]!;
  if (kind === "enumerate") {
    switch (level % 4) {
      case 0:
        return `${n}.`;
      case 1:
        return `(${letters(n, false)})`;
      case 2:
        return `${romanNumeral(n)}.`;
      default:
        return `${letters(n, true)}.`;
    }
  }
  return "";
}

// Whether `position` lies strictly inside one of the spans.
function insideAny(spans: [number, number][], position: number): boolean {
  for (const span of spans) if (position > span[0] && position < span[1]) return true;
  return false;
}

function listItems(src: Source, env: TreeNode, block: Block, level: number, words: number): BlockItem[] {
  const excluded: [number, number][] = [];
  if (words & holdsBlocks) eachCommandOrBlock(env, (kind, from, to) => {
    if (kind === walkBlock) excluded.push([from, to]);
  });
  const template = labelTemplate(block.option?.text);
  const items: BlockItem[] = [];
  if (block.bodyFrom < 0) return items;
  // Only a line whose first word is \item can hold an item: the search goes from one
  // \item to the next, a line at a time.
  const text = src.text;
  // The search stays inside the body, which a list without items would not bound.
  const body = text.slice(block.bodyFrom, block.bodyTo);
  for (let found = body.indexOf("\\item"); found >= 0; found = body.indexOf("\\item", found)) {
    const first = block.bodyFrom + found;
    const lineFrom = src.lineStart(first);
    const lineTo = src.lineEnd(first);
    found = lineTo - block.bodyFrom;
    if (!blanksOnly(text, lineFrom, first) || insideAny(excluded, first)) continue;
    // /^([^\S\n]*)\\item(?![A-Za-z@])(?:\[([^\]\n]*)\])?[^\S\n]*/ read in place: blanks
    // (checked above), \item not followed by a letter or @, perhaps a [term] without ] inside,
    // and blanks.
    const after = first + 5;
    const next = text.charCodeAt(after);
    if ((next >= 65 && next <= 90) || (next >= 97 && next <= 122) || next === 64) continue;
    let content = after;
    let term: TextSpan | null = null;
    if (next === 91) {
      let close = after + 1;
      while (close < lineTo && text.charCodeAt(close) !== 93) close++;
      if (close < lineTo) {
        term = { from: after + 1, to: close, text: text.slice(after + 1, close) };
        content = close + 1;
      }
    }
    content = skipBlanks(text, content, lineTo);
    items.push({
      line: lineFrom,
      content,
      term,
      marker: listMarker(block.name, level, items.length + 1, template),
    });
  }
  return items;
}

function bibliographyItems(src: Source, block: Block): BlockItem[] {
  const items: BlockItem[] = [];
  if (block.bodyFrom < 0) return items;
  const lines = linesBetween(src, block.bodyFrom, block.bodyTo);
  lines.forEach((line, index) => {
    const match = /^([^\S\n]*)\\bibitem(?:\[([^\]\n]*)\])?\{([^{}\n]*)\}[^\S\n]*/.exec(line.text);
    if (!match) return;
    let term: TextSpan | null = null;
    if (match[2] !== undefined) {
      const at = line.from + match[0].indexOf("[") + 1;
      term = { from: at, to: at + match[2].length, text: match[2] };
    }
    const keyAt = line.from + match[0].lastIndexOf(`{${match[3]}}`) + 1;
    let content = line.from + match[0].length;
    const next = lines[index + 1];
    if (match[0].length === line.text.length && next) {
      content = next.from + (next.text.length - next.text.trimStart().length);
    }
    items.push({
      line: line.from,
      content,
      term,
      marker: term ? term.text : `[${items.length + 1}]`,
      key: { from: keyAt, to: keyAt + match[3]!.length, text: match[3]! },
    });
  });
  return items;
}

// A brace argument starting at `open` that closes on the same text; the index of its brace.
function closeOf(text: string, open: number, limit = text.length): number {
  let depth = 0;
  for (let i = open; i < limit; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "{") depth++;
    else if (c === "}" && --depth === 0) return i;
  }
  return -1;
}


function acronymItems(src: Source, block: Block): BlockItem[] {
  const items: BlockItem[] = [];
  if (block.bodyFrom < 0) return items;
  for (const line of linesBetween(src, block.bodyFrom, block.bodyTo)) {
    const match = /^([^\S\n]*\\acro\*?\s*\{)([^{}\n]*)\}\s*(?:\[[^\]\n]*\]\s*)?\{/.exec(line.text);
    if (!match) continue;
    const open = match[0].length - 1;
    const close = closeOf(line.text, open);
    if (close < 0 || !blanksOrComment(line.text, close + 1, line.text.length)) continue;
    const shortAt = line.from + match[1]!.length;
    items.push({
      line: line.from,
      content: line.from + open + 1,
      term: { from: shortAt, to: shortAt + match[2]!.length, text: match[2]! },
      marker: "",
      key: { from: line.from + open + 1, to: line.from + close, text: line.text.slice(open + 1, close) },
    });
  }
  return items;
}

// ----- verbatim, listings and the comment environment

function verbatimBlock(src: Source, node: TreeNode): Block | null {
  const text = src.slice(node.from, node.to);
  const from = src.lineStart(node.from);
  if (!blanksOnly(src.text, from, node.from)) return null;
  const closing = (name: string): { endFrom: number; to: number } | null => {
    const end = `\\end{${name}}`;
    if (!text.endsWith(end)) return null;
    const closeFrom = node.to - end.length;
    const endFrom = src.lineStart(closeFrom);
    if (!blanksOnly(src.text, endFrom, closeFrom)) return null;
    const to = src.lineEnd(node.to);
    if (!blanksOrComment(src.text, node.to, to)) return null;
    return { endFrom, to };
  };
  const finish = (block: Block, beginTo: number, endFrom: number): Block | null => {
    if (endFrom <= beginTo + 1) return null;
    block.beginTo = block.headTo = beginTo;
    block.endFrom = block.footFrom = endFrom;
    if (beginTo + 1 <= endFrom - 1) {
      block.bodyFrom = beginTo + 1;
      block.bodyTo = endFrom - 1;
    }
    return block;
  };
  const code = /^\\begin\{(verbatim\*?|Verbatim|BVerbatim|LVerbatim|alltt|minted)\}/.exec(text);
  if (code) {
    const name = code[1]!;
    const beginTo = src.lineEnd(node.from);
    if (!layoutRest.test(src.slice(node.from + code[0].length, beginTo))) return null;
    const close = closing(name);
    if (!close) return null;
    const block = emptyBlock("code", name, name, from, close.to);
    block.args = ["", ""];
    return finish(block, beginTo, close.endFrom);
  }
  if (text.startsWith("\\begin{lstlisting}")) {
    const head = parseListingHead(text, node.from);
    if (!head) return null;
    const beginTo = src.lineEnd(head.headEnd);
    if (!blanksOrComment(src.text, head.headEnd, beginTo)) return null;
    const close = closing("lstlisting");
    if (!close) return null;
    const block = emptyBlock("code", "lstlisting", "lstlisting", from, close.to);
    block.option = head.options;
    const span = (key: string): TextSpan | null => {
      let entry: OptionEntry | undefined;
      for (const candidate of head.entries) if (candidate.key === key) entry = candidate;
      if (!entry || entry.value === null) return null;
      const written = src.slice(entry.from, entry.to);
      const valueAt = entry.from + written.indexOf("=") + 1;
      const raw = src.slice(valueAt, entry.to);
      let start = valueAt + (raw.length - raw.trimStart().length);
      let value = raw.trim();
      if (value.startsWith("{") && value.endsWith("}") && closeOf(value, 0) === value.length - 1) {
        value = value.slice(1, -1);
        start += 1;
      }
      return { from: start, to: start + value.length, text: value };
    };
    block.label = span("label");
    block.caption = span("caption");
    block.args = [head.language ?? "", head.numbers ? "numbers" : ""];
    return finish(block, beginTo, close.endFrom);
  }
  if (/^\\begin\s*\{comment\}/.test(text)) {
    const beginTo = src.lineEnd(node.from);
    const open = /^\\begin\s*\{comment\}/.exec(text)![0];
    if (!blanksOrComment(src.text, node.from + open.length, beginTo)) return null;
    const close = closing("comment");
    if (!close) return null;
    const block = emptyBlock("comment", "comment", "comment", from, close.to);
    block.simple = true;
    const done = finish(block, beginTo, close.endFrom);
    // The lines between the opening and the closing line.
    if (done) done.args = [String(src.lineBreaks(beginTo, close.endFrom) - 1)];
    return done;
  }
  return null;
}

// ----- scaffolds

const scaffoldRows: Record<string, { kind: string; pattern: RegExp; args: (m: RegExpExecArray) => string[] }> = {
  maketitle: { kind: "title", pattern: /^\\maketitle$/, args: () => [] },
  tableofcontents: { kind: "contents", pattern: /^\\tableofcontents$/, args: () => [] },
  listoffigures: { kind: "figures", pattern: /^\\listoffigures$/, args: () => [] },
  listoftables: { kind: "tables", pattern: /^\\listoftables$/, args: () => [] },
  lstlistoflistings: { kind: "listings", pattern: /^\\lstlistoflistings$/, args: () => [] },
  printnomenclature: { kind: "symbols", pattern: /^\\printnomenclature(?:\[[^\]]*\])?$/, args: () => [] },
  newpage: { kind: "pagebreak", pattern: /^\\newpage$/, args: () => ["newpage"] },
  clearpage: { kind: "pagebreak", pattern: /^\\clearpage$/, args: () => ["clearpage"] },
  cleardoublepage: { kind: "pagebreak", pattern: /^\\cleardoublepage$/, args: () => ["cleardoublepage"] },
  pagebreak: { kind: "pagebreak", pattern: /^\\pagebreak(?:\[\d\])?$/, args: () => ["pagebreak"] },
  appendix: { kind: "appendix", pattern: /^\\appendix$/, args: () => [] },
  bibliographystyle: { kind: "bibliography", pattern: /^\\bibliographystyle\{([^{}]*)\}$/, args: (m) => [m[1]!.trim(), ""] },
  bibliography: { kind: "bibliography", pattern: /^\\bibliography\{([^{}]*)\}$/, args: (m) => ["", m[1]!.trim()] },
  printbibliography: { kind: "bibliography", pattern: /^\\printbibliography(?:\[[^\]]*\])?$/, args: () => ["", ""] },
  input: { kind: "include", pattern: /^\\input\{([^{}]+)\}$/, args: (m) => [m[1]!.trim()] },
  include: { kind: "include", pattern: /^\\include\{([^{}]+)\}$/, args: (m) => [m[1]!.trim()] },
  subfile: { kind: "include", pattern: /^\\subfile\{([^{}]+)\}$/, args: (m) => [m[1]!.trim()] },
  label: { kind: "label", pattern: /^\\label\{([^{}]+)\}$/, args: (m) => [m[1]!.trim()] },
};

const scaffoldRowOf = new Map(Object.entries(scaffoldRows));

// Thesis templates start a chapter on a right-hand page on the include's own line.
const pageBreakThenInclude = /^\\(?:newpage|clearpage|cleardoublepage)\s*\\(?:input|include|subfile)\{([^{}]+)\}$/;

const headingAbove = /^[^\S\n]*\\(?:part|chapter|section|subsection|subsubsection|paragraph)\*?(?:\[[^\]\n]*\])?\{.*\}[^\S\n]*$/;

function titleArgument(before: string, name: string): string | null {
  const match = new RegExp(`\\\\${name}\\s*(?:\\[[^\\]]*\\])?\\s*\\{`).exec(before);
  if (!match) return null;
  const open = match.index + match[0].length - 1;
  const close = closeOf(before, open);
  if (close < 0) return null;
  const raw = before
    .slice(open + 1, close)
    .replace(/\\thanks\{[^{}]*\}/g, "")
    .replace(/\\and(?![A-Za-z@])|\\\\/g, ", ")
    .replace(/\\today(?![A-Za-z@])/g, "Today");
  return flattenLatex(raw)
    .replace(/\s+,/g, ",")
    .replace(/,\s*,/g, ",")
    .replace(/^\s*,\s*|\s*,\s*$/g, "");
}

function scaffoldBlock(kind: string, from: number, to: number, beginTo: number, args: string[]): Block {
  const block = emptyBlock("scaffold", kind, kind, from, to);
  block.scaffold = kind;
  block.beginTo = beginTo;
  block.endFrom = from;
  block.headTo = to;
  block.footFrom = to + 1;
  block.args = args;
  return block;
}

// ----- extra blocks found by line scans

const excludedCommentScopes = new Set([
  "tabular", "tabularx", "tabulary", "longtable", "equation", "align", "gather", "multline",
]);

// `scopes` keeps the answer for each environment met, by its start: the same few enclose most
// comment lines.
function commentExcluded(src: Source, tree: ReturnType<typeof fullTree>, walker: EnclosingWalker, scopes: Map<number, boolean>, position: number): boolean {
  let excluded = false;
  const check = (name: string, from: number) => {
    if (name === "VerbatimEnvironment" || name === "DisplayMath") excluded = true;
    else if (name === "Environment") {
      let closed = scopes.get(from);
      if (closed === undefined) {
        const env = environmentName(src.text, from) ?? "";
        const base = env.endsWith("*") ? env.slice(0, -1) : env;
        closed = excludedCommentScopes.has(base) || env === "tikzpicture" || env === "lstlisting";
        scopes.set(from, closed);
      }
      if (closed) excluded = true;
    }
  };
  if (walker.each(position, (type, from) => excluded || check(type.name, from))) return excluded;
  excluded = false;
  for (const node of nodesAround(tree, position)) check(node.name, node.from);
  return excluded;
}

// Runs starting after `limit` are left out.
// The scan starts at `from` (see lineScans), after the runs in `kept`.
function commentRuns(src: Source, tree: ReturnType<typeof fullTree>, limit = Infinity, from = 0, kept: Block[] = []): Block[] {
  const text = src.text;
  if (!text.includes("%")) return [];
  const begin = /^[^\S\n]*\\begin\s*\{document\}/m.exec(text);
  const at = Math.max(from, begin ? src.lineEnd(begin.index) + 1 : 0);
  const runs: Block[] = kept;
  let run: { from: number; to: number }[] = [];
  const flush = () => {
    if (run.length >= 3) {
      const block = emptyBlock("comment", "lines", "lines", run[0]!.from, run[run.length - 1]!.to);
      block.beginTo = run[0]!.to;
      block.endFrom = run[run.length - 1]!.from;
      block.headTo = block.from;
      block.footFrom = block.to;
      block.bodyFrom = block.from;
      block.bodyTo = block.to;
      block.args = [String(run.length)];
      block.simple = true;
      runs.push(block);
    }
    run = [];
  };
  const walker = new EnclosingWalker(tree);
  const scopes = new Map<number, boolean>();
  // Only lines that start with a comment sign can join a run; the rest only end one.
  let previousEnd = -2;
  src.eachLineStartingWith("%", /^[^\S\n]*%.*$/gm, at, (from, to, first) => {
    if (from !== previousEnd + 1) flush();
    if (from > limit && run.length === 0) return false;
    const managed = text.charCodeAt(first + 1) === 37 && /^%%\s*(?:BEGIN|END) VASK/.test(text.slice(first, to));
    if (!managed && !commentExcluded(src, tree, walker, scopes, first)) run.push({ from, to });
    else flush();
    previousEnd = to;
  });
  flush();
  return runs;
}

function nomenclatureRuns(src: Source, limit = Infinity, from = 0, kept: Block[] = []): Block[] {
  const text = src.text;
  if (!text.includes("\\nomenclature")) return [];
  const runs: Block[] = kept;
  let run: BlockItem[] = [];
  let lastEntry: LineInfo | null = null;
  let firstEntry: LineInfo | null = null;
  const flush = () => {
    if (run.length >= 2 && firstEntry && lastEntry) {
      const block = emptyBlock("acronym", "nomenclature", "nomenclature", firstEntry.from, lastEntry.to);
      block.beginTo = firstEntry.to;
      block.headTo = block.from;
      block.footFrom = block.to;
      block.endFrom = lastEntry.from;
      block.bodyFrom = block.from;
      block.bodyTo = block.to;
      block.items = run;
      runs.push(block);
    }
    run = [];
    firstEntry = lastEntry = null;
  };
  // Lines between two entries end the run unless they are blank.
  let previousEnd = -1;
  src.eachLineStartingWith("\\nomenclature", /^[^\S\n]*\\nomenclature.*$/gm, from, (from, to) => {
    const line = text.slice(from, to);
    const entry = nomenclatureEntry(line, from);
    if (previousEnd >= 0 && text.slice(previousEnd, from).trim() !== "") flush();
    if (from > limit && run.length === 0) return false;
    if (entry) {
      if (!firstEntry) firstEntry = { from, to, text: line };
      lastEntry = { from, to, text: line };
      run.push(entry);
      previousEnd = to;
    } else {
      flush();
      previousEnd = -1;
    }
  });
  flush();
  return runs;
}

function nomenclatureEntry(line: string, base: number): BlockItem | null {
  const match = /^([^\S\n]*\\nomenclature\s*(?:\[[^\]\n]*\]\s*)?)\{/.exec(line);
  if (!match) return null;
  const open = match[1]!.length;
  const close = closeOf(line, open);
  if (close < 0) return null;
  const next = /^\s*\{/.exec(line.slice(close + 1));
  if (!next) return null;
  const open2 = close + 1 + next[0].length - 1;
  const close2 = closeOf(line, open2);
  if (close2 < 0 || !blanksOrComment(line, close2 + 1, line.length)) return null;
  return {
    line: base,
    content: base + open2 + 1,
    term: { from: base + open + 1, to: base + close, text: line.slice(open + 1, close) },
    marker: "",
    key: { from: base + open2 + 1, to: base + close2, text: line.slice(open2 + 1, close2) },
  };
}

// ----- the walk

const walkOther = 0;
const walkGroup = 1;
const walkCommand = 2;
const walkBlock = 3;

function walkKind(type: NodeType): number {
  const name = type.name;
  if (name === "Group") return walkGroup;
  if (name === "Command") return walkCommand;
  return name === "Environment" || name === "VerbatimEnvironment" || name === "DisplayMath" ? walkBlock : walkOther;
}

// The children of `node` that are commands, environments or display math, as eachChild finds
// them, read with the walk's kinds: the rest are passed over without a call.
function eachCommandOrBlock(node: TreeNode, visit: (kind: number, from: number, to: number) => void): void {
  const buffer = node.buffer;
  if (buffer) {
    const data = buffer.buffer;
    commandsOrBlocksInBuffer(buffer, node.from - data[node.index + 1]!, node.index + 4, data[node.index + 3]!, visit);
  } else if (node.tree) commandsOrBlocksInTree(node.tree, node.from, visit);
}

function commandsOrBlocksInBuffer(buffer: TreeBuffer, start: number, from: number, to: number, visit: (kind: number, from: number, to: number) => void): void {
  const data = buffer.buffer;
  const kinds = walkKinds(buffer.set);
  for (let i = from; i < to; i = data[i + 3]!) {
    const kind = kinds[data[i]!]!;
    if (kind === walkCommand || kind === walkBlock) visit(kind, start + data[i + 1]!, start + data[i + 2]!);
  }
}

function commandsOrBlocksInTree(tree: Tree, offset: number, visit: (kind: number, from: number, to: number) => void): void {
  const { children, positions } = tree;
  for (let i = 0; i < children.length; i++) {
    const start = offset + positions[i]!;
    let child = children[i]!;
    if (isBuffer(child)) {
      commandsOrBlocksInBuffer(child, start, 0, child.buffer.length, visit);
      continue;
    }
    const mounted = child.prop(NodeProp.mounted);
    if (mounted && !mounted.overlay) child = mounted.tree;
    if (child.type.isAnonymous) commandsOrBlocksInTree(child, start, visit);
    else {
      const kind = walkKind(child.type);
      if (kind === walkCommand || kind === walkBlock) visit(kind, start, start + child.length);
    }
  }
}

// The walk's kind of each node type of a grammar, by type id.
const walkKindTables = new WeakMap<NodeSet, Uint8Array>();
function walkKinds(set: NodeSet): Uint8Array {
  let kinds = walkKindTables.get(set);
  if (!kinds) {
    kinds = Uint8Array.from(set.types, walkKind);
    walkKindTables.set(set, kinds);
  }
  return kinds;
}

interface ListContext {
  lists: number;
  itemize: number;
  enumerate: number;
}

// Lists each in order of `from`, merged as a stable sort of their concatenation would order them.
function mergeByStart(lists: Block[][]): Block[] {
  const merged: Block[] = [];
  const next = lists.map(() => 0);
  for (;;) {
    let pick = -1;
    for (let l = 0; l < lists.length; l++) {
      const block = lists[l]![next[l]!];
      if (block && (pick < 0 || block.from < lists[pick]![next[pick]!]!.from)) pick = l;
    }
    if (pick < 0) return merged;
    merged.push(lists[pick]![next[pick]!++]!);
  }
}

// A build that stops short of the text's end: over `tree` (which may end early), the blocks
// before about `limit`, up to where no top-level construct runs on (the build's reach).
export interface BuildLimit {
  tree: Tree;
  limit: number;
  // How far the tree is the text's parse, when not to its end: a parse stopped short may end
  // in a node taken whole from an older tree, reaching past where it stopped.
  parsed?: number;
}

export function buildBlocks(state: EditorState, limit: BuildLimit | null = null): Block[] {
  return build(state, null, limit);
}

// Where the blocks a build gives end, past which it found nothing: the text's end for a whole
// build, -1 for a build over a tree that stopped early without a limit.
export function builtReach(blocks: readonly Block[]): number {
  return records.get(blocks)?.reach ?? -1;
}

// The first position at or after `limit` that no top-level environment, display math or
// command crosses, looked for through groups and the document environment; or the start of
// the one the tree cuts off, when it ends early (at `parsed`).
function freshEnd(src: Source, tree: Tree, limit: number, parsed = tree.length): number {
  const end = Math.min(tree.length, parsed);
  const short = end < src.text.length;
  let at = Math.min(limit, short ? end : src.text.length);
  for (;;) {
    let node: SyntaxNode = tree.topNode;
    let inside: SyntaxNode | null = null;
    for (let child = node.enter(at, 0); child; child = node.enter(at, 0)) {
      const kind = walkKind(child.type);
      if (kind === walkGroup || (child.name === "Environment" && environmentName(src.text, child.from) === "document")) {
        node = child;
        continue;
      }
      if (kind !== walkOther) inside = child;
      break;
    }
    if (!inside) return at;
    if (short && inside.to >= end) return inside.from;
    const next = src.lineEnd(Math.min(inside.to, src.text.length));
    if (next <= at) return at;
    at = next;
  }
}

// The blocks of a build that stopped short, followed by `stale`: blocks from an earlier
// version, in the new positions, starting at or after its reach. Their parents are looked up
// among themselves. The build's record stays: the next build reuses its part.
export function withStale(fresh: Block[], stale: readonly Block[], staleFirst: number): Block[] {
  const offset = fresh.length - staleFirst;
  for (const block of stale) {
    const parent = block.parent >= staleFirst ? block.parent + offset : -1;
    if (parent === block.parent) fresh.push(block);
    else {
      const copy = shiftBlock(block, 0);
      copy.parent = parent;
      fresh.push(copy);
    }
  }
  return fresh;
}

// What a build keeps for the next one: the blocks each top-level environment gave.
interface BuildRecord {
  doc: Text;
  tree: Tree;
  bodyStart: number;
  // Per top-level node whose visit gave blocks and no scaffold: its extent, type id and the
  // indices [first, end) of the blocks added meanwhile (extras among them).
  runs: { from: number; to: number; type: number; first: number; end: number }[];
  // Per piece of the top-level tree (a buffer or a balancing node) walked whole: the same,
  // with the piece itself, by start (a piece before those inside it). A parse after an edit
  // keeps the pieces it did not touch.
  walked: { node: object; from: number; to: number; first: number; end: number }[];
  // Where the build stopped (see builtReach); the runs and pieces lie before it.
  reach: number;
  // Line starts outside every conditional group (see conditionalBlocks).
  quiet: number[];
}
const records = new WeakMap<readonly Block[], BuildRecord>();
const extraBlocks = new WeakSet<Block>();

// Old blocks a build may take over: a top-level node's run by the node's new start.
interface Reuse {
  blocks: readonly Block[];
  // The conditionals scanned before `from`, a quiet line start no change reaches, and the
  // quiet line starts before it.
  conditionals?: { from: number; kept: Block[]; quiet: number[] };
  // The comment and symbol runs ending before `from`, where both scans may start again.
  lines?: { from: number; comments: Block[]; symbols: Block[] };
  runs: Map<number, { to: number; type: number; first: number; end: number; shift: number }>;
  // The old build's record of `node`, a piece of the tree no change comes near, with its start
  // in the new text and its shift; looked up as the walk meets pieces.
  piece(node: object, start: number): { index: number; from: number; first: number; end: number; shift: number } | undefined;
  // The old build's pieces, by start, in the old positions: a piece taken over whole hands on
  // those inside it, which a later parse may keep when it rebuilds the pieces around them.
  pieces: BuildRecord["walked"];
}

// The index in `walked` (by start) of the entry of `node` starting at `from`, -1 for none.
function pieceAt(walked: BuildRecord["walked"], node: object, from: number): number {
  let low = 0;
  for (let high = walked.length; low < high; ) {
    const mid = (low + high) >> 1;
    if (walked[mid]!.from < from) low = mid + 1;
    else high = mid;
  }
  for (let i = low; i < walked.length && walked[i]!.from === from; i++) if (walked[i]!.node === node) return i;
  return -1;
}

// The blocks of `state`, as buildBlocks gives them, from `previous` (buildBlocks' or this
// function's answer for `startState`) and the changes between the two. The top-level
// environments whose lines and neighbouring lines no change touches, and which stand where
// the new tree has the same node, keep their blocks, shifted; the rest is walked again.
// With `limit`, the build stops there as buildBlocks' does, and `previous` may have stopped
// short too.
export function buildBlocksAfter(previous: readonly Block[], startState: EditorState, changes: ChangeSet, state: EditorState, limit: BuildLimit | null = null): Block[] {
  const buildBlocks = (state: EditorState) => build(state, null, limit);
  const record = records.get(previous);
  if (!record || record.doc !== startState.doc || record.reach < 0 || record.bodyStart < 0) return buildBlocks(state);
  const oldSrc = sourceOf(startState);
  if (!sources.has(state.doc) && !state.field(splicedText, false)) {
    // The new text from the old one: a few slices instead of joining every line again.
    let text = "";
    let at = 0;
    changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
      text += oldSrc.text.slice(at, fromA) + inserted.toString();
      at = toA;
    });
    const joined = text + oldSrc.text.slice(at);
    sources.set(state.doc, new Source(state, state.doc, joined, oldSrc.wordsAfter(changes, joined)));
  } else if (!sources.has(state.doc)) {
    const joined = state.field(splicedText, false)!;
    sources.set(state.doc, new Source(state, state.doc, joined, oldSrc.wordsAfter(changes, joined)));
  }
  // Managed regions and the preamble (titles, table kinds) reach every block.
  if (oldSrc.managed() || sourceOf(state).managed()) return buildBlocks(state);
  const touched: number[] = [];
  changes.iterChangedRanges((fromA, toA) => touched.push(fromA, toA));
  // The same text: a build going further than `previous` did.
  if (touched.length === 0 && record.doc !== state.doc) return buildBlocks(state);
  if (touched.length > 0 && touched[0]! <= record.bodyStart) return buildBlocks(state);
  if (!limit && fullTree(state).length < state.doc.length) return buildBlocks(state);
  // Calls `keep` with the shift of each of `spans` that no change comes near: a block reads its
  // own lines and looks at the lines on either side. Its zone, from the start of the line
  // before its first to the end of the line after its last, grows with either end; so per
  // changed range, a span comes near it when it starts at or before the last start whose zone
  // begins by the range's end, and ends at or after the first end whose zone reaches its start.
  const length = oldSrc.text.length;
  const zoneFrom = (from: number) => (from > 0 ? oldSrc.lineStart(Math.max(0, oldSrc.lineStart(from) - 1)) : 0);
  const zoneTo = (to: number) => oldSrc.lineEnd(Math.min(length, oldSrc.lineEnd(to) + 1));
  const near: { from: number; to: number }[] = [];
  for (let c = 0; c < touched.length; c += 2) {
    const [a, b] = [touched[c]!, touched[c + 1]!];
    let low = 0;
    for (let high = length; low < high; ) {
      const mid = (low + high + 1) >> 1;
      if (zoneFrom(mid) <= b) low = mid;
      else high = mid - 1;
    }
    const lastFrom = low;
    low = 0;
    for (let high = length + 1; low < high; ) {
      const mid = (low + high) >> 1;
      if (mid <= length && zoneTo(mid) >= a) high = mid;
      else low = mid + 1;
    }
    near.push({ from: lastFrom, to: low });
  }
  const nearChange = (span: { from: number; to: number }) => near.some((range) => span.from <= range.from && span.to >= range.to);
  const untouched = <T extends { from: number; to: number }>(spans: readonly T[], keep: (span: T, shift: number) => void) => {
    for (const span of spans) if (!nearChange(span)) keep(span, changes.mapPos(span.from, 1) - span.from);
  };
  const runs: Reuse["runs"] = new Map();
  untouched(record.runs, (run, shift) => runs.set(run.from + shift, { to: run.to + shift, type: run.type, first: run.first, end: run.end, shift }));
  // Scaffolds taken together with the lines after them depend on more than their lines.
  const piecesKept = !oldSrc.reaching() && !sourceOf(state).reaching();
  let inverted: ChangeDesc | null = null;
  const inverse = () => (inverted ??= changes.invertedDesc);
  const piece: Reuse["piece"] = (node, start) => {
    if (!piecesKept) return undefined;
    const index = pieceAt(record.walked, node, inverse().mapPos(start, 1));
    if (index < 0) return undefined;
    const entry = record.walked[index]!;
    if (nearChange(entry)) return undefined;
    const shift = changes.mapPos(entry.from, 1) - entry.from;
    return { index, from: entry.from + shift, first: entry.first, end: entry.end, shift };
  };
  // Conditionals ending before the last quiet line start at or before the first changed line
  // stay: the scan resumes there.
  let conditionals: Reuse["conditionals"];
  const changedLine = touched.length > 0 ? oldSrc.lineStart(touched[0]!) : Infinity;
  let low = 0;
  for (let high = record.quiet.length; low < high; ) {
    const mid = (low + high) >> 1;
    if (record.quiet[mid]! <= changedLine) low = mid + 1;
    else high = mid;
  }
  if (low > 0) {
    const from = record.quiet[low - 1]!;
    const kept: Block[] = [];
    for (const block of previous) if (block.family === "conditional" && block.to < from) kept.push(block);
    conditionals = { from, kept, quiet: record.quiet.slice(0, low - 1) };
  }
  const lineScans = touched.length > 0 ? lineScanStart(oldSrc, record.tree, limit ? limit.tree : fullTree(state), touched[0]!, record.reach) : -1;
  let lines: Reuse["lines"];
  if (lineScans >= 0) {
    const comments: Block[] = [];
    const symbols: Block[] = [];
    for (const block of previous) {
      if (block.to >= lineScans || !extraBlocks.has(block)) continue;
      if (block.family === "comment") comments.push(block);
      else if (block.family === "acronym") symbols.push(block);
    }
    lines = { from: lineScans, comments, symbols };
  }
  return build(state, { blocks: previous, runs, piece, pieces: record.walked, conditionals, lines }, limit);
}

const scopeNames = new Set(["Environment", "VerbatimEnvironment", "DisplayMath"]);

// A line start before `changed` where the comment and symbol scans can start afresh: the runs
// before it are the old ones. Its line, before the change, holds text that is no comment and no
// entry, which ends a run of either; and no environment or display math either tree has around
// the change starts after it, as only those decide which comment lines may join a run. -1 when
// none is near, or the old build did not get so far.
function lineScanStart(src: Source, oldTree: Tree, tree: Tree, changed: number, reach: number): number {
  let bound = changed;
  for (const t of [oldTree, tree]) {
    if (changed > t.length) return -1;
    for (const side of [-1, 1] as const) {
      for (let node: SyntaxNode | null = t.resolveInner(changed, side); node; node = node.parent) {
        if (scopeNames.has(node.name) && node.from < bound && !(node.name === "Environment" && environmentName(src.text, node.from) === "document")) bound = node.from;
      }
    }
  }
  const text = src.text;
  let lineFrom = src.lineStart(Math.min(bound, changed));
  for (let tries = 0; tries < 50 && lineFrom > 0; tries++) {
    const to = lineFrom - 1;
    lineFrom = src.lineStart(to);
    if (to >= changed) continue;
    const first = skipBlanks(text, lineFrom, to);
    if (first >= to) continue;
    if (text.charCodeAt(first) === 37 || text.startsWith("\\nomenclature", first)) continue;
    return lineFrom <= reach ? lineFrom : -1;
  }
  return -1;
}

const shiftSpan = (span: TextSpan | null, by: number): TextSpan | null => (span ? { from: span.from + by, to: span.to + by, text: span.text } : null);

function shiftedItem(item: BlockItem, by: number): BlockItem {
  const moved: BlockItem = { line: item.line + by, content: item.content + by, term: shiftSpan(item.term, by), marker: item.marker };
  if (item.key) moved.key = shiftSpan(item.key, by)!;
  return moved;
}

// A copy `by` further on; negative positions mean "none" and stay. Written out field by
// field: the spread form is several times slower in the editor's engine, and an edit or a
// drop moves hundreds of blocks.
export function shiftBlock(block: Block, by: number): Block {
  const at = (pos: number) => (pos < 0 ? pos : pos + by);
  const graphic = block.graphic;
  return {
    family: block.family,
    name: block.name,
    base: block.base,
    from: block.from + by,
    to: block.to + by,
    beginTo: at(block.beginTo),
    endFrom: at(block.endFrom),
    headTo: at(block.headTo),
    footFrom: at(block.footFrom),
    bodyFrom: at(block.bodyFrom),
    bodyTo: at(block.bodyTo),
    option: shiftSpan(block.option, by),
    label: shiftSpan(block.label, by),
    caption: shiftSpan(block.caption, by),
    graphic: graphic && { file: shiftSpan(graphic.file, by)!, options: shiftSpan(graphic.options, by), command: at(graphic.command) },
    simple: block.simple,
    parent: block.parent,
    depth: block.depth,
    listLevel: block.listLevel,
    ordinal: block.ordinal,
    items: block.items.length === 0 ? block.items : block.items.map((item) => shiftedItem(item, by)),
    math: block.math,
    scaffold: block.scaffold,
    args: block.args,
    anchor: at(block.anchor),
    branches:
      block.branches.length === 0
        ? block.branches
        : block.branches.map((branch) => ({ ...branch, keyword: at(branch.keyword), keywordTo: at(branch.keywordTo), from: at(branch.from), to: at(branch.to) })),
  };
}

function build(state: EditorState, reuse: Reuse | null, limited: BuildLimit | null = null): Block[] {
  const src = sourceOf(state);
  const tree = limited ? limited.tree : fullTree(state);
  // Nothing starting at or after `limit` at the top is walked.
  const limit = limited ? freshEnd(src, tree, limited.limit, limited.parsed) : Infinity;
  const blocks: Block[] = [];
  const runs: BuildRecord["runs"] = [];
  // Each piece's entry is placed before those of the pieces inside it, so that the entries
  // stand by start; null where a piece is not kept.
  const walked: (BuildRecord["walked"][number] | null)[] = [];
  const ordinals = new Map<string, number>();
  const resumed = reuse?.conditionals;
  const quiet = resumed ? resumed.quiet.slice() : [];
  const conditionals = resumed ? [...resumed.kept, ...conditionalBlocks(state, src.text, tree, limit, resumed.from, quiet)] : conditionalBlocks(state, src.text, tree, limit, 0, quiet);
  const lines = reuse?.lines;
  const comments = lines ? commentRuns(src, tree, limit, lines.from, lines.comments) : commentRuns(src, tree, limit);
  const symbols = lines ? nomenclatureRuns(src, limit, lines.from, lines.symbols) : nomenclatureRuns(src, limit);
  let extras = mergeByStart([conditionals, comments, symbols]);
  if (limit < Infinity) extras = extras.filter((extra) => extra.from < limit);
  for (const extra of extras) extraBlocks.add(extra);
  let nextExtra = 0;
  let bodyStart = -1;
  let takenUntil = -1;
  const takenLines = new Set<number>();

  // The chain of non-scaffold blocks that may still contain what comes next.
  const open: number[] = [];
  const append = (block: Block) => {
    block.ordinal = ordinals.get(block.base) ?? 0;
    ordinals.set(block.base, block.ordinal + 1);
    blocks.push(block);
    if (block.family === "scaffold") return;
    while (open.length > 0 && blocks[open[open.length - 1]!]!.to < block.from) open.pop();
    open.push(blocks.length - 1);
  };
  // The extras kept from the old list are its own blocks: one whose place differs is copied.
  const shared = new Set<Block>([...(resumed?.kept ?? []), ...(lines?.comments ?? []), ...(lines?.symbols ?? [])]);
  const addExtra = (given: Block) => {
    let extra = given;
    while (open.length > 0 && blocks[open[open.length - 1]!]!.to < extra.from) open.pop();
    let parent = -1;
    for (let i = open.length - 1; i >= 0; i--) {
      const candidate = blocks[open[i]!]!;
      if (candidate.from <= extra.from && candidate.to >= extra.to) {
        parent = open[i]!;
        break;
      }
    }
    const depth = parent >= 0 ? blocks[parent]!.depth + 1 : 0;
    if (shared.has(given) && (given.parent !== parent || given.depth !== depth || given.ordinal !== (ordinals.get(given.base) ?? 0))) {
      extra = shiftBlock(given, 0);
      extraBlocks.add(extra);
    }
    extra.parent = parent;
    extra.depth = depth;
    append(extra);
  };
  const add = (block: Block): number => {
    while (nextExtra < extras.length && extras[nextExtra]!.from <= block.from) addExtra(extras[nextExtra++]!);
    append(block);
    return blocks.length - 1;
  };

  const aloneOnLine = (from: number, to: number) =>
    blanksOnly(src.text, src.lineStart(from), from) && blanksOrComment(src.text, to, src.lineEnd(to));

  // Most commands stand inside a line or are no scaffold at all; those go first.
  const scaffoldCandidate = (from: number, to: number) => {
    const before = from > 0 ? src.text.charCodeAt(from - 1) : 10;
    if (before !== 10 && before !== 32 && before !== 9) return false;
    // A scaffold's line holds only blanks before it.
    for (let i = from - 1; i >= 0; i--) {
      const code = src.text.charCodeAt(i);
      if (code === 10) break;
      if (!isSpace(code)) return false;
    }
    const word = src.slice(from + 1, to);
    return word === "includepdf" || scaffoldRowOf.has(word);
  };

  const scaffoldAt = (at: number, parent: number, context: ListContext) => {
    const lineFrom = src.lineStart(at);
    if (!blanksOnly(src.text, lineFrom, at)) return;
    if (at < takenUntil || takenLines.has(lineFrom)) return;
    const lineTo = src.lineEnd(at);
    const stripped = strippedLine(src.text, lineFrom, lineTo);
    // The command's name: the letters after the backslash (/^\\([A-Za-z]+)/).
    if (stripped.charCodeAt(0) !== 92) return;
    let nameEnd = 1;
    for (let code = stripped.charCodeAt(1); (code >= 65 && code <= 90) || (code >= 97 && code <= 122); code = stripped.charCodeAt(++nameEnd));
    if (nameEnd === 1) return;
    const name = stripped.slice(1, nameEnd);
    let block: Block | null = null;
    if (name === "includepdf") {
      block = includePdf(src, at, lineFrom);
      if (block) takenUntil = block.to;
    } else {
      const combined = pageBreakThenInclude.exec(stripped);
      const row = combined ? scaffoldRows.input! : scaffoldRowOf.get(name);
      if (!row) return;
      const match = combined ?? row.pattern.exec(stripped);
      if (!match || src.inManaged(at)) return;
      let to = lineTo;
      let args = row.args(match);
      let anchor = lineFrom;
      if (name === "label") {
        if (lineFrom === 0) return;
        const aboveFrom = src.lineStart(lineFrom - 1);
        if (!headingAbove.test(stripLineComment(src.slice(aboveFrom, lineFrom - 1)))) return;
        anchor = lineFrom - 1;
      } else if (name === "bibliographystyle" && lineTo < src.text.length) {
        const nextTo = src.lineEnd(lineTo + 1);
        const next = /^[^\S\n]*\\bibliography\{([^{}]*)\}[^\S\n]*$/.exec(src.slice(lineTo + 1, nextTo));
        if (next) {
          args = [args[0]!, next[1]!.trim()];
          takenLines.add(lineTo + 1);
          to = nextTo;
        }
      } else if (name === "maketitle") {
        const before = bodyStart >= 0 ? src.slice(0, bodyStart) : "";
        args = [titleArgument(before, "title") ?? "", titleArgument(before, "author") ?? "", titleArgument(before, "date") ?? "Today"];
      }
      block = scaffoldBlock(row.kind, lineFrom, to, lineTo, args);
      block.anchor = anchor;
    }
    if (!block) return;
    block.parent = parent;
    block.depth = 0;
    block.listLevel = context.lists;
    add(block);
  };

  // Most children are text and commands inside lines, which need no node, and groups, whose
  // children are walked with the same parameters. Buffer nodes are read from the buffer's
  // array, by a kind looked up by type id.
  const walkBuffer = (buffer: TreeBuffer, start: number, from: number, to: number, parent: number, depth: number, context: ListContext) => {
    const data = buffer.buffer;
    const kinds = walkKinds(buffer.set);
    const top = parent < 0 && depth === 0;
    for (let i = from; i < to; i = data[i + 3]!) {
      const kind = kinds[data[i]!]!;
      if (kind === walkOther) continue;
      if (top && start + data[i + 1]! >= limit) return;
      if (kind === walkGroup) walkBuffer(buffer, start, i + 4, data[i + 3]!, parent, depth, context);
      else if (kind === walkCommand) {
        if (depth === 0 && scaffoldCandidate(start + data[i + 1]!, start + data[i + 2]!)) scaffoldAt(start + data[i + 1]!, parent, context);
      } else if (parent >= 0 || depth > 0) visit(new TreeNode(buffer.set.types[data[i]!]!, start + data[i + 1]!, start + data[i + 2]!, null, buffer, i), parent, depth, context);
      else visitTop(new TreeNode(buffer.set.types[data[i]!]!, start + data[i + 1]!, start + data[i + 2]!, null, buffer, i), context);
    }
  };
  const walkTree = (tree: Tree, offset: number, parent: number, depth: number, context: ListContext) => {
    const { children, positions } = tree;
    const top = parent < 0 && depth === 0;
    for (let i = 0; i < children.length; i++) {
      const start = offset + positions[i]!;
      if (top && start >= limit) return;
      let child = children[i]!;
      if (isBuffer(child)) {
        if (parent < 0 && depth === 0) walkPiece(child, start, context);
        else walkBuffer(child, start, 0, child.buffer.length, parent, depth, context);
        continue;
      }
      const mounted = child.prop(NodeProp.mounted);
      if (mounted && !mounted.overlay) child = mounted.tree;
      const type = child.type;
      if (type.isAnonymous) {
        if (parent < 0 && depth === 0 && !mounted) walkPiece(child, start, context);
        else walkTree(child, start, parent, depth, context);
        continue;
      }
      const kind = walkKind(type);
      if (kind === walkGroup) walkTree(child, start, parent, depth, context);
      else if (kind === walkCommand) {
        if (depth === 0 && scaffoldCandidate(start, start + child.length)) scaffoldAt(start, parent, context);
      } else if (kind === walkBlock) {
        if (parent >= 0 || depth > 0) visit(new TreeNode(type, start, start + child.length, child, null, 0), parent, depth, context);
        else visitTop(new TreeNode(type, start, start + child.length, child, null, 0), context);
      }
    }
  };
  // A piece of the top-level tree: its old blocks when the parse kept it, else walked.
  const walkPiece = (piece: Tree | TreeBuffer, start: number, context: ListContext) => {
    const old = reuse?.piece(piece, start);
    const first = blocks.length;
    const before = bodyStart;
    const end = start + piece.length;
    const slot = walked.push(null) - 1;
    // Only a piece that ends before the limit: its old blocks past it are not this build's.
    if (old && old.from === start && end <= limit) {
      const moved = takeOver(old.first, old.end, old.shift);
      if (bodyStart === before) handOnInside(old, moved);
    } else if (isBuffer(piece)) walkBuffer(piece, start, 0, piece.buffer.length, -1, 0, context);
    else walkTree(piece, start, -1, 0, context);
    if (bodyStart === before && end <= limit) walked[slot] = { node: piece, from: start, to: end, first, end: blocks.length };
  };
  // The old pieces inside a piece taken over, recorded with their blocks' new indices (the
  // extras among them are added again, so only the others count).
  const handOnInside = (old: { index: number; first: number; end: number; shift: number }, moved: Int32Array) => {
    const pieces = reuse!.pieces;
    const outer = pieces[old.index]!;
    for (let k = old.index + 1; k < pieces.length && pieces[k]!.from < outer.to; k++) {
      const inner = pieces[k]!;
      if (inner.to > outer.to || inner.first < old.first || inner.end > old.end) continue;
      let first = -1;
      let last = -1;
      for (let i = inner.first; i < inner.end && first < 0; i++) first = moved[i - old.first]!;
      for (let i = inner.end - 1; i >= inner.first && last < 0; i--) last = moved[i - old.first]!;
      const from = inner.from + old.shift;
      const to = inner.to + old.shift;
      walked.push(first < 0 ? { node: inner.node, from, to, first: blocks.length, end: blocks.length } : { node: inner.node, from, to, first, end: last + 1 });
    }
  };
  // `words` is what environmentWords found in the node, when it was asked.
  const walkChildren = (node: TreeNode, parent: number, depth: number, context: ListContext, words = -1) => {
    // Below the top only environments and display math matter, and their text shows them.
    if (depth > 0 && !(words >= 0 ? (words & holdsBlocks) !== 0 : mayHoldBlocks(src, node.from + 1, node.to))) return;
    const buffer = node.buffer;
    if (buffer) {
      const data = buffer.buffer;
      walkBuffer(buffer, node.from - data[node.index + 1]!, node.index + 4, data[node.index + 3]!, parent, depth, context);
    } else if (node.tree) walkTree(node.tree, node.from, parent, depth, context);
  };

  const nearestIsTable = (parent: number) => parent >= 0 && blocks[parent]!.family === "table" && !tabulars.has(blocks[parent]!.name);

  // A float's own grids are found by the table layer, also inside a minipage there.
  const insideTableFloat = (parent: number) => {
    for (let at = parent; at >= 0; at = blocks[at]!.parent) if (nearestIsTable(at)) return true;
    return false;
  };

  const visit = (node: TreeNode, parent: number, depth: number, context: ListContext): void => {
    switch (node.name) {
      case "Environment": {
        const parts = environmentParts(src.text, node.from, node.to);
        const begin = parts ? { from: node.from, to: parts.beginTo } : null;
        const end = parts?.end ?? null;
        const name = parts?.name ?? "";
        if (name === "document" && begin) {
          bodyStart = begin.from;
          if (aloneOnLine(begin.from, begin.to) && !src.inManaged(begin.from)) {
            const from = src.lineStart(begin.from);
            const to = src.lineEnd(begin.from);
            const block = scaffoldBlock("begin-document", from, to, to, []);
            block.parent = parent;
            block.listLevel = context.lists;
            add(block);
          }
          walkChildren(node, parent, depth, context);
          if (end && end.from < limit && aloneOnLine(end.from, end.to) && !src.inManaged(end.from)) {
            const from = src.lineStart(end.from);
            const to = src.lineEnd(end.from);
            const block = scaffoldBlock("end-document", from, to, to, []);
            block.parent = parent;
            block.listLevel = context.lists;
            add(block);
          }
          return;
        }
        const family = blockFamily(name);
        const matches = !!end && end.name === name;
        if (family === "table" && tabulars.has(name) && begin && matches && !insideTableFloat(parent)) {
          const bare = recogniseBareTable(src.state, name, begin.from, end!.to, parent, depth, context.lists);
          if (bare) {
            add(bare);
            return;
          }
        }
        if (!family || !begin || !matches || family === "code" || family === "comment" || (family === "table" && tabulars.has(name))) {
          walkChildren(node, parent, depth, context);
          return;
        }
        if (family === "table" && nearestIsTable(parent) && tabulars.has(name)) {
          walkChildren(node, parent, depth, context);
          return;
        }
        const shape = lineShape(src, family, begin.from, begin.to, end!.from, end!.to, true);
        if (!shape || (family === "math" && shape.option)) {
          walkChildren(node, parent, depth, context);
          return;
        }
        const block = emptyBlock(family, name, blockBaseName(name), shape.from, shape.to);
        block.beginTo = shape.beginTo;
        block.endFrom = shape.endFrom;
        block.option = shape.option;
        block.label = shape.label;
        block.parent = parent;
        block.depth = depth;
        block.listLevel = context.lists + (family === "list" ? 1 : 0);
        setHeadAndFoot(src, block);
        const words = family === "diagram" || family === "math" ? -1 : environmentWords(src.text, node.from, node.to);
        if (family !== "diagram") fillContents(src, node, block, words);
        if (family === "list") {
          const level = name === "itemize" ? context.itemize : name === "enumerate" ? context.enumerate : 0;
          block.items = listItems(src, node, block, level, words);
          const index = add(block);
          walkChildren(node, index, depth + 1, {
            lists: context.lists + 1,
            itemize: context.itemize + (name === "itemize" ? 1 : 0),
            enumerate: context.enumerate + (name === "enumerate" ? 1 : 0),
          }, words);
          return;
        }
        if (family === "references") {
          block.items = bibliographyItems(src, block);
          add(block);
          return;
        }
        if (family === "acronym") {
          block.items = acronymItems(src, block);
          add(block);
          return;
        }
        const index = add(block);
        if (family === "layout") walkChildren(node, index, depth, context, words);
        else if (!(family === "math" || family === "diagram" || (family === "figure" && block.simple))) {
          walkChildren(node, index, depth + 1, context, words);
        }
        return;
      }
      case "VerbatimEnvironment": {
        const block = verbatimBlock(src, node);
        if (!block) return;
        block.parent = parent;
        block.depth = depth;
        block.listLevel = context.lists;
        add(block);
        return;
      }
      case "DisplayMath": {
        const children = childrenOf(node);
        if (children.length < 2) return;
        const first = children[0]!;
        const last = children[children.length - 1]!;
        const bracket = first.name === "MathOpen" && last.name === "MathClose";
        const dollars = first.name === "DisplayShift" && last.name === "DisplayShift" && first.from !== last.from;
        if (!bracket && !dollars) return;
        const shape = lineShape(src, "math", first.from, first.to, last.from, last.to, false);
        if (!shape) return;
        const name = bracket ? "\\[" : "$$";
        const block = emptyBlock("math", name, "equation", shape.from, shape.to);
        block.beginTo = shape.beginTo;
        block.endFrom = shape.endFrom;
        block.label = shape.label;
        block.parent = parent;
        block.depth = depth;
        block.listLevel = context.lists;
        setHeadAndFoot(src, block);
        fillContents(src, node, block);
        add(block);
        return;
      }
      case "Group":
        walkChildren(node, parent, depth, context);
        return;
      case "Command":
        if (depth === 0) scaffoldAt(node.from, parent, context);
        return;
      default:
        return;
    }
  };

  // The old blocks [first, end) but the extras, `shift` further on, added as the walk adds them.
  // Answers the new index of each old one, by its offset from `first` (-1 for the extras).
  const takeOver = (first: number, end: number, shift: number): Int32Array => {
    const moved = new Int32Array(end - first);
    const old = reuse!.blocks;
    for (let i = first; i < end; i++) {
      const block = old[i]!;
      if (extraBlocks.has(block)) {
        moved[i - first] = -1;
        continue;
      }
      // A block's parent is a block of the same run (extras are nobody's parent).
      const parent = block.parent < 0 ? -1 : moved[block.parent - first]!;
      // Unmoved and numbered as before, the block itself serves (the lists share blocks).
      const same = shift === 0 && parent === block.parent && (ordinals.get(block.base) ?? 0) === block.ordinal;
      const copy = same ? block : shiftBlock(block, shift);
      copy.parent = parent;
      moved[i - first] = add(copy);
    }
    return moved;
  };

  // A top-level block node: its old blocks when it is the same node with the same text around
  // it, otherwise visited; either way its run is kept for the next build.
  const visitTop = (node: TreeNode, context: ListContext) => {
    const first = blocks.length;
    const before = bodyStart;
    const old = reuse?.runs.get(node.from);
    if (old && old.to === node.to && old.type === node.type.id) takeOver(old.first, old.end, old.shift);
    else visit(node, -1, 0, context);
    if (bodyStart !== before || blocks.length === first) return;
    for (let i = first; i < blocks.length; i++) if (blocks[i]!.family === "scaffold") return;
    runs.push({ from: node.from, to: node.to, type: node.type.id, first, end: blocks.length });
  };

  walkChildren(TreeNode.top(tree), -1, 0, { lists: 0, itemize: 0, enumerate: 0 });
  while (nextExtra < extras.length) addExtra(extras[nextExtra++]!);
  const reach = limit < Infinity ? limit : tree.length >= state.doc.length ? state.doc.length : -1;
  records.set(blocks, { doc: state.doc, tree, bodyStart, runs, walked: walked.filter((entry) => entry !== null), reach: Math.min(reach, state.doc.length), quiet });
  return blocks;
}

function includePdf(src: Source, at: number, lineFrom: number): Block | null {
  const text = src.text.slice(at, at + 4000);
  const head = /^\\includepdf\s*/.exec(text);
  if (!head) return null;
  let i = head[0].length;
  let options = "";
  if (text[i] === "[") {
    let depth = 0;
    let close = -1;
    for (let j = i + 1; j < text.length; j++) {
      const c = text[j];
      if (c === "\\") j++;
      else if (c === "{") depth++;
      else if (c === "}") depth--;
      else if (c === "]" && depth === 0) {
        close = j;
        break;
      }
    }
    if (close < 0) return null;
    options = text.slice(i + 1, close);
    i = close + 1;
  }
  const brace = /^\s*\{/.exec(text.slice(i));
  if (!brace) return null;
  const open = i + brace[0].length - 1;
  const close = closeOf(text, open);
  if (close < 0) return null;
  const closeAt = at + close;
  const to = src.lineEnd(closeAt);
  if (!blanksOrComment(src.text, closeAt + 1, to)) return null;
  const pages = /(?:^|[,\s])pages\s*=\s*(?:\{([^{}]*)\}|([^,\]\s]+))/.exec(options);
  const block = scaffoldBlock("pdf", lineFrom, to, src.lineEnd(at), [
    text.slice(open + 1, close).trim(),
    (pages?.[1] ?? pages?.[2] ?? "").trim(),
  ]);
  return block;
}

// The document's text in one flat string, the one the blocks build of the same text reads.
export function documentText(state: EditorState): string {
  return sourceOf(state).text;
}

const sources = new WeakMap<Text, Source>();
function sourceOf(state: EditorState): Source {
  let src = sources.get(state.doc);
  if (!src) {
    src = new Source(state, state.doc);
    sources.set(state.doc, src);
  }
  return src;
}

// The block claim of the markup scanner and the Visual model for a math node.
export function isMathBlockNode(state: EditorState, node: SyntaxNode): boolean {
  const src = sourceOf(state);
  if (node.name === "DisplayMath") {
    const first = node.firstChild;
    const last = node.lastChild;
    if (!first || !last || first === last) return false;
    const bracket = first.name === "MathOpen" && last.name === "MathClose";
    const dollars = first.name === "DisplayShift" && last.name === "DisplayShift";
    if (!bracket && !dollars) return false;
    return lineShape(src, "math", first.from, first.to, last.from, last.to, false) !== null;
  }
  if (node.name !== "Environment") return false;
  const parts = environmentParts(src.text, node.from, node.to);
  if (!parts || !["equation", "align", "gather", "multline"].includes(blockBaseName(parts.name))) return false;
  if (!parts.end || parts.end.name !== parts.name) return false;
  return lineShape(src, "math", node.from, parts.beginTo, parts.end.from, parts.end.to, false) !== null;
}

// ----- subfigure panels

export interface SubfigurePanel {
  file: string;
  width: string;
  caption: string | null;
}

const fillers =
  /\\(?:hfill|hfil|quad|qquad|centering|par|medskip|smallskip|bigskip|newline)(?![A-Za-z@])|\\[hv]space\*?\{[^{}]*\}|\\\\|~/g;

function removeFirstCommand(text: string, name: string): { text: string; argument: string | null } {
  const match = new RegExp(`\\\\${name}(?![A-Za-z@])\\s*(?:\\[[^\\]]*\\])?\\s*\\{`).exec(text);
  if (!match) return { text, argument: null };
  const open = match.index + match[0].length - 1;
  const close = closeOf(text, open);
  if (close < 0) return { text, argument: null };
  return { text: text.slice(0, match.index) + text.slice(close + 1), argument: text.slice(open + 1, close) };
}

export function subfigurePanels(text: string): SubfigurePanel[] | null {
  const stripped = text
    .split("\n")
    .map((line) => stripLineComment(line))
    .join("\n");
  const pattern = /\\begin\{(subfigure|minipage)\}(?:\[[^\]\n]*\])?\s*\{([^{}\n]*(?:\{[^{}\n]*\}[^{}\n]*)*)\}([\s\S]*?)\\end\{\1\}/g;
  const panels: SubfigurePanel[] = [];
  let outside = "";
  let last = 0;
  for (const match of stripped.matchAll(pattern)) {
    outside += stripped.slice(last, match.index);
    last = match.index! + match[0].length;
    const graphic = removeFirstCommand(match[3]!, "includegraphics");
    if (graphic.argument === null) return null;
    const caption = removeFirstCommand(graphic.text, "caption");
    const label = removeFirstCommand(caption.text, "label");
    if (label.text.replace(fillers, "").trim() !== "") return null;
    panels.push({ file: graphic.argument.trim(), width: match[2]!.trim(), caption: caption.argument });
  }
  outside += stripped.slice(last);
  if (panels.length < 2) return null;
  const rest = removeFirstCommand(removeFirstCommand(outside, "caption").text, "label").text;
  return rest.replace(fillers, "").trim() === "" ? panels : null;
}
