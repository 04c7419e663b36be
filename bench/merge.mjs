// Measures the front end's three-way merge in the real webview against `git merge-file -p`
// on the same files in the same run: a 20,000-line base with 200 scattered edits per side,
// 20 of them on the same lines. Target: median at most 6x git's, with the same 20 conflicts.
// Then two unrelated sides: target at most 400 ms and at most 100 MB more peak memory of
// the web process.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { loadModule, modules, runPageBench } from "./page_bench.mjs";

const { default: react } = await loadModule("@vitejs/plugin-react/dist/index.js");

const LINES = 20000;
const RUNS = 15;

// A small fixed generator, so every run merges the same texts.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function words(next, count) {
  const pool = ["theorem", "lemma", "proof", "we", "show", "that", "the", "bound", "holds", "for", "all", "n", "and", "\\cite{key}", "$x^2$", "section"];
  return Array.from({ length: count }, () => pool[Math.floor(next() * pool.length)]).join(" ");
}

const next = random(42);
const base = Array.from({ length: LINES }, (_, i) => `${i}: ${words(next, 8)}`);
// 380 places 50 lines apart, in shuffled order: 20 edited by both sides, 180 by each alone.
const places = Array.from({ length: 380 }, (_, k) => 50 * k + 7);
for (let i = places.length - 1; i > 0; i--) {
  const j = Math.floor(next() * (i + 1));
  [places[i], places[j]] = [places[j], places[i]];
}
const both = places.slice(0, 20);
const oursOnly = places.slice(20, 200);
const theirsOnly = places.slice(200, 380);
const edit = (at, side) => {
  const lines = [...base];
  for (const i of at) lines[i] = `${lines[i]} (${side} edit)`;
  return lines.join("\n") + "\n";
};
const baseText = base.join("\n") + "\n";
const oursText = edit([...both, ...oursOnly], "our");
const theirsText = edit([...both, ...theirsOnly], "their");

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "vask-merge-"));
const files = { base: path.join(scratch, "base.tex"), ours: path.join(scratch, "ours.tex"), theirs: path.join(scratch, "theirs.tex") };
fs.writeFileSync(files.base, baseText);
fs.writeFileSync(files.ours, oursText);
fs.writeFileSync(files.theirs, theirsText);

function gitMerge() {
  const start = process.hrtime.bigint();
  const run = spawnSync("git", ["merge-file", "-p", files.ours, files.base, files.theirs], { encoding: "utf8", maxBuffer: 64 * 1024 * 1024 });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  return { ms, conflicts: (run.stdout.match(/^<{7}( |$)/gm) ?? []).length };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The page's web processes: WebKitWebProcess below the driver.
function webProcesses(driver) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // gone
    }
  }
  const queue = [driver.pid];
  const found = [];
  while (queue.length) {
    for (const pid of children.get(queue.shift()) ?? []) {
      queue.push(pid);
      try {
        if (fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("WebKitWebProcess")) found.push(pid);
      } catch {
        // gone
      }
    }
  }
  return found;
}

// The resident memory of those processes together, in bytes.
function residentBytes(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const rss = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
      if (rss) total += Number(rss[1]) * 1024;
    } catch {
      // gone
    }
  }
  return total;
}

try {
  execFileSync("git", ["--version"], { stdio: "ignore" });
  gitMerge();
  const gitRuns = Array.from({ length: RUNS }, gitMerge);
  const gitMedian = median(gitRuns.map((run) => run.ms));
  const gitConflicts = gitRuns[0].conflicts;

  await runPageBench({
    page: "merge_page",
    isolated: true,
    vite: {
      plugins: [react()],
      resolve: { alias: [{ find: /^(react|react-dom)(\/.*)?$/, replacement: path.join(modules, "$1$2") }] },
    },
    run: async (client, _base, driver) => {
      await client.waitFor("return typeof window.runMerge === 'function';");
      const merged = await client.execute(`return window.runMerge(...arguments);`, baseText, oursText, theirsText, RUNS);
      if (!merged.ok) throw new Error(JSON.stringify(merged.error));
      const { median: ours, conflicts } = merged.value;
      const ratio = ours / gitMedian;
      console.log(`merge: 20,000 lines, 200 edits per side: mergeVersions median ${ours.toFixed(1)} ms, git merge-file -p ${gitMedian.toFixed(1)} ms, ratio ${ratio.toFixed(2)}x (target <= 6x)`);
      console.log(`merge: conflicts ${conflicts}, git ${gitConflicts} (target: the same 20)`);

      // The conflict view on the same conflict; the merge itself is the floor of its first card.
      const view = await client.execute(`return await window.runConflictView(...arguments);`, baseText, oursText, theirsText, 5);
      if (!view.ok) throw new Error(JSON.stringify(view.error));
      const first = median(view.value.firstCard.slice(1));
      const choice = median(view.value.choices);
      const slowestChoice = Math.max(...view.value.choices);
      console.log(
        `merge: conflict view, ${view.value.conflicts} cards: first card focused ${first.toFixed(0)} ms after the answer (target <= 500 ms; ${(first / ours).toFixed(1)}x the merge alone)`,
      );
      console.log(
        `merge: conflict view choice to next frame: median ${choice.toFixed(1)} ms, slowest ${slowestChoice.toFixed(1)} ms (target <= 50 ms); drawn after ${median(view.value.commits).toFixed(1)} ms; an idle key to the next frame (floor) ${median(view.value.idle).toFixed(1)} ms, ratio ${(choice / median(view.value.idle)).toFixed(2)}x; the header's text changed by hand to the next frame ${median(view.value.repaints).toFixed(1)} ms, ratio ${(choice / median(view.value.repaints)).toFixed(2)}x`,
      );

      // Unrelated sides: lines of their own, where the line counts alone show the search can't
      // succeed; and lines shuffled from one small set, where the search runs until its trace
      // reaches its bound.
      const other = random(7);
      const own = () => Array.from({ length: LINES }, (_, i) => `${i} ${words(other, 8)} ${other()}`).join("\n") + "\n";
      const pool = Array.from({ length: 50 }, (_, i) => `\\item ${words(other, 6)} ${i}`);
      const shuffled = () => Array.from({ length: LINES }, () => pool[Math.floor(other() * pool.length)]).join("\n") + "\n";
      for (const [name, make] of [["with lines of their own", own], ["shuffled from the same 50 lines", shuffled]]) {
        const [a, b, c] = [make(), make(), make()];
        // The page's memory is read while it merges; the texts reach it first.
        await client.execute(`window.benchTexts = [arguments[0], arguments[1], arguments[2]];`, a, b, c);
        // One merge per call, three calls: the slowest answer and the largest growth count.
        const pids = webProcesses(driver);
        let slowest = 0;
        let grown = 0;
        let chunks = 0;
        for (let run = 0; run < 3; run++) {
          const before = residentBytes(pids);
          let peak = before;
          const sampler = setInterval(() => (peak = Math.max(peak, residentBytes(pids))), 5);
          const wide = await client.execute(`return window.runMerge(...window.benchTexts, 1, false);`);
          clearInterval(sampler);
          if (!wide.ok) throw new Error(JSON.stringify(wide.error));
          slowest = Math.max(slowest, wide.value.times[0]);
          grown = Math.max(grown, (peak - before) / (1024 * 1024));
          chunks = wide.value.chunks;
        }
        console.log(
          `merge: two unrelated 20,000-line sides ${name}: slowest ${slowest.toFixed(0)} ms (target <= 400 ms), peak memory +${grown.toFixed(0)} MB (target <= 100 MB), ${chunks} chunk(s)`,
        );
      }
    },
  });
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
