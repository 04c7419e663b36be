// The project's bibliography as a feature of the open project: every .bib file merged, an
// open buffer's text before the file on disk, the first file that defines a key winning.
// Reloaded 400 ms after an edit of a .bib buffer and when .bib files change on disk.
import type { SessionFeature } from "../../session/features";
import type { BibliographyRecord } from "../../session/inlineContext";
import type { ProjectSession } from "../../session/ProjectSession";
import { parseBibtex } from "../bibliography/bibtex";

export const bibliographyFeatureName = "bibliography";
export const bibliographyReloadMs = 400;

export interface BibliographyFeature extends SessionFeature {
  readonly bibliography: ReadonlyMap<string, BibliographyRecord>;
  load(): Promise<void>;
}

// The entries of one .bib text, in file order.
export type BibliographyReader = (text: string) => Iterable<BibliographyRecord>;

export const readBibliography: BibliographyReader = (text) => parseBibtex(text).values();

const isBib = (path: string) => path.endsWith(".bib");
const live = new Set<BibliographyFeature>();

// .bib files changed on disk: every open project reads its bibliography again.
export function reloadBibliographies(): void {
  for (const feature of live) void feature.load();
}

export function bibliographyFeature(session: ProjectSession, read: BibliographyReader = readBibliography): BibliographyFeature {
  let bibliography: ReadonlyMap<string, BibliographyRecord> = new Map();
  let signature = "";
  let timer: ReturnType<typeof setTimeout> | null = null;
  // A slower earlier load must not replace what a later one read.
  let generation = 0;
  let disposed = false;

  async function load(): Promise<void> {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    const mine = ++generation;
    const paths = session.info.files.filter((file) => file.kind === "bib").map((file) => file.path);
    const texts = await Promise.all(
      paths.map(async (path) => {
        const buffer = session.buffers.get(path);
        if (buffer) return buffer.current;
        try {
          return await session.workspace.readText(session.dir, path);
        } catch {
          return "";
        }
      }),
    );
    if (disposed || mine !== generation) return;
    const next = new Map<string, BibliographyRecord>();
    for (const text of texts) for (const entry of read(text)) if (!next.has(entry.key)) next.set(entry.key, entry);
    // The same entries keep the same map, so the editor's rendering isn't redone for nothing.
    const nextSignature = JSON.stringify([...next.values()]);
    if (nextSignature === signature) return;
    signature = nextSignature;
    bibliography = next;
    session.changed();
  }

  function schedule(): void {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => void load(), bibliographyReloadMs);
  }

  void load();
  const feature: BibliographyFeature = {
    name: bibliographyFeatureName,
    get bibliography() {
      return bibliography;
    },
    load,
    edited(path) {
      if (isBib(path)) schedule();
    },
    reloaded(paths) {
      if (paths.some(isBib)) void load();
    },
    moved: () => void load(),
    removed(paths) {
      if (paths.some(isBib)) void load();
    },
    filesChanged: () => void load(),
    dispose() {
      disposed = true;
      live.delete(feature);
      if (timer !== null) clearTimeout(timer);
    },
  };
  live.add(feature);
  return feature;
}
