// The starter projects of the layout presets, and the guide, build with latexmk. Fixed presets
// whose class isn't installed are reported and skipped. With --pictures, page 1 of each
// preset's starter becomes the picture on its card in the presets dialog.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.join(here, "../../apps/desktop/ui");
const { createServer } = await import(pathToFileURL(path.join(ui, "node_modules/vite/dist/node/index.js")).href);
const server = await createServer({ root: ui, configFile: false, logLevel: "error", appType: "custom", server: { middlewareMode: true }, optimizeDeps: { noDiscovery: true } });
const catalogue = await server.ssrLoadModule("/src/layout/index.ts");
const guide = await server.ssrLoadModule("/src/templates/guide/guide.ts");
await server.close();

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "vask-starters-"));
const installed = (file) => spawnSync("kpsewhich", [file], { encoding: "utf8" }).stdout.trim() !== "";
const meta = {
  title: "A Starter",
  authors: [
    { name: "Ada Lovelace", affiliation: "Analytical Society", email: "ada@example.org", country: "United Kingdom" },
    { name: "Bo Li", affiliation: "Rod Institute", email: "", country: "China" },
  ],
  date: "",
  abstract: "One sentence of abstract.",
  keywords: ["heat", "rods"],
};

function write(folder, files) {
  for (const file of files) {
    const target = path.join(folder, file.path);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.writeFileSync(target, file.bytes ? Buffer.from(file.bytes) : file.contents);
  }
}

function build(name, files) {
  const folder = path.join(scratch, name);
  write(folder, files);
  const run = spawnSync("latexmk", ["-pdf", "-interaction=nonstopmode", "-halt-on-error", "main.tex"], { cwd: folder, encoding: "utf8", timeout: 240_000 });
  const ok = run.status === 0 && fs.existsSync(path.join(folder, "main.pdf"));
  if (!ok) console.error(`${name}: latexmk failed\n${(run.stdout ?? "").split("\n").filter((line) => line.startsWith("!")).join("\n")}`);
  console.log(`${ok ? "ok  " : "FAIL"} ${name}`);
  return ok;
}

const pictures = process.argv.includes("--pictures") ? path.join(ui, "src/templates/pictures") : null;

function picture(name) {
  const pdf = path.join(scratch, name, "main.pdf");
  execFileSync("pdftoppm", ["-png", "-f", "1", "-l", "1", "-scale-to-x", "168", "-scale-to-y", "-1", "-singlefile", pdf, path.join(pictures, name)]);
}

const CLASS_FILES = { ieee: "IEEEtran.cls", acm: "acmart.cls", lncs: "llncs.cls", elsevier: "elsarticle.cls" };
let failed = 0;
for (const layout of catalogue.layouts) {
  const needed = CLASS_FILES[layout.id];
  if (needed && !installed(needed)) {
    console.log(`skip ${layout.id}: ${needed} isn't installed`);
    continue;
  }
  for (const bibliography of [true, false]) {
    const name = `${layout.id}${bibliography ? "" : "-plain"}`;
    if (!build(name, catalogue.starterFiles(layout, {}, meta, { bibliography }))) failed++;
    else if (pictures && bibliography) picture(name);
  }
}
const article = catalogue.layoutOf("article");
for (const [name, values] of [
  ["article-biblatex", { citations: "apa", margins: "custom", spacing: "onehalf", numbering: "none", links: "red", size: "13" }],
  ["book-spaced", { margins: "wide", spacing: "double", paragraphs: "spaced", numbering: "chapters", size: "12" }],
]) {
  const layout = name.startsWith("book") ? catalogue.layoutOf("book") : article;
  if (!build(name, catalogue.starterFiles(layout, values, meta, { bibliography: true }))) failed++;
}
if (!build("guide", guide.guideFiles())) failed++;
if (failed === 0) fs.rmSync(scratch, { recursive: true, force: true });
else console.error(`kept ${scratch}`);
process.exit(failed === 0 ? 0 : 1);
