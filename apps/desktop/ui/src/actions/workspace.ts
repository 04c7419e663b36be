// The frame's file actions of the open project, made once per session store, with the
// watch of changes made outside the program that lives as long as the store.
import type { FrameController } from "../app/FrameController";
import { hasView } from "../app/views";
import type { ProjectSession } from "../session";
import { FileActions, type EditorFiles } from "./fileActions";
import { fileCommands, type FileCommands } from "./files";
import { extractSection, outlinePlanners, type OutlineHost } from "./outlineActions";
import { watchOutsideChanges, type ChangeWatcher } from "./outsideChanges";

let watcher: ChangeWatcher = watchOutsideChanges;

export function provideChangeWatcher(next: ChangeWatcher): void {
  watcher = next;
}

const actionsBySession = new WeakMap<ProjectSession, FileActions>();

export function fileActionsFor(frame: FrameController, session: ProjectSession, files: FileCommands = fileCommands): FileActions {
  let actions = actionsBySession.get(session);
  if (!actions) {
    actions = new FileActions({
      session,
      files,
      messageBox: frame.deps.messageBox,
      notify: (text, actions, detail) => frame.notify(text, actions, detail),
      hint: (text) => frame.hint(text),
      editor: () => frame.editor as EditorFiles | null,
      preview: (path) => {
        if (hasView("fileViewer")) frame.set({ fileViewer: path });
      },
      copyText: (text) => navigator.clipboard.writeText(text),
      changed: () => frame.set({}),
    });
    actionsBySession.set(session, actions);
    void actions.readDiskTexts();
    const file = actions;
    const stop = watcher(session.dir, {
      held: () => file.running > 0,
      openPaths: () => {
        const root = session.root();
        const paths = [...session.buffers.keys()];
        return root !== null && !paths.includes(root) ? [...paths, root] : paths;
      },
      root: () => session.root(),
      move: (from, to) => file.moveOutside(from, to),
      gone: (paths) => file.gone(paths),
      reload: (paths) => file.reload(paths),
      // Disk texts for the views that keep them, and the definitions read from those files.
      readTexts: async (paths) => {
        await file.readTexts(paths);
        await session.loadDefinitionSources(paths);
      },
      refreshFiles: () => file.refresh(),
      refreshReferences: () => session.refreshReferences(),
      scheduleBuild: () => session.scheduleBuild(),
      moved: (from, to) => frame.hint(`${from} was moved to ${to} outside Vask.`),
    });
    session.onDispose(stop);
  }
  return actions;
}


// The outline's move and inline flows on the open project, or null until the outline's
// planners are built in.
export function outlineHostFor(frame: FrameController, session: ProjectSession): OutlineHost | null {
  const planners = outlinePlanners();
  if (!planners) return null;
  const actions = fileActionsFor(frame, session);
  return {
    session,
    planners,
    editor: () => frame.editor as (EditorFiles & { goToLine?(line: number): void }) | null,
    createFile: (path) => fileCommands.create(session.dir, path, false),
    refresh: () => actions.refresh(),
    messageBox: (message, title) => frame.deps.messageBox(message, { title, kind: "error", buttons: ["OK"] }).catch(() => frame.notify(message)),
    hint: (text) => frame.hint(text),
    notify: (text, list, detail) => frame.notify(text, list, detail),
    trash: (path) => actions.remove(path),
    texTexts: () => actions.texTexts(),
  };
}

// The commands "extract-section" and "inline-file" act at the cursor's line.
export function atCursor(frame: FrameController, session: ProjectSession, flow: typeof extractSection): void {
  const host = outlineHostFor(frame, session);
  const path = session.activePath();
  if (!host || path === null) return;
  const line = session.cursor?.path === path ? session.cursor.line : 1;
  void flow(host, path, line);
}
