import { describe, expect, it } from "vitest";
import type { Card } from "../research/types";
import {
  buildTopicIndex,
  cardSource,
  cleanPageText,
  clusterCards,
  groupByTopic,
  looksGerman,
  packTopicIndex,
  similarityMatrix,
  stemWord,
  termKeys,
  termWeights,
  tokenRuns,
  type TopicIndex,
  type TopicSource,
  unpackTopicIndex,
} from "./engine";

function source(id: string, fields: Partial<TopicSource> = {}): TopicSource {
  return { id, title: "", description: "", note: "", quote: "", topics: [], text: "", ...fields };
}

function card(fields: Partial<Card>): Card {
  return {
    id: "c", kind: "link", title: null, url: null, site: null, description: null, image: null, file: null,
    created: "2026-01-01T00:00:00Z", fetched: null, fetchFailed: null, library: null, from: null, cited: null,
    zotero: null, zoteroNote: null, zoteroFields: null, topics: [], connections: [], connectionNotes: {},
    quote: null, note: "", extra: [], ...fields,
  };
}

describe("words and keys", () => {
  it.each([
    ["studies", "study"],
    ["classes", "class"],
    ["boxes", "box"],
    ["networks", "network"],
    ["corpus", "corpus"],
    ["analysis", "analysis"],
    ["keys", "keys"],
    ["ties", "tie"],
    ["state-of-the-arts", "state-of-the-art"],
    ["größes", "größes"],
  ])("stems %s as %s", (word, key) => expect(stemWord(word)).toBe(key));

  it("keeps possessives off the key and pairs them with the next word", () => {
    expect(tokenRuns("Turing's machine")).toEqual([[{ key: "turing", surface: "Turing" }, { key: "machine", surface: "machine" }]]);
    const weights = termWeights(source("a", { title: "Turing’s machine" }), new Map());
    expect([...weights.keys()]).toEqual(["turing", "turing machine", "machine"]);
  });

  it("ends a run at stop words and short words, and never pairs across phrases", () => {
    expect(termKeys("Neural networks for the graph, layouts ab planning")).toEqual(["neural", "network", "graph", "layout", "planning"]);
    const weights = termWeights(source("a", { note: "graph. layouts" }), new Map());
    expect(weights.has("graph layout")).toBe(false);
    expect(weights.get("graph")).toBe(2);
  });

  it("keeps hyphenated and apostrophe words whole", () => {
    expect(termKeys("state-of-the-art l'analyse o’clock")).toEqual(["state-of-the-art", "l'analyse", "o’clock"]);
  });

  it("adds a repeated title word up before taking its logarithm", () => {
    const title = Array(10).fill("graph").join(" ");
    const raw = termWeights(source("a", { title }), new Map());
    expect(raw.get("graph")).toBe(30);
    const index = buildTopicIndex([source("a", { title }), source("b", { title: "graph" }), source("c", { title: "other" })]);
    // Both a and b hold only "graph" among shared keys; a's vector is still unit length.
    expect(index.vectors[0]!.get("graph")).toBeCloseTo(1);
  });

  it("tells German cards from English ones by their stop words", () => {
    expect(looksGerman(source("a", { note: "Das ist eine Frage der Zeit und nicht mehr" }))).toBe(true);
    expect(looksGerman(source("a", { note: "This is a question of time and it was in so" }))).toBe(false);
    // The shared words count for German.
    expect(looksGerman(source("a", { note: "also am an in so" }))).toBe(true);
  });
});

describe("the index's maps", () => {
  const sources = [
    source("a", { title: "Neural Networks", note: "neural networks", topics: ["Deep  learning"] }),
    source("b", { title: "neural networks today" }),
  ];
  const built = buildTopicIndex(sources);
  const sent = unpackTopicIndex(structuredClone(packTopicIndex(built)));

  it.each([
    ["built", built],
    ["sent by the worker", sent],
  ])("answer like maps when %s", (_how, index) => {
    expect(["neural network", "network", "#deep learning", "deep learning", "network neural", "nothing"].map((key) => index.df.get(key))).toEqual([
      2, 2, 1, 1, undefined, undefined,
    ]);
    expect([...index.surfaces.get("neural network")!]).toEqual([["Neural Networks", 1], ["neural networks", 2]]);
    expect(index.surfaces.get("#deep learning")).toBeUndefined();
    expect([index.vectors[0]!.has("#deep learning"), index.vectors[1]!.has("#deep learning")]).toEqual([true, false]);
    expect([...index.vectors[0]!.keys()].sort()).toEqual([...termWeights(sources[0]!, new Map()).keys()].sort());
  });

  it("reads German from the fields as written, as looksGerman does", () => {
    // Decomposed, "für" is two letter runs; composed, it would be a German stop word.
    const card = source("a", { note: "fu\u0308r fu\u0308r the" });
    expect(buildTopicIndex([card]).german).toEqual([looksGerman(card)]);
    expect(looksGerman(card)).toBe(false);
  });
});

describe("cleanPageText", () => {
  it("drops the source line, code, links, addresses and Markdown marks", () => {
    const page = "Saved from <https://x.test/a> on a day\nSaved from <b> stays\n# Title\n> quoted *bold* `code`\n```\nhidden\n```\nSee [the text](https://y.test) and ![pic](p.png) at https://z.test/q now";
    expect(cleanPageText(page)).toBe("\nSaved from <b> stays\nTitle\nquoted bold code\n \nSee the text and pic at   now");
  });

  it("keeps the first characters up to the limit", () => {
    expect(cleanPageText("𝔸bcdef", 3)).toBe("𝔸bc");
  });
});

describe("cardSource", () => {
  it.each([
    [{ kind: "pdf" as const, file: "files/abc123-x/AB12cd-neural_nets--deep.pdf" }, "neural nets deep"],
    [{ kind: "file" as const, file: "files/x/short-name.v2.txt" }, "short name.v2"],
    [{ kind: "link" as const, file: "files/x/ignored.pdf" }, ""],
    [{ kind: "pdf" as const, title: "  Given  ", file: "files/x/ignored.pdf" }, "Given"],
  ])("names the card %#", (fields, title) => {
    expect(cardSource(card(fields), null).title).toBe(title);
  });

  it("cleans the page text", () => {
    expect(cardSource(card({}), "**bold**").text).toBe("bold");
  });
});

function handIndex(vectors: Record<string, number>[]): TopicIndex {
  const df = new Map<string, number>();
  for (const v of vectors) for (const key of Object.keys(v)) df.set(key, (df.get(key) ?? 0) + 1);
  return {
    ids: vectors.map((_, i) => `c${i}`),
    vectors: vectors.map((v) => new Map(Object.entries(v))),
    df,
    surfaces: new Map(),
    topics: new Map(),
    german: vectors.map(() => false),
  };
}

describe("clustering", () => {
  it.each([
    [0.4, [[0, 1]]],
    [0.39998, []],
  ])("merges at exactly the threshold (b weight %s)", (b, clusters) => {
    const index = handIndex([{ x: 0.5, own: 1 }, { x: b }, { y: 1 }]);
    expect(similarityMatrix(index)[1]).toBe(0.5 * b);
    expect(clusterCards(index)).toEqual(clusters);
  });

  it("ignores keys only one card holds", () => {
    const index = handIndex([{ a: 0.6, b: 0.8 }, { a: 1 }, { b: 1 }]);
    const s = similarityMatrix(index);
    expect([...s]).toEqual([0, 0.6, 0.8, 0.6, 0, 0, 0.8, 0, 0]);
  });

  it("links a cluster by the average similarity of its members", () => {
    // 0-1 at 0.8 merge first; 2 is 0.6 from 0 and 0 from 1, so 0.3 from the pair.
    const index = handIndex([{ a: 0.8, b: 0.6 }, { a: 1 }, { b: 1 }, { z: 1 }]);
    expect(clusterCards(index)).toEqual([[0, 1, 2]]);
    expect(clusterCards(index, 0.31)).toEqual([[0, 1]]);
  });

  it("gives no groups for none, one card, or cards that share nothing", () => {
    expect(groupByTopic([])).toEqual([]);
    expect(groupByTopic([source("a", { title: "graph layouts" })])).toEqual([]);
    expect(groupByTopic([source("a", { title: "graph layouts" }), source("b", { title: "cooking pasta" })])).toEqual([]);
  });
});

const english = [
  source("n1", { title: "Neural networks for vision", note: "Deep neural networks" }),
  source("n2", { title: "Training neural networks", description: "Neural networks learn" }),
  source("n3", { title: "Neural networks and speech" }),
  source("p1", { title: "Pasta recipes", note: "Fresh pasta dough" }),
  source("p2", { title: "Pasta sauces", note: "Tomato pasta" }),
  source("z", { title: "Unrelated gardening" }),
];

describe("groupByTopic", () => {
  it("groups and names cards by shared words, largest group first", () => {
    expect(groupByTopic(english)).toEqual([
      { name: "Neural networks", cards: ["n1", "n2", "n3"] },
      { name: "Pasta", cards: ["p1", "p2"] },
    ]);
  });

  it("gives the same groups for the cards in any order", () => {
    const expected = groupByTopic(english);
    expect(groupByTopic([...english].reverse())).toEqual(expected);
    expect(groupByTopic([english[3]!, english[0]!, english[5]!, english[2]!, english[4]!, english[1]!])).toEqual(expected);
  });

  it("names a group after a topic all its cards carry, in its first form", () => {
    const cards = [
      source("a", { title: "Graph drawing force layouts", topics: ["Machine  Learning"] }),
      source("b", { title: "Graph drawing force layouts", topics: ["machine learning"] }),
      source("c", { title: "Graph drawing force layouts", topics: ["MACHINE LEARNING "] }),
      source("d", { title: "Something else" }),
    ];
    expect(groupByTopic(cards)).toEqual([{ name: "Machine Learning", cards: ["a", "b", "c"] }]);
  });

  it("joins two words with und for a German group and with and otherwise", () => {
    const de = [
      source("a", { title: "Quanten Physik", note: "Das ist die Physik der Quanten und nicht mehr" }),
      source("b", { title: "Physik Quanten", note: "Die Physik ist auch bei Quanten" }),
      source("c", { title: "Kochen" }),
    ];
    expect(groupByTopic(de)[0]!.name).toMatch(/^\S+ und \S+$/);
    const en = [
      source("a", { title: "Quantum optics", note: "optics of the quantum" }),
      source("b", { title: "Optics quantum" }),
      source("c", { title: "Cooking" }),
    ];
    expect(groupByTopic(en)[0]!.name).toMatch(/^\S+ and \S+$/);
  });

  it.each([
    ["keeps an acronym in capitals", ["NASA", "NASA", "NASA"], "NASA"],
    ["shows a word met once capitalised in lower case inside a name", ["Deep learning tools", "We like deep learning", "deep learning works"], "Deep learning"],
  ])("%s", (_label, titles, name) => {
    const cards = titles.map((title, i) => source(`c${i}`, { title }));
    expect(groupByTopic([...cards, source("z", { title: "Gardening" })])[0]!.name).toBe(name);
  });

  it("uses the most frequent form in a German group", () => {
    const cards = [
      source("a", { note: "Die Energie ist hier und auch dort", title: "Energie" }),
      source("b", { note: "Die Energie ist hier und nicht dort", title: "Energie" }),
      source("c", { note: "die energie ist auch hier", title: "Sonne" }),
      source("z", { title: "Garten" }),
    ];
    expect(groupByTopic(cards)[0]!.name).toBe("Energie");
  });
});
