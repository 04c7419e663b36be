// The research window's page: its own stores for the project and the library, the space
// switch, reloads when the other window or the disk changes a space, and cites handed to the
// main window.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { provideResearchWindow, type ResearchEntry } from "../../app/views";
import { announceResearchChange, closeResearchWindow, concernsWindow, WINDOW_EVENTS, type ResearchChanged } from "../../app/windowBridge";
import { currentWindow, emit, failureText, invoke, listen, pickMany, type Unlisten } from "../../bridge";
import type { CaptureItem } from "../../capture/links";
import { libraryPath } from "../api";
import { citeCommand } from "../cards/citation";
import { ResearchStore } from "../store";
import type { CardView as CardRecord } from "../types";
import { touchesResearch } from "./mount";
import { FILE_EXTENSIONS, ResearchView } from "./ResearchView";
import { SettingsStore } from "../../settings/store";
import { useZoteroSync, ZoteroStatus } from "../../zotero/mount";

interface Notice {
  text: string;
  detail?: string;
  actions?: { label: string; run(): void }[];
}

export const CITE_TIMEOUT = 45_000;

export function ResearchWindow({ entry }: { entry: ResearchEntry }) {
  const project = useMemo(() => {
    const store = new ResearchStore(entry.project, {
      onChange: announceResearchChange(entry.project),
      onSaveError: (message) => setNotice({ text: "Couldn't save the layout", detail: message }),
    });
    void store.load();
    return store;
  }, [entry.project]);
  const [library, setLibrary] = useState<ResearchStore | null>(null);
  const [space, setSpace] = useState<"project" | "library">(entry.space);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [citing, setCiting] = useState<string | null>(null);
  const pending = useRef<{ id: string; timer: ReturnType<typeof setTimeout> } | null>(null);
  const store = space === "library" && library ? library : project;
  useSyncExternalStore(store.subscribe, () => store.version);
  const settings = useMemo(() => new SettingsStore(), []);
  const zotero = useZoteroSync(store, {
    title: store.library ? "Library" : entry.title,
    library: store.library,
    settings,
    onNotice: (text) => setNotice({ text }),
  });

  useEffect(() => {
    document.title = `Research: ${entry.title}`;
    let live = true;
    let made: ResearchStore | null = null;
    libraryPath().then(
      (folder) => {
        if (!live) return;
        made = new ResearchStore(folder, {
          library: true,
          onChange: announceResearchChange(folder),
          onSaveError: (message) => setNotice({ text: "Couldn't save the library layout", detail: message }),
        });
        void made.load();
        setLibrary(made);
      },
      () => live && setSpace("project"),
    );
    return () => {
      live = false;
      for (const s of [project, made]) if (s) void s.flushLayout().finally(() => s.dispose());
    };
  }, [project, entry.title]);

  useEffect(() => {
    const drops: Promise<Unlisten>[] = [
      listen<ResearchChanged>(WINDOW_EVENTS.changed, ({ payload }) => {
        if (!payload) return;
        if (concernsWindow(payload, currentWindow.label, project.project)) project.scheduleReload();
        if (library && concernsWindow(payload, currentWindow.label, library.project)) library.scheduleReload();
      }),
      listen<{ project: string; changes: unknown }>("project://changed", ({ payload }) => {
        if (payload?.project === project.project && touchesResearch(payload.changes)) project.scheduleReload();
      }),
      listen<{ project: string; id: string; key?: string; inserted?: boolean; message?: string }>(WINDOW_EVENTS.cited, ({ payload }) => {
        const waiting = pending.current;
        if (!payload || payload.project !== project.project || !waiting || waiting.id !== payload.id) return;
        clearTimeout(waiting.timer);
        pending.current = null;
        setCiting(null);
        if (payload.message) setNotice({ text: "Couldn't cite the card", detail: payload.message });
        else if (payload.key) {
          store.scheduleReload();
          if (payload.inserted === false) {
            const command = citeCommand(payload.key);
            void navigator.clipboard?.writeText(command).catch(() => undefined);
            setNotice({ text: `Copied ${command}. Put the cursor where the citation goes in the main window and paste it.` });
          }
        }
      }),
    ];
    return () => {
      for (const drop of drops) void drop.then((off) => off()).catch(() => undefined);
    };
  }, [project, library, store]);

  const cite = (card: CardRecord) => {
    if (pending.current) return;
    const timer = setTimeout(() => {
      if (pending.current?.id !== card.id) return;
      pending.current = null;
      setCiting(null);
      setNotice({ text: "Couldn't cite the card", detail: "The main window didn't answer. Check that the project is still open there." });
    }, CITE_TIMEOUT);
    pending.current = { id: card.id, timer };
    setCiting(card.id);
    emit(WINDOW_EVENTS.cite, { project: project.project, id: card.id, library: store.library }).catch(() => undefined);
  };

  const add = async (items: readonly CaptureItem[]) => {
    const result = await store.add(items);
    const first = result.failures[0];
    if (first) setNotice({ text: result.failures.length === 1 ? `Couldn't add ${first.name}` : `Couldn't add ${result.failures.length} items`, detail: first.message });
  };
  const remove = async (cards: readonly CardRecord[]) => {
    const tokens: string[] = [];
    for (const card of cards) {
      try {
        tokens.push(await store.remove(card));
      } catch (error) {
        setNotice({ text: "Couldn't remove the card", detail: failureText(error) });
        return;
      }
    }
    setNotice({
      text: tokens.length === 1 ? "Removed the card" : `Removed ${tokens.length} cards`,
      actions: [{ label: "Undo", run: () => void Promise.all(tokens.map((token) => store.restore(token))) }],
    });
  };

  const libraryIds = useMemo(() => (library ? new Set(library.cards.map((card) => card.id)) : null), [library, library?.cards]);
  const projectLinks = useMemo(
    () => new Set(project.cards.flatMap((card) => (card.library ? [card.id, card.library] : []))),
    [project.cards],
  );
  const inLibrary = store === library;

  return (
    <div className="research-window" style={{ height: "100vh" }}>
      <ResearchView
        store={store}
        title={inLibrary ? "Library" : entry.title}
        crumb={inLibrary ? "Shared by all projects" : "Research"}
        space={
          library
            ? {
                current: space,
                onChoose: (next) => {
                  setSpace(next);
                  if (next === "library") library.scheduleReload();
                },
              }
            : null
        }
        libraryIds={libraryIds}
        projectLinks={projectLinks}
        pasteKeys="Ctrl+V"
        revealLabel="Show in Folder"
        citing={citing}
        popOut={{ label: "Put back in the main window", back: true, run: () => void closeResearchWindow().catch(() => undefined) }}
        onNotice={(text, actions) => setNotice({ text, actions })}
        zoteroStatus={zotero ? <ZoteroStatus store={zotero} name={inLibrary ? "Library" : entry.title} settings={settings} /> : null}
        onAdd={(items) => void add(items)}
        onDrop={(items) => void add(items)}
        onPaste={(items) => items && void add(items)}
        onRemove={(cards) => void remove(cards)}
        onCite={cite}
        onOpen={(card) => {
          if (card.url) void invoke("research_open_link", { url: card.url }).catch((error) => setNotice({ text: failureText(error) }));
          else if (card.file) void store.api.openFile(store.project, card.file).catch((error) => setNotice({ text: failureText(error) }));
        }}
        onOpenFile={(card) => card.file && void store.api.openFile(store.project, card.file).catch((error) => setNotice({ text: failureText(error) }))}
        pickFiles={() => pickMany({ title: "Add files to Research", filters: [{ name: "PDFs and images", extensions: FILE_EXTENSIONS }] })}
      >
        {notice ? (
          <div className="research-notice" role="status">
            <span>{notice.text}</span>
            {notice.detail ? <span className="detail">{notice.detail}</span> : null}
            {notice.actions?.map((action) => (
              <button
                key={action.label}
                type="button"
                onClick={() => {
                  setNotice(null);
                  action.run();
                }}
              >
                {action.label}
              </button>
            ))}
            <button type="button" aria-label="Dismiss" onClick={() => setNotice(null)}>
              ×
            </button>
          </div>
        ) : null}
      </ResearchView>
    </div>
  );
}

provideResearchWindow(ResearchWindow);
