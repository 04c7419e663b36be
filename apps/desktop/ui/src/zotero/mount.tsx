// Zotero in the main window: the Cite-from-Zotero dialog for the frame's "zoteroCite" slot,
// the "cite-zotero" and "zotero-sync" commands, and the sync store a research view keeps.
import { lazyView } from "../app/lazyView";
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { bibFileAccess, openSessionOf } from "../actions/projectActions";
import { provideFrameAction, type FrameController } from "../app/FrameController";
import { provideView, type SlotProps } from "../app/views";
import { announceResearchChange } from "../app/windowBridge";
import { focusMainWindow } from "../app/windowBridge";
import { failureText, openUrl } from "../bridge";
import type { ResearchStore } from "../research/store";
import type { SettingsStore } from "../settings/store";
import { zoteroAccount } from "../settings/zoteroAccount";
import type { CiteResult } from "./CiteFromZoteroDialog";
import { usesBiblatex } from "./cite";
import { defaultLibrary, groupsSignature, syncAllSpaces, ZoteroSyncStore } from "./syncStore";

// The sync control shows with the research board: it loads with it.
const ZoteroSyncControl = lazyView("the Zotero sync", () => import("./ZoteroSyncControl").then((module) => module.ZoteroSyncControl));

// Dialogs load when they first open.
const CiteFromZoteroDialog = lazyView("the Zotero picker", () => import("./CiteFromZoteroDialog").then((module) => module.CiteFromZoteroDialog), "dialog");

interface CitingEditor {
  insertText?(text: string): void;
  focus?(): void;
  selection?(): { from: number } | null;
  activePath?(): string | null;
}

const editorOf = (frame: FrameController) => frame.editor as CitingEditor | null;

function folderOf(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash + 1);
}

// The sentence shown after a citation.
export function citedNotice(result: CiteResult): { text: string; detail: string } {
  const n = result.added.length;
  const detail =
    n === 0 ? "The bibliography already had every entry." : `Added ${n} new ${n === 1 ? "entry" : "entries"} to ${result.target}.`;
  return { text: `Cited ${result.cite.join(", ")}`, detail };
}

function CiteSlot({ frame }: SlotProps) {
  const session = openSessionOf(frame);
  if (!session) return null;
  const root = session.root();
  const bibFiles = session.info.files.filter((file) => file.kind === "bib").map((file) => file.path);
  const target = bibFiles[0] ?? `${root ? folderOf(root) : ""}refs.bib`;
  const rootText = root === null ? "" : (session.buffers.get(root)?.current ?? "");
  const { read, write } = bibFileAccess(session);
  const finish = () => {
    frame.closeDialog("zoteroCite");
    editorOf(frame)?.focus?.();
  };
  return (
    <CiteFromZoteroDialog
      target={target}
      biblatex={usesBiblatex(rootText)}
      read={read}
      exists={async (path) => session.buffers.has(path) || session.info.files.some((file) => file.path === path)}
      others={async () => (await Promise.all(bibFiles.filter((path) => path !== target).map((path) => read(path).catch(() => "")))).join("\n\n")}
      write={write}
      openUrl={(url) => void openUrl(url).catch((error) => frame.notify(failureText(error)))}
      focusWindow={() => focusMainWindow()}
      onDone={(result) => {
        finish();
        editorOf(frame)?.insertText?.(`\\cite{${result.cite.join(",")}}`);
        const { text, detail } = citedNotice(result);
        frame.notify(text, [], detail);
      }}
      onClose={finish}
    />
  );
}

function citeFromZotero(frame: FrameController): void {
  const session = openSessionOf(frame);
  if (!session) return;
  const root = session.root();
  const editor = editorOf(frame);
  if (root !== null && editor?.activePath?.() === root) {
    const text = session.buffers.get(root)?.current ?? "";
    const begin = text.indexOf("\\begin{document}");
    const at = editor.selection?.()?.from ?? null;
    if (begin >= 0 && at !== null && at < begin + "\\begin{document}".length) {
      frame.notify("Put the cursor in the text after \\begin{document} to cite from Zotero.");
      return;
    }
  }
  frame.openDialog("zoteroCite");
}

export interface ResearchSyncOptions {
  title: string;
  library: boolean;
  readOnly?: boolean;
  settings: SettingsStore;
  onNotice(text: string): void;
  // The frame re-reads its command facts when a link comes or goes.
  onLinkChange?(): void;
}

// One sync store for the view's research store, fed its changes; disposed with the view.
export function useZoteroSync(research: ResearchStore | null, options: ResearchSyncOptions): ZoteroSyncStore | null {
  const [store, setStore] = useState<ZoteroSyncStore | null>(null);
  const latest = useMemo(() => ({ current: options }), []); // eslint-disable-line react-hooks/exhaustive-deps
  latest.current = options;
  const accounts = zoteroAccount();
  useEffect(() => {
    if (!research) return;
    const sync = new ZoteroSyncStore(research.project, {
      enabled: () => !latest.current.readOnly,
      uploadFiles: () => latest.current.settings.current.zoteroUploadFiles,
      library: () => defaultLibrary(accounts.account, latest.current.settings.current.zoteroLibrary)?.ref ?? null,
      name: () => (latest.current.library ? "Library" : latest.current.title),
      onChangedFiles: () => {
        research.scheduleReload();
        announceResearchChange(research.project)("cards");
      },
      onNotice: (text) => latest.current.onNotice(text),
      onAuthFailed: () => accounts.markAuthFailed(),
    });
    void accounts.load();
    let signature = groupsSignature(research.layout);
    const stopWatching = research.watch((what) => {
      const next = groupsSignature(research.layout);
      if (what === "layout" && next === signature) return;
      signature = next;
      sync.touched();
    });
    let linked = false;
    const stopLinkWatch = sync.subscribe(() => {
      if ((sync.link !== null) !== linked) {
        linked = sync.link !== null;
        latest.current.onLinkChange?.();
      }
    });
    // Reconnected in Settings (in either window): an auth pause lifts.
    const stopAccount = accounts.subscribe(() => {
      if (sync.failure?.kind === "auth" && accounts.account && !accounts.authFailed) void sync.resume();
    });
    void sync.start();
    setStore(sync);
    return () => {
      stopWatching();
      stopLinkWatch();
      stopAccount();
      sync.dispose();
      setStore(null);
      latest.current.onLinkChange?.();
    };
  }, [research, accounts, latest]);
  return store;
}

// The control with its 30-second clock, for a view's header.
export function ZoteroStatus({ store, name, settings }: { store: ZoteroSyncStore; name: string; settings: SettingsStore }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 30_000);
    return () => clearInterval(timer);
  }, []);
  useSyncExternalStore(settings.subscribe, () => settings.current);
  return <ZoteroSyncControl zotero={store} now={now} name={name} preferredLibrary={() => settings.current.zoteroLibrary} />;
}

export function mountZotero(): void {
  provideView("zoteroCite", CiteSlot);
  provideFrameAction("cite-zotero", citeFromZotero);
  provideFrameAction("zotero-sync", () => syncAllSpaces());
}

mountZotero();
