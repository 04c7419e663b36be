// Where the caret goes in a file opened fresh in a rendered mode: the first blank line of the
// body outside any environment, group or conditional.
import { EditorSelection, EditorState } from "@codemirror/state";
import { documentText } from "./documentText";

const documentBegin = /\\begin\s*\{document\}/;

// Tokens that change the nesting depth of a line (comment already cut).
const nestingToken =
  /\\newif\s*\\[A-Za-z@]+|\\(begin|end)\s*\{([^{}]*)\}|\\if[A-Za-z@]*(?![A-Za-z@])(?!\s*\{)|\\fi(?![A-Za-z@])|\\\[|\\\]|\\.|[{}]/g;

function withoutComment(line: string): string {
  for (let i = 0; i < line.length; i++) {
    if (line[i] === "\\") i++;
    else if (line[i] === "%") return line.slice(0, i);
  }
  return line;
}

function nestingChange(line: string): number {
  let change = 0;
  for (const match of withoutComment(line).matchAll(nestingToken)) {
    const token = match[0];
    if (match[1]) {
      if (match[2]!.trim() !== "document") change += match[1] === "begin" ? 1 : -1;
    } else if (token.startsWith("\\newif")) {
      // A declaration, not a conditional.
    } else if (token.startsWith("\\if")) {
      change++;
    } else if (token === "\\fi" || token === "\\]" || token === "}") {
      change--;
    } else if (token === "\\[" || token === "{") {
      change++;
    }
  }
  return change;
}

// The lines of `text` with their offsets, read one at a time: the candidates are found near the
// body's start, so splitting a long file whole would be wasted.
function* linesOf(text: string): Generator<[number, string]> {
  for (let from = 0; ; ) {
    const end = text.indexOf("\n", from);
    if (end < 0) {
      yield [from, text.slice(from)];
      return;
    }
    yield [from, text.slice(from, end)];
    from = end + 1;
  }
}

function bodyStart(text: string): number {
  if (!documentBegin.test(text)) return 0;
  for (const [offset, line] of linesOf(text)) {
    const match = documentBegin.exec(line);
    if (match && !line.slice(0, match.index).includes("%")) {
      return offset + match.index + match[0].length;
    }
  }
  return 0;
}

export function caretCandidates(text: string): number[] {
  const start = bodyStart(text);
  const blanks: number[] = [];
  const plain: number[] = [];
  let depth = 0;
  for (const [offset, line] of linesOf(text)) {
    const before = depth;
    depth = Math.max(0, depth + nestingChange(line));
    if (offset >= start && before === 0 && depth === 0) {
      if (line.trim() === "") blanks.push(offset);
      else if (plain.length < 40 && !/[\\$%{}&]/.test(line)) plain.push(offset + line.length);
    }
    if (blanks.length >= 40) break;
  }
  return [...blanks, ...plain];
}

// The first candidate that the state's selection filters leave as an empty cursor where it
// was put; 0 when none does. The filtered selection is read off each trial transaction: the
// state after it, with every rendered layer updated, is never needed.
export function initialCaretPosition(state: EditorState): number {
  const multiple = state.facet(EditorState.allowMultipleSelections);
  for (const position of caretCandidates(state.field(documentText, false) ?? state.doc.toString())) {
    if (position === 0 || position > state.doc.length) continue;
    const filtered = state.update({ selection: EditorSelection.cursor(position) }).newSelection;
    const selection = multiple ? filtered : filtered.asSingle();
    if (selection.ranges.length === 1 && selection.main.empty && selection.main.head === position) {
      return position;
    }
  }
  return 0;
}
