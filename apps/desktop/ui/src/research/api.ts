// The research commands, one method each; the research store reaches the native side only
// through this. Rejections pass on unchanged.
import { invoke } from "../bridge";
import type { CardView, CopyResult, Draft, FetchResult, ImportResult, Layout, ResearchBoard } from "./types";

export const researchApi = {
  load(project: string): Promise<ResearchBoard> {
    return invoke("research_load", { project });
  },
  create(project: string, draft: Draft): Promise<CardView> {
    return invoke("research_create", { project, draft });
  },
  // A raw-body command: the bytes are the body, the rest travels in URI-encoded headers.
  importBytes(project: string, name: string, bytes: Uint8Array, note?: string | null): Promise<CardView> {
    const headers: Record<string, string> = {
      "x-vask-project": encodeURIComponent(project),
      "x-vask-name": encodeURIComponent(name),
    };
    const trimmed = note?.trim();
    if (trimmed) headers["x-vask-note"] = encodeURIComponent(trimmed);
    return invoke("research_import", bytes, { headers });
  },
  importPaths(project: string, paths: string[], note?: string | null): Promise<ImportResult> {
    return invoke("research_import_paths", { project, paths, note: note?.trim() || null });
  },
  save(project: string, path: string, card: object): Promise<CardView> {
    return invoke("research_save", { project, path, card });
  },
  saveLayout(project: string, layout: Layout): Promise<null> {
    return invoke("research_save_layout", { project, layout });
  },
  remove(project: string, path: string): Promise<string> {
    return invoke("research_remove", { project, path });
  },
  restore(project: string, token: string): Promise<CardView> {
    return invoke("research_restore", { project, token });
  },
  readFile(project: string, path: string): Promise<ArrayBuffer> {
    return invoke("research_read_file", { project, path });
  },
  readPage(project: string, path: string): Promise<string> {
    return invoke("research_read_page", { project, path });
  },
  openFile(project: string, path: string): Promise<null> {
    return invoke("research_open_file", { project, path });
  },
  openLink(url: string): Promise<null> {
    return invoke("research_open_link", { url });
  },
  fetch(project: string, path: string, id: string, url: string, replace = false): Promise<FetchResult> {
    return invoke("research_fetch", { project, path, id, url, replace });
  },
  swapFetched(project: string, path: string, id: string, token: string): Promise<string | null> {
    return invoke("research_swap_fetched", { project, path, id, token });
  },
  copy(from: string, path: string, to: string, origin: string): Promise<CopyResult> {
    return invoke("research_copy", { from, path, to, origin });
  },
};

export type ResearchApi = typeof researchApi;

let libraryAnswer: Promise<string> | null = null;

// The library folder, asked once per window; a failed answer is forgotten so the next caller
// asks again.
export function libraryPath(): Promise<string> {
  if (!libraryAnswer) {
    const asked = invoke<string>("research_library_path");
    libraryAnswer = asked;
    asked.catch(() => {
      if (libraryAnswer === asked) libraryAnswer = null;
    });
  }
  return libraryAnswer;
}
