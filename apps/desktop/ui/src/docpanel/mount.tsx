// Provides the "Document" side panel over the open project's root file.
import { lazyView } from "../app/lazyView";
import { useEffect, useRef, useSyncExternalStore } from "react";
import { openSessionOf } from "../actions/projectActions";
import { goToPlace } from "../actions/places";
import { chordLabel } from "../commands/chord";
import { chordFor } from "../commands/bindings";
import { IS_MAC } from "../app/platform";
import { provideView, type SlotProps } from "../app/views";
import "./docpanel.css";

// The panel (with KaTeX for its macro previews) loads when first opened.
const DocumentPanel = lazyView("the document panel", () => import("./DocumentPanel").then((module) => module.DocumentPanel));

interface RootEditor {
  applyText?(path: string, text: string): boolean;
  undo?(): void;
  redo?(): void;
  focus?(): void;
  showPreambleSource?(): void;
}

const NO_MACROS: Record<string, string> = {};

function DocumentSlot({ frame }: SlotProps) {
  const session = openSessionOf(frame);
  useSyncExternalStore(session ? session.subscribe : frame.subscribe, () => session?.version ?? 0);
  const root = session?.root() ?? null;
  const source = root !== null ? session?.openText(root) : undefined;
  useEffect(() => {
    if (session && root !== null && source === undefined) void session.load(root).catch(() => undefined);
  }, [session, root, source]);
  const flush = useRef<(() => void) | null>(null);
  useEffect(() => frame.addCloseFlush(() => flush.current?.()), [frame]);
  const macros = session?.projectMacros.macros ?? NO_MACROS;
  if (!session || root === null || source === undefined) return null;
  const editor = () => frame.editor as RootEditor | null;
  const rootActive = () => session.activePath() === root;
  const keys = chordFor("layout", frame.settings.current.shortcuts);
  return (
    <DocumentPanel
      source={source}
      bibFiles={session.bibFiles}
      biber={session.biberAvailable}
      changePresetKeys={keys ? chordLabel(keys, IS_MAC) : null}
      macros={macros}
      // Through the open editor, so one undo step takes the change back; else into the buffer.
      onApply={(text) => {
        if (!editor()?.applyText?.(root, text)) session.setText(root, text);
      }}
      onChangePreset={() => frame.openDialog("layout")}
      onClose={() => {
        frame.set({ sidePanel: null });
        editor()?.focus?.();
      }}
      onEditLatex={() => {
        void goToPlace(frame, session, root, 1)
          .then(() => editor()?.showPreambleSource?.())
          .catch(() => undefined);
      }}
      onUndo={() => rootActive() && editor()?.undo?.()}
      onRedo={() => rootActive() && editor()?.redo?.()}
      invoke={(command) => frame.deps.invoke(command)}
      current={() => session.openText(root) ?? source}
      registerFlush={(value) => (flush.current = value)}
    />
  );
}

export function mountDocumentPanel(): void {
  provideView("documentPanel", DocumentSlot);
}

mountDocumentPanel();
