// The editor grammar on generated documents that use every pattern of real documents it once
// marked as errors (environments opened in macro bodies, column types with "$", short
// verbatim, verbatim environments the document defines, \string names, addresses with "%"
// and "$", \end{document} in a conditional), against plain prose of the same length.
// Target: at most 1.1 times the prose's parse time.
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

const fixture = fs.readFileSync(path.join(ui, "src/editor/grammar/fixtures/realdocs.tex"), "utf8");
const begin = fixture.indexOf("\\begin{document}");
const preamble = fixture.slice(0, begin);
const body = fixture.slice(begin + "\\begin{document}".length, fixture.lastIndexOf("\\ifdraft"));
// Ordinary markup of about the same density, without any of the patterns: what the patterns
// themselves cost.
const markup =
  "\\section{Results} The \\emph{second} method agrees with $x^2 + y_1$ within \\cite{key} and\n" +
  "\\begin{itemize}\n\\item the {first} run, \\textbf{see} \\ref{sec:a};\n\\item the second & third.\n\\end{itemize}\n" +
  "\\begin{tabular}{lc}a & b \\\\ c & d\\end{tabular} % a note\n\n";
const prose =
  "The results of the second method agree with the first one within the error of the data, and the\n" +
  "measurements of the later runs show the same trend over the whole range of the parameters.\n\n";

function document(block, size) {
  const parts = [preamble, "\\begin{document}\n"];
  let length = parts[0].length + parts[1].length;
  while (length < size) {
    parts.push(block);
    length += block.length;
  }
  parts.push("\\ifdraft\n\\end{document}\n\\fi\n\\end{document}\n");
  return parts.join("");
}

function median(text, runs) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    latexParser.parse(text);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

for (const size of [200_000, 2_000_000]) {
  const patterns = document(body, size);
  const plain = document(prose, patterns.length - preamble.length - 60);
  const ordinary = document(markup, patterns.length - preamble.length - 60);
  const runs = size > 1_000_000 ? 9 : 31;
  // Both warmed before timing, then timed alternately so load on the machine meets both.
  median(patterns, 3);
  median(plain, 3);
  median(ordinary, 3);
  let patternTime = 0;
  let plainTime = 0;
  let ordinaryTime = 0;
  for (let round = 0; round < 3; round++) {
    patternTime += median(patterns, runs);
    plainTime += median(plain, runs);
    ordinaryTime += median(ordinary, runs);
  }
  const ratio = patternTime / plainTime;
  console.log(
    `realdocs grammar ${String(patterns.length).padStart(8)} chars  patterns ${(patternTime / 3).toFixed(1).padStart(7)} ms  prose ${(plainTime / 3).toFixed(1).padStart(7)} ms  ratio ${ratio.toFixed(2)} (target ≤ 1.10) ${ratio <= 1.1 ? "met" : "not met"}` +
      `;  ordinary markup ${(ordinaryTime / 3).toFixed(1)} ms, patterns/markup ${(patternTime / ordinaryTime).toFixed(2)}`,
  );
}
await server.close();
