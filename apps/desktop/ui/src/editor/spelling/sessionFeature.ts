// Spelling as a feature of the open project: one service per project, re-evaluated when the
// project opens its root, when the root changes, shortly after the root's text changes (so a
// changed language option counts by the next build) and when a setting changes.
import type { SessionFeature } from "../../session/features";
import type { ProjectSession } from "../../session/ProjectSession";
import type { WorkerLike } from "./client";
import { ProjectSpelling, type SpellingService } from "./service";

export const spellingFeatureName = "spelling";
const rootEditDelayMs = 1000;

export interface SpellingFeature extends SessionFeature {
  readonly service: SpellingService | null;
}

export function spellingFeature(session: ProjectSession, start?: () => WorkerLike): SpellingFeature {
  const spelling = new ProjectSpelling(
    {
      spellcheck: () => session.settings.current.spellcheck,
      spellLanguage: () => session.settings.current.spellLanguage,
      rootText: () => {
        const root = session.root();
        return root === null ? null : (session.buffers.get(root)?.current ?? null);
      },
    },
    start,
  );
  let timer: ReturnType<typeof setTimeout> | null = null;
  const refresh = () => {
    if (spelling.refresh()) session.changed();
  };
  const unsubscribe = session.settings.subscribe(refresh);
  refresh();
  return {
    name: spellingFeatureName,
    get service() {
      return spelling.service;
    },
    loaded(path) {
      if (path === session.root()) refresh();
    },
    edited(path) {
      if (path !== session.root()) return;
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        refresh();
      }, rootEditDelayMs);
    },
    rootChanged: refresh,
    dispose() {
      if (timer !== null) clearTimeout(timer);
      unsubscribe();
      spelling.dispose();
    },
  };
}

// The service the editor of this project checks with, or null.
export function spellingOf(session: ProjectSession): SpellingService | null {
  return session.feature<SpellingFeature>(spellingFeatureName)?.service ?? null;
}
