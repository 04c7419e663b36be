import { afterEach, describe, expect, it, vi } from "vitest";
import type { CardView } from "../research/types";
import { buildTopicIndex, groupByTopic, packTopicIndex } from "./engine";
import { platformModel, runsOnMac, type TopicModel } from "./api";
import { CardIndex, modelGroups, modelText, proposeGroups, type WorkerLike } from "./cardIndex";
import { proposeConnections } from "./suggestions";

function view(id: string, fields: Partial<CardView> = {}): CardView {
  return {
    id, kind: "link", title: null, url: null, site: null, description: null, image: null, file: null,
    created: "2026-01-01T00:00:00Z", fetched: null, fetchFailed: null, library: null, from: null, cited: null,
    zotero: null, zoteroNote: null, zoteroFields: null, topics: [], connections: [], connectionNotes: {},
    quote: null, note: "", extra: [], path: `${id}.md`, page: null, fileSize: null, ...fields,
  };
}

class FakeWorker implements WorkerLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  posted: { id: number; sources: unknown[] }[] = [];
  terminated = false;
  postMessage(message: unknown) {
    this.posted.push(message as { id: number; sources: unknown[] });
  }
  terminate() {
    this.terminated = true;
  }
  reply(id: number, groups: unknown) {
    this.onmessage?.({ data: { id, groups, elapsed: 1 } } as MessageEvent);
  }
}

const pasta = [view("a", { title: "Pasta dough" }), view("b", { title: "Pasta dough recipes" })];

afterEach(() => vi.useRealTimers());

describe("CardIndex texts", () => {
  it("reads a page text once per path and fetch time, and a failed read counts as empty", async () => {
    const texts = vi.fn().mockRejectedValueOnce(new Error("gone")).mockResolvedValue(["fresh text"]);
    let cards = [view("a", { page: "a.page.md", fetched: "t1" }), view("b")];
    const index = new CardIndex({ project: "/p", cards: () => cards, texts });
    expect(await index.loadTexts()).toBe(true);
    expect(index.sources()[0]!.text).toBe("");
    cards = [{ ...cards[0]!, note: "edited" }, cards[1]!];
    expect(await index.loadTexts()).toBe(false);
    cards = [{ ...cards[0]!, fetched: "t2" }, cards[1]!];
    expect(await index.loadTexts()).toBe(true);
    expect(texts).toHaveBeenLastCalledWith("/p", ["a.md"]);
    expect(index.sources()[0]!.text).toBe("fresh text");
  });

  it("rebuilds the index once after a burst of changes", async () => {
    vi.useFakeTimers();
    const texts = vi.fn().mockResolvedValue([]);
    const index = new CardIndex({ project: "/p", cards: () => pasta, texts });
    const seen = vi.fn();
    index.subscribe(seen);
    index.refresh();
    await vi.advanceTimersByTimeAsync(200);
    index.refresh();
    index.refresh();
    await vi.advanceTimersByTimeAsync(299);
    expect(seen).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(seen).toHaveBeenCalledTimes(1);
    expect(index.index?.ids).toEqual(["a", "b"]);
    index.dispose();
    index.refresh();
    await vi.advanceTimersByTimeAsync(400);
    expect(seen).toHaveBeenCalledTimes(1);
  });
});

describe("CardIndex grouping", () => {
  it.each([
    ["the worker's index", false],
    ["the page's index after the worker failed", true],
  ])("the index is %s", async (_what, fails) => {
    vi.useFakeTimers();
    const worker = new FakeWorker();
    const index = new CardIndex({ project: "/p", cards: () => pasta, texts: async () => [], startWorker: () => worker });
    index.refresh();
    await vi.advanceTimersByTimeAsync(300);
    expect(worker.posted).toEqual([expect.objectContaining({ id: 1, index: true })]);
    expect(index.index).toBeNull();
    // The worker's index crosses as typed arrays; a topic only it knows tells it from the page's.
    const sent = buildTopicIndex(index.sources().map((source) => ({ ...source, topics: ["Sent"] })));
    if (fails) worker.onerror?.(new Event("error"));
    else worker.onmessage?.({ data: { id: 1, index: structuredClone(packTopicIndex(sent)), elapsed: 1 } } as MessageEvent);
    await vi.advanceTimersByTimeAsync(0);
    expect(index.index?.ids).toEqual(["a", "b"]);
    expect(index.index?.topics.has("sent")).toBe(!fails);
    const expected = fails ? buildTopicIndex(index.sources()) : sent;
    expect(index.index!.vectors.map((v) => [...v])).toEqual(expected.vectors.map((v) => [...v]));
    expect(proposeConnections(index.index!)).toEqual(proposeConnections(expected));
  });

  it("matches worker replies to their requests in any order", async () => {
    const worker = new FakeWorker();
    const index = new CardIndex({ project: "/p", cards: () => pasta, startWorker: () => worker });
    const first = index.local([]);
    const second = index.local([]);
    expect(worker.posted.map((m) => m.id)).toEqual([1, 2]);
    worker.reply(2, [{ name: "two", cards: [] }]);
    worker.reply(1, [{ name: "one", cards: [] }]);
    expect((await first)[0]!.name).toBe("one");
    expect((await second)[0]!.name).toBe("two");
  });

  it("groups in the page after a worker error, for the waiting and every later request", async () => {
    const worker = new FakeWorker();
    const start = vi.fn(() => worker);
    const index = new CardIndex({ project: "/p", cards: () => pasta, startWorker: start });
    const sources = index.sources();
    const waiting = index.local(sources);
    worker.onerror?.(new Event("error"));
    expect(await waiting).toEqual(groupByTopic(sources));
    expect(worker.terminated).toBe(true);
    expect(await index.local(sources)).toEqual(groupByTopic(sources));
    expect(start).toHaveBeenCalledTimes(1);
  });

  it("groups in the page when no worker starts", async () => {
    const index = new CardIndex({ project: "/p", cards: () => pasta, startWorker: () => { throw new Error("no workers"); } });
    const result = await index.propose(pasta);
    expect(result.engine).toBe("local");
    expect(result.groups).toEqual([{ name: "Pasta dough", cards: ["a", "b"] }]);
  });
});

describe("the model", () => {
  const sources = new CardIndex({ project: "/p", cards: () => pasta }).sources();
  const model = (topics: TopicModel["topics"]): TopicModel => ({ topics, linkReason: async () => null });

  it("is offered only on a Mac", () => {
    expect(runsOnMac("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)")).toBe(true);
    expect(runsOnMac("Mozilla/5.0 (X11; Linux x86_64)")).toBe(false);
    expect(platformModel("Mozilla/5.0 (X11; Linux x86_64)")).toBeNull();
  });

  it("writes one line per card", () => {
    expect(modelText({ id: "x", title: " Pasta! ", description: "", quote: "A  quote.", note: "", topics: ["food", "cooking"], text: "Page text?" }))
      .toBe("Pasta. A quote. Topics: food, cooking. Page text");
  });

  it.each([
    ["an error", async () => ({ groups: [{ name: "x", cards: ["a", "b"] }], error: "unavailable" })],
    ["a failed call", async () => { throw new Error("down"); }],
    ["no group list", async () => ({}) as never],
  ])("falls back to the local engine on %s", async (_label, topics) => {
    const local = vi.fn(async () => [{ name: "Local", cards: ["a", "b"] }]);
    expect(await proposeGroups(sources, model(topics), local)).toEqual({ groups: [{ name: "Local", cards: ["a", "b"] }], engine: "local" });
  });

  it("keeps well-formed groups and asks only for 2 to 40 cards", async () => {
    const topics = vi.fn(async () => ({ groups: [{ name: "Food", cards: ["a", "b"] }, { name: 3, cards: [] }, { name: "No cards" }] as never }));
    expect(await modelGroups(sources, model(topics))).toEqual([{ name: "Food", cards: ["a", "b"] }]);
    expect(topics).toHaveBeenCalledWith([{ id: "a", text: "Pasta dough" }, { id: "b", text: "Pasta dough recipes" }]);
    const many = Array.from({ length: 41 }, (_, i) => ({ ...sources[0]!, id: `c${i}` }));
    expect(await modelGroups(many, model(topics))).toEqual([]);
    expect(topics).toHaveBeenCalledTimes(1);
  });

  it("gives up on the model after the time-out and ignores its late answer", async () => {
    vi.useFakeTimers();
    let answer!: (value: { groups: { name: string; cards: string[] }[] }) => void;
    const slow = model(() => new Promise((resolve) => (answer = resolve)));
    const run = proposeGroups(sources, slow, async () => [], { modelTimeout: 25000, modelLimit: 40 });
    await vi.advanceTimersByTimeAsync(25000);
    answer({ groups: [{ name: "Late", cards: ["a", "b"] }] });
    expect(await run).toEqual({ groups: [], engine: "local" });
  });
});
