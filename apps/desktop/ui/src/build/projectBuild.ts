// The build steps of an open project: what one request sends, and how its answer becomes the
// state the preview, the status indicator and the editor show. The project session owns one
// `ProjectBuild` and hands it a `BuildTarget`, its view of the session.

import { failureText, type CompilePhase, type CompileRequest, type CompileResult, type ProjectRc } from "../bridge";
import { chooseEngine, type TexEngine } from "./engine";
import { makeLogPathContext, resolveLogPath, type LogPathContext } from "./logPath";
import type { BuildProblem } from "./logParser";
import { assembleProblems } from "./problems";
import type { ProjectReferences } from "./hints";
import { BuildScheduler } from "./scheduler";
import { nextTask, readSynctexText, SynctexIndex } from "./synctex";

export const NO_MAIN_FILE = "This folder has no file with \\documentclass, so there's nothing to build.";
export const BUILD_STOPPED = "The build took longer than three minutes and was stopped.";
const PDF_UNREADABLE = "The PDF was built but couldn't be read: ";
// Shown by the TeX installation view instead of the preview's failure line.
const TEX_MISSING = "TeX Live wasn't found";

export const DEFAULT_BUILD_DELAY = 150;
export const MAX_BUILD_DELAY = 2000;

export function clampBuildDelay(value: number): number {
  if (!Number.isFinite(value)) return DEFAULT_BUILD_DELAY;
  return Math.min(MAX_BUILD_DELAY, Math.max(0, value));
}

/** The commands a build uses; the bridge's workspace facade provides them. */
export interface BuildWorkspace {
  compile(
    request: CompileRequest,
    options: { refresh?: boolean; onPhase?: (phase: CompilePhase) => void },
  ): Promise<CompileResult>;
  readOutput(project: string, file: string): Promise<ArrayBuffer>;
  readText(project: string, path: string): Promise<string>;
}

export interface BuildBuffer {
  path: string;
  current: string;
  saved: string;
}

export interface LastBuild {
  status: CompileResult["status"];
  durationMs: number;
  backend: CompileResult["backend"];
  preambleCached: boolean;
  projectRc: ProjectRc | null;
}

/** The session fields the build writes. */
export interface BuildState {
  building: boolean;
  updatingReferences: boolean;
  failure: string | null;
  problems: BuildProblem[];
  pdf: { bytes: Uint8Array; build: number } | null;
  sync: SynctexIndex | null;
  lastBuild: LastBuild | null;
}

/** What the build reads of the project session, always its present value. */
export interface BuildTarget {
  readonly workspace: BuildWorkspace;
  /** The project folder, the main file (project-relative) and every project file's path. */
  project(): { dir: string; root: string | null; files: readonly string[] };
  /** Open buffers in their order. */
  buffers(): readonly BuildBuffer[];
  /** Paths whose buffer differs from disk, and buffers kept after their file disappeared. */
  dirtyPaths(): ReadonlySet<string>;
  /** Paths marked missing on disk. */
  missing(): ReadonlySet<string>;
  settings(): { buildWhileTyping: boolean; buildDelay: number };
  /** Labels and citation keys the project's files hold, or null while they are unread. */
  references?(): ProjectReferences | null;
  update(patch: Partial<BuildState>): void;
}

/** The SyncTeX index of a build whose PDF a newer one replaced on screen. */
class Superseded extends Error {}

export class ProjectBuild {
  private readonly scheduler: BuildScheduler<CompileResult>;
  private latestEngine: TexEngine = "pdflatex";
  private lastShown = 0;
  private referenceRefresh = 0;
  private refreshCovered = 0;
  private disposed = false;

  constructor(private readonly target: BuildTarget) {
    this.scheduler = new BuildScheduler<CompileResult>({
      delay: () => clampBuildDelay(target.settings().buildDelay),
      run: () => this.request(),
      onStart: () => target.update({ building: true }),
      onResult: (result, latest) => void this.accept(result, latest),
      onError: (error) => this.reject(error),
    });
  }

  /** The engine chosen for the latest request. */
  get engine(): TexEngine {
    return this.latestEngine;
  }

  /** A buffer's text changed. */
  edited(): void {
    if (this.target.settings().buildWhileTyping) this.scheduler.schedule();
  }

  /** Files or folders of the project changed outside the editor. */
  scheduleBuild(): void {
    const { root } = this.target.project();
    if (!this.target.settings().buildWhileTyping) return;
    if (root !== null && this.target.missing().has(root)) return;
    this.scheduler.schedule();
  }

  buildNow(): void {
    this.scheduler.now();
  }

  /** A source or bibliography file appeared, vanished or was renamed: rebuild references. */
  refreshReferences(): void {
    this.referenceRefresh++;
  }

  dispose(): void {
    this.disposed = true;
    this.scheduler.dispose();
  }

  private async request(): Promise<CompileResult> {
    const { dir, root } = this.target.project();
    if (root === null) throw new Error(NO_MAIN_FILE);
    const buffers = this.target.buffers();
    const mainBuffer = buffers.find((buffer) => buffer.path === root);
    const mainText = mainBuffer ? mainBuffer.current : await this.target.workspace.readText(dir, root);
    const engine = chooseEngine(mainText);
    this.latestEngine = engine;

    const taken = this.referenceRefresh;
    const dirty = this.target.dirtyPaths();
    const overlays = buffers
      .filter((buffer) => buffer.current !== buffer.saved || dirty.has(buffer.path))
      .map((buffer) => ({ path: buffer.path, contents: buffer.current }));

    const result = await this.target.workspace.compile(
      { project: dir, root, engine, overlays },
      {
        refresh: taken > this.refreshCovered,
        onPhase: (phase) => {
          if (phase.phase === "references") this.target.update({ updatingReferences: true });
        },
      },
    );
    if (result.status !== "cancelled") this.refreshCovered = Math.max(this.refreshCovered, taken);
    return result;
  }

  private async accept(result: CompileResult, latest: boolean): Promise<void> {
    if (!latest && result.status !== "success") return;
    const { dir, root, files } = this.target.project();
    const context = makeLogPathContext(dir, result.shadowDir, root ?? "", result.aliases);
    const showsPdf = result.status === "success" && result.pdf !== null;
    const pdfRead = showsPdf ? this.target.workspace.readOutput(dir, result.pdf!) : null;
    const syncRead = showsPdf && result.synctex !== null ? this.target.workspace.readOutput(dir, result.synctex) : null;
    // Either read may fail while the other is awaited; each failure is handled where it is read.
    pdfRead?.catch(() => undefined);
    syncRead?.catch(() => undefined);

    const problems = assembleProblems(result, {
      context,
      projectFiles: new Set(files),
      bufferTexts: this.target.buffers().map((buffer) => buffer.current),
      engine: this.latestEngine,
      references: this.target.references?.() ?? null,
    });
    const settled = latest ? { building: false, updatingReferences: false } : {};

    if (result.status === "cancelled") {
      this.target.update({ building: false, updatingReferences: false, failure: BUILD_STOPPED });
      return;
    }

    this.target.update({ failure: null });
    if (pdfRead) {
      let bytes: ArrayBuffer | null = null;
      try {
        bytes = await pdfRead;
      } catch (error) {
        this.target.update({ failure: PDF_UNREADABLE + failureText(error) });
      }
      if (this.disposed) return;
      if (bytes !== null) {
        if (result.build < this.lastShown) {
          // A newer PDF is on screen already; this build's problems belong to the older one.
          this.target.update(settled);
          return;
        }
        this.lastShown = result.build;
        this.target.update({
          pdf: { bytes: new Uint8Array(bytes), build: result.build },
          ...(syncRead ? {} : { sync: null }),
        });
        if (syncRead) void this.finishSync(syncRead, result.build, context);
      }
    }

    this.target.update({
      problems,
      lastBuild: {
        status: result.status,
        durationMs: result.durationMs,
        backend: result.backend,
        preambleCached: result.preambleCached,
        projectRc: result.projectRc ?? null,
      },
      ...settled,
    });
  }

  private async finishSync(read: Promise<ArrayBuffer>, build: number, context: LogPathContext): Promise<void> {
    let text: string | null = null;
    try {
      text = await readSynctexText(await read);
    } catch {
      text = null;
    }
    // Let the new PDF reach the screen before the index is built; the index is read in slices
    // so a long document's doesn't hold the preview and the editor up.
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (this.disposed || this.lastShown !== build) return;
    // A newer PDF shown meanwhile has an index of its own coming: this one stops between slices.
    const pause = async () => {
      await nextTask();
      if (this.disposed || this.lastShown !== build) throw new Superseded();
    };
    let sync: SynctexIndex | null = null;
    try {
      sync = text === null ? null : await SynctexIndex.build(text, (path) => resolveLogPath(path, context), pause);
    } catch (error) {
      if (error instanceof Superseded) return;
      throw error;
    }
    if (this.disposed || this.lastShown !== build) return;
    this.target.update({ sync });
  }

  private reject(error: unknown): void {
    const text = failureText(error);
    this.target.update({
      building: false,
      updatingReferences: false,
      failure: text.includes(TEX_MISSING) ? null : text,
    });
  }
}
