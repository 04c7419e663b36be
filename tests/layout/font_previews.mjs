// Renders the typeface samples shown by the font picker: one PNG per typeface, set with the
// packages the catalogue loads for it, by pdflatex and pdftoppm. A face whose packages are not
// installed is skipped (the picker then shows no image for it). Run by hand; the PNGs are
// committed in apps/desktop/ui/src/templates/fonts/. Most faces' packages come with Debian's
// texlive-fonts-extra, which building and testing don't need.
//   node tests/layout/font_previews.mjs
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.join(here, "../../apps/desktop/ui");
const { createServer } = await import(pathToFileURL(path.join(ui, "node_modules/vite/dist/node/index.js")).href);
const server = await createServer({ root: ui, configFile: false, logLevel: "error", appType: "custom", server: { middlewareMode: true }, optimizeDeps: { noDiscovery: true } });
const { typefaces } = await server.ssrLoadModule("/src/layout/index.ts");
await server.close();

const out = path.join(ui, "src/templates/fonts");
fs.mkdirSync(out, { recursive: true });
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "vask-fonts-"));
const installed = (name) => spawnSync("kpsewhich", [`${name}.sty`], { encoding: "utf8" }).stdout.trim() !== "";

for (const face of typefaces) {
  const missing = face.packages.filter((use) => !installed(use.name)).map((use) => use.name);
  if (missing.length > 0) {
    console.log(`${face.value}: skipped, not installed: ${missing.join(", ")}`);
    continue;
  }
  const lines = ["\\documentclass[border=2pt,11pt]{standalone}", "\\usepackage[T1]{fontenc}"];
  if (face.needsAmssymb) lines.push("\\usepackage{amssymb}");
  for (const use of face.packages) lines.push(use.options ? `\\usepackage[${use.options}]{${use.name}}` : `\\usepackage{${use.name}}`);
  lines.push(...face.commands, "\\begin{document}", `${face.label}: Quick brown fox, $x^2 + y_i = \\alpha$`, "\\end{document}", "");
  const tex = path.join(scratch, `${face.value}.tex`);
  fs.writeFileSync(tex, lines.join("\n"));
  execFileSync("pdflatex", ["-interaction=nonstopmode", "-halt-on-error", `-output-directory=${scratch}`, tex], { stdio: "ignore" });
  execFileSync("pdftoppm", ["-png", "-r", "200", "-singlefile", path.join(scratch, `${face.value}.pdf`), path.join(out, face.value)]);
  console.log(`${face.value}: written`);
}
fs.rmSync(scratch, { recursive: true, force: true });
