import { describe, expect, it } from "vitest";
import { defaultLayout, type Group, type Layout } from "../types";
import {
  alignAll,
  alignGroup,
  cardRect,
  cleanTopicName,
  dropProposal,
  renameProposal,
  takeOutOfProposal,
  groupFrame,
  layoutProposals,
  makeGroup,
  moveCards,
  moveGroup,
  placeNewCards,
  proposalsFromTopics,
  pruneGroups,
  settleLayout,
  syncGroupFrames,
  type SizeOf,
} from "./arrangement";
import { rectsOverlap } from "./geometry";

const sizeOf: SizeOf = () => ({ width: 224, height: 100 });
const group = (id: string, cards: string[], more: Partial<Group> = {}): Group => ({ id, name: "", cards, named: false, arranged: false, ...more });
const board = (cards: Record<string, [number, number]>, groups: Group[] = []): Layout =>
  syncGroupFrames(
    { ...defaultLayout(), cards: Object.fromEntries(Object.entries(cards).map(([id, [x, y]]) => [id, { x, y }])), groups },
    sizeOf,
  );
const places = (layout: Layout) => Object.fromEntries(Object.entries(layout.cards).map(([id, p]) => [id, [p.x, p.y]]));

describe("settleLayout", () => {
  it.each([
    ["the lower of two overlapping cards", { a: [0, 0], b: [0, 50] }, { a: [0, 0], b: [0, 124] }],
    ["the one further right at equal tops", { a: [0, 0], b: [100, 0] }, { a: [0, 0], b: [100, 124] }],
    ["the greater id at the same place", { b: [0, 0], a: [0, 0] }, { a: [0, 0], b: [0, 124] }],
    ["a chain of cards, each below the one it hits", { a: [0, 0], b: [0, 90], c: [0, 180] }, { a: [0, 0], b: [0, 124], c: [0, 248] }],
  ] as const)("moves %s down only", (_case, before, after) => {
    expect(places(settleLayout(board(before as never), sizeOf))).toEqual(after);
  });

  it("moves a group as a block below a loose card and keeps its frame around its cards", () => {
    const layout = board({ c1: [0, 0], d: [0, -100] }, [group("g", ["c1"])]);
    const settled = settleLayout(layout, sizeOf);
    expect(places(settled)).toEqual({ c1: [0, 74], d: [0, -100] });
    expect(settled.groups[0]).toMatchObject({ x: -20, y: 38, width: 264, height: 156 });
  });

  it("gives back the very same layout when nothing overlaps", () => {
    const layout = board({ a: [0, 0], b: [248, 0], c: [0, 124] }, [group("g", ["a", "b"])]);
    expect(settleLayout(layout, sizeOf)).toBe(layout);
  });
});

describe("group frames and pruning", () => {
  it("takes the stored rectangle of a group without positioned cards, which pruning then drops", () => {
    const stored = group("g", ["gone"], { x: 1, y: 2, width: 3, height: 4 });
    const layout = { ...defaultLayout(), groups: [stored] };
    expect(groupFrame(layout, stored, sizeOf)).toEqual({ x: 1, y: 2, width: 3, height: 4 });
    expect(groupFrame(layout, group("h", ["gone"], { x: 1, y: 2, width: 3 }), sizeOf)).toBeNull();
    expect(pruneGroups(layout).groups).toEqual([]);
  });
});

describe("moveCards", () => {
  const twoInGroup = () => board({ c1: [0, 0], c2: [248, 0], d: [0, 400] }, [group("g", ["c1", "c2"])]);

  it("lets a card dropped inside a frame join that group and fits it in among the others", () => {
    const moved = moveCards(twoInGroup(), ["d"], { x: 100, y: -380 }, sizeOf);
    const g = moved.groups[0]!;
    expect(g.cards).toEqual(["c1", "c2", "d"]);
    expect(g.arranged).toBe(true);
    const rect = (id: string) => cardRect(moved, id, sizeOf)!;
    expect(rectsOverlap(rect("d"), rect("c1"), 12) || rectsOverlap(rect("d"), rect("c2"), 12)).toBe(false);
  });

  it.each([
    ["out of every frame leaves its group", ["c2"], { x: 0, y: 500 }, [["c1"]]],
    ["10 units inside its own frame stays", ["c2"], { x: 10, y: 0 }, [["c1", "c2"]]],
    ["with all of its group keeps the group", ["c1", "c2"], { x: 0, y: 900 }, [["c1", "c2"]]],
  ] as const)("a card moved %s, which becomes arranged", (_case, ids, delta, memberships) => {
    const moved = moveCards(twoInGroup(), ids, delta, sizeOf);
    expect(moved.groups.map((g) => g.cards)).toEqual(memberships);
    expect(moved.groups.every((g) => g.arranged)).toBe(true);
  });

  it("puts a card dropped inside two overlapping frames into the later group", () => {
    const layout = board({ a: [0, 0], b: [100, 0], d: [0, 600] }, [group("first", ["a"]), group("second", ["b"])]);
    const moved = moveCards(layout, ["d"], { x: 60, y: -560 }, sizeOf);
    expect(moved.groups.find((g) => g.id === "second")!.cards).toContain("d");
  });

  it("gives back the same layout for a zero move or cards without a place", () => {
    const layout = twoInGroup();
    expect(moveCards(layout, ["c1"], { x: 0, y: 0 }, sizeOf)).toBe(layout);
    expect(moveCards(layout, ["nowhere"], { x: 5, y: 5 }, sizeOf)).toBe(layout);
    expect(moveGroup(layout, "missing", { x: 5, y: 5 }, sizeOf)).toBe(layout);
  });
});

describe("makeGroup", () => {
  it.each([
    [1, 1],
    [4, 2],
    [5, 3],
    [20, 4],
  ])("lays %d cards out in %d columns at their top-left corner", (count, columns) => {
    const cards = Object.fromEntries(Array.from({ length: count }, (_, i) => [`c${i}`, [40 + i * 300, 60 + i * 10] as [number, number]]));
    const made = makeGroup(board(cards), Object.keys(cards), "g1", sizeOf, "  Sources ");
    const xs = new Set(Object.values(made.cards).map((p) => p.x));
    expect(xs.size).toBe(columns);
    expect(Math.min(...xs)).toBe(40);
    expect(made.groups[0]).toMatchObject({ id: "g1", name: "Sources", named: true, arranged: true });
  });

  it("names a group of spaces as unnamed, takes its cards from other groups and clears its frame", () => {
    const layout = board({ a: [0, 0], b: [0, 124], c: [0, 248], other: [260, 0] }, [group("old", ["a", "c"])]);
    const made = makeGroup(layout, ["a", "b"], "new", sizeOf, "   ");
    expect(made.groups.map((g) => [g.id, g.cards, g.arranged])).toEqual([
      ["old", ["c"], true],
      ["new", ["a", "b"], true],
    ]);
    expect(made.groups[1]).toMatchObject({ name: "", named: false });
    const frame = groupFrame(made, made.groups[1]!, sizeOf)!;
    expect(rectsOverlap(cardRect(made, "other", sizeOf)!, frame, 8)).toBe(false);
  });
});

describe("aligning and sorting", () => {
  it("gives back the same layout for a board without places and for an aligned board", () => {
    const empty = defaultLayout();
    expect(alignAll(empty, sizeOf)).toBe(empty);
    const aligned = alignAll(board({ a: [13, 7], b: [300, 90], c: [17, 400] }), sizeOf);
    expect(alignAll(aligned, sizeOf)).toBe(aligned);
    const grouped = alignGroup(board({ a: [0, 0], b: [0, 300] }, [group("g", ["a", "b"])]), "g", sizeOf);
    expect(alignGroup(grouped, "g", sizeOf)).toBe(grouped);
  });

  it("sorts the loose cards into rows by the comparator", () => {
    const titles: Record<string, string> = { x: "card 10", y: "Card 2", z: "Apple" };
    const byTitle = (a: string, b: string) => titles[a]!.localeCompare(titles[b]!, "en", { numeric: true, sensitivity: "base" });
    const sorted = alignAll(board({ x: [0, 0], y: [248, 0], z: [496, 0] }), sizeOf, byTitle);
    const order = Object.entries(sorted.cards)
      .sort(([, p], [, q]) => p.y - q.y || p.x - q.x)
      .map(([id]) => id);
    expect(order).toEqual(["z", "y", "x"]);
  });
});

describe("new cards and proposals", () => {
  it("places new cards in reading order inside the area, keeping placed ones", () => {
    const layout = board({ old: [24, 24] });
    const placed = placeNewCards(layout, ["old", "n1", "n2"], sizeOf, { area: { x: 0, y: 0, width: 800, height: 600 } });
    expect(places(placed)).toEqual({ old: [24, 24], n1: [272, 24], n2: [520, 24] });
    expect(placeNewCards(placed, ["n1"], sizeOf, { area: { x: 0, y: 0, width: 800, height: 600 } })).toBe(placed);
  });

  it("offers only topics with at least two unclaimed candidates", () => {
    let next = 0;
    const proposals = proposalsFromTopics(
      [
        { name: "machine learning", cards: ["a", "b"] },
        { name: "Solo", cards: ["b", "c"] },
      ],
      ["a", "b", "c"],
      () => `g${++next}`,
      false,
    );
    expect(proposals).toEqual([{ id: "g1", name: "Machine learning", cards: ["a", "b"] }]);
  });

  it.each([
    ["Deep Learning — Basics…", false, "Deep Learning, Basics"],
    ['"Graph" **Theory** ,, here.', false, "Graph Theory, here"],
    ["Machine Learning And Data", true, "Machine learning and data"],
    ["Machine Learning And Data", false, "Machine Learning And Data"],
    ["Machine Learning And AI", true, "Machine Learning And AI"],
    ["word ".repeat(20), false, `Word ${"word ".repeat(11).trim()}...`],
  ])("cleans the topic name %s", (name, fromModel, cleaned) => {
    expect(cleanTopicName(name, fromModel)).toBe(cleaned);
  });

  it("edits proposals: a rename collapses white space to 80 characters, an emptied proposal goes", () => {
    const proposals = [
      { id: "p1", name: "A", cards: ["a"] },
      { id: "p2", name: "B", cards: ["b", "c"] },
    ];
    expect(renameProposal(proposals, "p2", `  new \n ${"x".repeat(100)}`)[1]!.name).toBe(` new ${"x".repeat(75)}`);
    expect(takeOutOfProposal(proposals, "p1", "a").map((p) => p.id)).toEqual(["p2"]);
    expect(takeOutOfProposal(proposals, "p2", "b")[1]!.cards).toEqual(["c"]);
    expect(dropProposal(proposals, "p2")).toEqual([proposals[0]]);
  });

  it("lays proposals out as named, arranged groups without overlapping other cards", () => {
    const layout = board({ a: [0, 0], b: [600, 300], keep: [248, 0] }, [group("loose", ["a"])]);
    const result = layoutProposals(layout, [{ id: "p1", name: "Topic", cards: ["a", "b"] }], sizeOf);
    expect(result.groups.map((g) => [g.id, g.cards, g.named, g.arranged])).toEqual([["p1", ["a", "b"], true, true]]);
    const frame = groupFrame(result, result.groups[0]!, sizeOf)!;
    expect(rectsOverlap(cardRect(result, "keep", sizeOf)!, frame)).toBe(false);
    expect(layoutProposals(layout, [{ id: "p2", name: "", cards: ["gone"] }], sizeOf)).toBe(layout);
  });
});
