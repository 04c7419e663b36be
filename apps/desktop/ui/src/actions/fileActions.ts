// What the frame does on the open project when the file tree asks: create, rename or move
// (offering to rewrite the references to the old path), trash, import, reveal, copy and
// choosing the root. Each step keeps the session store and the editor in step with the disk.
import { failureText } from "../bridge";
import type { MessageBox } from "../app/FrameController";
import { isGoneError, type ProjectSession } from "../session";
import type { NoticeAction } from "../widgets/notice";
import { graphicsPaths, isInside, lastComponent, mapMovedPath, maskComments, rootFolder } from "../tree/paths";
import { applyEdits, countMovedReferences, findMovedReferences, movedReferencesSummary, touchesRoot, type Move, type ReferenceContext } from "../tree/references";
import type { FileCommands, TreeEntry } from "./files";
import { splitGoneFiles } from "../changes/plan";

// What the editor offers for files that move or vanish; each part is optional.
export interface EditorFiles {
  renamePath?(from: string, to: string): void;
  forget?(path: string): void;
  // Replaces an open file's text as one undo step; false when the editor doesn't hold it.
  applyText?(path: string, text: string): boolean;
  focus?(): void;
}

export interface FileActionHost {
  session: ProjectSession;
  files: FileCommands;
  messageBox: MessageBox;
  notify(text: string, actions?: NoticeAction[], detail?: string): void;
  hint(text: string): void;
  editor(): EditorFiles | null;
  preview(path: string): void;
  copyText(text: string): Promise<void>;
  // The file list changed; views that depend on it read it again.
  changed(): void;
}

type Outcome = { ok: true; path: string } | { ok: false; message: string };

const ROOT_LINE = /^[ \t]*\\documentclass/m;

export class FileActions {
  // File actions in progress; outside changes wait while it is above zero.
  running = 0;
  revision = 0;
  private readonly diskTexts = new Map<string, string>();
  private treePaths: string[] = [];

  constructor(private readonly host: FileActionHost) {}

  private get session(): ProjectSession {
    return this.host.session;
  }

  private get dir(): string {
    return this.session.dir;
  }

  private stale(): boolean {
    return this.session.isDisposed;
  }

  private async run<T>(work: () => Promise<T>): Promise<T> {
    this.running += 1;
    try {
      return await work();
    } finally {
      this.running -= 1;
    }
  }

  private errorBox(message: string, title: string): Promise<unknown> {
    return this.host.messageBox(message, { title, kind: "error", buttons: ["OK"] }).catch(() => this.host.notify(message));
  }

  // ----- the listing

  async tree(): Promise<TreeEntry[]> {
    const entries = await this.host.files.tree(this.dir);
    this.treePaths = entries.map((entry) => entry.path);
    return entries;
  }

  async refresh(): Promise<void> {
    try {
      const files = await this.host.files.list(this.dir);
      if (this.stale()) return;
      this.session.setFiles(files);
      this.revision += 1;
      await this.readDiskTexts();
      this.host.changed();
    } catch {
      // The old list stays.
    }
  }

  // The disk text of every .tex file that isn't open, for references and root checks.
  async readDiskTexts(): Promise<void> {
    const tex = this.session.info.files.filter((file) => file.kind === "tex").map((file) => file.path);
    for (const path of [...this.diskTexts.keys()]) if (!tex.includes(path)) this.diskTexts.delete(path);
    await Promise.all(
      tex.map(async (path) => {
        try {
          this.diskTexts.set(path, await this.session.workspace.readText(this.dir, path));
        } catch {
          this.diskTexts.delete(path);
        }
      }),
    );
  }

  // Every .tex file's text: the buffer when open, else the disk text last read.
  texTexts(): [string, string][] {
    const texts: [string, string][] = [];
    for (const file of this.session.info.files) {
      if (file.kind !== "tex") continue;
      const text = this.textOf(file.path);
      if (text !== undefined) texts.push([file.path, text]);
    }
    return texts;
  }

  private textOf(path: string): string | undefined {
    return this.session.buffers.get(path)?.current ?? this.diskTexts.get(path);
  }

  // ----- the tree's actions

  create(path: string, folder: boolean): Promise<string | null> {
    return this.run(async () => {
      let created: string;
      try {
        created = await this.host.files.create(this.dir, path, folder);
      } catch (error) {
        return failureText(error);
      }
      if (this.stale()) return null;
      await this.refresh();
      if (!folder && this.session.isEditable(created)) {
        try {
          await this.session.select(created);
          this.host.editor()?.focus?.();
        } catch {
          // The file exists; opening it can wait for the user.
        }
      }
      return null;
    });
  }

  async rename(from: string, to: string): Promise<string | null> {
    const outcome = await this.run(() => this.moveFlow(from, to));
    return outcome.ok ? null : outcome.message;
  }

  async move(from: string, to: string): Promise<string | null> {
    const outcome = await this.run(() => this.moveFlow(from, to));
    if (outcome.ok) return outcome.path;
    await this.errorBox(outcome.message, `Couldn't move ${lastComponent(from)}`);
    return null;
  }

  private async moveFlow(from: string, to: string): Promise<Outcome> {
    const session = this.session;
    if (session.settings.current.autosave) await session.save();
    const root = session.root();
    const paths = new Set([...this.treePaths, ...session.info.files.map((file) => file.path)]);
    const context: ReferenceContext = {
      rootDir: rootFolder(root),
      graphicsPaths: graphicsPaths((root && this.textOf(root)) ?? ""),
      exists: (path) => paths.has(path),
    };
    const texts = this.texTexts();
    let final: string;
    try {
      final = await this.host.files.rename(this.dir, from, to);
    } catch (error) {
      return { ok: false, message: failureText(error) };
    }
    if (this.stale()) return { ok: true, path: final };
    const map = (path: string) => mapMovedPath(path, from, final);
    const editor = this.host.editor();
    for (const path of [...session.buffers.keys()]) {
      const next = map(path);
      if (next !== null) editor?.renamePath?.(path, next);
    }
    session.moved(map);
    await this.refresh();
    const move: Move = { from, to: final };
    if (!touchesRoot(move, root)) {
      const counts = countMovedReferences(texts, move, context);
      if (counts.length > 0) {
        this.host.notify(movedReferencesSummary(counts, from), [
          { label: "Update References", run: () => void this.updateReferences(counts.map((entry) => map(entry.path) ?? entry.path), move, context) },
        ]);
      }
    }
    return { ok: true, path: final };
  }

  private async updateReferences(paths: string[], move: Move, context: ReferenceContext): Promise<void> {
    for (const path of paths) {
      if (this.stale()) return;
      let text: string;
      try {
        text = await this.session.load(path);
      } catch {
        continue;
      }
      const edits = findMovedReferences(text, move, context);
      if (edits.length === 0) continue;
      const next = applyEdits(text, edits);
      if (!this.host.editor()?.applyText?.(path, next)) this.session.setText(path, next);
    }
  }

  remove(path: string): Promise<boolean> {
    return this.run(async () => {
      const session = this.session;
      const holds = (entry: string) => isInside(entry, path);
      const root = session.root();
      const dirty = session.dirtyPaths();
      let reason: string | null = null;
      if (root === path) reason = `${path} is the root file of this project.`;
      else if (root !== null && holds(root)) reason = `${path} holds the root file of this project.`;
      else if (dirty.includes(path)) reason = `${path} has unsaved changes.`;
      else if (dirty.some(holds)) reason = `${path} holds files with unsaved changes.`;
      if (reason !== null) {
        let answer: string;
        try {
          answer = await this.host.messageBox(`${reason} You can get it back from the Trash.`, {
            title: "Move to Trash?",
            kind: "warning",
            buttons: ["Move to Trash", "Cancel"],
          });
        } catch {
          return false;
        }
        if (answer !== "Move to Trash") return false;
      }
      try {
        await this.host.files.trash(this.dir, path);
      } catch (error) {
        await this.errorBox(failureText(error), "Couldn't move to Trash");
        return false;
      }
      if (this.stale()) return true;
      const active = session.activePath();
      if (active !== null && holds(active)) {
        const next = [session.root(), ...session.info.files.map((file) => file.path)].find(
          (entry): entry is string => entry !== null && !holds(entry) && session.isEditable(entry),
        );
        if (next) await session.select(next).catch(() => undefined);
      }
      const open = [...session.buffers.keys()].filter(holds);
      for (const entry of open) this.host.editor()?.forget?.(entry);
      session.removed(open.length > 0 ? open : [path]);
      await this.refresh();
      return true;
    });
  }

  async reveal(path: string): Promise<void> {
    try {
      await this.host.files.reveal(this.dir, path);
    } catch (error) {
      await this.errorBox(failureText(error), "Couldn't show the file");
    }
  }

  preview(path: string): void {
    this.host.preview(path);
  }

  importFiles(folder: string, files: readonly File[], folders: readonly string[]): Promise<string[]> {
    return this.run(async () => {
      const imported: string[] = [];
      for (const file of files) {
        try {
          imported.push(await this.host.files.importFile(this.dir, folder, file));
        } catch (error) {
          await this.errorBox(`Couldn't add ${file.name}: ${failureText(error)}`, "File not added");
        }
        if (this.stale()) return imported;
      }
      if (folders.length > 0) {
        const names = folders.join(", ");
        const text = `${names} ${folders.length === 1 ? "is a folder" : "are folders"}. Drop the files inside it instead.`;
        await this.host
          .messageBox(text, { title: "Folders aren't copied", kind: "info", buttons: ["OK"] })
          .catch(() => this.host.notify(text));
      }
      if (imported.length > 0) await this.refresh();
      return imported;
    });
  }

  async copy(text: string): Promise<void> {
    try {
      await this.host.copyText(text);
      this.host.hint(`Copied ${text}`);
    } catch (error) {
      await this.errorBox(failureText(error), "Couldn't copy");
    }
  }

  rootCandidate(path: string): boolean {
    const text = this.textOf(path);
    return text !== undefined && ROOT_LINE.test(maskComments(text));
  }

  // ----- steps for changes made outside the program

  moveOutside(from: string, to: string): void {
    const map = (path: string) => mapMovedPath(path, from, to);
    const editor = this.host.editor();
    for (const path of [...this.session.buffers.keys()]) {
      const next = map(path);
      if (next !== null) editor?.renamePath?.(path, next);
    }
    this.session.moved(map);
  }

  // Open files an outside removal may have taken: the active and dirty ones keep their text
  // behind the missing-file banner, the others are dropped.
  async gone(paths: string[]): Promise<void> {
    const session = this.session;
    const vanished: string[] = [];
    for (const path of paths) {
      try {
        await session.workspace.readText(this.dir, path);
      } catch (error) {
        if (isGoneError(failureText(error))) vanished.push(path);
      }
    }
    if (this.stale()) return;
    const { banner, drop } = splitGoneFiles(vanished, session.activePath(), (path) => session.isDirty(path));
    for (const path of drop) this.host.editor()?.forget?.(path);
    if (drop.length > 0) session.removed(drop);
    session.markMissing(banner);
  }

  // Reloads buffers from disk and puts each clean reloaded text into the editor.
  async reload(paths: string[]): Promise<string[]> {
    const reloaded = await this.session.reloadFromDisk(paths);
    for (const path of reloaded) this.apply(path);
    return reloaded;
  }

  apply(path: string): void {
    const saved = this.session.buffers.get(path)?.saved;
    if (saved === undefined) return;
    if (!this.host.editor()?.applyText?.(path, saved)) this.session.setText(path, saved);
  }

  async readTexts(paths: string[]): Promise<void> {
    for (const path of paths) {
      try {
        this.diskTexts.set(path, await this.session.workspace.readText(this.dir, path));
      } catch {
        this.diskTexts.delete(path);
      }
    }
  }

  // ----- missing files and conflicts

  // Closes a file that vanished: another file becomes active first when it was the active one.
  closeMissing(path: string): void {
    const session = this.session;
    if (session.activePath() === path) {
      const next = [session.root(), ...session.info.files.map((file) => file.path)].find(
        (entry): entry is string => entry !== null && entry !== path && !session.missing.includes(entry) && session.isEditable(entry),
      );
      if (!next) return;
      void session.select(next).catch(() => undefined);
    }
    const wasRoot = session.root() === path;
    this.host.editor()?.forget?.(path);
    session.removed([path]);
    if (wasRoot) session.setFiles(session.info.files.filter((file) => file.path !== path));
  }

  // The disk's version of a file in conflict, put into the editor.
  async takeDisk(path: string): Promise<void> {
    const text = await this.session.takeDisk(path);
    if (!this.host.editor()?.applyText?.(path, text)) this.session.setText(path, text);
  }

  // After an operation that changed files behind the editor (restore, discard, switch, merge).
  async filesChangedOnDisk(): Promise<void> {
    const session = this.session;
    await this.refresh();
    if (this.stale()) return;
    const reloaded = await this.reload([...session.buffers.keys()]);
    const listed = new Set(session.info.files.map((file) => file.path));
    const left = [...session.buffers.keys()].filter((path) => !listed.has(path) && !session.isDirty(path));
    const active = session.activePath();
    if (active !== null && left.includes(active)) {
      const next = [session.root(), ...listed].find((entry): entry is string => entry !== null && !left.includes(entry) && session.isEditable(entry));
      if (next) await session.select(next).catch(() => undefined);
    }
    for (const path of left) this.host.editor()?.forget?.(path);
    if (left.length > 0) session.removed(left);
    if (reloaded.length > 0 || left.length > 0) session.buildNow();
  }

  setRoot(path: string): void {
    this.session.setRoot(path);
    if (this.session.root() === path) this.host.hint(`${path} is the root file now.`);
  }
}
