// Opens the file viewer for a picture or PDF of the open project.
import { lazyView } from "../app/lazyView";
import { useSyncExternalStore } from "react";
import { invoke } from "../bridge";
import { IS_MAC, REVEAL_LABEL } from "../app/platform";
import { provideView, type SlotProps } from "../app/views";
import { openSessionOf } from "../actions/projectActions";
import { fileActionsFor } from "../actions/workspace";

// The viewer loads when it first opens.
const FileViewer = lazyView("the file viewer", () => import("./FileViewer").then((module) => module.FileViewer), "dialog");

// pdf.js comes in with the first PDF shown.
const renderFirstPage = async (bytes: Uint8Array, width?: number) => (await import("../preview/renderFirstPage")).renderFirstPage(bytes, width);

interface FigureEditor {
  insertFigure?(path: string): unknown;
  focus?(): void;
}

function ViewerSlot({ frame }: SlotProps) {
  const state = useSyncExternalStore(frame.subscribe, () => frame.state);
  const session = openSessionOf(frame);
  const path = state.fileViewer;
  if (!session || path === null) return null;
  const active = session.activePath();
  const close = () => frame.set({ fileViewer: null });
  return (
    <FileViewer
      key={path}
      path={path}
      read={(file) => invoke<ArrayBuffer>("files_read", { project: session.dir, path: file })}
      renderPage={renderFirstPage}
      canInsert={active !== null && session.fileKind(active) === "tex"}
      revealLabel={IS_MAC ? "Reveal in Finder" : REVEAL_LABEL}
      onInsert={(file) => {
        close();
        const editor = frame.editor as FigureEditor | null;
        editor?.insertFigure?.(file);
        editor?.focus?.();
      }}
      onReveal={(file) => void fileActionsFor(frame, session).reveal(file)}
      onClose={close}
    />
  );
}

export function mountFileViewer(): void {
  provideView("fileViewer", ViewerSlot);
}

mountFileViewer();
