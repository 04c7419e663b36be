// Measures the cheat sheet in the real webview (WebKitGTK's MiniBrowser under
// WebKitWebDriver): building the search index over every entry, searching on each keystroke
// while "how do i put two figures side by side" is typed, and the equation editor's "Visual
// editor" tab until its math field has the focus. Targets: index build <= 30 ms; search p95
// per keystroke <= 5 ms; visual tab <= 1 s. Each prints beside a floor from the same run.
import path from "node:path";
import { loadModule, modules, runPageBench } from "./page_bench.mjs";

const { lezer } = await loadModule("@lezer/generator/dist/rollup-plugin-lezer.js");
const alias = (name) => ({ find: new RegExp(`^${name}(/.*)?$`), replacement: path.join(modules, name) + "$1" });

await runPageBench({
  page: "cheatsheet_page",
  isolated: true,
  vite: {
    plugins: [lezer()],
    esbuild: { jsx: "automatic" },
    resolve: { alias: ["react", "react-dom", "katex", "mathlive", "@codemirror", "@lezer", "style-mod", "w3c-keyname", "crelt"].map(alias) },
  },
  run: async (client) => {
    await client.waitFor("return typeof window.runCheatSheetBench === 'function';");
    const result = await client.execute("return await window.runCheatSheetBench(30);");
    if (!result.ok) throw new Error(JSON.stringify(result.error));
    const r = result.value;
    // The dialog builds the index once, cold: that build is the one the target judges.
    console.log(
      `cheatsheet: index build over ${r.entries} entries, the first in the page ${r.first.toFixed(2)} ms (target <= 30 ms), ` +
        `${(r.first / r.firstFloor).toFixed(1)}x the first pass that only reads the words (${r.firstFloor.toFixed(2)} ms); ` +
        `later builds, median of 30, ${r.build.toFixed(2)} ms = ${(r.build / r.floor).toFixed(1)}x reading every entry's words alone ` +
        `(${r.floor.toFixed(2)} ms)`,
    );
    console.log(
      `cheatsheet: search per keystroke, p95 of ${r.keystrokes} ${r.p95.toFixed(3)} ms (target <= 5 ms); ` +
        `a substring scan of the titles ${r.scanP95.toFixed(3)} ms; ${r.found} results for the whole question`,
    );
    const visual = await client.execute("return await window.runVisualBench();");
    if (!visual.ok) throw new Error(JSON.stringify(visual.error));
    console.log(
      `cheatsheet: "Visual editor" tab to a focused math field ${visual.value.visual.toFixed(1)} ms (target <= 1000 ms); ` +
        `importing the module and focusing a bare field after it ${visual.value.floor.toFixed(1)} ms`,
    );
  },
});
