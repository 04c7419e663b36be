// The project's macro definitions, math macros and acronyms, merged over every LaTeX source in
// the order the root file includes them. Each file is scanned again only when its text or the
// root's folder changed, and the merge is skipped when nothing that matters changed.
import { verbatimDefinitionsIn, type ProjectVerbatim } from "../grammar";
import { readAcronyms, type Acronym } from "../render/acronyms";
import { includedFiles } from "./includes";
import { mathMacros, mergeDefinitions, scanDefinitions, type DefinitionsMap, type ScannedDefinition } from "./scan";
import { ProjectVerbatimSet, noProjectVerbatim } from "./verbatim";

export const sourceSizeLimit = 524288;

export interface DefinitionsResult<A = unknown> {
  definitions: DefinitionsMap;
  macros: Record<string, string>;
  acronyms: Map<string, A>;
  // Verbatim definitions of the files the root reaches through its includes (every file
  // without a root).
  verbatim: ProjectVerbatimSet;
}

export interface ActiveFilesSource {
  root: string;
  read(path: string): string | null;
  definitions: DefinitionsMap;
}

export interface ActiveFilesAnswer {
  active: readonly string[];
  inactive: ReadonlyMap<string, unknown> | Readonly<Record<string, unknown>>;
}

export interface DefinitionsIndexOptions<A> {
  // Acronym definitions of one text, keyed by acronym; the rendered modes' reader by default.
  readAcronyms?: (text: string, path: string) => ReadonlyMap<string, A> | Readonly<Record<string, A>>;
  // The document scanner's view of which files the root really includes.
  activeFiles?: (source: ActiveFilesSource) => ActiveFilesAnswer;
}

interface CacheEntry<A> {
  text: string;
  base: string;
  scan: ScannedDefinition[];
  macros: Record<string, string>;
  acronyms: [string, A][];
  includes: string[];
  verbatim: ProjectVerbatim;
  signature: string;
}

function entriesOf<A>(value: ReadonlyMap<string, A> | Readonly<Record<string, A>>): [string, A][] {
  return value instanceof Map ? [...value.entries()] : Object.entries(value as Record<string, A>);
}

function keysOf(value: ReadonlyMap<string, unknown> | Readonly<Record<string, unknown>>): string[] {
  return value instanceof Map ? [...value.keys()] : Object.keys(value);
}

export class DefinitionsIndex<A = Acronym> {
  private readonly cache = new Map<string, CacheEntry<A>>();
  private lastKey: string | null = null;
  private last: DefinitionsResult<A> = { definitions: new Map(), macros: {}, acronyms: new Map(), verbatim: noProjectVerbatim };

  constructor(private readonly options: DefinitionsIndexOptions<A> = {}) {}

  update(files: ReadonlyMap<string, string>, root: string | null): DefinitionsResult<A> {
    for (const path of this.cache.keys()) if (!files.has(path)) this.cache.delete(path);
    const base = root === null ? "" : root.slice(0, root.lastIndexOf("/") + 1);
    for (const [path, text] of files) {
      const cached = this.cache.get(path);
      if (cached && cached.text === text && cached.base === base) continue;
      this.cache.set(path, this.read(path, text, base));
    }

    const { order, reached } = this.fileOrder(files, root);
    const key = `${reached}\u0000` + order.map((path) => `${path}\u0000${this.cache.get(path)!.signature}`).join("");
    if (key === this.lastKey) return this.last;
    this.lastKey = key;

    let result = this.merge(order);
    if (root !== null && files.has(root) && this.options.activeFiles) {
      try {
        const answer = this.options.activeFiles({
          root,
          read: (path) => {
            const text = files.get(path);
            return text === undefined || text.length > sourceSizeLimit ? null : text;
          },
          definitions: result.definitions,
        });
        const active = answer.active.filter((path) => this.cache.has(path));
        const activeSet = new Set(active);
        const off = keysOf(answer.inactive).filter((path) => this.cache.has(path) && !activeSet.has(path));
        const mentioned = new Set([...active, ...off]);
        result = this.merge([...new Set([...off, ...order.filter((path) => !mentioned.has(path)), ...active])]);
      } catch {
        // A failing scan keeps the merge in include order.
      }
    }
    const verbatim = new ProjectVerbatimSet(order.slice(0, reached).map((path) => [path, this.cache.get(path)!.verbatim] as const));
    this.last = { ...result, verbatim };
    return this.last;
  }

  private read(path: string, source: string, base: string): CacheEntry<A> {
    const text = source.length > sourceSizeLimit ? "" : source;
    const scan = scanDefinitions({ path, text });
    const macros = mathMacros(text);
    const reader = this.options.readAcronyms ?? (readAcronyms as unknown as NonNullable<DefinitionsIndexOptions<A>["readAcronyms"]>);
    const acronyms = entriesOf(reader(text, path));
    const includes = includedFiles(text, base);
    const verbatim = verbatimDefinitionsIn(text);
    return {
      text: source,
      base,
      scan,
      macros,
      acronyms,
      includes,
      verbatim,
      signature: JSON.stringify([scan, macros, acronyms, includes, verbatim]),
    };
  }

  // Depth first from the root through included files, then the rest in path order; `reached`
  // counts the files the root reaches (all of them without a root).
  private fileOrder(files: ReadonlyMap<string, string>, root: string | null): { order: string[]; reached: number } {
    const order: string[] = [];
    const seen = new Set<string>();
    const visit = (path: string) => {
      if (seen.has(path) || !files.has(path)) return;
      seen.add(path);
      order.push(path);
      for (const included of this.cache.get(path)!.includes) visit(included);
    };
    if (root !== null) visit(root);
    const reached = root !== null && files.has(root) ? order.length : files.size;
    for (const path of [...files.keys()].sort()) if (!seen.has(path)) order.push(path);
    return { order, reached };
  }

  private merge(order: readonly string[]): Omit<DefinitionsResult<A>, "verbatim"> {
    const entries = order.map((path) => this.cache.get(path)!);
    const macros: Record<string, string> = {};
    const acronyms = new Map<string, A>();
    for (const entry of entries) {
      Object.assign(macros, entry.macros);
      for (const [key, value] of entry.acronyms) {
        acronyms.delete(key);
        acronyms.set(key, value);
      }
    }
    return { definitions: mergeDefinitions(entries.map((entry) => entry.scan)), macros, acronyms };
  }
}
