// The front end's state of the one open project: an edit buffer per opened file, the active
// file, saving, history snapshots, files in conflict with the disk or gone from it, and the
// build. A plain store with `subscribe`; views read it through `useSyncExternalStore`.
//
//   not loaded ─load─▶ clean ─edit─▶ dirty ─write─▶ clean
//                                      │ disk became a third text
//                                      ▼
//                                  conflict ─keepMine / takeDisk / reload─▶ clean or dirty
//   any loaded file ─gone at save─▶ missing ─keepMissing─▶ kept (written again) / removed
import { failureText, type ProjectFile, type ProjectInfo, type SnapshotReason, type Toolchain } from "../bridge";
import { ProjectBuild, type BuildState, type BuildTarget, type CitationMark } from "../build";
import { outputStem, readBuildReferences, sameEntries } from "../build/references";
import type { MacroDefinition } from "../editor/definitions/scan";
import { noProjectVerbatim, type ProjectVerbatimSet } from "../editor/definitions/verbatim";
import type { FrameSession } from "../app/session";
import type { SettingsStore } from "../settings/store";
import { readStored, writeStored } from "../settings/storage";
import { AutosaveQueue } from "./autosave";
import { diskState, isGoneError } from "./diskState";
import { loadSessionFeatures, sessionFeatures, type SessionFeature } from "./features";
import { noCitingFacts, type CitingFacts } from "../editor/bibliography/citingFeature";
import { buildReferenceList, type ReferenceList } from "../editor/bibliography/citations";
import { InlineContextCache, type BibliographyRecord, type ProjectMacros, type RenderContext } from "./inlineContext";
import { SnapshotThrottle } from "./snapshots";
import type { FileBuffer, SaveError, SessionWorkspace } from "./types";

export const AUTOSAVE_DELAY = 1500;
export const SNAPSHOT_INTERVAL = 120_000;
export const TEX_RECHECK_INTERVAL = 5000;
const EDITABLE = new Set(["tex", "bib", "style"]);
const NO_MACROS: ProjectMacros = { definitions: new Map(), macros: {}, acronyms: new Map() };
const NO_ENTRIES: ReadonlyMap<string, BibliographyRecord> = new Map();

// What the features that read the project's definitions and bibliography offer the store.
interface DefinitionsSource extends SessionFeature {
  readonly projectMacros: ProjectMacros;
  readonly projectVerbatim: ProjectVerbatimSet;
  loadSources(paths?: readonly string[]): Promise<void>;
  sourceText(path: string): string | undefined;
  definitionEdit(definition: Pick<MacroDefinition, "name" | "path">, body: string): Promise<string | null>;
}

interface BibliographySource extends SessionFeature {
  readonly bibliography: ReadonlyMap<string, BibliographyRecord>;
  load(): Promise<void>;
}

type DefinitionOpener = (definition: MacroDefinition) => void;
type DefinitionEditor = (definition: MacroDefinition, body: string) => void;

export const rootFileKey = (dir: string) => `root-file:${dir}`;

export interface SessionEnvironment {
  settings: SettingsStore;
  // The window whose blur saves; absent in tests that don't need it.
  window?: Pick<Window, "addEventListener" | "removeEventListener">;
}

export class ProjectSession implements FrameSession {
  info: ProjectInfo;
  readonly buffers = new Map<string, FileBuffer>();
  active: string | null = null;
  cursor: { path: string; line: number } | null = null;
  toolchain: Toolchain | null = null;
  private lastSaveError: SaveError | null = null;
  conflicts: string[] = [];
  missing: string[] = [];
  build: BuildState = {
    building: false,
    updatingReferences: false,
    failure: null,
    problems: [],
    pdf: null,
    sync: null,
    lastBuild: null,
  };
  // Label numbers and citation labels of the last build that made a PDF; the same maps stay
  // while a build numbers everything as before.
  labels: ReadonlyMap<string, string> = new Map();
  citationMarks: ReadonlyMap<string, CitationMark> = new Map();
  // Changes on every notification, for `useSyncExternalStore`.
  private readonly textVersions = new Map<string, number>();
  version = 0;

  private readonly baseTexts = new Map<string, string>();
  private readonly knownDisk = new Map<string, string>();
  private readonly kept = new Set<string>();
  private readonly listeners = new Set<() => void>();
  private readonly autosave: AutosaveQueue;
  private readonly throttle: SnapshotThrottle;
  private readonly builder: ProjectBuild;
  private features: SessionFeature[] = [];
  private readonly disposers: (() => void)[] = [];
  private historyQueue: Promise<unknown> = Promise.resolve();
  private texRecheck: ReturnType<typeof setInterval> | null = null;
  private disposed = false;
  private definitionOpener: DefinitionOpener | null = null;
  private definitionEditor: DefinitionEditor | null = null;
  private readonly inline = new InlineContextCache({
    open: () => this.definitionOpener,
    edit: () => this.definitionEditor,
  });
  private labelsRead = 0;
  private references: { inputs: readonly unknown[]; list: ReferenceList } | null = null;
  private readonly onBlur = () => {
    if (this.settings.current.autosave) void this.save();
  };

  constructor(
    readonly workspace: SessionWorkspace,
    info: ProjectInfo,
    private readonly env: SessionEnvironment,
  ) {
    this.info = { ...info, files: [...info.files] };
    this.autosave = new AutosaveQueue(AUTOSAVE_DELAY, () => this.settings.current.autosave, () => this.saveDirty());
    this.throttle = new SnapshotThrottle(SNAPSHOT_INTERVAL, (path, first) => this.takeSnapshot(path, first));
    this.builder = new ProjectBuild(this.buildTarget());
    env.window?.addEventListener("blur", this.onBlur);
  }

  static async open(workspace: SessionWorkspace, dir: string, env: SessionEnvironment): Promise<ProjectSession> {
    // The features' code loads while the project is read.
    const features = loadSessionFeatures();
    features.catch(() => undefined);
    const info = await workspace.openProject(dir);
    const session = new ProjectSession(workspace, info, env);
    try {
      const stored = readStored(rootFileKey(info.dir));
      if (stored !== null && session.fileKind(stored) === "tex") session.info.root = stored;
      session.toolchain = await workspace.toolchain();
      if (session.texMissing) session.startTexRecheck();
      await features;
      session.features = sessionFeatures().map((factory) => factory(session));
      if (session.info.root !== null) await session.select(session.info.root);
    } catch (error) {
      session.dispose();
      throw error;
    }
    if (session.info.root !== null) session.buildNow();
    return session;
  }

  // ----- reading

  get dir(): string {
    return this.info.dir;
  }

  get name(): string {
    return this.info.name;
  }

  get settings(): SettingsStore {
    return this.env.settings;
  }

  root(): string | null {
    return this.info.root;
  }

  saveError(): SaveError | null {
    return this.lastSaveError;
  }

  get texMissing(): boolean {
    return this.toolchain !== null && this.toolchain.texLive === null && !this.toolchain.tectonic;
  }

  get usesTectonic(): boolean {
    return this.toolchain !== null && this.toolchain.texLive === null && this.toolchain.tectonic;
  }

  get biberAvailable(): boolean {
    return this.toolchain?.texLive != null && this.toolchain.biber;
  }

  get bibFiles(): string[] {
    const root = this.info.root;
    const folder = root && root.includes("/") ? root.slice(0, root.lastIndexOf("/") + 1) : "";
    return this.info.files
      .filter((file) => file.kind === "bib")
      .map((file) => (folder && file.path.startsWith(folder) ? file.path.slice(folder.length) : file.path));
  }

  fileKind(path: string): ProjectFile["kind"] | null {
    return this.info.files.find((file) => file.path === path)?.kind ?? null;
  }

  isEditable(path: string): boolean {
    const kind = this.fileKind(path);
    return kind !== null && EDITABLE.has(kind);
  }

  isDirty(path: string): boolean {
    const buffer = this.buffers.get(path);
    return (buffer !== undefined && buffer.current !== buffer.saved) || this.kept.has(path);
  }

  dirtyPaths(): string[] {
    const paths: string[] = [];
    for (const [path, buffer] of this.buffers) if (buffer.current !== buffer.saved || this.kept.has(path)) paths.push(path);
    return paths;
  }

  hasProblem(path: string): boolean {
    return this.conflicts.includes(path) || this.lastSaveError?.path === path;
  }

  problemsFor(path: string) {
    return this.build.problems.filter((problem) => problem.file === path && problem.line !== null && problem.line !== undefined);
  }

  // A number that changes whenever what `sourceText(path)` answers may have changed, so that
  // views can tell without reading the text.
  textVersion(path: string): number {
    return this.textVersions.get(path) ?? 0;
  }

  // Called by whoever changes a text `sourceText` answers.
  textChanged(path: string): void {
    this.textVersions.set(path, this.textVersion(path) + 1);
  }

  // The text of a LaTeX source as the project's definitions read it, without opening a buffer.
  sourceText(path: string): string | undefined {
    return this.buffers.get(path)?.current ?? this.feature<DefinitionsSource>("definitions")?.sourceText(path);
  }

  // The text of an open buffer, without opening one.
  openText(path: string): string | undefined {
    return this.buffers.get(path)?.current;
  }

  baseText(path: string): string | undefined {
    return this.baseTexts.get(path);
  }

  knownDiskText(path: string): string | undefined {
    return this.knownDisk.get(path);
  }

  isKept(path: string): boolean {
    return this.kept.has(path);
  }

  // ----- files

  async load(path: string): Promise<string> {
    const existing = this.buffers.get(path);
    if (existing) return existing.current;
    const text = await this.workspace.readText(this.dir, path);
    const raced = this.buffers.get(path);
    if (raced) return raced.current;
    this.buffers.set(path, { saved: text, current: text });
    this.baseTexts.set(path, text);
    this.textChanged(path);
    this.each((feature) => feature.loaded?.(path, text));
    this.notify();
    return text;
  }

  async select(path: string): Promise<void> {
    await this.load(path);
    if (this.disposed) return;
    this.active = path;
    this.notify();
  }

  edit(path: string, text: string): void {
    const buffer = this.buffers.get(path);
    if (!buffer || buffer.current === text) return;
    buffer.current = text;
    this.textChanged(path);
    this.each((feature) => feature.edited?.(path, text));
    this.builder.edited();
    this.autosave.touch();
    this.notify();
  }

  setText(path: string, text: string): void {
    if (this.buffers.has(path)) this.edit(path, text);
  }

  setCursor(path: string, line: number): void {
    this.cursor = { path, line };
    this.notify();
  }

  setRoot(path: string): void {
    if (path === this.info.root || this.fileKind(path) !== "tex") return;
    this.info = { ...this.info, root: path };
    writeStored(rootFileKey(this.dir), path);
    this.build = { ...this.build, problems: [] };
    this.each((feature) => feature.rootChanged?.());
    this.buildNow();
    this.notify();
  }

  setFiles(files: ProjectFile[]): void {
    const root = this.info.root;
    const keepRoot = root !== null && (files.some((file) => file.path === root) || this.missing.includes(root) || this.kept.has(root));
    this.info = { ...this.info, files: [...files], root: keepRoot ? root : null };
    this.each((feature) => feature.filesChanged?.());
    this.notify();
  }

  moved(map: (path: string) => string | null): void {
    const move = <V>(table: Map<string, V>) => {
      for (const [path, value] of [...table]) {
        const next = map(path);
        if (next !== null && next !== path) {
          table.delete(path);
          table.set(next, value);
        }
      }
    };
    const movedPaths = [...this.buffers.keys()].map((path) => [path, map(path)] as const).filter(([from, to]) => to !== null && to !== from);
    move(this.buffers);
    move(this.baseTexts);
    move(this.knownDisk);
    for (const [from, to] of movedPaths) this.throttle.rename(from, to!);
    for (const [from, to] of movedPaths) {
      this.textChanged(from);
      this.textChanged(to!);
    }
    const list = (paths: string[]) => paths.map((path) => map(path) ?? path);
    this.conflicts = list(this.conflicts);
    this.missing = list(this.missing);
    const kept = list([...this.kept]);
    this.kept.clear();
    for (const path of kept) this.kept.add(path);
    if (this.active !== null) this.active = map(this.active) ?? this.active;
    if (this.cursor !== null) this.cursor = { ...this.cursor, path: map(this.cursor.path) ?? this.cursor.path };
    if (this.lastSaveError !== null) this.lastSaveError = { ...this.lastSaveError, path: map(this.lastSaveError.path) ?? this.lastSaveError.path };
    const files = this.info.files.map((file) => ({ ...file, path: map(file.path) ?? file.path }));
    const oldRoot = this.info.root;
    const newRoot = oldRoot === null ? null : map(oldRoot) ?? oldRoot;
    this.info = { ...this.info, files, root: newRoot };
    if (oldRoot !== null && newRoot !== oldRoot && readStored(rootFileKey(this.dir)) === oldRoot) {
      writeStored(rootFileKey(this.dir), newRoot!);
    }
    this.each((feature) => feature.moved?.(map));
    this.notify();
  }

  removed(paths: string[]): void {
    const gone = new Set(paths);
    for (const path of gone) {
      this.buffers.delete(path);
      this.textChanged(path);
      this.baseTexts.delete(path);
      this.knownDisk.delete(path);
      this.kept.delete(path);
    }
    if (this.lastSaveError && gone.has(this.lastSaveError.path)) this.lastSaveError = null;
    this.conflicts = this.conflicts.filter((path) => !gone.has(path));
    this.missing = this.missing.filter((path) => !gone.has(path));
    if (this.active !== null && gone.has(this.active)) this.active = null;
    this.each((feature) => feature.removed?.(paths));
    this.notify();
  }

  markMissing(paths: string[]): void {
    for (const path of paths) {
      if (!this.buffers.has(path) || this.missing.includes(path)) continue;
      this.missing = [...this.missing, path];
      this.kept.delete(path);
      this.conflicts = this.conflicts.filter((entry) => entry !== path);
    }
    this.notify();
  }

  // Without a path: every missing file (the frame's "Save" before closing).
  keepMissing(path?: string): void {
    const chosen = path === undefined ? [...this.missing] : this.missing.filter((entry) => entry === path);
    if (chosen.length === 0) return;
    this.missing = this.missing.filter((entry) => !chosen.includes(entry));
    for (const entry of chosen) this.kept.add(entry);
    this.autosave.touch();
    this.notify();
  }

  async writeCopy(path: string, text: string): Promise<string> {
    const slash = path.lastIndexOf("/");
    const dot = path.lastIndexOf(".");
    const split = dot > slash + 1 ? dot : path.length;
    const stem = path.slice(0, split);
    const ext = path.slice(split);
    for (let n = 1; ; n++) {
      const candidate = n === 1 ? `${stem} (restored)${ext}` : `${stem} (restored ${n})${ext}`;
      if (this.info.files.some((file) => file.path === candidate)) continue;
      if (await this.readable(candidate)) continue;
      await this.workspace.writeText(this.dir, candidate, text);
      const index = this.info.files.findIndex((file) => file.path === path);
      const entry = { path: candidate, kind: this.fileKind(path) ?? "tex" };
      const files = [...this.info.files];
      files.splice(index < 0 ? files.length : index + 1, 0, entry);
      this.info = { ...this.info, files };
      this.notify();
      return candidate;
    }
  }

  private async readable(path: string): Promise<boolean> {
    try {
      await this.workspace.readText(this.dir, path);
      return true;
    } catch {
      return false;
    }
  }

  // ----- saving

  save(): Promise<void> {
    return this.autosave.flush();
  }

  saveAll(): Promise<void> {
    return this.save();
  }

  async flush(): Promise<void> {
    await this.autosave.flush();
    this.throttle.flush();
    await this.historyQueue.catch(() => undefined);
  }

  snapshot(path: string, contents: string, reason: SnapshotReason): Promise<unknown> {
    const run = this.historyQueue.catch(() => undefined).then(() => this.workspace.history.snapshot(this.dir, path, contents, reason));
    this.historyQueue = run.catch(() => undefined);
    return run;
  }

  hasConflicts(): boolean {
    return this.conflicts.length > 0;
  }

  // The save-all routine the autosave queue runs.
  private async saveDirty(): Promise<void> {
    if (this.lastSaveError && !this.isDirty(this.lastSaveError.path)) this.lastSaveError = null;
    for (const path of this.dirtyPaths()) {
      if (this.disposed) return;
      const buffer = this.buffers.get(path);
      if (!buffer || this.conflicts.includes(path) || this.missing.includes(path)) continue;
      try {
        await this.saveOne(path, buffer);
      } catch (error) {
        this.lastSaveError = { path, message: failureText(error) };
      }
      this.notify();
    }
    this.notify();
  }

  private async saveOne(path: string, buffer: FileBuffer): Promise<void> {
    const text = buffer.current;
    let disk: string | null = null;
    try {
      disk = await this.workspace.readText(this.dir, path);
    } catch (error) {
      const message = failureText(error);
      if (!isGoneError(message)) {
        // Without the disk text a write could silently replace someone else's change.
        this.lastSaveError = { path, message: `Couldn't check ${path} on disk before saving: ${message}` };
        return;
      }
      if (!this.kept.has(path)) {
        this.markMissing([path]);
        return;
      }
    }
    if (disk !== null && disk !== buffer.saved) {
      // A disk text the user chose to decide on later raises no new conflict, and isn't
      // overwritten either.
      if (disk === this.knownDisk.get(path) && disk !== text) return;
      if (disk === text) {
        buffer.saved = text;
        this.clearSaveError(path);
      } else {
        this.knownDisk.set(path, disk);
        if (!this.conflicts.includes(path)) this.conflicts = [...this.conflicts, path];
      }
      return;
    }
    await this.workspace.writeText(this.dir, path, text);
    buffer.saved = text;
    this.kept.delete(path);
    this.clearSaveError(path);
    this.throttle.record(path);
  }

  private clearSaveError(path: string): void {
    if (this.lastSaveError?.path === path) this.lastSaveError = null;
  }

  private takeSnapshot(path: string, first: boolean): void {
    const base = this.baseTexts.get(path);
    if (first && base !== undefined) this.snapshot(path, base, "save").catch(() => undefined);
    // The text saved last, read when the take runs.
    const run = this.historyQueue.then(() => {
      const buffer = this.buffers.get(path);
      return buffer ? this.workspace.history.snapshot(this.dir, path, buffer.saved, "save") : undefined;
    });
    this.historyQueue = run.catch(() => undefined);
  }

  // ----- conflicts and reloads

  async keepMine(path: string): Promise<void> {
    const buffer = this.buffers.get(path);
    try {
      const disk = await this.workspace.readText(this.dir, path);
      this.snapshot(path, disk, "external").catch(() => undefined);
      if (buffer) buffer.saved = disk;
    } catch {
      // The disk copy can't be kept; the buffer is written anyway.
    }
    this.knownDisk.delete(path);
    this.conflicts = this.conflicts.filter((entry) => entry !== path);
    this.notify();
    await this.save();
  }

  async takeDisk(path: string): Promise<string> {
    const disk = await this.workspace.readText(this.dir, path);
    const buffer = this.buffers.get(path);
    if (buffer) {
      this.snapshot(path, buffer.current, "external").catch(() => undefined);
      buffer.saved = disk;
    }
    this.baseTexts.set(path, disk);
    this.knownDisk.delete(path);
    this.conflicts = this.conflicts.filter((entry) => entry !== path);
    this.each((feature) => feature.reloaded?.([path]));
    this.notify();
    return disk;
  }

  decideLater(path: string): void {
    this.conflicts = this.conflicts.filter((entry) => entry !== path);
    this.notify();
  }

  async reloadFromDisk(paths: string[] = [...this.buffers.keys()]): Promise<string[]> {
    const reloaded: string[] = [];
    for (const path of paths) {
      const buffer = this.buffers.get(path);
      if (!buffer) continue;
      let disk: string;
      try {
        disk = await this.workspace.readText(this.dir, path);
      } catch {
        continue;
      }
      this.missing = this.missing.filter((entry) => entry !== path);
      this.kept.delete(path);
      const state = diskState(buffer, disk, this.knownDisk.get(path));
      if (state === "conflict") {
        this.knownDisk.set(path, disk);
        if (!this.conflicts.includes(path)) this.conflicts = [...this.conflicts, path];
        continue;
      }
      if (state === "known") continue;
      this.knownDisk.delete(path);
      if (state === "adopt" || state === "reload") {
        buffer.saved = disk;
        this.baseTexts.set(path, disk);
      }
      if (state === "reload") reloaded.push(path);
    }
    if (reloaded.length > 0) this.each((feature) => feature.reloaded?.(reloaded));
    this.notify();
    return reloaded;
  }

  // ----- building

  buildNow(): void {
    this.builder.buildNow();
  }

  scheduleBuild(): void {
    this.builder.scheduleBuild();
  }

  refreshReferences(): void {
    this.builder.refreshReferences();
  }

  async refreshToolchain(): Promise<void> {
    const toolchain = await this.workspace.toolchain();
    if (this.disposed) return;
    this.toolchain = toolchain;
    if (!this.texMissing) this.stopTexRecheck();
    this.notify();
    // Installed files are new inputs that latexmk's record of the failed run doesn't name, so
    // an unforced run would only repeat the old error.
    this.refreshReferences();
    this.buildNow();
  }

  hasPdf(): boolean {
    return this.build.pdf !== null;
  }

  private startTexRecheck(): void {
    this.texRecheck = setInterval(() => {
      this.workspace.toolchain().then(
        (toolchain) => {
          if (this.disposed || (toolchain.texLive === null && !toolchain.tectonic)) return;
          this.stopTexRecheck();
          this.toolchain = toolchain;
          this.notify();
          this.buildNow();
        },
        () => undefined,
      );
    }, TEX_RECHECK_INTERVAL);
  }

  private stopTexRecheck(): void {
    if (this.texRecheck !== null) clearInterval(this.texRecheck);
    this.texRecheck = null;
  }

  private buildTarget(): BuildTarget {
    return {
      workspace: this.workspace,
      project: () => ({ dir: this.dir, root: this.info.root, files: this.info.files.map((file) => file.path) }),
      buffers: () => [...this.buffers].map(([path, buffer]) => ({ path, current: buffer.current, saved: buffer.saved })),
      dirtyPaths: () => new Set(this.dirtyPaths()),
      missing: () => new Set(this.missing),
      settings: () => ({ buildWhileTyping: this.settings.current.buildWhileTyping, buildDelay: this.settings.current.buildDelay }),
      references: () => {
        const citing = this.feature<SessionFeature & { facts: CitingFacts }>("citing")?.facts ?? noCitingFacts;
        if (citing === noCitingFacts) return null;
        return { labels: citing.references.labels, keys: new Set([...this.bibliography.keys(), ...citing.references.keys]) };
      },
      update: (patch) => {
        if (this.disposed) return;
        const newPdf = patch.pdf != null && patch.pdf !== this.build.pdf;
        this.build = { ...this.build, ...patch };
        this.notify();
        // The build that made this PDF also wrote its .aux and .bbl.
        if (newPdf) void this.loadLabels();
      },
    };
  }

  // ----- references and definitions

  get projectMacros(): ProjectMacros {
    return this.feature<DefinitionsSource>("definitions")?.projectMacros ?? NO_MACROS;
  }

  // What the other project files define for each file's parse: short verbatim characters and
  // verbatim environments.
  get projectVerbatim(): ProjectVerbatimSet {
    return this.feature<DefinitionsSource>("definitions")?.projectVerbatim ?? noProjectVerbatim;
  }

  get bibliography(): ReadonlyMap<string, BibliographyRecord> {
    return this.feature<BibliographySource>("bibliography")?.bibliography ?? NO_ENTRIES;
  }

  // The context the editor renders citations, labels and macros with; one object while its
  // inputs are the same.
  get inlineContext(): RenderContext {
    const citing = this.feature<SessionFeature & { facts: CitingFacts }>("citing")?.facts ?? noCitingFacts;
    return this.inline.get({
      projectMacros: this.projectMacros,
      bibliography: this.bibliography,
      labels: this.labels,
      citationMarks: this.citationMarks,
      style: citing.style,
      cited: citing.cited,
      german: citing.german,
    });
  }

  // The references block's list: the cited entries (or all, after \nocite{*}) in the document's
  // style; one object while its inputs are the same.
  get referenceList(): ReferenceList {
    const citing = this.feature<SessionFeature & { facts: CitingFacts }>("citing")?.facts ?? noCitingFacts;
    const inputs = [this.bibliography, this.citationMarks, citing];
    const last = this.references;
    if (last && last.inputs.every((input, i) => input === inputs[i])) return last.list;
    const list = buildReferenceList({
      entries: this.bibliography,
      marks: this.citationMarks,
      cited: citing.cited,
      everything: citing.everything,
      family: citing.style,
      files: [...citing.files],
    });
    this.references = { inputs, list };
    return list;
  }

  loadBibliography(): Promise<void> {
    return this.feature<BibliographySource>("bibliography")?.load() ?? Promise.resolve();
  }

  loadDefinitionSources(paths?: readonly string[]): Promise<void> {
    return this.feature<DefinitionsSource>("definitions")?.loadSources(paths) ?? Promise.resolve();
  }

  // Reads the last build's label numbers and citation labels.
  async loadLabels(): Promise<void> {
    const root = this.info.root;
    if (root === null) return;
    const mine = ++this.labelsRead;
    const read = (file: string) => this.workspace.readOutput(this.dir, file).then(
      (bytes) => new TextDecoder().decode(bytes),
      () => null,
    );
    const { labels, citationMarks } = await readBuildReferences(outputStem(root), read);
    // A later read, started by a newer build, wins.
    if (this.disposed || mine !== this.labelsRead) return;
    const sameMark = (a: CitationMark, b: CitationMark) => a.number === b.number && a.year === b.year && a.authors === b.authors;
    let changed = false;
    if (!sameEntries(labels, this.labels)) {
      this.labels = labels;
      changed = true;
    }
    if (!sameEntries(citationMarks, this.citationMarks, sameMark)) {
      this.citationMarks = citationMarks;
      changed = true;
    }
    if (changed) this.notify();
  }

  // The frame's callbacks behind the inline context's `openDefinition` and `editDefinition`.
  setDefinitionOpener(callback: DefinitionOpener | null): void {
    this.definitionOpener = callback;
  }

  setDefinitionEditor(callback: DefinitionEditor | null): void {
    this.definitionEditor = callback;
  }

  // The new text of the definition's file with its body replaced, or null when the file isn't
  // editable, can't be read or wouldn't change.
  definitionEdit(definition: Pick<MacroDefinition, "name" | "path">, body: string): Promise<string | null> {
    return this.feature<DefinitionsSource>("definitions")?.definitionEdit(definition, body) ?? Promise.resolve(null);
  }

  // ----- editor answers

  async complete(path: string, position: { line: number; character: number }, prefix: string): Promise<unknown[]> {
    const feature = this.features.find((entry) => entry.complete);
    if (!feature) return [];
    try {
      return await feature.complete!(path, position, prefix);
    } catch {
      return [];
    }
  }

  async definition(path: string, position: { line: number; character: number }): Promise<{ path: string; line: number } | null> {
    const feature = this.features.find((entry) => entry.definition);
    if (!feature) return null;
    try {
      return await feature.definition!(path, position);
    } catch {
      return null;
    }
  }

  // ----- features

  feature<T extends SessionFeature>(name: string): T | null {
    return (this.features.find((entry) => entry.name === name) as T | undefined) ?? null;
  }

  // A feature's state changed; views that read it are refreshed.
  changed(): void {
    this.notify();
  }

  // ----- frame seam

  activePath(): string | null {
    return this.active;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  get isDisposed(): boolean {
    return this.disposed;
  }

  // Runs when the store is disposed (the frame's watch of the project, for one).
  onDispose(callback: () => void): void {
    if (this.disposed) callback();
    else this.disposers.push(callback);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const callback of this.disposers.splice(0)) {
      try {
        callback();
      } catch {
        // The rest still run.
      }
    }
    this.env.window?.removeEventListener("blur", this.onBlur);
    this.autosave.cancel();
    this.throttle.dispose();
    this.builder.dispose();
    this.stopTexRecheck();
    for (const feature of this.features) {
      try {
        feature.dispose?.();
      } catch {
        // One feature's failure doesn't keep the others running.
      }
    }
    this.features = [];
    this.definitionOpener = null;
    this.definitionEditor = null;
    this.listeners.clear();
  }

  private each(call: (feature: SessionFeature) => void): void {
    for (const feature of this.features) {
      try {
        call(feature);
      } catch {
        // Background features never break editing.
      }
    }
  }

  private notify(): void {
    if (this.disposed) return;
    this.version += 1;
    for (const listener of [...this.listeners]) listener();
  }
}
