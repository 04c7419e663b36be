// The cheat sheet benchmark page: building the search index, searching on every keystroke of
// a question, and opening the equation editor's visual tab, each beside a floor measured in
// the same run.
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { EquationEditor } from "../../apps/desktop/ui/src/aids/EquationEditor";
import { cheatSheetEntries } from "../../apps/desktop/ui/src/editor/cheatsheet/entries";
import { buildCheatIndex, searchCheatSheet, tokens } from "../../apps/desktop/ui/src/editor/cheatsheet/search";

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const percentile = (values: number[], p: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.ceil(values.length * p) - 1)]!;

function timed(run: () => void): number {
  const start = performance.now();
  run();
  return performance.now() - start;
}

// The floor of an index: reading every entry's words once, without stems, weights or maps.
function tokenFloor(): number {
  let n = 0;
  for (const entry of cheatSheetEntries) {
    n += tokens([entry.title, entry.summary, entry.keywords.join(" "), entry.code, entry.category].join("\n")).length;
  }
  return n;
}

async function runCheatSheetBench(passes: number) {
  const sentence = "how do i put two figures side by side";
  const builds: number[] = [];
  const floors: number[] = [];
  // Cold: the words read once before anything else ran, then the first index.
  const firstFloor = timed(() => tokenFloor());
  const first = timed(() => buildCheatIndex());
  for (let i = 0; i < passes; i++) {
    builds.push(timed(() => buildCheatIndex()));
    floors.push(timed(() => tokenFloor()));
  }
  // Every keystroke of the question, on a fresh index each pass, as when the dialog opens.
  const keystrokes: number[] = [];
  const scans: number[] = [];
  const titles = cheatSheetEntries.map((entry) => entry.title.toLowerCase());
  let found = 0;
  for (let i = 0; i < passes; i++) {
    const index = buildCheatIndex();
    for (let n = 1; n <= sentence.length; n++) {
      const query = sentence.slice(0, n);
      keystrokes.push(timed(() => (found = searchCheatSheet(index, query).length)));
      scans.push(timed(() => titles.filter((title) => title.includes(query.trim())).length));
    }
  }
  return {
    entries: cheatSheetEntries.length,
    first,
    firstFloor,
    build: median(builds),
    floor: median(floors),
    keystrokes: keystrokes.length,
    p95: percentile(keystrokes, 0.95),
    scanP95: percentile(scans, 0.95),
    found,
  };
}

// From a click on "Visual editor" to the math field holding the focus, the module loaded on
// first use; the floor is importing the same module and focusing a bare field.
async function runVisualBench() {
  const host = document.getElementById("app")!;
  const root = createRoot(host);
  root.render(
    createElement(EquationEditor, {
      latex: "x^2",
      display: false,
      canChooseDisplay: true,
      anchor: null,
      macros: {},
      mac: false,
      onApply: () => {},
      onClose: () => {},
    }),
  );
  const tab = await new Promise<HTMLElement>((resolve) => {
    const look = () => {
      const found = [...document.querySelectorAll<HTMLElement>('[role="tab"]')].find((node) => node.textContent === "Visual editor");
      if (found) resolve(found);
      else requestAnimationFrame(look);
    };
    look();
  });
  const start = performance.now();
  tab.click();
  await new Promise<void>((resolve) => {
    const look = () => {
      const active = document.activeElement;
      if (active && active.tagName.toLowerCase() === "math-field") resolve();
      else setTimeout(look, 2);
    };
    look();
  });
  const visual = performance.now() - start;
  root.unmount();
  const floorStart = performance.now();
  const { MathfieldElement } = await import("mathlive");
  const bare = new MathfieldElement();
  document.body.appendChild(bare);
  bare.focus();
  const floor = performance.now() - floorStart;
  bare.remove();
  return { visual, floor };
}

Object.assign(window, { runCheatSheetBench, runVisualBench });
