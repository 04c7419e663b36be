// Writes the bench's diagram SVGs: the front end's own drawing and clean-up code, bundled for
// Node with Vite.   node diagrams_svg.mjs <output folder>
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { loadModule } from "./page_bench.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
const { build } = await loadModule("vite/dist/node/index.js");
await build({
  root: here,
  configFile: false,
  logLevel: "warn",
  cacheDir: path.join(out, ".cache"),
  resolve: { alias: [{ find: /^mermaid$/, replacement: path.join(here, "../apps/desktop/ui/node_modules/mermaid/dist/index.js") }] },
  ssr: { noExternal: true },
  build: { ssr: path.join(here, "diagrams_svg/entry.ts"), outDir: path.join(out, "svg-bundle"), emptyOutDir: true, rollupOptions: { output: { entryFileNames: "entry.mjs" } } },
});
const { exportable } = await import(pathToFileURL(path.join(out, "svg-bundle/entry.mjs")).href);
fs.writeFileSync(path.join(out, "flow-60.svg"), await exportable(60));
fs.writeFileSync(path.join(out, "flow-2.svg"), await exportable(2));
