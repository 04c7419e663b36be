// Puts find in project, the outline and the word counts into the frame; the frame's flows
// carry out opening a hit, replacing, moving a section out and inlining a file.
import { lazyView } from "../app/lazyView";
import { useEffect, useSyncExternalStore } from "react";
import type { FrameController } from "../app/FrameController";
import { provideView } from "../app/views";
import { extractSection, inlineFile } from "../actions/outlineActions";
import { goToPlace } from "../actions/places";
import { openSessionOf } from "../actions/projectActions";
import { provideSidebarParts } from "../actions/sidebarParts";
import { outlineHostFor } from "../actions/workspace";
import { provideChangeExtras } from "../changes/watch";
import type { ProjectSession } from "../session";
import type { WordCounts } from "../tree/Sidebar";
import type { OutlineEntry } from "./documentOutline";
import { documentModelFor, documentModelOf } from "./documentModel";
import { OutlineSection } from "./OutlineSection";

// Find in project brings the editor's search: it loads when the panel first opens.
const SearchSlot = lazyView("find in project", () => import("./SearchSlot").then((module) => module.SearchSlot));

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
