// The records the native Git commands answer with, as the front end reads them.
import type { ChangeKind } from "../tree/model";

export type { ChangeKind };

export interface BranchState {
  head: string | null;
  oid: string | null;
  upstream: string | null;
  ahead: number;
  behind: number;
}

export interface Change {
  path: string;
  oldPath: string | null;
  kind: Exclude<ChangeKind, "ignored">;
}

export type MergeOperation = "merging" | "rebasing" | "other";

export interface GitIdentity {
  name: string | null;
  email: string | null;
}

export interface GitStatus {
  root: string;
  prefix: string;
  branch: BranchState;
  changes: Change[];
  operation: MergeOperation | null;
  mergingBranch: string | null;
  mergeMessage: string | null;
  resolved: string[];
  remotes: string[];
  identity: GitIdentity;
}

export interface GitError {
  kind: string;
  message: string;
  files: string[];
}

export interface DiffLine {
  kind: "context" | "added" | "removed";
  text: string;
  old?: number | null;
  new?: number | null;
}

export interface DiffHunk {
  oldStart: number;
  oldLines: number;
  newStart: number;
  newLines: number;
  lines: DiffLine[];
}

export interface FileDiff {
  path: string;
  oldPath?: string | null;
  binary: boolean;
  truncated: boolean;
  hunks: DiffHunk[];
}

export interface CommitFile {
  path: string;
  oldPath: string | null;
  added: number | null;
  removed: number | null;
}

export interface GitCommit {
  id: string;
  short: string;
  author: string;
  email: string;
  time: number;
  parents: string[];
  summary: string;
  files: CommitFile[];
}

export interface GitBranch {
  name: string;
  current: boolean;
  remote: string | null;
  upstream: string | null;
  ahead: number;
  behind: number;
  gone: boolean;
  time: number;
  summary: string;
}

export type PullOutcome = { kind: "upToDate" } | { kind: "merged" } | { kind: "conflicts"; files: string[] };

export type ConflictKind = "text" | "binary" | "deletedByUs" | "deletedByThem" | "bothAdded";

export interface IncomingCommit {
  author: string;
  time: number;
  summary: string;
  short: string;
}

export interface GitConflict {
  path: string;
  kind: ConflictKind;
  base: string | null;
  ours: string | null;
  theirs: string | null;
  working: string | null;
  incoming: IncomingCommit | null;
}

export type ResolveSide = "ours" | "theirs" | "delete";

export interface GitProgress {
  operation: "fetch" | "pull" | "push";
  phase: string;
  percent: number | null;
}
