// External tokenizers of the LaTeX grammar: verbatim material taken as one token, the blank
// line that ends inline math, and the few places where TeX reads characters differently from
// their usual meaning (a column type's "$", a name after \string, short verbatim).
import { TreeBuffer, type Tree } from "@lezer/common";
import { ContextTracker, ExternalTokenizer, type InputStream } from "@lezer/lr";
import {
  CommandName,
  StrayDocumentEnd,
  VerbatimEnvironment,
  VerbCommand,
  blankLine,
  literalDollar,
  mathText,
  textRun,
  stringCommand,
} from "./latex.grammar.terms";

const BACKSLASH = 92;
const NEWLINE = 10;
const SPACE = 32;
const TAB = 9;
const STAR = 42;
const OPEN_BRACE = 123;
const CLOSE_BRACE = 125;
const CLOSE_BRACKET = 93;
const PERCENT = 37;
const DOLLAR = 36;
const GREATER = 62;
const LESS = 60;
const OPEN_PAREN = 40;
const CLOSE_PAREN = 41;

const verbatimEnvironments = [
  "verbatim",
  "Verbatim",
  "BVerbatim",
  "LVerbatim",
  "lstlisting",
  "minted",
  "comment",
  "alltt",
  "filecontents",
  "semiverbatim",
];

// Every name, starred or not. A name is read up to its "}", so only one of them can match.
const verbatimNames = new Set(verbatimEnvironments.flatMap((name) => [name + "*", name]));

// Names longer than this are never verbatim, so a long name is not read to its end.
const longestName = 64;

const verbatimCommands = ["\\verb", "\\Verb", "\\lstinline", "\\mintinline"];

// Second characters after the backslash that can start verbatim material, a \string, an
// address, a stray \end{document}, a \begin or \end that opens nothing, or a column type's
// math delimiter.
const verbatimStarts = new Set([..."bvVlmsuhe()"].map((c) => c.charCodeAt(0)));

/**
 * What the document has defined so far that changes how its text is read: characters made
 * short verbatim delimiters (\MakeShortVerb{\|}) and environment names made verbatim
 * (\DefineVerbatimEnvironment, \lstnewenvironment, \newenvironment{x}{\verbatim}…).
 */
export class VerbatimDefinitions {
  constructor(
    readonly shortVerbs: string,
    readonly environments: readonly string[],
    readonly hash: number,
  ) {}

  withShortVerb(char: string): VerbatimDefinitions {
    if (this.shortVerbs.includes(char)) return this;
    return new VerbatimDefinitions(this.shortVerbs + char, this.environments, mixHash(this.hash, "s" + char));
  }

  withEnvironment(name: string): VerbatimDefinitions {
    if (this.environments.includes(name) || verbatimEnvironments.includes(name)) return this;
    return new VerbatimDefinitions(this.shortVerbs, [...this.environments, name], mixHash(this.hash, "e" + name));
  }
}

function mixHash(hash: number, text: string): number {
  let h = hash ^ 0x9e3779b9;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 16777619);
  return h >>> 0 || 1;
}

const noDefinitions = new VerbatimDefinitions("", [], 0);

/** Short verbatim characters and verbatim environment names, as another file defines them. */
export interface ProjectVerbatim {
  readonly shortVerbs: string;
  readonly environments: readonly string[];
}

function definitionsFrom(project: ProjectVerbatim): VerbatimDefinitions {
  let context = noDefinitions;
  for (const char of project.shortVerbs) context = context.withShortVerb(char);
  for (const name of project.environments) context = context.withEnvironment(name);
  return context;
}

// Commands that define short verbatim or verbatim environments, matched against the text
// just before the parser's position, with what follows them.
const shortVerbDefinition = /^\*?\s*\{\s*\\(.)\s*\}/;
const environmentDefinitions: [RegExp, RegExp][] = [
  [/\\(?:DefineVerbatimEnvironment|RecustomVerbatimEnvironment|lstnewenvironment|newtcblisting|DeclareTCBListing)$/, /^\*?\s*\{([^{}\s]+)\}/],
  [/\\newminted$/, /^\s*\{([A-Za-z0-9]+)\}/],
  // An environment whose opening code starts verbatim reading.
  [
    /\\(?:newenvironment|renewenvironment)$/,
    /^\*?\s*\{([^{}\s]+)\}(?:\s*\[[^\]]*\])*\s*\{\s*\\(?:verbatim|Verbatim|BVerbatim|LVerbatim|lstlisting|minted|comment|begin\{(?:verbatim|Verbatim|lstlisting)\})\b/,
  ],
];

type DefiningCommand = "short" | [RegExp, RegExp];

// The longest text before a command name's end, and after it, that a definition is read from.
const definitionBefore = 28;
const definitionAfter = 240;

// Which defining command, if any, a command name ending at `end` is: "short" for a short
// verbatim character, else the pattern of the arguments that name an environment.
function definingCommandOf(read: (from: number, to: number) => string, end: number): DefiningCommand | null {
  // Every defining command ends in one of these letters; most commands are passed at once.
  if (!"btgd".includes(read(end - 1, end))) return null;
  const before = read(Math.max(0, end - definitionBefore), end);
  if (before.endsWith("\\MakeShortVerb") || before.endsWith("\\DefineShortVerb")) return "short";
  return environmentDefinitions.find(([command]) => command.test(before)) ?? null;
}

function definingCommand(input: InputStream, end: number): DefiningCommand | null {
  return definingCommandOf((from, to) => ranges(input).read(from, to), end);
}

// What a defining command defines, read from the text after its name.
function withDefinition(context: VerbatimDefinitions, defining: DefiningCommand, after: string): VerbatimDefinitions {
  if (defining === "short") {
    const match = shortVerbDefinition.exec(after);
    return match ? context.withShortVerb(match[1]!) : context;
  }
  const [command, rest] = defining;
  const match = rest.exec(after);
  if (!match) return context;
  const name = command.source.includes("newminted") ? `${match[1]}code` : match[1]!;
  return context.withEnvironment(name);
}

// What a command name ending at `end` defines, read from the text around it as the parser
// passes it.
function withDefinitionAt(context: VerbatimDefinitions, input: InputStream, end: number): VerbatimDefinitions {
  const defining = definingCommand(input, end);
  if (defining === null) return context;
  return withDefinition(context, defining, ranges(input).read(end, Math.min(ranges(input).end, end + definitionAfter)));
}

// Command names that may define, and a line's text up to a "%" that starts a comment.
const definingName = /\\(?:MakeShortVerb|DefineShortVerb|DefineVerbatimEnvironment|RecustomVerbatimEnvironment|lstnewenvironment|newtcblisting|DeclareTCBListing|newminted|newenvironment|renewenvironment)(?![A-Za-z@])/g;
const uncommented = /^(?:[^%\\\n]|\\[^\n])*/;

/**
 * What a whole text defines for the files it is read before: its short verbatim characters and
 * verbatim environments, found as the parser finds them, outside comments.
 */
export function verbatimDefinitionsIn(text: string): ProjectVerbatim {
  let context = noDefinitions;
  const read = (from: number, to: number) => text.slice(from, to);
  for (const match of text.matchAll(definingName)) {
    const start = match.index!;
    const lineStart = text.lastIndexOf("\n", start - 1) + 1;
    if (uncommented.exec(text.slice(lineStart, start))![0].length < start - lineStart) continue;
    const end = start + match[0].length;
    const defining = definingCommandOf(read, end);
    if (defining !== null) context = withDefinition(context, defining, text.slice(end, end + definitionAfter));
  }
  return { shortVerbs: context.shortVerbs, environments: context.environments };
}

// Whether a part of the tree holds a defining command's name (its arguments may lie past the
// part), by object: a part reused by a later parse stands for the same text, so the answer
// holds for it too. A name that changed the definitions is a node of its own, as the tree is
// cut where they change.
const mayDefine = new WeakMap<Tree | TreeBuffer, boolean>();

function holdsDefinition(part: Tree | TreeBuffer, start: number, input: InputStream): boolean {
  let known = mayDefine.get(part);
  if (known !== undefined) return known;
  known = false;
  if (part instanceof TreeBuffer) {
    const buffer = part.buffer;
    for (let i = 0; i < buffer.length && !known; i += 4) {
      if (buffer[i] === CommandName) known = definingCommand(input, start + buffer[i + 2]!) !== null;
    }
  } else if (part.type.id === CommandName) {
    known = definingCommand(input, start + part.length) !== null;
  } else {
    for (let i = 0; i < part.children.length && !known; i++) known = holdsDefinition(part.children[i]!, start + part.positions[i]!, input);
  }
  mayDefine.set(part, known);
  return known;
}

// The definitions of a reused part of the tree, in order, as the parser would have met them
// passing its command names one by one. Names inside error nodes were skipped, not passed.
function withDefinitionsIn(context: VerbatimDefinitions, part: Tree | TreeBuffer, start: number, input: InputStream): VerbatimDefinitions {
  if (!holdsDefinition(part, start, input)) return context;
  if (part instanceof TreeBuffer) {
    const buffer = part.buffer;
    for (let i = 0; i < buffer.length; ) {
      if (buffer[i] === 0) {
        i = buffer[i + 3]!;
        continue;
      }
      if (buffer[i] === CommandName) context = withDefinitionAt(context, input, start + buffer[i + 2]!);
      i += 4;
    }
    return context;
  }
  if (part.type.id === CommandName) return withDefinitionAt(context, input, start + part.length);
  if (part.type.isError) return context;
  for (let i = 0; i < part.children.length; i++) context = withDefinitionsIn(context, part.children[i]!, start + part.positions[i]!, input);
  return context;
}

function trackerFrom(start: VerbatimDefinitions): ContextTracker<VerbatimDefinitions> {
  return new ContextTracker<VerbatimDefinitions>({
    start,
    shift(context, term, stack, input) {
      return term === CommandName ? withDefinitionAt(context, input, stack.pos) : context;
    },
    // A part of an older tree taken over whole is not passed token by token; what it defines
    // still counts for the text after it.
    reuse(context, node, _stack, input) {
      return withDefinitionsIn(context, node, input.pos, input);
    },
    hash: (context) => context.hash,
  });
}

export const verbatimContext = trackerFrom(noDefinitions);

/** The context a file's parse starts from when other files of its project define verbatim. */
export function verbatimTracker(project: ProjectVerbatim): ContextTracker<VerbatimDefinitions> {
  return trackerFrom(definitionsFrom(project));
}

// Characters that end a run of ordinary text.
const specials = new Set([..."\\{}$%#&^_~"].map((c) => c.charCodeAt(0)));

// The stream reads any range of the document it parses; its typings leave that out.
interface RangeReader {
  read(from: number, to: number): string;
  readonly end: number;
}
const ranges = (input: InputStream) => input as unknown as RangeReader;

function isLetterOrAt(code: number): boolean {
  return (code >= 65 && code <= 90) || (code >= 97 && code <= 122) || code === 64;
}

function matchesAt(input: InputStream, offset: number, text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    if (input.peek(offset + i) !== text.charCodeAt(i)) return false;
  }
  return true;
}

// Length of a whole verbatim environment starting here, or -1. An unterminated one runs to the
// end of the input.
function verbatimEnvironmentLength(input: InputStream, defined: readonly string[]): number {
  if (!matchesAt(input, 0, "\\begin{")) return -1;
  const nameStart = "\\begin{".length;
  const limit = defined.reduce((longest, name) => Math.max(longest, name.length), longestName);
  const codes: number[] = [];
  for (;;) {
    const code = input.peek(nameStart + codes.length);
    if (code < 0 || code === NEWLINE || codes.length > limit) return -1;
    if (code === CLOSE_BRACE) break;
    codes.push(code);
  }
  const name = String.fromCharCode(...codes);
  if (!verbatimNames.has(name) && !defined.includes(name)) return -1;
  const close = `\\end{${name}}`;
  for (let offset = nameStart + codes.length + 1; ; offset++) {
    const code = input.peek(offset);
    if (code < 0) return offset;
    if (code === BACKSLASH && matchesAt(input, offset, close)) return offset + close.length;
  }
}

// Length of an inline verbatim command such as \verb|x| starting here, or -1.
function verbCommandLength(input: InputStream): number {
  const command = verbatimCommands.find(
    (name) => matchesAt(input, 0, name) && !isLetterOrAt(input.peek(name.length)),
  );
  if (!command) return -1;
  let offset = command.length;
  if (input.peek(offset) === STAR) offset++;
  if (command === "\\mintinline") {
    if (input.peek(offset) !== OPEN_BRACE) return -1;
    offset++;
    for (;;) {
      const code = input.peek(offset);
      if (code < 0 || code === NEWLINE) return -1;
      offset++;
      if (code === CLOSE_BRACE) break;
    }
  }
  const delimiter = input.peek(offset);
  if (delimiter < 0 || delimiter === NEWLINE || delimiter === SPACE || isLetterOrAt(delimiter)) {
    return -1;
  }
  const closer = delimiter === OPEN_BRACE ? CLOSE_BRACE : delimiter;
  offset++;
  for (;;) {
    const code = input.peek(offset);
    if (code < 0 || code === NEWLINE) return -1;
    offset++;
    if (code === closer) return offset;
  }
}

// Length of \string followed by the control sequence it turns into characters, or -1.
function stringCommandLength(input: InputStream): number {
  if (!matchesAt(input, 0, "\\string") || isLetterOrAt(input.peek(7))) return -1;
  let offset = 7;
  while (input.peek(offset) === SPACE) offset++;
  if (input.peek(offset) !== BACKSLASH) return -1;
  offset++;
  const first = input.peek(offset);
  if (first < 0) return -1;
  offset++;
  if (isLetterOrAt(first)) while (isLetterOrAt(input.peek(offset))) offset++;
  return offset;
}

// Length of \url{…} or \href{…} whose address holds a "%" or "$", which the commands read as
// characters, or -1.
function addressLength(input: InputStream): number {
  const command = ["\\url", "\\href", "\\nolinkurl"].find(
    (name) => matchesAt(input, 0, name) && input.peek(name.length) === OPEN_BRACE,
  );
  if (!command) return -1;
  let depth = 0;
  let special = false;
  for (let offset = command.length; ; offset++) {
    const code = input.peek(offset);
    if (code < 0 || code === NEWLINE) return -1;
    if (code === OPEN_BRACE) depth++;
    else if (code === CLOSE_BRACE && --depth === 0) return special ? offset + 1 : -1;
    else if (code === PERCENT || code === DOLLAR) special = true;
  }
}

// Characters that end a run of ordinary text, as a table by character code; a set of short
// verbatim characters gets a table of its own that marks them too.
const runEndTable = (extra: string) => {
  const table = new Uint8Array(128);
  for (const code of specials) table[code] = 1;
  for (const char of extra) if (char.charCodeAt(0) < 128) table[char.charCodeAt(0)] = 2;
  return table;
};
const runEndTables = new Map<string, Uint8Array>();

// A run of document text, or the short verbatim material at a short verbatim character; a run
// also stops at one. Taken here in one pass, by a table lookup per character, which is cheaper
// than the generated token's automaton and spares reading the run twice.
function documentText(input: InputStream, chars: string): void {
  let table = runEndTables.get(chars);
  if (!table) runEndTables.set(chars, (table = runEndTable(chars)));
  // Short verbatim characters outside ASCII are rare enough to be looked up by their text.
  const ends = (code: number) =>
    code < 128 ? table[code]! : chars.length > 0 && chars.includes(String.fromCharCode(code)) ? 2 : 0;
  const first = input.next;
  if (first < 0) return;
  if (ends(first) === 2) {
    for (let offset = 1; ; offset++) {
      const code = input.peek(offset);
      if (code < 0 || code === NEWLINE) return;
      if (code === first) {
        input.acceptToken(VerbCommand, offset + 1);
        return;
      }
    }
  }
  let offset = 0;
  for (;;) {
    const code = input.peek(offset);
    if (code < 0 || ends(code) !== 0) break;
    offset++;
  }
  if (offset > 0) input.acceptToken(textRun, offset);
}

const documentEnd = "\\end{document}";

// Length of a \begin or \end that names no environment, or -1: TeX reads the name as one more
// control sequence (\let\oldend\end), so it stays a plain command name.
function bareEnvironmentCommandLength(input: InputStream): number {
  const name = matchesAt(input, 0, "\\begin") ? 6 : matchesAt(input, 0, "\\end") ? 4 : -1;
  if (name < 0 || isLetterOrAt(input.peek(name)) || input.peek(name) === STAR) return -1;
  let offset = name;
  while (input.peek(offset) === SPACE || input.peek(offset) === TAB) offset++;
  if (input.peek(offset) === NEWLINE) offset++;
  while (input.peek(offset) === SPACE || input.peek(offset) === TAB) offset++;
  return input.peek(offset) === OPEN_BRACE ? -1 : name;
}

// Whether the two characters before the position are ">{" or "<{": the code a column type puts
// before or after each cell, where "$", "\(" and "\)" stand alone (>{$\displaystyle}c<{$}).
function opensColumnCode(input: InputStream): boolean {
  return input.peek(-1) === OPEN_BRACE && (input.peek(-2) === GREATER || input.peek(-2) === LESS);
}

// Length of "\(" or "\)" standing alone in a column type's code, or -1.
function columnMathLength(input: InputStream): number {
  const second = input.peek(1);
  if (second !== OPEN_PAREN && second !== CLOSE_PAREN) return -1;
  return opensColumnCode(input) || input.peek(2) === CLOSE_BRACE ? 2 : -1;
}

export const verbatim = new ExternalTokenizer(
  (input, stack) => {
    const context = stack.context as VerbatimDefinitions;
    if (input.next !== BACKSLASH) {
      if (stack.canShift(VerbCommand)) documentText(input, context.shortVerbs);
      return;
    }
    if (!verbatimStarts.has(input.peek(1))) return;
    if (stack.canShift(VerbatimEnvironment)) {
      const environment = verbatimEnvironmentLength(input, context.environments);
      if (environment > 0) {
        input.acceptToken(VerbatimEnvironment, environment);
        return;
      }
      const command = verbCommandLength(input);
      if (command > 0) {
        input.acceptToken(VerbCommand, command);
        return;
      }
      const address = addressLength(input);
      if (address > 0) {
        input.acceptToken(VerbCommand, address);
        return;
      }
      const plain = Math.max(bareEnvironmentCommandLength(input), columnMathLength(input));
      if (plain > 0) {
        input.acceptToken(stringCommand, plain);
        return;
      }
      // An \end{document} with another after it sits in a conditional; the last one closes
      // the document.
      if (matchesAt(input, 0, documentEnd) && stack.canShift(StrayDocumentEnd)) {
        const rest = ranges(input).read(input.pos + documentEnd.length, ranges(input).end);
        if (rest.includes(documentEnd)) {
          input.acceptToken(StrayDocumentEnd, documentEnd.length);
          return;
        }
      }
    }
    if (stack.canShift(stringCommand)) {
      const length = stringCommandLength(input);
      if (length > 0) input.acceptToken(stringCommand, length);
    }
  },
  { contextual: true },
);

// A "$" or "$$" right before "}" or "]", or a "$" that opens a column type's code, is a
// character of a column specification (>{$\displaystyle}c<{$}, Q[r,$$]).
export const dollar = new ExternalTokenizer((input, stack) => {
  if (input.next !== DOLLAR) return;
  const length = input.peek(1) === DOLLAR ? 2 : 1;
  const after = input.peek(length);
  const literal = after === CLOSE_BRACE || after === CLOSE_BRACKET || (length === 1 && opensColumnCode(input));
  if (literal && stack.canShift(literalDollar)) input.acceptToken(literalDollar, length);
});

// True when the line break at the offset starts a blank line (only spaces or tabs up to the
// next line break).
function startsBlankLine(input: InputStream, offset: number): boolean {
  if (input.peek(offset) !== NEWLINE) return false;
  let i = offset + 1;
  for (;;) {
    const code = input.peek(i);
    if (code === NEWLINE) return true;
    if (code !== SPACE && code !== TAB) return false;
    i++;
  }
}

export const inlineMath = new ExternalTokenizer((input, stack) => {
  if (startsBlankLine(input, 0)) {
    if (stack.canShift(blankLine)) input.acceptToken(blankLine);
    return;
  }
  if (!stack.canShift(mathText)) return;
  let offset = 0;
  for (;;) {
    const code = input.peek(offset);
    if (code < 0 || specials.has(code)) break;
    if (code === NEWLINE && startsBlankLine(input, offset)) break;
    offset++;
  }
  if (offset > 0) input.acceptToken(mathText, offset);
});
