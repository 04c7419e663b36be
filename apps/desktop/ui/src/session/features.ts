// What other parts of the program add to an open project: the language server, the
// bibliography, definitions, labels and spelling. Each feature attaches to every store as it
// opens and hears about the file events below; all of them are optional.
import type { ProjectSession } from "./ProjectSession";

export interface SessionFeature {
  // Views find a feature's own state by this name (`ProjectSession.feature`).
  readonly name?: string;
  // A file was read into a new buffer.
  loaded?(path: string, text: string): void;
  edited?(path: string, text: string): void;
  // The disk text became a buffer's saved and base text (reloaded or taken).
  reloaded?(paths: string[]): void;
  moved?(map: (path: string) => string | null): void;
  removed?(paths: string[]): void;
  filesChanged?(): void;
  rootChanged?(): void;
  // Answers for the editor; the first feature that offers one is asked.
  complete?(path: string, position: { line: number; character: number }, prefix: string): Promise<unknown[]>;
  definition?(path: string, position: { line: number; character: number }): Promise<{ path: string; line: number } | null>;
  dispose?(): void;
}

export type SessionFeatureFactory = (session: ProjectSession) => SessionFeature;

// In the order provided; a loaded entry keeps its place among the others.
const entries: { factories: readonly SessionFeatureFactory[] | null; load?: () => Promise<readonly SessionFeatureFactory[]> }[] = [];

export function provideSessionFeature(factory: SessionFeatureFactory): void {
  entries.push({ factories: [factory] });
}

// Features whose code comes in with the first project rather than with the program's start.
export function provideSessionFeaturesFrom(load: () => Promise<readonly SessionFeatureFactory[]>): void {
  entries.push({ factories: null, load });
}

let loading: Promise<void> | null = null;

/** Loads the features provided through `provideSessionFeaturesFrom`; a store opens after it. */
export function loadSessionFeatures(): Promise<void> {
  const pending = entries.filter((entry) => entry.factories === null);
  if (pending.length === 0) return Promise.resolve();
  return (loading ??= Promise.all(
    pending.map(async (entry) => {
      entry.factories = await entry.load!();
    }),
  ).then(
    () => {
      loading = null;
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  ));
}

export function sessionFeatures(): readonly SessionFeatureFactory[] {
  return entries.flatMap((entry) => entry.factories ?? []);
}
