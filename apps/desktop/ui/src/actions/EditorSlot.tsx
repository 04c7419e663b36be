// The editor column's view: the active file of the open project in the editor, with every
// edit handed to the session store, which saves it.
import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import type { SlotProps } from "../app/views";
import { EditorHost, type EditorDiagnostic, type EditorHostHandle } from "../editor";
import type { MacroDefinition } from "../editor/definitions/scan";
import { referenceSuggestions, type ReferenceSuggestions } from "../editor/references";
import { spellingOf } from "../editor/spelling/sessionFeature";
import { useSettings } from "../settings/store";
import type { ProjectSession } from "../session";
import { editDefinition, installDefinitionActions } from "./definitions";
import type { EditorFiles } from "./fileActions";
import { goToPlace } from "./places";
import { openSessionOf } from "./projectActions";
import { fileActionsFor } from "./workspace";

// Citation keys and labels for the editor's pickers, read from the session on every call.
function referencesOf(session: ProjectSession): ReferenceSuggestions {
  return referenceSuggestions(() => ({
    bibliography: session.bibliography,
    labels: session.labels,
    texts: [...session.buffers].filter(([path]) => path.endsWith(".tex")).map(([, buffer]) => buffer.current),
  }));
}

function diagnosticsOf(session: ProjectSession, path: string | null): EditorDiagnostic[] {
  if (path === null) return [];
  return session.problemsFor(path).map((problem) => ({
    line: problem.line ?? 1,
    severity: problem.severity,
    message: problem.message,
    ...(problem.hint?.text ? { hint: problem.hint.text } : {}),
    ...(problem.hint?.replace ? { replace: problem.hint.replace } : {}),
    ...(problem.command ? { focus: problem.command } : {}),
  })) as EditorDiagnostic[];
}

export function EditorSlot({ frame }: SlotProps) {
  const session = openSessionOf(frame);
  const settings = useSettings(frame.settings);
  useSyncExternalStore(session ? session.subscribe : frame.subscribe, () => session?.version ?? 0);
  const host = useRef<EditorHostHandle>(null);
  const active = session?.activePath() ?? null;
  const problems = session?.build.problems;
  const diagnostics = useMemo(() => (session ? diagnosticsOf(session, active) : []), [session, active, problems]);
  const references = useMemo(() => (session ? referencesOf(session) : null), [session]);

  useEffect(() => (session ? installDefinitionActions(frame, session) : undefined), [frame, session]);

  // What the frame and the file actions call on the editor.
  useEffect(() => {
    if (!session) return;
    fileActionsFor(frame, session);
    const handle: EditorFiles & Record<string, unknown> = {
      focus: () => host.current?.focusEditor(),
      renamePath: (from: string, to: string) => host.current?.renamePath(from, to),
      forget: (path: string) => host.current?.forgetPath(path),
      applyText: (path: string, text: string) => host.current?.applyText(path, text) ?? false,
      find: () => host.current?.openFind(false),
      replace: () => host.current?.openFind(true),
      findNext: () => host.current?.findNext(),
      findPrevious: () => host.current?.findPrevious(),
      moveBlock: (direction: "up" | "down") => host.current?.moveBlock(direction) ?? false,
      toggleComment: () => host.current?.toggleComment(),
      goToDefinition: () => host.current?.goToDefinition(),
      editEquation: () => host.current?.editMath(),
      goToLine: (line: number) => host.current?.goToLine(line),
      selectRange: (from: number, to: number) => host.current?.selectRange(from, to),
      insertFigure: (path: string) => host.current?.insertFigure(host.current.selection()?.from ?? 0, path) ?? null,
      revealIncluded: (path: string, line: number) => host.current?.revealIncluded(path, line) ?? false,
    };
    frame.editor = handle;
    return () => {
      if (frame.editor === handle) frame.editor = null;
    };
  }, [frame, session]);

  if (!session || active === null) return null;
  const buffer = session.buffers.get(active);
  return (
    <EditorHost
      key={session.dir}
      ref={host}
      path={active}
      text={buffer?.current ?? ""}
      root={session.root()}
      project={session.dir}
      mode={settings.editorMode}
      focus={settings.dimParagraphs}
      diagnostics={diagnostics}
      spelling={spellingOf(session)}
      inline={session.inlineContext}
      references={references}
      onChange={(path, text) => session.edit(path, text)}
      onTyping={() => frame.fade.typed()}
      onCursor={(path, line) => session.setCursor(path, line)}
      complete={(path, position, prefix) => session.complete(path, position, prefix) as never}
      onGoToDefinition={(path, position) =>
        void session.definition(path, position).then((target) => target && goToPlace(frame, session, target.path, target.line))
      }
      onEditDefinition={(definition, body) => void editDefinition(frame, session, definition as MacroDefinition, body).catch(() => undefined)}
      onOpenFile={(path) => {
        if (session.isEditable(path)) void session.select(path).catch(() => undefined);
      }}
    />
  );
}
