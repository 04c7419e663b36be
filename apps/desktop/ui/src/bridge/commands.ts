// Named operations over `invoke`, used by the frame and the project session. Each passes the
// command's rejection value on unchanged.
import { invoke, listen, type Unlisten } from "./invoke";
import { openUrl, pickMany, pickOne } from "./dialog";
import type {
  CatalogPackage,
  CompilePhase,
  CompileRequest,
  CompileResult,
  MissingPackages,
  DownloadProgress,
  PandocStatus,
  ProjectInfo,
  Snapshot,
  SnapshotReason,
  StarterFile,
  SubmissionOptions,
  SubmissionPlan,
  TemplateFile,
  TemplateInfo,
  TemplateMeta,
  Toolchain,
} from "./types";

// Runs `work` while `event` is subscribed, passing each payload to `handler`.
async function whileListening<T, R>(event: string, handler: (payload: T) => void, work: () => Promise<R>): Promise<R> {
  const unlisten = await listen<T>(event, (received) => handler(received.payload));
  try {
    return await work();
  } finally {
    unlisten();
  }
}

export class TemplateCommands {
  list(): Promise<TemplateInfo[]> {
    return invoke("templates_list");
  }
  importClass(paths: string[]): Promise<TemplateInfo> {
    return invoke("templates_import_class", { paths });
  }
  importPandoc(path: string): Promise<TemplateInfo> {
    return invoke("templates_import_pandoc", { path });
  }
  saveProject(project: string, name: string, description: string): Promise<TemplateInfo> {
    return invoke("templates_save_project", { project, name, description });
  }
  rename(id: string, name: string, description: string): Promise<TemplateInfo> {
    return invoke("templates_rename", { id, name, description });
  }
  remove(id: string): Promise<void> {
    return invoke("templates_remove", { id });
  }
  createProject(id: string, parent: string, name: string, meta: TemplateMeta, files: TemplateFile[]): Promise<string> {
    return invoke("templates_create_project", { id, parent, name, meta, files });
  }
  createProjectFromArchive(archive: string, parent: string, name: string): Promise<string> {
    return invoke("templates_create_project_from_archive", { archive, parent, name });
  }
  // Extensions without their dots.
  pickFiles(title: string, extensions: string[]): Promise<string[]> {
    return pickMany({ title, filters: [{ name: title, extensions }] });
  }
}

export class HistoryCommands {
  snapshot(project: string, path: string, contents: string, reason: SnapshotReason): Promise<Snapshot> {
    return invoke("history_snapshot", { project, path, contents, reason });
  }
  list(project: string, path: string): Promise<Snapshot[]> {
    return invoke("history_list", { project, path });
  }
  read(project: string, id: string): Promise<string> {
    return invoke("history_read", { project, id });
  }
}

export class TexInstallCommands {
  install(onLine: (line: string) => void): Promise<void> {
    return whileListening<{ line: string }, void>("tex-install://output", (payload) => onLine(payload.line), () => invoke<void>("install_tex"));
  }
  missing(files: string[]): Promise<MissingPackages | null> {
    return invoke("missing_packages", { files });
  }
  installMissing(files: string[], onLine: (line: string) => void): Promise<void> {
    return whileListening<{ line: string }, void>("tex-install://output", (payload) => onLine(payload.line), () =>
      invoke<void>("install_missing", { files }),
    );
  }
}

export class PandocCommands {
  status(): Promise<PandocStatus> {
    return invoke("pandoc_status");
  }
  // Answers null when the download was cancelled.
  install(onProgress: (progress: DownloadProgress) => void): Promise<PandocStatus | null> {
    return whileListening("pandoc://progress", onProgress, () => invoke<PandocStatus | null>("pandoc_install"));
  }
  cancel(): Promise<void> {
    return invoke("pandoc_cancel");
  }
  remove(): Promise<PandocStatus> {
    return invoke("pandoc_remove");
  }
}

export interface LanguageServerChannel {
  readonly generation: number;
  send(message: string): Promise<void>;
  subscribe(handler: (message: string) => void): Unlisten;
  stop(): Promise<void>;
  // Stops listening without stopping the server, which a newer start may already own.
  close(): void;
}

export class WorkspaceCommands {
  readonly templates = new TemplateCommands();
  readonly history = new HistoryCommands();

  private phaseHandlers = new Set<{ project: string; onPhase: (phase: CompilePhase) => void }>();
  private phaseSubscription: Promise<Unlisten> | null = null;

  toolchain(): Promise<Toolchain> {
    return invoke("toolchain");
  }
  openUrl(url: string): Promise<void> {
    return openUrl(url);
  }
  pickProject(): Promise<string | null> {
    return pickOne({ title: "Open a LaTeX project", directory: true });
  }
  pickFolder(title: string): Promise<string | null> {
    return pickOne({ title, directory: true });
  }
  defaultProjectLocation(): Promise<string | null> {
    return invoke("documents_dir");
  }
  createProject(parent: string, name: string, files: StarterFile[]): Promise<string> {
    return invoke("create_project", { parent, name, files });
  }
  openProject(path: string): Promise<ProjectInfo> {
    return invoke("open_project", { path });
  }
  readText(project: string, path: string): Promise<string> {
    return invoke("read_text", { project, path });
  }
  writeText(project: string, path: string, contents: string): Promise<void> {
    return invoke("write_text", { project, path, contents });
  }
  /** Trusts the rc file the user was shown; the native side checks it still has `digest`. */
  trustLatexmkRc(project: string, root: string, digest: string): Promise<null> {
    return invoke("latexmk_rc_trust", { project, root, digest });
  }
  readOutput(project: string, file: string): Promise<ArrayBuffer> {
    return invoke("read_output", { project, file });
  }

  async compile(
    request: CompileRequest,
    options: { refresh?: boolean; onPhase?: (phase: CompilePhase) => void } = {},
  ): Promise<CompileResult> {
    const args = { request, refresh: options.refresh ?? false };
    if (!options.onPhase) return invoke("compile", args);
    const entry = { project: request.project, onPhase: options.onPhase };
    await this.phaseListener();
    this.phaseHandlers.add(entry);
    try {
      return await invoke<CompileResult>("compile", args);
    } finally {
      this.phaseHandlers.delete(entry);
    }
  }

  private phaseListener(): Promise<Unlisten> {
    if (!this.phaseSubscription) {
      this.phaseSubscription = listen<CompilePhase>("compile://phase", ({ payload }) => {
        for (const entry of [...this.phaseHandlers]) if (payload && payload.project === entry.project) entry.onPhase(payload);
      });
      this.phaseSubscription.catch(() => (this.phaseSubscription = null));
    }
    return this.phaseSubscription;
  }

  async startLanguageServer(project: string): Promise<LanguageServerChannel> {
    const handlers = new Set<(message: string) => void>();
    let generation: number | null = null;
    // Messages of the new server can arrive before its generation number does.
    const early: [number, string][] = [];
    const unlisten = await listen<[number, string]>("language-server://message", ({ payload }) => {
      if (!Array.isArray(payload)) return;
      if (generation === null) early.push(payload);
      else if (payload[0] === generation) for (const handler of [...handlers]) handler(payload[1]);
    });
    try {
      generation = await invoke<number>("language_server_start", { project });
    } catch (error) {
      unlisten();
      throw error;
    }
    const current = generation;
    const pending = early.filter(([tag]) => tag === current).map(([, message]) => message);
    return {
      generation: current,
      send: (message) => invoke("language_server_send", { generation: current, message }),
      subscribe(handler) {
        handlers.add(handler);
        for (const message of pending.splice(0)) handler(message);
        return () => handlers.delete(handler);
      },
      stop: async () => {
        unlisten();
        handlers.clear();
        await invoke("language_server_stop");
      },
      close: () => {
        unlisten();
        handlers.clear();
      },
    };
  }

  // Single operations.
  startupProject(): Promise<string | null> {
    return invoke("startup_project");
  }
  cleanBuild(project: string): Promise<unknown> {
    return invoke("clean_build", { project });
  }
  lookupDoi(doi: string): Promise<unknown> {
    return invoke("lookup_doi", { doi });
  }
  lookupArxiv(id: string): Promise<unknown> {
    return invoke("lookup_arxiv", { id });
  }
  submissionPlan(project: string, root: string, options: SubmissionOptions): Promise<SubmissionPlan> {
    return invoke("submission_plan", { project, root, options });
  }
  // Answers the total size of the entries written.
  submissionWrite(project: string, root: string, options: SubmissionOptions, target: string): Promise<number> {
    return invoke("submission_write", { project, root, options, target });
  }
  packageCatalog(): Promise<CatalogPackage[]> {
    return invoke("package_catalog");
  }
}

export const workspaceCommands = new WorkspaceCommands();
export const texInstallCommands = new TexInstallCommands();
export const pandocCommands = new PandocCommands();
