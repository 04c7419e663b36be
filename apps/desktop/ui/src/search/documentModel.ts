// The open project's outline and word counts, computed from each file's open buffer or, for
// files that aren't open, from their text on disk, a little after the texts last changed.
import type { ProjectSession } from "../session";
import { buildOutline, currentOutlineEntry, type DocumentOutline } from "./documentOutline";
import { parseOutline, type FileOutline } from "./outline";
import { countDocumentWords, type DocumentWords } from "./words";

export const MODEL_DELAY_MS = 400;

const TEX = /\.(tex|ltx)$/i;

export class DocumentModel {
  outline: DocumentOutline = { entries: [], starts: new Map(), files: [] };
  words: DocumentWords | null = null;
  version = 0;
  private readonly disk = new Map<string, string>();
  private readonly parsed = new Map<string, { text: string; outline: FileOutline }>();
  private readonly listeners = new Set<() => void>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private files: unknown = null;
  private readonly seen = new Map<string, string>();
  private seenRoot: string | null = null;
  private disposed = false;
  private readonly unsubscribe: () => void;

  constructor(private readonly session: ProjectSession, private readonly delay = MODEL_DELAY_MS) {
    this.unsubscribe = session.subscribe(() => this.sessionChanged());
    session.onDispose(() => this.dispose());
    this.sessionChanged();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  text(path: string): string | undefined {
    return this.session.buffers.get(path)?.current ?? this.disk.get(path);
  }

  current(): number {
    return currentOutlineEntry(this.outline, this.session.activePath(), this.session.cursor);
  }

  // Reads these files from disk again (changed outside the program).
  async reread(paths: readonly string[]): Promise<void> {
    await Promise.all(paths.filter((path) => TEX.test(path)).map((path) => this.readDisk(path)));
    this.schedule();
  }

  private sessionChanged(): void {
    if (this.disposed) return;
    if (this.session.info.files !== this.files) {
      this.files = this.session.info.files;
      void this.readMissing();
    }
    if (this.textsChanged()) this.schedule();
    else this.notify();
  }

  // Whether a buffer's text or the root changed since the last look.
  private textsChanged(): boolean {
    let changed = this.session.root() !== this.seenRoot || this.seen.size !== this.session.buffers.size;
    for (const [path, buffer] of this.session.buffers) if (this.seen.get(path) !== buffer.current) changed = true;
    if (!changed) return false;
    this.seenRoot = this.session.root();
    this.seen.clear();
    for (const [path, buffer] of this.session.buffers) this.seen.set(path, buffer.current);
    return true;
  }

  private async readMissing(): Promise<void> {
    const paths = this.session.info.files.map((file) => file.path).filter((path) => TEX.test(path));
    for (const path of [...this.disk.keys()]) if (!paths.includes(path)) this.disk.delete(path);
    await Promise.all(paths.filter((path) => !this.disk.has(path) && !this.session.buffers.has(path)).map((path) => this.readDisk(path)));
    this.schedule();
  }

  private async readDisk(path: string): Promise<void> {
    try {
      const text = await this.session.workspace.readText(this.session.dir, path);
      this.disk.set(path, text);
    } catch {
      this.disk.delete(path);
    }
  }

  private schedule(): void {
    if (this.disposed) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.compute();
    }, this.delay);
  }

  private parse = (text: string, path: string): FileOutline => {
    const known = this.parsed.get(path);
    if (known && known.text === text) return known.outline;
    const outline = parseOutline(text);
    this.parsed.set(path, { text, outline });
    return outline;
  };

  compute(): void {
    if (this.disposed) return;
    const root = this.session.root();
    const read = (path: string) => this.text(path);
    this.outline = root === null ? { entries: [], starts: new Map(), files: [] } : buildOutline(root, read, this.parse);
    this.words = root === null ? null : countDocumentWords(root, read);
    this.notify();
  }

  private notify(): void {
    this.version += 1;
    for (const listener of [...this.listeners]) listener();
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.unsubscribe();
    this.listeners.clear();
  }
}

const models = new WeakMap<ProjectSession, DocumentModel>();
const byFolder = new Map<string, DocumentModel>();

export function documentModelOf(session: ProjectSession): DocumentModel {
  let model = models.get(session);
  if (!model) {
    const made = new DocumentModel(session);
    models.set(session, made);
    byFolder.set(session.dir, made);
    session.onDispose(() => {
      if (byFolder.get(session.dir) === made) byFolder.delete(session.dir);
    });
    model = made;
  }
  return model;
}

export function documentModelFor(folder: string): DocumentModel | undefined {
  return byFolder.get(folder);
}
