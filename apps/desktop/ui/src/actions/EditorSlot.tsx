// The editor column's view: the active file of the open project in the editor, with every
// edit handed to the session store, which saves it.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { SlotProps } from "../app/views";
import { EditorHost, type EditorDiagnostic, type EditorHostHandle } from "../editor";
import type { MacroDefinition } from "../editor/definitions/scan";
import { referenceSuggestions, type ReferenceSuggestions } from "../editor/references";
import { spellingOf } from "../editor/spelling/sessionFeature";
import { useSettings } from "../settings/store";
import type { ProjectSession } from "../session";
import { editDefinition, installDefinitionActions } from "./definitions";
import type { EditorFiles } from "./fileActions";
import { documentOutline, type DocumentOutline } from "../editor/document/scanner";
import { dropFigures, figureInCell, importFigure, insertFigureFile, type FigureTarget } from "./figureDrop";
import { hint } from "../widgets/notice";
import { goToPlace } from "./places";
import { openEquationEditor } from "../aids/requests";
import { moveReferencesFor } from "../aids/citationActions";
import type { MovedReference } from "../editor/references/bibliography";
import type { MathRange } from "../editor/queries/tree";
import { openSessionOf } from "./projectActions";
import { rootPreambleEdit } from "../editor/blocks/slashItems";
import type { SetupBlock } from "../editor/blocks/conversions";
import { fileActionsFor } from "./workspace";
import { chooseImage, includesOption, resolveInclude } from "./includes";
import { preambleEnd, preambleInputs } from "../editor/header/model";

// What a block inserted in another file needs, written into the root file's preamble.
async function rootPreambleFor(session: ProjectSession, editor: EditorHostHandle | null, packages: string[], theorems: Record<string, string>, setup: SetupBlock[]): Promise<void> {
  const root = session.root();
  if (root === null) return;
  const text = session.buffers.get(root)?.current ?? (await session.load(root).catch(() => null));
  if (text === null) return;
  const change = rootPreambleEdit(text, packages, theorems ?? {}, setup ?? []);
  if (!change) return;
  const next = text.slice(0, change.from) + change.insert + text.slice(change.to);
  if (!editor?.applyText(root, next)) session.setText(root, next);
}

// Citation keys and labels for the editor's pickers, read from the session on every call.
function referencesOf(session: ProjectSession): ReferenceSuggestions {
  return referenceSuggestions(() => ({
    bibliography: session.bibliography,
    labels: session.labels,
    texts: [...session.buffers].filter(([path]) => path.endsWith(".tex")).map(([, buffer]) => buffer.current),
  }));
}

function figureTarget(session: ProjectSession, editor: EditorHostHandle): FigureTarget {
  const active = session.activePath();
  const root = session.root();
  return {
    root,
    active,
    insertFigure: (position, path) => editor.insertFigure(position, path),
    text: () => (active ? (session.buffers.get(active)?.current ?? "") : ""),
    selectionFrom: () => editor.selection()?.from ?? 0,
    rootText: async () => (root === null ? null : (session.buffers.get(root)?.current ?? (await session.load(root).catch(() => null)))),
    setRootText: (text) => {
      if (root !== null && !editor.applyText(root, text)) session.setText(root, text);
    },
  };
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

// The root's document outline over the open buffers, rescanned at most every 150 ms while the
// same project, root and active file stay in view and at once when one of them changes.
function useRootOutline(session: ProjectSession | null, root: string | null, active: string | null): DocumentOutline | null {
  const [outline, setOutline] = useState<DocumentOutline | null>(null);
  const last = useRef<{ key: string; at: number; timer: ReturnType<typeof setTimeout> | null }>({ key: "", at: 0, timer: null });
  const version = session?.version ?? 0;
  useEffect(() => {
    if (!session || root === null) {
      setOutline(null);
      return;
    }
    const scan = () => {
      last.current.at = performance.now();
      last.current.timer = null;
      setOutline(documentOutline({ root, read: (path) => session.buffers.get(path)?.current ?? null }));
    };
    const key = `${session.dir}\n${root}\n${active ?? ""}`;
    const state = last.current;
    if (state.key !== key) {
      state.key = key;
      if (state.timer !== null) clearTimeout(state.timer);
      scan();
      return;
    }
    if (state.timer !== null) return;
    state.timer = setTimeout(scan, Math.max(0, 150 - (performance.now() - state.at)));
  }, [session, root, active, version]);
  useEffect(() => () => {
    if (last.current.timer !== null) clearTimeout(last.current.timer);
  }, []);
  return outline;
}

// The files the root's preamble reads in.
// Runs `effect` when `deps` change after the first render, not at it: the editor draws what the
// first render gives it by itself.
function useChangeEffect(effect: () => void, deps: unknown[]): void {
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    effect();
  }, deps);
}

function preambleFiles(session: ProjectSession, root: string): string[] {
  const text = session.sourceText(root) ?? "";
  const end = preambleEnd(text);
  const paths: string[] = [];
  for (const argument of preambleInputs(end < 0 ? text : text.slice(0, end))) {
    const path = resolveInclude(session, argument);
    if (path !== null) paths.push(path);
  }
  return paths;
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
  const contents = useRootOutline(session, session?.root() ?? null, active);
  const includes = useMemo(() => (session ? includesOption(frame, session) : null), [frame, session]);
  // In place or as cards, and which include lines resolve: the blocks are drawn again when the
  // setting or the project's .tex files change.
  const included = settings.includedFiles;
  const texFiles = session ? session.info.files.filter((file) => file.kind === "tex").map((file) => file.path).join("\n") : "";
  useChangeEffect(() => host.current?.refreshBlocks(), [included, texFiles]);

  // The root's page header shows what its preamble reads in: drawn again when those files are
  // read or change while the root is open.
  // The preamble is read again only when the root's text changes; a render reads versions.
  const headerRoot = session && active !== null && active === session.root() ? active : null;
  const rootVersion = session && headerRoot !== null ? session.textVersion(headerRoot) : -1;
  const inputFiles = useMemo(() => (session && headerRoot !== null ? preambleFiles(session, headerRoot) : []), [session, headerRoot, rootVersion, session?.info.files]);
  const headerInputs = session ? inputFiles.map((path) => `${path}\u0000${session.textVersion(path)}`).join("\u0000") : "";
  useChangeEffect(() => host.current?.refreshInline(), [headerInputs]);

  // What the frame and the file actions call on the editor.
  useEffect(() => {
    if (!session) return;
    fileActionsFor(frame, session);
    const handle: EditorFiles & Record<string, unknown> = {
      focus: () => host.current?.focusEditor(),
      renamePath: (from: string, to: string) => host.current?.renamePath(from, to),
      forget: (path: string) => host.current?.forgetPath(path),
      applyText: (path: string, text: string) => host.current?.applyText(path, text) ?? false,
      undo: () => host.current?.undo(),
      redo: () => host.current?.redo(),
      showPreambleSource: () => host.current?.showPreambleSource(),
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
      insertText: (text: string) => host.current?.insertText(text),
      selection: () => host.current?.selection() ?? null,
      replaceRange: (from: number, to: number, text: string) => host.current?.replaceRange(from, to, text),
      mathRect: (range: { from: number; to: number }) => host.current?.mathRect(range) ?? null,
      previewMath: (range: MathRange | null, latex: string | null) => host.current?.previewMath(range, latex),
      insertFigure: (path: string) => {
        const editor = host.current;
        if (!editor) return null;
        if (editor.cellActive()) {
          frame.set({ notice: hint(figureInCell) });
          requestAnimationFrame(() => host.current?.focusEditor());
          return null;
        }
        void insertFigureFile(figureTarget(session, editor), path, editor.selection()?.from ?? 0);
        // The file viewer hands the focus back to its opener as it closes; the editor takes it
        // again afterwards, so the selected caption can be typed over.
        requestAnimationFrame(() => host.current?.focusEditor());
      },
      format: (kind: "textbf" | "emph" | "underline" | "texttt" | "sout") => host.current?.format(kind) ?? false,
      inlineMath: () => host.current?.inlineMath() ?? false,
      insertBlock: (id: string) => host.current?.insertBlock(id) ?? false,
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
      verbatim={session.projectVerbatim}
      references={references}
      referenceList={session.referenceList}
      onChange={(path, text) => session.edit(path, text)}
      onTyping={() => frame.fade.typed()}
      onCursor={(path, line) => session.setCursor(path, line)}
      complete={(path, position, prefix) => session.complete(path, position, prefix) as never}
      onGoToDefinition={(path, position) =>
        void session.definition(path, position).then((target) => target && goToPlace(frame, session, target.path, target.line))
      }
      onEditDefinition={(definition, body) => void editDefinition(frame, session, definition as MacroDefinition, body).catch(() => undefined)}
      contents={contents}
      onDropFigures={(files, position) => {
        const editor = host.current;
        if (!editor) return;
        void dropFigures(figureTarget(session, editor), {
          importFigure: (folder, file) => importFigure(session.dir, folder, file),
          messageBox: (message, options) => frame.deps.messageBox(message, options),
        }, files as File[], position);
      }}
      onEditMath={(request) => openEquationEditor(frame, request)}
      onMoveReferences={(entries) => moveReferencesFor(frame, session, entries as MovedReference[])}
      includes={includes}
      onChooseImage={() => chooseImage(frame, session)}
      onRootPreamble={(packages, theorems, setup) => void rootPreambleFor(session, host.current, packages as string[], theorems as Record<string, string>, setup as SetupBlock[])}
      onOpenFile={(path) => {
        if (session.isEditable(path)) void session.select(path).catch(() => undefined);
      }}
      preambleFile={(argument) => {
        const path = resolveInclude(session, argument);
        const text = path === null ? undefined : session.sourceText(path);
        return path === null || text === undefined ? null : { path, text };
      }}
      onOpenPlace={(path, line) => void goToPlace(frame, session, path, line)}
      rootText={() => {
        const main = session.root();
        return main === null ? null : (session.buffers.get(main)?.current ?? null);
      }}
      onDiagramChange={() => session.scheduleBuild()}
    />
  );
}
