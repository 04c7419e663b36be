// What the project's LaTeX says about its citations: the keys it cites (root file first), the
// citation style and language of its root file, and whether it cites everything. Read again
// 400 ms after a .tex edit; the same facts keep the same objects, so the inline context stays.
import type { SessionFeature } from "../../session/features";
import type { ProjectSession } from "../../session/ProjectSession";
import { collectCitedKeys } from "../../research/citedKeys";
import { documentCitationStyle, styleOf, type ReferenceStyle } from "../../layout";
import { collectReferences, type ProjectReferences } from "../../build/hints";
import { bibliographyFiles, citesEverything, usesGermanPages } from "./citations";

export const citingFeatureName = "citing";
export const citingReloadMs = 400;

export interface CitingFacts {
  cited: ReadonlySet<string>;
  style: ReferenceStyle;
  german: boolean;
  everything: boolean;
  // The bibliography files the root names, else the project's .bib files.
  files: readonly string[];
  // The labels and \bibitem keys the .tex files define, which tell a build's false alarms.
  references: ProjectReferences;
}

export interface CitingFeature extends SessionFeature {
  readonly facts: CitingFacts;
  load(): Promise<void>;
}

export const noCitingFacts: CitingFacts = { cited: new Set(), style: styleOf("numeric")!, german: false, everything: false, files: [], references: { labels: new Set(), keys: new Set() } };

const isTex = (path: string) => path.endsWith(".tex");

export function citingFeature(session: ProjectSession): CitingFeature {
  let facts = noCitingFacts;
  let citedSignature = "";
  let seenReferences = "\n";
  let timer: ReturnType<typeof setTimeout> | null = null;
  let generation = 0;
  let disposed = false;
  // Disk texts of files that aren't open, read again only when the disk changes.
  const disk = new Map<string, string>();

  async function text(path: string): Promise<string> {
    const buffer = session.buffers.get(path);
    if (buffer) return buffer.current;
    const known = disk.get(path);
    if (known !== undefined) return known;
    let read = "";
    try {
      read = await session.workspace.readText(session.dir, path);
    } catch {
      // An unreadable file cites nothing.
    }
    disk.set(path, read);
    return read;
  }

  async function load(): Promise<void> {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    const mine = ++generation;
    const root = session.info.root;
    const paths = session.info.files.filter((file) => file.kind === "tex").map((file) => file.path);
    const ordered = root !== null && paths.includes(root) ? [root, ...paths.filter((path) => path !== root)] : paths;
    const texts = await Promise.all(ordered.map(text));
    if (disposed || mine !== generation) return;
    const rootText = root !== null && ordered[0] === root ? texts[0]! : "";
    const cited = collectCitedKeys(texts);
    const signature = [...cited].join("\n");
    const files = bibliographyFiles(rootText, session.bibFiles);
    const references = { labels: new Set<string>(), keys: new Set<string>() };
    for (const source of texts) collectReferences(source, references);
    const referencesSignature = [...references.labels, "", ...references.keys].join("\n");
    const next: CitingFacts = {
      cited: signature === citedSignature ? facts.cited : cited,
      style: documentCitationStyle(rootText),
      german: usesGermanPages(rootText, session.projectMacros.definitions),
      everything: citesEverything(texts),
      files: files.join("\n") === facts.files.join("\n") ? facts.files : files,
      references: referencesSignature === seenReferences ? facts.references : references,
    };
    seenReferences = referencesSignature;
    citedSignature = signature;
    // The first answer replaces the placeholder even when it says the same, so readers can tell
    // the sources were read.
    if (facts !== noCitingFacts && next.cited === facts.cited && next.style === facts.style && next.german === facts.german && next.everything === facts.everything && next.files === facts.files && next.references === facts.references) return;
    facts = next;
    session.changed();
  }

  function schedule(): void {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => void load(), citingReloadMs);
  }

  const forget = (paths: readonly string[]) => {
    for (const path of paths) disk.delete(path);
  };

  void load();
  return {
    name: citingFeatureName,
    get facts() {
      return facts;
    },
    load,
    edited(path) {
      if (isTex(path)) schedule();
    },
    reloaded(paths) {
      forget(paths);
      if (paths.some(isTex)) void load();
    },
    moved: () => {
      disk.clear();
      void load();
    },
    removed(paths) {
      forget(paths);
      if (paths.some(isTex)) void load();
    },
    filesChanged: () => {
      disk.clear();
      void load();
    },
    rootChanged: () => void load(),
    dispose() {
      disposed = true;
      if (timer !== null) clearTimeout(timer);
    },
  };
}
