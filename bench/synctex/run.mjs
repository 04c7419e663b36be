// Indexes the SyncTeX file of a 300-page pdflatex build and times the look-ups.
// Usage: node bench/synctex/run.mjs   (needs pdflatex; the document is built once into a
// temporary folder and reused by later runs)
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const PAGES = 300;
const here = dirname(fileURLToPath(import.meta.url));
const ui = join(here, "../../apps/desktop/ui");
const work = join(tmpdir(), "vask-bench-synctex");
const synctexFile = join(work, "main.synctex.gz");

function paragraph(chapter, n) {
  return `Paragraph ${n} of chapter ${chapter} says enough to fill about four lines of the page, ` +
    `with some $x_${n}^2 + y$ mathematics and words that the engine has to break into lines, ` +
    `so that every page holds many boxes and every box several records of its source line.`;
}

function buildDocument() {
  mkdirSync(join(work, "chapters"), { recursive: true });
  const chapters = 57;
  const perChapter = 60; // paragraphs; about ten pages each
  const inputs = [];
  for (let c = 1; c <= chapters; c++) {
    const body = [`\\section{Chapter ${c}}`];
    for (let p = 1; p <= perChapter; p++) body.push(paragraph(c, p), "");
    writeFileSync(join(work, "chapters", `c${c}.tex`), body.join("\n"));
    inputs.push(`\\input{chapters/c${c}}`);
  }
  writeFileSync(join(work, "main.tex"), ["\\documentclass{article}", "\\begin{document}", ...inputs, "\\end{document}", ""].join("\n"));
  execFileSync("pdflatex", ["-interaction=nonstopmode", "-synctex=1", "main.tex"], { cwd: work, stdio: "ignore" });
}

if (!existsSync(synctexFile)) buildDocument();

const { runnerImport } = await import(pathToFileURL(join(ui, "node_modules/vite/dist/node/index.js")).href);
const load = async (file) => (await runnerImport(join(ui, "src/build", file), { root: ui, configFile: false })).module;
const { readSynctexText, SynctexIndex } = await load("synctex.ts");
const { makeLogPathContext, resolveLogPath } = await load("logPath.ts");

const bytes = new Uint8Array(readFileSync(synctexFile));
const context = makeLogPathContext(work, work, "main.tex", []);
const resolve = (path) => resolveLogPath(path, context);

let start = performance.now();
const text = await readSynctexText(bytes);
const inflateMs = performance.now() - start;

const runs = [];
let index;
for (let i = 0; i < 10; i++) {
  start = performance.now();
  index = new SynctexIndex(text, resolve);
  runs.push(performance.now() - start);
}

// Each look-up timed alone after a warm-up pass; the 99th percentile leaves out pauses of the
// garbage collector, the worst case keeps them.
const timeEach = (count, fn) => {
  for (let i = 0; i < count; i++) fn(i);
  const times = [];
  for (let i = 0; i < count; i++) {
    const one = performance.now();
    fn(i);
    times.push(performance.now() - one);
  }
  times.sort((a, b) => a - b);
  return {
    mean: times.reduce((a, b) => a + b, 0) / count,
    p99: times[Math.floor(count * 0.99)],
    worst: times[count - 1],
  };
};
const files = [...new Set(index.inputs.values())].filter((f) => f.startsWith("chapters/"));
const forward = timeEach(2000, (i) => index.forward(files[i % files.length], 1 + (i * 7) % 125));
const misses = timeEach(500, (i) => index.forward(files[i % files.length], 10_000 + i));
const inverse = timeEach(2000, (i) => index.inverse(1 + (i % index.pageCount), 100 + (i % 300), 100 + ((i * 13) % 600)));

const fmt = (ms) => `${ms.toFixed(3)} ms`;
console.log(`pages with boxes      ${index.pageCount} (target ${PAGES})`);
console.log(`synctex.gz            ${(bytes.length / 1024).toFixed(0)} KiB, ${(text.length / 1024 / 1024).toFixed(1)} MiB of text`);
// Node's web streams are written in JavaScript; the webview's are native and faster.
console.log(`decompress            ${fmt(inflateMs)}   (DecompressionStream of this Node)`);
console.log(`index (best of 10)    ${fmt(Math.min(...runs))}   target < 300 ms`);
console.log(`index (median)        ${fmt([...runs].sort((a, b) => a - b)[runs.length >> 1])}`);
console.log(`index (first run)     ${fmt(runs[0])}`);
const line = (name, t) => console.log(`${name.padEnd(22)}mean ${fmt(t.mean)}, p99 ${fmt(t.p99)}, worst ${fmt(t.worst)}   target < 1 ms`);
line("forward hit", forward);
line("forward miss (17 ln)", misses);
line("inverse", inverse);
