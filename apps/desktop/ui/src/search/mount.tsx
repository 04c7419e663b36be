// Puts find in project, the outline and the word counts into the frame; the frame's flows
// carry out opening a hit, replacing, moving a section out and inlining a file.
import { useEffect, useMemo, useSyncExternalStore } from "react";
import type { FrameController } from "../app/FrameController";
import { IS_MAC } from "../app/platform";
import { provideView, type SlotProps } from "../app/views";
import { extractSection, inlineFile } from "../actions/outlineActions";
import { goToPlace, replaceInProject } from "../actions/places";
import { openSessionOf } from "../actions/projectActions";
import { provideSidebarParts } from "../actions/sidebarParts";
import { outlineHostFor } from "../actions/workspace";
import { provideChangeExtras } from "../changes/watch";
import { replacementEdits } from "../editor/find/search";
import type { ProjectSession } from "../session";
import type { WordCounts } from "../tree/Sidebar";
import type { OutlineEntry } from "./documentOutline";
import { documentModelFor, documentModelOf } from "./documentModel";
import { OutlineSection } from "./OutlineSection";
import { isSearched, replaceSummary, type SearchHit } from "./projectSearch";
import { SearchPanel } from "./SearchPanel";

interface RangeEditor {
  selectRange?(from: number, to: number): void;
}

async function openHit(frame: FrameController, session: ProjectSession, hit: SearchHit): Promise<void> {
  await goToPlace(frame, session, hit.path, hit.line);
  // The editor switches files first; a hit shown inside the root stays a line.
  setTimeout(() => {
    if (session.activePath() === hit.path) (frame.editor as RangeEditor | null)?.selectRange?.(hit.from, hit.to);
  }, 0);
}

function SearchSlot({ frame }: SlotProps) {
  const state = useSyncExternalStore(frame.subscribe, () => frame.state);
  const session = openSessionOf(frame);
  const version = useSyncExternalStore(session ? session.subscribe : frame.subscribe, () => session?.version ?? 0);
  const files = session?.info.files;
  const paths = useMemo(() => (files ?? []).map((file) => file.path).filter(isSearched), [files]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const open = useMemo(() => new Map([...(session?.buffers ?? [])].map(([path, buffer]) => [path, buffer.current])), [session, version]);
  const read = useMemo(() => (path: string) => (session ? session.workspace.readText(session.dir, path) : Promise.reject("No project is open.")), [session]);
  if (!session) return null;
  return (
    <SearchPanel
      paths={paths}
      open={open}
      read={read}
      mac={IS_MAC}
      focusToken={state.searchFocusToken}
      onOpenHit={(hit) => void openHit(frame, session, hit).catch(() => undefined)}
      onReplace={(query, plan) => replaceInProject(frame, session, plan, replaceSummary(plan), (text) => replacementEdits(text, query))}
      onClose={() => {
        frame.set({ sidePanel: null });
        frame.editor?.focus?.();
      }}
    />
  );
}

function ProjectOutline({ frame, session }: { frame: FrameController; session: ProjectSession }) {
  const model = documentModelOf(session);
  useSyncExternalStore(model.subscribe, () => model.version);
  // The word counts live in the sidebar's footer, which renders with the frame.
  useEffect(() => frame.set({}), [frame, model.words]);
  const run = (flow: typeof extractSection, path: string, line: number) => {
    const host = outlineHostFor(frame, session);
    if (host) void flow(host, path, line);
  };
  return (
    <OutlineSection
      entries={model.outline.entries}
      current={model.current()}
      onSelectEntry={(entry) => void goToPlace(frame, session, entry.path, entry.line)}
      extract={(entry) => run(extractSection, entry.path, entry.line)}
      inline={(entry: OutlineEntry) => {
        const site = entry.trail[entry.trail.length - 2];
        if (site) run(inlineFile, site.path, site.line);
      }}
    />
  );
}

export function sidebarWords(session: ProjectSession): WordCounts | null {
  const words = documentModelOf(session).words;
  if (!words) return null;
  return { total: words.total, ...words.parts, files: words.files.map((file) => ({ path: file.path, count: file.words })) };
}

export function mountSearchViews(): void {
  provideView("searchPanel", SearchSlot);
  provideSidebarParts({ outline: ProjectOutline, words: sidebarWords });
  provideChangeExtras({ textsChanged: (project, paths) => void documentModelFor(project)?.reread(paths) });
}

mountSearchViews();
