// The frame's citation actions on the open project: citing a key at the cursor (or on the
// clipboard) and moving references into the project's bibliography file.
import type { FrameController } from "../app/FrameController";
import { workspaceCommands } from "../bridge";
import type { MovedReference } from "../editor/references/bibliography";
import type { ProjectSession } from "../session";
import { notification } from "../widgets/notice";
import { bibliographyFiles, citesAtCursor, moveReferences } from "./citations";
import type { AidSelection } from "./frameActions";

interface CiteEditor {
  selection?(): AidSelection | null;
  insertText?(text: string): void;
  applyText?(path: string, text: string): boolean;
  focus?(): void;
}

// .bib files the frame wrote that the project's file list doesn't hold yet.
const created = new WeakMap<ProjectSession, Set<string>>();

export function projectBibliographies(session: ProjectSession): string[] {
  return bibliographyFiles(
    session.info.files.map((file) => file.path),
    created.get(session) ?? [],
  );
}

export async function insertCitation(
  frame: FrameController,
  session: ProjectSession,
  key: string,
  copy: (text: string) => Promise<void> = (text) => navigator.clipboard.writeText(text),
): Promise<"inserted" | "copied"> {
  const editor = frame.editor as CiteEditor | null;
  const active = session.activePath();
  const text = `\\cite{${key}}`;
  const place = {
    active,
    root: session.root(),
    activeText: active ? (session.buffers.get(active)?.current ?? "") : "",
    cursor: editor?.selection?.() ?? null,
  };
  if (editor?.insertText && citesAtCursor(place)) {
    editor.insertText(text);
    if (frame.state.research.shown) frame.set({ research: { ...frame.state.research, shown: false } });
    editor.focus?.();
    return "inserted";
  }
  await copy(text);
  return "copied";
}

// An open buffer takes the text; else the file is written and remembered as the project's.
export async function writeBibliography(frame: FrameController, session: ProjectSession, path: string, text: string): Promise<void> {
  const editor = frame.editor as CiteEditor | null;
  if (session.buffers.has(path)) {
    if (!editor?.applyText?.(path, text)) session.setText(path, text);
  } else {
    await workspaceCommands.writeText(session.dir, path, text);
    if (!session.info.files.some((file) => file.path === path)) {
      const set = created.get(session) ?? new Set<string>();
      set.add(path);
      created.set(session, set);
    }
  }
  void session.loadBibliography().catch(() => undefined);
}

export async function moveReferencesFor(frame: FrameController, session: ProjectSession, entries: readonly MovedReference[]): Promise<string | null> {
  const editor = frame.editor as CiteEditor | null;
  const root = session.root();
  const outcome = await moveReferences(
    {
      root,
      files: () => projectBibliographies(session),
      read: async (path) => session.buffers.get(path)?.current ?? (await workspaceCommands.readText(session.dir, path)),
      write: (path, text) => writeBibliography(frame, session, path, text),
      rootText: () => (root === null ? null : (session.buffers.get(root)?.current ?? null)),
    },
    entries,
  );
  frame.set({ notice: notification(outcome.notice) });
  return outcome.commands;
}
