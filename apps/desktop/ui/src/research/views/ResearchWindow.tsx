// The research window's page: its own stores for the project and the library, the space
// switch, reloads when the other window or the disk changes a space, and cites handed to the
// main window.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { SUBMIT_CHORD_LABEL } from "../../app/platform";
import type { ResearchEntry } from "../../app/views";
import { announceResearchChange, closeResearchWindow, concernsWindow, focusMainWindow, WINDOW_EVENTS, type ResearchChanged } from "../../app/windowBridge";
import { currentWindow, emit, invoke, listen, pickMany, type Unlisten } from "../../bridge";
import { CaptureDialog } from "../../capture/CaptureDialog";
import type { CaptureItem } from "../../capture/links";
import { ReadableCopyView } from "../../capture/ReadableCopyView";
import { CaptureStore, errorText } from "../../capture/store";
import { chordFor, matchCommand } from "../../commands/bindings";
import { chordLabel } from "../../commands/chord";
import type { KeyPress } from "../../commands/keyPress";
import { SettingsStore } from "../../settings/store";
import { applyTheme } from "../../settings/theme";
import { libraryPath } from "../api";
import { citeCommand } from "../cards/citation";
import { ResearchStore } from "../store";
import type { CardView as CardRecord } from "../types";
import { CardFilePreview, touchesResearch } from "./mount";
import { FILE_EXTENSIONS } from "./fileExtensions";
import { ResearchView } from "./ResearchView";
import { useZoteroSync, ZoteroStatus } from "../../zotero/mount";

interface Notice {
  text: string;
  detail?: string;
  actions?: { label: string; run(): void }[];
}

export const CITE_TIMEOUT = 45_000;

const editable = (target: EventTarget | null) => target instanceof HTMLElement && (target.isContentEditable || target.closest("input, textarea, [contenteditable='true']") !== null);

function loadImage(item: Extract<CaptureItem, { type: "image" }>): string | null {
  return item.bytes ? URL.createObjectURL(new Blob([item.bytes as BlobPart], { type: "image/png" })) : null;
}

export function ResearchWindow({ entry }: { entry: ResearchEntry }) {
  const settings = useMemo(() => new SettingsStore(), []);
  useEffect(() => applyTheme(settings.current.theme), [settings]);
  const project = useMemo(() => {
    const store = new ResearchStore(entry.project, {
      autoFetch: settings.current.fetchPreviews,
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
  const zotero = useZoteroSync(store, {
    title: store.library ? "Library" : entry.title,
    library: store.library,
    settings,
    onNotice: (text) => setNotice({ text }),
  });
  const [focusRequest, setFocusRequest] = useState<{ id: string } | null>(null);
  const current = useRef({ store, library, project });
  current.current = { store, library, project };

  // This window's capture: its dialog, the readable copy, the file preview and the card actions.
  const capture = useMemo(
    () =>
      new CaptureStore({
        store: () => current.current.store,
        notify: (text, actions, detail) => setNotice({ text, detail, actions }),
        hint: (text) => setNotice({ text }),
        visible: () => true,
        show: (id) => setFocusRequest({ id }),
        focusCard: (id) => setFocusRequest({ id }),
        reveal: (folder, path) => invoke("files_reveal", { project: folder, path }),
        spaces: () => (current.current.library ? { project: current.current.project, library: current.current.library, origin: entry.title } : null),
        showIn: (target, id) => {
          setSpace(target);
          setFocusRequest({ id });
        },
      }),
    [entry.title],
  );
  useSyncExternalStore(capture.subscribe, () => capture.version);
  const openCapture = () => void capture.openCapture(true);

  // Shortcuts of this window, before the page sees the key.
  useEffect(() => {
    const keydown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || capture.capture) return;
      const match = matchCommand(event as KeyPress, settings.current.shortcuts);
      if (!match || match.kind !== "command" || !["capture", "settings", "research", "zotero-sync"].includes(match.id)) return;
      if (match.id !== "capture" && editable(event.target)) return;
      if (match.id === "zotero-sync" && !zotero) return;
      event.preventDefault();
      event.stopPropagation();
      if (match.id === "capture") openCapture();
      else if (match.id === "zotero-sync") void zotero?.syncNow();
      else void focusMainWindow().catch((error) => setNotice({ text: errorText(error) }));
    };
    window.addEventListener("keydown", keydown, true);
    return () => window.removeEventListener("keydown", keydown, true);
  }); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    document.title = `Research: ${entry.title}`;
    let live = true;
    let made: ResearchStore | null = null;
    libraryPath().then(
      (folder) => {
        if (!live) return;
        made = new ResearchStore(folder, {
          library: true,
          autoFetch: settings.current.fetchPreviews,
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
      listen(WINDOW_EVENTS.capture, () => openCapture()),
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
  const libraryIds = useMemo(() => (library ? new Set(library.cards.map((card) => card.id)) : null), [library, library?.cards]);
  const projectLinks = useMemo(
    () => new Set(project.cards.flatMap((card) => (card.library ? [card.id, card.library] : []))),
    [project.cards],
  );
  const inLibrary = store === library;
  const captureChord = chordFor("capture", settings.current.shortcuts);
  const captureKeys = captureChord ? chordLabel(captureChord) : null;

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
                  capture.reset();
                  setSpace(next);
                  if (next === "library") library.scheduleReload();
                },
              }
            : null
        }
        libraryIds={libraryIds}
        projectLinks={projectLinks}
        pasteKeys="Ctrl+V"
        captureKeys={captureKeys}
        revealLabel="Show in Folder"
        citing={citing}
        focusRequest={focusRequest}
        popOut={{ label: "Put back in the main window", back: true, run: () => void closeResearchWindow().catch(() => undefined) }}
        onNotice={(text, actions) => setNotice({ text, actions })}
        zoteroStatus={zotero ? <ZoteroStatus store={zotero} name={inLibrary ? "Library" : entry.title} settings={settings} /> : null}
        onAdd={(items) => void add(items)}
        onDrop={(items) => void add(items)}
        onPaste={(items) => void capture.paste(items ?? [])}
        onRemove={(cards) => void capture.remove(cards)}
        onCite={cite}
        onOpen={(card) => void capture.open(card)}
        onPreview={(card) => void capture.open(card)}
        onOpenFile={(card) => void capture.openFile(card)}
        onRead={(card) => capture.read(card)}
        onCopyLink={(card) => void capture.copyLink(card)}
        onReveal={(card) => void capture.reveal(card)}
        onAddToLibrary={(cards) => void capture.addToLibrary(cards)}
        onAddToProject={(cards) => void capture.addToProject(cards)}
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
      {capture.capture ? (
        <CaptureDialog
          items={capture.capture.items}
          project={inLibrary ? "Vask Library" : entry.title}
          autoFetch={settings.current.fetchPreviews}
          submitKeys={SUBMIT_CHORD_LABEL}
          busy={capture.capture.busy}
          error={capture.capture.error}
          loadImage={loadImage}
          onKeep={(items, note) => void capture.keepCapture(items, note)}
          onClose={() => capture.close()}
        />
      ) : null}
      {capture.reading ? (
        <ReadableCopyView
          card={capture.reading}
          read={(path) => store.api.readPage(store.project, path)}
          onOpenPage={(card) => void capture.open(card)}
          onClose={() => capture.closeReading()}
        />
      ) : null}
      {capture.look?.file ? <CardFilePreview store={store} card={capture.look} onReveal={() => void capture.reveal(capture.look!)} onClose={() => capture.closeLook()} /> : null}
    </div>
  );
}
