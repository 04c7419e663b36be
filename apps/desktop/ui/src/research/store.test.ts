import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ResearchApi } from "./api";
import { removeGroup } from "./board/arrangement";
import { connectCards } from "./connections";
import { ResearchStore, type ResearchStoreOptions } from "./store";
import { testCard } from "./testing/cards";
import { defaultLayout, type CardView, type FetchResult, type Layout, type ResearchBoard } from "./types";

const sizeOf = () => ({ width: 224, height: 100 });

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// The research commands over a few cards in memory; every write is recorded in order.
function fakeApi(board: Partial<ResearchBoard> = {}) {
  const written = { layouts: [] as Layout[], cards: [] as { path: string; card: Record<string, unknown> }[] };
  let nextId = 0;
  const view = (card: object, path: string): CardView => ({ ...(card as CardView), path, page: null, fileSize: null });
  const api = {
    load: vi.fn(async () => structuredClone({ exists: true, cards: [], layout: defaultLayout(), problems: [], ...board })),
    save: vi.fn(async (_project: string, path: string, card: object) => {
      written.cards.push({ path, card: { ...card } as Record<string, unknown> });
      return view(card, path);
    }),
    saveLayout: vi.fn(async (_project: string, layout: Layout) => {
      written.layouts.push(structuredClone(layout));
      return null;
    }),
    create: vi.fn(async (_project: string, draft: { kind?: CardView["kind"]; url?: string; quote?: string; note?: string }) => {
      const id = `new${++nextId}`;
      return testCard({ id, kind: draft.kind ?? "note", url: draft.url ?? null, quote: draft.quote ?? null, note: draft.note ?? "" });
    }),
    importBytes: vi.fn(async (_project: string, name: string) => testCard({ id: `file${++nextId}`, kind: "file", file: `files/${name}` })),
    importPaths: vi.fn(async (_project: string, paths: string[]) => ({
      cards: paths.slice(1).map((path) => testCard({ id: `path${++nextId}`, kind: "file", file: path })),
      failures: paths.slice(0, 1).map((path) => ({ name: path, message: `${path} isn't a file Vask can copy.` })),
    })),
    remove: vi.fn(async (_project: string, path: string) => `removed-${path}`),
    restore: vi.fn(async (_project: string, token: string) => testCard({ id: token.replace(/^removed-|\.md$/g, "") })),
    fetch: vi.fn(
      async (): Promise<FetchResult> => ({
        url: "https://a.org/",
        title: "Fetched",
        description: "D",
        site: "A",
        image: null,
        page: "a.page.md",
        fetched: "2024-06-01T00:00:00Z",
        replaced: null,
      }),
    ),
    swapFetched: vi.fn(async (): Promise<string | null> => "a.page.md"),
    readFile: vi.fn(async () => new Uint8Array([1, 2, 3]).buffer),
    readPage: vi.fn(),
    openFile: vi.fn(),
    openLink: vi.fn(),
    importPathsCalls: 0,
    copy: vi.fn(),
  };
  return { api, written, typed: api as unknown as ResearchApi };
}

async function loadedStore(board: Partial<ResearchBoard>, options: ResearchStoreOptions = {}) {
  const fake = fakeApi(board);
  const store = new ResearchStore("/p", { api: fake.typed, ...options });
  await store.load();
  return { store, ...fake };
}

const placed = (cards: Record<string, [number, number]>, more: Partial<Layout> = {}): Layout => ({
  ...defaultLayout(),
  cards: Object.fromEntries(Object.entries(cards).map(([id, [x, y]]) => [id, { x, y }])),
  ...more,
});

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("layout saves", () => {
  it("writes a pan once, 1.2 s after the last movement, and a card move 0.4 s after it", async () => {
    const { store, written } = await loadedStore({ cards: [testCard({ id: "a" })], layout: placed({ a: [0, 0] }) });
    for (let t = 0; t < 2000; t += 50) {
      store.setView({ ...store.layout.view, x: t });
      await vi.advanceTimersByTimeAsync(50);
    }
    await vi.advanceTimersByTimeAsync(1100);
    expect(written.layouts).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(written.layouts).toHaveLength(1);
    expect(written.layouts[0]!.view.x).toBe(1950);

    expect(store.commit(placed({ a: [10, 0] }), "Move card")).toBe(true);
    await vi.advanceTimersByTimeAsync(399);
    expect(written.layouts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(written.layouts[1]!.cards.a).toEqual({ x: 10, y: 0 });
  });

  it("keeps an unsaved layout and its own view when a reload arrives", async () => {
    const { store, api, written } = await loadedStore({ layout: placed({ a: [0, 0] }) });
    store.setView({ ...store.layout.view, zoom: 2 });
    await vi.advanceTimersByTimeAsync(1200);
    store.commit(placed({ a: [50, 50] }, { view: store.layout.view }), "Move card");
    api.load.mockResolvedValueOnce({ exists: true, cards: [], layout: placed({ a: [0, 0] }), problems: [] });
    store.scheduleReload();
    await vi.advanceTimersByTimeAsync(250);
    expect(store.layout.cards.a).toEqual({ x: 50, y: 50 });
    await vi.advanceTimersByTimeAsync(400);
    expect(written.layouts.at(-1)!.cards.a).toEqual({ x: 50, y: 50 });
    api.load.mockResolvedValueOnce({ exists: true, cards: [], layout: placed({ a: [7, 7] }), problems: [] });
    await store.load();
    expect(store.layout.cards.a).toEqual({ x: 7, y: 7 });
    expect(store.layout.view.zoom).toBe(2);
  });

  it("keeps a layout whose save is still on its way when a reload reads the older file", async () => {
    const { store, api } = await loadedStore({ layout: placed({ a: [0, 0] }) });
    const saving = deferred<null>();
    api.saveLayout.mockReturnValueOnce(saving.promise);
    store.commit(placed({ a: [9, 9] }), "Move card");
    await vi.advanceTimersByTimeAsync(400);
    expect(api.saveLayout).toHaveBeenCalledTimes(1);
    await store.load();
    expect(store.layout.cards.a).toEqual({ x: 9, y: 9 });
    saving.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    api.load.mockResolvedValueOnce({ exists: true, cards: [], layout: placed({ a: [9, 9] }), problems: [] });
    await store.load();
    expect(store.layout.cards.a).toEqual({ x: 9, y: 9 });
  });

  it("holds layout saves until the first card makes the space, and saves a pending one at once when disposed", async () => {
    const { store, written } = await loadedStore({ exists: false });
    store.adjust(placed({ a: [1, 1] }));
    await vi.advanceTimersByTimeAsync(400);
    expect(written.layouts).toHaveLength(0);
    await store.createAt({ kind: "note", note: "first" });
    expect(store.exists).toBe(true);
    await vi.advanceTimersByTimeAsync(400);
    expect(written.layouts.map((l) => l.cards.a)).toEqual([{ x: 1, y: 1 }]);
    store.adjust(placed({ a: [2, 2] }));
    store.dispose();
    await vi.advanceTimersByTimeAsync(0);
    expect(written.layouts.map((l) => l.cards.a)).toEqual([{ x: 1, y: 1 }, { x: 2, y: 2 }]);
  });

  it("undoes a move by writing the old place, and reports a failed save", async () => {
    const onSaveError = vi.fn();
    const { store, api, written } = await loadedStore({ layout: placed({ a: [0, 0] }) }, { onSaveError });
    store.commit(placed({ a: [30, 0] }), "Move card");
    expect(store.undoLabel).toBe("Move card");
    expect(store.undo()).toBe("Move card");
    expect(store.redoLabel).toBe("Move card");
    await vi.advanceTimersByTimeAsync(400);
    expect(written.layouts.map((l) => l.cards.a)).toEqual([{ x: 0, y: 0 }]);
    api.saveLayout.mockRejectedValueOnce("Couldn't save the layout: disk full");
    expect(store.redo()).toBe("Move card");
    await vi.advanceTimersByTimeAsync(400);
    expect(onSaveError).toHaveBeenCalledWith("Couldn't save the layout: disk full");
    expect(store.undo()).toBe("Move card");
    expect(store.undo()).toBeNull();
  });
});

describe("card saves", () => {
  it("saves two quick edits of one card in order, the second with both", async () => {
    const { store, api, written } = await loadedStore({ cards: [testCard({ id: "a", note: "n" })] });
    const first = deferred<CardView>();
    api.save.mockImplementationOnce(async (_p, path, card) => {
      const saved = await first.promise;
      written.cards.push({ path, card: { ...card } as Record<string, unknown> });
      return saved;
    });
    const one = store.update(store.find("a")!, { title: "T" });
    await vi.advanceTimersByTimeAsync(0);
    expect(api.save).toHaveBeenCalledTimes(1);
    const two = store.update(store.find("a")!, { note: "edited" });
    expect(store.find("a")).toMatchObject({ title: "T", note: "edited" });
    first.resolve({ ...store.find("a")!, title: "T", note: "n" });
    await Promise.all([one, two]);
    expect(written.cards.map((w) => [w.card.title, w.card.note])).toEqual([
      ["T", "n"],
      ["T", "edited"],
    ]);
    expect(written.cards[1]!.card).not.toHaveProperty("path");
    expect(store.cardSaves.size).toBe(0);
  });

  it("records connections as one undoable change and saves the changed cards", async () => {
    const onChange = vi.fn();
    const { store, written } = await loadedStore({ cards: [testCard({ id: "a" }), testCard({ id: "b" })] }, { onChange });
    const changes = connectCards(store.find("a")!, store.find("b")!, "why");
    expect(store.relink(changes, "Connect cards")).toBe(true);
    expect(store.relink(changes, "Connect cards")).toBe(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(written.cards.at(-1)!.card).toMatchObject({ id: "a", connections: ["b"], connectionNotes: { b: "why" } });
    expect(onChange).toHaveBeenLastCalledWith("cards");
    store.undo();
    await vi.advanceTimersByTimeAsync(0);
    expect(written.cards.at(-1)!.card).toMatchObject({ id: "a", connections: [], connectionNotes: {} });
  });
});

describe("loading", () => {
  it("keeps the last good board on a failed load and never brings back a card being removed", async () => {
    const { store, api } = await loadedStore({ cards: [testCard({ id: "a" }), testCard({ id: "b" })] });
    api.load.mockRejectedValueOnce("research: Permission denied (os error 13)");
    await store.load();
    expect(store.loadError).toBe("research: Permission denied (os error 13)");
    expect(store.cards.map((c) => c.id)).toEqual(["a", "b"]);
    const removal = deferred<string>();
    api.remove.mockReturnValueOnce(removal.promise);
    const removing = store.remove(store.find("a")!);
    await store.load();
    expect(store.loadError).toBeNull();
    expect(store.cards.map((c) => c.id)).toEqual(["b"]);
    removal.resolve("t1");
    await expect(removing).resolves.toBe("t1");
  });
});

describe("removing and restoring", () => {
  const grouped = () => ({
    cards: [testCard({ id: "a" }), testCard({ id: "b" })],
    layout: placed({ a: [40, 60], b: [300, 60] }, { groups: [{ id: "g", name: "Sources", cards: ["a", "b"], named: true, arranged: true }] }),
  });

  it("puts a restored card back at its place in its group", async () => {
    const { store } = await loadedStore(grouped());
    const token = await store.remove(store.find("a")!);
    expect(store.layout.cards.a).toBeUndefined();
    expect(store.layout.groups[0]!.cards).toEqual(["b"]);
    await store.restore(token);
    expect(store.layout.cards.a).toEqual({ x: 40, y: 60 });
    expect(store.layout.groups.map((g) => g.cards)).toEqual([["b", "a"]]);
  });

  it("re-makes a dissolved group with the same id and name, holding only the card", async () => {
    const { store } = await loadedStore(grouped());
    const token = await store.remove(store.find("a")!);
    store.commit(removeGroup(store.layout, "g", sizeOf), "Ungroup");
    await store.restore(token);
    expect(store.layout.groups).toEqual([expect.objectContaining({ id: "g", name: "Sources", cards: ["a"] })]);
  });

  it("puts the card back when the removal fails, and saves a pending layout before removing", async () => {
    const { store, api, written } = await loadedStore(grouped());
    store.commit(placed({ a: [0, 0], b: [300, 60] }, { groups: store.layout.groups }), "Move card");
    api.remove.mockRejectedValueOnce("Couldn't remove the card: gone");
    await expect(store.remove(store.find("a")!)).rejects.toBe("Couldn't remove the card: gone");
    expect(written.layouts).toHaveLength(1);
    expect(store.cards.map((c) => c.id)).toEqual(["a", "b"]);
    expect(store.removing.size).toBe(0);
  });
});

describe("adding", () => {
  it("lists a link to a page already kept as existing and keeps the rest", async () => {
    const existing = testCard({ id: "old", kind: "link", url: "https://www.example.org/page/" });
    const onChange = vi.fn();
    const { store, api } = await loadedStore({ cards: [existing] }, { onChange });
    const result = await store.add(
      [
        { type: "link", url: "https://example.org/page#intro" },
        { type: "text", text: "A passage" },
        { type: "image", name: "Pasted image.png", size: 0, width: 1, height: 1, bytes: null },
        { type: "path", name: "folder", size: 0, path: "/folder" },
        { type: "path", name: "a.pdf", size: 3, path: "/a.pdf" },
      ],
      "  why  ",
    );
    expect(result.existing.map((c) => c.id)).toEqual(["old"]);
    expect(api.create).toHaveBeenCalledTimes(1);
    expect(api.create).toHaveBeenCalledWith("/p", { kind: "quote", quote: "A passage", note: "why" });
    expect(api.importPaths).toHaveBeenCalledWith("/p", ["/folder", "/a.pdf"], "  why  ");
    expect(result.failures).toEqual([
      { name: "Pasted image.png", message: "The image isn't on the clipboard anymore." },
      { name: "/folder", message: "/folder isn't a file Vask can copy." },
    ]);
    expect(result.added).toHaveLength(2);
    expect(store.cards).toHaveLength(3);
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it("keeps a note alone as a note card, and fails every path with the call's message", async () => {
    const { store, api } = await loadedStore({ exists: false });
    expect((await store.add([], "  a thought ")).added.map((c) => c.note)).toEqual(["a thought"]);
    expect(store.exists).toBe(true);
    api.importPaths.mockRejectedValueOnce("research: no space left");
    const result = await store.add([{ type: "path", name: "a.pdf", size: 1, path: "/a.pdf" }]);
    expect(result.failures).toEqual([{ name: "a.pdf", message: "research: no space left" }]);
  });
});

describe("fetching previews", () => {
  const links = (n: number) => Array.from({ length: n }, (_, i) => testCard({ id: `l${i}`, kind: "link", url: `https://a.org/${i}` }));

  it("fetches five unfetched links two at a time, and marks a failure without trying it again", async () => {
    const calls: { id: string; answer: ReturnType<typeof deferred<FetchResult>> }[] = [];
    const fake = fakeApi({ cards: links(5) });
    fake.api.fetch.mockImplementation(((_p: string, _path: string, id: string) => {
      const answer = deferred<FetchResult>();
      calls.push({ id, answer });
      return answer.promise;
    }) as never);
    const store = new ResearchStore("/p", { api: fake.typed, autoFetch: true, now: () => "2024-06-02T00:00:00Z" });
    await store.load();
    expect(calls.map((c) => c.id)).toEqual(["l0", "l1"]);
    expect(store.fetches.l4).toEqual({ status: "loading", again: false });
    calls[0]!.answer.reject("a.org says this page doesn't exist.");
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.map((c) => c.id)).toEqual(["l0", "l1", "l2"]);
    expect(store.fetches.l0).toEqual({ status: "failed", message: "a.org says this page doesn't exist.", again: false });
    expect(store.find("l0")!.fetchFailed).toBe("2024-06-02T00:00:00Z");
    for (const call of calls.slice(1)) call.answer.resolve({ url: "u", title: "T", description: null, site: null, image: null, page: null, fetched: "f", replaced: null });
    await vi.advanceTimersByTimeAsync(0);
    for (const call of calls.slice(3)) call.answer.resolve({ url: "u", title: "T", description: null, site: null, image: null, page: null, fetched: "f", replaced: null });
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(5);
    expect(store.find("l1")).toMatchObject({ title: "T", fetched: "f" });
    store.fetchMissing();
    expect(calls).toHaveLength(5);
    expect(Object.keys(store.fetches)).toEqual(["l0"]);
  });

  it("undoes a Fetch again by swapping the earlier version back with its fields", async () => {
    const card = testCard({ id: "a", kind: "link", url: "https://a.org/", title: "Old", site: "Old site", fetched: "2024-01-01T00:00:00Z" });
    const { store, api, written } = await loadedStore({ cards: [card] });
    api.fetch.mockResolvedValueOnce({ url: "https://a.org/", title: "New", description: "D", site: null, image: "files/a-preview.png", page: "a.page.md", fetched: "2024-06-01T00:00:00Z", replaced: "a-1717" });
    expect(await store.refetch(store.find("a")!)).toBe(true);
    expect(api.fetch).toHaveBeenLastCalledWith("/p", "a.md", "a", "https://a.org/", true);
    expect(store.find("a")).toMatchObject({ title: "New", site: "Old site", image: "files/a-preview.png" });
    expect(store.undoLabel).toBe("Fetch again");
    api.swapFetched.mockResolvedValueOnce(null);
    store.undo();
    await vi.advanceTimersByTimeAsync(0);
    expect(api.swapFetched).toHaveBeenCalledWith("/p", "a.md", "a", "a-1717");
    expect(store.find("a")).toMatchObject({ title: "Old", description: null, image: null, fetched: "2024-01-01T00:00:00Z", page: null });
    expect(written.cards.at(-1)!.card).toMatchObject({ title: "Old", fetched: "2024-01-01T00:00:00Z" });
  });

  it("marks a failed Fetch again as such and answers false", async () => {
    const { store, api } = await loadedStore({ cards: [testCard({ id: "a", kind: "link", url: "https://a.org/", fetched: "x" })] });
    api.fetch.mockRejectedValueOnce("a.org took too long to answer.");
    expect(await store.refetch(store.find("a")!)).toBe(false);
    expect(store.fetches.a).toEqual({ status: "failed", message: "a.org took too long to answer.", again: true });
    expect(store.canUndo).toBe(false);
  });
});

describe("preview pictures", () => {
  it("renders PDFs' first page at 480, types other files by extension, caches by path and version", async () => {
    const urls: [string, string][] = [];
    const renderFirstPage = vi.fn(async () => new Blob(["png"], { type: "image/png" }));
    const revoke = vi.fn();
    const { store, api } = await loadedStore(
      {},
      {
        renderFirstPage,
        revoke,
        imageUrl: (picture, path) => {
          urls.push([path, picture.type]);
          return `blob:${urls.length}`;
        },
      },
    );
    expect(await store.imageUrl("files/a.PDF", "v1")).toBe("blob:1");
    expect(renderFirstPage).toHaveBeenCalledWith(new Uint8Array([1, 2, 3]), 480);
    expect(await store.imageUrl("files/a-preview.svg", "v1")).toBe("blob:2");
    expect(await store.imageUrl("files/a-preview.svg", "v1")).toBe("blob:2");
    expect(await store.imageUrl("files/a.bin", "v1")).toBe("blob:3");
    expect(urls.map(([, type]) => type)).toEqual(["image/png", "image/svg+xml", "application/octet-stream"]);
    api.readFile.mockRejectedValueOnce("files/b.png isn't a file in research/files.");
    expect(await store.imageUrl("files/b.png", "v1")).toBeNull();
    store.dispose();
    await vi.advanceTimersByTimeAsync(0);
    expect(revoke.mock.calls.map(([url]) => url).sort()).toEqual(["blob:1", "blob:2", "blob:3"]);
    expect(store.imageUrl("files/a.PDF", "v1")).toBeNull();
  });

  it("draws thumbnails once per picture and size, keeps a page's top, and falls back to the picture when one can't be drawn", async () => {
    let made = 0;
    const revoke = vi.fn();
    const page = new Blob(["page"], { type: "image/png" });
    const thumbnail = vi.fn(async (picture: Blob) => (picture.type === "image/png" && picture !== page ? null : new Blob(["small"], { type: "image/png" })));
    const { store, api } = await loadedStore({}, { revoke, thumbnail, renderFirstPage: async () => page, imageUrl: () => `blob:${++made}` });
    expect(await store.thumbnailUrl("files/a.pdf", "v1", 224, 96)).toBe("blob:2");
    expect(thumbnail).toHaveBeenLastCalledWith(page, 224, 96, true);
    expect(await store.thumbnailUrl("files/a.pdf", "v1", 224, 96)).toBe("blob:2");
    expect(await store.imageUrl("files/a.pdf", "v1")).toBe("blob:1");
    // The second thumbnail is refused: the card shows its picture as it is.
    expect(await store.thumbnailUrl("files/b.png", "v1", 448, 192)).toBe("blob:3");
    expect(thumbnail).toHaveBeenLastCalledWith(expect.objectContaining({ type: "image/png" }), 448, 192, false);
    expect(thumbnail).toHaveBeenCalledTimes(2);
    api.readFile.mockRejectedValueOnce("files/c.png isn't a file in research/files.");
    expect(await store.thumbnailUrl("files/c.png", "v1", 224, 96)).toBeNull();
    store.dispose();
    await vi.advanceTimersByTimeAsync(0);
    expect(revoke.mock.calls.map(([url]) => url).sort()).toEqual(["blob:1", "blob:2", "blob:3"]);
    expect(store.thumbnailUrl("files/a.pdf", "v1", 224, 96)).toBeNull();
  });
});
