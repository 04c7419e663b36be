// Opens a long PDF in the preview's viewer and scrolls through it page by page, timing the
// first page, each page's render, and the frames that took longer than 50 ms meanwhile.
import { PdfViewer } from "../../apps/desktop/ui/src/preview/PdfViewer";
import { startWorker, warmUp } from "../../apps/desktop/ui/src/preview/pdfjs";

// The viewer's module starts the pdf.js worker as it loads, then warms pdf.js up.
const loaded = performance.now();
let worker = NaN;
let warm = NaN;
void startWorker().promise.then(() => (worker = performance.now() - loaded));

const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] ?? NaN;
};

const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

async function drawn(container: HTMLElement, page: number, timeout = 5000): Promise<boolean> {
  const end = performance.now() + timeout;
  while (performance.now() < end) {
    const canvas = container.querySelector(`.pdf-page[data-page="${page}"] canvas`);
    if (canvas) return true;
    await nextFrame();
  }
  return false;
}

// A page's render time: from the viewer making the page's canvas to the canvas entering its slot.
const started = new WeakMap<Node, number>();
const createElement = document.createElement.bind(document);
document.createElement = ((name: string, options?: ElementCreationOptions) => {
  const element = createElement(name, options);
  if (name === "canvas") started.set(element, performance.now());
  return element;
}) as typeof document.createElement;

async function runPreviewBench(url: string) {
  const renders: number[] = [];
  const observer = new MutationObserver((records) => {
    const now = performance.now();
    for (const record of records)
      for (const node of record.addedNodes) {
        if (started.has(node)) {
          renders.push(now - started.get(node)!);
          started.delete(node);
        }
      }
  });
  observer.observe(document.getElementById("pages")!, { childList: true, subtree: true });
  // The pane creates its viewer when the project opens, and the first build takes longer than
  // the worker's start-up and warm-up, which are timed on their own.
  const container = document.getElementById("pages")!;
  const viewer = new PdfViewer(container);
  await startWorker().promise;
  await warmUp();
  warm = performance.now() - loaded;
  const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const opening = performance.now();
  await viewer.open(bytes);
  const firstPage = performance.now() - opening;

  let slowFrames = 0;
  let last = performance.now();
  let watching = true;
  const watch = (time: number) => {
    if (time - last > 50) slowFrames += 1;
    last = time;
    if (watching) requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);

  let missed = 0;
  const slots = [...container.querySelectorAll<HTMLElement>(".pdf-layer > .pdf-page")];
  for (let page = 1; page < slots.length; page++) {
    const slot = slots[page]!;
    container.scrollTop = parseFloat(slot.style.top);
    if (!(await drawn(container, page))) missed += 1;
  }
  watching = false;
  observer.disconnect();
  // A rebuild that changed nothing: the new document replaces the old with the pages kept.
  const again = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const swapping = performance.now();
  await viewer.open(again);
  const swap = performance.now() - swapping;
  viewer.destroy();
  return { pages: slots.length, worker, warm, firstPage, swap, rendered: renders.length, median: percentile(renders, 0.5), p95: percentile(renders, 0.95), slowFrames, missed };
}

(window as unknown as { runPreviewBench: typeof runPreviewBench }).runPreviewBench = runPreviewBench;

// Shows a PDF in the viewer and leaves it there, for a memory figure; each further call opens
// its PDF in the same viewer, as a build does in the program.
let shown: PdfViewer | null = null;
async function showPdf(url: string) {
  shown ??= new PdfViewer(document.getElementById("pages")!);
  await shown.open(new Uint8Array(await (await fetch(url)).arrayBuffer()));
  return true;
}
(window as unknown as { showPdf: typeof showPdf }).showPdf = showPdf;
