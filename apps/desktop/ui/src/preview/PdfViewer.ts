// The PDF view: every page of one document stacked in a scrolling container, rasterised only
// near the viewport, zoomed by steps, fits and gestures, with the SyncTeX box of the editor's
// line, double-click as inverse search, links, selectable text and find in PDF.
//
// A new document, zoom or size is laid out off screen first and swapped in only when its
// visible pages are drawn, so the view never shows a blank frame:
//
//   open / zoom / resize / gesture ─▶ layout(generation) ─▶ prepare visible pages ─┬─▶ swap
//                                                   a newer generation started ────┴─▶ discard
import type { PageViewport } from "pdfjs-dist";
import { loadPdf, startWorker, warmUp, OPS, RenderingCancelledException, TextLayer, type PDFDocumentProxy, type PDFPageProxy, type RenderTask } from "./pdfjs";
import { canvasFactor, contentHeight, contentWidth, pageAt, pageBoxes, pagesInView, pagesToPrepare, placeAt, scrollTopFor, PAD, type PageBox } from "./layout";
import { clamp, level, scaleFor, zoomEqual, FIT_WIDTH, MAX_LEVEL, MIN_LEVEL, type PageSize, type PreviewZoom } from "./zoom";
import { pageSignature } from "./signature";
import { timingStats, type ViewerBenchmark } from "./timing";
import { pageText, type PageText, type TextItemLike, type TextStyleLike } from "./text";
import { firstFrom, pageMatches, searchPattern, searchStatus, stepFrom, type Current, type Match, type Results, type SearchStatus } from "./find";

export interface SyncLocation {
  page: number;
  rects: { x: number; y: number; width: number; height: number }[];
}

export interface PdfViewerOptions {
  zoom?: PreviewZoom;
  onLocate?: (page: number, x: number, y: number) => void;
  onZoom?: (scale: number, zoom: PreviewZoom) => void;
  /** The page count of the document on screen, each time another layout is shown. */
  onPages?: (count: number) => void;
  onSearch?: (status: SearchStatus) => void;
  /** A link to an address outside the document. */
  onOpenUrl?: (url: string) => void;
}

const WARM_UP_DELAY = 300;

// The worker starts with this module, so the first document doesn't wait for its start-up;
// once it is up and the start-up work has settled, pdf.js warms up on a page of its own.
if (typeof Worker === "function") void startWorker().promise.then(() => setTimeout(() => void warmUp(), WARM_UP_DELAY));

const RESIZE_DELAY = 120;
const GESTURE_SETTLE = 180;
const SCROLL_STEP = 48;
const CRAWL_SLICE_MS = 8;
const DRAWN_AT_ONCE = 1;
const DECORATE_DELAY = 150;

type SlotState = "empty" | "rendering" | "done";

interface Slot {
  index: number;
  element: HTMLDivElement;
  surface: HTMLDivElement;
  text: HTMLDivElement;
  links: HTMLDivElement;
  found: HTMLDivElement;
  marks: HTMLDivElement;
  state: SlotState;
  task: RenderTask | null;
  version: number;
  signature: Promise<string | null> | null;
  textLayer: TextLayer | null;
  /** Gives up the slot's drawing turn while it holds one. */
  endTurn: (() => void) | null;
}

interface View {
  doc: PDFDocumentProxy;
  sizes: PageSize[];
  scale: number;
  ratio: number;
  boxes: PageBox[];
  width: number;
  layer: HTMLDivElement;
  slots: Slot[];
  texts: Map<number, PageText>;
}

interface Search {
  query: string;
  pattern: RegExp;
  results: Results;
  fresh: boolean[];
  current: Current | null;
  pick: { page: number; top: number } | null;
  crawl: number;
}

interface Gesture {
  target: number;
  originX: number;
  originY: number;
  timer: ReturnType<typeof setTimeout> | null;
  layer: HTMLDivElement;
}

type Anchor = (boxes: PageBox[], scale: number, width: number) => { top: number; left: number };

const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

function releaseCanvas(canvas: HTMLCanvasElement): void {
  canvas.width = 0;
  canvas.height = 0;
}

function sizeOf(page: PDFPageProxy): PageSize {
  const viewport = page.getViewport({ scale: 1 });
  return { width: viewport.width, height: viewport.height };
}

const sameSize = (a: PageSize, b: PageSize | undefined) => b !== undefined && a.width === b.width && a.height === b.height;

function div(className: string): HTMLDivElement {
  const element = document.createElement("div");
  element.className = className;
  return element;
}

export class PdfViewer {
  private view: View | null = null;
  private generation = 0;
  // The open whose document is still on its way, and a relayout asked for meanwhile: a relayout
  // of the shown document would supersede the newer one, which would then never be shown.
  private opening: number | null = null;
  private relayoutAfterOpen: { anchor?: Anchor } | null = null;
  private setting: PreviewZoom;
  private lastWidth: number;
  private lastHeight: number;
  private mark: SyncLocation | null = null;
  private gesture: Gesture | null = null;
  private pinchBase: number | null = null;
  private searchState: Search | null = null;
  private known: { doc: PDFDocumentProxy; sizes: PageSize[] } | null = null;
  private drawing = 0;
  private readonly waiting: { view: View; slot: Slot; version: number; go: () => void }[] = [];
  private readonly decorations: { view: View; slot: Slot; version: number }[] = [];
  private decorateTimer: ReturnType<typeof setTimeout> | null = null;
  private decorating = false;
  private readonly preparing = new Set<Slot[]>();
  /** Documents read whose layout isn't shown yet. */
  private readonly unshown = new Set<PDFDocumentProxy>();
  private readonly discarded = new WeakSet<PDFDocumentProxy>();
  private crawlCounter = 0;
  private resizeTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly resizeObserver: ResizeObserver | null;
  private readonly visibility: IntersectionObserver | null;
  private destroyed = false;
  private readonly listeners: [string, EventListener, AddEventListenerOptions?][];

  constructor(
    private readonly container: HTMLElement,
    private readonly options: PdfViewerOptions = {},
  ) {
    this.setting = options.zoom ?? FIT_WIDTH;
    this.lastWidth = container.clientWidth;
    this.lastHeight = container.clientHeight;
    this.listeners = [
      ["dblclick", ((event: MouseEvent) => this.onDoubleClick(event)) as EventListener],
      ["wheel", ((event: WheelEvent) => this.onWheel(event)) as EventListener, { passive: false }],
      ["gesturestart", ((event: Event) => this.onGestureStart(event)) as EventListener],
      ["gesturechange", ((event: Event) => this.onGestureChange(event)) as EventListener],
      ["gestureend", (() => (this.pinchBase = null)) as EventListener],
      ["keydown", ((event: KeyboardEvent) => this.onKey(event)) as EventListener],
    ];
    for (const [name, listener, listenerOptions] of this.listeners) container.addEventListener(name, listener, listenerOptions);
    this.resizeObserver = typeof ResizeObserver === "function" ? new ResizeObserver(() => this.onResize()) : null;
    this.resizeObserver?.observe(container);
    this.visibility =
      typeof IntersectionObserver === "function"
        ? new IntersectionObserver((entries) => this.onVisibility(entries), { root: container, rootMargin: "150% 0px 150% 0px" })
        : null;
  }

  get pageCount(): number {
    return this.view?.sizes.length ?? 0;
  }

  get zoom(): PreviewZoom {
    return this.setting;
  }

  get scale(): number {
    return this.gesture?.target ?? this.view?.scale ?? 1;
  }

  // ----- documents and layouts

  async open(bytes: Uint8Array): Promise<void> {
    const generation = ++this.generation;
    this.opening = generation;
    // A layout still being prepared can no longer be shown: its drawing stops now, not once
    // this document is read, and its document is let go, which ends the work pdf.js's worker
    // still does for it (pages being read for a comparison), so the worker reads this one.
    this.dropPreparing();
    // (A document whose layout is swapped in but still draws its neighbours is on screen.)
    for (const doc of this.unshown) if (doc !== this.view?.doc) this.discard(doc);
    this.unshown.clear();
    let doc: PDFDocumentProxy;
    try {
      doc = await this.openDocument(bytes, generation);
    } finally {
      if (this.opening === generation) {
        this.opening = null;
        const deferred = this.relayoutAfterOpen;
        this.relayoutAfterOpen = null;
        if (deferred && !this.destroyed) void this.relayout(deferred.anchor);
        this.scheduleDecorations();
      }
    }
    void this.readSizes(doc);
  }

  private async openDocument(bytes: Uint8Array, generation: number): Promise<PDFDocumentProxy> {
    const doc = await loadPdf(bytes);
    let shown = false;
    this.unshown.add(doc);
    try {
      if (generation !== this.generation || this.destroyed) return doc;
      const first = sizeOf(await doc.getPage(1));
      if (generation !== this.generation || this.destroyed) return doc;
      // Page 1 is laid out and drawn as soon as its size is known: until the other pages are
      // read, each stands in with the size its index had in the previous document, else page 1's.
      const before = this.view?.sizes ?? [];
      const sizes = Array.from({ length: doc.numPages }, (_, i) => (i === 0 ? first : (before[i] ?? first)));
      const previous = this.view?.doc;
      shown = await this.layout(doc, sizes, generation);
      if (shown && previous && previous !== doc) this.discard(previous);
    } finally {
      this.unshown.delete(doc);
      if (!shown) this.discard(doc);
    }
    return doc;
  }

  private discard(doc: PDFDocumentProxy): void {
    if (this.discarded.has(doc)) return;
    this.discarded.add(doc);
    void doc.destroy();
  }

  /** Reads every page's size and, where the shown layout guessed wrong, lays it out again. */
  private async readSizes(doc: PDFDocumentProxy): Promise<void> {
    if (this.view?.doc !== doc) return;
    let sizes: PageSize[];
    try {
      // All pages asked at once: the worker answers them in one stream instead of in turns.
      sizes = (await Promise.all(Array.from({ length: doc.numPages }, (_, i) => doc.getPage(i + 1)))).map(sizeOf);
    } catch {
      return; // destroyed meanwhile, or a broken page: its slot keeps the stand-in size
    }
    const view = this.view;
    // A newer document on its way reads its own sizes.
    if (view?.doc !== doc || this.destroyed || this.opening !== null) return;
    this.known = { doc, sizes };
    if (sizes.some((size, i) => !sameSize(size, view.sizes[i]))) await this.relayout();
  }

  private async layout(doc: PDFDocumentProxy, sizes: PageSize[], generation: number, anchor?: Anchor): Promise<boolean> {
    const old = this.view;
    const clientWidth = this.container.clientWidth;
    const clientHeight = this.container.clientHeight;
    const scale = scaleFor(this.setting, sizes, clientWidth, clientHeight);
    const ratio = typeof devicePixelRatio === "number" && devicePixelRatio > 0 ? devicePixelRatio : 1;
    const boxes = pageBoxes(sizes, scale);
    const width = contentWidth(sizes, scale, clientWidth);

    let top = 0;
    let left = Math.max(0, (width - clientWidth) / 2);
    if (anchor) ({ top, left } = anchor(boxes, scale, width));
    else if (old) {
      top = scrollTopFor(boxes, placeAt(old.boxes, this.container.scrollTop));
      if (old.scale === scale) left = this.container.scrollLeft;
    }

    const layer = div("pdf-layer");
    layer.style.position = "absolute";
    layer.style.top = "0";
    layer.style.left = "0";
    layer.style.visibility = "hidden";
    layer.style.height = `${contentHeight(boxes)}px`;
    layer.style.width = width > clientWidth ? `${width}px` : "100%";
    const slots = sizes.map((size, index) => this.makeSlot(index, size, scale, boxes[index]!));
    for (const slot of slots) layer.append(slot.element);
    this.container.append(layer);
    const view: View = { doc, sizes, scale, ratio, boxes, width, layer, slots, texts: new Map() };
    // A layout still being prepared is superseded by this one: its drawing stops now rather
    // than holding the drawing turns this one needs.
    this.dropPreparing();
    this.preparing.add(slots);

    const sameRaster = old !== null && old.scale === scale && old.ratio === ratio;
    // Each prepared page answers whether the old layout's canvas can move over; otherwise it
    // is drawn into the new slot while the layout is pending or on screen.
    const prepare = async (index: number): Promise<boolean> => {
      const before = old?.slots[index];
      if (sameRaster && before?.state === "done" && sameSize(sizes[index]!, old!.sizes[index])) {
        // The same document's page draws the same; another document's must match its signature.
        if (old!.doc === doc || (await this.sameDrawing(old!, before, view, slots[index]!))) return true;
      }
      if (this.preparing.has(slots) || this.view === view) await this.render(view, slots[index]!);
      return false;
    };
    const prepared = pagesToPrepare(boxes, top, clientHeight);
    const inView = new Set(pagesInView(boxes, top, clientHeight));
    // Pages of the shown layout being drawn out of this one's view are not needed for the swap:
    // they stop now, so the drawing turn and pdf.js's worker go to the pages in view.
    if (old) for (const slot of old.slots) if (slot.state === "rendering" && !inView.has(slot.index)) this.release(slot);
    // The swap waits only for the pages in view, asked for from the middle out (pdf.js answers
    // in turn); the neighbours are prepared once it is shown.
    const middle = top + clientHeight / 2;
    const distance = (index: number) => Math.abs(boxes[index]!.top + boxes[index]!.height / 2 - middle);
    const first = [...inView].sort((a, b) => distance(a) - distance(b));
    const neighbours = prepared.filter((index) => !inView.has(index));
    const reuse: number[] = [];
    try {
      await Promise.all(
        first.map(async (index) => {
          if (await prepare(index)) reuse.push(index);
        }),
      );
    } catch (error) {
      this.preparing.delete(slots);
      for (const slot of slots) this.release(slot);
      layer.remove();
      throw error;
    }

    if (generation !== this.generation || this.destroyed) {
      this.preparing.delete(slots);
      for (const slot of slots) this.release(slot);
      layer.remove();
      return false;
    }
    this.preparing.delete(slots);

    const moveOver = (index: number) => {
      const from = old!.slots[index]!;
      const to = slots[index]!;
      if (old!.doc !== doc) {
        const text = old!.texts.get(index);
        if (text) view.texts.set(index, text);
      }
      if (to.state !== "empty" || from.state !== "done") return;
      to.surface.replaceChildren(...from.surface.childNodes);
      to.state = "done";
      from.state = "empty";
      this.decorate(view, to);
    };
    // Old slots a neighbour still compares with stay until it has answered.
    const kept = new Set(old ? neighbours : []);
    if (old) {
      if (old.doc === doc) for (const [page, text] of old.texts) view.texts.set(page, text);
      for (const index of reuse) moveOver(index);
      for (const slot of old.slots) {
        this.visibility?.unobserve(slot.element);
        if (!kept.has(slot.index)) this.release(slot);
      }
      old.layer.remove();
    }
    this.view = view;
    // Told by the swap itself: an open whose answer is dropped (a newer PDF arrived, or failed)
    // must not leave the count of an earlier document under these pages.
    this.options.onPages?.(sizes.length);
    this.drawHighlight();
    layer.style.visibility = "";
    layer.style.position = "relative";
    this.container.scrollTop = top;
    this.container.scrollLeft = left;
    // A neighbour is watched once prepared, so scrolling to it doesn't draw it a second time.
    for (const slot of slots) if (!kept.has(slot.index)) this.visibility?.observe(slot.element);
    if (this.gesture) this.applyGestureTransform();
    else this.options.onZoom?.(scale, this.setting);
    this.afterLayout(old?.doc !== doc, prepared[0] ?? 0);

    await Promise.all(
      neighbours.map(async (index) => {
        const same = await prepare(index).catch(() => false);
        if (!old) return;
        if (same && this.view === view) moveOver(index);
        // A longer document's neighbours past the old one's end have no old slot.
        const before = old.slots[index];
        if (before) this.release(before);
        if (this.view === view && !this.destroyed) this.visibility?.observe(slots[index]!.element);
      }),
    );
    return true;
  }

  private dropPreparing(): void {
    for (const superseded of this.preparing) for (const slot of superseded) this.release(slot);
    this.preparing.clear();
  }

  /**
   * Times every page drawn afresh into a canvas of its own at the layout's scale, then five
   * complete layouts of the same document (pages already drawn move over).
   */
  async benchmark(): Promise<ViewerBenchmark> {
    const view = this.view;
    if (!view) throw new Error("Open a PDF before running the benchmark.");
    const ratio = typeof devicePixelRatio === "number" && devicePixelRatio > 0 ? devicePixelRatio : 1;
    const renders: number[] = [];
    for (let index = 0; index < view.sizes.length; index++) {
      const start = performance.now();
      const page = await view.doc.getPage(index + 1);
      const viewport = page.getViewport({ scale: view.scale * ratio });
      const canvas = document.createElement("canvas");
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      try {
        await page.render({ canvas, viewport }).promise;
      } finally {
        releaseCanvas(canvas);
      }
      renders.push(performance.now() - start);
    }
    const swaps: number[] = [];
    for (let i = 0; i < 5; i++) {
      const start = performance.now();
      await this.relayout();
      swaps.push(performance.now() - start);
    }
    return {
      pages: view.sizes.length,
      scale: view.scale,
      devicePixelRatio: ratio,
      firstPageMs: renders[0] ?? 0,
      render: timingStats(renders),
      swap: timingStats(swaps),
    };
  }

  private relayout(anchor?: Anchor): Promise<boolean> {
    const view = this.view;
    if (!view) return Promise.resolve(false);
    if (this.opening !== null) {
      this.relayoutAfterOpen = { anchor };
      return Promise.resolve(false);
    }
    // The pages' true sizes once they are read; the shown layout may still use stand-ins.
    const sizes = this.known?.doc === view.doc ? this.known.sizes : view.sizes;
    return this.layout(view.doc, sizes, ++this.generation, anchor).catch(() => false);
  }

  private makeSlot(index: number, size: PageSize, scale: number, box: PageBox): Slot {
    const element = div("pdf-page");
    element.dataset.page = String(index);
    const width = size.width * scale;
    const height = size.height * scale;
    Object.assign(element.style, {
      position: "absolute",
      left: "50%",
      marginLeft: `${-width / 2}px`,
      top: `${box.top}px`,
      width: `${width}px`,
      height: `${height}px`,
    });
    element.style.setProperty("--total-scale-factor", String(scale));
    const surface = div("pdf-surface");
    const text = div("pdf-text textLayer");
    const links = div("pdf-links");
    const found = div("pdf-found");
    const marks = div("pdf-marks");
    element.append(surface, text, links, found, marks);
    return { index, element, surface, text, links, found, marks, state: "empty", task: null, version: 0, signature: null, textLayer: null, endTurn: null };
  }

  private release(slot: Slot): void {
    slot.version += 1;
    slot.endTurn?.();
    slot.endTurn = null;
    slot.task?.cancel();
    slot.task = null;
    slot.textLayer?.cancel();
    slot.textLayer = null;
    for (const canvas of slot.surface.querySelectorAll("canvas")) releaseCanvas(canvas);
    slot.surface.replaceChildren();
    slot.text.replaceChildren();
    slot.links.replaceChildren();
    slot.found.replaceChildren();
    slot.signature = null;
    slot.state = "empty";
  }

  private async render(view: View, slot: Slot): Promise<void> {
    if (slot.state !== "empty") return;
    slot.state = "rendering";
    const version = slot.version;
    const done = await this.turn(view, slot, version);
    slot.endTurn = done;
    try {
      await this.draw(view, slot, version);
    } finally {
      done();
      if (slot.endTurn === done) slot.endTurn = null;
    }
  }

  private async draw(view: View, slot: Slot, version: number): Promise<void> {
    if (slot.version !== version) return;
    let page: PDFPageProxy;
    try {
      page = await view.doc.getPage(slot.index + 1);
    } catch (error) {
      if (slot.version === version) slot.state = "empty";
      throw error;
    }
    if (slot.version !== version) return;
    // The page's own size, not the layout's: a page not read yet has a stand-in there.
    const size = sizeOf(page);
    const factor = canvasFactor(view.ratio, size.width * view.scale, size.height * view.scale);
    const viewport = page.getViewport({ scale: view.scale * factor });
    const canvas = document.createElement("canvas");
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);
    const task = page.render({ canvas, viewport });
    slot.task = task;
    try {
      await task.promise;
    } catch (error) {
      releaseCanvas(canvas);
      if (error instanceof RenderingCancelledException) return;
      if (slot.version === version) {
        slot.state = "empty";
        slot.task = null;
      }
      throw error;
    }
    if (slot.version !== version) {
      releaseCanvas(canvas);
      return;
    }
    slot.task = null;
    slot.surface.replaceChildren(canvas);
    slot.state = "done";
    this.decorate(view, slot);
  }

  // Pages are drawn one at a time, nearest first: drawn together they share the worker and
  // this thread, and the page in view would appear only when the last of them is done.
  // A turn ends once, when its drawing ends or its slot is released (a released page's work
  // may never settle, for instance when its document is destroyed under it).
  private async turn(view: View, slot: Slot, version: number): Promise<() => void> {
    if (this.drawing < DRAWN_AT_ONCE) this.drawing += 1;
    else await new Promise<void>((go) => this.waiting.push({ view, slot, version, go }));
    let ended = false;
    return () => {
      if (ended) return;
      ended = true;
      this.endTurn();
    };
  }

  private endTurn(): void {
    this.drawing -= 1;
    while (this.drawing < DRAWN_AT_ONCE && this.waiting.length > 0) {
      const [next] = this.waiting.splice(this.nextTurn(), 1);
      this.drawing += 1;
      next!.go();
    }
    this.scheduleDecorations();
  }

  // Released slots first (they only end), then a prepared layout's pages (they hold back its
  // swap), then the page nearest the middle of the viewport.
  private nextTurn(): number {
    const middle = this.container.scrollTop + this.container.clientHeight / 2;
    let best = 0;
    let bestRank = Infinity;
    this.waiting.forEach(({ view, slot, version }, i) => {
      const box = view.boxes[slot.index]!;
      const rank = slot.version !== version ? -2 : view !== this.view ? -1 : Math.abs(box.top + box.height / 2 - middle);
      if (rank < bestRank) {
        best = i;
        bestRank = rank;
      }
    });
    return best;
  }

  // The text layer and links of a drawn page wait until no page is being drawn, so scrolling
  // through the document draws pages without building layers for pages that fly by.
  private decorate(view: View, slot: Slot): void {
    this.decorations.push({ view, slot, version: slot.version });
    this.scheduleDecorations();
  }

  private scheduleDecorations(): void {
    if (this.decorations.length === 0 || this.destroyed) return;
    if (this.decorateTimer !== null) clearTimeout(this.decorateTimer);
    this.decorateTimer = setTimeout(() => {
      this.decorateTimer = null;
      void this.runDecorations();
    }, DECORATE_DELAY);
  }

  private async runDecorations(): Promise<void> {
    if (this.decorating) return;
    this.decorating = true;
    try {
      // A document being read or a layout being prepared needs pdf.js's worker and this thread
      // more than the shown one's text does.
      while (this.decorations.length > 0 && this.drawing === 0 && this.opening === null && this.preparing.size === 0 && !this.destroyed) {
        const { view, slot, version } = this.decorations.shift()!;
        if (slot.version === version) await this.decorateNow(view, slot, version).catch(() => undefined);
      }
    } finally {
      this.decorating = false;
    }
    this.scheduleDecorations();
  }

  private async decorateNow(view: View, slot: Slot, version: number): Promise<void> {
    const page = await view.doc.getPage(slot.index + 1);
    if (slot.version !== version) return;
    const viewport = page.getViewport({ scale: view.scale });
    const layer = new TextLayer({ textContentSource: page.streamTextContent(), container: slot.text, viewport });
    slot.textLayer = layer;
    await layer.render().catch(() => undefined);
    const annotations = await page.getAnnotations({ intent: "display" });
    if (slot.version !== version) return;
    this.drawLinks(view, slot, annotations as LinkAnnotation[], viewport);
    // The next build compares the pages about the viewport with this one's: their drawings'
    // signatures are made now, while nothing is being drawn, rather than then.
    const near = pagesToPrepare(view.boxes, this.container.scrollTop, this.container.clientHeight);
    if (slot.version === version && near.includes(slot.index)) void this.signatureOf(view, slot);
  }

  private drawLinks(view: View, slot: Slot, annotations: LinkAnnotation[], viewport: PageViewport): void {
    for (const annotation of annotations) {
      if (annotation.subtype !== "Link" || !annotation.rect) continue;
      const [x1, y1, x2, y2] = viewport.convertToViewportRectangle(annotation.rect);
      const link = document.createElement("a");
      link.className = "pdf-link";
      Object.assign(link.style, {
        left: `${Math.min(x1!, x2!)}px`,
        top: `${Math.min(y1!, y2!)}px`,
        width: `${Math.abs(x2! - x1!)}px`,
        height: `${Math.abs(y2! - y1!)}px`,
      });
      const url = annotation.url ?? annotation.unsafeUrl;
      if (url) {
        link.href = url;
        link.title = url;
        link.addEventListener("click", (event) => {
          event.preventDefault();
          this.options.onOpenUrl?.(url);
        });
      } else if (annotation.dest) {
        link.href = "#";
        link.addEventListener("click", (event) => {
          event.preventDefault();
          void this.goToDestination(view, annotation.dest!);
        });
      } else continue;
      slot.links.append(link);
    }
  }

  private async goToDestination(view: View, dest: string | unknown[]): Promise<void> {
    const explicit = typeof dest === "string" ? await view.doc.getDestination(dest) : dest;
    if (!explicit || this.view !== view) return;
    const ref = explicit[0];
    const index = typeof ref === "number" ? ref : await view.doc.getPageIndex(ref as { num: number; gen: number });
    const box = view.boxes[index];
    if (!box) return;
    const size = view.sizes[index]!;
    // An XYZ destination names a point in PDF space, whose y grows upwards.
    const y = explicit[1] && (explicit[1] as { name?: string }).name === "XYZ" && typeof explicit[3] === "number" ? explicit[3] : null;
    const offset = y === null ? 0 : Math.max(0, (size.height - y) * view.scale);
    this.scrollTo(box.top + offset - PAD, this.container.scrollLeft, false);
  }

  private async sameDrawing(old: View, before: Slot, view: View, slot: Slot): Promise<boolean> {
    const [was, is] = await Promise.all([this.signatureOf(old, before), this.signatureOf(view, slot)]);
    return was !== null && was === is;
  }

  private signatureOf(view: View, slot: Slot): Promise<string | null> {
    const version = slot.version;
    slot.signature ??= (async () => {
      const page = await view.doc.getPage(slot.index + 1);
      const list = await page.getOperatorList();
      // A released page's drawing is compared with nothing any more.
      if (slot.version !== version) return null;
      return pageSignature({
        view: page.view,
        rotate: page.rotate,
        userUnit: page.userUnit,
        fnArray: list.fnArray,
        argsArray: list.argsArray,
        ops: OPS as unknown as Record<string, number>,
        font: (name) => (page.commonObjs.has(name) ? (page.commonObjs.get(name) as Record<string, unknown>) : null),
      });
    })().catch(() => null);
    return slot.signature;
  }

  // ----- zoom

  setZoom(zoom: PreviewZoom): void {
    this.cancelGesture();
    this.setting = zoom.kind === "level" ? level(zoom.scale) : zoom;
    const view = this.view;
    if (!view) return;
    const container = this.container;
    if (this.setting.kind === "fit-page") {
      const page = pageAt(view.boxes, container.scrollTop + container.clientHeight / 2);
      void this.relayout((boxes, _scale, width) => ({
        top: Math.max(0, boxes[page]!.top - PAD),
        left: Math.max(0, (width - container.clientWidth) / 2),
      }));
      return;
    }
    void this.relayout(this.pointAnchor(view, container.scrollLeft + container.clientWidth / 2, container.scrollTop + container.clientHeight / 2));
  }

  /** Keeps the page point under content point (x, y) of the current layout where it is in the viewport. */
  private pointAnchor(view: View, x: number, y: number): Anchor {
    const container = this.container;
    const offsetX = x - container.scrollLeft;
    const offsetY = y - container.scrollTop;
    const page = pageAt(view.boxes, y);
    const box = view.boxes[page]!;
    const size = view.sizes[page]!;
    const below = (y - box.top) / view.scale;
    const across = (x - (view.width / 2 - (size.width * view.scale) / 2)) / view.scale;
    return (boxes, scale, width) => ({
      top: Math.max(0, boxes[page]!.top + below * scale - offsetY),
      left: Math.max(0, width / 2 - (size.width * scale) / 2 + across * scale - offsetX),
    });
  }

  private onWheel(event: WheelEvent): void {
    if (!event.ctrlKey || !this.view) return;
    event.preventDefault();
    if (this.pinchBase !== null) return;
    const delta = event.deltaMode === 1 ? event.deltaY * 16 : event.deltaY;
    this.gestureZoom(this.scale * Math.exp(-delta / 100), event.clientX, event.clientY);
  }

  private onGestureStart(event: Event): void {
    if (!this.view) return;
    event.preventDefault();
    this.pinchBase = this.scale;
  }

  private onGestureChange(event: Event): void {
    if (this.pinchBase === null) return;
    event.preventDefault();
    const gesture = event as Event & { scale: number; clientX: number; clientY: number };
    this.gestureZoom(this.pinchBase * gesture.scale, gesture.clientX, gesture.clientY);
  }

  private gestureZoom(target: number, clientX: number, clientY: number): void {
    const view = this.view;
    if (!view) return;
    const scale = clamp(target, MIN_LEVEL, MAX_LEVEL);
    if (!this.gesture) {
      const bounds = this.container.getBoundingClientRect();
      this.gesture = {
        target: scale,
        originX: this.container.scrollLeft + clientX - bounds.left,
        originY: this.container.scrollTop + clientY - bounds.top,
        timer: null,
        layer: view.layer,
      };
    }
    this.gesture.target = scale;
    this.applyGestureTransform();
    this.options.onZoom?.(scale, level(scale));
    this.scheduleGestureCommit();
  }

  private scheduleGestureCommit(): void {
    const gesture = this.gesture!;
    if (gesture.timer !== null) clearTimeout(gesture.timer);
    gesture.timer = setTimeout(() => {
      if (this.gesture !== gesture) return;
      if (this.pinchBase !== null) return this.scheduleGestureCommit();
      gesture.timer = null;
      const view = this.view;
      if (!view) return;
      this.setting = level(gesture.target);
      const anchor = this.pointAnchor(view, gesture.originX, gesture.originY);
      const onScreen = view.layer;
      this.gesture = null;
      void this.relayout(anchor).then((shown) => {
        if (!shown && this.view?.layer === onScreen && !this.gesture) onScreen.style.transform = "";
      });
      // The relayout's swap removes the previewed layer; until then it keeps its transform.
    }, GESTURE_SETTLE);
  }

  private applyGestureTransform(): void {
    const view = this.view;
    const gesture = this.gesture;
    if (!view || !gesture) return;
    gesture.layer = view.layer;
    view.layer.style.transformOrigin = `${gesture.originX}px ${gesture.originY}px`;
    view.layer.style.transform = `scale(${gesture.target / view.scale})`;
  }

  private cancelGesture(): void {
    const gesture = this.gesture;
    if (!gesture) return;
    if (gesture.timer !== null) clearTimeout(gesture.timer);
    gesture.layer.style.transform = "";
    this.gesture = null;
  }

  // ----- resize, visibility, keys, double-click

  private onResize(): void {
    const width = this.container.clientWidth;
    const height = this.container.clientHeight;
    const widthChanged = Math.abs(width - this.lastWidth) >= 1;
    const heightMatters = this.setting.kind === "fit-page" && Math.abs(height - this.lastHeight) >= 1;
    this.lastWidth = width;
    this.lastHeight = height;
    if (width === 0 || (!widthChanged && !heightMatters)) return;
    if (this.resizeTimer !== null) clearTimeout(this.resizeTimer);
    this.resizeTimer = setTimeout(() => {
      this.resizeTimer = null;
      void this.relayout();
    }, RESIZE_DELAY);
  }

  private onVisibility(entries: IntersectionObserverEntry[]): void {
    const view = this.view;
    if (!view) return;
    for (const entry of entries) {
      const slot = view.slots[Number((entry.target as HTMLElement).dataset.page)];
      if (!slot || slot.element !== entry.target) continue;
      if (entry.isIntersecting) {
        void this.render(view, slot)
          .then(() => this.drawFound(slot.index))
          .catch(() => undefined);
      } else if (slot.state !== "empty") {
        this.release(slot);
        // pdf.js keeps a drawn page's operator list and annotations until told otherwise;
        // a long document read through would hold every page's.
        void view.doc
          .getPage(slot.index + 1)
          .then((page) => page.cleanup())
          .catch(() => undefined);
      }
    }
  }

  private onKey(event: KeyboardEvent): void {
    if (event.target !== this.container || event.metaKey || event.ctrlKey || event.altKey) return;
    const container = this.container;
    const page = Math.max(SCROLL_STEP, container.clientHeight - SCROLL_STEP);
    const moves: Record<string, () => void> = {
      ArrowDown: () => container.scrollBy({ top: SCROLL_STEP }),
      ArrowUp: () => container.scrollBy({ top: -SCROLL_STEP }),
      ArrowRight: () => container.scrollBy({ left: SCROLL_STEP }),
      ArrowLeft: () => container.scrollBy({ left: -SCROLL_STEP }),
      PageDown: () => this.scrollByPage(page),
      PageUp: () => this.scrollByPage(-page),
      " ": () => this.scrollByPage(event.shiftKey ? -page : page),
      Home: () => (container.scrollTop = 0),
      End: () => (container.scrollTop = container.scrollHeight),
    };
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    move();
  }

  private scrollByPage(delta: number): void {
    this.container.scrollBy({ top: delta, behavior: reducedMotion() ? "auto" : "smooth" });
  }

  private onDoubleClick(event: MouseEvent): void {
    const view = this.view;
    const target = event.target instanceof Element ? event.target.closest<HTMLElement>(".pdf-page") : null;
    if (!view || !target || target.parentElement !== view.layer) return;
    event.preventDefault();
    const bounds = target.getBoundingClientRect();
    const index = Number(target.dataset.page);
    const shown = view.scale * (this.gesture ? this.gesture.target / view.scale : 1);
    this.options.onLocate?.(index + 1, (event.clientX - bounds.left) / shown, (event.clientY - bounds.top) / shown);
  }

  // ----- SyncTeX highlight

  highlight(location: SyncLocation | null): void {
    this.mark = location;
    this.drawHighlight();
  }

  private drawHighlight(): void {
    const view = this.view;
    if (!view) return;
    for (const slot of view.slots) slot.marks.replaceChildren();
    const mark = this.mark;
    const slot = mark ? view.slots[mark.page - 1] : undefined;
    if (!mark || !slot) return;
    for (const rect of mark.rects) {
      const box = div("pdf-sync");
      Object.assign(box.style, {
        left: `${rect.x * view.scale - 2}px`,
        top: `${rect.y * view.scale - 2}px`,
        width: `${rect.width * view.scale + 4}px`,
        height: `${rect.height * view.scale + 4}px`,
      });
      slot.marks.append(box);
    }
  }

  reveal(location: SyncLocation): void {
    const view = this.view;
    const box = view?.boxes[location.page - 1];
    if (!view || !box) return;
    let top = box.top;
    let bottom = box.top + box.height;
    if (location.rects.length > 0) {
      top = box.top + Math.min(...location.rects.map((rect) => rect.y)) * view.scale;
      bottom = box.top + Math.max(...location.rects.map((rect) => rect.y + rect.height)) * view.scale;
    }
    const container = this.container;
    if (top >= container.scrollTop && bottom <= container.scrollTop + container.clientHeight) return;
    container.scrollTo({ top: Math.max(0, top - container.clientHeight / 3), behavior: reducedMotion() ? "auto" : "smooth" });
  }

  private scrollTo(top: number, left: number, smooth: boolean): void {
    this.container.scrollTo({ top: Math.max(0, top), left: Math.max(0, left), behavior: smooth ? "smooth" : "auto" });
  }

  // ----- find in PDF

  search(query: string): void {
    const pattern = searchPattern(query);
    const view = this.view;
    if (view) for (const slot of view.slots) slot.found.replaceChildren();
    if (!pattern) {
      this.searchState = null;
      this.crawlCounter += 1;
      this.options.onSearch?.({ query, total: 0, index: null, done: true });
      return;
    }
    const scrollTop = this.container.scrollTop;
    const start = view ? pageAt(view.boxes, scrollTop) : 0;
    this.searchState = { query, pattern, results: [], fresh: [], current: null, pick: { page: start, top: scrollTop }, crawl: 0 };
    this.reportSearch();
    if (view) void this.crawl(start);
  }

  findNext(direction: 1 | -1): void {
    const state = this.searchState;
    const view = this.view;
    if (!state || !view) return;
    const count = view.sizes.length;
    const next = state.current
      ? stepFrom(state.results, count, state.current, direction)
      : firstFrom(state.results, this.container.scrollTop, direction, (page, match) => this.matchTop(view, page, match));
    if (!next) return;
    const previous = state.current;
    state.current = next;
    state.pick = null;
    if (previous) this.drawFound(previous.page);
    this.drawFound(next.page);
    this.scrollToMatch(view, next);
    this.reportSearch();
  }

  endSearch(): void {
    this.searchState = null;
    this.crawlCounter += 1;
    if (this.view) for (const slot of this.view.slots) slot.found.replaceChildren();
  }

  private matchTop(view: View, page: number, match: Match): number {
    return view.boxes[page]!.top + (match.rects[0]?.y ?? 0) * view.scale;
  }

  private reportSearch(): void {
    const state = this.searchState;
    if (!state) return;
    this.options.onSearch?.(searchStatus(state.query, state.results, this.pageCount, state.current));
  }

  private async pageTextOf(view: View, index: number): Promise<{ text: PageText | null; extracted: boolean }> {
    const kept = view.texts.get(index);
    if (kept) return { text: kept, extracted: false };
    try {
      const page = await view.doc.getPage(index + 1);
      const { items, styles } = await readTextContent(page);
      const text = pageText(items, styles, page.getViewport({ scale: 1 }).transform);
      view.texts.set(index, text);
      return { text, extracted: true };
    } catch {
      return { text: null, extracted: true };
    }
  }

  private async crawl(start: number): Promise<void> {
    const state = this.searchState;
    const view = this.view;
    if (!state || !view) return;
    const id = ++this.crawlCounter;
    state.crawl = id;
    const count = view.sizes.length;
    let pause = performance.now();
    const alive = () => this.searchState === state && state.crawl === id && this.crawlCounter === id && this.view?.doc === view.doc;
    for (let k = 0; k < count; k++) {
      const index = (start + k) % count;
      if (state.fresh[index]) continue;
      const current = this.view!;
      const { text, extracted } = await this.pageTextOf(current, index);
      if (!alive()) return;
      state.results[index] = text ? pageMatches(text, state.pattern) : [];
      state.fresh[index] = true;
      this.pickOn(current, index);
      this.drawFound(index);
      this.reportSearch();
      if (extracted || performance.now() - pause > CRAWL_SLICE_MS) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        if (!alive()) return;
        pause = performance.now();
      }
    }
  }

  private pickOn(view: View, index: number): void {
    const state = this.searchState!;
    const matches = state.results[index] ?? [];
    if (state.current?.page === index && state.current.ordinal >= matches.length) {
      state.current = matches.length > 0 ? { page: index, ordinal: matches.length - 1 } : null;
    }
    const pick = state.pick;
    if (!pick || matches.length === 0) return;
    const ordinal = index === pick.page ? matches.findIndex((match) => this.matchTop(view, index, match) >= pick.top) : 0;
    if (ordinal < 0) return;
    state.pick = null;
    state.current = { page: index, ordinal };
    this.scrollToMatch(view, state.current);
  }

  private drawFound(index: number): void {
    const view = this.view;
    const state = this.searchState;
    const slot = view?.slots[index];
    if (!view || !slot || slot.state === "empty") return;
    slot.found.replaceChildren();
    if (!state) return;
    (state.results[index] ?? []).forEach((match, ordinal) => {
      const current = state.current?.page === index && state.current.ordinal === ordinal;
      for (const rect of match.rects) {
        const box = div(current ? "pdf-hit pdf-hit-current" : "pdf-hit");
        Object.assign(box.style, {
          left: `${rect.x * view.scale - 1}px`,
          top: `${rect.y * view.scale - 1}px`,
          width: `${rect.width * view.scale + 2}px`,
          height: `${rect.height * view.scale + 2}px`,
        });
        slot.found.append(box);
      }
    });
  }

  private scrollToMatch(view: View, at: Current): void {
    const match = this.searchState?.results[at.page]?.[at.ordinal];
    if (!match || match.rects.length === 0) return;
    const box = view.boxes[at.page]!;
    const size = view.sizes[at.page]!;
    const pageLeft = view.width / 2 - (size.width * view.scale) / 2;
    const top = box.top + Math.min(...match.rects.map((rect) => rect.y)) * view.scale;
    const bottom = box.top + Math.max(...match.rects.map((rect) => rect.y + rect.height)) * view.scale;
    const left = pageLeft + Math.min(...match.rects.map((rect) => rect.x)) * view.scale;
    const right = pageLeft + Math.max(...match.rects.map((rect) => rect.x + rect.width)) * view.scale;
    const container = this.container;
    const viewTop = container.scrollTop;
    const viewBottom = viewTop + container.clientHeight;
    const vertical = top < viewTop + PAD || bottom > viewBottom - PAD;
    const horizontal = left < container.scrollLeft || right > container.scrollLeft + container.clientWidth;
    if (!vertical && !horizontal) return;
    const targetTop = vertical ? Math.max(0, top - container.clientHeight / 3) : viewTop;
    const targetLeft = horizontal ? Math.max(0, left - 48) : container.scrollLeft;
    const instant = reducedMotion() || Math.abs(targetTop - viewTop) > 2 * container.clientHeight;
    this.scrollTo(targetTop, targetLeft, !instant);
  }

  private afterLayout(newDocument: boolean, firstPrepared: number): void {
    const state = this.searchState;
    const view = this.view;
    if (!state || !view) return;
    const count = view.sizes.length;
    if (newDocument) {
      state.fresh = [];
      state.results.length = Math.min(state.results.length, count);
      if (state.current && state.current.page >= count) state.current = null;
    }
    for (let index = 0; index < count; index++) this.drawFound(index);
    this.reportSearch();
    if (newDocument) void this.crawl(state.current?.page ?? firstPrepared);
  }

  // ----- teardown

  destroy(): void {
    this.destroyed = true;
    this.generation += 1;
    this.endSearch();
    if (this.resizeTimer !== null) clearTimeout(this.resizeTimer);
    if (this.decorateTimer !== null) clearTimeout(this.decorateTimer);
    this.decorations.length = 0;
    this.dropPreparing();
    this.cancelGesture();
    this.resizeObserver?.disconnect();
    this.visibility?.disconnect();
    for (const [name, listener] of this.listeners) this.container.removeEventListener(name, listener);
    const view = this.view;
    this.view = null;
    if (view) {
      for (const slot of view.slots) this.release(slot);
      view.layer.remove();
      this.discard(view.doc);
    }
    for (const doc of this.unshown) this.discard(doc);
    this.unshown.clear();
  }
}

// pdf.js's own getTextContent iterates its stream with `for await`, which this webview's
// streams don't offer; the stream's reader works everywhere.
async function readTextContent(page: PDFPageProxy): Promise<{ items: TextItemLike[]; styles: Record<string, TextStyleLike> }> {
  const reader = page.streamTextContent().getReader() as ReadableStreamDefaultReader<{ items: unknown[]; styles: Record<string, TextStyleLike> }>;
  const items: TextItemLike[] = [];
  const styles: Record<string, TextStyleLike> = {};
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    Object.assign(styles, value.styles);
    for (const item of value.items) if (typeof item === "object" && item !== null && "str" in item) items.push(item as TextItemLike);
  }
  return { items, styles };
}

interface LinkAnnotation {
  subtype: string;
  rect?: number[];
  url?: string;
  unsafeUrl?: string;
  dest?: string | unknown[];
}
