// LaTeX's ways of writing characters and the characters themselves: text symbols, accents,
// input ligatures, German shorthands, language-dependent quotation marks and today's date;
// plus plain text of a snippet and which source line breaks flow into one paragraph.
import type { EditorState } from "@codemirror/state";
import { expandMacros } from "../definitions/expand";
import { mergeDefinitions, scanDefinitions, type DefinitionsMap } from "../definitions/scan";

const nnbsp = "\u202f";

// Blocks mode's table; names of control symbols are the symbol itself (" " is the control space).
export const blocksTextSymbols: ReadonlyMap<string, string> = new Map([
  ["glqq", "\u201e"],
  ["grqq", "\u201c"],
  ["glq", "\u201a"],
  ["grq", "\u2018"],
  ["flqq", "\u00ab"],
  ["frqq", "\u00bb"],
  ["flq", "\u2039"],
  ["frq", "\u203a"],
  ["textquotedblleft", "\u201c"],
  ["textquotedblright", "\u201d"],
  ["textquoteleft", "\u2018"],
  ["textquoteright", "\u2019"],
  ["quotedblbase", "\u201e"],
  ["ldots", "..."],
  ["dots", "..."],
  ["textellipsis", "..."],
  ["textendash", "\u2013"],
  ["textemdash", "\u2013"],
  ["LaTeX", "LaTeX"],
  ["TeX", "TeX"],
  ["ss", "\u00df"],
  ["quad", " "],
  ["qquad", " "],
  ["dotfill", " "],
  ["hfill", " "],
  ["newline", " "],
  ["linebreak", " "],
  [" ", " "],
  [";", " "],
  ["\\", " "],
  [",", nnbsp],
  ["%", "%"],
  ["&", "&"],
  ["_", "_"],
  ["#", "#"],
  ["$", "$"],
  ["{", "{"],
  ["}", "}"],
]);

// Names Blocks mode never replaces in running text: they are spacing and breaks there.
export const blocksSpacingSymbols: ReadonlySet<string> = new Set(["quad", "qquad", "dotfill", "hfill", "newline", "linebreak"]);

export const textSymbols: ReadonlyMap<string, string> = new Map([
  ["%", "%"],
  ["&", "&"],
  ["$", "$"],
  ["#", "#"],
  ["_", "_"],
  ["{", "{"],
  ["}", "}"],
  [" ", " "],
  [",", "\u2009"],
  [";", "\u2005"],
  [":", "\u2005"],
  ["!", ""],
  ["@", ""],
  ["/", ""],
  ["-", ""],
  ["newblock", ""],
  ["ldots", "\u2026"],
  ["dots", "\u2026"],
  ["textellipsis", "\u2026"],
  ["LaTeX", "LaTeX"],
  ["TeX", "TeX"],
  ["quad", "\u2003"],
  ["qquad", "\u2003\u2003"],
  ["enspace", "\u2002"],
  ["thinspace", "\u2009"],
  ["textbackslash", "\\"],
  ["S", "\u00a7"],
  ["P", "\u00b6"],
  ["copyright", "\u00a9"],
  ["textcopyright", "\u00a9"],
  ["textregistered", "\u00ae"],
  ["texttrademark", "\u2122"],
  ["textendash", "\u2013"],
  ["textemdash", "\u2014"],
  ["textquoteleft", "\u2018"],
  ["textquoteright", "\u2019"],
  ["textquotedblleft", "\u201c"],
  ["textquotedblright", "\u201d"],
  ["textasciitilde", "~"],
  ["textasciicircum", "^"],
  ["textbar", "|"],
  ["textless", "<"],
  ["textgreater", ">"],
  ["slash", "/"],
  ["textdegree", "\u00b0"],
  ["textbullet", "\u2022"],
  ["dag", "\u2020"],
  ["ddag", "\u2021"],
  ["pounds", "\u00a3"],
  ["euro", "\u20ac"],
  ["texteuro", "\u20ac"],
  ["i", "\u0131"],
  ["j", "\u0237"],
  ["ss", "\u00df"],
  ["o", "\u00f8"],
  ["O", "\u00d8"],
  ["ae", "\u00e6"],
  ["AE", "\u00c6"],
  ["oe", "\u0153"],
  ["OE", "\u0152"],
  ["aa", "\u00e5"],
  ["AA", "\u00c5"],
  ["l", "\u0142"],
  ["L", "\u0141"],
  ["glqq", "\u201e"],
  ["grqq", "\u201c"],
  ["glq", "\u201a"],
  ["grq", "\u2018"],
  ["flqq", "\u00ab"],
  ["frqq", "\u00bb"],
  ["guillemotleft", "\u00ab"],
  ["guillemotright", "\u00bb"],
]);

const sharedAccents: [string, string][] = [
  ["'", "\u0301"],
  ["`", "\u0300"],
  ["^", "\u0302"],
  ['"', "\u0308"],
  ["~", "\u0303"],
  ["=", "\u0304"],
  [".", "\u0307"],
  ["u", "\u0306"],
  ["v", "\u030c"],
  ["H", "\u030b"],
  ["c", "\u0327"],
  ["r", "\u030a"],
];

export const blocksAccentMarks: ReadonlyMap<string, string> = new Map(sharedAccents);
export const accentMarks: ReadonlyMap<string, string> = new Map([
  ...sharedAccents,
  ["k", "\u0328"],
  ["d", "\u0323"],
]);

// The accented letter, or null when the accent or the letter is not accepted. The Visual model
// takes any letter and reads `\i` and `\j` as i and j; Blocks mode takes ASCII letters only.
export function accentedLetter(accent: string, letter: string, model: "blocks" | "visual"): string | null {
  const mark = (model === "blocks" ? blocksAccentMarks : accentMarks).get(accent);
  if (mark === undefined) return null;
  let base = letter;
  if (model === "visual" && (letter === "\\i" || letter === "\\j")) base = letter.slice(1);
  const accepted = model === "blocks" ? /^[A-Za-z]$/u : /^\p{L}$/u;
  if (!accepted.test(base)) return null;
  return (base + mark).normalize("NFC");
}

// Longest first, so that three hyphens win over two and two backquotes over one.
export const inputLigatures: readonly (readonly [string, string])[] = [
  ["---", "\u2014"],
  ["--", "\u2013"],
  ["``", "\u201c"],
  ["''", "\u201d"],
  ["`", "\u2018"],
  ["'", "\u2019"],
];

export function ligatureAt(text: string, position: number): { length: number; text: string } | null {
  for (const [sequence, replacement] of inputLigatures) {
    if (text.startsWith(sequence, position)) return { length: sequence.length, text: replacement };
  }
  return null;
}

export const germanShorthands: ReadonlyMap<string, string> = new Map([
  ...[..."aouAOUeiEI"].map((vowel) => [vowel, (vowel + "\u0308").normalize("NFC")] as [string, string]),
  ["s", "\u00df"],
  ["z", "\u00df"],
  ["S", "SS"],
  ["Z", "SS"],
  ["`", "\u201e"],
  ["'", "\u201c"],
  ["<", "\u00ab"],
  [">", "\u00bb"],
  ["-", ""],
  ['"', ""],
  ["|", ""],
  ["=", "-"],
  ["~", "-"],
]);

// The shorthand starting with the double quote at `position`, or null.
export function germanShorthandAt(text: string, position: number): { length: number; text: string } | null {
  if (text[position] !== '"') return null;
  const next = text[position + 1];
  const replacement = next === undefined ? undefined : germanShorthands.get(next);
  return replacement === undefined ? null : { length: 2, text: replacement };
}

export type QuoteFamily = "english" | "british" | "german" | "swiss" | "french" | "nordic";

export const babelLanguageFamilies: ReadonlyMap<string, QuoteFamily> = new Map([
  ...["english", "american", "USenglish", "usenglish", "canadian", "australian", "newzealand"].map(
    (name) => [name, "english"] as [string, QuoteFamily],
  ),
  ...["british", "UKenglish", "ukenglish"].map((name) => [name, "british"] as [string, QuoteFamily]),
  ...["german", "ngerman", "austrian", "naustrian", "czech", "slovak"].map((name) => [name, "german"] as [string, QuoteFamily]),
  ...["swissgerman", "nswissgerman"].map((name) => [name, "swiss"] as [string, QuoteFamily]),
  ...["french", "francais", "spanish", "italian", "russian"].map((name) => [name, "french"] as [string, QuoteFamily]),
  ...["swedish", "finnish"].map((name) => [name, "nordic"] as [string, QuoteFamily]),
]);

export type QuotePair = readonly [string, string];

export const quoteStyles: ReadonlyMap<QuoteFamily, { outer: QuotePair; inner: QuotePair }> = new Map([
  ["english", { outer: ["\u201c", "\u201d"], inner: ["\u2018", "\u2019"] }],
  ["british", { outer: ["\u2018", "\u2019"], inner: ["\u201c", "\u201d"] }],
  ["german", { outer: ["\u201e", "\u201c"], inner: ["\u201a", "\u2018"] }],
  ["swiss", { outer: ["\u00ab", "\u00bb"], inner: ["\u2039", "\u203a"] }],
  ["french", { outer: ["\u00ab" + nnbsp, nnbsp + "\u00bb"], inner: ["\u201c", "\u201d"] }],
  ["nordic", { outer: ["\u201d", "\u201d"], inner: ["\u2019", "\u2019"] }],
]);

export function quotePair(family: QuoteFamily, depth: number): QuotePair {
  const style = quoteStyles.get(family)!;
  return depth % 2 === 0 ? style.outer : style.inner;
}

export const dateLocales: ReadonlyMap<QuoteFamily, string> = new Map([
  ["german", "de-DE"],
  ["swiss", "de-CH"],
  ["british", "en-GB"],
]);

// `\today` in the document's language.
export function todayText(family: QuoteFamily, now: Date = new Date()): string {
  return new Intl.DateTimeFormat(dateLocales.get(family) ?? "en-US", {
    year: "numeric",
    month: "long",
    day: "numeric",
  }).format(now);
}

function familyOf(name: string, definitions: DefinitionsMap): QuoteFamily | undefined {
  const expanded = expandMacros(name, definitions).trim().replace(/^main\s*=\s*/, "");
  return babelLanguageFamilies.get(expanded.trim());
}

// Brace group text after `index` (which points at "{"), or null when it does not close.
function braceText(text: string, open: number): string | null {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "{") depth++;
    else if (c === "}" && --depth === 0) return text.slice(open + 1, i);
  }
  return null;
}

export function documentQuoteLanguage(documentText: string, definitions?: DefinitionsMap): QuoteFamily {
  const defs = definitions ?? mergeDefinitions([scanDefinitions({ path: "", text: documentText })]);
  const main = /\\(?:setmainlanguage|setdefaultlanguage)\s*(?:\[[^\]]*\]\s*)?\{/.exec(documentText);
  if (main) {
    const name = braceText(documentText, main.index + main[0].length - 1);
    return (name !== null && familyOf(name, defs)) || "english";
  }
  const babel = /\\usepackage\s*\[([^\]]*)\]\s*\{\s*babel\s*\}/.exec(documentText);
  if (babel) {
    const options = babel[1]!.split(",").map((option) => option.trim());
    const chosen = options.find((option) => /^main\s*=/.test(option));
    if (chosen !== undefined) {
      const family = familyOf(chosen, defs);
      if (family) return family;
    }
    let last: QuoteFamily | undefined;
    for (const option of options) last = familyOf(option, defs) ?? last;
    if (last) return last;
  }
  for (const definition of defs.values()) {
    if (definition.arity !== 0 || !/(?:lang|language)$/i.test(definition.name)) continue;
    const family = familyOf(definition.body, defs);
    if (family) return family;
  }
  return "english";
}

export function usesGermanShorthands(documentText: string, family: QuoteFamily): boolean {
  if (family !== "german" && family !== "swiss") return false;
  return !/\\usepackage\s*(?:\[[^\]]*\]\s*)?\{\s*polyglossia\s*\}/.test(documentText);
}

export function latexPlainText(text: string): string {
  return text
    .replace(/\\(?:[A-Za-z@]+\*?|([^A-Za-z@]))/g, (_whole, symbol: string | undefined) => symbol ?? "")
    .replace(/[{}]/g, "")
    .replace(/~/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

export function noteText(text: string): string {
  return latexPlainText(text).replace(/--/g, "\u2013");
}

const structuralLine = new RegExp(
  "^[^\\S\\n]*(?:\\\\(?:begin|end|item|def|gdef|edef|xdef|let|newcommand|renewcommand|providecommand|" +
    "DeclareRobustCommand|newenvironment|renewenvironment|DeclareMathOperator|numberwithin|counterwithin|" +
    "setcounter|nomenclature|acro|acrodef|newacronym|\\[|\\]|par|noindent|part|chapter|section|subsection|" +
    "subsubsection|paragraph|subparagraph|label|caption|centering|maketitle|tableofcontents|listoffigures|" +
    "listoftables|newpage|clearpage|cleardoublepage|appendix|bibliography|bibliographystyle|printbibliography|" +
    "input|include|bibitem)(?![A-Za-z@])|\\$\\$|%|<{7}(?:[^\\S\\n]|$)|={7}[^\\S\\n]*$|>{7}(?:[^\\S\\n]|$))",
);
const flowingStructural = /^[^\S\n]*\\(?:item|bibitem|noindent|par)(?![A-Za-z@])/;
const endsWithBreak = /\\\\\*?(?:\[[^\]]*\])?[^\S\n]*$/;

function hasUnescapedPercent(line: string): boolean {
  for (let i = 0; i < line.length; i++) {
    if (line[i] === "\\") i++;
    else if (line[i] === "%") return true;
  }
  return false;
}

// Whether the Visual model shows the line break at `pos` as a space.
export function joinsNextLine(state: EditorState, pos: number): boolean {
  const doc = state.doc;
  if (pos < 0 || pos > doc.length) return false;
  const line = doc.lineAt(pos);
  if (line.to !== pos || line.number >= doc.lines) return false;
  const text = line.text;
  const next = doc.line(line.number + 1).text;
  if (text.trim() === "" || next.trim() === "") return false;
  if (endsWithBreak.test(text) || hasUnescapedPercent(text)) return false;
  if (structuralLine.test(text) && !flowingStructural.test(text)) return false;
  return !structuralLine.test(next);
}
