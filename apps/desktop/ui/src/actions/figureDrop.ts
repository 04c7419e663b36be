// Pictures inserted as figures: dropped pictures are first copied into the "figures" folder
// beside the root file; each figure goes after the previous one's \end{figure}, with its path
// written relative to the root's folder, and the root gains the package it needs.
import { invoke } from "../bridge";
import { figurePackageChange } from "../editor/document/figures";
import type { FigureInsertion } from "../editor/core/types";

export interface FigureTarget {
  root: string | null;
  active: string | null;
  insertFigure(position: number, path: string): FigureInsertion | null;
  // The active file's text and the selection after an insertion.
  text(): string;
  selectionFrom(): number;
  rootText(): Promise<string | null>;
  setRootText(text: string): void;
}

export interface FigureDropDeps {
  importFigure(folder: string, file: File): Promise<string>;
  messageBox(message: string, options: { title: string; kind: "error"; buttons: string[] }): Promise<unknown>;
}

function rootFolder(root: string | null): string {
  const slash = root ? root.lastIndexOf("/") : -1;
  return slash >= 0 ? root!.slice(0, slash) : "";
}

export function relativeToRoot(path: string, root: string | null): string {
  const folder = rootFolder(root);
  return folder && path.startsWith(`${folder}/`) ? path.slice(folder.length + 1) : path;
}

// Adds the package to the root when the figure went into another file.
export async function addRootPackage(target: FigureTarget, inserted: FigureInsertion): Promise<void> {
  if (inserted.packageAdded || target.root === null || target.active === target.root) return;
  const text = await target.rootText();
  if (text === null) return;
  const change = figurePackageChange(text, inserted.package);
  if (change) target.setRootText(text.slice(0, change.from) + change.insert + text.slice(change.to));
}

export const figureInCell = "Figures can't go inside a table cell. Leave the table first.";

export async function insertFigureFile(target: FigureTarget, path: string, position: number): Promise<FigureInsertion | null> {
  const inserted = target.insertFigure(position, relativeToRoot(path, target.root));
  if (inserted) await addRootPackage(target, inserted);
  return inserted;
}

export async function dropFigures(target: FigureTarget, deps: FigureDropDeps, files: readonly File[], position: number): Promise<void> {
  const folder = [rootFolder(target.root), "figures"].filter(Boolean).join("/");
  let at = position;
  for (const file of files) {
    let path: string;
    try {
      path = await deps.importFigure(folder, file);
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      await deps.messageBox(`Couldn't add ${file.name}: ${message}`, { title: "Figure not added", kind: "error", buttons: ["OK"] });
      continue;
    }
    const inserted = await insertFigureFile(target, path, at);
    if (!inserted) {
      await deps.messageBox(`Couldn't add ${file.name}: its file name can't be written into LaTeX.`, {
        title: "Figure not added",
        kind: "error",
        buttons: ["OK"],
      });
      continue;
    }
    const text = target.text();
    const end = text.indexOf("\\end{figure}", target.selectionFrom());
    if (end >= 0) at = end + "\\end{figure}".length;
  }
}

export async function importFigure(project: string, folder: string, file: File): Promise<string> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  return invoke<string>("files_import_figure", bytes, {
    headers: {
      "x-vask-project": encodeURIComponent(project),
      "x-vask-folder": encodeURIComponent(folder),
      "x-vask-name": encodeURIComponent(file.name),
    },
  });
}
