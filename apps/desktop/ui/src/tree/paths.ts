// Project-relative paths as the front end handles them: "/" separators, the empty path for
// the project's top.

export type FileKind = "tex" | "bib" | "style" | "image" | "pdf" | "data" | "other";

const KINDS: Record<string, FileKind> = {};
for (const [kind, extensions] of [
  ["tex", "tex ltx dtx"],
  ["bib", "bib"],
  ["style", "sty cls bst bbx cbx def clo"],
  ["image", "png jpg jpeg gif webp svg eps bmp tif tiff"],
  ["pdf", "pdf"],
  ["data", "csv tsv dat json xml yaml yml"],
] as const) {
  for (const extension of extensions.split(" ")) KINDS[extension] = kind;
}

const PREVIEWABLE = new Set("png jpg jpeg gif webp svg bmp pdf eps tif tiff".split(" "));
const FIGURES = new Set("png jpg jpeg pdf eps svg".split(" "));
// In the order TeX tries them.
export const GRAPHICS_EXTENSIONS = ["pdf", "png", "jpg", "mps", "jpeg", "jbig2", "jb2", "eps", "PDF", "PNG", "JPG", "JPEG", "EPS"];

export function lastComponent(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

export function parentFolder(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
}

// The extension of the last component, lower-cased; a leading dot starts no extension.
export function extensionOf(path: string): string {
  const name = lastComponent(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

export function fileKind(path: string): FileKind {
  return KINDS[extensionOf(path)] ?? "other";
}

export function isPreviewable(path: string): boolean {
  return PREVIEWABLE.has(extensionOf(path));
}

export function isIncludableFigure(path: string): boolean {
  return FIGURES.has(extensionOf(path));
}

export function rootFolder(root: string | null): string {
  if (!root) return "";
  const folder = parentFolder(root);
  return folder ? `${folder}/` : "";
}

export function isInside(path: string, folder: string): boolean {
  return folder === "" || path === folder || path.startsWith(`${folder}/`);
}

export function ancestorsOf(path: string): string[] {
  const parts = path.split("/");
  const result: string[] = [];
  for (let i = 1; i < parts.length; i++) result.push(parts.slice(0, i).join("/"));
  return result;
}

export function mapMovedPath(path: string, from: string, to: string): string | null {
  if (path === from) return to;
  if (path.startsWith(`${from}/`)) return to + path.slice(from.length);
  return null;
}

export function normalizePath(path: string): string | null {
  const parts: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (parts.length === 0) return null;
      parts.pop();
    } else parts.push(part);
  }
  return parts.join("/");
}

export function relativePath(folder: string, path: string): string {
  const from = folder.split("/").filter(Boolean);
  const to = path.split("/").filter(Boolean);
  let shared = 0;
  while (shared < from.length && shared < to.length - 1 && from[shared] === to[shared]) shared++;
  return [...from.slice(shared).map(() => ".."), ...to.slice(shared)].join("/");
}

export function withoutExtension(path: string): string {
  const name = lastComponent(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? path.slice(0, path.length - name.length + dot) : path;
}

// "%" comments blanked with spaces of the same length; "\%" is no comment.
export function maskComments(text: string): string {
  let out = "";
  let i = 0;
  while (i < text.length) {
    const ch = text[i];
    if (ch === "\\" && i + 1 < text.length) {
      out += text.slice(i, i + 2);
      i += 2;
    } else if (ch === "%") {
      let end = text.indexOf("\n", i);
      if (end < 0) end = text.length;
      out += " ".repeat(end - i);
      i = end;
    } else {
      out += ch;
      i += 1;
    }
  }
  return out;
}

// The folders of the first \graphicspath, each ending in "/" (an empty entry stays empty).
export function graphicsPaths(text: string): string[] {
  const match = /\\graphicspath\s*\{((?:\s*\{[^{}]*\})*)\s*\}/.exec(maskComments(text));
  if (!match) return [];
  return [...(match[1] ?? "").matchAll(/\{([^{}]*)\}/g)].map((entry) => {
    const folder = (entry[1] ?? "").trim();
    return folder === "" || folder.endsWith("/") ? folder : `${folder}/`;
  });
}

export function rootPdfOf(root: string | null): string | null {
  if (!root || !/\.tex$/i.test(root)) return null;
  return `${root.slice(0, -4)}.pdf`;
}

// A name split for the middle ellipsis: only the head is shortened.
export function splitName(name: string, folder: boolean): { head: string; tail: string; extension: string } {
  const dot = folder ? -1 : name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const extension = dot > 0 ? name.slice(dot) : "";
  return { head: stem.slice(0, Math.max(0, stem.length - 5)), tail: stem.slice(Math.max(0, stem.length - 5)), extension };
}

export function inputCommand(path: string, root: string): string {
  let relative = relativePath(root, path);
  if (fileKind(path) === "tex") relative = withoutExtension(relative);
  return `\\input{${relative}}`;
}

const DROPPABLE = new Set(["pdf", "png", "jpg", "jpeg"]);

export function graphicsCommand(path: string, root: string, sameFolder: readonly string[]): string {
  const relative = relativePath(root, path);
  if (extensionOf(path) === "svg") return `\\includesvg{${withoutExtension(relative)}}`;
  const stem = withoutExtension(path);
  const twin = sameFolder.some((other) => other !== path && isIncludableFigure(other) && withoutExtension(other) === stem);
  const drop = DROPPABLE.has(extensionOf(path)) && !twin;
  return `\\includegraphics{${drop ? withoutExtension(relative) : relative}}`;
}
