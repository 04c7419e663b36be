// Measures the document panel in the real webview: the package search per keystroke over a
// generated 10,000-name catalogue against a plain substring scan of the names in the same run,
// and one edit of a 1,000-line preamble reparsed as the panel reads it and drawn in the preamble
// section (up to its layout) against the reparse alone.
// Targets: search p95 <= 4 ms; reparse and panel update p95 <= 16 ms.
import path from "node:path";
import { loadModule, modules, runPageBench } from "./page_bench.mjs";

const { default: react } = await loadModule("@vitejs/plugin-react/dist/index.js");

await runPageBench({
  page: "panels_page",
  isolated: true,
  vite: {
    plugins: [react()],
    resolve: { alias: [{ find: /^(react|react-dom|katex)(\/.*)?$/, replacement: path.join(modules, "$1$2") }] },
  },
  run: async (client) => {
    await client.waitFor("return typeof window.runPanelsBench === 'function';");
    const result = await client.execute("return await window.runPanelsBench();");
    if (!result.ok) throw new Error(JSON.stringify(result.error));
    const r = result.value;
    if (!r.isolated) console.log("panels: (the page's clock is coarse: times are whole milliseconds)");
    console.log(`panels: substring scan of 10,000 names p95 ${r.scan.p95.toFixed(2)} ms (reference)`);
    console.log(`panels: searchPackages per keystroke median ${r.search.median.toFixed(2)} ms, p95 ${r.search.p95.toFixed(2)} ms = ${(r.search.p95 / Math.max(r.scan.p95, 0.01)).toFixed(1)}x the scan (target p95 <= 4 ms)`);
    console.log(`panels: reparse of a 1,000-line preamble p95 ${r.parse.p95.toFixed(1)} ms (reference)`);
    console.log(`panels: reparse and panel update after one edit median ${r.update.median.toFixed(1)} ms, p95 ${r.update.p95.toFixed(1)} ms (target p95 <= 16 ms)`);
  },
});
