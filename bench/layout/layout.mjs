// The layout writer on a generated 5,000-line main file: applyLayout, checkLayout and
// documentCitationStyle (medians of repeated runs), against a floor measured in the same run:
// one pass of the writer's comment scanner over the same text.
// Targets: applyLayout <= 15 ms, checkLayout <= 10 ms, documentCitationStyle <= 5 ms.
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.join(here, "../../apps/desktop/ui");
const { createServer } = await import(pathToFileURL(path.join(ui, "node_modules/vite/dist/node/index.js")).href);
const server = await createServer({ root: ui, configFile: false, logLevel: "error", appType: "custom", server: { middlewareMode: true }, optimizeDeps: { noDiscovery: true } });
const catalogue = await server.ssrLoadModule("/src/layout/index.ts");
const tex = await server.ssrLoadModule("/src/layout/tex.ts");
await server.close();

// A laid-out paper: preamble of its own, sections with math, citations, comments and figures.
const body = [];
for (let i = 0; body.length < 4985; i++) {
  body.push(`\\section{Part ${i}}`, `Text of part ${i} cites \\citet{key${i}} and \\cite[p.~${i}]{other${i}}. % a note on ${i}`);
  body.push("\\begin{equation}", `  u_${i} = \\frac{\\partial^2 u}{\\partial x^2} + ${i}`, "\\end{equation}");
  body.push(`\\begin{figure}\\includegraphics{fig${i}.png}\\caption{Figure ${i}}\\end{figure}`, "");
}
const plain = [
  "\\documentclass[11pt]{article}",
  "\\usepackage{booktabs,tikz}",
  "\\usepackage[utf8]{inputenc}",
  "\\title{A Long Paper}",
  "\\author{Ada \\\\ North \\\\ \\texttt{ada@n.org} \\and Bo}",
  "\\begin{document}",
  "\\maketitle",
  ...body,
  "\\bibliographystyle{plain}",
  "\\bibliography{refs}",
  "\\end{document}",
  "",
].join("\n");
const article = catalogue.layoutOf("article");
const source = catalogue.applyLayout(plain, article, { citations: "apa" }, null, ["refs.bib"]).text;
const lines = source.split("\n").length;

function median(run, times = 41) {
  for (let i = 0; i < 5; i++) run();
  const samples = [];
  for (let i = 0; i < times; i++) {
    const start = performance.now();
    run();
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)];
}

const floor = median(() => tex.maskComments(source));
const apply = median(() => catalogue.applyLayout(source, article, { citations: "apa", links: "blue" }, null, ["refs.bib"]));
const check = median(() => catalogue.checkLayout(source, article, { citations: "apa" }, { biber: false, bibFiles: ["refs.bib"] }, null));
const style = median(() => catalogue.documentCitationStyle(source));
const ratio = (value) => (value / floor).toFixed(1);
console.log(`layout: ${lines.toLocaleString("en-US")}-line main file, one comment-scanner pass ${floor.toFixed(2)} ms (floor)`);
console.log(`layout: applyLayout median ${ratio(apply)}x the floor, ${apply.toFixed(2)} ms (target <= 15 ms)`);
console.log(`layout: checkLayout median ${ratio(check)}x the floor, ${check.toFixed(2)} ms (target <= 10 ms)`);
console.log(`layout: documentCitationStyle median ${ratio(style)}x the floor, ${style.toFixed(2)} ms (target <= 5 ms)`);
