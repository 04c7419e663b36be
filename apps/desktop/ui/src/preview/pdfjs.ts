// pdf.js with its worker from the application's own assets: the worker script ships among the
// front end's files, so the page's content security policy lets it start.
import { GlobalWorkerOptions, PDFWorker, getDocument, type PDFDocumentProxy } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";

GlobalWorkerOptions.workerSrc = workerUrl;

// One worker for every document; started early, its start-up is over when the first PDF comes.
let shared: PDFWorker | null = null;

export function startWorker(): PDFWorker {
  shared ??= new PDFWorker();
  return shared;
}

/** Opens a PDF; pdf.js takes over `bytes`, so pass a copy that nothing else uses. */
export function loadPdf(bytes: Uint8Array): Promise<PDFDocumentProxy> {
  return getDocument({ data: bytes, isEvalSupported: false, worker: startWorker() }).promise;
}

export { OPS, TextLayer, RenderingCancelledException } from "pdfjs-dist";
export type { PDFDocumentProxy, PDFPageProxy, RenderTask } from "pdfjs-dist";
