// Measures the editor in the real webview (WebKitGTK's MiniBrowser under WebKitWebDriver):
// time to first paint and per-keystroke time for generated 20,000- and 200,000-line files.
// Targets: first paint under 150 ms for 20,000 lines; keystroke p95 under 8 ms for both, and
// within 1.35x of a bare CodeMirror's typed in the same run.
import path from "node:path";
import { loadModule, modules, runPageBench } from "./page_bench.mjs";

const { lezer } = await loadModule("@lezer/generator/dist/rollup-plugin-lezer.js");

// The page is built with the application's grammar plugin and packages; it imports CodeMirror
// as the front end does, from the front end's packages.
await runPageBench({
  page: "editor_page",
  isolated: true,
  vite: {
    plugins: [lezer()],
    resolve: { alias: [{ find: /^(@codemirror\/[a-z-]+)$/, replacement: path.join(modules, "$1") }] },
  },
  run: async (client) => {
    await client.waitFor("return typeof window.runEditorBench === 'function';");
    const result = await client.execute("return await window.runEditorBench([20000, 200000]);");
    if (!result.ok) throw new Error(JSON.stringify(result.error));
    if (!result.value.isolated) console.log("editor: (the page's clock is coarse: times are whole milliseconds)");
    for (const { lines, firstPaint, parsed, median, p95, bare } of result.value.runs) {
      const size = lines.toLocaleString("en-US");
      const paintTarget = lines <= 20000 ? ", target < 150 ms" : "";
      console.log(`editor: ${size} lines first paint ${firstPaint.toFixed(1)} ms${paintTarget}`);
      console.log(`editor: ${size} lines parsed to the middle ${parsed.toFixed(0)} ms after the jump`);
      console.log(`editor: ${size} lines keystroke median ${median.toFixed(2)} ms, p95 ${p95.toFixed(2)} ms (target p95 < 8 ms)`);
      // A whole-millisecond clock can give the floor 0 ms; the ratio is then taken against 1 ms.
      const ratio = p95 / Math.max(bare.p95, result.value.isolated ? 0.01 : 1);
      console.log(`editor: ${size} lines bare CodeMirror keystroke median ${bare.median.toFixed(2)} ms, p95 ${bare.p95.toFixed(2)} ms; ratio of p95 ${ratio.toFixed(2)} (target <= 1.35)`);
    }
  },
});
