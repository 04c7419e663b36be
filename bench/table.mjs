// Measures the table model on a generated 1,000-row, 8-column tabular in the real webview
// against a full parse of the same text by the editor's grammar in the same run, the writer
// after one edit, one cell commit in view on a 500-row grid up to its repainted DOM, and the
// first mount of that grid beside the mount of a 60-row grid drawn whole.
// Targets: parseTable at most 1.5x the parse; writeTable after one edit under 20 ms; a cell
// commit p95 under 25 ms; first mount under 150 ms.
import path from "node:path";
import { loadModule, modules, runPageBench } from "./page_bench.mjs";

const { lezer } = await loadModule("@lezer/generator/dist/rollup-plugin-lezer.js");
const { default: react } = await loadModule("@vitejs/plugin-react/dist/index.js");

await runPageBench({
  page: "table_page",
  isolated: true,
  vite: {
    plugins: [lezer(), react()],
    resolve: {
      alias: [
        { find: /^(@codemirror\/[a-z-]+)$/, replacement: path.join(modules, "$1") },
        { find: /^(react|react-dom)(\/.*)?$/, replacement: path.join(modules, "$1$2") },
      ],
    },
  },
  run: async (client) => {
    await client.waitFor("return typeof window.runTableBench === 'function';");
    const result = await client.execute("return await window.runTableBench();");
    if (!result.ok) throw new Error(JSON.stringify(result.error));
    const r = result.value;
    if (!r.isolated) console.log("table: (the page's clock is coarse: times are whole milliseconds)");
    console.log(`table: 1,000 rows x 8 columns, full grammar parse ${r.parse.toFixed(1)} ms (reference)`);
    console.log(`table: parseTable ${r.read.toFixed(1)} ms = ${(r.read / r.parse).toFixed(2)}x the parse (target <= 1.5x)`);
    console.log(`table: writeTable after one edit ${r.write.toFixed(1)} ms (target < 20 ms)`);
    console.log(`table: cell commit on 500 rows to the repainted grid median ${r.commit.median.toFixed(1)} ms, p95 ${r.commit.p95.toFixed(1)} ms (target p95 < 25 ms)`);
    console.log(`table: first mount of a 60-row grid, every row drawn, ${r.shortMount.toFixed(1)} ms (reference)`);
    console.log(`table: first mount of the 500-row grid ${r.mount.toFixed(1)} ms = ${(r.mount / Math.max(r.shortMount, 0.1)).toFixed(2)}x the 60-row grid, ${r.drawnRows} rows drawn (target < 150 ms)`);
  },
});
