// One window's capture: the "Add to research" dialog's state, keeping what was captured as cards
// (asking first before large files go into the project), and the card actions the research views
// hand over (open, preview, read, reveal, copy the link, remove with undo, copy between spaces).
import { failureText, invoke, messageBox, type MessageOptions } from "../bridge";
import { researchApi } from "../research/api";
import { cardTitle } from "../research/cards/words";
import type { ResearchStore } from "../research/store";
import type { CardView, CopyResult } from "../research/types";
import type { NoticeAction } from "../widgets/notice";
import { clipboardContentItems, formatBytes, largeItems, type CaptureItem, type ClipboardContent, type FileInfo } from "./links";

export interface Capture {
  items: CaptureItem[];
  busy: boolean;
  error: string | null;
}

export interface CaptureSpaces {
  project: ResearchStore;
  library: ResearchStore;
  origin: string;
}

export interface CaptureHost {
  store(): ResearchStore | null;
  notify(text: string, actions?: NoticeAction[], detail?: string): void;
  hint(text: string): void;
  visible(): boolean;
  show(id: string): void;
  focusCard(id: string): void;
  reveal(project: string, path: string): Promise<unknown>;
  firstKeepDetail?: string;
  spaces?(): CaptureSpaces | null;
  showIn?(space: "project" | "library", id: string): void;
}

export const clipboardApi = {
  read(): Promise<ClipboardContent> {
    return invoke("clipboard_read");
  },
  async image(): Promise<Uint8Array> {
    return new Uint8Array(await invoke<ArrayBuffer>("clipboard_image"));
  },
};

export function researchFileInfo(paths: string[]): Promise<FileInfo[]> {
  return invoke("research_file_info", { paths });
}

export interface CaptureServices {
  clipboard: typeof clipboardApi;
  research: Pick<typeof researchApi, "openLink" | "openFile" | "copy">;
  messageBox(message: string, options: MessageOptions): Promise<string>;
  writeText(text: string): Promise<void>;
}

const defaultServices: CaptureServices = {
  clipboard: clipboardApi,
  research: researchApi,
  messageBox,
  writeText: (text) => navigator.clipboard.writeText(text),
};

export function cardShortTitle(card: CardView): string {
  const title = cardTitle(card);
  return title.length > 48 ? `${title.slice(0, 47).trimEnd()}...` : title;
}

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : failureText(error);
}

function isPreviewable(card: CardView): boolean {
  return card.kind === "pdf" || card.kind === "image" || /\.(png|jpe?g|gif|webp|svg|bmp)$/i.test(card.file ?? "");
}

export class CaptureStore {
  capture: Capture | null = null;
  look: CardView | null = null;
  reading: CardView | null = null;
  version = 0;

  readonly host: CaptureHost;
  private readonly services: CaptureServices;
  private readonly listeners = new Set<() => void>();

  constructor(host: CaptureHost, services: Partial<CaptureServices> = {}) {
    this.host = host;
    this.services = { ...defaultServices, ...services };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  private set(fields: Partial<Pick<CaptureStore, "capture" | "look" | "reading">>): void {
    Object.assign(this, fields);
    this.version += 1;
    for (const listener of [...this.listeners]) listener();
  }

  reset(): void {
    this.set({ capture: null, look: null, reading: null });
  }

  close(): void {
    this.set({ capture: null });
  }

  closeLook(): void {
    this.set({ look: null });
  }

  closeReading(): void {
    this.set({ reading: null });
  }

  async confirmLarge(items: CaptureItem[]): Promise<CaptureItem[] | null> {
    const large = largeItems(items);
    if (large.length === 0) return items;
    const one = large.length === 1;
    const names = large.map((item) => `${item.name} (${formatBytes(item.size)})`).join(", ");
    const message = `${names} ${one ? "is" : "are"} larger than 25 MB. Projects sync through Git, so large files make every copy of the project bigger.`;
    const yes = one ? "Copy File" : "Copy Files";
    const no = one ? "Skip It" : "Skip Them";
    const answer = await this.services.messageBox(message, {
      title: one ? "Copy a large file into the project?" : "Copy large files into the project?",
      kind: "warning",
      buttons: [yes, no, "Cancel"],
    });
    if (answer === yes) return items;
    if (answer === no) return items.filter((item) => !large.includes(item as (typeof large)[number]));
    return null;
  }

  async keep(items: CaptureItem[], note: string, onAdded?: (added: CardView[]) => void): Promise<boolean> {
    const store = this.host.store();
    if (!store) return false;
    const kept = await this.confirmLarge(items);
    if (!kept) return false;
    if (kept.length === 0 && !note.trim()) return true;
    const hadResearch = store.exists;
    const { added, existing, failures } = await store.add(kept, note);
    if (added.length > 0) onAdded?.(added);
    if (this.host.store() !== store) return true;
    if (failures.length > 0) {
      const first = failures[0]!;
      this.host.notify(failures.length === 1 ? `Couldn't keep ${first.name}` : `Couldn't keep ${failures.length} things`, [], first.message);
      return added.length > 0;
    }
    const card = added[0] ?? existing[0];
    if (!card) return true;
    if (this.host.visible()) {
      this.host.focusCard(card.id);
      if (added.length === 0) this.host.hint("That link is already in Research.");
      return true;
    }
    const text = added.length === 0 ? "That link is already in Research" : added.length === 1 ? "Kept in Research" : `Kept ${added.length} things in Research`;
    const detail = !hadResearch && added.length > 0 ? this.host.firstKeepDetail : undefined;
    this.host.notify(text, [{ label: "Show", run: () => this.host.show(card.id) }], detail);
    return true;
  }

  async clipboardItems(): Promise<CaptureItem[]> {
    try {
      const items = clipboardContentItems(await this.services.clipboard.read());
      const loaded: CaptureItem[] = [];
      for (const item of items) {
        if (item.type !== "image") loaded.push(item);
        else {
          const bytes = await this.services.clipboard.image();
          loaded.push({ ...item, bytes, size: bytes.length });
        }
      }
      return loaded;
    } catch {
      return [];
    }
  }

  async paste(eventItems: CaptureItem[]): Promise<void> {
    let items = await this.clipboardItems();
    if (items.length === 0) items = eventItems;
    if (items.length === 0) {
      this.host.hint("The clipboard is empty. Copy a link, some text, an image or a file first.");
      return;
    }
    await this.keep(items, "");
  }

  async openCapture(withClipboard: boolean): Promise<void> {
    if (this.capture) return;
    const items = withClipboard ? await this.clipboardItems() : [];
    if (!this.capture) this.set({ capture: { items, busy: false, error: null } });
  }

  offer(items: CaptureItem[]): void {
    if (items.length > 0) this.set({ capture: { items, busy: false, error: null } });
  }

  async keepCapture(items: CaptureItem[], note: string): Promise<void> {
    const open = this.capture;
    if (!open || open.busy) return;
    this.set({ capture: { ...open, busy: true, error: null } });
    try {
      const done = await this.keep(items, note);
      if (this.capture === null) return;
      this.set({ capture: done ? null : { ...this.capture, busy: false } });
    } catch (error) {
      if (this.capture) this.set({ capture: { ...this.capture, busy: false, error: errorText(error) } });
    }
  }

  setItems(items: CaptureItem[]): void {
    if (this.capture) this.set({ capture: { ...this.capture, items } });
  }

  // Card actions

  async open(card: CardView): Promise<void> {
    const store = this.host.store();
    if (!store) return;
    if (card.url) {
      try {
        await this.services.research.openLink(card.url);
      } catch (error) {
        this.host.notify("Couldn't open the page", [], errorText(error));
      }
    } else if (card.file && isPreviewable(card)) this.set({ look: card });
    else if (card.file) await this.openFile(card);
  }

  async openFile(card: CardView): Promise<void> {
    const store = this.host.store();
    if (!store || !card.file) return;
    try {
      await this.services.research.openFile(store.project, card.file);
    } catch (error) {
      this.host.notify("Couldn't open the file", [], errorText(error));
    }
  }

  read(card: CardView): void {
    if (card.page) this.set({ reading: card });
  }

  async reveal(card: CardView): Promise<void> {
    const store = this.host.store();
    if (!store) return;
    const path = store.relative(card.file ?? card.path);
    try {
      await this.host.reveal(store.project, path);
    } catch (error) {
      this.host.notify("Couldn't show the file", [], errorText(error));
    }
  }

  async copyLink(card: CardView): Promise<void> {
    if (!card.url) return;
    try {
      await this.services.writeText(card.url);
      this.host.hint("Link copied.");
    } catch (error) {
      this.host.notify("Couldn't copy the link", [], errorText(error));
    }
  }

  async remove(cards: CardView[]): Promise<void> {
    const store = this.host.store();
    if (!store || cards.length === 0) return;
    const tokens: string[] = [];
    let failure: unknown = null;
    for (const card of cards) {
      try {
        tokens.push(await store.remove(card));
      } catch (error) {
        failure = error;
      }
    }
    if (tokens.length === 0) {
      if (failure !== null) this.host.notify(cards.length === 1 ? "Couldn't remove the card" : "Couldn't remove the cards", [], errorText(failure));
      return;
    }
    const text = cards.length === 1 ? `Removed "${cardShortTitle(cards[0]!)}"` : `Removed ${tokens.length} cards`;
    const undo = async () => {
      const restored: CardView[] = [];
      let again: unknown = null;
      for (const token of tokens) {
        try {
          restored.push(await store.restore(token));
        } catch (error) {
          again = error;
        }
      }
      if (restored[0] && this.host.visible()) this.host.focusCard(restored[0].id);
      if (again !== null) this.host.notify(tokens.length === 1 ? "Couldn't bring the card back" : "Couldn't bring the cards back", [], errorText(again));
    };
    this.host.notify(text, [{ label: "Undo", run: () => void undo() }], failure !== null ? errorText(failure) : undefined);
  }

  async addToLibrary(cards: CardView[]): Promise<void> {
    const spaces = this.host.spaces?.();
    if (!spaces?.project || !spaces.library) return;
    await this.copy(cards, spaces.project, spaces.library, spaces.origin, "library");
  }

  async addToProject(cards: CardView[]): Promise<void> {
    const spaces = this.host.spaces?.();
    if (!spaces?.project || !spaces.library) return;
    await this.copy(cards, spaces.library, spaces.project, spaces.origin, "project");
  }

  async copy(cards: CardView[], from: ResearchStore, to: ResearchStore, origin: string, target: "library" | "project"): Promise<void> {
    const label = target === "library" ? "the library" : "this project";
    const added: CardView[] = [];
    const already: CardView[] = [];
    let failure: unknown = null;
    for (const card of cards) {
      let answer: CopyResult;
      try {
        answer = await this.services.research.copy(from.project, card.path, to.project, origin);
      } catch (error) {
        failure = error;
        continue;
      }
      to.receive(answer.card);
      const own = from.find(answer.source.id) ?? card;
      if (JSON.stringify(own) !== JSON.stringify(answer.source)) from.receive(answer.source);
      (answer.existed ? already : added).push(answer.card);
    }
    const first = added[0] ?? already[0];
    if (!first) {
      this.host.notify(cards.length === 1 ? `Couldn't add the card to ${label}` : `Couldn't add the cards to ${label}`, [], errorText(failure));
      return;
    }
    let text: string;
    if (added.length === 0) text = already.length === 1 ? `Already in ${label}` : `Those ${already.length} cards are already in ${label}`;
    else text = added.length === 1 ? `Added "${cardShortTitle(added[0]!)}" to ${label}` : `Added ${added.length} cards to ${label}`;
    const actions: NoticeAction[] = this.host.showIn ? [{ label: "Show", run: () => this.host.showIn!(target, first.id) }] : [];
    let detail: string | undefined;
    if (failure !== null) detail = errorText(failure);
    else if (added.length > 0 && already.length > 0) detail = `${already.length === 1 ? "One was" : `${already.length} were`} already there.`;
    this.host.notify(text, actions, detail);
  }
}
