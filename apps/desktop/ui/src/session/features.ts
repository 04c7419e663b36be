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

const factories: SessionFeatureFactory[] = [];

export function provideSessionFeature(factory: SessionFeatureFactory): void {
  factories.push(factory);
}

export function sessionFeatures(): readonly SessionFeatureFactory[] {
  return factories;
}
