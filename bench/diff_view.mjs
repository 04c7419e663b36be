// Measures the diff view in the real webview on a FileDiff at the native cap (20,000 lines
// of changed line pairs). Targets: rows with word marks at most 150 ms, first paint at most
// 600 ms, scroll frames p95 at most 33 ms.
import path from "node:path";
import { loadModule, modules, runPageBench } from "./page_bench.mjs";

const { default: react } = await loadModule("@vitejs/plugin-react/dist/index.js");

await runPageBench({
  page: "diff_view_page",
  isolated: true,
  vite: {
    plugins: [react()],
    resolve: { alias: [{ find: /^(react|react-dom)(\/.*)?$/, replacement: path.join(modules, "$1$2") }] },
  },
  run: async (client) => {
    await client.waitFor("return typeof window.runDiffViewBench === 'function';");
    const result = await client.execute("return await window.runDiffViewBench();");
    if (!result.ok) throw new Error(JSON.stringify(result.error));
    const r = result.value;
    const size = r.lines.toLocaleString("en-US");
    console.log(`diff_view: ${size} lines, ${r.marked.toLocaleString("en-US")} with word marks: rows ${r.rows.toFixed(1)} ms (target <= 150 ms)`);
    console.log(`diff_view: ${size} lines first paint ${r.firstPaint.toFixed(0)} ms (target <= 600 ms)`);
    const dialog = await client.execute("return await window.runChangesDialogBench();");
    if (!dialog.ok) throw new Error(JSON.stringify(dialog.error));
    console.log(
      `diff_view: the changes dialog with the same record paints in ${dialog.value.dialogPaint.toFixed(0)} ms (target <= 700 ms; ${(dialog.value.dialogPaint / r.firstPaint).toFixed(2)}x the view alone)`,
    );
    const { scroll, floor } = r;
    console.log(
      `diff_view: scroll frame median ${scroll.median.toFixed(1)} ms, p95 ${scroll.p95.toFixed(1)} ms (target p95 <= 33 ms), ${Math.round(scroll.scrolled)} of ${Math.round(scroll.height)} px`,
    );
    console.log(
      `diff_view: plain text rows scrolled alike (floor): median ${floor.median.toFixed(1)} ms, p95 ${floor.p95.toFixed(1)} ms; ratio of p95 ${(scroll.p95 / floor.p95).toFixed(2)}x`,
    );
  },
});
