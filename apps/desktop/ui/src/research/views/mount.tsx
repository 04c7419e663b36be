// The research board in the main window: one store for the open project, reloaded when the
// other window or the disk changes it, shown in place of the editor, and the sidebar's row.
import { useEffect, useState, useSyncExternalStore } from "react";
import { openSessionOf } from "../../actions/projectActions";
import { provideSidebarParts } from "../../actions/sidebarParts";
import type { FrameController } from "../../app/FrameController";
import { provideView, type SlotProps } from "../../app/views";
import { announceResearchChange, concernsWindow, popOutResearch, WINDOW_EVENTS, type ResearchChanged } from "../../app/windowBridge";
import { currentWindow, failureText, invoke, listen, openUrl, pickMany, type Unlisten } from "../../bridge";
import type { CaptureItem } from "../../capture/links";
import { cardTitle } from "../cards/words";
import { ResearchStore } from "../store";
import type { CardView as CardRecord } from "../types";
import { FILE_EXTENSIONS, ResearchView } from "./ResearchView";
import { useZoteroSync, ZoteroStatus } from "../../zotero/mount";

interface Held {
  store: ResearchStore;
  stop(): void;
}

let held: Held | null = null;

// Changes under the project's "research/" folder made by something else reload the board.
export function touchesResearch(changes: unknown): boolean {
  return Array.isArray(changes) && changes.some((change) => typeof change?.path === "string" && /^research(\/|$)/.test(change.path));
}

export function projectResearchStore(dir: string): ResearchStore {
  if (held?.store.project === dir) return held.store;
  held?.stop();
  const store = new ResearchStore(dir, { onChange: announceResearchChange(dir) });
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

async function removeCards(frame: FrameController, store: ResearchStore, cards: readonly CardRecord[]): Promise<void> {
  const tokens: string[] = [];
  for (const card of cards) {
    try {
      tokens.push(await store.remove(card));
    } catch (error) {
      frame.notify(`Couldn't remove ${cardTitle(card)}`, [], failureText(error));
      return;
    }
  }
  if (tokens.length === 0) return;
  frame.notify(tokens.length === 1 ? "Removed the card" : `Removed ${tokens.length} cards`, [
    { label: "Undo", run: () => void Promise.all(tokens.map((token) => store.restore(token))).catch((error) => frame.notify(failureText(error))) },
  ]);
}

function ResearchBoardSlot({ frame }: SlotProps) {
  const session = openSessionOf(frame);
  useSyncExternalStore(frame.subscribe, () => frame.state);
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
  return (
    <ResearchView
      store={store}
      title={session.name}
      pasteKeys="Ctrl+V"
      revealLabel="Show in Folder"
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
      onPaste={(items) => {
        if (items) void addItems(frame, store, items);
        else
          void navigator.clipboard
            ?.readText()
            .then((text) => (text.trim() ? addItems(frame, store, [{ type: "text", text }]) : undefined))
            .catch(() => undefined);
      }}
      onRemove={(cards) => void removeCards(frame, store, cards)}
      onOpen={(card) => {
        if (card.url) void invoke("research_open_link", { url: card.url }).catch(() => openUrl(card.url!).catch((error) => frame.notify(failureText(error))));
        else if (card.file) void store.api.openFile(store.project, card.file).catch((error) => frame.notify(failureText(error)));
      }}
      onOpenFile={(card) => card.file && void store.api.openFile(store.project, card.file).catch((error) => frame.notify(failureText(error)))}
      onCopyLink={(card) => card.url && void navigator.clipboard?.writeText(card.url).catch(() => undefined)}
      onReveal={(card) => void invoke("files_reveal", { project: session.dir, path: store.relative(card.path) }).catch(() => undefined)}
      pickFiles={() => pickMany({ title: "Add files to Research", filters: [{ name: "PDFs and images", extensions: FILE_EXTENSIONS }] })}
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
      onClick={() => frame.set({ research: { ...frame.state.research, shown: !frame.state.research.shown } })}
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
