import { describe, expect, it } from "vitest";
import { graphLayout, type GraphInput } from "./graphLayout";

const ids = (n: number) => Array.from({ length: n }, (_, i) => `c${String(i).padStart(2, "0")}`);

describe("graphLayout", () => {
  const input: GraphInput = {
    cards: ids(12),
    groups: [{ id: "g1", name: "Five", cards: ids(5) }],
    edges: [
      { a: "c05", b: "c06", weight: 2 },
      { a: "c07", b: "c01", weight: 0.6 },
      { a: "c06", b: "c05" },
    ],
    heights: { c08: 84 },
  };

  it("gives the same places for the same input in any order", () => {
    const first = graphLayout(input);
    expect(graphLayout(input)).toEqual(first);
    const shuffled = { ...input, cards: [...input.cards].reverse(), edges: [...input.edges].reverse() };
    expect(graphLayout(shuffled).nodes).toEqual(first.nodes);
  });

  it("puts a group of 5 in 3 columns and 2 rows, the short row centred and staggered", () => {
    const { nodes, halos } = graphLayout(input);
    const members = ids(5).map((id) => nodes[id]!);
    const rows = [...new Set(members.map((p) => p.y))].sort((a, b) => a - b);
    expect(rows).toHaveLength(2);
    const xs = (y: number) => members.filter((p) => p.y === y).map((p) => p.x).sort((a, b) => a - b);
    expect(xs(rows[0]!)).toHaveLength(3);
    expect(xs(rows[1]!)).toEqual(xs(rows[0]!).slice(1));
    expect(halos).toEqual([expect.objectContaining({ id: "g1", name: "Five", cards: expect.arrayContaining(ids(5)) })]);
  });

  it("keeps single cards apart by their boxes plus the gaps, without connections", () => {
    const { nodes, heights } = graphLayout({ cards: ids(30), groups: [], edges: [] });
    const list = Object.entries(nodes);
    for (let i = 0; i < list.length; i++) {
      for (let j = i + 1; j < list.length; j++) {
        const [a, p] = list[i]!;
        const [b, q] = list[j]!;
        const apartX = Math.abs(p.x - q.x) >= 184 + 48 - 1;
        const apartY = Math.abs(p.y - q.y) >= (heights[a]! + heights[b]!) / 2 + 28.8 - 1;
        expect(apartX || apartY).toBe(true);
      }
    }
  });

  it("keeps a single card's pin exactly and ignores the pin of a card in a group", () => {
    const { nodes } = graphLayout({
      cards: ["a", "b", "c"],
      groups: [{ id: "g", name: "", cards: ["b"] }],
      edges: [{ a: "a", b: "c" }],
      pins: { a: { x: 500, y: -300 }, b: { x: 7, y: 7 }, c: { x: "1", y: 2 } },
    });
    expect(nodes.a).toEqual({ x: 500, y: -300 });
    expect(nodes.b).not.toEqual({ x: 7, y: 7 });
  });

  it("gives a card in two groups to the group with the smaller id, and nothing for no cards", () => {
    const { halos } = graphLayout({
      cards: ["a", "b"],
      groups: [
        { id: "z", name: "Z", cards: ["a", "b"] },
        { id: "m", name: "M", cards: ["a"] },
      ],
      edges: [],
    });
    expect(halos.map((h) => [h.id, h.cards])).toEqual([
      ["m", ["a"]],
      ["z", ["b"]],
    ]);
    expect(graphLayout({ cards: [], groups: [], edges: [] })).toEqual({ nodes: {}, heights: {}, halos: [], bounds: null });
  });
});
