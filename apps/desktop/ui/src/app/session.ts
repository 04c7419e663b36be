// What the frame needs of the open project's session store. The store itself lives with the
// project workspace; the frame holds at most one, opens it with `openSession` and disposes
// it when another project opens or the project closes.
import type { SettingsStore } from "../settings/store";

export interface SessionSaveError {
  message: string;
  path?: string | null;
}

export interface FrameSession {
  readonly dir: string;
  readonly name: string;
  // The root file and the file shown in the editor, project-relative, or null.
  root(): string | null;
  activePath(): string | null;
  dirtyPaths(): string[];
  // Unresolved conflicts between a buffer and the disk; closing waits for them.
  hasConflicts(): boolean;
  saveError(): SessionSaveError | null;
  // Writes every dirty file (autosave's flush before closing).
  flush(): Promise<void>;
  // Keeps every missing file so that saving writes it again.
  keepMissing(): void;
  saveAll(): Promise<void>;
  hasPdf(): boolean;
  // Asks the toolchain again after a TeX installation finished.
  refreshToolchain?(): void;
  // Flips spell checking through the session, which then refreshes its spelling.
  setSpellcheck?(on: boolean): void;
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

export type SessionOpener = (dir: string, settings: SettingsStore) => Promise<FrameSession>;

let opener: SessionOpener | null = null;

// The project workspace installs its store's `open` here when it loads.
export function provideSessionOpener(open: SessionOpener): void {
  opener = open;
}

export function openSession(dir: string, settings: SettingsStore): Promise<FrameSession> {
  if (!opener) return Promise.reject("Opening projects isn't built into this version yet.");
  return opener(dir, settings);
}
