// The editor's base keymap: Enter inside a command's brace argument keeps the argument open,
// and line deletion moves from Shift-Mod-k to Shift-Mod-Backspace.
import { defaultKeymap, deleteLine } from "@codemirror/commands";
import { EditorSelection, type EditorState } from "@codemirror/state";
import type { Command, KeyBinding } from "@codemirror/view";

// A control word with optional bracket groups before the brace, or a closing brace.
const argumentHead = /(?:\\[A-Za-z@]+\*?\s*(?:\[[^\]]*\]\s*)*|\})\s*$/;
const environmentHead = /\\(?:begin|end)\s*$/;

// Whether Enter at the caret sits inside the brace argument of a command on this line.
export function insideArgument(lineBefore: string): boolean {
  const open: number[] = [];
  for (let i = 0; i < lineBefore.length; i++) {
    const c = lineBefore[i];
    if (c === "\\") i++;
    else if (c === "%") return false;
    else if (c === "{") open.push(i);
    else if (c === "}") open.pop();
  }
  const brace = open[open.length - 1];
  if (brace === undefined) return false;
  const before = lineBefore.slice(0, brace);
  if (environmentHead.test(before)) return false;
  return argumentHead.test(before);
}

function argumentEnterChange(state: EditorState) {
  if (state.selection.ranges.length > 1 || !state.selection.main.empty) return null;
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  if (!insideArgument(line.text.slice(0, head - line.from))) return null;
  const indent = /^[ \t]*/.exec(line.text)![0];
  const insert = "\n" + indent;
  return {
    changes: { from: head, insert },
    selection: EditorSelection.cursor(head + insert.length),
    scrollIntoView: true,
    userEvent: "input",
  };
}

export const latexArgumentEnter: Command = (view) => {
  const spec = argumentEnterChange(view.state);
  if (!spec) return false;
  view.dispatch(spec);
  return true;
};

export const baseKeymap: readonly KeyBinding[] = [
  { key: "Enter", run: latexArgumentEnter },
  ...defaultKeymap.filter((binding) => binding.key !== "Shift-Mod-k"),
  { key: "Shift-Mod-Backspace", run: deleteLine },
];
