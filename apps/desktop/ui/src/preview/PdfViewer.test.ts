import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SearchStatus } from "./find";

// A stand-in for pdf.js: documents are lists of pages, each with a size, a drawing (its
// operator list) and its text items. Rendering resolves at once unless a test holds it.
interface FakePage {
  width: number;
  height: number;
  ops?: number[];
  text?: string[];
  /** Addresses of link annotations. */
  links?: string[];
  /** Until this settles, the page isn't handed over. */
  held?: Promise<void>;
  /** Until this settles, the page's drawing goes on (unless cancelled). */
  drawing?: Promise<void>;
}

const { Cancelled } = vi.hoisted(() => ({ Cancelled: class extends Error {} }));

const OPS = { setFont: 1, showText: 2, paintImageXObject: 3 };
const destroyed: FakeDoc[] = [];
let renders = 0;
let cancels = 0;
/** Page numbers whose cached drawing the viewer handed back, in order. */
const cleaned: number[] = [];

class FakeDoc {
  constructor(readonly pages: FakePage[]) {}
  get numPages() {
    return this.pages.length;
  }
  async getPage(n: number) {
    const spec = this.pages[n - 1]!;
    if (spec.held) await spec.held;
    return {
      view: [0, 0, spec.width, spec.height],
      rotate: 0,
      userUnit: 1,
      commonObjs: { has: () => false, get: () => null },
      getViewport: ({ scale }: { scale: number }) => ({
        width: spec.width * scale,
        height: spec.height * scale,
        transform: [scale, 0, 0, -scale, 0, spec.height * scale],
        convertToViewportRectangle: (rect: number[]) => rect,
      }),
      render: () => {
        renders += 1;
        if (!spec.drawing) return { promise: Promise.resolve(), cancel: () => undefined };
        let cancel = () => {};
        const promise = new Promise<void>((resolve, reject) => {
          cancel = () => {
            cancels += 1;
            reject(new Cancelled("cancelled"));
          };
          void spec.drawing!.then(resolve);
        });
        return { promise, cancel };
      },
      cleanup: () => cleaned.push(n),
      getOperatorList: async () => ({ fnArray: spec.ops ?? [OPS.showText], argsArray: (spec.ops ?? [OPS.showText]).map(() => []) }),
      getAnnotations: async () => (spec.links ?? []).map((url) => ({ subtype: "Link", rect: [10, 10, 60, 20], url })),
      streamTextContent: () => {
        const items = (spec.text ?? []).map((str, i) => ({ str, hasEOL: true, width: str.length * 5, transform: [10, 0, 0, 10, 10, spec.height - 20 - i * 20], fontName: "f" }));
        let sent = false;
        return {
          getReader: () => ({
            read: async () => (sent ? { done: true, value: undefined } : ((sent = true), { done: false, value: { items, styles: {} } })),
          }),
        };
      },
    };
  }
  async destroy() {
    destroyed.push(this);
  }
}

const documents = new Map<number, FakeDoc | Error>();
/** Until this settles, the document of that number isn't read. */
const loading = new Map<number, Promise<void>>();
vi.mock("./pdfjs", () => ({
  OPS,
  RenderingCancelledException: Cancelled,
  TextLayer: class {
    render = async () => undefined;
    cancel = () => undefined;
  },
  startWorker: () => null,
  loadPdf: async (bytes: Uint8Array) => {
    await loading.get(bytes[0]!);
    const doc = documents.get(bytes[0]!);
    if (doc instanceof Error) throw doc;
    return doc!;
  },
}));

const { PdfViewer } = await import("./PdfViewer");

function container(width = 660, height = 900) {
  const element = document.createElement("div");
  Object.defineProperty(element, "clientWidth", { get: () => width });
  Object.defineProperty(element, "clientHeight", { get: () => height });
  element.scrollTo = ((options: ScrollToOptions) => {
    if (options.top !== undefined) element.scrollTop = options.top;
  }) as typeof element.scrollTo;
  document.body.append(element);
  return element;
}

const a4 = (extra: Partial<FakePage> = {}): FakePage => ({ width: 612, height: 792, ...extra });
const canvasOf = (element: HTMLElement, page: number) => element.querySelector(`.pdf-layer .pdf-page[data-page="${page}"] canvas`);

beforeEach(() => {
  documents.clear();
  loading.clear();
  cancels = 0;
  destroyed.length = 0;
  cleaned.length = 0;
  renders = 0;
});
afterEach(() => {
  document.body.replaceChildren();
});

describe("opening and replacing documents", () => {
  it("draws the pages near the viewport at the fitted width and reports the zoom", async () => {
    documents.set(1, new FakeDoc([a4(), a4(), a4(), a4()]));
    const onZoom = vi.fn();
    const element = container();
    const viewer = new PdfViewer(element, { onZoom });
    await viewer.open(new Uint8Array([1]));
    expect(viewer.pageCount).toBe(4);
    expect(onZoom).toHaveBeenLastCalledWith(1, { kind: "fit-width" });
    // Pages 1 and 2 meet an 900 px viewport, page 3 is the one after; page 4 stays empty.
    expect([0, 1, 2, 3].map((page) => canvasOf(element, page) !== null)).toEqual([true, true, true, false]);
    expect(element.querySelectorAll(".pdf-layer")).toHaveLength(1);
  });

  it("keeps the canvases of unchanged pages and draws pages with images anew", async () => {
    documents.set(1, new FakeDoc([a4({ ops: [OPS.showText] }), a4({ ops: [OPS.paintImageXObject] })]));
    documents.set(2, new FakeDoc([a4({ ops: [OPS.showText] }), a4({ ops: [OPS.paintImageXObject] })]));
    const element = container();
    const viewer = new PdfViewer(element);
    await viewer.open(new Uint8Array([1]));
    const [text, image] = [canvasOf(element, 0), canvasOf(element, 1)];
    await viewer.open(new Uint8Array([2]));
    expect(canvasOf(element, 0)).toBe(text);
    expect(canvasOf(element, 1)).not.toBe(image);
    expect(destroyed).toEqual([documents.get(1)]);
  });

  it("shows a rebuilt document once the pages in view are drawn, and draws the page after them next", async () => {
    const changed = (extra: Partial<FakePage> = {}) => a4({ ops: [OPS.setFont, OPS.showText], ...extra });
    documents.set(1, new FakeDoc([a4(), a4(), a4(), a4()]));
    let finish = () => {};
    const held = new Promise<void>((resolve) => (finish = resolve));
    documents.set(2, new FakeDoc([changed(), changed(), changed({ drawing: held }), changed()]));
    const element = container();
    const viewer = new PdfViewer(element);
    await viewer.open(new Uint8Array([1]));
    const opening = viewer.open(new Uint8Array([2]));
    await settle();
    // Pages 1 and 2 are in view: the new layout is on screen while page 3 is still drawn.
    const layers = element.querySelectorAll<HTMLElement>(".pdf-layer");
    expect(layers).toHaveLength(1);
    expect(layers[0]!.style.visibility).toBe("");
    expect([0, 1, 2].map((page) => canvasOf(element, page) !== null)).toEqual([true, true, false]);
    expect(destroyed).toEqual([]);
    finish();
    await opening;
    expect(canvasOf(element, 2)).not.toBeNull();
    expect(destroyed).toEqual([documents.get(1)]);
  });

  it("stops drawing a shown page out of the next layout's view so the pages in view are drawn", async () => {
    documents.set(1, new FakeDoc([a4(), a4(), a4({ drawing: new Promise(() => {}) }), a4()]));
    documents.set(2, new FakeDoc([a4({ ops: [OPS.setFont] }), a4({ ops: [OPS.setFont] }), a4(), a4()]));
    const element = container();
    const viewer = new PdfViewer(element);
    const first = viewer.open(new Uint8Array([1]));
    await settle();
    // Page 3 of the first document is still being drawn, after its swap.
    expect(canvasOf(element, 0)).not.toBeNull();
    await viewer.open(new Uint8Array([2]));
    await first;
    expect([0, 1, 2].map((page) => canvasOf(element, page) !== null)).toEqual([true, true, true]);
  });

  it("keeps the reader on the same page at the same fraction when a shorter document arrives", async () => {
    documents.set(1, new FakeDoc([a4(), a4(), a4()]));
    documents.set(2, new FakeDoc([a4(), a4()]));
    const element = container();
    const viewer = new PdfViewer(element);
    await viewer.open(new Uint8Array([1]));
    const third = element.querySelector<HTMLElement>('.pdf-page[data-page="2"]')!;
    element.scrollTop = parseFloat(third.style.top) + 0.25 * parseFloat(third.style.height);
    await viewer.open(new Uint8Array([2]));
    const last = element.querySelector<HTMLElement>('.pdf-layer .pdf-page[data-page="1"]')!;
    expect(element.scrollTop).toBeCloseTo(parseFloat(last.style.top) + 0.25 * parseFloat(last.style.height), 5);
  });

  it("shows only the latest of two opens and destroys the superseded document", async () => {
    documents.set(1, new FakeDoc([a4()]));
    documents.set(2, new FakeDoc([a4(), a4()]));
    const viewer = new PdfViewer(container());
    const first = viewer.open(new Uint8Array([1]));
    const second = viewer.open(new Uint8Array([2]));
    await Promise.all([first, second]);
    expect(viewer.pageCount).toBe(2);
    expect(destroyed).toEqual([documents.get(1)]);
  });

  it("stops drawing a superseded document's page so the next document is drawn", async () => {
    documents.set(1, new FakeDoc([a4({ drawing: new Promise(() => {}) })]));
    documents.set(2, new FakeDoc([a4()]));
    const element = container();
    const viewer = new PdfViewer(element);
    const first = viewer.open(new Uint8Array([1]));
    await settle();
    await viewer.open(new Uint8Array([2]));
    await first;
    expect(canvasOf(element, 0)).not.toBeNull();
    expect(destroyed).toEqual([documents.get(1)]);
  });

  it("stops drawing a layout still being prepared as soon as a newer PDF comes, before that one is read", async () => {
    documents.set(1, new FakeDoc([a4()]));
    documents.set(2, new FakeDoc([a4({ ops: [OPS.setFont], drawing: new Promise(() => {}) })]));
    documents.set(3, new FakeDoc([a4({ ops: [OPS.setFont, OPS.showText] })]));
    let read = () => {};
    loading.set(3, new Promise<void>((resolve) => (read = resolve)));
    const element = container();
    const viewer = new PdfViewer(element);
    await viewer.open(new Uint8Array([1]));
    const second = viewer.open(new Uint8Array([2]));
    await settle();
    const third = viewer.open(new Uint8Array([3]));
    await settle();
    expect(cancels).toBe(1);
    read();
    await Promise.all([second, third]);
    expect(canvasOf(element, 0)).not.toBeNull();
    expect(destroyed).toEqual([documents.get(2), documents.get(1)]);
  });

  it("lets go of a document not shown yet as soon as a newer PDF comes, and of each document once", async () => {
    documents.set(1, new FakeDoc([a4()]));
    documents.set(2, new FakeDoc([a4({ held: new Promise(() => {}) })]));
    documents.set(3, new FakeDoc([a4({ ops: [OPS.setFont] })]));
    let read = () => {};
    loading.set(3, new Promise<void>((resolve) => (read = resolve)));
    const element = container();
    const viewer = new PdfViewer(element);
    await viewer.open(new Uint8Array([1]));
    void viewer.open(new Uint8Array([2]));
    await settle();
    const third = viewer.open(new Uint8Array([3]));
    await settle();
    expect(destroyed).toEqual([documents.get(2)]);
    read();
    await third;
    expect(viewer.pageCount).toBe(1);
    expect(destroyed).toEqual([documents.get(2), documents.get(1)]);
    viewer.destroy();
    expect(destroyed).toEqual([documents.get(2), documents.get(1), documents.get(3)]);
  });

  it("keeps a document on screen whose neighbours are still drawn when a newer PDF comes", async () => {
    documents.set(1, new FakeDoc([a4(), a4(), a4(), a4()]));
    documents.set(2, new FakeDoc([a4({ ops: [OPS.setFont] }), a4({ ops: [OPS.setFont] }), a4({ ops: [OPS.setFont], drawing: new Promise(() => {}) }), a4()]));
    documents.set(3, new FakeDoc([a4(), a4(), a4(), a4()]));
    let read = () => {};
    loading.set(3, new Promise<void>((resolve) => (read = resolve)));
    const element = container();
    const viewer = new PdfViewer(element);
    await viewer.open(new Uint8Array([1]));
    void viewer.open(new Uint8Array([2]));
    await settle();
    // The second document is on screen; its page 3 is still being drawn.
    expect(canvasOf(element, 0)).not.toBeNull();
    void viewer.open(new Uint8Array([3]));
    await settle();
    expect(destroyed).not.toContain(documents.get(2));
    read();
  });

  it("builds the shown document's links only once a newer PDF on its way is read", async () => {
    documents.set(1, new FakeDoc([a4({ links: ["https://example.org/a"] })]));
    documents.set(2, new FakeDoc([a4({ ops: [OPS.setFont], links: ["https://example.org/b"] })]));
    let read = () => {};
    loading.set(2, new Promise<void>((resolve) => (read = resolve)));
    const element = container();
    const viewer = new PdfViewer(element);
    await viewer.open(new Uint8Array([1]));
    const second = viewer.open(new Uint8Array([2]));
    // Well past the wait after drawing that the links are built after.
    await new Promise((resolve) => setTimeout(resolve, 400));
    expect(element.querySelector(".pdf-link")).toBeNull();
    read();
    await second;
    const link = () => element.querySelector<HTMLAnchorElement>(".pdf-layer .pdf-link");
    for (let i = 0; i < 100 && !link(); i++) await settle();
    expect(link()?.href).toBe("https://example.org/b");
  });

  it("shows a longer document after a short one, and reports each one's page count", async () => {
    documents.set(1, new FakeDoc([a4()]));
    documents.set(2, new FakeDoc(Array.from({ length: 41 }, () => a4())));
    documents.set(3, new Error("Invalid PDF structure."));
    const counts: number[] = [];
    const viewer = new PdfViewer(container(), { onPages: (count) => counts.push(count) });
    await viewer.open(new Uint8Array([1]));
    await viewer.open(new Uint8Array([2]));
    await expect(viewer.open(new Uint8Array([3]))).rejects.toThrow("Invalid PDF structure.");
    expect(counts.at(-1)).toBe(41);
    expect(counts[0]).toBe(1);
    expect(viewer.pageCount).toBe(41);
  });

  it("rejects an unreadable PDF and leaves the shown one", async () => {
    documents.set(1, new FakeDoc([a4()]));
    documents.set(2, new Error("Invalid PDF structure."));
    const element = container();
    const viewer = new PdfViewer(element);
    await viewer.open(new Uint8Array([1]));
    await expect(viewer.open(new Uint8Array([2]))).rejects.toThrow("Invalid PDF structure.");
    expect(viewer.pageCount).toBe(1);
    expect(canvasOf(element, 0)).not.toBeNull();
  });

  it("reports a double-click at the top-left corner of page 3 as that page's origin", async () => {
    documents.set(1, new FakeDoc([a4(), a4(), a4()]));
    const onLocate = vi.fn();
    const element = container();
    const viewer = new PdfViewer(element, { onLocate, zoom: { kind: "level", scale: 1 } });
    await viewer.open(new Uint8Array([1]));
    const page = element.querySelector<HTMLElement>('.pdf-page[data-page="2"]')!;
    page.getBoundingClientRect = () => ({ left: 40, top: 300, width: 612, height: 792, right: 652, bottom: 1092, x: 40, y: 300, toJSON: () => null });
    page.querySelector(".pdf-marks")!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true, clientX: 40, clientY: 300 }));
    expect(onLocate).toHaveBeenCalledWith(3, 0, 0);
  });
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 5));

const slotBox = (element: HTMLElement, page: number) => {
  const slot = element.querySelector<HTMLElement>(`.pdf-layer > .pdf-page[data-page="${page}"]`)!;
  return { top: parseFloat(slot.style.top), width: parseFloat(slot.style.width), height: parseFloat(slot.style.height) };
};

describe("pages whose sizes are read after page 1 is drawn", () => {
  const landscape = { width: 792, height: 612 };

  // A level zoom keeps the scale; fit-width gets a smaller one once the wider page is known.
  it.each([
    { zoom: { kind: "level", scale: 1 } as const, scale: 1 },
    { zoom: { kind: "fit-width" } as const, scale: 612 / 792 },
  ])("shows page 1 first and corrects the stand-in boxes keeping the place ($zoom.kind)", async ({ zoom, scale }) => {
    let readPage4 = () => {};
    const held = new Promise<void>((resolve) => (readPage4 = resolve));
    documents.set(1, new FakeDoc([a4(), a4(), a4(), { ...landscape, held }, a4()]));
    const onZoom = vi.fn();
    const element = container();
    const viewer = new PdfViewer(element, { zoom, onZoom });
    await viewer.open(new Uint8Array([1]));
    expect(viewer.pageCount).toBe(5);
    expect(canvasOf(element, 0)).not.toBeNull();
    // Page 4 isn't read yet: it has page 1's size.
    expect(slotBox(element, 3)).toMatchObject({ width: 612, height: 792 });
    const fifth = slotBox(element, 4);
    element.scrollTop = fifth.top + 0.25 * fifth.height;

    readPage4();
    for (let i = 0; i < 20 && slotBox(element, 3).width === 612; i++) await settle();
    expect(slotBox(element, 3).width).toBeCloseTo(792 * scale, 5);
    expect(slotBox(element, 3).height).toBeCloseTo(612 * scale, 5);
    const corrected = slotBox(element, 4);
    expect(corrected.top).toBeCloseTo(slotBox(element, 3).top + 612 * scale + 20, 5);
    expect(element.scrollTop).toBeCloseTo(corrected.top + 0.25 * corrected.height, 5);
    expect(onZoom).toHaveBeenLastCalledWith(scale, zoom);
    expect(element.querySelectorAll(".pdf-layer")).toHaveLength(1);
  });

  // A relayout of the shown document while a rebuilt one is still on its way used to supersede
  // the rebuild, which was then destroyed unseen.
  it.each([
    { what: "the shown document's page sizes arrive", zoom: false },
    { what: "the zoom changes", zoom: true },
  ])("shows a rebuild that arrives while $what", async ({ zoom }) => {
    let readPage3 = () => {};
    documents.set(1, new FakeDoc([a4(), a4(), { ...landscape, held: new Promise<void>((resolve) => (readPage3 = resolve)) }]));
    let readRebuild = () => {};
    documents.set(2, new FakeDoc([{ ...a4(), held: new Promise<void>((resolve) => (readRebuild = resolve)) }, a4(), landscape]));
    const element = container(660, 400);
    const viewer = new PdfViewer(element, { zoom: { kind: "level", scale: 1 } });
    await viewer.open(new Uint8Array([1]));
    const rebuild = viewer.open(new Uint8Array([2]));
    if (zoom) viewer.setZoom({ kind: "level", scale: 1.5 });
    readPage3();
    for (let i = 0; i < 5; i++) await settle();
    readRebuild();
    await rebuild;
    const scale = zoom ? 1.5 : 1;
    const laidOut = () => element.querySelectorAll(".pdf-layer").length === 1 && slotBox(element, 2).width === 792 * scale;
    for (let i = 0; i < 40 && !laidOut(); i++) await settle();
    expect(destroyed).toEqual([documents.get(1)]);
    expect(element.querySelectorAll(".pdf-layer")).toHaveLength(1);
    expect(slotBox(element, 0).width).toBeCloseTo(612 * scale, 5);
    expect(slotBox(element, 2).width).toBeCloseTo(792 * scale, 5);
  });

  it("lays out a rebuild with the sizes the previous document's pages had", async () => {
    documents.set(1, new FakeDoc([a4(), a4(), landscape]));
    let readPage3 = () => {};
    const held = new Promise<void>((resolve) => (readPage3 = resolve));
    documents.set(2, new FakeDoc([a4(), a4(), { ...landscape, held }]));
    // Only pages 1 and 2 are drawn in a viewport this low.
    const element = container(660, 400);
    const viewer = new PdfViewer(element, { zoom: { kind: "level", scale: 1 } });
    await viewer.open(new Uint8Array([1]));
    for (let i = 0; i < 20 && slotBox(element, 2).width !== 792; i++) await settle();
    await viewer.open(new Uint8Array([2]));
    expect(slotBox(element, 2)).toMatchObject({ width: 792, height: 612 });
    readPage3();
  });

  it("adds the links of drawn pages once drawing is over", async () => {
    documents.set(1, new FakeDoc([a4({ links: ["https://example.org/a"] }), a4(), a4(), a4({ links: ["https://example.org/d"] })]));
    const onOpenUrl = vi.fn();
    const element = container();
    const viewer = new PdfViewer(element, { onOpenUrl });
    await viewer.open(new Uint8Array([1]));
    const link = () => element.querySelector<HTMLAnchorElement>('.pdf-layer > .pdf-page[data-page="0"] .pdf-link');
    for (let i = 0; i < 100 && !link(); i++) await settle();
    link()!.click();
    expect(onOpenUrl).toHaveBeenCalledWith("https://example.org/a");
    // Page 4 was never drawn, so it has no links.
    expect(element.querySelector('.pdf-page[data-page="3"] .pdf-link')).toBeNull();
  });
});

describe("pages leaving the drawn range", () => {
  // jsdom has no IntersectionObserver: this one lets a test say which slots left the range.
  let observed: ((entries: Partial<IntersectionObserverEntry>[]) => void) | null = null;
  beforeEach(() => {
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(callback: (entries: Partial<IntersectionObserverEntry>[]) => void) {
          observed = callback;
        }
        observe() {}
        unobserve() {}
        disconnect() {}
      },
    );
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    observed = null;
  });

  it("releases the canvas of a page scrolled away and gives pdf.js its cached drawing back", async () => {
    documents.set(1, new FakeDoc([a4(), a4(), a4(), a4()]));
    const element = container();
    const viewer = new PdfViewer(element);
    await viewer.open(new Uint8Array([1]));
    const slot = element.querySelector<HTMLElement>('.pdf-layer > .pdf-page[data-page="0"]')!;
    const canvas = canvasOf(element, 0) as HTMLCanvasElement;
    observed!([{ target: slot, isIntersecting: false }]);
    await settle();
    expect(canvasOf(element, 0)).toBeNull();
    expect(canvas.width).toBe(0);
    expect(cleaned).toEqual([1]);
    // An empty slot leaving again has nothing to give back.
    observed!([{ target: slot, isIntersecting: false }]);
    await settle();
    expect(cleaned).toEqual([1]);
  });
});

describe("find in the viewer", () => {
  const pages = () => [a4({ text: ["alpha beta"] }), a4({ text: ["beta"] }), a4({ text: ["gamma"] }), a4({ text: ["beta", "beta"] })];

  it("counts while crawling, picks the first match at or below the view, and wraps with findNext", async () => {
    documents.set(1, new FakeDoc(pages()));
    const statuses: SearchStatus[] = [];
    const element = container();
    const viewer = new PdfViewer(element, { onSearch: (status) => statuses.push(status), zoom: { kind: "level", scale: 1 } });
    await viewer.open(new Uint8Array([1]));
    // Scrolled to page 2: the crawl starts there and the first match picked is page 2's.
    const second = element.querySelector<HTMLElement>('.pdf-page[data-page="1"]')!;
    element.scrollTop = parseFloat(second.style.top);
    viewer.search("BETA");
    for (let i = 0; i < 20 && !statuses.at(-1)?.done; i++) await settle();
    expect(statuses.at(-1)).toEqual({ query: "BETA", total: 4, index: 2, done: true });
    // While page 1 was still unsearched the index was unknown.
    expect(statuses.some((status) => status.total > 0 && status.index === null && !status.done)).toBe(true);
    viewer.findNext(1);
    viewer.findNext(1);
    expect(statuses.at(-1)!.index).toBe(4);
    viewer.findNext(1);
    expect(statuses.at(-1)!.index).toBe(1);
    viewer.findNext(-1);
    expect(statuses.at(-1)!.index).toBe(4);
  });

  it("searches a rebuilt document again and moves a current match past the page's end to its last", async () => {
    documents.set(1, new FakeDoc(pages()));
    const next = pages();
    next[3] = a4({ text: ["beta"] });
    documents.set(2, new FakeDoc(next));
    const statuses: SearchStatus[] = [];
    const viewer = new PdfViewer(container(), { onSearch: (status) => statuses.push(status), zoom: { kind: "level", scale: 1 } });
    await viewer.open(new Uint8Array([1]));
    viewer.search("beta");
    for (let i = 0; i < 20 && !statuses.at(-1)?.done; i++) await settle();
    viewer.findNext(-1);
    expect(statuses.at(-1)!.index).toBe(4);
    await viewer.open(new Uint8Array([2]));
    for (let i = 0; i < 20 && !(statuses.at(-1)?.done && statuses.at(-1)?.total === 3); i++) await settle();
    expect(statuses.at(-1)).toEqual({ query: "beta", total: 3, index: 3, done: true });
  });

  it("reports a blank query as no search, done", async () => {
    documents.set(1, new FakeDoc(pages()));
    const onSearch = vi.fn();
    const viewer = new PdfViewer(container(), { onSearch });
    await viewer.open(new Uint8Array([1]));
    viewer.search("   ");
    expect(onSearch).toHaveBeenLastCalledWith({ query: "   ", total: 0, index: null, done: true });
  });
});
