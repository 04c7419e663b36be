// The records of an open project's session store.
import type { CompilePhase, CompileRequest, CompileResult, ProjectInfo, Snapshot, SnapshotReason, Toolchain } from "../bridge";

// One opened file: `saved` is the text last known to be on disk, `current` the editor's.
export interface FileBuffer {
  saved: string;
  current: string;
}

// How a file's disk text relates to its buffer, tested in this order.
export type DiskState = "same" | "reload" | "adopt" | "known" | "conflict";

export interface SaveError {
  path: string;
  message: string;
}

// The native commands the store calls; the bridge's `WorkspaceCommands` provides them.
export interface SessionWorkspace {
  openProject(path: string): Promise<ProjectInfo>;
  toolchain(): Promise<Toolchain>;
  readText(project: string, path: string): Promise<string>;
  writeText(project: string, path: string, contents: string): Promise<void>;
  readOutput(project: string, file: string): Promise<ArrayBuffer>;
  compile(
    request: CompileRequest,
    options: { refresh?: boolean; onPhase?: (phase: CompilePhase) => void },
  ): Promise<CompileResult>;
  history: {
    snapshot(project: string, path: string, contents: string, reason: SnapshotReason): Promise<Snapshot>;
  };
}
