// Provides the bibliography side panel: the project's .bib files through the open session,
// the keys its .tex sources cite, and citing at the editor's cursor.
import { lazyView } from "../app/lazyView";
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { bibFileAccess, openSessionOf } from "../actions/projectActions";
import { goToPlace } from "../actions/places";
import { IS_MAC } from "../app/platform";
import { provideResearchWindow, provideView, type SlotProps } from "../app/views";
import { workspaceCommands } from "../bridge";
import { chordFor } from "../commands/bindings";
import { chordLabel } from "../commands/chord";
import { collectCitedKeys } from "./bibliography";

// The panel loads when first opened.
const BibliographyPanel = lazyView("the bibliography", () => import("./BibliographyPanel").then((module) => module.BibliographyPanel));

interface CitingEditor {
  insertText?(text: string): void;
  focus?(): void;
}

function BibliographySlot({ frame }: SlotProps) {
  const session = openSessionOf(frame);
  const version = useSyncExternalStore(session ? session.subscribe : frame.subscribe, () => session?.version ?? 0);
  const files = session?.info.files;
  const bibFiles = useMemo(() => (files ?? []).filter((file) => file.kind === "bib").map((file) => file.path), [files]);
  const texFiles = useMemo(() => (files ?? []).filter((file) => file.kind === "tex").map((file) => file.path), [files]);
  const [cited, setCited] = useState<ReadonlySet<string>>(new Set());
  // Changes only when an open .bib buffer does; writes of closed files reload in the panel.
  const bibVersion = session ? bibFiles.map((path) => session.buffers.get(path)?.current ?? "").join("\0") : "";

  useEffect(() => {
    if (!session) return;
    let live = true;
    void Promise.all(
      texFiles.map((path) => {
        const buffer = session.buffers.get(path);
        return buffer ? Promise.resolve(buffer.current) : session.workspace.readText(session.dir, path).catch(() => "");
      }),
    ).then((texts) => {
      if (live) setCited(collectCitedKeys(texts));
    });
    return () => {
      live = false;
    };
  }, [session, texFiles, version]);

  if (!session) return null;
  const { read, write } = bibFileAccess(session);
  const editor = () => frame.editor as CitingEditor | null;
  return (
    <BibliographyPanel
      files={bibFiles}
      cited={cited}
      version={bibVersion}
      read={read}
      write={write}
      mac={IS_MAC}
      lookups={{ doi: (doi) => workspaceCommands.lookupDoi(doi), arxiv: (id) => workspaceCommands.lookupArxiv(id) }}
      onZotero={frame.isEnabled("cite-zotero") ? () => frame.runCommand("cite-zotero") : undefined}
      zoteroKeys={(() => {
        const chord = chordFor("cite-zotero", frame.settings.current.shortcuts);
        return chord ? chordLabel(chord, IS_MAC) : undefined;
      })()}
      onCite={(key) => {
        editor()?.insertText?.(`\\cite{${key}}`);
        editor()?.focus?.();
      }}
      onOpen={(file, line) => void goToPlace(frame, session, file, line).catch(() => undefined)}
      onClose={() => {
        frame.set({ sidePanel: null });
        editor()?.focus?.();
      }}
    />
  );
}

export function mountBibliographyPanel(): void {
  provideView("bibliographyPanel", BibliographySlot);
}

mountBibliographyPanel();
import "./views/mount";

// The research window's page shows only the board: it loads on that page alone.
provideResearchWindow(lazyView("the research window", () => import("./views/ResearchWindow").then((module) => module.ResearchWindow)));
