// What the file viewer can show of a file, by its extension.
import { extensionOf } from "../tree/paths";

export type ViewerKind = { kind: "picture"; type: string } | { kind: "pdf" } | { kind: "unsupported"; extension: string };

const PICTURES: Readonly<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  svg: "image/svg+xml",
  bmp: "image/bmp",
};

const FIGURES = new Set(["png", "jpg", "jpeg", "pdf", "eps", "svg"]);

export const PDF_PAGE_WIDTH = 1400;

export function viewerKind(path: string): ViewerKind {
  const extension = extensionOf(path);
  if (extension === "pdf") return { kind: "pdf" };
  const type = PICTURES[extension];
  return type ? { kind: "picture", type } : { kind: "unsupported", extension };
}

export function offersInsert(path: string): boolean {
  return FIGURES.has(extensionOf(path));
}

export function unsupportedText(extension: string): string {
  return `Vask can't show ${extension.toUpperCase()} files.`;
}

export function byteSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}
