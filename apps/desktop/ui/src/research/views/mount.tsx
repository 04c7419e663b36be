// The research board in the main window: one store for the open project, reloaded when the
// other window or the disk changes it, shown in place of the editor, and the sidebar's row.
import { lazyView } from "../../app/lazyView";
import { useEffect, useState, useSyncExternalStore } from "react";
import { openSessionOf } from "../../actions/projectActions";
import { provideSidebarParts } from "../../actions/sidebarParts";
import { insertCitation, projectBibliographies, writeBibliography } from "../../aids/citationActions";
import { defaultBibliography } from "../../aids/citations";
import type { FrameController } from "../../app/FrameController";
import { provideView, type SlotProps } from "../../app/views";
import { announceResearchChange, concernsWindow, focusMainWindow, popOutResearch, WINDOW_EVENTS, type ResearchChanged } from "../../app/windowBridge";
import { currentWindow, emit, failureText, invoke, listen, pickMany, workspaceCommands, type Unlisten } from "../../bridge";
import type { CaptureItem } from "../../capture/links";
import { captureStoreOf, provideCaptureResearchStore } from "../../capture/mount";
import { errorText } from "../../capture/store";
import { FileViewer } from "../../viewer/FileViewer";
import { libraryPath } from "../api";
import { ResearchStore } from "../store";
import type { CardView as CardRecord } from "../types";
import { citeCard } from "./cite";
import { FILE_EXTENSIONS } from "./fileExtensions";
import { useZoteroSync, ZoteroStatus } from "../../zotero/mount";

// The board loads when first shown.
const ResearchView = lazyView("the research board", () => import("./ResearchView").then((module) => module.ResearchView));

interface Held {
  store: ResearchStore;
  stop(): void;
}

let held: Held | null = null;
// The main window's frame, for the settings and notices of its research stores.
let boardFrame: FrameController | null = null;

// Changes under the project's "research/" folder made by something else reload the board.
export function touchesResearch(changes: unknown): boolean {
  return Array.isArray(changes) && changes.some((change) => typeof change?.path === "string" && /^research(\/|$)/.test(change.path));
}

export function projectResearchStore(dir: string): ResearchStore {
  if (held?.store.project === dir) return held.store;
  held?.stop();
  const store = new ResearchStore(dir, {
    autoFetch: boardFrame?.settings.current.fetchPreviews ?? true,
    onChange: announceResearchChange(dir),
    onSaveError: (message) => boardFrame?.notify("Couldn't save the research layout", [], message),
  });
  const drops: Promise<Unlisten>[] = [
    listen<ResearchChanged>(WINDOW_EVENTS.changed, ({ payload }) => {
      if (payload && concernsWindow(payload, currentWindow.label, dir)) store.scheduleReload();
    }),
    listen<{ project: string; changes: unknown }>("project://changed", ({ payload }) => {
      if (payload?.project === dir && touchesResearch(payload.changes)) store.scheduleReload();
    }),
    // The research window wrote to the same files; the board shown again reads them anew.
    listen(WINDOW_EVENTS.returned, () => store.scheduleReload()),
  ];
  void store.load();
  held = {
    store,
    stop: () => {
      for (const drop of drops) void drop.then((off) => off()).catch(() => undefined);
      void store.flushLayout().finally(() => store.dispose());
    },
  };
  return store;
}

async function addItems(frame: FrameController, store: ResearchStore, items: readonly CaptureItem[]): Promise<void> {
  const result = await store.add(items);
  if (result.failures.length > 0) {
    const first = result.failures[0]!;
    frame.notify(result.failures.length === 1 ? `Couldn't add ${first.name}` : `Couldn't add ${result.failures.length} items`, [], first.message);
  }
}

// The library's store of the main window, made when a cite from the library needs it.
let libraryStore: Promise<ResearchStore> | null = null;
function mainLibraryStore(): Promise<ResearchStore> {
  libraryStore ??= libraryPath().then(
    (folder) => {
      const store = new ResearchStore(folder, {
        library: true,
        onChange: announceResearchChange(folder),
        autoFetch: boardFrame?.settings.current.fetchPreviews ?? true,
        onSaveError: (message) => boardFrame?.notify("Couldn't save the library layout", [], message),
      });
      return store.load().then(() => store);
    },
    (error) => {
      libraryStore = null;
      throw error;
    },
  );
  return libraryStore;
}

// The card being cited, one at a time, shown as "Citing..." on the board.
let citing: string | null = null;
const citingListeners = new Set<() => void>();
function setCiting(id: string | null): void {
  citing = id;
  for (const listener of citingListeners) listener();
}
function subscribeCiting(listener: () => void): () => void {
  citingListeners.add(listener);
  return () => void citingListeners.delete(listener);
}

export interface CiteOutcome {
  key: string | null;
  inserted: boolean;
  message: string | null;
}

// The board's cite action; a request of the research window answers without a notice of failure.
export async function citeFromBoard(frame: FrameController, store: ResearchStore | null, card: CardRecord, forWindow = false): Promise<CiteOutcome> {
  const session = openSessionOf(frame);
  const fail = (message: string): CiteOutcome => {
    if (!forWindow) frame.notify("Couldn't cite the card", [], message);
    return { key: null, inserted: false, message };
  };
  if (!session || !store) return fail("Open the project in Vask first.");
  if (citing !== null) return fail("Vask is still adding the last citation.");
  setCiting(card.id);
  try {
    const cited = await citeCard(card, store.library, {
      files: () => projectBibliographies(session),
      defaultTarget: () => defaultBibliography(session.root()),
      read: async (path) => session.buffers.get(path)?.current ?? (await workspaceCommands.readText(session.dir, path)),
      write: (path, text) => writeBibliography(frame, session, path, text),
      lookupDoi: (doi) => workspaceCommands.lookupDoi(doi),
      lookupArxiv: (id) => workspaceCommands.lookupArxiv(id),
      remember: (key) => store.update(store.find(card.id) ?? card, { cited: key }),
      insert: (key) => insertCitation(frame, session, key),
    });
    frame.notify(cited.notice.text, [], cited.notice.detail);
    if (cited.inserted && frame.state.research.windowOpen) void focusMainWindow().catch(() => undefined);
    return { key: cited.key, inserted: cited.inserted, message: null };
  } catch (error) {
    return fail(errorText(error));
  } finally {
    setCiting(null);
  }
}

interface CiteRequest {
  project: string;
  id: string;
  library?: boolean;
}

// The research window asks the main window to cite; every request gets an answer.
export async function answerCite(frame: FrameController, request: CiteRequest): Promise<CiteOutcome> {
  const refuse = (message: string): CiteOutcome => ({ key: null, inserted: false, message });
  const session = openSessionOf(frame);
  if (!session || session.dir !== request.project) return refuse("This project isn't open in the main window anymore.");
  let store: ResearchStore;
  if (request.library) {
    try {
      store = await mainLibraryStore();
    } catch {
      return refuse("Vask couldn't open the library.");
    }
  } else store = projectResearchStore(session.dir);
  if (!store.loaded) await store.load().catch(() => undefined);
  let card = store.find(request.id);
  if (!card) {
    await store.load().catch(() => undefined);
    card = store.find(request.id);
  }
  if (!card) return refuse("Vask couldn't find the card.");
  return citeFromBoard(frame, store, card, true);
}

export function attachResearchCites(frame: FrameController): () => void {
  boardFrame = frame;
  provideCaptureResearchStore((f) => {
    const session = openSessionOf(f);
    return session ? projectResearchStore(session.dir) : null;
  });
  const drop = listen<CiteRequest>(WINDOW_EVENTS.cite, ({ payload }) => {
    if (!payload || typeof payload.project !== "string" || typeof payload.id !== "string") return;
    void answerCite(frame, payload).then((outcome) => emit(WINDOW_EVENTS.cited, { project: payload.project, id: payload.id, ...outcome }).catch(() => undefined));
  });
  return () => {
    boardFrame = null;
    void drop.then((off) => off()).catch(() => undefined);
  };
}

function ResearchBoardSlot({ frame }: SlotProps) {
  const session = openSessionOf(frame);
  useSyncExternalStore(frame.subscribe, () => frame.state);
  const capture = captureStoreOf(frame);
  useSyncExternalStore(capture.subscribe, () => capture.version);
  const citingId = useSyncExternalStore(subscribeCiting, () => citing);
  const [store, setStore] = useState<ResearchStore | null>(null);
  useEffect(() => {
    setStore(session ? projectResearchStore(session.dir) : null);
  }, [session?.dir]); // eslint-disable-line react-hooks/exhaustive-deps
  const sync = useZoteroSync(session && store?.project === session.dir ? store : null, {
    title: session?.name ?? "",
    library: false,
    settings: frame.settings,
    onNotice: (text) => frame.notify(text),
    onLinkChange: () => frame.set({}),
  });
  if (!session || !store || store.project !== session.dir) return null;
  const look = capture.look;
  return (
    <>
      <ResearchView
        store={store}
        title={session.name}
        pasteKeys="Ctrl+V"
        revealLabel="Show in Folder"
        citing={citingId}
        popOut={{
          label: "Open in its own window",
          run: () => {
            void store.flushLayout();
            popOutResearch(session.dir, session.name, "project").then(
              () => frame.set({ research: { ...frame.state.research, shown: false, windowOpen: true } }),
              (error) => frame.notify("Couldn't open the research window", [], failureText(error)),
            );
          },
        }}
        onNotice={(text, actions) => frame.notify(text, actions ?? [])}
        zoteroStatus={sync ? <ZoteroStatus store={sync} name={session.name} settings={frame.settings} /> : null}
        onAdd={(items) => void addItems(frame, store, items)}
        onDrop={(items) => void addItems(frame, store, items)}
        onPaste={(items) => void capture.paste(items ?? [])}
        onRemove={(cards) => void capture.remove(cards)}
        onOpen={(card) => void capture.open(card)}
        onPreview={(card) => void capture.open(card)}
        onOpenFile={(card) => void capture.openFile(card)}
        onRead={(card) => capture.read(card)}
        onCopyLink={(card) => void capture.copyLink(card)}
        onReveal={(card) => void capture.reveal(card)}
        onCite={(card) => void citeFromBoard(frame, store, card)}
        pickFiles={() => pickMany({ title: "Add files to Research", filters: [{ name: "PDFs and images", extensions: FILE_EXTENSIONS }] })}
      />
      {look?.file ? <CardFilePreview store={store} card={look} onReveal={() => void capture.reveal(look)} onClose={() => capture.closeLook()} /> : null}
    </>
  );
}

// The picture or PDF of a card, read through the research commands; pdf.js loads on first use.
export function CardFilePreview({ store, card, onReveal, onClose }: { store: ResearchStore; card: CardRecord; onReveal(): void; onClose(): void }) {
  return (
    <FileViewer
      key={card.id}
      path={card.file!}
      read={(path) => store.api.readFile(store.project, path)}
      renderPage={(bytes, width) => import("../../preview/renderFirstPage").then((pdf) => pdf.renderFirstPage(bytes, width))}
      canInsert={false}
      revealLabel="Show in Folder"
      onInsert={() => undefined}
      onReveal={onReveal}
      onClose={onClose}
    />
  );
}

function ResearchRow({ frame, session }: { frame: FrameController; session: { dir: string } }) {
  const store = projectResearchStore(session.dir);
  useSyncExternalStore(store.subscribe, () => store.version);
  useSyncExternalStore(frame.subscribe, () => frame.state);
  const count = store.cards.length;
  return (
    <button
      type="button"
      className="sidebar-row research-row"
      aria-pressed={frame.state.research.shown}
      onClick={() => frame.toggleResearch()}
    >
      <span>Research</span>
      {count > 0 ? <span className="count">{count.toLocaleString("en-US")}</span> : null}
    </button>
  );
}

export function mountResearchBoard(): void {
  provideView("researchBoard", ResearchBoardSlot);
  provideSidebarParts({ research: ResearchRow });
}

mountResearchBoard();
