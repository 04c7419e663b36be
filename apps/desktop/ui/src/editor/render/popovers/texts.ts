// The LaTeX the popovers write and the texts they show: citation and reference commands, note
// edits, macro titles and hints, and the pointer test lists use to follow a moving pointer.
// Text typed into a popover is made safe for the argument it lands in, so it can never close
// that argument early or comment out what follows.
import type { ChangeSpec, EditorState } from "@codemirror/state";
import { expandMacros } from "../../definitions/expand";
import type { DefinitionsMap, MacroDefinition } from "../../definitions/scan";
import type { RenderContext } from "../context";

export interface CiteItem {
  kind: "cite";
  from: number;
  to: number;
  contentFrom: number;
  contentTo: number;
  command: string;
  keys: readonly string[];
  notes: readonly { from: number; to: number }[];
}

export interface RefItem {
  kind: "ref";
  from: number;
  to: number;
  contentFrom: number;
  contentTo: number;
  command: string;
  labels: readonly string[];
}

export interface FootnoteItem {
  kind: "footnote";
  from: number;
  to: number;
  contentFrom: number;
  contentTo: number;
  number: number | string;
}

// The items of the Visual model that popovers edit; other kinds pass through untouched.
export type PopoverItem = CiteItem | RefItem | FootnoteItem | { kind: string; from: number; to: number };

export function applePlatform(): boolean {
  return typeof navigator !== "undefined" && /Mac|iPhone|iPad/.test(navigator.platform ?? "");
}

export const openModifierLabel = applePlatform() ? "\u2318-click" : "Ctrl-click";

export function isOpenModifier(event: { metaKey: boolean; ctrlKey: boolean }): boolean {
  return applePlatform() ? event.metaKey : event.ctrlKey;
}

// A key as the picker keeps it: nothing that could end the key list or the command.
export function pickerKey(text: string): string {
  return text.replace(/[{},\s%\\]/g, "");
}

// Braces balanced outside comments (`%` to the line end counts only when `comments`): a stray
// "}" is escaped, missing ones are added at the end, after a line break when the last line
// holds a comment that would swallow them.
function balanced(text: string, comments: boolean): string {
  let out = "";
  let depth = 0;
  let lastLineComment = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (c === "\\") {
      if (i + 1 < text.length) out += c + text[++i];
      if (text[i] === "\n") lastLineComment = false;
      continue;
    }
    if (c === "\n") lastLineComment = false;
    if (comments && c === "%") {
      let end = text.indexOf("\n", i);
      if (end < 0) end = text.length;
      out += text.slice(i, end);
      i = end - 1;
      lastLineComment = true;
      continue;
    }
    if (c === "{") depth++;
    if (c === "}") {
      if (depth === 0) {
        out += "\\}";
        continue;
      }
      depth--;
    }
    out += c;
  }
  if (lastLineComment) out += "\n";
  return out + "}".repeat(depth);
}

// Note text for a citation's bracket argument: a percent sign is printed, a bare "]" is
// wrapped in braces so it cannot end the argument, and braces are balanced.
export function safeNote(note: string): string {
  const escaped = note.replace(/(\\.)|%|\]|\\$/gs, (whole, pair?: string) => {
    if (pair) return pair;
    if (whole === "%") return "\\%";
    if (whole === "]") return "{]}";
    return "";
  });
  return balanced(escaped, false);
}

// Footnote text and macro bodies keep their comments; the braces are balanced and a comment
// on the last line gets a line break, so the closing brace after it stays code.
export function safeBody(text: string): string {
  return balanced(text.replace(/\\$/, ""), true);
}

export function citationText(keys: readonly string[], note: string, command = "cite"): string {
  const bracket = note === "" ? "" : `[${safeNote(note)}]`;
  return `\\${command}${bracket}{${keys.join(",")}}`;
}

export function referenceText(label: string): string {
  return `\\ref{${label}}`;
}

export function dominantCitationCommand(documentText: string): string {
  const counts = new Map<string, number>();
  for (const match of documentText.matchAll(/\\(cite|citep|citet|parencite|autocite|textcite|footcite)(?![A-Za-z@])/g)) {
    counts.set(match[1]!, (counts.get(match[1]!) ?? 0) + 1);
  }
  let best = "cite";
  let most = 0;
  for (const [command, count] of counts) {
    if (count > most) {
      best = command;
      most = count;
    }
  }
  return best;
}

export function citationEdits(
  state: EditorState,
  item: CiteItem | RefItem,
  keys: readonly string[],
  note: string,
  initialNote: string,
): ChangeSpec[] {
  const changes: ChangeSpec[] = [];
  const joined = keys.join(",");
  if (state.sliceDoc(item.contentFrom, item.contentTo) !== joined) {
    changes.push({ from: item.contentFrom, to: item.contentTo, insert: joined });
  }
  if (item.kind !== "cite" || note === initialNote) return changes;
  const last = item.notes[item.notes.length - 1];
  if (last) {
    if (note === "" && item.notes.length === 1) changes.push({ from: last.from - 1, to: last.to + 1 });
    else changes.push({ from: last.from, to: last.to, insert: safeNote(note) });
  } else {
    const after = item.from + 1 + item.command.length;
    changes.push({ from: after, insert: `[${safeNote(note)}]` });
  }
  return changes;
}

export function citationNoteText(text: string, definitions?: DefinitionsMap | null): string {
  const expanded = definitions ? expandMacros(text, definitions) : text;
  return expanded
    .replace(/-{2,3}/g, "\u2013")
    .replace(/~|\\[ ,;]/g, " ")
    .replace(/\\(?:ppno|pno)\b/g, "")
    .replace(/[{}]/g, "")
    .replace(/\s+/g, " ")
    .trim();
}

export function macroHint(definition: MacroDefinition, context: Pick<RenderContext, "editDefinition" | "openDefinition">): string {
  const action = definition.arity === 0 && context.editDefinition ? "Click to edit" : "Click for details";
  return context.openDefinition ? `${action} \u00b7 ${openModifierLabel} to open the definition` : action;
}

export function macroTitle(
  name: string,
  definition: MacroDefinition,
  context: Pick<RenderContext, "editDefinition" | "openDefinition">,
  empty: boolean,
): string {
  const place = `\\${name} \u00b7 ${definition.path}:${definition.line}${empty ? " \u00b7 empty" : ""}`;
  return `${place}\n${macroHint(definition, context)}`;
}

// One tester per list: true only for a pointer event at a new screen position after an
// earlier one, so a list that opens under a resting pointer keeps its keyboard highlight.
export function pointerMoved(): (event: { screenX: number; screenY: number }) => boolean {
  let last: { x: number; y: number } | null = null;
  return (event) => {
    const moved = last !== null && (last.x !== event.screenX || last.y !== event.screenY);
    last = { x: event.screenX, y: event.screenY };
    return moved;
  };
}
