// One research space in the front end: its cards, layout and problems, every change written back
// through the research commands, an undo history of board changes, a small queue of preview
// fetches and a cache of preview pictures. Views read the members after `subscribe` tells them
// something changed, and change data only through the methods.
//
// Ordering: layout saves run one after another on one chain, saves of one card on that card's
// chain, swaps of fetched versions on their own chain; at most `concurrency` fetches run.
import { failureText } from "../bridge";
import { captureDraft, sameLink, type CaptureItem } from "../capture/links";
import { researchApi, type ResearchApi } from "./api";
import { pruneGroups, dropEmptyGroups } from "./board/arrangement";
import { applyLayoutStep, BoardHistory, fieldEntry, layoutEntry, touchesLayout, type Step, type Swap } from "./board/history";
import {
  cardOfView,
  fetchedFields,
  fetchedFieldsCleared,
  needsFetch,
  previousValues,
  timestampNow,
  withFetched,
  withFetchFailure,
} from "./cards/records";
import { sortCardsNewest } from "./cards/words";
import { linksOf, sameLinks, type Links } from "./connections";
import { defaultLayout, type BoardProblem, type Card, type CardView, type Draft, type Group, type ImportFailure, type Layout, type Position, type ResearchBoard, type View } from "./types";

export type ChangeKind = "cards" | "layout";

export interface FetchState {
  status: "loading" | "failed";
  message?: string;
  again: boolean;
}

export interface GraphCamera {
  x: number;
  y: number;
  zoom: number;
}

export interface AddResult {
  added: CardView[];
  existing: CardView[];
  failures: ImportFailure[];
}

export interface ResearchStoreOptions {
  library?: boolean;
  api?: ResearchApi;
  autoFetch?: boolean;
  onChange?: (what: ChangeKind) => void;
  onSaveError?: (message: string) => void;
  reloadDelay?: number;
  layoutDelay?: number;
  viewDelay?: number;
  concurrency?: number;
  now?: () => string;
  // Object URLs of preview pictures, and their release.
  imageUrl?: (picture: Blob, path: string) => string;
  revoke?: (url: string) => void;
  renderFirstPage?: (bytes: Uint8Array, width: number) => Promise<Blob | null>;
  // Draws a picture at a given size (`top`: keep its top, as of a document page).
  thumbnail?: (picture: Blob, width: number, height: number, top: boolean) => Promise<Blob | null>;
}

const MEDIA_TYPES: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  svg: "image/svg+xml",
  bmp: "image/bmp",
};

export function mediaTypeOf(path: string): string {
  const extension = /\.([^./]+)$/.exec(path)?.[1]?.toLowerCase() ?? "";
  return MEDIA_TYPES[extension] ?? "application/octet-stream";
}

async function thumbnailOf(picture: Blob, width: number, height: number, top: boolean): Promise<Blob | null> {
  return (await import("./views/thumbnail")).coverThumbnail(picture, width, height, top);
}

async function firstPage(bytes: Uint8Array, width: number): Promise<Blob | null> {
  return (await import("../preview/renderFirstPage")).renderFirstPage(bytes, width);
}

interface Removed {
  position: Position | null;
  group: Group | null;
}

export class ResearchStore {
  readonly project: string;
  readonly library: boolean;
  readonly api: ResearchApi;
  readonly history = new BoardHistory(200, 1200);

  exists = false;
  loaded = false;
  cards: CardView[] = [];
  layout: Layout = defaultLayout();
  problems: BoardProblem[] = [];
  fetches: Record<string, FetchState> = {};
  loadError: string | null = null;
  canUndo = false;
  canRedo = false;
  undoLabel: string | null = null;
  redoLabel: string | null = null;
  // Bumped on every change, for useSyncExternalStore.
  version = 0;

  queue: string[] = [];
  running = 0;
  disposed = false;
  readonly images = new Map<string, Promise<string | null>>();
  // The pictures behind their object URLs, which thumbnails are drawn from (the page may not
  // fetch its own object URLs).
  private readonly pictures = new Map<string, Blob>();
  readonly removing = new Set<string>();
  readonly removed = new Map<string, Removed>();
  readonly cardSaves = new Map<string, Promise<CardView>>();
  layoutDirty = false;
  layoutSaving: Promise<void> = Promise.resolve();
  readonly watchers = new Set<(what: ChangeKind) => void>();

  private readonly options: ResearchStoreOptions;
  private readonly listeners = new Set<() => void>();
  private reloadTimer: ReturnType<typeof setTimeout> | null = null;
  private layoutTimer: ReturnType<typeof setTimeout> | null = null;
  private layoutInFlight = 0;
  private swaps: Promise<void> = Promise.resolve();

  constructor(project: string, options: ResearchStoreOptions = {}) {
    this.project = project;
    this.library = options.library ?? false;
    this.api = options.api ?? researchApi;
    this.options = options;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  watch(callback: (what: ChangeKind) => void): () => void {
    this.watchers.add(callback);
    return () => void this.watchers.delete(callback);
  }

  private emit(): void {
    if (this.disposed) return;
    this.version++;
    for (const listener of [...this.listeners]) listener();
  }

  private changed(what: ChangeKind): void {
    if (this.disposed) return;
    this.options.onChange?.(what);
    for (const watcher of [...this.watchers]) watcher(what);
  }

  private saveError(error: unknown): void {
    if (!this.disposed) this.options.onSaveError?.(failureText(error));
  }

  relative(path: string): string {
    return this.library ? path : `research/${path}`;
  }

  find(id: string): CardView | undefined {
    return this.cards.find((card) => card.id === id);
  }

  get sorted(): CardView[] {
    return sortCardsNewest(this.cards);
  }

  // Loading

  async load(): Promise<void> {
    let board: ResearchBoard;
    try {
      board = await this.api.load(this.project);
    } catch (error) {
      if (this.disposed) return;
      this.loadError = failureText(error);
      this.loaded = true;
      this.emit();
      this.fetchMissing();
      return;
    }
    if (this.disposed) return;
    this.apply(board);
    this.loadError = null;
    this.loaded = true;
    this.emit();
    this.fetchMissing();
  }

  apply(board: ResearchBoard): void {
    this.exists = board.exists;
    this.cards = board.cards.filter((card) => !this.removing.has(card.path));
    // A layout that waits for its save, or is being saved, is newer than the file.
    if (!this.layoutDirty && this.layoutInFlight === 0) {
      const layout = pruneGroups(board.layout);
      this.layout = this.loaded ? { ...layout, view: this.layout.view } : layout;
    }
    this.problems = board.problems;
    const present = new Set(this.cards.map((card) => card.id));
    const fetches: Record<string, FetchState> = {};
    for (const [id, state] of Object.entries(this.fetches)) if (present.has(id)) fetches[id] = state;
    this.fetches = fetches;
    this.emit();
  }

  scheduleReload(): void {
    if (this.disposed) return;
    if (this.reloadTimer) clearTimeout(this.reloadTimer);
    this.reloadTimer = setTimeout(() => {
      this.reloadTimer = null;
      void this.load();
    }, this.options.reloadDelay ?? 250);
  }

  // Layout

  private refreshHistory(): void {
    this.canUndo = this.history.canUndo;
    this.canRedo = this.history.canRedo;
    this.undoLabel = this.history.nextUndo ?? null;
    this.redoLabel = this.history.nextRedo ?? null;
  }

  commit(layout: Layout, label: string, key?: string): boolean {
    if (layout === this.layout) return false;
    const entry = layoutEntry(this.layout, layout, label, key);
    if (!entry) return false;
    this.history.record(entry);
    this.refreshHistory();
    this.layout = layout;
    this.scheduleLayoutSave();
    this.emit();
    return true;
  }

  adjust(layout: Layout): void {
    if (layout === this.layout) return;
    this.layout = layout;
    this.scheduleLayoutSave();
    this.emit();
  }

  setView(view: View): void {
    const stored = this.layout.view;
    if (
      view.x === stored.x &&
      view.y === stored.y &&
      view.zoom === stored.zoom &&
      view.mode === stored.mode &&
      JSON.stringify(view.graph ?? null) === JSON.stringify(stored.graph ?? null)
    ) {
      return;
    }
    const modeChanged = view.mode !== stored.mode;
    this.layout = { ...this.layout, view };
    this.scheduleLayoutSave(this.options.viewDelay ?? 1200);
    // The camera is the views' own state, mirrored here only to be saved: telling every view
    // of each panned frame would render the whole research view once more per frame.
    if (modeChanged) this.emit();
  }

  get mode(): "canvas" | "graph" {
    return this.layout.view.mode === "graph" ? "graph" : "canvas";
  }

  setMode(mode: "canvas" | "graph"): void {
    this.setView({ ...this.layout.view, mode });
  }

  get graphView(): GraphCamera | null {
    const graph = this.layout.view.graph as Partial<GraphCamera> | null | undefined;
    if (!graph || typeof graph !== "object") return null;
    const finite = (value: unknown) => typeof value === "number" && Number.isFinite(value);
    return finite(graph.x) && finite(graph.y) && finite(graph.zoom) ? { x: graph.x!, y: graph.y!, zoom: graph.zoom! } : null;
  }

  setGraphView(camera: GraphCamera): void {
    const rounded = {
      x: Math.round(camera.x * 100) / 100,
      y: Math.round(camera.y * 100) / 100,
      zoom: Math.round(camera.zoom * 1000) / 1000,
    };
    const current = this.graphView;
    if (current && current.x === rounded.x && current.y === rounded.y && current.zoom === rounded.zoom) return;
    this.setView({ ...this.layout.view, graph: rounded });
  }

  scheduleLayoutSave(delay = this.options.layoutDelay ?? 400): void {
    if (this.disposed) return;
    this.layoutDirty = true;
    if (this.layoutTimer) clearTimeout(this.layoutTimer);
    this.layoutTimer = setTimeout(() => void this.flushLayout(), delay);
  }

  flushLayout(): Promise<void> {
    if (this.layoutTimer) clearTimeout(this.layoutTimer);
    this.layoutTimer = null;
    if (!this.layoutDirty || !this.exists) return this.layoutSaving;
    this.layoutDirty = false;
    const layout = this.layout;
    this.layoutInFlight++;
    this.layoutSaving = this.layoutSaving.then(async () => {
      try {
        await this.api.saveLayout(this.project, layout);
        this.changed("layout");
      } catch (error) {
        this.saveError(error);
      } finally {
        this.layoutInFlight--;
      }
    });
    return this.layoutSaving;
  }

  // Cards

  // The first card written into a space whose folder didn't exist: layout saves waited for it.
  private markExists(): void {
    if (this.exists) return;
    this.exists = true;
    if (this.layoutDirty) this.scheduleLayoutSave();
  }

  upsert(card: CardView): void {
    const index = this.cards.findIndex((other) => other.id === card.id);
    this.cards = index < 0 ? [...this.cards, card] : this.cards.map((other, i) => (i === index ? card : other));
    this.emit();
  }

  update(card: CardView, fields: Partial<Card>): Promise<CardView> {
    const id = card.id;
    if (!this.removing.has(card.path)) this.upsert({ ...(this.find(id) ?? card), ...fields });
    const previous = this.cardSaves.get(id) ?? Promise.resolve(card);
    const save = previous
      .catch(() => card)
      .then(async () => {
        const current = { ...(this.find(id) ?? card), ...fields };
        const saved = await this.api.save(this.project, current.path, cardOfView(current));
        const now = this.find(id);
        // A card removed meanwhile stays removed.
        if (!this.disposed && now) {
          this.upsert({ ...now, ...fields, path: saved.path, page: saved.page ?? now.page, fileSize: saved.fileSize ?? now.fileSize });
          this.changed("cards");
        }
        return saved;
      });
    this.cardSaves.set(id, save);
    const forget = () => {
      if (this.cardSaves.get(id) === save) this.cardSaves.delete(id);
    };
    save.then(forget, forget);
    return save;
  }

  edit(card: CardView, fields: Partial<Card>, label: string): void {
    const current = this.find(card.id) ?? card;
    const entry = fieldEntry(label, card.id, previousValues(current, fields), fields as Record<string, unknown>);
    if (!entry) return;
    this.history.record(entry);
    this.refreshHistory();
    this.update(current, fields).catch((error) => this.saveError(error));
  }

  relink(changes: Record<string, Links>, label: string, key?: string): boolean {
    const before: Record<string, Links> = {};
    const after: Record<string, Links> = {};
    for (const [id, links] of Object.entries(changes)) {
      const card = this.find(id);
      if (!card || sameLinks(linksOf(card), links)) continue;
      before[id] = linksOf(card);
      after[id] = links;
    }
    if (Object.keys(after).length === 0) return false;
    const entry = layoutEntry(this.layout, this.layout, label, key, { before, after });
    if (entry) {
      this.history.record(entry);
      this.refreshHistory();
    }
    this.saveLinks(after);
    this.emit();
    return true;
  }

  private saveLinks(links: Record<string, Links>): void {
    for (const [id, value] of Object.entries(links)) {
      const card = this.find(id);
      if (card) this.update(card, { connections: value.connections, connectionNotes: value.connectionNotes }).catch((error) => this.saveError(error));
    }
  }

  private applyStep(step: Step): void {
    if (touchesLayout(step)) {
      this.layout = pruneGroups(applyLayoutStep(this.layout, step));
      this.scheduleLayoutSave();
    }
    if (step.links) this.saveLinks(step.links);
    if (step.swap) this.applySwap(step.swap, step.fields?.[step.swap.id]);
    for (const [id, fields] of Object.entries(step.fields ?? {})) {
      if (id === step.swap?.id) continue;
      const card = this.find(id);
      if (card) this.update(card, fields as Partial<Card>).catch((error) => this.saveError(error));
    }
    this.emit();
  }

  private applySwap(swap: Swap, fields: Record<string, unknown> | undefined): void {
    this.swaps = this.swaps.then(async () => {
      try {
        const page = await this.api.swapFetched(this.project, swap.path, swap.id, swap.token);
        const card = this.find(swap.id);
        if (this.disposed || !card) return;
        this.upsert({ ...card, page });
        if (fields) await this.update({ ...card, page }, fields as Partial<Card>);
      } catch (error) {
        this.saveError(error);
      }
    });
  }

  async createAt(draft: Draft, position?: Position | null): Promise<CardView> {
    const card = await this.api.create(this.project, draft);
    if (this.disposed) return card;
    this.markExists();
    this.upsert(card);
    if (position) this.adjust({ ...this.layout, cards: { ...this.layout.cards, [card.id]: position } });
    this.changed("cards");
    return card;
  }

  async add(items: readonly CaptureItem[], note = ""): Promise<AddResult> {
    const result: AddResult = { added: [], existing: [], failures: [] };
    const trimmed = note.trim();
    const keep = async (name: string, make: () => Promise<CardView>) => {
      try {
        const card = await make();
        result.added.push(card);
        if (!this.disposed) {
          this.markExists();
          this.upsert(card);
        }
      } catch (error) {
        result.failures.push({ name, message: failureText(error) });
      }
    };
    if (items.length === 0 && trimmed) await keep("Note", () => this.api.create(this.project, { kind: "note", note: trimmed }));
    const paths: Extract<CaptureItem, { type: "path" }>[] = [];
    for (const item of items) {
      switch (item.type) {
        case "link": {
          const existing = this.cards.find((card) => card.url && sameLink(card.url, item.url));
          if (existing) result.existing.push(existing);
          else await keep(item.url, () => this.api.create(this.project, captureDraft(item, note)!));
          break;
        }
        case "text":
          await keep("Text snippet", () => this.api.create(this.project, captureDraft(item, note)!));
          break;
        case "file":
          await keep(item.name, async () => this.api.importBytes(this.project, item.name, new Uint8Array(await item.file.arrayBuffer()), note));
          break;
        case "image":
          await keep(item.name, async () => {
            if (!item.bytes) throw new Error("The image isn't on the clipboard anymore.");
            return this.api.importBytes(this.project, item.name, item.bytes, note);
          });
          break;
        case "path":
          paths.push(item);
          break;
      }
    }
    if (paths.length > 0) {
      try {
        const imported = await this.api.importPaths(
          this.project,
          paths.map((item) => item.path),
          note,
        );
        for (const card of imported.cards) {
          result.added.push(card);
          if (!this.disposed) {
            this.markExists();
            this.upsert(card);
          }
        }
        result.failures.push(...imported.failures);
      } catch (error) {
        for (const item of paths) result.failures.push({ name: item.name, message: failureText(error) });
      }
    }
    if (result.added.length > 0) this.changed("cards");
    this.fetchMissing();
    return result;
  }

  receive(card: CardView): void {
    this.markExists();
    this.upsert(card);
    this.changed("cards");
  }

  // Removing and restoring

  async remove(card: CardView): Promise<string> {
    const index = this.cards.findIndex((other) => other.id === card.id);
    this.removing.add(card.path);
    this.cards = this.cards.filter((other) => other.id !== card.id);
    this.emit();
    try {
      await this.flushLayout();
      const token = await this.api.remove(this.project, card.path);
      const position = this.layout.cards[card.id] ?? null;
      const group = this.layout.groups.find((g) => g.cards.includes(card.id)) ?? null;
      this.removed.set(token, { position, group: group && { ...group, cards: [...group.cards] } });
      const cards = { ...this.layout.cards };
      delete cards[card.id];
      const groups = this.layout.groups.map((g) => (g.cards.includes(card.id) ? { ...g, cards: g.cards.filter((id) => id !== card.id) } : g));
      // The native side has already taken the card out of layout.json.
      this.layout = dropEmptyGroups({ ...this.layout, cards, groups });
      this.changed("cards");
      this.emit();
      return token;
    } catch (error) {
      if (!this.find(card.id)) {
        const cards = [...this.cards];
        cards.splice(Math.max(0, Math.min(index, cards.length)), 0, card);
        this.cards = cards;
        this.emit();
      }
      throw error;
    } finally {
      this.removing.delete(card.path);
    }
  }

  async restore(token: string): Promise<CardView> {
    const card = await this.api.restore(this.project, token);
    if (this.disposed) return card;
    this.markExists();
    this.upsert(card);
    const kept = this.removed.get(token);
    if (kept?.position) {
      const layout = { ...this.layout, cards: { ...this.layout.cards, [card.id]: kept.position } };
      const group = kept.group;
      if (group) {
        const current = layout.groups.find((g) => g.id === group.id);
        layout.groups = current
          ? layout.groups.map((g) => (g === current && !g.cards.includes(card.id) ? { ...g, cards: [...g.cards, card.id] } : g))
          : [...layout.groups, { ...group, cards: [card.id] }];
      }
      this.adjust(layout);
    }
    this.removed.delete(token);
    this.changed("cards");
    return card;
  }

  // Fetching previews

  private setFetch(id: string, state: FetchState | null): void {
    const fetches = { ...this.fetches };
    if (state) fetches[id] = state;
    else delete fetches[id];
    this.fetches = fetches;
    this.emit();
  }

  fetchMissing(): void {
    if (!this.options.autoFetch || this.disposed) return;
    for (const card of this.cards) if (needsFetch(card) && !this.fetches[card.id]) this.enqueue(card.id);
  }

  fetch(card: CardView): void {
    if (card.kind === "link" && card.url) this.enqueue(card.id);
  }

  private enqueue(id: string): void {
    if (this.queue.includes(id) || this.fetches[id]?.status === "loading") return;
    this.queue.push(id);
    this.setFetch(id, { status: "loading", again: false });
    this.pump();
  }

  private pump(): void {
    while (!this.disposed && this.running < (this.options.concurrency ?? 2) && this.queue.length > 0) {
      const id = this.queue.shift()!;
      this.running++;
      void this.runFetch(id).finally(() => {
        this.running--;
        this.pump();
      });
    }
  }

  private async runFetch(id: string): Promise<void> {
    const card = this.find(id);
    if (!card?.url) {
      this.setFetch(id, null);
      return;
    }
    try {
      const result = await this.api.fetch(this.project, card.path, id, card.url);
      if (this.disposed) return;
      const current = this.find(id);
      if (!current) return;
      await this.update(current, fetchedFields(withFetched(current, result)));
      if (this.disposed) return;
      this.setFetch(id, null);
    } catch (error) {
      if (this.disposed) return;
      this.setFetch(id, { status: "failed", message: failureText(error), again: false });
      const current = this.find(id);
      const time = this.options.now?.() ?? timestampNow();
      if (current) await this.update(current, { fetchFailed: withFetchFailure(current, time).fetchFailed }).catch(() => undefined);
    }
  }

  async refetch(card: CardView): Promise<boolean> {
    if (card.kind !== "link" || !card.url || this.fetches[card.id]?.status === "loading") return false;
    const id = card.id;
    this.setFetch(id, { status: "loading", again: true });
    try {
      const result = await this.api.fetch(this.project, card.path, id, card.url, true);
      if (this.disposed) return false;
      const current = this.find(id) ?? card;
      const after = fetchedFieldsCleared(withFetched(current, result));
      const swap = result.replaced ? { id, path: current.path, token: result.replaced } : null;
      const entry = fieldEntry("Fetch again", id, { ...fetchedFields(current) }, { ...after }, swap);
      if (entry) {
        this.history.record(entry);
        this.refreshHistory();
      }
      this.upsert({ ...current, page: result.page });
      await this.update({ ...current, page: result.page }, after);
      this.setFetch(id, null);
      return true;
    } catch (error) {
      if (!this.disposed) this.setFetch(id, { status: "failed", message: failureText(error), again: true });
      return false;
    }
  }

  dismissFetch(id: string): void {
    if (this.fetches[id]?.status === "failed") this.setFetch(id, null);
  }

  // Preview pictures. The URL is an object URL meant for <img> only: an SVG shown that way runs
  // no script, which it would as inline markup or in a frame.

  imageUrl(path: string, version: string): Promise<string | null> | null {
    if (this.disposed) return null;
    const key = `${path}\u0000${version}`;
    let pending = this.images.get(key);
    if (!pending) {
      pending = this.loadImage(path);
      this.images.set(key, pending);
    }
    return pending;
  }

  // The picture drawn at `width` × `height` device pixels, cover-fitted (a PDF page from its top),
  // for views that show many pictures small; the picture itself when it can't be drawn so.
  thumbnailUrl(path: string, version: string, width: number, height: number): Promise<string | null> | null {
    const key = `${path}\u0000${version}\u0000${width}x${height}`;
    const cached = this.images.get(key);
    if (cached) return cached;
    const picture = this.imageUrl(path, version);
    if (!picture) return null;
    const pending = picture.then(async (url) => {
      const full = url ? this.pictures.get(url) : undefined;
      if (!url || !full) return url;
      const small = await (this.options.thumbnail ?? thumbnailOf)(full, width, height, /\.pdf$/i.test(path)).catch(() => null);
      if (!small || this.disposed) return url;
      return (this.options.imageUrl ?? ((blob: Blob) => URL.createObjectURL(blob)))(small, path);
    });
    this.images.set(key, pending);
    return pending;
  }

  private async loadImage(path: string): Promise<string | null> {
    try {
      const bytes = new Uint8Array(await this.api.readFile(this.project, path));
      let picture: Blob | null;
      if (/\.pdf$/i.test(path)) picture = await (this.options.renderFirstPage ?? firstPage)(bytes, 480);
      else picture = new Blob([bytes], { type: mediaTypeOf(path) });
      if (!picture || this.disposed) return null;
      const url = (this.options.imageUrl ?? ((blob: Blob) => URL.createObjectURL(blob)))(picture, path);
      this.pictures.set(url, picture);
      return url;
    } catch {
      return null;
    }
  }

  // History

  undo(): string | null {
    const entry = this.history.undo();
    if (!entry) return null;
    this.refreshHistory();
    this.applyStep(entry.undo);
    return entry.label;
  }

  redo(): string | null {
    const entry = this.history.redo();
    if (!entry) return null;
    this.refreshHistory();
    this.applyStep(entry.redo);
    return entry.label;
  }

  dispose(): void {
    if (this.disposed) return;
    void this.flushLayout();
    this.disposed = true;
    if (this.reloadTimer) clearTimeout(this.reloadTimer);
    if (this.layoutTimer) clearTimeout(this.layoutTimer);
    this.reloadTimer = null;
    this.layoutTimer = null;
    const revoke = this.options.revoke ?? ((url: string) => URL.revokeObjectURL(url));
    // A thumbnail that couldn't be drawn is its picture's own address: each is released once.
    void Promise.allSettled(this.images.values()).then((answers) => {
      for (const url of new Set(answers.map((answer) => (answer.status === "fulfilled" ? answer.value : null)))) if (url) revoke(url);
    });
    this.images.clear();
    this.pictures.clear();
    this.listeners.clear();
  }
}
