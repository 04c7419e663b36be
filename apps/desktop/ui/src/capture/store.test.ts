import { describe, expect, it, vi } from "vitest";
import type { ResearchStore } from "../research/store";
import { testCard } from "../research/testing/cards";
import type { CardView } from "../research/types";
import type { NoticeAction } from "../widgets/notice";
import type { CaptureItem, ClipboardContent } from "./links";
import { CaptureStore, cardShortTitle, type CaptureHost, type CaptureServices } from "./store";
import { waitLimit } from "../testing/wait";

type AddAnswer = Awaited<ReturnType<ResearchStore["add"]>>;

function fakeStore(project: string, answer: Partial<AddAnswer> = {}, exists = true) {
  const cards = new Map<string, CardView>();
  return {
    project,
    exists,
    cards,
    add: vi.fn(async (): Promise<AddAnswer> => ({ added: [], existing: [], failures: [], ...answer })),
    remove: vi.fn(async (card: CardView) => {
      if (card.id.startsWith("stuck")) throw new Error(`${card.id} is locked.`);
      return `token-${card.id}`;
    }),
    restore: vi.fn(async (token: string) => testCard({ id: token.replace("token-", "") })),
    receive: vi.fn((card: CardView) => void cards.set(card.id, card)),
    find: (id: string) => cards.get(id),
    relative: (path: string) => path.replace(`${project}/`, ""),
  };
}

interface Notified {
  text: string;
  actions: NoticeAction[];
  detail?: string;
}

function setup(options: { store?: ReturnType<typeof fakeStore> | null; visible?: boolean; answers?: string[]; clipboard?: ClipboardContent | Error; image?: Uint8Array | Error } = {}) {
  let store = options.store === undefined ? fakeStore("/p") : options.store;
  const notices: Notified[] = [];
  const hints: string[] = [];
  const host: CaptureHost = {
    store: () => store as unknown as ResearchStore | null,
    notify: (text, actions = [], detail) => void notices.push(detail === undefined ? { text, actions } : { text, actions, detail }),
    hint: (text) => void hints.push(text),
    visible: () => options.visible ?? false,
    show: vi.fn(),
    focusCard: vi.fn(),
    reveal: vi.fn(async () => null),
    firstKeepDetail: "Research now has its own place in the sidebar.",
  };
  const services: Partial<CaptureServices> = {
    clipboard: {
      read: vi.fn(async () => {
        if (options.clipboard instanceof Error) throw options.clipboard;
        return options.clipboard ?? { text: null, files: [], image: null };
      }),
      image: vi.fn(async () => {
        if (options.image instanceof Error) throw options.image;
        return options.image ?? new Uint8Array([1, 2, 3, 4]);
      }),
    },
    messageBox: vi.fn(async () => options.answers?.shift() ?? "Cancel"),
    writeText: vi.fn(async () => {}),
    research: { openLink: vi.fn(async () => null), openFile: vi.fn(async () => null), copy: vi.fn() },
  };
  const capture = new CaptureStore(host, services);
  return { capture, host, services, notices, hints, store: () => store, swap: (next: typeof store) => void (store = next) };
}

const link = (url: string): CaptureItem => ({ type: "link", url });
const big = (name: string, size = 30e6): CaptureItem => ({ type: "path", name, size, path: `/d/${name}` });

describe("keep", () => {
  it.each<[string, Partial<AddAnswer>, boolean, boolean, string, string | undefined]>([
    ["one card, board hidden, first research", { added: [testCard({ id: "a" })] }, false, false, "Kept in Research", "Research now has its own place in the sidebar."],
    ["two cards", { added: [testCard({ id: "a" }), testCard({ id: "b" })] }, true, false, "Kept 2 things in Research", undefined],
    ["a link that already has a card", { existing: [testCard({ id: "old" })] }, false, false, "That link is already in Research", undefined],
  ])("%s notifies with Show", async (_, answer, exists, visible, text, detail) => {
    const t = setup({ store: fakeStore("/p", answer, exists), visible });
    expect(await t.capture.keep([link("https://a.org/")], "")).toBe(true);
    expect(t.notices).toHaveLength(1);
    expect(t.notices[0]!.text).toBe(text);
    expect(t.notices[0]!.detail).toBe(detail);
    t.notices[0]!.actions.find((action) => action.label === "Show")!.run();
    expect(t.host.show).toHaveBeenCalledWith((answer.added ?? answer.existing)![0]!.id);
  });

  it("focuses the card on a visible board and hints when nothing was added", async () => {
    const t = setup({ store: fakeStore("/p", { existing: [testCard({ id: "old" })] }), visible: true });
    expect(await t.capture.keep([link("https://a.org/")], "")).toBe(true);
    expect(t.host.focusCard).toHaveBeenCalledWith("old");
    expect(t.hints).toEqual(["That link is already in Research."]);
    expect(t.notices).toEqual([]);
  });

  it("reports failures once and answers whether anything was added", async () => {
    const failures = [{ name: "https://b.org/", message: "The address didn't answer." }];
    const t = setup({ store: fakeStore("/p", { added: [testCard({ id: "a" }), testCard({ id: "c" })], failures }) });
    const onAdded = vi.fn();
    expect(await t.capture.keep([link("https://a.org/"), link("https://b.org/"), link("https://c.org/")], "", onAdded)).toBe(true);
    expect(onAdded).toHaveBeenCalledWith([expect.objectContaining({ id: "a" }), expect.objectContaining({ id: "c" })]);
    expect(t.notices).toEqual([{ text: "Couldn't keep https://b.org/", actions: [], detail: "The address didn't answer." }]);

    const none = setup({ store: fakeStore("/p", { failures: [...failures, { name: "x.pdf", message: "Gone." }] }) });
    expect(await none.capture.keep([link("https://b.org/"), big("x.pdf", 1)], "")).toBe(false);
    expect(none.notices[0]!.text).toBe("Couldn't keep 2 things");
  });

  it("says nothing when the space changed while keeping", async () => {
    const t = setup({ store: fakeStore("/p", { added: [testCard({ id: "a" })] }) });
    const first = t.store()!;
    first.add.mockImplementation(async () => {
      t.swap(fakeStore("/other"));
      return { added: [testCard({ id: "a" })], existing: [], failures: [] };
    });
    expect(await t.capture.keep([link("https://a.org/")], "")).toBe(true);
    expect(t.notices).toEqual([]);
  });

  it("needs a store, and keeps nothing for no items and a blank note", async () => {
    expect(await setup({ store: null }).capture.keep([link("https://a.org/")], "")).toBe(false);
    const t = setup();
    expect(await t.capture.keep([], "  ")).toBe(true);
    expect(t.store()!.add).not.toHaveBeenCalled();
  });
});

describe("confirmLarge", () => {
  const small = link("https://a.org/");
  it.each([
    ["Copy File", [big("a.bin")], [small, big("a.bin")]],
    ["Skip It", [big("a.bin")], [small]],
    ["Cancel", [big("a.bin")], null],
    ["Skip Them", [big("a.bin"), big("b.bin", 26e6)], [small]],
  ])("%s", async (answer, large, expected) => {
    const t = setup({ answers: [answer] });
    expect(await t.capture.confirmLarge([small, ...large])).toEqual(expected);
  });

  it("names each large file with its size", async () => {
    const t = setup({ answers: ["Cancel"] });
    await t.capture.confirmLarge([big("a.bin"), big("b.bin", 26e6), big("fine.bin", 25e6)]);
    expect(t.services.messageBox).toHaveBeenCalledWith(
      "a.bin (30 MB), b.bin (26 MB) are larger than 25 MB. Projects sync through Git, so large files make every copy of the project bigger.",
      { title: "Copy large files into the project?", kind: "warning", buttons: ["Copy Files", "Skip Them", "Cancel"] },
    );
  });

  it("asks nothing without large items", async () => {
    const t = setup();
    expect(await t.capture.confirmLarge([big("fine.bin", 25e6)])).toHaveLength(1);
    expect(t.services.messageBox).not.toHaveBeenCalled();
  });
});

describe("the capture dialog's state", () => {
  it("reads the clipboard, loads image bytes and opens once", async () => {
    const t = setup({ clipboard: { text: null, files: [], image: [4, 2] } });
    await t.capture.openCapture(true);
    expect(t.capture.capture).toEqual({ items: [{ type: "image", name: "Pasted image.png", size: 4, width: 4, height: 2, bytes: new Uint8Array([1, 2, 3, 4]) }], busy: false, error: null });
    const open = t.capture.capture;
    await t.capture.openCapture(true);
    expect(t.capture.capture).toBe(open);
  });

  it.each([
    ["a failed read", { clipboard: new Error("no display") }],
    ["a failed image", { clipboard: { text: null, files: [], image: [1, 1] } as ClipboardContent, image: new Error("The clipboard doesn't hold an image anymore.") }],
  ])("opens empty after %s", async (_, options) => {
    const t = setup(options);
    await t.capture.openCapture(true);
    expect(t.capture.capture?.items).toEqual([]);
  });

  it("opens without reading when asked so", async () => {
    const t = setup({ clipboard: { text: "words", files: [], image: null } });
    await t.capture.openCapture(false);
    expect(t.capture.capture?.items).toEqual([]);
    expect(t.services.clipboard!.read).not.toHaveBeenCalled();
  });

  it("closes after a keep, stays open on Cancel of the large question, and shows a thrown error", async () => {
    const t = setup({ store: fakeStore("/p", { added: [testCard({ id: "a" })] }), answers: ["Cancel"] });
    t.capture.offer([big("a.bin")]);
    await t.capture.keepCapture([big("a.bin")], "");
    expect(t.capture.capture).toEqual({ items: [big("a.bin")], busy: false, error: null });

    t.store()!.add.mockRejectedValueOnce(new Error("Disk full."));
    await t.capture.keepCapture([link("https://a.org/")], "");
    expect(t.capture.capture?.error).toBe("Disk full.");

    await t.capture.keepCapture([link("https://a.org/")], "");
    expect(t.capture.capture).toBeNull();
  });

  it("keeps a skipped large file as nothing and closes", async () => {
    const t = setup({ answers: ["Skip It"] });
    t.capture.offer([big("a.bin")]);
    await t.capture.keepCapture([big("a.bin")], "");
    expect(t.capture.capture).toBeNull();
    expect(t.store()!.add).not.toHaveBeenCalled();
  });

  it("pastes the event's items when the clipboard is empty, and hints when both are", async () => {
    const t = setup({ store: fakeStore("/p", { added: [testCard({ id: "a" })] }) });
    const file: CaptureItem = { type: "file", name: "a.pdf", size: 3, file: new Blob(["abc"]) };
    await t.capture.paste([file]);
    expect(t.store()!.add).toHaveBeenCalledWith([file], "");
    await t.capture.paste([]);
    expect(t.hints).toEqual(["The clipboard is empty. Copy a link, some text, an image or a file first."]);
  });
});

describe("card actions", () => {
  it("removes with undo, naming one card by its short title", async () => {
    const t = setup({ visible: true });
    await t.capture.remove([testCard({ id: "a", kind: "note", note: "x".repeat(60) })]);
    expect(t.notices[0]!.text).toBe(`Removed "${"x".repeat(47)}..."`);
    t.notices[0]!.actions[0]!.run();
    await vi.waitFor(() => expect(t.host.focusCard).toHaveBeenCalledWith("a"), waitLimit);
  });

  it("reports partial and total removal failures", async () => {
    const t = setup();
    await t.capture.remove([testCard({ id: "a" }), testCard({ id: "stuck" })]);
    expect(t.notices[0]).toMatchObject({ text: "Removed 1 cards", detail: "stuck is locked." });
    await t.capture.remove([testCard({ id: "stuck1" }), testCard({ id: "stuck2" })]);
    expect(t.notices[1]).toEqual({ text: "Couldn't remove the cards", actions: [], detail: "stuck2 is locked." });
  });

  it("copies to the library, telling which were already there", async () => {
    const t = setup();
    const project = fakeStore("/p");
    const library = fakeStore("/lib");
    const cards = [testCard({ id: "a", kind: "note", note: "First idea" }), testCard({ id: "b" })];
    for (const card of cards) project.receive(card);
    project.receive.mockClear();
    vi.mocked(t.services.research!.copy).mockImplementation(async (_from, path) => {
      const card = cards.find((c) => c.path === path)!;
      return { card: { ...card, from: "Thesis" }, source: card.id === "a" ? { ...card, library: "x" } : card, existed: card.id === "b" };
    });
    t.host.spaces = () => ({ project: project as unknown as ResearchStore, library: library as unknown as ResearchStore, origin: "Thesis" });
    t.host.showIn = vi.fn();
    await t.capture.addToLibrary(cards);
    expect(t.services.research!.copy).toHaveBeenCalledWith("/p", "a.md", "/lib", "Thesis");
    expect(library.receive).toHaveBeenCalledTimes(2);
    expect(project.receive).toHaveBeenCalledTimes(1);
    expect(t.notices[0]).toMatchObject({ text: `Added "First idea" to the library`, detail: "One was already there." });
    t.notices[0]!.actions[0]!.run();
    expect(t.host.showIn).toHaveBeenCalledWith("library", "a");
  });

  it("opens links, previews images, opens other files and reads only cards with a page text", async () => {
    const t = setup();
    await t.capture.open(testCard({ id: "l", kind: "link", url: "https://a.org/" }));
    expect(t.services.research!.openLink).toHaveBeenCalledWith("https://a.org/");
    const picture = testCard({ id: "i", kind: "image", file: "files/i.png" });
    await t.capture.open(picture);
    expect(t.capture.look).toBe(picture);
    await t.capture.open(testCard({ id: "f", kind: "file", file: "files/f.docx" }));
    expect(t.services.research!.openFile).toHaveBeenCalledWith("/p", "files/f.docx");
    t.capture.read(testCard({ id: "n" }));
    expect(t.capture.reading).toBeNull();
    const page = testCard({ id: "l", kind: "link", page: "l.page.md" });
    t.capture.read(page);
    expect(t.capture.reading).toBe(page);
    t.capture.reset();
    expect([t.capture.capture, t.capture.look, t.capture.reading]).toEqual([null, null, null]);
  });

  it("shortens titles at 48 characters", () => {
    expect(cardShortTitle(testCard({ id: "a", note: "y".repeat(48) }))).toBe("y".repeat(48));
    expect(cardShortTitle(testCard({ id: "a", note: `${"y".repeat(46)} and more` }))).toBe(`${"y".repeat(46)}...`);
  });
});
