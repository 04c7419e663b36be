// Find in project over a generated project of 500 files of 2,000 lines each, searched in the
// slices the panel uses. A timer that stands in for keystrokes fires every 16 ms meanwhile;
// its delay is how long typing would wait.
// Targets: first results under 100 ms, all results under 500 ms, keystroke delay p95 under 16 ms.
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.join(here, "../apps/desktop/ui");
const { createServer } = await import(pathToFileURL(path.join(ui, "node_modules/vite/dist/node/index.js")).href);
const server = await createServer({
  root: ui,
  configFile: false,
  logLevel: "error",
  appType: "custom",
  server: { middlewareMode: true },
  optimizeDeps: { noDiscovery: true },
});
const search = await server.ssrLoadModule("/src/search/projectSearch.ts");

const WORDS = ["alpha", "beta", "gamma", "delta", "theorem", "lemma", "proof", "results", "method", "data"];
const files = [];
for (let f = 0; f < 500; f++) {
  const lines = [];
  for (let l = 0; l < 2000; l++) {
    const word = WORDS[(l * 7 + f) % WORDS.length];
    // "convergence" once per file, near its end: every file must be searched to the end.
    lines.push(l === 1990 ? `We prove convergence of the ${word} scheme.` : `Line ${l}: the ${word} of ${WORDS[(l * 3) % WORDS.length]} is shown in \\cref{eq:${l}}.`);
  }
  files.push({ path: `chapters/part${f}.tex`, text: lines.join("\n") });
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? 0;
};

async function measure(label, query) {
  const delays = [];
  let expected = performance.now() + 16;
  const keys = setInterval(() => {
    const now = performance.now();
    delays.push(Math.max(0, now - expected));
    expected = now + 16;
  }, 16);
  const start = performance.now();
  let first = null;
  const done = await new Promise((resolve) => {
    search.searchInSlices(
      search.searchSteps(files, { search: query, replace: "", caseSensitive: false, wholeWord: false, regexp: false, ...label.options }),
      search.SLICE_MS,
      () => (first ??= performance.now() - start),
      (result) => resolve({ result, all: performance.now() - start }),
    );
  });
  clearInterval(keys);
  first ??= done.all;
  console.log(
    `find ${label.name.padEnd(26)} ${String(done.result.total).padStart(5)} matches  first ${first.toFixed(1).padStart(6)} ms  all ${done.all.toFixed(1).padStart(6)} ms  keystroke delay p95 ${percentile(delays, 95).toFixed(1)} ms, max ${Math.max(0, ...delays).toFixed(1)} ms`,
  );
}

await measure({ name: "one word per file", options: {} }, "convergence");
await measure({ name: "whole word, case", options: { wholeWord: true, caseSensitive: true } }, "convergence");
await measure({ name: "pattern", options: { regexp: true } }, "conv\\w+ce of");
await measure({ name: "nowhere", options: {} }, "zebra");
await measure({ name: "everywhere (capped)", options: {} }, "theorem");
await server.close();
