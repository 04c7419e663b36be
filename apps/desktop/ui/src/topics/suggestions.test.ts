import { describe, expect, it } from "vitest";
import type { Card } from "../research/types";
import { buildTopicIndex, type TopicIndex, type TopicSource } from "./engine";
import {
  addTopic,
  connectionReason,
  proposeConnections,
  proposeConnectionsFor,
  relatedCards,
  relatedLabel,
  removeTopic,
  sharedTerms,
  similarCards,
  spaceTopics,
  suggestTopics,
  suggestionTotal,
} from "./suggestions";

function card(id: string, fields: Partial<Card> = {}): Card {
  return {
    id, kind: "note", title: null, url: null, site: null, description: null, image: null, file: null,
    created: "2026-01-01T00:00:00Z", fetched: null, fetchFailed: null, library: null, from: null, cited: null,
    zotero: null, zoteroNote: null, zoteroFields: null, topics: [], connections: [], connectionNotes: {},
    quote: null, note: "", extra: [], ...fields,
  };
}

function source(id: string, fields: Partial<TopicSource> = {}): TopicSource {
  return { id, title: "", description: "", note: "", quote: "", topics: [], text: "", ...fields };
}

// Every card holds the shared key with the given weights, so each pair's similarity is their product.
function handIndex(weights: number[]): TopicIndex {
  return {
    ids: weights.map((_, i) => `c${String(i).padStart(3, "0")}`),
    vectors: weights.map((w) => new Map([["x", w]])),
    df: new Map([["x", weights.length]]),
    surfaces: new Map([["x", new Map([["x", 1]])]]),
    topics: new Map(),
    german: weights.map(() => false),
  };
}

describe("topic lists", () => {
  it("adds a topic once, whatever its case or spacing", () => {
    expect(addTopic(["Graphs"], "  graphs ")).toEqual(["Graphs"]);
    expect(addTopic(["Graphs"], "  ")).toEqual(["Graphs"]);
    expect(addTopic(["Graphs"], " Deep   nets ")).toEqual(["Graphs", "Deep nets"]);
    expect(removeTopic(["Graphs", "GRAPHS ", "Nets"], "graphs")).toEqual(["Nets"]);
  });

  it("lists the space's topics once each, first form first, sorted", () => {
    expect(spaceTopics([card("a", { topics: ["beta", " Alpha"] }), card("b", { topics: ["alpha", "", "Gamma"] })])).toEqual(["Alpha", "beta", "Gamma"]);
  });
});

describe("related cards", () => {
  const me = card("me", { topics: ["a", "b", "c"], connections: ["linked"] });
  const linked = card("linked", { topics: ["A", "B", "C"], created: "2020-01-01T00:00:00Z" });
  const older = card("older", { topics: ["a"], created: "2021-01-01T00:00:00Z" });
  const newer = card("newer", { topics: ["a"], created: "2022-01-01T00:00:00Z" });
  const back = card("back", { connections: ["me"] });
  const stranger = card("stranger");

  it("ranks connected cards first and equal scores newest first", () => {
    const related = relatedCards(me, [me, stranger, older, linked, newer, back]);
    expect(related.map((r) => [r.card.id, relatedLabel(r)])).toEqual([
      ["linked", "Connected"],
      ["back", "Connected"],
      ["newer", "Shares a"],
      ["older", "Shares a"],
    ]);
  });

  it("adds similar cards with their words", () => {
    const related = relatedCards(me, [me, stranger], 6, [{ id: "stranger", score: 0.4, terms: ["graphs"] }]);
    expect(related.map(relatedLabel)).toEqual(["Also about graphs"]);
  });

  it.each([
    [{ connected: false, shared: ["x", "y"], terms: [] }, "Shares 2 topics"],
    [{ connected: false, shared: [], terms: [] }, "Similar words"],
  ])("labels %o", (entry, label) => expect(relatedLabel({ card: me, ...entry })).toBe(label));
});

describe("suggested topics", () => {
  const shared = (n: number, holders: number) =>
    buildTopicIndex(Array.from({ length: n }, (_, i) => source(`c${i}`, { note: i < holders ? "telescopes" : `filler${"x".repeat(i)}` })));

  it.each([
    [5, 5, ["Telescopes"]],
    [6, 3, ["Telescopes"]],
    [6, 4, []],
  ])("with %i cards suggests a word held by %i only when it isn't too common", (n, holders, expected) => {
    expect(suggestTopics(shared(n, holders), "c0", [])).toEqual(expected);
  });

  it("puts the group name first, skips ignored and own topics, and offers space topics the card's words match", () => {
    const index = buildTopicIndex([
      source("a", { note: "radio telescopes and mirrors" }),
      source("b", { note: "radio telescopes", topics: ["Radio telescopes"] }),
      source("c", { note: "mirrors" }),
    ]);
    expect(suggestTopics(index, "a", [], { group: "Astronomy" })).toEqual(["Astronomy", "Radio telescopes"]);
    expect(suggestTopics(index, "a", ["astronomy"], { group: "Astronomy", ignored: ["radio TELESCOPES"] })).toEqual(["Mirrors", "Radio"]);
    expect(suggestTopics(index, "nobody", [])).toEqual([]);
  });
});

describe("connection proposals", () => {
  it.each([
    [10, 6],
    [300, 120],
    [2, 6],
  ])("keeps %i cards to a budget of %i", (n, total) => {
    expect(suggestionTotal(n)).toBe(total);
    const proposals = proposeConnections(handIndex(Array(n).fill(0.5)));
    expect(proposals.length).toBe(Math.min(total, (n * (n - 1)) / 2));
    const perCard = new Map<string, number>();
    for (const p of proposals) for (const id of [p.a, p.b]) perCard.set(id, (perCard.get(id) ?? 0) + 1);
    expect(Math.max(...perCard.values())).toBeLessThanOrEqual(3);
  });

  it.each([
    [0.36, 1],
    [0.34, 0],
  ])("proposes a pair at 0.5 × %f only from 0.18", (w, count) => {
    expect(proposeConnections(handIndex([0.5, w])).length).toBe(count);
    expect(proposeConnectionsFor(handIndex([0.5, w]), "c000").length).toBe(count);
  });

  it("breaks equal scores by pair key, ids given in any order and one a prefix of another", () => {
    const index = { ...handIndex([0.5, 0.5, 0.5, 0.5]), ids: ["b", "a1", "a", "B"] };
    expect(proposeConnections(index, { perNode: 3, total: 6 }).map((p) => p.key)).toEqual(["B a", "B a1", "B b", "a a1", "a b", "a1 b"]);
  });

  it("orders by score, leaves out connected and ignored pairs, and names the ends in order", () => {
    const index = handIndex([0.9, 0.8, 0.7, 0.6]);
    const keys = (ps: { key: string }[]) => ps.map((p) => p.key);
    expect(keys(proposeConnections(index, { connected: new Set(["c000 c001"]), ignored: new Set(["c000 c002"]) }))).toEqual([
      "c001 c002", "c000 c003", "c001 c003", "c002 c003",
    ]);
    const forLast = proposeConnectionsFor(index, "c003", { perNode: 2 });
    expect(forLast.map((p) => [p.a, p.b])).toEqual([["c000", "c003"], ["c001", "c003"]]);
  });

  it("explains a pair by its topics before its words", () => {
    const index = buildTopicIndex([
      source("a", { title: "Radio telescopes and mirrors", topics: ["Optics"] }),
      source("b", { title: "Radio telescopes and mirrors", topics: ["optics"] }),
      source("c", { title: "Gardening" }),
    ]);
    const terms = sharedTerms(index, "a", "b");
    // Capitals in every card are kept; the pair outranks its own words.
    expect(terms).toEqual(["Radio telescopes", "mirrors"]);
    expect(similarCards(index, "a").map((s) => s.id)).toEqual(["b"]);
    expect(connectionReason(terms, ["Optics"])).toBe("Both have the topic Optics");
  });

  it.each([
    [["x", "y", "z"], ["A", "B", "C"], "Both have the topics A and B"],
    [["x", "y", "z"], [], "Both mention x and y"],
    [["x"], [], "Both mention x"],
    [[], [], "They use similar words"],
  ])("gives the reason for words %o and topics %o", (terms, topics, reason) => {
    expect(connectionReason(terms, topics)).toBe(reason);
  });
});
