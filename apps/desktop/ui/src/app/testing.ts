// Test doubles for the frame: a project session whose files, conflicts and save outcome
// the test sets, and frame dependencies that record what the frame asked.
import { vi } from "vitest";
import { SettingsStore } from "../settings/store";
import type { FrameDeps } from "./FrameController";
import type { FrameSession, SessionSaveError } from "./session";

export class FakeSession implements FrameSession {
  dirty: string[] = [];
  conflicts = false;
  error: SessionSaveError | null = null;
  missingKept = false;
  disposed = false;
  pdf = false;
  // What a write does: clears the dirty files unless the test says it fails.
  writeFails = false;
  flushes = 0;
  saves = 0;
  private listeners = new Set<() => void>();

  constructor(
    readonly dir: string,
    private rootFile: string | null = "main.tex",
    private active: string | null = "main.tex",
  ) {}

  readonly name = "project";
  root() {
    return this.rootFile;
  }
  activePath() {
    return this.active;
  }
  dirtyPaths() {
    return this.dirty;
  }
  hasConflicts() {
    return this.conflicts;
  }
  saveError() {
    return this.error;
  }
  hasPdf() {
    return this.pdf;
  }
  async flush() {
    this.flushes += 1;
    if (!this.writeFails) this.dirty = [];
  }
  keepMissing() {
    this.missingKept = true;
  }
  async saveAll() {
    this.saves += 1;
    if (!this.writeFails) this.dirty = [];
  }
  subscribe(listener: () => void) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
  dispose() {
    this.disposed = true;
  }
}

export function fakeDeps(overrides: Partial<FrameDeps> = {}) {
  let recent: string[] = [];
  const recentList = {
    read: () => recent,
    add: (path: string) => (recent = [path, ...recent.filter((p) => p !== path)]),
    forget: (path: string) => (recent = recent.filter((p) => p !== path)),
    set: (list: string[]) => (recent = list),
  };
  const commands = new Map<string, (args: unknown) => unknown>();
  const deps: FrameDeps = {
    settings: new SettingsStore(),
    openSession: vi.fn(async (dir: string) => new FakeSession(dir) as FrameSession),
    recent: recentList,
    invoke: vi.fn(async (name: string, args?: unknown) => {
      const handler = commands.get(name);
      if (!handler) throw `Command ${name} not found`;
      return handler(args);
    }) as FrameDeps["invoke"],
    listen: vi.fn(async () => () => {}) as FrameDeps["listen"],
    label: "main",
    messageBox: vi.fn(async () => "Cancel"),
    pickProject: vi.fn(async () => null),
    destroyWindow: vi.fn(async () => {}),
    ...overrides,
  };
  return { deps, commands, recent: recentList };
}
