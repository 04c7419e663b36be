// The bibliography panel benchmark page: the panel loading a generated 10,000-entry .bib file
// with repeated entries, then keystrokes in its search field: their work up to a laid-out page,
// and the time to the next frame beside an idle frame.
import "../../apps/desktop/ui/src/styles/base.css";
import "../../apps/desktop/ui/src/app/theme.css";
import "../../apps/desktop/ui/src/app/frame.css";
import "../../apps/desktop/ui/src/tree/tree.css";
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { BibliographyPanel } from "../../apps/desktop/ui/src/research/BibliographyPanel";
import { findDuplicateEntries, matchesEntrySearch, readBibEntries } from "../../apps/desktop/ui/src/research/bibliography";
import { generateBib } from "../bibtex_page/generate";

const percentile = (values: number[], p: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))]!;
const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

// Every twentieth entry again under another key, found by its DOI or its title and year.
function withRepeats(entries: number): { text: string; repeats: number } {
  const parts = [generateBib(entries)];
  let repeats = 0;
  for (let i = 0; i < entries; i += 20, repeats++)
    parts.push(
      i % 3 === 0
        ? `@article{again${i},\n  title = {Another copy ${i}},\n  doi = {10.1000/x${i}},\n}`
        : `@misc{again${i},\n  title = {${i % 3 === 1 ? `The {Caf\\'e} Book, volume ${i}` : `Results {{nested {deeply}}} ${i}`}},\n  year = ${1950 + (i % 70)},\n}`,
    );
  return { text: parts.join("\n\n"), repeats };
}

const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;

// In the app the panel opens in a frame whose header and sidebar have drawn their labels and
// file names: the same fonts at the sizes they use, each with every letter and digit.
async function drawChrome() {
  const letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 ._-/";
  document.getElementById("chrome")!.innerHTML = `
    <header class="workspace-header">
      <button class="header-button">${letters}</button>
      <div class="header-crumb"><span class="crumb-path">${letters}</span><span class="badge">${letters}</span></div>
      <div class="mode-switch"><button>${letters}</button></div>
    </header>
    <aside class="sidebar" style="position: absolute; left: 320px; width: 236px; height: 200px">
      <button class="sidebar-search">${letters}</button>
      <div class="file-tree"><div class="tree-heading"><h2>${letters}</h2></div>
        <div class="tree-list">${[0, 1, 2].map((i) => `<div class="tree-row" style="top: ${i * 24}px">${letters}</div>`).join("")}</div>
      </div>
      <footer class="sidebar-footer" style="margin-top: 80px">${letters}</footer>
    </aside>`;
  for (let i = 0; i < 3; i++) await frame();
}

// `chrome`: the frame's text drawn first, as in the app; without it the panel's text is the
// first the page draws. `typing`: the search keystrokes after the load.
async function runBibliographyBench(entries: number, chrome: boolean, typing: boolean) {
  if (chrome) await drawChrome();
  const { text, repeats } = withRepeats(entries);
  const parent = document.getElementById("panel")!;
  const root = createRoot(parent);
  const noop = () => undefined;
  const start = performance.now();
  root.render(
    createElement(BibliographyPanel, {
      files: ["refs.bib"],
      cited: new Set(["key1", "key2"]),
      version: 0,
      read: () => Promise.resolve(text),
      write: () => Promise.resolve(),
      onCite: noop,
      onOpen: noop,
      onClose: noop,
      lookups: { doi: () => Promise.resolve(null), arxiv: () => Promise.resolve(null) },
    }),
  );
  while (!parent.querySelector('[role="listbox"] li')) await frame();
  await frame();
  const load = performance.now() - start;
  const heading = parent.querySelector(".bibliography-entries h3")?.textContent ?? "";
  const duplicates = parent.querySelector('[role="radiogroup"]')?.textContent ?? "";
  const drawn = parent.querySelectorAll('[role="listbox"] li').length;
  if (!typing) {
    root.unmount();
    return { entries, repeats, load, heading, duplicates, drawn };
  }

  // A user narrowing by author and year, then clearing it, several times over.
  const field = parent.querySelector<HTMLInputElement>('input[type="search"]')!;
  const queries = ["sartre 1961", "garcia", "key12", "nested 19"];
  const keystrokes: number[] = [];
  const handlers: number[] = [];
  for (let round = 0; keystrokes.length < 120; round++) {
    const query = queries[round % queries.length]!;
    const steps = [...query].map((_, i) => query.slice(0, i + 1));
    for (let i = steps.length - 2; i >= 0; i--) steps.push(steps[i]!);
    steps.push("");
    for (const value of steps) {
      const begin = performance.now();
      setValue.call(field, value);
      field.dispatchEvent(new Event("input", { bubbles: true }));
      await Promise.resolve();
      // The keystroke's work up to a laid-out page: the handler, the render and its layout.
      void parent.offsetHeight;
      handlers.push(performance.now() - begin);
      await frame();
      keystrokes.push(performance.now() - begin);
    }
  }
  const idle: number[] = [];
  for (let i = 0; i < 60; i++) {
    const begin = performance.now();
    await frame();
    idle.push(performance.now() - begin);
  }
  root.unmount();
  // The parts of the load on their own, for the note beside the figure.
  let t = performance.now();
  const listed = readBibEntries("refs.bib", text);
  const read = performance.now() - t;
  t = performance.now();
  findDuplicateEntries(listed);
  const dup = performance.now() - t;
  t = performance.now();
  listed.filter((e) => matchesEntrySearch(e, "sartre 19"));
  const search = performance.now() - t;
  t = performance.now();
  for (const q of ["s", "sa", "sar", "sart"]) listed.filter((e) => matchesEntrySearch(e, q));
  const warm = (performance.now() - t) / 4;
  return { parts: { read, dup, search, warm }, entries, repeats, load, heading, duplicates, drawn, keystroke: percentile(keystrokes, 0.95), work: percentile(handlers, 0.95), workMedian: percentile(handlers, 0.5), firstWork: handlers[0]!, count: keystrokes.length, idle: percentile(idle, 0.95) };
}

(window as unknown as { runBibliographyBench: typeof runBibliographyBench }).runBibliographyBench = runBibliographyBench;
