// pdf.js with its worker from the application's own assets: the worker script ships among the
// front end's files, so the page's content security policy lets it start.
import { GlobalWorkerOptions, PDFWorker, getDocument, type PDFDocumentProxy } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
// One line of pdflatex output (warmup.tex), drawn once to warm pdf.js up.
import warmupUrl from "./warmup.pdf?url";

GlobalWorkerOptions.workerSrc = workerUrl;

// One worker for every document; started early, its start-up is over when the first PDF comes.
let shared: PDFWorker | null = null;

export function startWorker(): PDFWorker {
  shared ??= new PDFWorker();
  return shared;
}

let warming: Promise<void> | null = null;

/**
 * Draws a one-line page once, off screen. The first page pdf.js draws is slow because its
 * parser, font converter and drawing code are still cold; doing that while the program waits
 * for its first build makes the first preview appear sooner.
 */
export function warmUp(): Promise<void> {
  warming ??= (async () => {
    try {
      const bytes = new Uint8Array(await (await fetch(warmupUrl)).arrayBuffer());
      const doc = await loadPdf(bytes);
      try {
        const page = await doc.getPage(1);
        const viewport = page.getViewport({ scale: 2 });
        const canvas = document.createElement("canvas");
        canvas.width = Math.ceil(viewport.width);
        canvas.height = Math.ceil(viewport.height);
        await page.render({ canvas, viewport }).promise;
      } finally {
        await doc.destroy();
      }
    } catch {
      // Only a head start: real documents draw all the same.
    }
  })();
  return warming;
}

/** Opens a PDF; pdf.js takes over `bytes`, so pass a copy that nothing else uses. */
export function loadPdf(bytes: Uint8Array): Promise<PDFDocumentProxy> {
  return getDocument({ data: bytes, isEvalSupported: false, worker: startWorker() }).promise;
}

export { OPS, TextLayer, RenderingCancelledException } from "pdfjs-dist";
export type { PDFDocumentProxy, PDFPageProxy, RenderTask } from "pdfjs-dist";
