// Hands the update prompt to the frame's slot and ties one update checker to the main
// window's frame: the prompt shows when the user asked, or once a silent result could be
// seen (the interface neither faded nor covered by a dialog).
import { useEffect, useSyncExternalStore } from "react";
import { provideView, type SlotProps } from "../app/views";
import type { FrameController } from "../app/FrameController";
import { UpdateChecker } from "./UpdateChecker";
import { UpdatePrompt } from "./UpdatePrompt";

const checkers = new WeakMap<FrameController, UpdateChecker>();

export function attachUpdateChecker(frame: FrameController, checker: UpdateChecker): void {
  checkers.set(frame, checker);
  checker.subscribe(() => {
    if (frame.state.updaterEnabled !== checker.enabled) frame.set({ updaterEnabled: checker.enabled });
  });
}

function UpdatePromptSlot({ frame }: SlotProps) {
  const checker = checkers.get(frame);
  if (!checker) return null;
  return <Prompt frame={frame} checker={checker} />;
}

function Prompt({ frame, checker }: { frame: FrameController; checker: UpdateChecker }) {
  const { view, manual, revealed } = useSyncExternalStore(checker.subscribe, () => checker.snapshot);
  useSyncExternalStore(frame.subscribe, () => frame.state);
  const faded = useSyncExternalStore(frame.fade.subscribe, () => frame.fade.faded);
  const covered = frame.modalOpen();
  useEffect(() => {
    if (view !== null && !faded && !covered) checker.reveal();
  }, [view, faded, covered, checker]);
  if (view === null || covered || !(manual || revealed)) return null;
  return (
    <UpdatePrompt
      view={view}
      faded={faded}
      onInstall={() => void checker.install()}
      onRetry={() => void checker.retry()}
      onDismiss={(focusWasInside) => {
        checker.dismiss();
        if (focusWasInside) frame.editor?.focus?.();
      }}
    />
  );
}

provideView("updatePrompt", UpdatePromptSlot);
