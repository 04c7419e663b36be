// External tokenizers of the LaTeX grammar: verbatim material taken as one token, and the
// blank line that ends inline math.
import { ExternalTokenizer, type InputStream } from "@lezer/lr";
import { VerbatimEnvironment, VerbCommand, blankLine, mathText } from "./latex.grammar.terms";

const BACKSLASH = 92;
const NEWLINE = 10;
const SPACE = 32;
const TAB = 9;
const STAR = 42;
const OPEN_BRACE = 123;
const CLOSE_BRACE = 125;

const verbatimEnvironments = [
  "verbatim",
  "Verbatim",
  "BVerbatim",
  "LVerbatim",
  "lstlisting",
  "minted",
  "comment",
  "alltt",
];

// Each name is tried starred first; the texts are built once.
const verbatimDelimiters = verbatimEnvironments.flatMap((name) =>
  [name + "*", name].map((variant) => ({ open: `\\begin{${variant}}`, close: `\\end{${variant}}` })),
);

const verbatimCommands = ["\\verb", "\\lstinline", "\\mintinline"];

// Second characters after the backslash that can start verbatim material.
const verbatimStarts = new Set([..."bvlm"].map((c) => c.charCodeAt(0)));

// Characters that end a run of ordinary text.
const specials = new Set([..."\\{}$%#&^_~"].map((c) => c.charCodeAt(0)));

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
function verbatimEnvironmentLength(input: InputStream): number {
  if (!matchesAt(input, 0, "\\begin{")) return -1;
  for (const { open, close } of verbatimDelimiters) {
    if (!matchesAt(input, 0, open)) continue;
    let offset = open.length;
    for (;;) {
      const code = input.peek(offset);
      if (code < 0) return offset;
      if (code === BACKSLASH && matchesAt(input, offset, close)) return offset + close.length;
      offset++;
    }
  }
  return -1;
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

export const verbatim = new ExternalTokenizer((input, stack) => {
  if (input.next !== BACKSLASH || !verbatimStarts.has(input.peek(1))) return;
  if (!stack.canShift(VerbatimEnvironment)) return;
  const environment = verbatimEnvironmentLength(input);
  if (environment > 0) {
    input.acceptToken(VerbatimEnvironment, environment);
    return;
  }
  const command = verbCommandLength(input);
  if (command > 0) input.acceptToken(VerbCommand, command);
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
