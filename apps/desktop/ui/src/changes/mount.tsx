// Puts the handling of outside changes, the changed-on-disk dialog and the missing-file and
// save-failed banners into the frame.
import { lazyView } from "../app/lazyView";
import { useSyncExternalStore } from "react";
import type { FrameController } from "../app/FrameController";
import { provideView, type SlotProps } from "../app/views";
import type { EditorFiles } from "../actions/fileActions";
import { openSessionOf } from "../actions/projectActions";
import { provideChangeWatcher } from "../actions/workspace";
import type { ProjectSession } from "../session";
import { MissingFileBanner, SaveFailedBanner } from "./banners";
import { watchPlannedChanges } from "./watch";

// The dialog loads when it first opens.
const ConflictDialog = lazyView("the conflict dialog", () => import("./ConflictDialog").then((module) => module.ConflictDialog), "dialog");

function useSession(frame: FrameController): ProjectSession | null {
  useSyncExternalStore(frame.subscribe, () => frame.state);
  const session = openSessionOf(frame);
  useSyncExternalStore(session ? session.subscribe : frame.subscribe, () => session?.version ?? 0);
  return session;
}

const editorOf = (frame: FrameController) => frame.editor as EditorFiles | null;

// Another editable file that is still on disk, to switch to when the active one closes.
export function switchTarget(session: ProjectSession, leaving: string): string | null {
  const candidates = [session.root(), ...session.info.files.map((file) => file.path)];
  return (
    candidates.find(
      (path): path is string => path !== null && path !== leaving && session.isEditable(path) && !session.missing.includes(path),
    ) ?? null
  );
}

export async function closeMissing(frame: FrameController, session: ProjectSession, path: string): Promise<void> {
  if (session.activePath() === path) {
    const next = switchTarget(session, path);
    if (next === null) return;
    await session.select(next);
  }
  editorOf(frame)?.forget?.(path);
  session.removed([path]);
}

function MissingSlot({ frame }: SlotProps) {
  const session = useSession(frame);
  const path = session?.missing[0];
  if (!session || path === undefined) return null;
  const canClose = session.activePath() !== path || switchTarget(session, path) !== null;
  return (
    <MissingFileBanner
      path={path}
      canClose={canClose}
      onKeep={() => session.keepMissing(path)}
      onClose={() => void closeMissing(frame, session, path).catch(() => undefined)}
    />
  );
}

function SaveFailedSlot({ frame }: SlotProps) {
  const session = useSession(frame);
  const failure = session?.saveError() ?? null;
  if (!session || failure === null) return null;
  return <SaveFailedBanner failure={failure} onRetry={() => session.save()} />;
}

function ConflictSlot({ frame }: SlotProps) {
  const session = useSession(frame);
  const path = session?.conflicts[0];
  if (!session || path === undefined) return null;
  return (
    <ConflictDialog
      key={path}
      path={path}
      onKeep={() => session.keepMine(path)}
      onReload={async () => {
        const text = await session.takeDisk(path);
        if (!editorOf(frame)?.applyText?.(path, text)) session.setText(path, text);
      }}
      onLater={() => session.decideLater(path)}
    />
  );
}

export function mountChangeViews(): void {
  provideChangeWatcher(watchPlannedChanges);
  provideView("missingFileBanner", MissingSlot);
  provideView("saveFailedBanner", SaveFailedSlot);
  provideView("conflictDialog", ConflictSlot);
}

mountChangeViews();
