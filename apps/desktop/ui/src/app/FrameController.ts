// The main window's frame state and flows: launch, opening and closing projects, the quit
// flow, side panels, dialogs and the commands that act on them. A plain store; the
// ApplicationFrame view renders it.
//
//   launch ──benchmark path──▶ benchmark view
//      │
//      ├─target──▶ openProjectFlow ──▶ workspace (a file is active) / welcome
//      └─none────▶ welcome
import { failureText, type PandocStatus, type Unlisten } from "../bridge";
import type { ShellEvent } from "../bridge/shell";
import { chordFor } from "../commands/bindings";
import { chordToAccelerator } from "../commands/accelerator";
import { isEnabled, runCommand, type CommandContext } from "../commands/enabled";
import { nextEditorMode, type EditorMode } from "../commands/table";
import type { SettingsStore } from "../settings/store";
import { toggledTheme } from "../settings/theme";
import { hint, notification, type Notice, type NoticeAction } from "../widgets/notice";
import type { EditorHandle, PreviewHandle } from "./handles";
import { computeLayout, readPreviewRatio, readPreviewWidth, storePreviewRatio, storePreviewWidth, type Layout } from "./layout";
import { sameFolder } from "./recent";
import { popOutResearch } from "./windowBridge";
import type { FrameSession } from "./session";
import { TypingFade } from "./typingFade";
import { hasView } from "./views";
import { anySpaceLinked } from "../zotero/syncStore";

export type SidePanel = "document" | "bibliography" | "search" | "sync";
export type SettingsSection = "general" | "editor" | "building" | "research" | "zotero" | "shortcuts" | "about";

export type DialogFlag =
  | "palette"
  | "layout"
  | "newProject"
  | "equation"
  | "cheatsheet"
  | "symbols"
  | "saveTemplate"
  | "submission"
  | "zoteroCite"
  | "capture";

export interface FrameState {
  project: FrameSession | null;
  recent: string[];
  opening: boolean;
  openingTarget: string | null;
  welcomeError: string | null;
  benchmark: boolean | null;
  launchTarget: string | null;
  previewShown: boolean;
  problemsOpen: boolean;
  sidebarPinned: boolean;
  sidebarFloating: boolean;
  sidePanel: SidePanel | null;
  dialogs: ReadonlySet<DialogFlag>;
  settingsSection: SettingsSection | null;
  exportFormat: string | null;
  importRequest: unknown;
  fileHistory: string | null;
  fileViewer: string | null;
  // The Pandoc download dialog, with what to do once Pandoc is installed.
  pandocDialog: { onInstalled?: (status: PandocStatus) => void } | null;
  notice: Notice | null;
  research: { shown: boolean; space: "project" | "library"; windowOpen: boolean };
  width: number;
  previewWidth: number;
  previewRatio: number;
  captureError: string | null;
  updaterEnabled: boolean;
  // Modal states of other views (the sync panel's own modal, capture, reader, file look).
  externalModals: ReadonlySet<string>;
  searchFocusToken: number;
  // Asks of the sync panel and the file tree, consumed by those views.
  syncRequest: { kind: string; token: number; path?: string } | null;
  // Files with merge conflicts, as the version-control store reports them.
  mergeConflicts: ReadonlySet<string>;
  treeRequest: { kind: "file" | "folder"; token: number } | null;
}

export interface MessageBox {
  (message: string, options: { title: string; kind: "info" | "warning" | "error"; buttons: string[] }): Promise<string>;
}

export interface RecentList {
  read(): string[];
  add(path: string): string[];
  forget(path: string): string[];
}

export interface FrameDeps {
  settings: SettingsStore;
  openSession: (dir: string) => Promise<FrameSession>;
  recent: RecentList;
  invoke: <T = unknown>(name: string, args?: unknown) => Promise<T>;
  listen: <T = unknown>(event: string, handler: (event: ShellEvent<T>) => void, options?: { target?: string }) => Promise<Unlisten>;
  label: string;
  messageBox: MessageBox;
  pickProject: () => Promise<string | null>;
  destroyWindow: () => Promise<void>;
  // Filled in by the features that build them; absent ones are skipped.
  createGuide?: () => Promise<string>;
  startUpdater?: () => void;
  checkForUpdates?: () => void;
}

// Actions that other features of the frame add (saving, building, file actions, imports).
export type FrameAction = (frame: FrameController) => void;
const providedActions = new Map<string, FrameAction>();
export function provideFrameAction(id: string, action: FrameAction): void {
  providedActions.set(id, action);
}

function unsavedQuestion(count: number): string {
  const n = count.toLocaleString("en-US");
  return count === 1 ? `${n} file has unsaved changes.` : `${n} files have unsaved changes.`;
}

export class FrameController {
  private value: FrameState;
  private readonly listeners = new Set<() => void>();
  private sessionUnsubscribe: (() => void) | null = null;
  private quitting = false;
  // Covers the whole open flow (picker and close question too), so a second request waits for nothing.
  private openFlowRunning = false;
  private launched = false;
  private lastAccelerator: string | null | undefined = undefined;
  private tokens = 0;
  readonly fade = new TypingFade();
  editor: EditorHandle | null = null;
  preview: PreviewHandle | null = null;

  constructor(readonly deps: FrameDeps, width: number) {
    this.value = {
      project: null,
      recent: deps.recent.read(),
      opening: false,
      openingTarget: null,
      welcomeError: null,
      benchmark: null,
      launchTarget: null,
      previewShown: true,
      problemsOpen: false,
      sidebarPinned: true,
      sidebarFloating: false,
      sidePanel: null,
      dialogs: new Set(),
      settingsSection: null,
      exportFormat: null,
      importRequest: null,
      fileHistory: null,
      fileViewer: null,
      pandocDialog: null,
      notice: null,
      research: { shown: false, space: "project", windowOpen: false },
      width,
      previewWidth: readPreviewWidth(),
      previewRatio: readPreviewRatio(),
      captureError: null,
      updaterEnabled: false,
      externalModals: new Set(),
      searchFocusToken: 0,
      syncRequest: null,
      treeRequest: null,
      mergeConflicts: new Set(),
    };
    this.fade.setEnabled(deps.settings.current.fadeWhileTyping);
  }

  get state(): FrameState {
    return this.value;
  }

  get settings(): SettingsStore {
    return this.deps.settings;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  set(patch: Partial<FrameState>): void {
    this.value = { ...this.value, ...patch };
    if (this.modalOpen() || !this.activePath()) this.fade.restore();
    for (const listener of [...this.listeners]) listener();
  }

  // ----- derived facts

  activePath(): string | null {
    return this.value.project?.activePath() ?? null;
  }

  layout(): Layout {
    const s = this.value;
    return computeLayout({
      width: s.width,
      sidebarPinned: s.sidebarPinned,
      sidebarFloating: s.sidebarFloating,
      sidePanelOpen: s.sidePanel !== null,
      previewShown: s.previewShown,
      previewWidth: s.previewWidth,
      previewRatio: s.previewRatio,
    });
  }

  view(): "benchmark" | "launch" | "workspace" | "welcome" {
    const s = this.value;
    if (s.benchmark === true) return "benchmark";
    if (s.benchmark === null || (s.launchTarget !== null && s.project === null)) return "launch";
    if (s.project && this.activePath()) return "workspace";
    return "welcome";
  }

  modalOpen(): boolean {
    const s = this.value;
    return (
      s.dialogs.size > 0 ||
      s.settingsSection !== null ||
      s.exportFormat !== null ||
      s.importRequest !== null ||
      s.fileHistory !== null ||
      s.fileViewer !== null ||
      s.pandocDialog !== null ||
      s.externalModals.size > 0 ||
      (s.project?.hasConflicts() ?? false)
    );
  }

  floatingOpen(): boolean {
    const layout = this.layout();
    return layout.sidebarFloating || layout.sidePanelFloating;
  }

  commandContext(): CommandContext {
    const s = this.value;
    return {
      projectOpen: s.project !== null,
      activeFile: this.activePath() !== null,
      rootFile: (s.project?.root() ?? null) !== null,
      pdf: s.project?.hasPdf() ?? false,
      researchSpace: s.project !== null,
      zoteroLinked: anySpaceLinked(),
      researchShown: s.research.shown,
      updaterEnabled: s.updaterEnabled,
      opening: s.opening,
      importOpen: s.importRequest !== null,
    };
  }

  isEnabled(id: string): boolean {
    return isEnabled(id, this.commandContext());
  }

  // ----- notices

  // Shows or hides the board. While the research window is open the board lives there, and
  // showing it brings that window forward rather than drawing a second board of the space.
  toggleResearch(): void {
    const research = this.value.research;
    const project = this.value.project;
    if (research.windowOpen && project) {
      popOutResearch(project.dir, project.name, research.space).catch((error: unknown) =>
        this.notify("Couldn't show the research window", [], failureText(error)),
      );
      return;
    }
    this.set({ research: { ...research, shown: !research.shown }, notice: null });
  }

  notify(text: string, actions: NoticeAction[] = [], detail?: string): void {
    this.set({ notice: notification(text, actions, detail) });
  }

  hint(text: string): void {
    this.set({ notice: hint(text) });
  }

  dismissNotice(focusWasInside: boolean): void {
    this.set({ notice: null });
    if (focusWasInside) this.editor?.focus?.();
  }

  // ----- launch

  async launch(): Promise<void> {
    if (this.launched) return;
    this.launched = true;
    let request: unknown = null;
    try {
      request = await this.deps.invoke("benchmark_request");
    } catch {
      request = null;
    }
    if (typeof request === "string") {
      this.set({ benchmark: true, launchTarget: null });
      return;
    }
    // The blank launch screen stays until it is known what opens, so the welcome screen never
    // flashes up before a project or the guide replaces it.
    this.set({ benchmark: false, launchTarget: "" });
    this.syncCaptureShortcut();
    try {
      this.deps.startUpdater?.();
    } catch {
      // The updater never blocks the launch.
    }
    let target: string | null = null;
    try {
      const answer = await this.deps.invoke<string | null>("startup_project");
      target = typeof answer === "string" ? answer : null;
    } catch {
      target = null;
    }
    const settings = this.deps.settings.current;
    if (!target && settings.reopenLastProject) target = this.value.recent[0] ?? null;
    if (!target && !settings.guideOffered && this.deps.createGuide) {
      this.deps.settings.update("guideOffered", true);
      this.set({ launchTarget: "Vask Guide" });
      try {
        const folder = await this.deps.createGuide();
        await this.openProjectFlow(folder);
      } catch (error) {
        this.set({ welcomeError: `Couldn't create the guide: ${failureText(error)}` });
      } finally {
        this.set({ launchTarget: null });
      }
      return;
    }
    if (!target) {
      this.set({ launchTarget: null });
      return;
    }
    this.set({ launchTarget: target });
    try {
      await this.openProjectFlow(target);
    } finally {
      this.set({ launchTarget: null });
    }
  }

  // ----- projects

  async openProjectFlow(path?: string): Promise<void> {
    if (this.value.opening || this.openFlowRunning) return;
    this.openFlowRunning = true;
    try {
      await this.openProjectSteps(path);
    } finally {
      this.openFlowRunning = false;
    }
  }

  private async openProjectSteps(path?: string): Promise<void> {
    let target: string | null | undefined = path;
    if (target === undefined) {
      try {
        target = await this.deps.pickProject();
      } catch (error) {
        this.notify(`Couldn't show the folder picker: ${failureText(error)}`);
        return;
      }
    }
    if (!target || sameFolder(target, this.value.project?.dir)) return;
    if (!(await this.mayClose())) return;
    this.set({ opening: true, openingTarget: target, welcomeError: null });
    try {
      const session = await this.deps.openSession(target);
      this.replaceSession(session);
      this.set({
        problemsOpen: false,
        notice: null,
        recent: this.deps.recent.add(target),
        welcomeError: session.root() === null ? "This folder has no .tex file with \\documentclass." : null,
      });
    } catch (error) {
      this.set({ welcomeError: `Couldn't open ${target}: ${failureText(error)}`, recent: this.deps.recent.forget(target) });
    } finally {
      this.set({ opening: false, openingTarget: null });
    }
  }

  private replaceSession(session: FrameSession | null): void {
    this.sessionUnsubscribe?.();
    this.sessionUnsubscribe = null;
    this.value.project?.dispose();
    if (session) this.sessionUnsubscribe = session.subscribe(() => this.set({}));
    this.editor = null;
    this.set({ project: session });
  }

  async closeProject(): Promise<void> {
    if (!(await this.mayClose())) return;
    const panel = this.value.sidePanel;
    this.replaceSession(null);
    this.set({
      sidePanel: panel === "search" ? panel : null,
      problemsOpen: false,
      sidebarFloating: false,
      welcomeError: null,
    });
  }

  // ----- close and quit

  // Views with a write still waiting (the document panel's debounce) carry it out here, so
  // what was typed just before quitting is counted and saved.
  private readonly closeFlushes = new Set<() => void>();

  addCloseFlush(flush: () => void): () => void {
    this.closeFlushes.add(flush);
    return () => this.closeFlushes.delete(flush);
  }

  async mayClose(): Promise<boolean> {
    for (const flush of [...this.closeFlushes]) flush();
    const session = this.value.project;
    if (!session) return true;
    if (this.deps.settings.current.autosave) {
      try {
        await session.flush();
      } catch {
        // Files that stay dirty are asked about below.
      }
    }
    if (session.hasConflicts()) return false;
    const dirty = session.dirtyPaths().length;
    if (dirty === 0) return true;
    let answer: string;
    try {
      answer = await this.deps.messageBox(unsavedQuestion(dirty), {
        title: "Save before closing?",
        kind: "warning",
        buttons: ["Save", "Don't Save", "Cancel"],
      });
    } catch (error) {
      // Without an answer nothing may be discarded.
      this.notify(`Couldn't ask about the unsaved files: ${failureText(error)}`);
      return false;
    }
    if (answer === "Don't Save") return true;
    if (answer !== "Save") return false;
    session.keepMissing();
    try {
      await session.saveAll();
    } catch {
      // Judged by what is still dirty.
    }
    if (session.hasConflicts()) return false;
    if (session.dirtyPaths().length > 0) {
      const message = session.saveError()?.message ?? "the files couldn't be written.";
      try {
        await this.deps.messageBox(`Couldn't save: ${message}`, { title: "Save failed", kind: "error", buttons: ["OK"] });
      } catch {
        this.notify(`Couldn't save: ${message}`);
      }
      return false;
    }
    return true;
  }

  async quitFlow(): Promise<void> {
    if (this.quitting) return;
    this.quitting = true;
    try {
      if (!(await this.mayClose())) return;
      await this.deps.invoke("quit_app");
    } catch (error) {
      this.notify(`Couldn't quit: ${failureText(error)}`);
    } finally {
      this.quitting = false;
    }
  }

  async closeRequested(): Promise<void> {
    const dirty = this.value.project?.dirtyPaths().length ?? 0;
    if (dirty > 0 && !(await this.mayClose())) return;
    try {
      await this.deps.destroyWindow();
    } catch (error) {
      this.notify(`Couldn't close the window: ${failureText(error)}`);
    }
  }

  // ----- layout

  setWidth(width: number): void {
    if (width !== this.value.width) this.set({ width });
  }

  resizePreview(width: number): void {
    const layout = this.layout();
    if (layout.wide) this.set({ previewWidth: width });
    else this.set({ previewRatio: width / this.value.width });
  }

  commitPreview(width: number): void {
    this.resizePreview(width);
    if (this.layout().wide) storePreviewWidth(width);
    else storePreviewRatio(width / this.value.width);
  }

  closeFloating(): void {
    const layout = this.layout();
    this.set({
      sidebarFloating: false,
      sidePanel: !layout.docked || layout.sidePanelFloating ? null : this.value.sidePanel,
    });
  }

  toggleSidebar(): void {
    const layout = this.layout();
    if (layout.wide) this.set({ sidebarPinned: !this.value.sidebarPinned, sidebarFloating: false });
    else
      this.set({
        sidePanel: this.value.sidePanel === "document" ? null : this.value.sidePanel,
        sidebarFloating: !this.value.sidebarFloating,
      });
  }

  // Shows the sidebar: pinned in wide windows, else floating with the side panel closed.
  showSidebar(): void {
    if (this.layout().wide) this.set({ sidebarPinned: true });
    else this.set({ sidePanel: null, sidebarFloating: true });
  }

  toggleSidePanel(panel: "document" | "bibliography"): void {
    this.set({ sidePanel: this.value.sidePanel === panel ? null : panel });
  }

  openSidePanel(panel: SidePanel): void {
    const floatingSidebar = this.layout().docked ? this.value.sidebarFloating : false;
    this.set({
      sidePanel: panel,
      sidebarFloating: floatingSidebar,
      searchFocusToken: panel === "search" ? this.value.searchFocusToken + 1 : this.value.searchFocusToken,
    });
  }

  toggleSync(): void {
    if (this.value.sidePanel === "sync") {
      this.set({ sidePanel: null });
      this.editor?.focus?.();
    } else this.openSidePanel("sync");
  }

  // A TeX or missing-package installation ended with "done".
  texInstalled(): void {
    this.value.project?.refreshToolchain?.();
  }

  setMergeConflicts(paths: Iterable<string>): void {
    this.set({ mergeConflicts: new Set(paths) });
  }

  // The conflict banner's button: the sync panel, opened on that file.
  resolveConflicts(path: string): void {
    this.openSidePanel("sync");
    this.tokens += 1;
    this.set({ syncRequest: { kind: "conflict", token: this.tokens, path } });
  }

  setPreviewShown(shown: boolean): void {
    this.set({ previewShown: shown });
  }

  setProblemsOpen(open: boolean): void {
    this.set({ problemsOpen: open });
  }

  // ----- dialogs

  // A dialog whose view isn't built would block the keyboard with nothing on screen.
  openDialog(flag: DialogFlag): void {
    if (!hasView(flag)) return;
    const dialogs = new Set(this.value.dialogs);
    dialogs.add(flag);
    this.set({ dialogs });
  }

  closeDialog(flag: DialogFlag): void {
    const dialogs = new Set(this.value.dialogs);
    dialogs.delete(flag);
    this.set({ dialogs });
  }

  // Over everything else, Settings included; nothing opens without its view.
  openPandocDialog(onInstalled?: (status: PandocStatus) => void): void {
    if (!hasView("pandocInstall")) return;
    this.set({ pandocDialog: { onInstalled } });
  }

  closePandocDialog(): void {
    this.set({ pandocDialog: null });
  }

  openSettings(section: SettingsSection = "general"): void {
    this.set({ settingsSection: section });
  }

  closeSettings(): void {
    this.set({ settingsSection: null });
  }

  setExternalModal(name: string, open: boolean): void {
    const modals = new Set(this.value.externalModals);
    if (open) modals.add(name);
    else modals.delete(name);
    this.set({ externalModals: modals });
  }

  // ----- settings-driven effects

  setEditorMode(mode: EditorMode): void {
    this.deps.settings.update("editorMode", mode);
  }

  syncCaptureShortcut(): void {
    if (this.value.benchmark !== false) return;
    const settings = this.deps.settings.current;
    const chord = settings.captureAnywhere ? chordFor("capture", settings.shortcuts) : null;
    const accelerator = chord ? chordToAccelerator(chord) : null;
    if (accelerator === this.lastAccelerator) return;
    this.lastAccelerator = accelerator;
    this.deps
      .invoke("capture_shortcut", { accelerator })
      .then(() => this.set({ captureError: null }))
      .catch((error: unknown) => this.set({ captureError: failureText(error) }));
  }

  // ----- commands

  runCommand(id: string): boolean {
    return runCommand(id, this.commandContext(), this.actions());
  }

  // A choice from a menu brings the faded interface back, then runs the command.
  menuSelect(id: string): boolean {
    this.fade.restore();
    return this.runCommand(id);
  }

  private request<K extends "syncRequest" | "treeRequest">(key: K, kind: string): void {
    this.tokens += 1;
    this.set({ [key]: { kind, token: this.tokens } } as Partial<FrameState>);
  }

  private actions(): Record<string, (() => void) | undefined> {
    const settings = this.deps.settings;
    const editor = () => this.editor;
    const preview = () => this.preview;
    const provided = (id: string) => {
      const action = providedActions.get(id);
      return action ? () => action(this) : undefined;
    };
    const table: Record<string, (() => void) | undefined> = {
      "new-project": () => this.openDialog("newProject"),
      "open-folder": () => void this.openProjectFlow(),
      "close-project": () => void this.closeProject(),
      "save-template": () => this.openDialog("saveTemplate"),
      history: () => {
        if (hasView("fileHistory")) this.set({ fileHistory: this.activePath() });
      },
      layout: () => this.openDialog("layout"),
      submission: () => this.openDialog("submission"),
      symbols: () => this.openDialog("symbols"),
      cheatsheet: () => this.openDialog("cheatsheet"),
      palette: () => this.openDialog("palette"),
      capture: () => this.openDialog("capture"),
      research: () => this.toggleResearch(),
      document: () => this.toggleSidePanel("document"),
      bibliography: () => this.toggleSidePanel("bibliography"),
      sync: () => this.toggleSync(),
      "project-search": () => this.openSidePanel("search"),
      sidebar: () => this.toggleSidebar(),
      find: () => {
        if (this.preview?.hasFocus?.() && this.commandContext().pdf) this.preview.openSearch?.();
        else editor()?.find?.();
      },
      "find-next": () => editor()?.findNext?.(),
      "find-previous": () => editor()?.findPrevious?.(),
      replace: () => editor()?.replace?.(),
      bold: () => editor()?.format?.("textbf"),
      italic: () => editor()?.format?.("emph"),
      underline: () => editor()?.format?.("underline"),
      "inline-code": () => editor()?.format?.("texttt"),
      "code-block": () => editor()?.insertBlock?.("listing"),
      equation: () => editor()?.editEquation?.(),
      "inline-math": () => editor()?.inlineMath?.(),
      "move-block-up": () => void editor()?.moveBlock?.("up"),
      "move-block-down": () => void editor()?.moveBlock?.("down"),
      "toggle-comment": () => editor()?.toggleComment?.(),
      definition: () => editor()?.goToDefinition?.(),
      reveal: () => preview()?.reveal?.(),
      benchmark: () => preview()?.runBenchmark?.(),
      "pdf-zoom-in": () => preview()?.zoomIn?.(),
      "pdf-zoom-out": () => preview()?.zoomOut?.(),
      "pdf-zoom-reset": () => preview()?.zoomReset?.(),
      "pdf-export": () => preview()?.exportPdf?.(),
      "pdf-print": () => preview()?.print?.(),
      "pdf-search": () => {
        this.setPreviewShown(true);
        preview()?.openSearch?.();
      },
      spellcheck: () => {
        const on = !settings.current.spellcheck;
        if (this.value.project?.setSpellcheck) this.value.project.setSpellcheck(on);
        else settings.update("spellcheck", on);
      },
      settings: () => this.openSettings("general"),
      about: () => this.openSettings("about"),
      "check-updates": () => this.deps.checkForUpdates?.(),
      "editor-mode-next": () => this.setEditorMode(nextEditorMode(settings.current.editorMode)),
      "editor-mode-source": () => this.setEditorMode("source"),
      "editor-mode-blocks": () => this.setEditorMode("blocks"),
      "editor-mode-visual": () => this.setEditorMode("visual"),
      focus: () => settings.update("dimParagraphs", !settings.current.dimParagraphs),
      preview: () => this.setPreviewShown(!this.value.previewShown),
      theme: () => settings.update("theme", toggledTheme(settings.current.theme)),
    };
    for (const kind of ["save", "pull", "push", "branch", "file-history"]) {
      table[`sync-${kind}`] = () => {
        this.openSidePanel("sync");
        this.request("syncRequest", kind);
      };
    }
    for (const kind of ["file", "folder"] as const) {
      table[`new-${kind}`] = () => {
        this.showSidebar();
        this.request("treeRequest", kind);
      };
    }
    for (const format of ["docx", "markdown", "html", "epub"]) {
      table[`export-${format}`] = () => {
        if (hasView("export")) this.set({ exportFormat: format });
      };
    }
    for (const id of providedActions.keys()) table[id] = provided(id);
    return table;
  }

  // ----- wiring

  // Subscribes to the native events and the settings; returns the unsubscribe.
  attach(): () => void {
    const pending: Promise<Unlisten>[] = [];
    const own = { target: this.deps.label };
    const on = <T>(event: string, handler: (payload: T) => void, options?: { target?: string }) =>
      pending.push(this.deps.listen<T>(event, (received) => handler(received.payload), options));
    on("app://quit-requested", () => void this.quitFlow());
    on<{ section?: string } | null>(
      "vask://settings",
      (payload) => this.openSettings(isSection(payload?.section) ? payload.section : "general"),
      own,
    );
    on("research://returned", () => this.set({ research: { ...this.value.research, windowOpen: false, shown: this.value.project !== null } }), own);
    on("research://capture", () => this.openDialog("capture"), own);
    on("window://close-requested", () => void this.closeRequested(), own);
    const unsubscribeSettings = this.deps.settings.subscribe(() => {
      this.fade.setEnabled(this.deps.settings.current.fadeWhileTyping);
      this.syncCaptureShortcut();
      this.set({});
    });
    const detachFade = this.fade.attach();
    return () => {
      unsubscribeSettings();
      detachFade();
      for (const promise of pending) promise.then((unlisten) => unlisten()).catch(() => {});
    };
  }

  dispose(): void {
    this.sessionUnsubscribe?.();
    this.value.project?.dispose();
  }
}

const SECTIONS: readonly SettingsSection[] = ["general", "editor", "building", "research", "zotero", "shortcuts", "about"];
export function isSection(value: unknown): value is SettingsSection {
  return typeof value === "string" && (SECTIONS as readonly string[]).includes(value);
}
