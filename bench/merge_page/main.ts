// The merge benchmark page: runs the front end's three-way merge on texts the driver hands
// over and answers the median time and the number of conflicts.
import { mergeVersions } from "../../apps/desktop/ui/src/git/merge/merge";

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
