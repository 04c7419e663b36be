// The editor grammar on generated documents that use every pattern of real documents it once
// marked as errors (environments opened in macro bodies, column types with "$", short
// verbatim, verbatim environments the document defines, \string names, addresses with "%"
// and "$", \end{document} in a conditional). What the patterns may cost is measured against
// floors of the same size parsed in the same run:
// - the patterns against ordinary markup of the same size, without them;
// - plain prose in a document that defines short verbatim characters and verbatim
//   environments, against the same prose with the defining commands renamed: reading text
//   under the definitions must cost nothing.
// Both targets: at most 1.1 times the floor, per byte; the patterns' cost per node is printed
// beside it (their verbatim material is a long node). Prose against markup is printed too, but
// has no target: prose is one Text token per paragraph, markup a token every few characters,
// and any LR grammar pays per token.
// Last, the grammar against itself before its latest change (or the revision in
// REALDOCS_BASE), alternated on the same 9 MB of patterns and of markup: at most 1.1 times.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.join(here, "../../apps/desktop/ui");
const { createServer } = await import(pathToFileURL(path.join(ui, "node_modules/vite/dist/node/index.js")).href);
const { lezer } = await import(pathToFileURL(path.join(ui, "node_modules/@lezer/generator/dist/rollup-plugin-lezer.js")).href);
const server = await createServer({
  root: ui,
  configFile: false,
  plugins: [lezer()],
  logLevel: "error",
  appType: "custom",
  server: { middlewareMode: true },
  optimizeDeps: { noDiscovery: true },
});
const { latexParser } = await server.ssrLoadModule("/src/editor/grammar/language.ts");

// The grammar folder of the base revision, copied beside the current one so that it resolves
// the same packages.
const grammarFolder = "apps/desktop/ui/src/editor/grammar";
const top = path.join(here, "../..");
const git = (...args) => execFileSync("git", ["-C", top, ...args], { encoding: "utf8" }).trim();
const base =
  process.env.REALDOCS_BASE || git("log", "-1", "--format=%H", "--", grammarFolder) + "~";
const baseName = git("rev-parse", "--short", base);
const baseFolder = path.join(ui, "src/editor/.realdocs-base");
fs.rmSync(baseFolder, { recursive: true, force: true });
fs.mkdirSync(baseFolder);
for (const name of git("ls-tree", "--name-only", base, `${grammarFolder}/`).split("\n")) {
  const file = path.basename(name);
  if (!/\.(?:ts|grammar)$/.test(file) || /\.test\.ts$/.test(file)) continue;
  fs.writeFileSync(path.join(baseFolder, file), git("show", `${base}:${name}`) + "\n");
}
let baseParser;
try {
  ({ latexParser: baseParser } = await server.ssrLoadModule("/src/editor/.realdocs-base/language.ts"));
} finally {
  fs.rmSync(baseFolder, { recursive: true, force: true });
}

const fixture = fs.readFileSync(path.join(ui, "src/editor/grammar/fixtures/realdocs.tex"), "utf8");
const begin = fixture.indexOf("\\begin{document}");
const preamble = fixture.slice(0, begin);
// The same preamble with every command that defines how text is read renamed: the same tokens,
// nothing defined.
const definitions = /^\\(?:MakeShortVerb|DefineVerbatimEnvironment|lstnewenvironment|newenvironment(?=\{literal\}))/gm;
const plainPreamble = preamble.replace(definitions, (name) => name.slice(0, -1) + "x");
if (plainPreamble === preamble) throw new Error("the fixture's preamble defines nothing to rename");
const body = fixture.slice(begin + "\\begin{document}".length, fixture.lastIndexOf("\\ifdraft"));
// Ordinary markup of about the same density, without any of the patterns.
const markup =
  "\\section{Results} The \\emph{second} method agrees with $x^2 + y_1$ within \\cite{key} and\n" +
  "\\begin{itemize}\n\\item the {first} run, \\textbf{see} \\ref{sec:a};\n\\item the second & third.\n\\end{itemize}\n" +
  "\\begin{tabular}{lc}a & b \\\\ c & d\\end{tabular} % a note\n\n";
const prose =
  "The results of the second method agree with the first one within the error of the data, and the\n" +
  "measurements of the later runs show the same trend over the whole range of the parameters.\n\n";

function document(head, block, size) {
  const parts = [head, "\\begin{document}\n"];
  let length = parts[0].length + parts[1].length;
  while (length < size) {
    parts.push(block);
    length += block.length;
  }
  parts.push("\\ifdraft\n\\end{document}\n\\fi\n\\end{document}\n");
  return parts.join("");
}

// Time per parse over a batch of `count` parses.
function timeParses(text, count, parser = latexParser) {
  const start = performance.now();
  for (let i = 0; i < count; i++) parser.parse(text);
  return (performance.now() - start) / count;
}

const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];

function nodeCount(text) {
  let nodes = 0;
  latexParser.parse(text).iterate({ enter: () => void nodes++ });
  return nodes;
}

const verdict = (ratio) => (ratio <= 1.1 ? "met" : "NOT met");
for (const size of [200_000, 2_000_000]) {
  const docs = {
    patterns: document(preamble, body, size),
    markup: document(preamble, markup, size),
    prose: document(preamble, prose, size),
    plainProse: document(plainPreamble, prose, size),
  };
  const runs = size > 1_000_000 ? 11 : 21;
  // Each timed in batches of at least 50 ms, so that collections of garbage fall on every
  // document alike, in a shuffled order per run, so that no document always follows the one
  // that leaves the most garbage, and load on the machine meets each alike.
  const names = Object.keys(docs);
  const batch = Object.fromEntries(
    names.map((name) => [name, Math.max(1, Math.ceil(50 / median([1, 2, 3].map(() => timeParses(docs[name], 1)))))]),
  );
  const times = Object.fromEntries(names.map((name) => [name, []]));
  let seed = 1;
  const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
  for (let run = 0; run < runs; run++) {
    const order = [...names];
    for (let i = order.length - 1; i > 0; i--) {
      const j = Math.floor(random() * (i + 1));
      [order[i], order[j]] = [order[j], order[i]];
    }
    for (const name of order) times[name].push(timeParses(docs[name], batch[name]));
  }
  const time = Object.fromEntries(names.map((name) => [name, median(times[name])]));
  const chars = String(docs.patterns.length).padStart(8);
  const patterns = time.patterns / time.markup;
  const nodes = { patterns: nodeCount(docs.patterns), markup: nodeCount(docs.markup) };
  const perNode = time.patterns / nodes.patterns / (time.markup / nodes.markup);
  const perKiB = (name) => Math.round((nodes[name] * 1024) / docs[name].length);
  console.log(
    `realdocs grammar ${chars} chars: patterns ${time.patterns.toFixed(1)} ms, ordinary markup ${time.markup.toFixed(1)} ms; ` +
      `patterns against markup ${patterns.toFixed(2)} (target <= 1.1) ${verdict(patterns)}; ` +
      `per node ${perNode.toFixed(2)} (${perKiB("patterns")} and ${perKiB("markup")} nodes per KiB)`,
  );
  const underDefinitions = time.prose / time.plainProse;
  console.log(
    `realdocs grammar ${chars} chars: prose under the definitions ${time.prose.toFixed(2)} ms, without them ` +
      `${time.plainProse.toFixed(2)} ms; prose under the definitions ${underDefinitions.toFixed(2)} (target <= 1.1) ${verdict(underDefinitions)}`,
  );
  console.log(
    `realdocs grammar ${chars} chars: patterns against plain prose per byte ${(time.patterns / time.plainProse).toFixed(1)}x, ` +
      `ordinary markup against plain prose ${(time.markup / time.plainProse).toFixed(1)}x (token density; no target)`,
  );
}
// The same 9 MB parsed by the base grammar and this one in turn, the first of each pair
// alternating, one parse per sample.
for (const [name, block] of [["patterns", body], ["markup", markup]]) {
  const text = document(preamble, block, 9_000_000);
  const times = { base: [], current: [] };
  for (let run = 0; run < 9; run++) {
    const pair = run % 2 === 0 ? ["base", "current"] : ["current", "base"];
    for (const which of pair) times[which].push(timeParses(text, 1, which === "base" ? baseParser : latexParser));
  }
  const ratio = median(times.current) / median(times.base);
  console.log(
    `realdocs grammar ${String(text.length).padStart(8)} chars of ${name}: this grammar ${median(times.current).toFixed(0)} ms, ` +
      `the grammar of ${baseName} ${median(times.base).toFixed(0)} ms; against it ${ratio.toFixed(2)} (target <= 1.1) ${verdict(ratio)}`,
  );
}
await server.close();
