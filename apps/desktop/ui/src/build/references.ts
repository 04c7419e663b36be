// What the last build numbered: the label numbers and citation labels of the main file's
// `.aux`, the `.aux` files it pulls in, and a biblatex `.bbl`. Files that can't be read add
// nothing.
import { readAuxCitations, readAuxInputs, readAuxLabels, type CitationMark } from "./aux";
import { readBiblatexMarks } from "./bbl";

// The main file's `.aux` is level 0; `\include` nests rarely deeper than a level or two.
export const AUX_DEPTH = 4;

export interface BuildReferences {
  labels: Map<string, string>;
  citationMarks: Map<string, CitationMark>;
}

// `read` answers an output file's text, or null when there is none.
export async function readBuildReferences(stem: string, read: (file: string) => Promise<string | null>): Promise<BuildReferences> {
  const labels = new Map<string, string>();
  const citationMarks = new Map<string, CitationMark>();

  // Depth first, in the order TeX reads them, so a later value wins as it does in the document.
  const visit = async (file: string, level: number): Promise<string | null> => {
    const aux = await read(file);
    if (aux === null) return null;
    for (const [name, number] of readAuxLabels(aux)) labels.set(name, number);
    for (const [key, mark] of readAuxCitations(aux)) citationMarks.set(key, mark);
    if (level < AUX_DEPTH) for (const input of readAuxInputs(aux)) await visit(input, level + 1);
    return aux;
  };
  const mainAux = await visit(`${stem}.aux`, 0);

  const bbl = await read(`${stem}.bbl`);
  if (bbl !== null && bbl.includes("\\datalist")) {
    for (const [key, mark] of readBiblatexMarks(bbl, mainAux ?? "")) if (!citationMarks.has(key)) citationMarks.set(key, mark);
  }
  return { labels, citationMarks };
}

// The job name the build gives a main file: its file name without the extension.
export function outputStem(root: string): string {
  const name = root.slice(root.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  return stem === "" ? "main" : stem;
}

export function sameEntries<V>(a: ReadonlyMap<string, V>, b: ReadonlyMap<string, V>, equal: (x: V, y: V) => boolean = Object.is): boolean {
  if (a.size !== b.size) return false;
  for (const [key, value] of a) {
    if (!b.has(key) || !equal(value, b.get(key)!)) return false;
  }
  return true;
}
