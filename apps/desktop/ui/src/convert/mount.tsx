// Provides the Pandoc download dialog for the frame's "pandocInstall" slot.
import { useSyncExternalStore } from "react";
import { provideView, type SlotProps } from "../app/views";
import { PandocDialog } from "./PandocDialog";

function PandocSlot({ frame }: SlotProps) {
  const state = useSyncExternalStore(frame.subscribe, () => frame.state);
  const request = state.pandocDialog;
  if (!request) return null;
  return <PandocDialog onClose={() => frame.closePandocDialog()} onInstalled={(status) => request.onInstalled?.(status)} />;
}

export function mountPandocDialog(): void {
  provideView("pandocInstall", PandocSlot);
}

mountPandocDialog();
