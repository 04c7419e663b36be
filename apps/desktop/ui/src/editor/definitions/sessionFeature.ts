// The project's macro definitions as a feature of the open project: the LaTeX sources that no
// buffer holds are read in batches, and the index is refreshed from buffers and read texts
// after edits, reloads, file changes and root changes.
import type { SessionFeature } from "../../session/features";
import type { ProjectSession } from "../../session/ProjectSession";
import { DefinitionsIndex, type DefinitionsIndexOptions, type DefinitionsResult } from "./DefinitionsIndex";
import { replaceDefinitionBody, type MacroDefinition } from "./scan";
import type { ProjectVerbatimSet } from "./verbatim";

export const definitionsFeatureName = "definitions";
export const definitionsRefreshMs = 250;
const batchSize = 8;
const sourcePattern = /\.(?:tex|sty|cls)$/;

export interface DefinitionsFeature<A = unknown> extends SessionFeature {
  readonly projectMacros: DefinitionsResult<A>;
  // What the other files of the project define for a file's parse.
  readonly projectVerbatim: ProjectVerbatimSet;
  // Reads the given (or all) sources that no buffer holds, then refreshes at once.
  loadSources(paths?: readonly string[]): Promise<void>;
  // A source's text, from its buffer or as read, or undefined before it is read.
  sourceText(path: string): string | undefined;
  // The new text of the definition's file with its body replaced, or null when the file is
  // not editable, cannot be read or would not change.
  definitionEdit(definition: Pick<MacroDefinition, "name" | "path">, body: string): Promise<string | null>;
}

export function definitionsFeature<A = unknown>(
  session: ProjectSession,
  options: DefinitionsIndexOptions<A> = {},
): DefinitionsFeature<A> {
  const index = new DefinitionsIndex<A>(options);
  const sources = new Map<string, string>();
  let projectMacros = index.update(new Map(), null);
  let timer: ReturnType<typeof setTimeout> | null = null;
  let disposed = false;

  const candidates = () => session.info.files.map((file) => file.path).filter((path) => sourcePattern.test(path));

  function refresh(): void {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (disposed) return;
    const texts = new Map<string, string>();
    for (const path of candidates()) {
      const text = session.buffers.get(path)?.current ?? sources.get(path);
      if (text !== undefined) texts.set(path, text);
    }
    const result = index.update(texts, session.root());
    if (result !== projectMacros) {
      projectMacros = result;
      session.changed();
    }
  }

  function schedule(): void {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(refresh, definitionsRefreshMs);
  }

  async function loadSources(paths?: readonly string[]): Promise<void> {
    const listed = new Set(candidates());
    for (const path of paths ?? []) if (!listed.has(path) && sources.delete(path)) session.textChanged(path);
    const wanted = (paths ?? [...listed]).filter((path) => listed.has(path) && !session.buffers.has(path));
    for (let i = 0; i < wanted.length; i += batchSize) {
      await Promise.all(
        wanted.slice(i, i + batchSize).map(async (path) => {
          try {
            const text = await session.workspace.readText(session.dir, path);
            if (!disposed) {
              sources.set(path, text);
              session.textChanged(path);
            }
          } catch {
            if (sources.delete(path)) session.textChanged(path);
          }
        }),
      );
      if (disposed) return;
    }
    refresh();
  }

  void loadSources();
  return {
    name: definitionsFeatureName,
    get projectMacros() {
      return projectMacros;
    },
    get projectVerbatim() {
      return projectMacros.verbatim;
    },
    loadSources,
    sourceText: (path) => session.buffers.get(path)?.current ?? sources.get(path),
    async definitionEdit(definition, body) {
      if (!session.isEditable(definition.path)) return null;
      let text: string;
      try {
        text = await session.load(definition.path);
      } catch {
        return null;
      }
      const next = replaceDefinitionBody(text, definition.name, body);
      return next !== null && next !== text ? next : null;
    },
    loaded(path, text) {
      if (!sourcePattern.test(path)) return;
      if (sources.has(path) && sources.get(path) !== text) schedule();
      sources.delete(path);
    },
    edited(path) {
      if (sourcePattern.test(path)) schedule();
    },
    reloaded(paths) {
      if (paths.length > 0) schedule();
    },
    moved(map) {
      for (const [path, text] of [...sources]) {
        const next = map(path);
        if (next === null) continue;
        sources.delete(path);
        sources.set(next, text);
        session.textChanged(path);
        session.textChanged(next);
      }
    },
    removed(paths) {
      for (const path of paths) sources.delete(path);
      schedule();
    },
    filesChanged() {
      const listed = new Set(candidates());
      for (const path of [...sources.keys()]) if (!listed.has(path) && sources.delete(path)) session.textChanged(path);
      const unread = [...listed].filter((path) => !session.buffers.has(path) && !sources.has(path));
      if (unread.length > 0) void loadSources(unread);
      else schedule();
    },
    rootChanged: refresh,
    dispose() {
      disposed = true;
      if (timer !== null) clearTimeout(timer);
    },
  };
}

export function projectMacrosOf(session: ProjectSession): DefinitionsResult | null {
  return session.feature<DefinitionsFeature>(definitionsFeatureName)?.projectMacros ?? null;
}
