// The find-in-project panel in its side-panel slot: opening a hit and replacing in the project.
import { useMemo, useSyncExternalStore } from "react";
import { IS_MAC } from "../app/platform";
import type { SlotProps } from "../app/views";
import type { FrameController } from "../app/FrameController";
import { goToPlace, replaceInProject } from "../actions/places";
import { openSessionOf } from "../actions/projectActions";
import { replacementEdits } from "../editor/find/search";
import type { ProjectSession } from "../session";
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

export function SearchSlot({ frame }: SlotProps) {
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
