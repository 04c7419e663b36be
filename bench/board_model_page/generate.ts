// A generated research board: 2,000 cards in 40 columns, 20 groups of 20 cards, 1,000
// connections, card heights between 96 and 216; the same board every run.
import type { GraphInput } from "../../apps/desktop/ui/src/research/board/graphLayout";
import { defaultLayout, type Group, type Layout } from "../../apps/desktop/ui/src/research/types";

export function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

export const ids = (n: number, prefix = "c") => Array.from({ length: n }, (_, i) => `${prefix}${String(i).padStart(4, "0")}`);

export function heightOf(id: string): number {
  let h = 0;
  for (const c of id) h = (h * 31 + c.charCodeAt(0)) >>> 0;
  return 96 + (h % 7) * 20;
}

// Cards on a grid whose rows are a little too close, so that settling has work to do.
export function crowdedBoard(count: number): Layout {
  const next = random(7);
  const layout = defaultLayout();
  const cards = ids(count);
  cards.forEach((id, i) => {
    layout.cards[id] = { x: (i % 40) * 248 + Math.round(next() * 20), y: Math.floor(i / 40) * 200 + Math.round(next() * 30) };
  });
  const groups: Group[] = [];
  for (let g = 0; g < 20; g++) {
    // Twenty neighbouring cards: five across in four rows of the grid.
    const first = Math.floor(g / 4) * 400 + (g % 4) * 8;
    const members = [];
    for (let r = 0; r < 4; r++) for (let c = 0; c < 5; c++) members.push(cards[first + r * 40 + c]!);
    groups.push({ id: `g${String(g).padStart(2, "0")}`, name: `Group ${g}`, cards: members, named: true, arranged: true });
  }
  layout.groups = groups;
  return layout;
}

export function graphInput(count: number): GraphInput {
  const next = random(11);
  const cards = ids(count);
  const layout = crowdedBoard(count);
  const edges = [];
  for (let i = 0; i < 1000; i++) {
    const a = cards[Math.floor(next() * count)]!;
    const b = cards[Math.floor(next() * count)]!;
    edges.push({ a, b, weight: 2 });
  }
  const heights = Object.fromEntries(cards.map((id) => [id, [52, 68, 84][heightOf(id) % 3]!]));
  return { cards, groups: layout.groups, edges, heights };
}
