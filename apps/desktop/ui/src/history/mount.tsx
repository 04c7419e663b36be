// Opens the file history view for the command "history".
import { useSyncExternalStore } from "react";
import { workspaceCommands } from "../bridge";
import { provideView, type SlotProps } from "../app/views";
import type { EditorFiles } from "../actions/fileActions";
import { openSessionOf } from "../actions/projectActions";
import { HistoryView } from "./HistoryView";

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
      onRestore={(text) => {
        // Through the editor, so that its undo brings the previous text back.
        const editor = frame.editor as EditorFiles | null;
        if (!editor?.applyText?.(path, text)) session.setText(path, text);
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
