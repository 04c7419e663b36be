// The diagrams host that Blocks mode receives: it mounts the TikZ preview and the diagram
// editor, creates new diagram files and re-exports stale diagrams when it starts.
import { invoke } from "../bridge";
import { exportDiagram } from "./diagrams/exportChain";
import { diagramSourceOf, rootDirOf, starterDiagram } from "./naming";

export interface ComponentHandle<P> {
  update(props: P): void;
  destroy(): void;
}

export interface DiagramsContext {
  project(): string | null;
  root(): string | null;
  rootText(): string | null;
  changed(): void;
}

export interface FileAccess {
  rootDir: string;
  project: string;
  pending(path: string): Promise<unknown>;
  changed(): void;
}

export interface DiagramsDeps {
  staleSources(project: string): Promise<string[]>;
  readText(project: string, path: string): Promise<string>;
  create(project: string, source: string, contents: string): Promise<{ source: string }>;
  exportDiagram(project: string, path: string, text: string): Promise<boolean>;
  later(run: () => void, ms: number): void;
}

const nativeDeps: DiagramsDeps = {
  staleSources: (project) => invoke<string[]>("diagram_stale_sources", { project }),
  readText: (project, path) => invoke<string>("read_text", { project, path }),
  create: (project, source, contents) => invoke<{ source: string }>("diagram_create", { project, source, contents, unique: true }),
  exportDiagram: (project, path, text) => exportDiagram(project, path, text),
  later: (run, ms) => void setTimeout(run, ms),
};

export interface DiagramsHost<T = unknown, M = unknown> {
  context: DiagramsContext;
  mountTikz(element: HTMLElement, props: T): ComponentHandle<T>;
  mountMermaid(element: HTMLElement, props: M): ComponentHandle<M>;
  createMermaid(graphic: string): Promise<string | null>;
  files(): FileAccess | null;
}

export type Mounter<P> = (element: HTMLElement, props: P, host: DiagramsHost) => ComponentHandle<P>;

export const pendingForgetMs = 2000;

export function createDiagramsHost<T, M>(context: DiagramsContext, mounters: { tikz: Mounter<T>; mermaid: Mounter<M> }, deps: DiagramsDeps = nativeDeps): DiagramsHost<T, M> {
  const pending = new Map<string, Promise<unknown>>();
  const files = (): FileAccess | null => {
    const project = context.project();
    if (!project) return null;
    return { rootDir: rootDirOf(context.root()), project, pending: (path) => pending.get(path) ?? Promise.resolve(), changed: () => context.changed() };
  };

  async function createMermaid(graphic: string): Promise<string | null> {
    const name = diagramSourceOf(graphic);
    const project = context.project();
    if (name === null || !project) return null;
    const rootDir = rootDirOf(context.root());
    const requested = rootDir + name;
    let used = requested;
    const answer: { promise: Promise<string> | null } = { promise: null };
    const creation = (async () => {
      used = (await deps.create(project, requested, starterDiagram)).source;
      if (used !== requested && answer.promise) pending.set(used, answer.promise);
      await deps.exportDiagram(project, used, starterDiagram).catch(() => false);
      return used;
    })();
    answer.promise = creation;
    pending.set(requested, creation);
    try {
      await creation;
    } catch {
      return null;
    } finally {
      deps.later(() => {
        if (pending.get(requested) === creation) pending.delete(requested);
        if (pending.get(used) === creation) pending.delete(used);
      }, pendingForgetMs);
    }
    context.changed();
    const relative = used.startsWith(rootDir) ? used.slice(rootDir.length) : used;
    const stem = relative.replace(/\.mmd$/, "");
    return graphic.trim().endsWith(".pdf") ? `${stem}.pdf` : stem;
  }

  const host: DiagramsHost<T, M> = {
    context,
    mountTikz: (element, props) => mounters.tikz(element, props, host as DiagramsHost),
    mountMermaid: (element, props) => mounters.mermaid(element, props, host as DiagramsHost),
    createMermaid,
    files,
  };

  // Diagrams whose sources changed while the program was closed get their PDFs again.
  deps.later(() => {
    const project = context.project();
    if (!project) return;
    void (async () => {
      const sources = await deps.staleSources(project).catch(() => [] as string[]);
      let exported = false;
      for (const path of sources) {
        const text = await deps.readText(project, path).catch(() => null);
        if (text === null) continue;
        if (await deps.exportDiagram(project, path, text).catch(() => false)) exported = true;
      }
      if (exported) context.changed();
    })();
  }, 0);
  return host;
}
