// Arrow and colour items of TikZ option lists, and the readers built on them.
import { splitOptions, type Item } from "./scan";
import type { TikzEdge, TikzModel, TikzNode } from "./model";

export const palette = ["black", "red", "blue", "green", "orange", "violet", "teal", "brown", "gray"] as const;
const colourNames = [...palette, "cyan", "magenta", "yellow", "white", "darkgray", "lightgray", "lime", "olive", "pink", "purple"];
const tipWords = ["Triangle", "stealth", "Stealth", "Circle", "Square", "latex", "Latex", "LaTeX", "Bar", "To", "<", ">", "|", "o", "*"];

export type Arrow = "" | "->" | "<-" | "<->";

// Reads a run of arrow-tip words and groups; answers whether the whole text is one.
function isTipSpec(text: string): boolean {
  let at = 0;
  while (at < text.length) {
    const c = text[at]!;
    if (c === " ") {
      at++;
      continue;
    }
    if (c === "{" || c === "[") {
      const close = c === "{" ? "}" : "]";
      let depth = 0;
      let i = at;
      for (; i < text.length; i++) {
        if (text[i] === c) depth++;
        else if (text[i] === close && --depth === 0) break;
      }
      if (i >= text.length) return false;
      at = i + 1;
      continue;
    }
    const word = tipWords.find((tip) => text.startsWith(tip, at));
    if (!word) return false;
    at += word.length;
  }
  return true;
}

// An arrow item's tips, or null when the item isn't one.
function arrowTips(item: string): { left: boolean; right: boolean } | null {
  if (item.includes("=")) return null;
  for (let i = 0; i < item.length; i++) {
    if (item[i] !== "-") continue;
    const left = item.slice(0, i).trim();
    const right = item.slice(i + 1).trim();
    if (isTipSpec(left) && isTipSpec(right)) return { left: left !== "", right: right !== "" };
  }
  return null;
}

const colourItem = new RegExp(`^(?:(?:color|draw)=|(?:${colourNames.join("|")})(?:!\\d+(?:\\.\\d+)?(?:![A-Za-z]+)?)*$)`);

export const isArrowItem = (item: string) => arrowTips(item) !== null;
export const isColourItem = (item: string) => colourItem.test(item);

export function items(model: TikzModel, span: { from: number; to: number } | null): Item[] {
  return span ? splitOptions(model.source.slice(span.from, span.to), span.from) : [];
}

function edgeOptionLists(model: TikzModel, edge: TikzEdge): Item[][] {
  return [items(model, edge.options), items(model, model.statements[edge.statement]?.options ?? null)];
}

export function arrowOf(model: TikzModel, edge: TikzEdge): Arrow {
  for (const list of edgeOptionLists(model, edge)) {
    for (const item of list) {
      const tips = arrowTips(item.text);
      if (!tips) continue;
      return tips.left && tips.right ? "<->" : tips.left ? "<-" : tips.right ? "->" : "";
    }
  }
  return "";
}

export function colourOf(model: TikzModel, item: TikzEdge | TikzNode): string {
  const lists = "connector" in item ? edgeOptionLists(model, item) : [items(model, item.options)];
  for (const list of lists) {
    const found = list.find((entry) => isColourItem(entry.text));
    if (found) return found.text.replace(/^(?:color|draw)=/, "").trim();
  }
  return "black";
}

export function nextNode(model: TikzModel, id: string | null, step = 1): string | null {
  const count = model.nodes.length;
  if (count === 0) return null;
  const index = id === null ? -1 : model.nodes.findIndex((node) => node.id === id);
  if (index < 0) return model.nodes[0]!.id;
  return model.nodes[(((index + step) % count) + count) % count]!.id;
}
