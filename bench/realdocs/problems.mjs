// Problems with a file: the log of a build typeset by a kept-warm engine against the last plain
// build of the same project, read by the front end's own problem assembly. Target: the warm
// build names as many problems' files as the plain one (ratio 1.00).
//   node problems.mjs <project folder> <plain.json> <warm.json>
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.join(here, "../../apps/desktop/ui");
const { createServer } = await import(pathToFileURL(path.join(ui, "node_modules/vite/dist/node/index.js")).href);
const server = await createServer({
  root: ui,
  configFile: false,
  logLevel: "error",
  appType: "custom",
  server: { middlewareMode: true },
  optimizeDeps: { noDiscovery: true },
});
const { assembleProblems } = await server.ssrLoadModule("/src/build/problems.ts");
const { makeLogPathContext } = await server.ssrLoadModule("/src/build/logPath.ts");
await server.close();

const [project, plainFile, warmFile] = process.argv.slice(2);
const projectFiles = new Set(fs.readdirSync(project).filter((name) => name.endsWith(".tex")));
function withFile(file) {
  const result = JSON.parse(fs.readFileSync(file, "utf8"));
  const context = makeLogPathContext(project, result.shadowDir, "main.tex", result.aliases);
  const problems = assembleProblems(result, { context, projectFiles, bufferTexts: [], engine: "pdflatex" });
  return { warm: result.warm, all: problems.length, filed: problems.filter((p) => p.file !== null).length };
}
const plain = withFile(plainFile);
const warm = withFile(warmFile);
if (plain.warm || !warm.warm) throw new Error("the builds aren't one plain and one warm build");
const ratio = plain.filed === 0 ? 1 : warm.filed / plain.filed;
console.log(`realdocs problems with a file: warm build ${warm.filed} of ${warm.all}, plain build ${plain.filed} of ${plain.all}`);
console.log(`realdocs warm/plain problems with a file: ${ratio.toFixed(2)} (target 1.00)`);
console.log(`summary: realdocs warm/plain problems with a file | = 1.00 | ${ratio.toFixed(2)} | ${ratio === 1 ? "met" : "NOT met"}`);
