// What the host gives Blocks mode: figure thumbnails as object URLs and the memory of blocks
// the user chose to see as LaTeX, kept in local storage.
import { invoke } from "../../bridge";

export const blockTextStorageKey = "vask.blockText";

export interface BlocksHost {
  isText(id: string): boolean;
  setText(id: string, on: boolean): void;
  thumbnail(path: string): Promise<string | null>;
  // The host's project, so that cached pictures of one project never show in another.
  project(): string;
  moveReferences?: (...args: never[]) => unknown;
}

let memory: Set<string> | null = null;

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function readMemory(): Set<string> {
  if (memory) return memory;
  memory = new Set();
  try {
    const raw = storage()?.getItem(blockTextStorageKey);
    const parsed: unknown = raw == null ? [] : JSON.parse(raw);
    if (Array.isArray(parsed)) for (const entry of parsed) if (typeof entry === "string") memory.add(entry);
  } catch {
    memory = new Set();
  }
  return memory;
}

// For tests: forget what was read so the next use reads storage again.
export function resetBlockTextMemory(): void {
  memory = null;
}

export function isBlockText(key: string): boolean {
  return readMemory().has(key);
}

export function setBlockText(key: string, on: boolean): void {
  const set = readMemory();
  if (set.has(key) === on) return;
  if (on) set.add(key);
  else set.delete(key);
  try {
    storage()?.setItem(blockTextStorageKey, JSON.stringify([...set]));
  } catch {
    // The choice lasts for this run only.
  }
}

const mimeTypes: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  pdf: "application/pdf",
};

function extensionOf(path: string): string | null {
  const segment = path.slice(path.lastIndexOf("/") + 1);
  const dot = segment.lastIndexOf(".");
  return dot > 0 ? segment.slice(dot + 1).toLowerCase() : null;
}

export function directoryOf(path: string | null): string {
  if (!path) return "";
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash + 1);
}

export function figureCandidates(path: string, directory: string): string[] {
  let name = path.trim();
  while (name.startsWith("./")) name = name.slice(2);
  if (name === "" || name.startsWith("/") || /[{}\\]/.test(name)) return [];
  const full = directory + name;
  const extension = extensionOf(name);
  if (extension !== null && extension in mimeTypes) return [full];
  if (extension === "eps" || extension === "svg") return [];
  return [".pdf", ".png", ".jpg", ".jpeg"].map((suffix) => full + suffix);
}

export function resolveIncludePath(argument: string, rootPath: string | null): string {
  let name = argument.trim();
  while (name.startsWith("./")) name = name.slice(2);
  if (extensionOf(name) === null) name += ".tex";
  return directoryOf(rootPath) + name;
}

export interface ThumbnailDeps {
  read(project: string, path: string): Promise<ArrayBuffer | Uint8Array>;
  firstPage(bytes: Uint8Array): Promise<Blob | null>;
  createUrl(blob: Blob): string;
  revokeUrl(url: string): void;
  later(run: () => void, ms: number): void;
}

const defaultDeps: ThumbnailDeps = {
  read: (project, path) => invoke<ArrayBuffer>("read_figure", { project, path }),
  // The PDF renderer loads only when a PDF figure is shown.
  firstPage: async (bytes) => (await import("../../preview/renderFirstPage")).renderFirstPage(bytes),
  createUrl: (blob) => URL.createObjectURL(blob),
  revokeUrl: (url) => URL.revokeObjectURL(url),
  later: (run, ms) => void setTimeout(run, ms),
};

export const revokeDelayMs = 5000;

// Revoked URLs are announced so the widgets' result cache drops them.
export type RevokeListener = (url: string) => void;

export function createBlocksHost(
  project: () => string,
  root: () => string | null,
  moveReferences?: (...args: never[]) => unknown,
  deps: ThumbnailDeps = defaultDeps,
  onRevoke?: RevokeListener,
): BlocksHost {
  const handedOut = new Map<string, string>();
  async function thumbnail(path: string): Promise<string | null> {
    const dir = project();
    for (const candidate of figureCandidates(path, directoryOf(root()))) {
      let bytes: Uint8Array;
      try {
        const answer = await deps.read(dir, candidate);
        bytes = answer instanceof Uint8Array ? answer : new Uint8Array(answer);
      } catch {
        continue;
      }
      const type = mimeTypes[extensionOf(candidate) ?? ""] ?? "image/png";
      const image = type === "application/pdf" ? await deps.firstPage(bytes).catch(() => null) : new Blob([bytes as BlobPart], { type });
      if (!image) return null;
      const url = deps.createUrl(image);
      const key = `${dir}::${candidate}`;
      const previous = handedOut.get(key);
      handedOut.set(key, url);
      if (previous) {
        deps.later(() => {
          deps.revokeUrl(previous);
          onRevoke?.(previous);
        }, revokeDelayMs);
      }
      return url;
    }
    return null;
  }
  const host: BlocksHost = {
    isText: (id) => isBlockText(`${project()}::${id}`),
    setText: (id, on) => setBlockText(`${project()}::${id}`, on),
    thumbnail,
    project,
  };
  if (moveReferences) host.moveReferences = moveReferences;
  return host;
}
