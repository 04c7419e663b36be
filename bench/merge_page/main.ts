// The merge benchmark page: runs the front end's three-way merge on texts the driver hands
// over and answers the median time and the number of conflicts.
import { mergeVersions } from "../../apps/desktop/ui/src/git/merge/merge";
import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { ConflictView } from "../../apps/desktop/ui/src/git/dialogs/ConflictView";
import type { SyncProvider } from "../../apps/desktop/ui/src/git/provider";
import { gitTerms } from "../../apps/desktop/ui/src/git/terms";
import type { GitConflict } from "../../apps/desktop/ui/src/git/types";
import "../../apps/desktop/ui/src/styles/base.css";

declare global {
  interface Window {
    runMerge(base: string | null, ours: string, theirs: string, runs: number, warm?: boolean): { median: number; times: number[]; conflicts: number; chunks: number };
  }
}

window.runMerge = (base, ours, theirs, runs, warm = true) => {
  const times: number[] = [];
  let result = warm ? mergeVersions(base, ours, theirs) : null;
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    result = mergeVersions(base, ours, theirs);
    times.push(performance.now() - start);
  }
  const sorted = [...times].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)]!, times, conflicts: result!.conflicts, chunks: result!.chunks.length };
};

// The conflict view on the same texts: from the conflict's answer to the first card holding
// the focus, then each choice from its key to the next frame.

declare global {
  interface Window {
    runConflictView(base: string, ours: string, theirs: string, runs: number): Promise<{ firstCard: number[]; choices: number[]; commits: number[]; idle: number[]; repaints: number[]; conflicts: number }>;
  }
}

const frame = () => new Promise<number>((resolve) => requestAnimationFrame((time) => resolve(time)));
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

window.runConflictView = async (base, ours, theirs, runs) => {
  const host = document.body.appendChild(document.createElement("div"));
  const firstCard: number[] = [];
  const choices: number[] = [];
  const commits: number[] = [];
  const repaints: number[] = [];
  let conflicts = 0;
  for (let run = 0; run < runs; run++) {
    const root = createRoot(host);
    let answer: (conflict: GitConflict) => void = () => undefined;
    const provider = { terms: gitTerms, conflict: () => new Promise<GitConflict>((resolve) => (answer = resolve)) } as unknown as SyncProvider;
    const noop = async () => undefined;
    flushSync(() =>
      root.render(
        createElement(ConflictView, { provider, path: "thesis.tex", oursName: "main", theirsName: "feature", host: { applyMerge: noop, resolveSide: noop }, onClose: () => undefined, onDone: () => undefined }),
      ),
    );
    await frame();
    const start = performance.now();
    answer({ path: "thesis.tex", kind: "text", base, ours, theirs, working: null, incoming: null });
    while (!document.activeElement?.classList.contains("git-card")) await tick();
    await frame();
    firstCard.push(performance.now() - start);
    conflicts = document.querySelectorAll(".git-card").length;
    for (let i = 1; i <= Math.min(5, conflicts); i++) {
      const at = performance.now();
      window.dispatchEvent(new KeyboardEvent("keydown", { key: String(1 + (i % 4)) }));
      while (!(document.querySelector(".git-conflict-head")?.textContent ?? "").includes(`${i} of ${conflicts} resolved`)) await tick();
      commits.push(performance.now() - at);
      await frame();
      choices.push(performance.now() - at);
    }
    // A second floor: the header's text changed by hand, to the next frame, with the view shown.
    const head = document.querySelector(".git-conflict-head .git-muted") as HTMLElement;
    for (let i = 0; i < 5; i++) {
      const at = performance.now();
      head.textContent = `${i} changed by hand`;
      await tick();
      await frame();
      repaints.push(performance.now() - at);
    }
    root.unmount();
  }
  host.remove();
  // The floor: a key press that changes nothing, to the next frame, on the same page.
  const idle: number[] = [];
  for (let i = 0; i < 10; i++) {
    const at = performance.now();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "x" }));
    await tick();
    await frame();
    idle.push(performance.now() - at);
  }
  return { firstCard, choices, commits, idle, repaints, conflicts };
};
