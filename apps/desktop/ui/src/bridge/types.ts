// Records that commands answer, as the front end reads them.

export type ProjectFileKind = "tex" | "bib" | "style" | "image";

export interface ProjectFile {
  path: string;
  kind: ProjectFileKind;
}

export interface ProjectInfo {
  dir: string;
  name: string;
  files: ProjectFile[];
  root: string | null;
}

export interface StarterFile {
  path: string;
  contents?: string;
  bytes?: number[] | null;
}

export interface TexLive {
  name: string;
  binDir: string;
  pdflatex: boolean;
  xelatex: boolean;
  lualatex: boolean;
}

export interface InstallPlan {
  program: string;
  args: string[];
  then?: InstallPlan[];
}

export interface InstallHint {
  distribution: string;
  command: string | null;
  installer: InstallPlan | null;
  url: string;
  requires: { name: string; url: string } | null;
}

export interface Toolchain {
  texLive: TexLive | null;
  tectonic: boolean;
  biber: boolean;
  fastBuilds: boolean;
  fastBuildsSupported: boolean;
  hint: InstallHint;
}

export interface Overlay {
  path: string;
  contents: string;
}

export interface CompileRequest {
  project: string;
  root: string;
  engine: "pdflatex" | "xelatex" | "lualatex";
  overlays: Overlay[];
}

export interface CompileResult {
  status: "success" | "failure" | "cancelled";
  build: number;
  durationMs: number;
  log: string;
  console: string;
  shadowDir: string;
  pdf: string | null;
  synctex: string | null;
  preambleCached: boolean;
  backend?: string | null;
  aliases: { path: string; file: string }[];
  projectRc?: ProjectRc | null;
}

/** The project's own latexmk rc file as the build found it; `text` is null when it can't be shown. */
export interface ProjectRc {
  name: string;
  path: string;
  text: string | null;
  digest: string;
  trusted: boolean;
}

export interface CompilePhase {
  project: string;
  phase: string;
}

export type SnapshotReason = "save" | "restore" | "external";

export interface Snapshot {
  id: string;
  file: string;
  time: number;
  size: number;
  reason: SnapshotReason;
  object?: string;
}

export interface TemplateInfo {
  id: string;
  name: string;
  description: string;
  [field: string]: unknown;
}

export interface TemplateMeta {
  title: string;
  date: string;
  authors: string[];
}

export interface TemplateFile {
  path: string;
  contents: string;
}

export interface MissingPackages {
  packages: string[];
  command: string | null;
  installer: InstallPlan | null;
  unknown: boolean;
}

// The bytes of the Pandoc archive received so far, of its size.
export interface DownloadProgress {
  done: number;
  total: number;
}

export interface PandocStatus {
  installed: { path: string; version: string; origin: "system" | "vask" } | null;
  version: string;
  downloadBytes: number | null;
}

export interface SubmissionOptions {
  flatten: boolean;
  includeBbl: boolean;
  stripComments: boolean;
}

export interface SubmissionPlan {
  files: { path: string; size: number }[];
  totalSize: number;
  warnings: string[];
}

export interface CatalogPackage {
  name: string;
  description: string;
  files: string[];
  installed: boolean;
  source: "builtin" | "texLive";
}

// The failures of the Git and Zotero sync commands.
export interface GitError {
  kind: string;
  message: string;
  files: string[];
}

export interface SyncError {
  kind: string;
  message: string;
  retryAfter: number | null;
}
