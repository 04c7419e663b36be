// Opens the file history view for the command "history".
import { lazyView } from "../app/lazyView";
import { useSyncExternalStore } from "react";
import { workspaceCommands } from "../bridge";
import { provideView, type SlotProps } from "../app/views";
import type { EditorFiles } from "../actions/fileActions";
import { openSessionOf } from "../actions/projectActions";

// The view loads when it first opens.
const HistoryView = lazyView("the file history", () => import("./HistoryView").then((module) => module.HistoryView), "dialog");

function HistorySlot({ frame }: SlotProps) {
  const state = useSyncExternalStore(frame.subscribe, () => frame.state);
  const session = openSessionOf(frame);
  const path = state.fileHistory;
  if (!session || path === null) return null;
  const close = () => {
    frame.set({ fileHistory: null });
    frame.editor?.focus?.();
  };
  return (
    <HistoryView
      key={path}
      session={session}
      history={workspaceCommands.history}
      path={path}
      onRestore={(text, label) => {
        // Through the editor, so that its undo brings the previous text back.
        const editor = frame.editor as (EditorFiles & { undo?(): void }) | null;
        const undoable = editor?.applyText?.(path, text) ?? false;
        if (!undoable) session.setText(path, text);
        frame.notify(
          `Restored the version of ${label}`,
          undoable ? [{ label: "Undo", run: () => editor?.undo?.() }] : [],
          `${undoable ? "Undo brings your text back; it" : "Your text before it"} is also kept in the file history as "Before restore".`,
        );
      }}
      onOpenCopy={(copy) => void session.select(copy).catch(() => undefined)}
      onClose={close}
    />
  );
}

export function mountHistoryView(): void {
  provideView("fileHistory", HistorySlot);
}

mountHistoryView();
