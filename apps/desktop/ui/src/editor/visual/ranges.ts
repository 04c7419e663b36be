// Sorted range sets and the small reads the Visual model is built on: the document body, the
// ranges other layers own, files that only define macros, and URLs shortened for display.
import { syntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import type { SyntaxNode, Tree } from "@lezer/common";
import { findManagedRegions } from "../blocks/scan";
import { documentText } from "../core/documentText";
import { environmentBegin, environmentEnd } from "../grammar/nodes";
import { environmentName } from "../queries/tree";
import { parseReviewMarks } from "../render/review";
import type { Range } from "./types";

export function mergeRanges(ranges: readonly Range[]): Range[] {
  const sorted = ranges.filter((range) => range.to > range.from).sort((a, b) => a.from - b.from);
  const merged: Range[] = [];
  for (const range of sorted) {
    const last = merged[merged.length - 1];
    if (last && range.from <= last.to) last.to = Math.max(last.to, range.to);
    else merged.push({ from: range.from, to: range.to });
  }
  return merged;
}

export function firstRangeEndingAfter(set: readonly Range[], pos: number): number {
  let low = 0;
  let high = set.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (set[middle]!.to > pos) high = middle;
    else low = middle + 1;
  }
  return low;
}

export function rangesHit(set: readonly Range[], from: number, to: number): boolean {
  const range = set[firstRangeEndingAfter(set, from)];
  return range !== undefined && range.from < Math.max(to, from + 1);
}

export function rangesCover(set: readonly Range[], from: number, to: number): boolean {
  const range = set[firstRangeEndingAfter(set, from)];
  return range !== undefined && range.from <= from && range.to >= to;
}

export function childNodes(node: SyntaxNode): SyntaxNode[] {
  const children: SyntaxNode[] = [];
  for (let child = node.firstChild; child; child = child.nextSibling) children.push(child);
  return children;
}

export function groupContent(node: SyntaxNode): Range | null {
  if (node.name !== "Group") return null;
  const first = node.firstChild;
  const last = node.lastChild;
  if (!first || !last || first === last || first.name !== "{" || last.name !== "}") return null;
  return { from: first.to, to: last.from };
}

export function documentBody(state: EditorState, tree: Tree = syntaxTree(state)): { node: SyntaxNode | null; from: number; to: number } {
  const top = tree.topNode;
  for (let child = top.firstChild; child; child = child.nextSibling) {
    if (child.name !== "Environment" || environmentName(state, child) !== "document") continue;
    const begin = environmentBegin(child);
    const end = environmentEnd(child);
    return { node: child, from: begin ? begin.to : child.from, to: end ? end.from : child.to };
  }
  return { node: null, from: 0, to: state.doc.length };
}

const reviewCommand = /\\(?:added|deleted|replaced|comment|highlight)(?![A-Za-z])/;

export function protectedRanges(state: EditorState): Range[] {
  const text = state.field(documentText, false) ?? state.doc.toString();
  const ranges: Range[] = [];
  if (text.includes("%% BEGIN VASK")) {
    for (const region of findManagedRegions(text)) ranges.push({ from: region.from, to: region.to });
  }
  if (reviewCommand.test(text)) {
    for (const mark of parseReviewMarks(text)) ranges.push({ from: mark.from, to: mark.to });
  }
  return ranges;
}

const definitionLine = /^\\(?:def|gdef|edef|xdef|newcommand|renewcommand|providecommand|DeclareRobustCommand)(?![A-Za-z@])/;

export function isDefinitionsFile(text: string): boolean {
  if (/\\documentclass|\\begin\s*\{document\}/.test(text)) return false;
  let definitions = 0;
  let others = 0;
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    if (line === "" || line.startsWith("%")) continue;
    if (definitionLine.test(line)) definitions++;
    else others++;
  }
  return definitions >= 3 && definitions >= 2 * others;
}

export function urlText(url: string): string {
  return url
    .trim()
    .replace(/^https?:\/\//, "")
    .replace(/^www\./, "")
    .replace(/\/$/, "");
}
