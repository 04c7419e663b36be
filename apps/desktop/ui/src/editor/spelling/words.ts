// The prose words of a range: the Text nodes of the LaTeX tree outside math, verbatim,
// comments, the preamble and the arguments of commands that hold names, keys or code.
import { syntaxTree } from "@codemirror/language";
import type { EditorState, Text } from "@codemirror/state";
import type { SyntaxNode, Tree } from "@lezer/common";
import { environmentNameNode } from "../grammar/nodes";
import { nameEnvironments, skippedCommands, skippedEnvironments, skippedFirstArguments, skippedNodes } from "./config";

export interface ProseWord {
  from: number;
  to: number;
  text: string;
}

type Region = [number, number];

const beginDocument = /\\begin\s*\{document\}/;
const preambleCommand =
  /\\(?:usepackage|RequirePackage|documentclass|PassOptionsToPackage|PassOptionsToClass|LoadClass)\s*(?:\[(?:[^\[\]{}]|\{[^{}]*\})*\]\s*)?(?:\{[^{}]*\})?/g;

const regionCache = new WeakMap<Text, Region[]>();

// The preamble and every package or class line after it, once per document version.
export function protectedRegions(doc: Text): Region[] {
  let regions = regionCache.get(doc);
  if (regions) return regions;
  const text = doc.toString();
  regions = [];
  const begin = beginDocument.exec(text);
  const start = begin ? begin.index : 0;
  if (begin) regions.push([0, begin.index]);
  for (const match of text.matchAll(preambleCommand)) {
    if (match.index >= start) regions.push([match.index, match.index + match[0].length]);
  }
  regionCache.set(doc, regions);
  return regions;
}

function insideRegion(regions: Region[], position: number): boolean {
  return regions.some(([from, to]) => position >= from && position < to);
}

function environmentName(state: EditorState, environment: SyntaxNode): string | null {
  const name = environmentNameNode(environment);
  return name ? state.doc.sliceString(name.from, name.to).trim() : null;
}

// Blanks and optional arguments, which may hold a tie, a command or a brace group and come one
// after another (`\citep[see][p.~12]{key}`); the parser splits them into several nodes.
const optionalOnly = /^\s*(?:\[(?:[^[\]{}]|\{[^{}]*\})*\]\s*)*$/;

// The command a brace group is an argument of, and the argument's index.
function commandOfGroup(state: EditorState, group: SyntaxNode): { command: string; index: number } | null {
  let index = 0;
  // Start of the argument after the siblings looked at so far.
  let next = group.from;
  const between = (node: SyntaxNode) => optionalOnly.test(state.doc.sliceString(node.to, next));
  // A group or command that doesn't end where the arguments start lies inside an optional one.
  for (let sibling = group.prevSibling; sibling && next - sibling.to <= 400; sibling = sibling.prevSibling) {
    if (!(sibling.name === "Group" || sibling.name === "Command") || !between(sibling)) continue;
    if (sibling.name === "Command") return { command: state.doc.sliceString(sibling.from + 1, sibling.to).replace(/\*$/, ""), index };
    index++;
    next = sibling.from;
  }
  return null;
}

function skippedArgument(state: EditorState, group: SyntaxNode): boolean {
  const owner = commandOfGroup(state, group);
  if (!owner) return false;
  if (skippedCommands.has(owner.command)) return true;
  return owner.index < (skippedFirstArguments[owner.command] ?? 0);
}

type Kind = "skip" | "names" | "prose";

function classify(state: EditorState, node: SyntaxNode): Kind {
  let names = false;
  for (let parent = node.parent; parent; parent = parent.parent) {
    if (skippedNodes.has(parent.name)) return "skip";
    if (parent.name === "Group" && skippedArgument(state, parent)) return "skip";
    if (parent.name === "Environment") {
      const name = environmentName(state, parent);
      if (name !== null && skippedEnvironments.has(name)) return "skip";
      if (name !== null && nameEnvironments.has(name)) names = true;
    }
  }
  return names ? "names" : "prose";
}

// The author part of a thebibliography entry: after its \bibitem and before any \newblock.
function inBibliographyAuthors(state: EditorState, node: SyntaxNode): boolean {
  for (let parent = node.parent; parent; parent = parent.parent) {
    if (parent.name !== "Environment" || environmentName(state, parent) !== "thebibliography") continue;
    const before = state.doc.sliceString(parent.from, node.from);
    const item = before.lastIndexOf("\\bibitem");
    if (item < 0) return false;
    return !/\\newblock(?![A-Za-z])/.test(before.slice(item));
  }
  return false;
}

const wordPattern = /\p{L}[\p{L}\p{M}'’]*/gu;
const innerCapital = /\p{Lu}/u;
const blockedNeighbour = /[\d_/@]/;
const dottedAfter = /^\.[\p{L}\p{N}]/u;

function keepWord(doc: Text, from: number, to: number, word: string, names: boolean, regions: Region[]): boolean {
  if (word.length < 2 || innerCapital.test(word.slice(1))) return false;
  if (insideRegion(regions, from)) return false;
  const before = doc.sliceString(Math.max(0, from - 2), from);
  const after = doc.sliceString(to, Math.min(doc.length, to + 2));
  const previous = before.slice(-1);
  if (previous !== "" && blockedNeighbour.test(previous)) return false;
  const next = after.charAt(0);
  if (next !== "" && blockedNeighbour.test(next)) return false;
  if (after === "\\_") return false;
  if (dottedAfter.test(after)) return false;
  if (previous === "." && before.charAt(0) !== ".") return false;
  if (names && innerCapital.test(word.charAt(0))) return false;
  return true;
}

// The tree defaults to what the parser has so far; the view redraws when it gets further.
export function proseWords(state: EditorState, from: number, to: number, tree: Tree = syntaxTree(state)): ProseWord[] {
  const words: ProseWord[] = [];
  const regions = protectedRegions(state.doc);
  tree.iterate({
    from,
    to,
    enter(ref) {
      if (skippedNodes.has(ref.name)) return false;
      if (ref.name !== "Text") return undefined;
      const node = ref.node;
      const kind = classify(state, node);
      if (kind === "skip" || inBibliographyAuthors(state, node)) return false;
      let start = node.from;
      let text = state.doc.sliceString(node.from, node.to);
      const previous = node.prevSibling;
      if (previous && (previous.name === "Command" || previous.name === "Group" || previous.name === "Begin")) {
        const option = /^\[[^\]]*\]/.exec(text);
        if (option) {
          start += option[0].length;
          text = text.slice(option[0].length);
        }
      }
      for (const match of text.matchAll(wordPattern)) {
        const word = match[0].replace(/['’]+$/, "");
        const wordFrom = start + match.index;
        const wordTo = wordFrom + word.length;
        if (wordTo <= from || wordFrom >= to) continue;
        if (keepWord(state.doc, wordFrom, wordTo, word, kind === "names", regions)) {
          words.push({ from: wordFrom, to: wordTo, text: word });
        }
      }
      return false;
    },
  });
  return words;
}
