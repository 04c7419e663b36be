import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createRef, Profiler, useState, type ReactElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ResearchApi } from "../api";
import { canvasMeasure, nodeHeight, titleLines } from "../board/nodeLines";
import { ResearchStore } from "../store";
import { testCard } from "../testing/cards";
import { defaultLayout, type CardView, type Layout, type Point } from "../types";
import { BoardCanvas } from "./BoardCanvas";
import { CardPanel } from "./CardPanel";
import { TextFit } from "../board/textFit";
import { CardTextFit, CardView as Card } from "./CardView";
import { ConnectDialog, rankCandidates } from "./ConnectDialog";
import { GraphView, type GraphViewHandle } from "./GraphView";
import { ResearchView } from "./ResearchView";
import { PasteGate, thingsKept } from "./words";

const NOW = new Date("2024-05-02T10:00:00Z");

const layouts = vi.hoisted(() => ({ count: 0 }));
vi.mock("../board/graphLayout", async (original) => {
  const actual = await original<typeof import("../board/graphLayout")>();
  return { ...actual, graphLayout: (input: Parameters<typeof actual.graphLayout>[0]) => (layouts.count++, actual.graphLayout(input)) };
});

function fakeApi() {
  let next = 0;
  return {
    load: vi.fn(),
    save: vi.fn(async (_project: string, path: string, card: object) => ({ ...(card as CardView), path, page: null, fileSize: null })),
    saveLayout: vi.fn(async () => null),
    create: vi.fn(async (_project: string, draft: { note?: string }) => testCard({ id: `new${++next}`, note: draft.note ?? "" })),
  };
}

async function storeWith(cards: CardView[], layout: Partial<Layout> = {}) {
  const api = fakeApi();
  api.load.mockResolvedValue({ exists: true, cards, layout: { ...defaultLayout(), ...layout }, problems: [] });
  const store = new ResearchStore("/p", { api: api as unknown as ResearchApi, autoFetch: false, layoutDelay: 10_000, viewDelay: 10_000 });
  await store.load();
  return { store, api };
}

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1200);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(800);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function Canvas({ store, initial = [] as string[], onSelect }: { store: ResearchStore; initial?: string[]; onSelect?: (ids: string[]) => void }) {
  const [selection, setSelection] = useState(initial);
  return (
    <BoardCanvas
      store={store}
      selection={selection}
      insets={{ top: 0, right: 0, bottom: 0, left: 0 }}
      autoFetch={false}
      now={NOW}
      onSelect={(ids) => {
        onSelect?.(ids);
        setSelection(ids);
      }}
      onAnnounce={() => undefined}
    />
  );
}

// Where a card's item stands on the board: its place, and a drag's shift on top of it.
function drawnAt(item: HTMLElement): Point {
  const shift = /^translate\((-?[\d.]+)px, (-?[\d.]+)px\)$/.exec(item.style.transform);
  if (item.style.transform && !shift) throw new Error(`unexpected transform ${item.style.transform}`);
  return { x: parseFloat(item.style.marginLeft) + Number(shift?.[1] ?? 0), y: parseFloat(item.style.marginTop) + Number(shift?.[2] ?? 0) };
}

const hit = (id: string) => document.querySelector<HTMLElement>(`button[data-card="${id}"]`)!;
const placed = { a: { x: 0, y: 0 }, b: { x: 248, y: 0 } };

describe("board canvas", () => {
  it.each([
    [10, 2.5],
    [0, 0.2],
    [undefined, 1],
  ])("a stored zoom of %s opens at %s", async (zoom, expected) => {
    const { store } = await storeWith([testCard({ id: "a" })], { cards: { a: { x: 0, y: 0 } }, view: { mode: "canvas", x: 5, y: 6, zoom: zoom as number } });
    render(<Canvas store={store} />);
    await waitFor(() => expect(store.layout.view.zoom).toBe(expected));
    expect(store.layout.view).toMatchObject({ x: 5, y: 6 });
  });

  it("a press released after 3 pixels selects the card without moving it", async () => {
    const { store } = await storeWith([testCard({ id: "a" }), testCard({ id: "b" })], { cards: placed });
    const onSelect = vi.fn();
    render(<Canvas store={store} onSelect={onSelect} />);
    const before = store.layout;
    fireEvent.pointerDown(hit("a"), { button: 0, clientX: 50, clientY: 50, pointerId: 1 });
    fireEvent.pointerMove(hit("a"), { clientX: 53, clientY: 50, pointerId: 1 });
    fireEvent.pointerUp(hit("a"), { clientX: 53, clientY: 50, pointerId: 1 });
    expect(onSelect).toHaveBeenLastCalledWith(["a"]);
    expect(store.layout.cards).toEqual(before.cards);
    expect(store.canUndo).toBe(false);
  });

  // A wheel gesture starts on layers the pointer's rest over the board promoted; a drag that
  // moves cards, a group or a marquee draws them flat (a promoted layer repaints under the drag).
  it.each([
    ["a press that hasn't moved", true, { button: 0, on: "a", to: 52 }],
    ["a card drag", false, { button: 0, on: "a", to: 90 }],
    ["a marquee", false, { button: 0, on: "board", to: 90 }],
    ["a middle-button pan", true, { button: 1, on: "board", to: 90 }],
  ])("under %s the layers stay promoted: %s", async (_name, promoted, press) => {
    const { store } = await storeWith([testCard({ id: "a" }), testCard({ id: "b" })], { cards: placed });
    render(<Canvas store={store} />);
    const canvas = document.querySelector<HTMLElement>(".board-canvas")!;
    const target = press.on === "a" ? hit("a") : canvas;
    fireEvent.pointerMove(canvas, { clientX: 600, clientY: 500, pointerId: 1 });
    expect(canvas.classList.contains("pointer-over")).toBe(true);
    fireEvent.pointerDown(target, { button: press.button, clientX: 50, clientY: 50, pointerId: 1 });
    fireEvent.pointerMove(target, { clientX: 50, clientY: press.to, pointerId: 1 });
    expect(canvas.classList.contains("pointer-over")).toBe(promoted);
    fireEvent.pointerUp(target, { clientX: 50, clientY: press.to, pointerId: 1 });
    expect(canvas.classList.contains("pointer-over")).toBe(true);
    fireEvent.pointerLeave(canvas, { pointerId: 1 });
    expect(canvas.classList.contains("pointer-over")).toBe(false);
  });

  it("a drag past 4 pixels moves the pressed selection as one step", async () => {
    const { store } = await storeWith([testCard({ id: "a" }), testCard({ id: "b" })], { cards: placed });
    render(<Canvas store={store} initial={["a", "b"]} />);
    fireEvent.pointerDown(hit("a"), { button: 0, clientX: 50, clientY: 50, pointerId: 1 });
    fireEvent.pointerMove(hit("a"), { clientX: 50, clientY: 90, pointerId: 1 });
    fireEvent.pointerUp(hit("a"), { clientX: 50, clientY: 90, pointerId: 1 });
    expect(store.layout.cards.a).toMatchObject({ x: 0, y: 40 });
    expect(store.layout.cards.b).toMatchObject({ x: 248, y: 40 });
    expect(store.undoLabel).toBe("Move cards");
  });

  it("a drag under way mounts none of the margin's cards; they follow once it ends", async () => {
    // 64 cards either side of the view, in the margin drawn a slice per frame.
    const margin = Array.from({ length: 64 }, (_, i) => testCard({ id: `m${i}` }));
    const column = (i: number) => (i % 8 < 4 ? 1300 + 248 * (i % 4) : -1100 + 248 * (i % 4));
    const positions = Object.fromEntries(margin.map((card, i) => [card.id, { x: column(i), y: 260 * Math.floor(i / 8) }]));
    const { store } = await storeWith([testCard({ id: "a" }), ...margin], { cards: { a: { x: 0, y: 0 }, ...positions } });
    render(<Canvas store={store} />);
    const drawn = () => document.querySelectorAll(".board-cards > li").length;
    const nextFrame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
    fireEvent.pointerDown(hit("a"), { button: 0, clientX: 50, clientY: 50, pointerId: 1 });
    fireEvent.pointerMove(hit("a"), { clientX: 50, clientY: 90, pointerId: 1 });
    const during = drawn();
    for (let i = 0; i < 3; i++) await nextFrame();
    expect(drawn()).toBe(during);
    expect(during).toBeLessThan(65);
    fireEvent.pointerUp(hit("a"), { clientX: 50, clientY: 90, pointerId: 1 });
    await waitFor(() => expect(drawn()).toBe(65));
  });

  it.each([
    ["a card", () => hit("a")],
    ["a group", () => document.querySelector<HTMLElement>('[data-group-pill="g1"]')!],
  ])("dragging %s keeps its cards and frame at the latest move, through renders in between", async (_name, handle) => {
    const cards = [testCard({ id: "a" }), testCard({ id: "b" }), testCard({ id: "c" })];
    const groups = [{ id: "g1", name: "One", cards: ["a", "b"], named: true, arranged: true }];
    const { store } = await storeWith(cards, { cards: { ...placed, c: { x: 0, y: 600 } }, groups });
    render(<Canvas store={store} />);
    const item = (id: string) => document.querySelector<HTMLElement>(`.board-cards > li[data-measure="${id}"]`)!;
    const frame = () => document.querySelector<HTMLElement>(".group-frame")!;
    const start = { left: parseFloat(frame().style.left), top: parseFloat(frame().style.top) };
    const grouped = handle() !== hit("a");
    const expectAt = (dx: number, dy: number) => {
      expect(drawnAt(item("a"))).toEqual({ x: dx, y: dy });
      expect(drawnAt(item("b"))).toEqual(grouped ? { x: 248 + dx, y: dy } : { x: 248, y: 0 });
      expect(drawnAt(item("c"))).toEqual({ x: 0, y: 600 });
      expect([parseFloat(frame().style.left), parseFloat(frame().style.top)]).toEqual(grouped ? [start.left + dx, start.top + dy] : [start.left, start.top]);
    };
    fireEvent.pointerDown(handle(), { button: 0, clientX: 50, clientY: 50, pointerId: 1 });
    fireEvent.pointerMove(handle(), { clientX: 60, clientY: 50, pointerId: 1 });
    expectAt(10, 0);
    fireEvent.pointerMove(handle(), { clientX: 70, clientY: 80, pointerId: 1 });
    expectAt(20, 30);
    // A change from elsewhere, to the dragged card too, draws the board again mid-drag.
    act(() => store.adjust({ ...store.layout, cards: { ...store.layout.cards, a: { x: 0, y: 100 }, c: { x: 0, y: 640 } } }));
    expect(drawnAt(item("c"))).toEqual({ x: 0, y: 640 });
    expect(drawnAt(item("a"))).toEqual({ x: 20, y: 130 });
    fireEvent.pointerMove(handle(), { clientX: 55, clientY: 45, pointerId: 1 });
    expect(drawnAt(item("a"))).toEqual({ x: 5, y: 95 });
    fireEvent.pointerUp(handle(), { clientX: 55, clientY: 45, pointerId: 1 });
    expect(store.layout.cards.a).toMatchObject({ x: 5, y: 95 });
    expect(store.layout.cards.b).toMatchObject(grouped ? { x: 253, y: -5 } : { x: 248, y: 0 });
    expect(drawnAt(item("a"))).toEqual({ x: 5, y: 95 });
    expect(item("a").classList.contains("dragging")).toBe(false);
  });

  it("shift-clicking a selected card takes it out of the selection and moves nothing", async () => {
    const { store } = await storeWith([testCard({ id: "a" }), testCard({ id: "b" })], { cards: placed });
    const onSelect = vi.fn();
    render(<Canvas store={store} initial={["a", "b"]} onSelect={onSelect} />);
    fireEvent.pointerDown(hit("a"), { button: 0, shiftKey: true, clientX: 50, clientY: 50, pointerId: 1 });
    fireEvent.pointerMove(hit("a"), { clientX: 50, clientY: 120, pointerId: 1 });
    fireEvent.pointerUp(hit("a"), { clientX: 50, clientY: 120, pointerId: 1 });
    expect(onSelect).toHaveBeenCalledWith(["b"]);
    expect(store.layout.cards.a).toMatchObject({ x: 0, y: 0 });
  });

  it("nudges 0.5 s apart undo as one step, one 2 s later is a new step", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2024-05-02T10:00:00Z"));
    const { store } = await storeWith([testCard({ id: "a" }), testCard({ id: "b" })], { cards: placed });
    render(<Canvas store={store} />);
    const nudge = () => fireEvent.keyDown(hit("a"), { key: "ArrowDown", altKey: true });
    nudge();
    vi.setSystemTime(new Date("2024-05-02T10:00:00.500Z"));
    nudge();
    vi.setSystemTime(new Date("2024-05-02T10:00:02.500Z"));
    nudge();
    expect(store.layout.cards.a).toMatchObject({ y: 24 });
    act(() => void store.undo());
    expect(store.layout.cards.a).toMatchObject({ y: 16 });
    act(() => void store.undo());
    expect(store.layout.cards.a).toMatchObject({ y: 0 });
  });

  it("cards far from the view show the notice until Show everything", async () => {
    const { store } = await storeWith([testCard({ id: "a" })], { cards: { a: { x: 9000, y: 9000 } } });
    render(<Canvas store={store} />);
    expect(await screen.findByText("Your card is outside the view.")).toBeTruthy();
    fireEvent.click(screen.getByText("Show everything"));
    await waitFor(() => expect(screen.queryByText("Your card is outside the view.")).toBeNull());
  });

  it("a pan draws the cards it reaches, watches only drawn cards' sizes and is saved without a store change", async () => {
    const watched = new Set<Element>();
    vi.stubGlobal(
      "ResizeObserver",
      class {
        observe = (element: Element) => void watched.add(element);
        unobserve = (element: Element) => void watched.delete(element);
        disconnect = () => watched.clear();
      },
    );
    const { store } = await storeWith([testCard({ id: "a" }), testCard({ id: "far" })], { cards: { a: { x: 0, y: 0 }, far: { x: 6000, y: 0 } } });
    render(<Canvas store={store} />);
    await waitFor(() => expect(hit("a")).toBeTruthy());
    expect(hit("far")).toBeNull();
    const version = store.version;
    fireEvent.wheel(document.querySelector(".board-canvas")!, { deltaX: 5000, deltaY: 0 });
    await waitFor(() => expect(hit("far")).toBeTruthy());
    expect(hit("a")).toBeNull();
    expect([...watched].flatMap((element) => (element as HTMLElement).dataset.measure ?? [])).toEqual(["far"]);
    expect(store.layout.view.x).toBe(5000);
    expect(store.version).toBe(version);
    vi.unstubAllGlobals();
  });

  it("a Ctrl-wheel zoom scales what is drawn and draws what it reached once the wheel settles", async () => {
    const { store } = await storeWith([testCard({ id: "a" }), testCard({ id: "far" })], { cards: { a: { x: 0, y: 0 }, far: { x: 3000, y: 0 } } });
    render(<Canvas store={store} />);
    await waitFor(() => expect(hit("a")).toBeTruthy());
    expect(hit("far")).toBeNull();
    fireEvent.wheel(document.querySelector(".board-canvas")!, { deltaY: 120, ctrlKey: true, clientX: 0, clientY: 0 });
    expect(store.layout.view.zoom).toBeCloseTo(0.3, 2);
    expect(hit("far")).toBeNull();
    await waitFor(() => expect(hit("far")).toBeTruthy());
  });

  it("a press on the board ends a Ctrl-wheel zoom at once: what it reached is drawn without waiting for the wheel to settle", async () => {
    const { store } = await storeWith([testCard({ id: "a" }), testCard({ id: "far" })], { cards: { a: { x: 0, y: 0 }, far: { x: 3000, y: 0 } } });
    render(<Canvas store={store} />);
    await waitFor(() => expect(hit("a")).toBeTruthy());
    const canvas = document.querySelector<HTMLElement>(".board-canvas")!;
    fireEvent.wheel(canvas, { deltaY: 120, ctrlKey: true, clientX: 0, clientY: 0 });
    expect(hit("far")).toBeNull();
    fireEvent.pointerDown(canvas, { button: 0, pointerId: 1, clientX: 600, clientY: 700 });
    expect(hit("far")).toBeTruthy();
    fireEvent.pointerUp(canvas, { button: 0, pointerId: 1, clientX: 600, clientY: 700 });
    expect(store.layout.view.zoom).toBeCloseTo(0.3, 2);
  });

  // The dot grid as drawn: the spacing and phase of its dots on screen (whichever layer, shift and
  // scale draw them), and the background its element was painted with.
  const gridDrawn = () => {
    const style = document.querySelector<HTMLElement>(".board-grid")!.style;
    const [tx, ty, scale] = (/translate\((.+)px, (.+)px\) scale\((.+)\)/.exec(style.transform)?.slice(1) ?? ["0", "0", "1"]).map(Number) as [number, number, number];
    const spacing = parseFloat(style.backgroundSize) * scale;
    const [px, py] = style.backgroundPosition.split(" ").map(parseFloat) as [number, number];
    const phase = (edge: number, offset: number) => Math.round((((edge + scale * offset) % spacing) + spacing) % spacing * 1e6) / 1e6;
    return {
      dots: [Math.round(spacing * 1e6) / 1e6, phase(parseFloat(style.left) + tx, px), phase(parseFloat(style.top) + ty, py)],
      painted: `${style.backgroundSize} ${style.backgroundPosition} ${style.left} ${style.top} ${style.width} ${style.height} ${style.transform}`,
    };
  };

  it("a Ctrl-wheel zoom draws each step without a render and leaves what a board opened at its camera draws", async () => {
    const cards = [testCard({ id: "a" }), testCard({ id: "b" }), testCard({ id: "far" })];
    const positions = { a: { x: 0, y: 0 }, b: { x: 2000, y: 0 }, far: { x: 9000, y: 0 } };
    const drawnState = () => ({
      transform: `${document.querySelector<HTMLElement>(".board-layer")!.style.transform} ${document.querySelector<HTMLElement>(".board-zoom")!.style.transform}`,
      grid: gridDrawn(),
      cards: [...document.querySelectorAll<HTMLElement>("button[data-card]")].map((b) => b.dataset.card),
      hidden: [...document.querySelectorAll<HTMLElement>(".board-cards > li[hidden]")].map((li) => li.dataset.measure),
    });
    const { store } = await storeWith(cards, { cards: positions, view: { mode: "canvas", x: 40, y: 20, zoom: 1 } });
    const { unmount } = render(<Canvas store={store} />);
    await waitFor(() => expect(hit("b")).toBeTruthy());
    // Two steps about the board's corner: the second reaches the smallest zoom, 0.2.
    for (let i = 0; i < 2; i++) fireEvent.wheel(document.querySelector(".board-canvas")!, { deltaY: 100, ctrlKey: true, clientX: 0, clientY: 0 });
    // The card beyond the view the zoom started from stays mounted but left out until it settles.
    const during = { transform: "translate(-8px, -4px) scale(0.2)", cards: ["a", "b"], hidden: ["b"] };
    // Doubled at this zoom: dots 8.8 px apart, the first at -8 and -4 px plus a tile.
    expect(drawnState()).toMatchObject({ ...during, grid: { dots: [8.8, 0.8, 4.8] } });
    const grid = drawnState().grid;
    expect(store.layout.view).toMatchObject({ x: 40, y: 20, zoom: 0.2 });
    // A render in the middle of the gesture draws the gesture's camera, not the one before it.
    act(() => store.upsert({ ...cards[0]!, note: "changed" }));
    expect(drawnState()).toEqual({ ...during, grid });
    await waitFor(() => expect(hit("far")).toBeTruthy());
    const settled = drawnState();
    unmount();
    const fresh = await storeWith(cards, { cards: positions, view: { mode: "canvas", x: 40, y: 20, zoom: 0.2 } });
    render(<Canvas store={fresh.store} />);
    await waitFor(() => expect(hit("far")).toBeTruthy());
    expect(drawnState()).toEqual(settled);
    expect(settled).toEqual({
      ...during,
      cards: ["a", "b", "far"],
      hidden: [],
      grid: { dots: [8.8, 0.8, 4.8], painted: "8.8px 8.8px -8px -4px 0px 0px 100% 100% " },
    });
  });

  it("a wheel pan renders only when a card comes under the view or the notice changes, and leaves what a board opened at its camera draws", async () => {
    const cards = [testCard({ id: "a" }), testCard({ id: "b" }), testCard({ id: "far" }), testCard({ id: "beyond" })];
    const positions = { a: { x: 0, y: 0 }, b: { x: 1300, y: 0 }, far: { x: 5000, y: 0 }, beyond: { x: 6000, y: 0 } };
    const drawnState = () => ({
      transform: `${document.querySelector<HTMLElement>(".board-layer")!.style.transform} ${document.querySelector<HTMLElement>(".board-zoom")!.style.transform}`,
      grid: gridDrawn(),
      cards: [...document.querySelectorAll<HTMLElement>("button[data-card]")].map((b) => b.dataset.card),
      notice: document.querySelector(".board-outside")?.textContent ?? null,
    });
    let commits = 0;
    const { store } = await storeWith(cards, { cards: positions });
    const { unmount } = render(
      <Profiler id="board" onRender={() => void commits++}>
        <Canvas store={store} />
      </Profiler>,
    );
    await waitFor(() => expect(hit("b")).toBeTruthy());
    const pan = (deltaX: number, deltaY = 0) => fireEvent.wheel(document.querySelector(".board-canvas")!, { deltaX, deltaY });
    pan(100);
    const started = commits;
    const painted = gridDrawn().painted;
    // Under the view only cards already drawn: the layer and the grid move, nothing renders, and
    // the grid keeps the tiles it was painted with.
    for (let i = 0; i < 3; i++) pan(100);
    expect(commits).toBe(started);
    expect(drawnState()).toMatchObject({ transform: "translate(-400px, 0px) scale(1)", grid: { dots: [22, 18, 0] }, notice: null });
    expect(gridDrawn().painted.split(" ").slice(0, 8)).toEqual(painted.split(" ").slice(0, 8));
    expect(store.layout.view.x).toBe(400);
    // The wheel's pause is a timer of its own: held here, so that frames slower than it on a
    // loaded machine don't end the gesture before the checks below.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    // A card not drawn comes under the view: it is drawn at once.
    pan(3700);
    expect(hit("far")).toBeTruthy();
    // The card in the margin beyond it waits for the wheel to settle, without a render per frame.
    const mounted = commits;
    await new Promise((resolve) => requestAnimationFrame(resolve));
    await new Promise((resolve) => requestAnimationFrame(resolve));
    expect(commits).toBe(mounted);
    expect(hit("beyond")).toBeNull();
    // The view leaves every card: the notice shows at once.
    pan(0, 5000);
    expect(drawnState().notice).toContain("Your 4 cards are outside the view.");
    const rendered = commits;
    pan(0, 100);
    expect(commits).toBe(rendered);
    vi.runOnlyPendingTimers();
    vi.useRealTimers();
    await waitFor(() => expect(hit("far")).toBeNull());
    // Once the wheel settles, the grid is painted as a board opened at this camera paints it.
    await waitFor(() => expect(document.querySelector(".wheel-panning")).toBeNull());
    const settled = drawnState();
    unmount();
    const fresh = await storeWith(cards, { cards: positions, view: { ...store.layout.view } });
    render(<Canvas store={fresh.store} />);
    await waitFor(() => expect(document.querySelector(".board-outside")).toBeTruthy());
    expect(drawnState()).toEqual(settled);
    expect(settled).toMatchObject({ transform: "translate(-4100px, -5100px) scale(1)", cards: [] });
  });

  it("grouping with nothing selected does nothing; a card without a place gets one", async () => {
    const { store } = await storeWith([testCard({ id: "a" }), testCard({ id: "c" })], { cards: { a: { x: 0, y: 0 } } });
    render(<Canvas store={store} />);
    await waitFor(() => expect(store.layout.cards.c).toBeDefined());
    fireEvent.keyDown(window, { key: "g", ctrlKey: true });
    expect(store.layout.groups).toEqual([]);
  });
});

describe("card view", () => {
  const link = testCard({ id: "l", kind: "link", url: "https://example.org/a", title: null });
  it.each([
    ["never fetched, loading", link, { status: "loading", again: false } as const, true, ["Fetching preview..."], ["Fetch preview", "Try again"]],
    ["never fetched, no automatic fetch", link, null, false, ["Fetch preview"], ["Try again"]],
    ["failed before a reload", { ...link, fetchFailed: "2024-05-01T00:00:00Z" }, null, true, ["No preview", "Vask couldn't load a preview of this page.", "Try again"], []],
    [
      "failed again",
      { ...link, title: "Old", description: "Kept", fetched: "2024-05-01T00:00:00Z" },
      { status: "failed", again: true, message: "timeout" } as const,
      true,
      ["Old", "Kept", "Couldn't fetch the page again.", "Try again", "Dismiss"],
      ["No preview"],
    ],
    ["PDF without a .pdf name", testCard({ id: "p", kind: "pdf", file: "files/p-scan.bin", fileSize: 2048 }), null, true, ["PDF, 2 KB"], []],
  ])("%s", (_name, card, fetchState, autoFetch, shown, hidden) => {
    render(<Card card={card} now={NOW} fetchState={fetchState} autoFetch={autoFetch} loadImage={() => null} onDismissFetch={() => undefined} />);
    for (const text of shown) expect(screen.getAllByText(text).length).toBeGreaterThan(0);
    for (const text of hidden) expect(screen.queryByText(text)).toBeNull();
  });

  it("clamps or clips only the text it can't tell fits its lines", () => {
    const style = { measure: (text: string) => text.length * 8, width: 198, wrap: "normal" as const };
    const fit = new TextFit(new Map(["card-title", "card-meta", "thumb-label"].map((name) => [name, style])));
    const card = testCard({ id: "l", kind: "link", url: "https://example.org/a", title: "A short title", fetched: "2024-05-01T00:00:00Z" });
    const classes = (node: ReactElement) => {
      const { container, unmount } = render(node);
      const found = [".card-title", ".card-meta"].map((selector) => container.querySelector(selector)!.className);
      found.push(container.querySelector(".thumb")!.classList.contains("clipped") ? "thumb clipped" : "thumb");
      unmount();
      return found;
    };
    expect(classes(<Card card={card} now={NOW} loadImage={() => null} />)).toEqual(["card-title clamped", "card-meta clipped", "thumb clipped"]);
    const fitted = (shown: CardView) => (
      <CardTextFit.Provider value={fit}>
        <Card card={shown} now={NOW} loadImage={() => null} />
      </CardTextFit.Provider>
    );
    expect(classes(fitted(card))).toEqual(["card-title", "card-meta", "thumb"]);
    expect(classes(fitted({ ...card, title: "A title long enough to run over its three lines of the card, which it is cut at" }))).toEqual(["card-title clamped", "card-meta", "thumb"]);
    // A host name longer than the picture area's width can't wrap: the area clips it.
    expect(classes(fitted({ ...card, url: "https://an-address-too-long-for-one-line-of-the-card.example.org/a" }))[2]).toMatch(/ clipped$/);
  });

  it("a card in a named group says so in its description, not in its drawn line", () => {
    const card = testCard({ id: "n", note: "Plain" });
    const { container } = render(<Card card={card} now={NOW} group="Methods" selectable loadImage={() => null} />);
    const described = container.querySelector(".card-hit")!.getAttribute("aria-describedby")!;
    expect(document.getElementById(described)?.textContent).toBe(`${container.querySelector(".card-meta")!.textContent}, in Methods`);
    expect(container.querySelector(".card-meta")!.textContent).not.toContain("Methods");
  });

  it("a note shows no thumbnail and no own-note block; a quote shows its note below", () => {
    const { container, rerender } = render(<Card card={testCard({ id: "n", note: "Plain" })} now={NOW} loadImage={() => null} />);
    expect(container.querySelector(".thumb, .card-own-note")).toBeNull();
    rerender(<Card card={testCard({ id: "q", kind: "quote", quote: "Q", note: "Why" })} now={NOW} loadImage={() => null} />);
    expect(container.querySelector(".card-own-note")?.textContent).toBe("Why");
  });

  // 200,000 characters drawn under a clamp of a few lines had the engine break every line of them.
  const long = "a".repeat(1998) + "😀" + " word".repeat(40000);
  it.each([
    ["a quote", testCard({ id: "q", kind: "quote", quote: long }), ".card-quote", "“" + "a".repeat(1998)],
    ["a note", testCard({ id: "n", note: long }), ".card-note-text", "a".repeat(1998) + "😀"],
    ["a quote's own note", testCard({ id: "q", kind: "quote", quote: "Q", note: long }), ".card-own-note", "a".repeat(1998) + "😀"],
  ])("%s draws only the start of a long text under its clamp, and edits all of it", (_name, card, selector, start) => {
    const { container, rerender } = render(<Card card={card} now={NOW} loadImage={() => null} />);
    const drawn = container.querySelector(selector)!;
    // The cut never splits the emoji: the quote's opening mark leaves room for half of it only.
    expect(drawn.textContent).toBe(start);
    expect(drawn.className).toMatch(/ clamped$/);
    rerender(<Card card={card} now={NOW} editing loadImage={() => null} />);
    expect((container.querySelector("textarea") as HTMLTextAreaElement).value).toBe(selector === ".card-own-note" ? "Q" : long);
  });

  it("Enter in the quote's source saves, Shift+Enter doesn't", () => {
    const done = vi.fn();
    render(<Card card={testCard({ id: "q", kind: "quote", quote: "Q" })} now={NOW} editing loadImage={() => null} onEditDone={done} />);
    const source = screen.getByLabelText("Source, optional");
    fireEvent.change(source, { target: { value: "Ada" } });
    fireEvent.keyDown(source, { key: "Enter", shiftKey: true });
    expect(done).not.toHaveBeenCalled();
    fireEvent.keyDown(source, { key: "Enter" });
    expect(done).toHaveBeenCalledWith({ text: "Q", source: "Ada" });
  });

  it("saves what the field holds even when the save key comes before React has seen the last change", () => {
    const done = vi.fn();
    render(<Card card={testCard({ id: "n", note: "" })} now={NOW} editing loadImage={() => null} onEditDone={done} />);
    const field = screen.getByLabelText("Note") as HTMLTextAreaElement;
    field.value = "Typed just now";
    fireEvent.keyDown(field, { key: "Enter", ctrlKey: true });
    expect(done).toHaveBeenCalledWith(expect.objectContaining({ text: "Typed just now" }));
  });

  it("drops a picture that arrives after the card changed", async () => {
    let first!: (url: string) => void;
    const load = vi
      .fn()
      .mockReturnValueOnce(new Promise<string>((resolve) => (first = resolve)))
      .mockReturnValueOnce(Promise.resolve("blob:new"));
    const image = testCard({ id: "i", kind: "image", file: "files/i-a.png" });
    const { container, rerender } = render(<Card card={image} now={NOW} loadImage={load} />);
    rerender(<Card card={{ ...image, file: "files/i-b.png" }} now={NOW} loadImage={load} />);
    await act(async () => first("blob:old"));
    await waitFor(() => expect(container.querySelector("img")?.getAttribute("src")).toBe("blob:new"));
  });
});

describe("card panel", () => {
  const panel = (store: ResearchStore, cards: CardView[], extra: Partial<Parameters<typeof CardPanel>[0]> = {}) =>
    render(<CardPanel cards={cards} store={store} now={NOW} autoFetch onClose={() => undefined} {...extra} />);

  it("Escape saves the note before the sheet closes", async () => {
    const a = testCard({ id: "a", kind: "link", url: "https://a.org/" });
    const { store, api } = await storeWith([a]);
    const onClose = vi.fn();
    panel(store, [a], { onClose });
    const field = screen.getByLabelText("Your note");
    fireEvent.change(field, { target: { value: "Read later" } });
    fireEvent.keyDown(field, { key: "Escape" });
    expect(onClose).toHaveBeenCalled();
    await waitFor(() => expect(api.save).toHaveBeenCalledTimes(1));
    expect(api.save.mock.calls[0]![2]).toMatchObject({ note: "Read later" });
  });

  it("a note typed back to its stored text within 600 ms isn't saved", async () => {
    const a = testCard({ id: "a", note: "Same" });
    const { store, api } = await storeWith([a]);
    panel(store, [a]);
    const field = screen.getByLabelText("Note");
    fireEvent.change(field, { target: { value: "Samex" } });
    fireEvent.change(field, { target: { value: "Same" } });
    await new Promise((resolve) => setTimeout(resolve, 700));
    expect(api.save).not.toHaveBeenCalled();
  });

  it("topics compare without case; Backspace in the empty input removes the last", async () => {
    const a = testCard({ id: "a", topics: ["method", "data"] });
    const { store, api } = await storeWith([a]);
    panel(store, [a], { suggestions: ["Method", "Theory"] });
    expect(screen.queryByText("Method, suggested")).toBeNull();
    expect(screen.getByText("Theory, suggested")).toBeTruthy();
    const input = screen.getByLabelText("Add a topic");
    fireEvent.change(input, { target: { value: "Method" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(api.save).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: "Backspace" });
    await waitFor(() => expect(api.save).toHaveBeenCalledTimes(1));
    expect(api.save.mock.calls[0]![2]).toMatchObject({ topics: ["method"] });
  });

  it("a selection of 10 lists 8 and how many more", async () => {
    const cards = Array.from({ length: 10 }, (_, i) => testCard({ id: `c${i}`, note: `Card ${i}` }));
    const { store } = await storeWith(cards);
    panel(store, cards);
    expect(screen.getByRole("complementary", { name: "10 cards selected" })).toBeTruthy();
    expect(screen.getAllByText(/^Note: Card/)).toHaveLength(8);
    expect(screen.getByText("and 2 more")).toBeTruthy();
  });

  it.each([
    [["a", "b"], "Ungroup"],
    [["a", "b", "c"], "Make a group"],
    [["a"], null],
  ])("selection %j offers %s", async (ids, action) => {
    const cards = ["a", "b", "c"].map((id) => testCard({ id }));
    const { store } = await storeWith(cards, {
      cards: { a: { x: 0, y: 0 }, b: { x: 248, y: 0 }, c: { x: 496, y: 0 } },
      groups: [{ id: "g", name: "G", cards: ["a", "b"], named: true, arranged: false }],
    });
    panel(
      store,
      cards.filter((card) => ids.includes(card.id)),
    );
    for (const label of ["Ungroup", "Make a group"]) expect(screen.queryByRole("button", { name: new RegExp(`^${label}`) }) !== null).toBe(label === action);
  });

  it("in the library a card already in the project has no add button; two read Add 2 cards to this project", async () => {
    const cards = [testCard({ id: "a" }), testCard({ id: "b" })];
    const { store } = await storeWith(cards);
    const onAddToProject = vi.fn();
    const { rerender } = panel(store, [cards[0]!], { space: "library", inLibrary: true, onAddToProject });
    expect(screen.getByText("In this project")).toBeTruthy();
    expect(screen.queryByText("Add to this project")).toBeNull();
    rerender(<CardPanel cards={cards} store={store} now={NOW} autoFetch space="library" onAddToProject={onAddToProject} onClose={() => undefined} />);
    fireEvent.click(screen.getByText("Add 2 cards to this project"));
    expect(onAddToProject).toHaveBeenCalledWith(cards);
  });
});

describe("research view", () => {
  it.each([
    [1, "1 thing kept"],
    [1234, "1,234 things kept"],
  ])("%i cards read %s", (count, text) => {
    expect(thingsKept(count)).toBe(text);
  });

  it("an empty space hides the view switch but keeps the add button", async () => {
    const { store } = await storeWith([]);
    render(<ResearchView store={store} title="Paper" />);
    expect(screen.getByText("Nothing kept yet")).toBeTruthy();
    expect(screen.queryByText("Graph")).toBeNull();
    expect(screen.getByText("Add a card")).toBeTruthy();
  });

  it("the zoom control shows the board's zoom as it changes", async () => {
    const a = testCard({ id: "a", note: "Keep me" });
    const { store } = await storeWith([a], { cards: { a: { x: 0, y: 0 } }, view: { mode: "canvas", x: 0, y: 0, zoom: 0.5 } });
    render(<ResearchView store={store} title="Paper" />);
    const percent = await screen.findByTitle("Actual size (Ctrl+1)");
    await waitFor(() => expect(percent.textContent).toBe("50%"));
    fireEvent.click(screen.getByLabelText("Zoom in (Ctrl++)"));
    await waitFor(() => expect(percent.textContent).toBe("63%"));
  });

  it("a new note of only spaces is discarded and makes no file", async () => {
    const { store, api } = await storeWith([]);
    const { container } = render(<ResearchView store={store} title="Paper" />);
    fireEvent.click(screen.getByText("Add a card"));
    fireEvent.click(screen.getByText("Note"));
    const field = await screen.findByLabelText("Note");
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.keyDown(field, { key: "Enter", ctrlKey: true });
    await waitFor(() => expect(container.querySelector("[data-research-live]")?.textContent).toBe("Discarded the empty note"));
    expect(api.create).not.toHaveBeenCalled();
  });

  it("clearing an existing note keeps its text and says how to remove it", async () => {
    const a = testCard({ id: "a", note: "Keep me" });
    const { store, api } = await storeWith([a], { cards: { a: { x: 0, y: 0 } } });
    const onNotice = vi.fn();
    render(<ResearchView store={store} title="Paper" onNotice={onNotice} />);
    fireEvent.doubleClick(hit("a"));
    const field = await screen.findByLabelText("Note");
    fireEvent.change(field, { target: { value: "" } });
    fireEvent.keyDown(field, { key: "Enter", ctrlKey: true });
    expect(onNotice).toHaveBeenCalledWith("Kept the earlier text. To remove the note, choose Remove.", undefined);
    expect(api.save).not.toHaveBeenCalled();
  });

  it("a keyboard paste and its paste event are one paste", async () => {
    const { store } = await storeWith([]);
    const onPaste = vi.fn();
    render(<ResearchView store={store} title="Paper" onPaste={onPaste} />);
    fireEvent.keyDown(document.body, { key: "v", ctrlKey: true });
    const paste = new Event("paste", { bubbles: true }) as Event & { clipboardData: unknown };
    paste.clipboardData = { files: [], getData: (type: string) => (type === "text/plain" ? "https://a.org/" : "") };
    fireEvent(document.body, paste);
    expect(onPaste).toHaveBeenCalledTimes(1);
    expect(onPaste).toHaveBeenCalledWith(null);
  });

  it.each([
    [300, false],
    [401, true],
  ])("a paste event %i ms after a keyboard paste stands alone: %s", (later, alone) => {
    let now = 0;
    const gate = new PasteGate(() => now);
    gate.keyboard();
    now = later;
    expect(gate.event()).toBe(alone);
  });
});

describe("graph view", () => {
  const node = (id: string) => document.querySelector<HTMLButtonElement>(`button[data-node="${id}"]`)!;

  async function graph(view?: Layout["view"], more: CardView[] = []) {
    const cards = [testCard({ id: "a", note: "Alpha" }), testCard({ id: "b", note: "Beta" }), testCard({ id: "c", note: "Gamma" }), ...more];
    const { store } = await storeWith(cards, view ? { view } : {});
    const handle = createRef<GraphViewHandle>();
    const selections: string[][] = [];
    function Graph() {
      const [selection, setSelection] = useState<string[]>([]);
      return (
        <GraphView
          ref={handle}
          store={store}
          selection={selection}
          insets={{ top: 0, right: 0, bottom: 0, left: 0 }}
          now={NOW}
          connections={[{ a: "a", b: "b", key: "a b", holder: "a", note: "" }]}
          suggestions={[]}
          onSelect={(ids) => {
            selections.push(ids);
            setSelection(ids);
          }}
          onAnnounce={() => undefined}
        />
      );
    }
    render(<Graph />);
    await waitFor(() => expect(node("a")).toBeTruthy());
    return { store, handle, selections };
  }

  it("keeps its nodes answering for the latest state across camera moves", async () => {
    const { handle, selections } = await graph();
    const buttons = ["a", "b", "c"].map(node);
    act(() => handle.current!.zoomBy(0.1));
    expect(["a", "b", "c"].map(node)).toEqual(buttons);
    expect(node("a").textContent).toBe("");
    act(() => handle.current!.zoomBy(10));
    expect(node("a").textContent).toContain("Alpha");
    fireEvent.click(node("b"));
    act(() => handle.current!.zoomBy(1.1));
    fireEvent.click(node("c"), { shiftKey: true });
    expect(selections).toEqual([["b"], ["b", "c"]]);
    expect(["a", "b", "c"].map((id) => node(id).getAttribute("aria-pressed"))).toEqual(["false", "true", "true"]);
    fireEvent.keyDown(node("a"), { key: "Enter" });
    fireEvent.keyDown(node("a"), { key: "ArrowRight" });
    fireEvent.keyDown(node("a"), { key: "ArrowLeft" });
    // One of the two arrows leads to the connected card; the other finds none.
    expect(selections.slice(2)).toEqual([["a"], ["b"]]);
  });

  it("lays out again only when its input changes, also across mounts", async () => {
    await graph(undefined, [testCard({ id: "d", note: "Delta" })]);
    const first = layouts.count;
    const places = ["a", "b", "c", "d"].map((id) => node(id).style.cssText);
    cleanup();
    await graph(undefined, [testCard({ id: "d", note: "Delta" })]);
    expect(layouts.count).toBe(first);
    expect(["a", "b", "c", "d"].map((id) => node(id).style.cssText)).toEqual(places);
    cleanup();
    await graph(undefined, [testCard({ id: "e", note: "Epsilon" })]);
    expect(layouts.count).toBe(first + 1);
    expect(node("e")).toBeTruthy();
    expect(node("d")).toBeNull();
  });

  it.each([
    ["the stored camera", { x: 40, y: -20, zoom: 0.25 }, "translate(-10px, 5px) scale(0.25)", ""],
    ["a stored camera clamped to the smallest zoom", { x: 0, y: 0, zoom: 0.01 }, "translate(0px, 0px) scale(0.05)", ""],
    ["the camera fitting every node when none is stored", null, null, "Alpha"],
  ])("opens at %s, with its nodes drawn for that zoom", async (_name, stored, transform, text) => {
    const { store } = await graph({ mode: "graph", x: 0, y: 0, zoom: 1, ...(stored ? { graph: stored } : {}) });
    const layer = document.querySelector<HTMLElement>(".graph-view .board-layer")!;
    if (transform) expect(layer.style.transform).toBe(transform);
    else expect(layer.style.transform).not.toBe("translate(0px, 0px) scale(1)");
    if (text) expect(node("a").textContent).toContain(text);
    else expect(node("a").textContent).toBe("");
    expect(store.graphView).toEqual(stored ? { ...stored, zoom: Math.max(0.05, stored.zoom) } : expect.any(Object));
  });
});

describe("connect dialog", () => {
  const card = testCard({ id: "self", title: "Self" });
  const others = [
    testCard({ id: "j", kind: "link", title: "Jane Smith", url: "https://x.org/" }),
    testCard({ id: "s", kind: "link", title: "Smith and Jackson notes", url: "https://y.org/" }),
    testCard({ id: "n", note: "About nothing", topics: [] }),
    testCard({ id: "k", kind: "link", title: "Unrelated", note: "smithy jam" }),
  ];

  it.each([
    ["smi ja", ["j", "s", "k"]],
    ["jam", ["k"]],
    ["", ["j", "s", "n", "k"]],
  ])("%j ranks %j", (query, ids) => {
    expect(rankCandidates(card, [card, ...others], query).map((c) => c.id)).toEqual(ids);
  });

  it("lists at most 80 cards", () => {
    const many = Array.from({ length: 100 }, (_, i) => testCard({ id: `c${i}` }));
    expect(rankCandidates(card, [card, ...many], "")).toHaveLength(80);
  });

  it("a space with one card has nothing to connect; connected cards can't be chosen", () => {
    const onConnect = vi.fn();
    const { rerender } = render(<ConnectDialog card={card} cards={[card]} now={NOW} onConnect={onConnect} onClose={() => undefined} />);
    expect(screen.getByText("There's no other card to connect yet.")).toBeTruthy();
    const linked = { ...card, connections: ["j"] };
    rerender(<ConnectDialog card={linked} cards={[linked, others[0]!]} now={NOW} onConnect={onConnect} onClose={() => undefined} />);
    expect(screen.getByText("Connected")).toBeTruthy();
    expect(screen.getByText("Every card shown is already connected.")).toBeTruthy();
    fireEvent.keyDown(screen.getByLabelText("Find a card to connect"), { key: "Enter" });
    expect(onConnect).not.toHaveBeenCalled();
  });
});

describe("graph node heights", () => {
  const measure = (text: string) => text.length * 7;
  it.each([
    ["Short", 52],
    ["two words that wrap onto another line", 68],
    ["x".repeat(60), 84],
    ["x".repeat(200), 84],
  ])("%s is %i high", (title, height) => {
    expect(nodeHeight(titleLines(title, measure))).toBe(height);
  });

  it("measures in the canvas font and asks the canvas once per distinct text", () => {
    const measureText = vi.fn((text: string) => ({ width: text.length * 7 + (text.includes("W") ? 30 : 0) }));
    const context = { font: "", measureText };
    const spy = vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(context as unknown as CanvasRenderingContext2D);
    try {
      const measured = canvasMeasure();
      const titles = ["Wide Words wrap onto another line", "Words wrap", "Wide Words wrap onto another line"];
      expect(titles.map((t) => titleLines(t, measured))).toEqual(titles.map((t) => titleLines(t, (w) => w.length * 7 + (w.includes("W") ? 30 : 0))));
      expect(context.font).toMatch(/^600 12px /);
      expect(measureText.mock.calls.map(([text]) => text).sort()).toEqual([" ", "Wide", "Words", "another", "line", "onto", "wrap"]);
    } finally {
      spy.mockRestore();
    }
  });
});
