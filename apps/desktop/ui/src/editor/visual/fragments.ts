// LaTeX that is not the document's own text at the place it shows (a macro body, a link text,
// a list entry's description) rendered by running the Visual model on it as a small document.
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import type { DefinitionsMap } from "../definitions/scan";
import { latexSupport } from "../grammar/language";
import { latexPlainText, noteText } from "../render/characters";
import { buildVisualItems } from "./model";
import type { RenderNode, VisualItem } from "./types";
import { parseBudget } from "../core/parseBudget";

export const fragmentDepthLimit = 3;
export const fragmentCacheLimit = 400;
const parseBudgetMs = 200;

// One cache per definitions map, dropped with the map; fragments without definitions share one.
const caches = new WeakMap<DefinitionsMap, Map<string, RenderNode[]>>();
const sharedCache = new Map<string, RenderNode[]>();

function cacheFor(definitions: DefinitionsMap | null): Map<string, RenderNode[]> {
  if (!definitions) return sharedCache;
  let cache = caches.get(definitions);
  if (!cache) {
    cache = new Map();
    caches.set(definitions, cache);
  }
  return cache;
}

const language = latexSupport();

export function renderFragment(text: string, definitions: DefinitionsMap | null, depth = 1): RenderNode[] {
  if (text.trim() === "") return [];
  if (depth > fragmentDepthLimit) return [{ type: "text", text: latexPlainText(text).trim() }];
  const cache = cacheFor(definitions);
  const key = `${depth}|${text}`;
  const hit = cache.get(key);
  if (hit) return hit;
  const state = EditorState.create({ doc: text, extensions: language });
  const tree = ensureSyntaxTree(state, state.doc.length, parseBudget(parseBudgetMs));
  let nodes: RenderNode[];
  if (tree) {
    const items = buildVisualItems(state, { definitions, depth, tree });
    nodes = trimNodes(itemsToNodes(text, items, 0, text.length));
  } else {
    nodes = trimNodes([{ type: "text", text: latexPlainText(text) }]);
  }
  if (cache.size >= fragmentCacheLimit) cache.delete(cache.keys().next().value!);
  cache.set(key, nodes);
  return nodes;
}

export function appendText(nodes: RenderNode[], text: string): void {
  if (text === "") return;
  const last = nodes[nodes.length - 1];
  if (last?.type === "text") nodes[nodes.length - 1] = { type: "text", text: last.text + text };
  else nodes.push({ type: "text", text });
}

function appendAll(nodes: RenderNode[], more: readonly RenderNode[]): void {
  for (const node of more) {
    if (node.type === "text") appendText(nodes, node.text);
    else nodes.push(node);
  }
}

function sourceText(text: string): string {
  return text.replace(/[{}]/g, "").replace(/\s+/g, " ");
}

const boxCommand = /^\\(?:colorbox|fcolorbox|fbox|framebox|shadowbox|doublebox|ovalbox)(?![A-Za-z@])/;

export function itemsToNodes(text: string, items: readonly VisualItem[], from: number, to: number): RenderNode[] {
  const nodes: RenderNode[] = [];
  let at = from;
  for (const item of items) {
    if (item.from >= to) break;
    if (item.from < at || item.to > to || item.kind === "style") continue;
    appendText(nodes, sourceText(text.slice(at, item.from)));
    at = item.to;
    switch (item.kind) {
      case "wrap": {
        const children = itemsToNodes(text, items.filter((inner) => inner !== item), item.contentFrom, item.contentTo);
        if (boxCommand.test(text.slice(item.from, item.contentFrom))) nodes.push({ type: "box", children });
        else if (item.level !== null) nodes.push({ type: "styled", style: "bold", children });
        else if (item.style === "plain") appendAll(nodes, children);
        else nodes.push({ type: "styled", style: item.style, children });
        break;
      }
      case "glyph":
        appendText(nodes, item.text);
        break;
      case "macro":
        appendText(nodes, item.text);
        break;
      case "cite": {
        const notes = item.notes.map((note) => noteText(text.slice(note.from, note.to)));
        const prenote = item.prenote ?? (notes.length === 2 ? notes[0]! : "");
        const postnote = notes.length > 0 ? notes[notes.length - 1]! : "";
        nodes.push({ type: "cite", keys: item.keys, command: item.format ?? item.command, prenote, postnote });
        break;
      }
      case "ref":
        nodes.push({ type: "ref", labels: item.labels, command: item.command });
        break;
      case "math":
        nodes.push({ type: "math", latex: item.latex });
        break;
      case "render":
        appendAll(nodes, item.nodes);
        break;
      case "command":
        appendText(nodes, latexPlainText(text.slice(item.from + 1 + item.name.length, item.to)));
        break;
      case "layout":
        if (item.effect === "hfill") nodes.push({ type: "fill" });
        else if (item.effect === "break") nodes.push({ type: "break" });
        else if (item.effect === "hspace") appendText(nodes, " ");
        break;
      default:
        break;
    }
  }
  if (at < to) appendText(nodes, sourceText(text.slice(at, to)));
  return nodes;
}

function blank(node: RenderNode | undefined): boolean {
  return node !== undefined && (node.type === "break" || (node.type === "text" && node.text.trim() === ""));
}

export function trimNodes(nodes: readonly RenderNode[]): RenderNode[] {
  const result = [...nodes];
  while (blank(result[0])) result.shift();
  while (blank(result[result.length - 1])) result.pop();
  const first = result[0];
  if (first?.type === "text") result[0] = { type: "text", text: first.text.trimStart() };
  const last = result[result.length - 1];
  if (last?.type === "text") result[result.length - 1] = { type: "text", text: last.text.trimEnd() };
  return result;
}

export function fragmentVariant(nodes: readonly RenderNode[]): "block" | "inline" {
  return nodes.some((node) => node.type === "box") ? "block" : "inline";
}

export function fragmentText(nodes: readonly RenderNode[]): string | null {
  if (!nodes.every((node) => node.type === "text")) return null;
  return nodes.map((node) => (node as { text: string }).text).join("");
}
