// Text-format and inline-math toggles: wrap a selection in the command, unwrap a group that
// already is one, or insert an empty group at a bare caret.
import { addPackage, documentPreamble, minimalChange, type Change } from "./preamble";

export type FormatKind = "textbf" | "emph" | "texttt" | "underline" | "sout";

export interface ToggleResult {
  changes: Change[];
  anchor: number;
  head: number;
}

const recognised: Record<FormatKind, string[]> = {
  textbf: ["textbf"],
  emph: ["emph", "textit"],
  texttt: ["texttt"],
  underline: ["underline"],
  sout: ["sout"],
};

function closingBrace(text: string, open: number): number {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "{") depth++;
    else if (c === "}" && --depth === 0) return i;
  }
  return -1;
}

// The opening brace of the innermost group open at the caret, looking back at most 4000
// characters.
function enclosingOpen(text: string, caret: number): number {
  let depth = 0;
  const stop = Math.max(0, caret - 4000);
  for (let i = caret - 1; i >= stop; i--) {
    const c = text[i];
    if ((c === "{" || c === "}") && i > 0 && text[i - 1] === "\\") {
      i--;
      continue;
    }
    if (c === "}") depth++;
    else if (c === "{") {
      if (depth === 0) return i;
      depth--;
    }
  }
  return -1;
}

export function toggleFormat(text: string, from: number, to: number, kind: FormatKind): ToggleResult {
  const commands = recognised[kind];
  const written = kind;
  if (from < to) {
    const selected = text.slice(from, to);
    for (const c of commands) {
      const head = `\\${c}{`;
      if (selected.startsWith(head) && closingBrace(text, from + head.length - 1) === to - 1) {
        return {
          changes: [
            { from, to: from + head.length, insert: "" },
            { from: to - 1, to, insert: "" },
          ],
          anchor: from,
          head: to - 1 - head.length,
        };
      }
      if (text.slice(from - head.length, from) === head && text[to] === "}" && closingBrace(text, from - 1) === to) {
        return {
          changes: [
            { from: from - head.length, to: from, insert: "" },
            { from: to, to: to + 1, insert: "" },
          ],
          anchor: from - head.length,
          head: to - head.length,
        };
      }
    }
    const head = `\\${written}{`;
    return {
      changes: [
        { from, to: from, insert: head },
        { from: to, to, insert: "}" },
      ],
      anchor: from + head.length,
      head: to + head.length,
    };
  }
  const open = enclosingOpen(text, from);
  if (open >= 0) {
    for (const c of commands) {
      const head = `\\${c}{`;
      if (text.slice(open - head.length + 1, open + 1) !== head) continue;
      // A command name that only ends in this one (\mytextbf) is another command.
      if (/[A-Za-z@]/.test(text[open - head.length] ?? "")) continue;
      const close = closingBrace(text, open);
      if (close < 0 || close < from) continue;
      const start = open - head.length + 1;
      return {
        changes: [
          { from: start, to: open + 1, insert: "" },
          { from: close, to: close + 1, insert: "" },
        ],
        anchor: from - head.length,
        head: from - head.length,
      };
    }
  }
  const head = `\\${written}{`;
  return { changes: [{ from, to: from, insert: `${head}}` }], anchor: from + head.length, head: from + head.length };
}

export function requirePackage(text: string, name: string, options: string): Change | null {
  const preamble = documentPreamble(text);
  if (!preamble) return null;
  if (preamble.packages.some((entry) => entry.name === name)) return null;
  return minimalChange(preamble.source, addPackage(preamble, name, options));
}

export function formatPackage(text: string, kind: FormatKind): Change | null {
  return kind === "sout" ? requirePackage(text, "ulem", "normalem") : null;
}

// ----- inline math

interface MathSpan {
  from: number;
  to: number;
  open: number;
  close: number;
}

// Inline formulas of a stretch of text: \( ... \) and single dollars; display dollars are
// stepped over.
function mathSpans(text: string, from: number, to: number): MathSpan[] {
  const spans: MathSpan[] = [];
  let openAt = -1;
  let openKind: "paren" | "dollar" | null = null;
  for (let i = from; i < to; i++) {
    const c = text[i];
    if (c === "%") {
      const end = text.indexOf("\n", i);
      if (end < 0 || end >= to) break;
      i = end;
      continue;
    }
    if (c === "\\") {
      const next = text[i + 1];
      if (next === "(" && openKind === null) {
        openAt = i;
        openKind = "paren";
      } else if (next === ")" && openKind === "paren") {
        spans.push({ from: openAt, to: i + 2, open: 2, close: 2 });
        openKind = null;
      }
      i++;
      continue;
    }
    if (c === "$") {
      if (text[i + 1] === "$") {
        const close = text.indexOf("$$", i + 2);
        if (close < 0 || close >= to) break;
        i = close + 1;
        continue;
      }
      if (openKind === "paren") continue;
      if (openKind === "dollar") {
        spans.push({ from: openAt, to: i + 1, open: 1, close: 1 });
        openKind = null;
      } else {
        openAt = i;
        openKind = "dollar";
      }
    }
  }
  return spans;
}

export function inlineMathStyle(text: string): "dollar" | "paren" {
  let paren = 0;
  let dollar = 0;
  for (const span of mathSpans(text, 0, text.length)) {
    if (span.open === 2) paren++;
    else dollar++;
  }
  return paren > dollar ? "paren" : "dollar";
}

function paragraphAround(text: string, from: number, to: number): { from: number; to: number } {
  const before = text.lastIndexOf("\n\n", from - 1);
  const after = text.indexOf("\n\n", to);
  return { from: before < 0 ? 0 : before + 2, to: after < 0 ? text.length : after };
}

const escaped = (text: string, at: number) => {
  let count = 0;
  for (let i = at - 1; i >= 0 && text[i] === "\\"; i--) count++;
  return count % 2 === 1;
};

export function toggleInlineMath(text: string, from: number, to: number, style: "dollar" | "paren"): ToggleResult {
  if (
    from === to &&
    text[from - 1] === "$" &&
    text[from] === "$" &&
    text[from - 2] !== "$" &&
    text[from + 1] !== "$" &&
    !escaped(text, from - 1)
  ) {
    return { changes: [{ from: from - 1, to: from + 1, insert: "" }], anchor: from - 1, head: from - 1 };
  }
  const paragraph = paragraphAround(text, from, to);
  for (const span of mathSpans(text, paragraph.from, paragraph.to)) {
    const contentFrom = span.from + span.open;
    const contentTo = span.to - span.close;
    const holds = from === to ? from > span.from && from < span.to : from >= span.from && to <= span.to;
    if (!holds) continue;
    const changes = [
      { from: span.from, to: contentFrom, insert: "" },
      { from: contentTo, to: span.to, insert: "" },
    ];
    if (from === span.from && to === span.to) return { changes, anchor: span.from, head: contentTo - span.open };
    const clamp = (p: number) => Math.min(Math.max(p, contentFrom), contentTo) - span.open;
    return { changes, anchor: clamp(from), head: clamp(to) };
  }
  const [open, close] = style === "paren" ? ["\\(", "\\)"] : ["$", "$"];
  return {
    changes: [
      { from, to: from, insert: open },
      { from: to, to, insert: close },
    ],
    anchor: from + open.length,
    head: to + open.length,
  };
}
