// Lists edited like an outliner (Tab, Shift-Tab, Enter and Backspace inside an item) and the
// typing shortcuts that turn Markdown-like marks into LaTeX.

export interface ListNode {
  name: string;
  from: number;
  to: number;
  indent: string;
  items: ListItem[];
  parent: ListItem | null;
}

export interface ListItem {
  from: number;
  to: number;
  content: number;
  indent: string;
  list: ListNode;
  children: ListNode[];
}

export interface ListEdit {
  changes: { from: number; to: number; insert: string }[];
  cursor: number;
}

const listStart = /^([^\S\n]*)\\begin\{(itemize|enumerate|description)\}/;
const listEnd = /^[^\S\n]*\\end\{(itemize|enumerate|description)\}/;
const itemLine = /^([^\S\n]*)\\item(?![A-Za-z@])(?:\[[^\]\n]*\])?[^\S\n]*/;

export function parseLists(text: string, from: number, to: number): ListNode[] {
  const top: ListNode[] = [];
  const stack: ListNode[] = [];
  let at = text.lastIndexOf("\n", from - 1) + 1;
  while (at <= to && at <= text.length) {
    const endIndex = text.indexOf("\n", at);
    const end = endIndex < 0 ? text.length : endIndex;
    const line = text.slice(at, end);
    const open = stack[stack.length - 1];
    let match: RegExpExecArray | null;
    if ((match = listStart.exec(line))) {
      const parentItem = open?.items[open.items.length - 1] ?? null;
      const node: ListNode = { name: match[2]!, from: at, to: end, indent: match[1]!, items: [], parent: parentItem };
      if (parentItem) {
        parentItem.children.push(node);
        parentItem.to = end;
      } else if (!open) top.push(node);
      stack.push(node);
    } else if (open && listEnd.test(line)) {
      open.to = end;
      stack.pop();
      const outer = stack[stack.length - 1];
      const last = outer?.items[outer.items.length - 1];
      if (last) last.to = end;
    } else if (open) {
      if ((match = itemLine.exec(line))) {
        open.items.push({ from: at, to: end, content: at + match[0].length, indent: match[1]!, list: open, children: [] });
      } else {
        const last = open.items[open.items.length - 1];
        if (last) last.to = end;
      }
    }
    for (const list of stack) {
      const last = list.items[list.items.length - 1];
      if (last && last.to < end) last.to = end;
    }
    if (endIndex < 0) break;
    at = end + 1;
  }
  return top;
}

export function itemAt(lists: readonly ListNode[], pos: number): ListItem | null {
  for (const list of lists) {
    if (pos < list.from || pos > list.to) continue;
    for (const item of list.items) {
      if (pos < item.from || pos > item.to) continue;
      for (const child of item.children) {
        if (pos >= child.from && pos <= child.to) return itemAt([child], pos);
      }
      return item;
    }
  }
  return null;
}

function lineEndAt(text: string, at: number): number {
  const end = text.indexOf("\n", at);
  return end < 0 ? text.length : end;
}

// The item's lines re-indented from one indentation to another, and where a caret inside
// lands.
function reindent(text: string, from: number, to: number, oldIndent: string, newIndent: string, caret: number): { text: string; caret: number } {
  const lines = text.slice(from, to).split("\n");
  let out = "";
  let at = from;
  let caretOut = -1;
  lines.forEach((line, index) => {
    let cut: number;
    let replaced: string;
    if (line.startsWith(oldIndent)) {
      cut = oldIndent.length;
      replaced = newIndent + line.slice(oldIndent.length);
    } else if (line.trim() === "") {
      cut = 0;
      replaced = line;
    } else {
      cut = line.length - line.trimStart().length;
      replaced = newIndent + line.trimStart();
    }
    const added = replaced.length - (line.length - cut);
    if (caret >= at && caret <= at + line.length && caretOut < 0) {
      const column = caret - at;
      const local = column < cut ? Math.min(column, added) : column - cut + added;
      caretOut = out.length + local;
    }
    out += replaced + (index < lines.length - 1 ? "\n" : "");
    at += line.length + 1;
  });
  return { text: out, caret: caretOut < 0 ? out.length : caretOut };
}

function nestingStep(list: ListNode): string {
  const first = list.items[0];
  if (first && first.indent.length > list.indent.length && first.indent.startsWith(list.indent)) {
    return first.indent.slice(list.indent.length);
  }
  return "  ";
}

function removal(text: string, from: number, to: number): { from: number; to: number; insert: string } {
  if (from > 0) return { from: from - 1, to, insert: "" };
  return { from, to: Math.min(text.length, to + 1), insert: "" };
}

function endLineOf(text: string, list: ListNode): number {
  return text.lastIndexOf("\n", list.to - 1) + 1;
}

export function indentItem(text: string, lists: readonly ListNode[], caret: number): ListEdit | null {
  const item = itemAt(lists, caret);
  if (!item) return null;
  const list = item.list;
  const index = list.items.indexOf(item);
  if (index === 0) return { changes: [], cursor: caret };
  const previous = list.items[index - 1]!;
  const nested = previous.children[previous.children.length - 1];
  if (nested && nested.name === list.name && nested.to === previous.to) {
    const indent = nested.items[0]?.indent ?? nested.indent + nestingStep(list);
    const moved = reindent(text, item.from, item.to, item.indent, indent, caret);
    const at = endLineOf(text, nested);
    const cutStart = item.from - 1;
    return {
      changes: [
        { from: at, to: at, insert: `${moved.text}\n` },
        { from: cutStart, to: item.to, insert: "" },
      ],
      cursor: at + moved.caret,
    };
  }
  const step = nestingStep(list);
  const moved = reindent(text, item.from, item.to, item.indent, item.indent + step, caret);
  const head = `${item.indent}\\begin{${list.name}}\n`;
  const insert = `${head}${moved.text}\n${item.indent}\\end{${list.name}}`;
  return { changes: [{ from: item.from, to: item.to, insert }], cursor: item.from + head.length + moved.caret };
}

export function outdentItem(text: string, lists: readonly ListNode[], caret: number): ListEdit | null {
  const item = itemAt(lists, caret);
  if (!item) return null;
  const list = item.list;
  const parent = list.parent;
  if (!parent) return { changes: [], cursor: caret };
  const index = list.items.indexOf(item);
  const beginLine = text.slice(list.from, lineEndAt(text, list.from));
  const endFrom = endLineOf(text, list);
  const endLine = text.slice(endFrom, list.to);
  const parts: string[] = [];
  let caretAt = 0;
  if (index > 0) parts.push(`${beginLine}\n${text.slice(list.items[0]!.from, list.items[index - 1]!.to)}\n${endLine}`);
  const moved = reindent(text, item.from, item.to, item.indent, parent.indent, caret);
  caretAt = parts.reduce((n, part) => n + part.length + 1, 0) + moved.caret;
  parts.push(moved.text);
  const later = list.items.slice(index + 1);
  if (later.length > 0) parts.push(`${beginLine}\n${text.slice(later[0]!.from, later[later.length - 1]!.to)}\n${endLine}`);
  return { changes: [{ from: list.from, to: list.to, insert: parts.join("\n") }], cursor: list.from + caretAt };
}

const isEmptyItem = (text: string, item: ListItem) => item.children.length === 0 && text.slice(item.content, item.to).trim() === "";

export function breakItem(text: string, lists: readonly ListNode[], caret: number): ListEdit | null {
  const item = itemAt(lists, caret);
  if (!item || caret < item.content) return null;
  const list = item.list;
  if (isEmptyItem(text, item)) {
    if (list.parent) return outdentItem(text, lists, caret);
    if (list.items.length === 1) {
      return { changes: [{ from: list.from, to: list.to, insert: list.indent }], cursor: list.from + list.indent.length };
    }
    const cut = removal(text, item.from, item.to);
    const insertAt = list.to;
    const removed = cut.to - cut.from;
    return {
      changes: [cut, { from: insertAt, to: insertAt, insert: `\n${list.indent}` }],
      cursor: insertAt - removed + 1 + list.indent.length,
    };
  }
  let start = caret;
  while (start > item.content && (text[start - 1] === " " || text[start - 1] === "\t")) start--;
  const insert = `\n${item.indent}\\item `;
  return { changes: [{ from: start, to: caret, insert }], cursor: start + insert.length };
}

export function backspaceItem(text: string, lists: readonly ListNode[], caret: number): ListEdit | null {
  const item = itemAt(lists, caret);
  if (!item || caret !== item.content) return null;
  const list = item.list;
  const index = list.items.indexOf(item);
  const empty = isEmptyItem(text, item);
  if (index === 0) {
    if (list.parent) return outdentItem(text, lists, caret);
    if (empty && list.items.length === 1) {
      return { changes: [{ from: list.from, to: list.to, insert: list.indent }], cursor: list.from + list.indent.length };
    }
    if (empty) {
      const cut = removal(text, item.from, item.to);
      return { changes: [cut], cursor: list.from };
    }
    const firstLineEnd = lineEndAt(text, item.from);
    const firstText = text.slice(item.content, firstLineEnd);
    const line = `${list.indent}${firstText}`;
    if (list.items.length === 1 && firstLineEnd >= item.to) {
      return { changes: [{ from: list.from, to: list.to, insert: line }], cursor: list.from + list.indent.length };
    }
    return {
      changes: [
        { from: list.from, to: list.from, insert: `${line}\n` },
        { from: item.from, to: Math.min(text.length, firstLineEnd + 1), insert: "" },
      ],
      cursor: list.from + list.indent.length,
    };
  }
  if (empty) {
    const cut = removal(text, item.from, item.to);
    return { changes: [cut], cursor: cut.from };
  }
  return { changes: [{ from: item.from, to: item.content, insert: item.indent }], cursor: item.from + item.indent.length };
}

// ----- typing shortcuts

export type MarkerKind = "itemize" | "enumerate" | "quote" | "section" | "subsection" | "subsubsection";

export function lineMarker(beforeCaret: string): { kind: MarkerKind; indent: string; marker: string } | null {
  const match = /^([^\S\n]*)(-|\*|1\.|#{1,3}|>) $/.exec(beforeCaret);
  if (!match) return null;
  const marker = match[2]!;
  const kind: MarkerKind =
    marker === "-" || marker === "*"
      ? "itemize"
      : marker === "1."
        ? "enumerate"
        : marker === ">"
          ? "quote"
          : (["section", "subsection", "subsubsection"] as const)[marker.length - 1]!;
  return { kind, indent: match[1]!, marker };
}

export function expandLineMarker(lineText: string, kind: MarkerKind, insideList: boolean): { insert: string; cursor: number } | null {
  const match = /^([^\S\n]*)(-|\*|1\.|#{1,3}|>) (.*)$/.exec(lineText);
  if (!match) return null;
  const indent = match[1]!;
  const rest = match[3]!;
  if (kind === "section" || kind === "subsection" || kind === "subsubsection") {
    const head = `${indent}\\${kind}{`;
    return { insert: `${head}${rest}}`, cursor: head.length };
  }
  if ((kind === "itemize" || kind === "enumerate") && insideList) {
    const head = `${indent}\\item `;
    return { insert: head + rest, cursor: head.length };
  }
  const marker = kind === "quote" ? "" : "\\item ";
  const first = `${indent}\\begin{${kind}}\n`;
  const middle = `${indent}  ${marker}`;
  return { insert: `${first}${middle}${rest}\n${indent}\\end{${kind}}`, cursor: first.length + middle.length };
}

export function displayMath(lineText: string): { insert: string; cursor: number } | null {
  const match = /^([^\S\n]*)\$\$[^\S\n]*$/.exec(lineText);
  if (!match) return null;
  const indent = match[1]!;
  const head = `${indent}\\[\n${indent}  `;
  return { insert: `${head}\n${indent}\\]`, cursor: head.length };
}

export interface InlineMarkMatch {
  start: number;
  command: "textbf" | "emph" | "texttt";
  content: string;
}

const inlinePatterns: [InlineMarkMatch["command"], RegExp][] = [
  ["textbf", /(?:^|[^\\*\w])(\*\*([^*\s](?:[^*]*[^*\s\\])?)\*\*)$/],
  ["emph", /(?:^|[^\\*\w])(\*([^*\s](?:[^*]*[^*\s\\])?)\*)$/],
  ["emph", /(?:^|[^\\_\w])(_([^_\s](?:[^_]*[^_\s\\])?)_)$/],
  ["texttt", /(?:^|[^\\`\w])(`([^`\s](?:[^`]*[^`\s\\])?)`)$/],
];

export function inlineMark(text: string): InlineMarkMatch | null {
  const typed = text[text.length - 1];
  if (typed !== "*" && typed !== "_" && typed !== "`") return null;
  for (const [command, pattern] of inlinePatterns) {
    const match = pattern.exec(text);
    if (match) return { start: text.length - match[1]!.length, command, content: match[2]! };
  }
  return null;
}

export function inlineMarkText(match: InlineMarkMatch): string {
  return `\\${match.command}{${match.content}}`;
}
