// The Cite-from-Zotero merge on a generated bibliography and export, next to the floor of
// reading both texts once.
import { parseBibtex } from "../../apps/desktop/ui/src/editor/bibliography/bibtex";
import { mergeZoteroEntries } from "../../apps/desktop/ui/src/zotero/cite";
import { generateBib } from "../bibtex_page/generate";

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

function time(run: () => unknown): number {
  const start = performance.now();
  run();
  return performance.now() - start;
}

// Every fifth entry repeats a key of the bibliography, every fifth after it a DOI; the rest are new.
function exportText(count: number, existing: number): { text: string; keys: string[] } {
  const parts: string[] = [];
  const keys: string[] = [];
  for (let i = 0; i < count; i++) {
    let key = `zotero${i}`;
    let doi = `10.2000/Z${i}`;
    if (i % 5 === 0) key = `key${(i * 7) % existing}`;
    if (i % 5 === 1) doi = `10.1000/X${((i * 3) % existing) - (((i * 3) % existing) % 3)}`;
    keys.push(key);
    parts.push(`@article{${key},\n  author = {Writer, Ann and Other, Bo},\n  title = {Exported {Item} ${i}},\n  journal = {Journal},\n  year = {2020},\n  doi = {${doi}},\n}`);
  }
  return { text: parts.join("\n\n") + "\n", keys };
}

function runZoteroCiteBench(entries: number, count: number) {
  const bibliography = generateBib(entries, false);
  const exported = exportText(count, entries);
  let last = mergeZoteroEntries(bibliography, "", exported.text, exported.keys);
  parseBibtex(bibliography + exported.text);
  const merges: number[] = [];
  const floors: number[] = [];
  for (let round = 0; round < 5; round++) {
    merges.push(time(() => (last = mergeZoteroEntries(bibliography, "", exported.text, exported.keys))));
    floors.push(time(() => (parseBibtex(bibliography), parseBibtex(exported.text))));
  }
  return { entries, exported: count, added: last.added.length, known: last.known.length, merge: median(merges), floor: median(floors) };
}

Object.assign(window, { runZoteroCiteBench });
