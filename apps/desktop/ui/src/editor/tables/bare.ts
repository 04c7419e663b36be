// A tabular standing alone in the text (outside a table float) as a block of its own.
import type { EditorState } from "@codemirror/state";
import { emptyBlock, type Block } from "../blocks/types";

const endTail = /^[^\S\n]*\}*[^\S\n]*(?:%.*)?$/;

export function recogniseBareTable(
  state: EditorState,
  name: string,
  beginPos: number,
  endPos: number,
  parent: number,
  depth: number,
  listLevel: number,
): Block | null {
  const doc = state.doc;
  const beginLine = doc.lineAt(beginPos);
  if (beginLine.text.slice(0, beginPos - beginLine.from).trim() !== "") return null;
  // The end position is where `\end{name}` stops.
  const endLine = doc.lineAt(endPos);
  if (endLine.number <= beginLine.number || !endTail.test(endLine.text.slice(endPos - endLine.from))) return null;
  const from = beginLine.from;
  const to = endLine.to;
  const block = emptyBlock("table", name, name.replace(/\*$/, ""), from, to);
  block.beginTo = beginLine.to;
  block.endFrom = endLine.from;
  block.headTo = from - 1;
  block.footFrom = to + 1;
  block.bodyFrom = from;
  block.bodyTo = to;
  block.simple = true;
  block.parent = parent;
  block.depth = depth;
  block.listLevel = listLevel;
  const text = doc.sliceString(from, to);
  const stop = /\\\\|\\tabularnewline|\\endfirsthead|\\endhead/.exec(text);
  const head = stop ? text.slice(0, stop.index) : text;
  const caption = /\\caption(?![A-Za-z@])\s*(?:\[[^\]]*\])?\s*\{/.exec(head);
  if (caption) {
    const open = caption.index + caption[0].length - 1;
    const close = matching(text, open);
    if (close > 0) block.caption = { from: from + open + 1, to: from + close, text: text.slice(open + 1, close) };
  }
  const label = /\\label\s*\{([^{}]*)\}/.exec(head);
  if (label) {
    const keyFrom = label.index + label[0].indexOf("{") + 1;
    block.label = { from: from + keyFrom, to: from + keyFrom + label[1]!.length, text: label[1]! };
  }
  return block;
}

function matching(text: string, open: number): number {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === "\\") i++;
    else if (text[i] === "{") depth++;
    else if (text[i] === "}" && --depth === 0) return i;
  }
  return -1;
}

