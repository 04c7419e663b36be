// The diff view benchmark page: a FileDiff at the native cap of 20,000 lines made of changed
// line pairs, timed for its rows with word marks, its first paint and scrolling through it.
import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { DiffView } from "../../apps/desktop/ui/src/git/diff/DiffView";
import { ChangesDialog } from "../../apps/desktop/ui/src/git/dialogs/ChangesDialog";
import type { SyncProvider } from "../../apps/desktop/ui/src/git/provider";
import { gitTerms } from "../../apps/desktop/ui/src/git/terms";
import { diffRows } from "../../apps/desktop/ui/src/git/diff/rows";
import type { DiffHunk, DiffLine, FileDiff } from "../../apps/desktop/ui/src/git/types";
import "../../apps/desktop/ui/src/styles/base.css";

const LINES = 20000;
const words = ["theorem", "lemma", "proof", "we", "show", "that", "the", "bound", "holds", "for", "all", "n", "\\cite{key}", "$x_i^2$", "section", "estimate"];

// Hunks of three context lines, two removed and two added lines (each pair one word apart)
// and three more context lines, with unchanged stretches between them.
function makeDiff(): FileDiff {
  const hunks: DiffHunk[] = [];
  let old = 1;
  let next = 1;
  let seed = 1;
  const word = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return words[seed % words.length]!;
  };
  const sentence = (n: number) => Array.from({ length: n }, word).join(" ");
  let total = 0;
  while (total + 10 <= LINES) {
    const lines: DiffLine[] = [];
    const start = old;
    const newStart = next;
    for (let i = 0; i < 3; i++) lines.push({ kind: "context", text: sentence(10), old: old++, new: next++ });
    const pair = [sentence(12), sentence(12)];
    for (const text of pair) lines.push({ kind: "removed", text, old: old++, new: null });
    for (const text of pair) lines.push({ kind: "added", text: text.replace(/\S+$/, "changed"), old: null, new: next++ });
    for (let i = 0; i < 3; i++) lines.push({ kind: "context", text: sentence(10), old: old++, new: next++ });
    hunks.push({ oldStart: start, oldLines: 8, newStart, newLines: 8, lines });
    total += lines.length;
    old += 20;
    next += 20;
  }
  return { path: "thesis.tex", binary: false, truncated: false, hunks };
}

const frame = () => new Promise<number>((resolve) => requestAnimationFrame((time) => resolve(time)));
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

declare global {
  interface Window {
    runDiffViewBench(): Promise<unknown>;
    runChangesDialogBench(): Promise<{ dialogPaint: number }>;
  }
}

window.runDiffViewBench = async () => {
  const host = document.getElementById("host")!;
  const lines = makeDiff().hunks.reduce((sum, hunk) => sum + hunk.lines.length, 0);
  // Untimed warm-up of the row code.
  diffRows(makeDiff());
  const rowTimes: number[] = [];
  let marked = 0;
  for (let run = 0; run < 5; run++) {
    const diff = makeDiff();
    const start = performance.now();
    const rows = diffRows(diff);
    rowTimes.push(performance.now() - start);
    marked = rows.filter((row) => row.kind !== "gap" && row.segments !== null).length;
  }

  const paints: number[] = [];
  let root = createRoot(host);
  for (let run = 0; run < 4; run++) {
    root.unmount();
    root = createRoot(host);
    await frame();
    const diff = makeDiff();
    const start = performance.now();
    flushSync(() => root.render(createElement(DiffView, { diff, label: "Changes in thesis.tex", empty: "" })));
    await frame();
    await new Promise((resolve) => setTimeout(resolve, 0));
    // The first run warms the code up; the others count.
    if (run > 0) paints.push(performance.now() - start);
  }

  const scrollFrames = async (view: HTMLElement) => {
    const gaps: number[] = [];
    let last = await frame();
    for (let i = 0; i < 240; i++) {
      view.scrollTop += 400;
      const now = await frame();
      gaps.push(now - last);
      last = now;
    }
    return { median: median(gaps), p95: [...gaps].sort((x, y) => x - y)[Math.floor(gaps.length * 0.95)]!, scrolled: view.scrollTop, height: view.scrollHeight };
  };
  const scroll = await scrollFrames(host.querySelector(".diff-view") as HTMLElement);
  root.unmount();

  // The floor: the same lines as plain text rows in a plain scrolling box, scrolled alike.
  const plain = document.createElement("div");
  plain.style.cssText = "flex: 1 1 auto; min-height: 0; overflow: auto; font: 12px/1.6 monospace; white-space: pre-wrap";
  const text: string[] = [];
  for (const hunk of makeDiff().hunks) for (const line of hunk.lines) text.push(line.text);
  for (const line of text) {
    const row = document.createElement("div");
    row.textContent = line;
    plain.append(row);
  }
  host.append(plain);
  await frame();
  const floor = await scrollFrames(plain);
  plain.remove();
  return {
    lines,
    marked,
    rows: median(rowTimes),
    firstPaint: median(paints),
    scroll,
    floor,
  };
};

// The changes dialog around the same record: from opening to the first frame with rows.
window.runChangesDialogBench = async () => {
  const host = document.getElementById("host")!;
  let root = createRoot(host);
  const dialogPaints: number[] = [];
  for (let run = 0; run < 4; run++) {
    root.unmount();
    root = createRoot(host);
    await frame();
    const provider = { terms: gitTerms, diff: async () => makeDiff() } as unknown as SyncProvider;
    const change = { path: "thesis.tex", oldPath: null, kind: "modified" as const };
    const start = performance.now();
    flushSync(() =>
      root.render(
        createElement(ChangesDialog, {
          provider,
          changes: [change],
          excluded: new Set<string>(),
          initial: "thesis.tex",
          busy: false,
          host: { canOpen: () => true, openFile: () => undefined, discard: async () => false },
          onToggle: () => undefined,
          onClose: () => undefined,
        }),
      ),
    );
    while (!host.querySelector(".git-dialog .diff-rows")) await new Promise((resolve) => setTimeout(resolve, 0));
    await frame();
    if (run > 0) dialogPaints.push(performance.now() - start);
  }
  root.unmount();
  return { dialogPaint: median(dialogPaints) };

};
