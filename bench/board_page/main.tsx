// The research board benchmark page: the research view over 2,000 placed cards in 40 groups,
// driven frame by frame. Each figure stands beside a floor from the same page: frames of an
// idle page for the frame times, one render of an empty board for opening. Frames are timed
// with performance.now() in the frame callback: the webview hands that callback whole
// milliseconds, which turns one 60 Hz frame into 16 or 17 ms.
// The application's base styles and theme, so that cards are drawn with their borders, shadows
// and backgrounds as in the window.
import { commits } from "./commits";
import "../../apps/desktop/ui/src/styles/base.css";
import { fontsLoaded } from "../app_fonts";
import "../../apps/desktop/ui/src/app/theme.css";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { ResearchStore } from "../../apps/desktop/ui/src/research/store";
import type { ResearchApi } from "../../apps/desktop/ui/src/research/api";
import { defaultLayout, type CardView, type Group, type Layout } from "../../apps/desktop/ui/src/research/types";
import { testCard } from "../../apps/desktop/ui/src/research/testing/cards";
import { ResearchView } from "../../apps/desktop/ui/src/research/views/ResearchView";

await fontsLoaded;

// Preview pictures as a board has them: a fetched page's picture of the size pages publish, and a
// PDF's first page as the store renders it (480 wide). Link and PDF cards, half the board, show one.
async function picture(width: number, height: number, hue: number): Promise<Blob> {
  const canvas = document.createElement("canvas");
  [canvas.width, canvas.height] = [width, height];
  const context = canvas.getContext("2d")!;
  const fill = context.createLinearGradient(0, 0, width, height);
  fill.addColorStop(0, `hsl(${hue} 45% 70%)`);
  fill.addColorStop(1, `hsl(${hue + 60} 40% 35%)`);
  context.fillStyle = fill;
  context.fillRect(0, 0, width, height);
  context.fillStyle = "rgba(255, 255, 255, 0.85)";
  context.font = `${Math.round(width / 24)}px sans-serif`;
  for (let line = 1; line * width / 16 < height; line++) context.fillText("A preview picture with some words on it", width / 20, (line * width) / 16);
  return new Promise((resolve) => canvas.toBlob((blob) => resolve(blob!), "image/png"));
}
const pagePicture = await picture(1200, 630, 200);
const pdfPage = await picture(480, 621, 30);

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(() => resolve(performance.now())));
const percentile = (values: number[], p: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))]!;

function board(count: number): { cards: CardView[]; layout: Layout } {
  const layout = defaultLayout();
  const cards: CardView[] = [];
  for (let i = 0; i < count; i++) {
    const id = `c${String(i).padStart(4, "0")}`;
    const kind = (["note", "link", "quote", "pdf"] as const)[i % 4]!;
    cards.push(
      testCard({
        id,
        kind,
        title: kind === "note" ? null : `Card number ${i} about a topic`,
        note: kind === "note" ? `A note of card ${i}` : "",
        quote: kind === "quote" ? `Quoted passage ${i}` : null,
        url: kind === "link" ? `https://site${i % 50}.org/p/${i}` : null,
        image: kind === "link" ? `files/${id}-preview.png` : null,
        fetched: kind === "link" ? "2024-05-01T00:00:00Z" : null,
        file: kind === "pdf" ? `files/${id}-paper.pdf` : null,
        created: new Date(Date.UTC(2024, 0, 1, 0, i)).toISOString().replace(/\.\d{3}Z$/, "Z"),
      }),
    );
    layout.cards[id] = { x: (i % 50) * 248, y: Math.floor(i / 50) * 260 };
  }
  const groups: Group[] = [];
  for (let g = 0; g < 40 && g * 50 + 10 <= count; g++) {
    const members: string[] = [];
    for (let k = 0; k < 10; k++) members.push(cards[g * 50 + k]!.id);
    groups.push({ id: `g${g}`, name: `Group ${g}`, cards: members, named: true, arranged: true });
  }
  layout.groups = groups;
  return { cards, layout };
}

function fakeApi(data: { cards: CardView[]; layout: Layout }): ResearchApi {
  const api = {
    load: async () => ({ exists: true, cards: data.cards, layout: structuredClone(data.layout), problems: [] }),
    saveLayout: async () => null,
    save: async (_p: string, path: string, card: object) => ({ ...(card as CardView), path, page: null, fileSize: null }),
    readFile: async (_p: string, path: string) => (path.endsWith(".png") ? pagePicture.arrayBuffer() : new ArrayBuffer(8)),
  };
  return api as unknown as ResearchApi;
}

async function until(check: () => boolean): Promise<void> {
  while (!check()) await frame();
}

async function open(count: number, prepare?: (store: ResearchStore) => void): Promise<{ ms: number; root: ReturnType<typeof createRoot>; store: ResearchStore }> {
  const element = document.getElementById("root")!;
  const start = performance.now();
  const store = new ResearchStore("/bench", { api: fakeApi(board(count)), autoFetch: false, layoutDelay: 1e9, viewDelay: 1e9, renderFirstPage: async () => pdfPage });
  prepare?.(store);
  await store.load();
  const root = createRoot(element);
  root.render(<ResearchView store={store} title="Bench" />);
  await until(() => element.querySelectorAll(count ? ".board-cards li" : ".board-canvas").length > 0);
  await frame();
  const ms = performance.now() - start;
  // The drawn cards' pictures are shown before any gesture is timed (5 s at most).
  const shown = () => [...element.querySelectorAll<HTMLElement>(".board-cards .thumb")].every((thumb) => thumb.querySelector<HTMLImageElement>("img")?.complete);
  for (const end = performance.now() + 5000; performance.now() < end && !shown(); ) await frame();
  return { ms, root, store };
}

// Frame intervals while `step(i)` runs once per frame.
async function frames(n: number, step: (i: number) => void): Promise<number[]> {
  const out: number[] = [];
  let last = await frame();
  for (let i = 0; i < n; i++) {
    step(i);
    const now = await frame();
    out.push(now - last);
    last = now;
  }
  return out;
}

declare global {
  interface Window {
    runBoardBench(count: number, probe?: string): Promise<unknown>;
  }
}

const stage = (name: string) => void ((window as unknown as { benchStage: string }).benchStage = name);

const wheelEvent = (ctrlKey: boolean, i: number) =>
  new WheelEvent("wheel", { deltaX: ctrlKey ? 0 : 7, deltaY: ctrlKey ? (i % 60 < 30 ? 4 : -4) : 11, ctrlKey, clientX: 500, clientY: 400, bubbles: true, cancelable: true });

// Where a wheel frame's time goes: the script and render (flushed at once), the style and
// layout it leaves (forced), and the rest of the frame (paint, compositing, waiting).
// A pointer move's render runs in a task of React's scheduler after the event (not flushed by
// flushSync), so its probe waits for a task queued behind that one.
const nextTask = () => new Promise<void>((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve();
  channel.port2.postMessage(0);
});

async function probeFrames(step: (i: number) => void, scheduled = false) {
  const parts = { script: [] as number[], layout: [] as number[], rest: [] as number[], event: [] as number[] };
  let last = await frame();
  for (let i = 0; i < 120; i++) {
    const t0 = performance.now();
    flushSync(() => step(i));
    const te = performance.now();
    if (scheduled) await nextTask();
    const t1 = performance.now();
    if (scheduled) parts.event.push(te - t0);
    void document.body.offsetHeight;
    const t2 = performance.now();
    const now = await frame();
    parts.script.push(t1 - t0);
    parts.layout.push(t2 - t1);
    parts.rest.push(now - last - (t2 - t0));
    last = now;
  }
  return Object.fromEntries(Object.entries(parts).filter(([, v]) => v.length > 0).map(([k, v]) => [k, { p50: percentile(v, 0.5), p95: percentile(v, 0.95) }]));
}

// Style variants of the drawn board, alternated in rounds within one run so that a drift of the
// machine's load falls on all of them alike: each round runs one zoom cycle (in and out again)
// and a stretch of panning back and forth under each variant. A variant is CSS laid over the
// board's own; each one leaves out one part of the themed drawing, to show what that part costs
// a frame.
const CARD_LAYERS =
  ".card-title, .card-quote, .card-note-text { display: -webkit-box; -webkit-box-orient: vertical; overflow: hidden; } .card-kind, .card-meta { overflow-x: clip; } " +
  ".card .card-menu { position: absolute !important; top: 6px; right: 6px; z-index: 2; width: 26px; height: 26px; margin: 0; opacity: 0; } " +
  ".card-meta::after { content: ''; position: absolute; width: 1px; height: 1px; overflow: hidden; clip-path: inset(50%); }";
const VARIANTS: Record<string, string> = {
  base: "",
  "no grid": ".board-grid { display: none; }",
  "no group fill": ".group-frame { background: none; }",
  "no card background": ".card { background: none; }",
  "no borders": ".card, .group-frame, .group-pill { border-color: transparent; }",
  "no text": ".card-body, .card-badge, .thumb-label, .group-pill { visibility: hidden; }",
  "clipped lines and a positioned menu": CARD_LAYERS,
};
// The card's boxes positioned and its picture area clipped as they were (each a layer of its own).
const POSITIONED_BOXES =
  ".card { position: relative; } .card-hit { position: absolute; inset: 0; z-index: 1; } .card .thumb { position: relative; overflow: hidden; } .card .thumb img { position: absolute; inset: 0; }";
// BOARD_PROBE=layers: the cards as drawn against cards with the layers they had (their boxes
// positioned; further, every text line clipped, the menu button positioned, a positioned hidden
// line), alternated over more rounds.
const LAYER_VARIANTS: Record<string, string> = { "as drawn": "", "with positioned boxes": POSITIONED_BOXES, "with their old layers": POSITIONED_BOXES + CARD_LAYERS };
// BOARD_PROBE=edges: the card's rounded corners, its picture's clip, its background and the pill's
// border each left out, and the board's layers promoted at rest.
const EDGE_VARIANTS: Record<string, string> = {
  base: "",
  "square corners": ".card, .card .thumb { border-radius: 0; }",
  "square card only": ".card { border-radius: 0; }",
  "thumb unclipped": ".card .thumb { overflow: visible; }",
  "no card background": ".card { background: none; }",
  "no pill border": ".group-pill { border-color: transparent; }",
  "promoted at rest": ".board-layer, .board-zoom { will-change: transform; }",
};
// BOARD_PROBE=promoted: each of the layers a wheel gesture promotes left flat in turn, and the
// scaling layer's content hidden or gone (what the cards and frames it holds cost a wheel frame).
const PROMOTED_VARIANTS: Record<string, string> = {
  base: "",
  "outer layer promoted": ".board-canvas.wheel-panning .board-layer, .board-canvas.wheel-zooming .board-layer { will-change: transform; }",
  "inner layer flat": ".board-canvas .board-zoom { will-change: auto !important; }",
  "grid flat": ".board-canvas .board-grid { will-change: auto !important; }",
  "board layer hidden": ".board-zoom { visibility: hidden; }",
  "no board layer": ".board-layer { display: none; }",
  "no grid": ".board-grid { display: none; }",
  "grid opaque": ".board-grid { background-color: var(--bg); }",
};
// BOARD_PROBE=grid: the dot grid's layer drawn over the board's backdrop colour (opaque) against
// the grid as drawn, alternated over more rounds.
const GRID_VARIANTS: Record<string, string> = {
  base: "",
  "grid in the board layer": ".board-grid { display: none; } .board-layer::before { content: ''; position: absolute; left: -30000px; top: -30000px; width: 60000px; height: 60000px; background: var(--bg) radial-gradient(circle, var(--border) 1px, transparent 1.2px); background-size: 22px 22px; }",
  "no grid": ".board-grid { display: none; }",
};
async function probeVariants(canvas: HTMLElement, VARIANTS: Record<string, string>, rounds = 2) {
  // Zoom cycles as the bench's; pans back and forth over the same stretch of the board.
  const wheel = (ctrlKey: boolean, i: number) =>
    canvas.dispatchEvent(new WheelEvent("wheel", { deltaX: ctrlKey ? 0 : i % 60 < 30 ? 7 : -7, deltaY: ctrlKey ? (i % 60 < 30 ? 4 : -4) : i % 60 < 30 ? 11 : -11, ctrlKey, clientX: 500, clientY: 400, bubbles: true, cancelable: true }));
  const style = document.createElement("style");
  document.head.append(style);
  const out: Record<string, { zoom: number[]; pan: number[] }> = {};
  for (const name of Object.keys(VARIANTS)) out[name] = { zoom: [], pan: [] };
  // The main thread's share of a step: the event and the style and layout it leaves, forced at once.
  const work: Record<string, number[]> = {};
  const timed = (name: string, step: () => void) => {
    const t0 = performance.now();
    step();
    void document.body.offsetHeight;
    (work[name] ??= []).push(performance.now() - t0);
  };
  for (let round = 0; round < rounds; round++) {
    for (const [name, css] of Object.entries(VARIANTS)) {
      style.textContent = css;
      await frames(2, () => undefined);
      out[name]!.zoom.push(...(await frames(60, (i) => timed(`${name} zoom`, () => wheel(true, i)))));
    }
  }
  for (let round = 0; round < rounds; round++) {
    for (const [name, css] of Object.entries(VARIANTS)) {
      style.textContent = css;
      await frames(2, () => undefined);
      out[name]!.pan.push(...(await frames(60, (i) => timed(`${name} pan`, () => wheel(false, i)))));
    }
  }
  style.remove();
  const summary = (v: number[]) => ({ p50: percentile(v, 0.5), p95: percentile(v, 0.95) });
  const mean = (v: number[]) => v.reduce((a, b) => a + b, 0) / v.length;
  return Object.fromEntries(
    Object.entries(out).map(([name, v]) => [
      `variant ${name}`,
      {
        zoom: summary(v.zoom),
        "zoom mean (both)": { p50: mean(v.zoom), p95: mean(v.zoom) },
        pan: summary(v.pan),
        "pan mean (both)": { p50: mean(v.pan), p95: mean(v.pan) },
        "zoom event, style and layout": summary(work[`${name} zoom`]!),
        "pan event, style and layout": summary(work[`${name} pan`]!),
      },
    ]),
  );
}


// BOARD_PROBE=frames: the bench's wheel and drag frames, each with what it did: React commits,
// cards mounted or unmounted, grid repaints (its tiles' size or spacing written), its step's time,
// and (given `blank`) the cards under the view that had no element as the frame began.
async function probeStepFrames(canvas: HTMLElement, n: number, run: (i: number) => void, blank?: () => number) {
  const grid = canvas.querySelector<HTMLElement>(".board-grid")!;
  let records: MutationRecord[] = [];
  const observer = new MutationObserver((list) => void records.push(...list));
  observer.observe(canvas, { subtree: true, childList: true, attributes: true });
  const changes = new Map<string, number>();
  const rows: { ms: number; step: number; commits: number; mounts: number; drawn: number; grid: number; attrs: number; blank: number }[] = [];
  const gridKey = () => `${grid.style.width} ${grid.style.height} ${grid.style.backgroundSize}`;
  let last = await frame();
  records = [];
  for (let i = 0; i < n; i++) {
    const c0 = commits.count;
    const g0 = gridKey();
    const n0 = canvas.querySelectorAll(".board-cards > li").length;
    const t0 = performance.now();
    run(i);
    const step = performance.now() - t0;
    const now = await frame();
    const missing = blank?.() ?? 0;
    records.push(...observer.takeRecords());
    const mounts = records.filter((r) => r.type === "childList").reduce((n, r) => n + r.addedNodes.length + r.removedNodes.length, 0);
    for (const r of records) {
      const where = r.target instanceof Element ? r.target.className || r.target.tagName : r.target.parentElement?.className ?? "text";
      const what = r.type === "childList" ? `${where} +${[...r.addedNodes].map((n) => (n.textContent ?? "").slice(0, 20)).join("|")}` : `${where} @${r.attributeName}`;
      changes.set(what, (changes.get(what) ?? 0) + 1);
    }
    rows.push({ ms: now - last, step, commits: commits.count - c0, mounts, drawn: canvas.querySelectorAll(".board-cards > li").length - n0, grid: gridKey() !== g0 ? 1 : 0, attrs: records.filter((r) => r.type === "attributes").length, blank: missing });
    last = now;
    records = [];
  }
  observer.disconnect();
  const slow = rows.map((r, i) => ({ i, ...r })).filter((r) => r.ms > 20);
  const sum = (k: keyof (typeof rows)[0], list = rows) => list.reduce((n, r) => n + (r[k] as number), 0);
  const p95 = percentile(rows.map((r) => r.ms), 0.95);
  return {
    p95,
    totals: { commits: sum("commits"), mounts: sum("mounts"), grid: sum("grid"), frames: rows.length, slow: slow.length, slowWithCommit: slow.filter((r) => r.commits).length, slowWithGrid: slow.filter((r) => r.grid).length, slowWithMount: slow.filter((r) => r.mounts).length, framesWithBlank: rows.filter((r) => r.blank).length, ...gridShare(rows) },
    changes: [...changes].sort((a, b) => b[1] - a[1]).slice(0, 10).map(([k, n]) => `${n}x ${k}`).join("; "),
    slow: slow.map((r) => `#${r.i} ${r.ms.toFixed(0)}ms step ${r.step.toFixed(1)} c${r.commits} m${r.mounts} d${r.drawn} g${r.grid} a${r.attrs}${r.blank ? ` blank ${r.blank}` : ""}`).join("; "),
  };
}

// The frames that paint the dot grid again against the others of the same gesture (their mean
// and median), which a drift of the machine's load falls on alike.
function gridShare(rows: { ms: number; grid: number }[]) {
  const mean = (v: number[]) => (v.length ? Number((v.reduce((a, b) => a + b, 0) / v.length).toFixed(1)) : 0);
  const [painted, moved] = [rows.filter((r) => r.grid).map((r) => r.ms), rows.filter((r) => !r.grid).map((r) => r.ms)];
  return { gridFrameMean: mean(painted), gridFrameMedian: painted.length ? percentile(painted, 0.5) : 0, otherFrameMean: mean(moved), otherFrameMedian: percentile(moved, 0.5) };
}

// The cards under the view (as the board layers' transforms place it, which the frame paints)
// with no element drawn, each taken no taller than the shortest card.
function blankCards(canvas: HTMLElement, store: ResearchStore): number {
  const [tx, ty] = (/translate\((.+)px, (.+)px\)/.exec(canvas.querySelector<HTMLElement>(".board-layer")!.style.transform)?.slice(1) ?? ["0", "0"]).map(Number) as [number, number];
  const zoom = Number(/scale\((.+)\)/.exec(canvas.querySelector<HTMLElement>(".board-zoom")!.style.transform)?.[1] ?? 1);
  const [x, y] = [-tx / zoom, -ty / zoom];
  const view = { x: x + 2 / zoom, y: y + 2 / zoom, right: x + (canvas.clientWidth - 2) / zoom, bottom: y + (canvas.clientHeight - 2) / zoom };
  const drawn = new Set<string>();
  for (const element of canvas.querySelectorAll<HTMLElement>(".board-cards > li")) if (!element.hidden) drawn.add(element.dataset.measure!);
  let missing = 0;
  for (const [id, p] of Object.entries(store.layout.cards)) {
    if (p.x < view.right && p.x + 224 > view.x && p.y < view.bottom && p.y + 96 > view.y && !drawn.has(id)) missing++;
  }
  return missing;
}

// The board as drawn at one camera and theme, for comparing screenshots of the page; `wheeling`
// draws it as it is while a wheel gesture runs.
let shown: { root: ReturnType<typeof createRoot>; store: ResearchStore } | null = null;
(window as unknown as { showBoard: (zoom: number, theme: string, wheeling?: boolean) => Promise<boolean> }).showBoard = async (zoom, theme, wheeling = false) => {
  shown?.root.unmount();
  shown?.store.dispose();
  document.documentElement.dataset.theme = theme;
  const data = board(2000);
  data.layout.view = { mode: "canvas", x: 37, y: 23, zoom };
  const element = document.getElementById("root")!;
  const store = new ResearchStore("/bench", { api: fakeApi(data), autoFetch: false, layoutDelay: 1e9, viewDelay: 1e9, renderFirstPage: async () => pdfPage });
  await store.load();
  const root = createRoot(element);
  root.render(<ResearchView store={store} title="Bench" />);
  shown = { root, store };
  await until(() => element.querySelectorAll(".board-cards li").length > 0);
  for (let i = 0; i < 30; i++) await frame();
  if (wheeling) document.querySelector(".board-canvas")!.classList.add("wheel-panning");
  for (let i = 0; i < 10; i++) await frame();
  return true;
};

// A wheel comes with the pointer over the board: it moves there first, and rests for half a second.
async function pointerOver(canvas: HTMLElement) {
  canvas.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, pointerId: 1, pointerType: "mouse", clientX: 500, clientY: 400 }));
  await frames(30, () => undefined);
}

// BOARD_PROBE=pictures: the board with its previews drawn at the size cards show them against the
// previews as stored (scaled by the engine on every paint), alternated over rounds in one run.
async function probePictures(count: number) {
  const variants: Record<string, ((store: ResearchStore) => void) | undefined> = {
    "previews at their size": undefined,
    "previews as stored": (store) => void (store.thumbnailUrl = (path, version) => store.imageUrl(path, version)),
  };
  const out: Record<string, { pan: number[]; zoom: number[]; drag: number[] }> = {};
  for (let round = 0; round < 4; round++) {
    for (const [name, prepare] of Object.entries(variants)) {
      const opened = await open(count, prepare);
      const canvas = document.querySelector<HTMLElement>(".board-canvas")!;
      await pointerOver(canvas);
      const v = (out[name] ??= { pan: [], zoom: [], drag: [] });
      v.pan.push(...(await frames(150, (i) => canvas.dispatchEvent(wheelEvent(false, i)))));
      await new Promise((resolve) => setTimeout(resolve, 400));
      v.zoom.push(...(await frames(150, (i) => canvas.dispatchEvent(wheelEvent(true, i)))));
      await new Promise((resolve) => setTimeout(resolve, 400));
      const first = document.querySelector<HTMLElement>(".board-cards button[data-card]")!;
      const box = first.getBoundingClientRect();
      const at = { x: box.left + 30, y: box.top + 30 };
      first.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, pointerId: 7, clientX: at.x, clientY: at.y }));
      v.drag.push(...(await frames(60, (i) => first.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, pointerId: 7, clientX: at.x + i * 2, clientY: at.y + i })))));
      first.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, pointerId: 7, clientX: at.x + 120, clientY: at.y + 60 }));
      opened.root.unmount();
      opened.store.dispose();
    }
  }
  const summary = (values: number[]) => ({ p50: percentile(values, 0.5), p95: percentile(values, 0.95) });
  return Object.fromEntries(Object.entries(out).map(([name, v]) => [name, { pan: summary(v.pan), zoom: summary(v.zoom), drag: summary(v.drag) }]));
}

// BOARD_PROBE=start: wheel gestures begun with the pointer resting over the board (its layers
// promoted while it is there) against gestures begun with those layers flat until the wheel
// promotes them, alternated over rounds: the first frames of each gesture, and all of them.
async function probeGestureStart(count: number) {
  const opened = await open(count);
  const canvas = document.querySelector<HTMLElement>(".board-canvas")!;
  const style = document.createElement("style");
  document.head.append(style);
  const flat = ".board-canvas.pointer-over:not(.wheel-panning):not(.wheel-zooming) .board-layer, .board-canvas.pointer-over:not(.wheel-panning):not(.wheel-zooming) .board-grid { will-change: auto; }";
  const out: Record<string, Record<string, number[]>> = {};
  for (let round = 0; round < 8; round++) {
    for (const [name, css] of Object.entries({ "pointer over the board, layers promoted": "", "layers flat until the wheel": flat })) {
      style.textContent = css;
      const v = (out[name] ??= { "pan first 5": [], "zoom first 5": [], pan: [], zoom: [] });
      for (const zoom of [false, true]) {
        // The last gesture ends (160 ms) and the board rests with the pointer over it.
        await new Promise((resolve) => setTimeout(resolve, 400));
        await pointerOver(canvas);
        const back = round % 2 ? -1 : 1;
        const f = await frames(40, (i) => canvas.dispatchEvent(new WheelEvent("wheel", { deltaX: zoom ? 0 : 7 * back, deltaY: zoom ? (i < 20 ? 4 : -4) : 11 * back, ctrlKey: zoom, clientX: 500, clientY: 400, bubbles: true, cancelable: true })));
        v[zoom ? "zoom first 5" : "pan first 5"]!.push(...f.slice(0, 5));
        v[zoom ? "zoom" : "pan"]!.push(...f);
      }
    }
  }
  style.remove();
  opened.root.unmount();
  opened.store.dispose();
  const mean = (values: number[]) => values.reduce((a, b) => a + b, 0) / values.length;
  return Object.fromEntries(Object.entries(out).map(([name, v]) => [name, Object.fromEntries(Object.entries(v).map(([k, values]) => [k, { p50: mean(values), p95: percentile(values, 0.95) }]))]));
}

// BOARD_PROBE=dots: the dot grid painted again on every frame (its tiles' offset moved by a pixel),
// drawn as the radial gradient it is against the same dots as a picture tiled, alternated over
// rounds: what one repaint of the grid costs a frame.
async function probeDots(canvas: HTMLElement) {
  const grid = canvas.querySelector<HTMLElement>(".board-grid")!;
  const color = getComputedStyle(document.documentElement).getPropertyValue("--border").trim();
  const dot = document.createElement("canvas");
  dot.width = dot.height = 22;
  const context = dot.getContext("2d")!;
  context.fillStyle = color;
  context.beginPath();
  context.arc(11, 11, 1.1, 0, 2 * Math.PI);
  context.fill();
  const svg = `url("data:image/svg+xml,${encodeURIComponent(`<svg xmlns='http://www.w3.org/2000/svg' width='22' height='22'><circle cx='11' cy='11' r='1.1' fill='${color}'/></svg>`)}")`;
  const variants: Record<string, string> = { gradient: "", "svg dot": `.board-grid { background-image: ${svg} !important; }`, "png dot": `.board-grid { background-image: url(${dot.toDataURL()}) !important; }`, "no grid": ".board-grid { background-image: none !important; }" };
  const style = document.createElement("style");
  document.head.append(style);
  const out: Record<string, number[]> = {};
  let shift = 0;
  for (let round = 0; round < 8; round++) {
    for (const [name, css] of Object.entries(variants)) {
      style.textContent = css;
      await frames(3, () => undefined);
      (out[name] ??= []).push(...(await frames(30, () => void (grid.style.backgroundPosition = `${++shift % 22}px ${shift % 22}px`))));
    }
  }
  style.remove();
  const mean = (v: number[]) => v.reduce((a, b) => a + b, 0) / v.length;
  return Object.fromEntries(Object.entries(out).map(([name, v]) => [`grid painted each frame, ${name}`, { frame: { p50: percentile(v, 0.5), p95: percentile(v, 0.95) }, "frame mean": { p50: mean(v), p95: mean(v) } }]));
}

window.runBoardBench = async (count, probe = "") => {
  if (probe === "pictures") return { probe: await probePictures(count) };
  if (probe === "start") return { probe: await probeGestureStart(count) };
  stage("idle");
  // The page's own start-up work is over before the idle frames are counted.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const idle = await frames(300, () => undefined);
  stage("open empty");
  const empty = await open(0);
  // The floors of moving frames: the same wheel panning and zooming over an empty board, where
  // a frame moves nothing but the camera and the dot grid.
  const emptyCanvas = document.querySelector<HTMLElement>(".board-canvas")!;
  const panFloor = await frames(300, (i) => emptyCanvas.dispatchEvent(wheelEvent(false, i)));
  const zoomFloor = await frames(300, (i) => emptyCanvas.dispatchEvent(wheelEvent(true, i)));
  empty.root.unmount();
  stage("open");
  const opened = await open(count);
  const canvas = document.querySelector<HTMLElement>(".board-canvas")!;
  const drawn = document.querySelectorAll(".board-cards li").length;
  const wheel = (ctrlKey: boolean, i: number) => canvas.dispatchEvent(wheelEvent(ctrlKey, i));
  // A press on the first drawn card, its moves one per frame, and its release.
  const startDrag = () => {
    const first = document.querySelector<HTMLElement>(".board-cards button[data-card]")!;
    const box = first.getBoundingClientRect();
    const at = { x: box.left + 30, y: box.top + 30 };
    first.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, pointerId: 7, clientX: at.x, clientY: at.y }));
    return {
      move: (i: number) => void first.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, pointerId: 7, clientX: at.x + i * 2, clientY: at.y + i })),
      up: () => void first.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, pointerId: 7, clientX: at.x + 240, clientY: at.y + 120 })),
    };
  };
  if (probe === "dots") {
    await pointerOver(canvas);
    const dots = await probeDots(canvas);
    opened.root.unmount();
    opened.store.dispose();
    return { probe: dots };
  }
  if (probe === "drag") {
    // Card drags under each drawing of the dragged card, in turns with the open board's idle
    // frames of the same run: 40 moves a drag, back and forth.
    const style = document.createElement("style");
    document.head.append(style);
    const variants: Record<string, string> = { "as drawn": "", "dragged card promoted": ".board-card.dragging { will-change: transform; }", "dragged card opaque": ".board-card.dragging { opacity: 1; }" };
    const out: Record<string, number[]> = { idle: [] };
    for (let round = 0; round < 8; round++) {
      for (const [name, css] of Object.entries(variants)) {
        style.textContent = css;
        await pointerOver(canvas);
        out.idle!.push(...(await frames(20, () => undefined)));
        const first = document.querySelector<HTMLElement>(".board-cards button[data-card]")!;
        const box = first.getBoundingClientRect();
        const at = { x: box.left + 30, y: box.top + 30 };
        const way = round % 2 ? -1 : 1;
        first.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, pointerId: 7, clientX: at.x, clientY: at.y }));
        (out[name] ??= []).push(...(await frames(40, (i) => void first.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, pointerId: 7, clientX: at.x + way * i * 2, clientY: at.y + way * i })))));
        first.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, pointerId: 7, clientX: at.x + way * 80, clientY: at.y + way * 40 }));
        await new Promise((resolve) => setTimeout(resolve, 300));
      }
    }
    style.remove();
    opened.root.unmount();
    opened.store.dispose();
    const mean = (v: number[]) => v.reduce((a, b) => a + b, 0) / v.length;
    return { probe: Object.fromEntries(Object.entries(out).map(([name, v]) => [name, { frame: { p50: percentile(v, 0.5), p95: percentile(v, 0.95) }, "frame mean": { p50: mean(v), p95: mean(v) }, "first 5 mean": { p50: mean(v.filter((_, i) => i % 40 < 5)), p95: mean(v.filter((_, i) => i % 40 < 5)) } }])) };
  }
  if (probe === "frames") {
    await pointerOver(canvas);
    const pan = await probeStepFrames(canvas, 300, (i) => wheel(false, i), () => blankCards(canvas, opened.store));
    await new Promise((resolve) => setTimeout(resolve, 400));
    const zoom = await probeStepFrames(canvas, 300, (i) => wheel(true, i));
    await new Promise((resolve) => setTimeout(resolve, 400));
    const dragging = startDrag();
    const drag = await probeStepFrames(canvas, 120, dragging.move);
    dragging.up();
    await new Promise((resolve) => setTimeout(resolve, 400));
    // The style and layout one write of each kind a zoom step makes leaves, forced at once.
    const layer = canvas.querySelector<HTMLElement>(".board-layer")!;
    const inner = canvas.querySelector<HTMLElement>(".board-zoom")!;
    const gridElement = canvas.querySelector<HTMLElement>(".board-grid")!;
    const percent = [...document.querySelectorAll<HTMLElement>("button, span, output")].find((e) => /^\d+%$/.test(e.textContent ?? ""));
    const writes: Record<string, (i: number) => void> = {
      "board-layer transform": (i) => void (layer.style.transform = `translate(${-i}px, ${-i}px)`),
      "board-zoom transform": (i) => void (inner.style.transform = `scale(${1 - i / 1000})`),
      "grid transform": (i) => void (gridElement.style.transform = `translate(${-i % 20}px, 0px) scale(${1 - i / 1000})`),
      "zoom percent text": (i) => void (percent && (percent.textContent = `${100 - (i % 50)}%`)),
    };
    const writeCosts: Record<string, { p50: number; p95: number }> = {};
    const css = document.createElement("style");
    document.head.append(css);
    const cssVariants: Record<string, string> = {
      "": "",
      "no cards; ": ".board-cards { display: none; }",
      "layers promoted; ": ".board-layer, .board-zoom { will-change: transform; }",
      "promoted, card list promoted; ": ".board-layer, .board-zoom, .board-cards { will-change: transform; }",
      "promoted, cards paint-contained; ": ".board-layer, .board-zoom { will-change: transform; } .board-card { contain: layout paint style; }",
      "cards paint-contained; ": ".board-card { contain: layout paint style; }",
      "no card text; ": ".card-body, .card-badge, .thumb-label { visibility: hidden; }",
      "promoted, no hit areas; ": ".board-layer, .board-zoom { will-change: transform; } .card-hit { display: none; }",
      "cards with positioned boxes; ": POSITIONED_BOXES,
    };
    for (const [variant, rule] of Object.entries(cssVariants)) {
    css.textContent = rule;
    await frame();
    await frame();
    for (const [name0, write] of Object.entries(writes)) {
      const name = variant + name0;
      if (variant && name0 !== "board-layer transform") continue;
      const times: number[] = [];
      for (let i = 0; i < 60; i++) {
        const t0 = performance.now();
        write(i);
        void document.body.offsetHeight;
        times.push(performance.now() - t0);
        await frame();
      }
      writeCosts[name] = { p50: percentile(times, 0.5), p95: percentile(times, 0.95) };
    }
    }
    css.remove();
    (zoom as Record<string, unknown>).writes = JSON.stringify(writeCosts);
    opened.root.unmount();
    opened.store.dispose();
    return { frames: { pan, zoom, drag } };
  }
  if (probe) {
    await pointerOver(canvas);
    const pan = await probeFrames((i) => wheel(false, i));
    await new Promise((resolve) => setTimeout(resolve, 400));
    const zoom = await probeFrames((i) => wheel(true, i));
    await new Promise((resolve) => setTimeout(resolve, 400));
    const end = startDrag();
    const drag = await probeFrames(end.move, true);
    end.up();
    await new Promise((resolve) => setTimeout(resolve, 400));
    const variants =
      probe === "grid" ? await probeVariants(canvas, GRID_VARIANTS, 10) : probe === "layers" ? await probeVariants(canvas, LAYER_VARIANTS, 8) : probe === "promoted" ? await probeVariants(canvas, PROMOTED_VARIANTS, 4) : await probeVariants(canvas, probe === "edges" ? EDGE_VARIANTS : VARIANTS);
    opened.root.unmount();
    opened.store.dispose();
    return { probe: { pan, zoom, drag, ...variants } };
  }
  stage("pan");
  await pointerOver(canvas);
  const pan = await frames(300, (i) => wheel(false, i));
  const zoom = await frames(300, (i) => wheel(true, i));
  // The drag starts on a board at rest: the zoom gesture has ended (160 ms after its last wheel)
  // and the cards it brought near the view are drawn, so that its frames are the drag's own.
  stage("drag");
  await new Promise((resolve) => setTimeout(resolve, 400));
  for (let held = 0, n = -1, end = performance.now() + 3000; held < 10 && performance.now() < end; ) {
    await frame();
    const now = document.querySelectorAll(".board-cards li").length;
    [held, n] = [now === n ? held + 1 : 0, now];
  }
  const dragging = startDrag();
  const drag = await frames(120, dragging.move);
  dragging.up();
  await frame();
  // A zoom gesture out to 30 % and what follows once the wheel rests: the frames until every
  // card near the new view is drawn (a zoom holds the drawn cards until then).
  stage("settle");
  const cards = () => document.querySelectorAll(".board-cards li").length;
  await frames(30, () => canvas.dispatchEvent(new WheelEvent("wheel", { deltaY: 4, ctrlKey: true, clientX: 500, clientY: 400, bubbles: true, cancelable: true })));
  const settleStart = performance.now();
  const settleFrames: number[] = [];
  let last = await frame();
  let shown = cards();
  let changed = settleStart;
  let viewDrawn = 0;
  // Done once the drawn count has held for 40 frames (well past the end of the gesture).
  while (last - changed < 40 * 16.7 && last - settleStart < 8000) {
    const now = await frame();
    settleFrames.push(now - last);
    last = now;
    if (cards() !== shown) [shown, changed] = [cards(), now];
    if (!viewDrawn && changed === now) viewDrawn = now - settleStart;
  }
  const settled = { longest: Math.max(...settleFrames), first: viewDrawn, all: changed - settleStart, cards: shown };
  stage("graph");
  const graphStart = performance.now();
  [...document.querySelectorAll<HTMLButtonElement>(".research-toolbar button")].find((b) => b.textContent === "Graph")!.click();
  await until(() => document.querySelectorAll(".graph-node").length > 0);
  await frame();
  const graph = performance.now() - graphStart;
  opened.root.unmount();
  opened.store.dispose();
  const summary = (values: number[]) => ({ p50: percentile(values, 0.5), p95: percentile(values, 0.95), max: Math.max(...values), over50: values.filter((v) => v > 50).length });
  return { count, drawn, open: opened.ms, openFloor: empty.ms, idle: summary(idle), panFloor: summary(panFloor), zoomFloor: summary(zoomFloor), pan: summary(pan), zoom: summary(zoom), drag: summary(drag), settled, graph };
};
