// Page 1 of a PDF as a PNG image, for thumbnails.
import { loadPdf, type PDFDocumentProxy } from "./pdfjs";
import { thumbnailScale } from "./zoom";

export async function renderFirstPage(bytes: Uint8Array, width = 720): Promise<Blob | null> {
  let doc: PDFDocumentProxy | null = null;
  try {
    doc = await loadPdf(bytes);
    const page = await doc.getPage(1);
    const viewport = page.getViewport({ scale: thumbnailScale(page.getViewport({ scale: 1 }).width, width) });
    const canvas = document.createElement("canvas");
    canvas.width = Math.ceil(viewport.width);
    canvas.height = Math.ceil(viewport.height);
    await page.render({ canvas, viewport }).promise;
    const image = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    canvas.width = 0;
    canvas.height = 0;
    return image;
  } catch {
    return null;
  } finally {
    void doc?.destroy();
  }
}
