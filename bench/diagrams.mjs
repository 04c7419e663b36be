// Measures a node drag on a 40-node TikZ canvas in the real webview (WebKitGTK's MiniBrowser
// under WebKitWebDriver): frame p95 <= 16.7 ms over 120 frames, and one source write on
// release. The frames stand beside the idle page's frames and the canvas's frames while nothing moves.
import path from "node:path";
import { loadModule, modules, runPageBench } from "./page_bench.mjs";

const { default: react } = await loadModule("@vitejs/plugin-react/dist/index.js");

await runPageBench({
  page: "diagrams_page",
  isolated: true,
  vite: {
    plugins: [react()],
    resolve: { alias: [{ find: /^(react|react-dom)(\/.*)?$/, replacement: path.join(modules, "$1$2") }] },
  },
  run: async (client) => {
    await client.waitFor("return typeof window.runDiagramsBench === 'function';");
    const result = await client.execute("return await window.runDiagramsBench(40);");
    if (!result.ok) throw new Error(JSON.stringify(result.error).slice(0, 400));
    const r = result.value;
    const ms = (v) => `${v.toFixed(1)} ms`;
    const met = (ok) => (ok ? "met" : "NOT met");
    console.log(
      `diagrams: a node drag on a ${r.count}-node canvas, 120 frames: frame p95 ${ms(r.drag.p95)} (target <= 16.7 ms, ${met(r.drag.p95 <= 16.7)}), max ${ms(r.drag.max)}; ` +
        `idle page p95 ${ms(r.idle.p95)}, ${(r.drag.p95 / Math.max(r.idle.p95, 0.01)).toFixed(2)}x; the still canvas p95 ${ms(r.still.p95)}; source writes on release: ${r.writes} (target 1, ${met(r.writes === 1)}); the move handler itself p95 ${ms(r.handler.p95)}`,
    );
  },
});
