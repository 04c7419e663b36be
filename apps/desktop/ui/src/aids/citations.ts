// The frame's citation plumbing: the project's bibliography files, a \cite at the cursor or
// on the clipboard, and references moved out of the document into a .bib file.
import { findDocumentBegin } from "../editor/document/preamble";
import {
  bibliographyCommand,
  mergeReferences,
  movedReferencesMessage,
  type LayoutBibliography,
  type MovedReference,
} from "../editor/references/bibliography";

// The layout presets' bibliography block, provided by the feature that keeps the presets.
let layoutBibliography: LayoutBibliography | undefined;
export function provideLayoutBibliography(block: LayoutBibliography): void {
  layoutBibliography = block;
}

export function rootFolder(root: string | null): string {
  const slash = root ? root.lastIndexOf("/") : -1;
  return slash >= 0 ? root!.slice(0, slash) : "";
}

// The default target when the project has none: refs.bib beside the root file.
export function defaultBibliography(root: string | null): string {
  const folder = rootFolder(root);
  return folder ? `${folder}/refs.bib` : "refs.bib";
}

// The .bib files of the file list, then those created since the project opened, once each.
export function bibliographyFiles(listed: readonly string[], created: Iterable<string>): string[] {
  return [...new Set([...listed, ...created].filter((path) => path.toLowerCase().endsWith(".bib")))];
}

export interface CitePlace {
  active: string | null;
  root: string | null;
  activeText: string;
  cursor: { from: number; cell?: boolean } | null;
}

// Whether "\cite{key}" can go in at the cursor: a LaTeX file, and in the root only in the body.
export function citesAtCursor(place: CitePlace): boolean {
  if (!place.active || !/\.(?:tex|ltx)$/i.test(place.active) || !place.cursor) return false;
  if (place.cursor.cell || place.active !== place.root) return true;
  const begin = findDocumentBegin(place.activeText);
  return begin < 0 || place.cursor.from > begin;
}

export interface BibliographyStore {
  root: string | null;
  files(): string[];
  read(path: string): Promise<string>;
  // Sets the open buffer, or writes the file and records it when the project doesn't list it.
  write(path: string, text: string): Promise<void>;
  rootText(): string | null;
}

export interface MoveOutcome {
  commands: string | null;
  notice: string;
}

function relativeTo(folder: string, path: string): string {
  return folder && path.startsWith(`${folder}/`) ? path.slice(folder.length + 1) : path;
}

export async function moveReferences(store: BibliographyStore, entries: readonly MovedReference[]): Promise<MoveOutcome> {
  const target = store.files().find((path) => path.endsWith(".bib")) ?? defaultBibliography(store.root);
  const before = await store.read(target).catch(() => "");
  const merged = mergeReferences(before, entries);
  try {
    if (merged.text !== before) await store.write(target, merged.text);
  } catch (error) {
    return { commands: null, notice: `Couldn't write ${target}: ${error instanceof Error ? error.message : String(error)}` };
  }
  const commands = bibliographyCommand(store.rootText() ?? "", target, relativeTo(rootFolder(store.root), target), layoutBibliography);
  return { commands, notice: movedReferencesMessage(merged.added.length, merged.existing.length, target) };
}
