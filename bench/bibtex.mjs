// Measures the BibTeX reader, the reference list and the .bib card view in the real webview
// (WebKitGTK's MiniBrowser under WebKitWebDriver), against a published BibTeX parser on the
// same generated 10,000-entry file in the same page; then the retained heap of both results
// under node. Targets: parse <= 2x the reference and <= 200 ms (median of 5 after a warm-up);
// heap <= 1.2x the reference's; the reference list of every entry <= 150 ms; 2,000 entries as
// cards painted <= 1 s; a keystroke in an open card p95 <= 16 ms: its work up to a laid-out page,
// since a keystroke timed to the next frame can't beat the frame rate; that time is printed
// beside three floors measured the same way (the field changed with no handler, a lone text area
// in an empty page, an idle frame).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { loadModule, modules, runPageBench } from "./page_bench.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
// The page and the heap script sit outside the front end, so its packages are named here.
const alias = ["@orcid/bibtex-parse-js", "@codemirror/state", "@codemirror/view"].map((name) => ({
  find: new RegExp(`^${name}$`),
  replacement: path.join(modules, name),
}));

await runPageBench({
  page: "bibtex_page",
  isolated: true,
  vite: { resolve: { alias } },
  run: async (client) => {
    await client.waitFor("return typeof window.runBibtexBench === 'function';");
    const result = await client.execute("return await window.runBibtexBench(10000, 2000);");
    if (!result.ok) throw new Error(JSON.stringify(result.error).slice(0, 400));
    const r = result.value;
    console.log(
      `bibtex: parse ${r.entries.toLocaleString("en-US")} entries (${r.counts.ours} read; reference ${r.counts.reference}), median of 5: ` +
        `parseBibtex ${r.ours.toFixed(1)} ms, reference parser ${r.reference.toFixed(1)} ms = ${(r.ours / r.reference).toFixed(2)}x ` +
        `(target <= 2x and <= 200 ms)`,
    );
    console.log(`bibtex: parseBibtex of the same file with its @string definitions, median of 5: ${r.full.toFixed(1)} ms (target <= 200 ms)`);
    console.log(`bibtex: buildReferenceList of all ${r.counts.ours} entries (APA), median of 5: ${r.list.toFixed(1)} ms (target <= 150 ms)`);
    console.log(`bibtex: ${r.cards.toLocaleString("en-US")} entries as cards (${r.shown} cards): first paint ${r.paint.toFixed(0)} ms (target <= 1000 ms)`);
    console.log(`bibtex: opening a card to its first paint ${r.opened.toFixed(0)} ms`);
    console.log(
      `bibtex: keystroke in an open card, its handler, the editor's update and layout, median ${r.workMedian.toFixed(1)} ms, p95 of 60: ${r.work.toFixed(1)} ms (target <= 16 ms)`,
    );
    console.log(
      `bibtex: keystroke in an open card to the next frame, median ${r.keystrokeMedian.toFixed(1)} ms, p95 ${r.keystroke.toFixed(1)} ms; ` +
        `floors: the same field changed with no handler p95 ${r.bare.toFixed(1)} ms, a lone text area in an empty page p95 ${r.alone.toFixed(1)} ms, an idle frame p95 ${r.idle.toFixed(1)} ms`,
    );
  },
});

// The heap figure, from the same sources bundled for node.
const { build } = await loadModule("vite/dist/node/index.js");
const out = fs.mkdtempSync(path.join(os.tmpdir(), "vask-bibtex-heap-"));
try {
  await build({
    configFile: false,
    logLevel: "warn",
    cacheDir: path.join(out, ".cache"),
    resolve: { alias },
    build: {
      outDir: out,
      emptyOutDir: true,
      ssr: path.join(here, "bibtex_page/heap.ts"),
      rollupOptions: { output: { entryFileNames: "heap.mjs" } },
    },
    ssr: { noExternal: true },
  });
  process.stdout.write(execFileSync(process.execPath, ["--expose-gc", path.join(out, "heap.mjs")], { encoding: "utf8" }));
} finally {
  fs.rmSync(out, { recursive: true, force: true });
}
