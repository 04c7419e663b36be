// Queries over the LaTeX syntax tree: environment names, command arguments, the renderable
// items of a document and the math around a position.
import { syntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import type { SyntaxNode, SyntaxNodeRef } from "@lezer/common";
import { environmentBegin, environmentEnd, environmentNameNode } from "../grammar/nodes";
import {
  bracketOptions,
  citationCommands,
  definitionCommands,
  equationEnvironments,
  formatCommands,
  headingLevels,
  mathDelimiters,
  mathEnvironments,
  readDefinitionHead,
  referenceCommands,
  stripEquationLabel,
  type FormatStyle,
} from "./vocabulary";

export type InlineItem =
  | { kind: "math"; from: number; to: number; latex: string; display: boolean; label: string | null }
  | {
      kind: "heading";
      from: number;
      to: number;
      contentFrom: number;
      contentTo: number;
      level: number;
    }
  | {
      kind: "format";
      from: number;
      to: number;
      contentFrom: number;
      contentTo: number;
      style: FormatStyle;
    }
  | { kind: "cite"; from: number; to: number; keys: string[]; command: string; notes: string[] }
  | { kind: "ref"; from: number; to: number; labels: string[]; parenthesized: boolean };

export interface MathRange {
  from: number;
  to: number;
  contentFrom: number;
  contentTo: number;
  latex: string;
  label: string | null;
  display: boolean;
  environment: string | null;
}

export type SkipTest = (state: EditorState, node: SyntaxNodeRef) => boolean;

export function environmentName(state: EditorState, environment: SyntaxNode): string | null {
  const name = environmentNameNode(environment);
  return name ? state.doc.sliceString(name.from, name.to).trim() : null;
}

export function braceArgumentAfter(state: EditorState, command: SyntaxNode): SyntaxNode | null {
  let node = command.nextSibling;
  if (node?.name === "Text" && state.doc.sliceString(node.from, node.from + 1) === "[") {
    while (node && node.name !== "Group" && !state.doc.sliceString(node.from, node.to).includes("]")) {
      node = node.nextSibling;
    }
    if (node && node.name !== "Group") {
      if (!state.doc.sliceString(node.from, node.to).trimEnd().endsWith("]")) return null;
      node = node.nextSibling;
    }
  }
  return node?.name === "Group" ? node : null;
}

export function groupInner(group: SyntaxNode): { from: number; to: number } | null {
  const first = group.firstChild;
  const last = group.lastChild;
  if (!first || !last || first.from === last.from || last.name !== "}") return null;
  return { from: first.to, to: last.from };
}

// Command name without the backslash and a trailing star.
function bareName(state: EditorState, command: SyntaxNodeRef): string {
  return state.doc.sliceString(command.from + 1, command.to).replace(/\*$/, "");
}

function delimitedContent(node: SyntaxNode): { from: number; to: number } | null {
  const first = node.firstChild;
  const last = node.lastChild;
  if (!first || !last || first.from === last.from) return null;
  if (!mathDelimiters.has(first.name) || !mathDelimiters.has(last.name)) return null;
  return { from: first.to, to: last.from };
}

function splitList(text: string): string[] {
  return text
    .split(",")
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

export function scanInlineItems(
  state: EditorState,
  from = 0,
  to = state.doc.length,
  skip?: SkipTest,
): InlineItem[] {
  const items: InlineItem[] = [];
  const doc = state.doc;
  let skipFrom = -1;
  let skipTo = -1;
  syntaxTree(state).iterate({
    from,
    to,
    enter(ref) {
      if (ref.from >= skipFrom && ref.from < skipTo) return false;
      const name = ref.name;
      if (name === "VerbatimEnvironment" || name === "VerbCommand" || name === "Comment") {
        return false;
      }
      if (name === "InlineMath" || name === "DisplayMath") {
        if (name === "DisplayMath" && skip?.(state, ref)) return false;
        const content = delimitedContent(ref.node);
        if (content) {
          const { latex, label } = stripEquationLabel(doc.sliceString(content.from, content.to));
          if (latex) {
            items.push({
              kind: "math",
              from: ref.from,
              to: ref.to,
              latex,
              display: name === "DisplayMath",
              label,
            });
          }
        }
        return false;
      }
      if (name === "Environment") {
        if (skip?.(state, ref)) return false;
        const node = ref.node;
        const envName = environmentName(state, node);
        const base = envName?.replace(/\*$/, "");
        if (base === undefined || !mathEnvironments.has(base)) return undefined;
        const begin = environmentBegin(node);
        const end = environmentEnd(node);
        if (!begin || !end) return false;
        const stripped = stripEquationLabel(doc.sliceString(begin.to, end.from));
        if (stripped.latex) {
          const wrap = mathEnvironments.get(base);
          items.push({
            kind: "math",
            from: ref.from,
            to: ref.to,
            latex: wrap ? `\\begin{${wrap}}${stripped.latex}\\end{${wrap}}` : stripped.latex,
            display: true,
            label: envName!.endsWith("*") ? null : stripped.label,
          });
        }
        return false;
      }
      if (name !== "Command") return undefined;
      const command = bareName(state, ref);
      if (definitionCommands.has(command)) {
        const head = readDefinitionHead(doc.sliceString(ref.to, ref.to + 4000), command);
        if (head) {
          skipFrom = ref.to;
          skipTo = ref.to + head.end;
        }
        return false;
      }
      const level = headingLevels.get(command);
      const style = formatCommands.get(command);
      const citation = citationCommands.has(command);
      const reference = referenceCommands.has(command);
      if (level === undefined && style === undefined && !citation && !reference) return false;
      const group = braceArgumentAfter(state, ref.node);
      const inner = group && groupInner(group);
      if (!group || !inner || inner.from === inner.to) return false;
      if (level !== undefined) {
        items.push({
          kind: "heading",
          from: ref.from,
          to: group.to,
          contentFrom: inner.from,
          contentTo: inner.to,
          level,
        });
      } else if (style !== undefined) {
        items.push({
          kind: "format",
          from: ref.from,
          to: group.to,
          contentFrom: inner.from,
          contentTo: inner.to,
          style,
        });
      } else {
        const list = splitList(doc.sliceString(inner.from, inner.to));
        if (list.length === 0) return false;
        if (citation) {
          const notes = bracketOptions(doc.sliceString(ref.to, group.from)).values;
          const commandText = doc.sliceString(ref.from + 1, ref.to);
          items.push({ kind: "cite", from: ref.from, to: group.to, keys: list, command: commandText, notes });
        } else {
          items.push({
            kind: "ref",
            from: ref.from,
            to: group.to,
            labels: list,
            parenthesized: command === "eqref",
          });
        }
      }
      return false;
    },
  });
  return items;
}

function mathRangeOf(state: EditorState, start: SyntaxNode): MathRange | null | undefined {
  for (let node: SyntaxNode | null = start; node; node = node.parent) {
    if (node.name === "InlineMath" || node.name === "DisplayMath") {
      const content = delimitedContent(node);
      if (!content) return null;
      const { latex, label } = stripEquationLabel(state.doc.sliceString(content.from, content.to));
      return {
        from: node.from,
        to: node.to,
        contentFrom: content.from,
        contentTo: content.to,
        latex,
        label,
        display: node.name === "DisplayMath",
        environment: null,
      };
    }
    if (node.name === "Environment") {
      const name = environmentName(state, node);
      const begin = environmentBegin(node);
      const end = environmentEnd(node);
      if (name !== null && equationEnvironments.has(name) && begin && end) {
        const { latex, label } = stripEquationLabel(state.doc.sliceString(begin.to, end.from));
        return {
          from: node.from,
          to: node.to,
          contentFrom: begin.to,
          contentTo: end.from,
          latex,
          label,
          display: true,
          environment: name,
        };
      }
    }
  }
  return undefined;
}

export function mathAt(state: EditorState, position: number): MathRange | null {
  const tree = syntaxTree(state);
  for (const side of [-1, 1] as const) {
    const found = mathRangeOf(state, tree.resolveInner(position, side));
    if (found) return found;
  }
  return null;
}

export function equationText(range: Pick<MathRange, "display" | "label">, latex: string): string {
  if (!range.display) return latex;
  const label = range.label ? ` \\label{${range.label}}` : "";
  return `\n  ${latex}${label}\n`;
}
