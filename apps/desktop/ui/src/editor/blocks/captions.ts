// Short LaTeX texts that widgets show as text (captions, theorem names) turned into display
// runs: plain text, inline math, and citations and references in their printed form.
import { expandMacros } from "../definitions/expand";
import { bracketOptions } from "../queries/vocabulary";
import { renderMath } from "../render/math";
import { citationNoteText } from "../render/popovers/texts";
import type { RenderContext } from "../render/context";
import { flattenLatex } from "./scan";

export type CaptionRun =
  | { kind: "text"; text: string }
  | { kind: "math"; text: string; html: string }
  | { kind: "cite"; text: string; known: boolean; title: string }
  | { kind: "ref"; text: string; known: boolean; title: string };

const citeCommands = new Set([
  "cite", "citep", "citet", "citealp", "citealt", "citeauthor", "citeyear", "parencite", "textcite", "autocite", "footcite",
]);
const refCommands = new Set(["ref", "autoref", "cref", "Cref", "eqref", "pageref", "vref", "nameref"]);

function plain(piece: string, context: RenderContext): string {
  const expanded = context.definitions && context.definitions.size > 0 ? expandMacros(piece, context.definitions) : piece;
  return flattenLatex(expanded)
    .replace(/---/g, "\u2014")
    .replace(/--/g, "\u2013")
    .replace(/``/g, "\u201c")
    .replace(/''/g, "\u201d");
}

function unescapedIndex(text: string, needle: string, from: number): number {
  for (let i = text.indexOf(needle, from); i >= 0; i = text.indexOf(needle, i + 1)) {
    let slashes = 0;
    for (let j = i - 1; j >= 0 && text[j] === "\\"; j--) slashes++;
    if (slashes % 2 === 0) return i;
  }
  return -1;
}

export function captionRuns(
  text: string,
  context: RenderContext | null | undefined,
  doc = "",
  position = 0,
): CaptionRun[] | null {
  if (!context || !/[\\$~]|--|``|''/.test(text)) return null;
  const runs: CaptionRun[] = [];
  const pushText = (raw: string, afterMath: boolean, beforeSpecial: boolean) => {
    if (raw === "") return;
    let shown = plain(raw, context);
    if (!afterMath || !/^\s/.test(raw)) shown = shown.replace(/^\s+/, "");
    else shown = " " + shown.replace(/^\s+/, "");
    if (beforeSpecial && /\s$/.test(raw)) shown = shown.replace(/\s+$/, "") + " ";
    else shown = shown.replace(/\s+$/, "");
    if (shown === "") return;
    const last = runs[runs.length - 1];
    if (last && last.kind === "text") last.text += shown;
    else runs.push({ kind: "text", text: shown });
  };
  const pattern = /\\([A-Za-z]+)\*?|\\\(|\$/g;
  let cursor = 0;
  let afterMath = false;
  for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
    const at = match.index;
    if (at > 0 && text[at - 1] === "\\" && unescapedIndex(text, "\\", at - 1) === at - 1) continue;
    const name = match[1];
    if (name === undefined) {
      const closer = match[0] === "$" ? "$" : "\\)";
      const close = unescapedIndex(text, closer, at + match[0].length);
      if (close < 0) continue;
      const latex = text.slice(at + match[0].length, close).trim();
      pushText(text.slice(cursor, at), afterMath, true);
      if (latex !== "") runs.push({ kind: "math", text: latex, html: renderMath(latex, false, context.macros, JSON.stringify(context.macros)) });
      cursor = close + closer.length;
      pattern.lastIndex = cursor;
      afterMath = true;
      continue;
    }
    const cite = citeCommands.has(name);
    if (!cite && !refCommands.has(name)) continue;
    const rest = text.slice(at + match[0].length);
    const options = bracketOptions(rest);
    let i = options.end;
    while (i < rest.length && /\s/.test(rest[i]!)) i++;
    if (rest[i] !== "{") continue;
    const close = rest.indexOf("}", i);
    if (close < 0) continue;
    const keys = rest.slice(i + 1, close).split(",").map((k) => k.trim()).filter((k) => k !== "");
    if (keys.length === 0) continue;
    pushText(text.slice(cursor, at), afterMath, true);
    afterMath = false;
    if (cite) {
      const notes = options.values.map((value) => citationNoteText(value, context.definitions));
      const prenote = notes.length >= 2 ? notes[0] : undefined;
      const postnote = notes.length >= 2 ? notes[1] : notes[0];
      const command = { command: name, from: position, doc, ...(prenote !== undefined ? { prenote } : {}), ...(postnote !== undefined ? { postnote } : {}) };
      const labels = keys.map((key) => context.citation(key));
      const printed = context.citations?.(keys, command) ?? labels.map((label, n) => label ?? keys[n]).join("; ");
      runs.push({ kind: "cite", text: printed, known: labels.every((label) => label !== null), title: keys.join(", ") });
    } else {
      const numbers = keys.map((key) => context.label(key));
      let printed = numbers.map((number) => number ?? "??").join(", ");
      if (name === "eqref") printed = `(${printed})`;
      runs.push({ kind: "ref", text: printed, known: numbers.every((number) => number !== null), title: keys.join(", ") });
    }
    cursor = at + match[0].length + close + 1;
    pattern.lastIndex = cursor;
  }
  pushText(text.slice(cursor), afterMath, false);
  if (runs.length === 1 && runs[0]!.kind === "text" && runs[0]!.text === text) return null;
  return runs;
}

// What a caption or name field may write: an unescaped % would comment out the rest of the
// line, so it becomes \%; a value whose braces don't balance is refused (null).
export function fieldValue(value: string): string | null {
  let depth = 0;
  let out = "";
  for (let i = 0; i < value.length; i++) {
    const c = value[i]!;
    if (c === "\\") {
      out += c + (value[i + 1] ?? "");
      i++;
      continue;
    }
    if (c === "{") depth++;
    if (c === "}" && --depth < 0) return null;
    out += c === "%" ? "\\%" : c;
  }
  return depth === 0 ? out : null;
}
