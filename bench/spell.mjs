// Measures spell checking in the real webview (WebKitGTK's MiniBrowser under WebKitWebDriver):
// a 5,000-line document's distinct prose words checked by the spell worker, and keystroke
// times in the editor while the worker works. Target: the check under 500 ms.
import path from "node:path";
import { loadModule, modules, runPageBench } from "./page_bench.mjs";

const { lezer } = await loadModule("@lezer/generator/dist/rollup-plugin-lezer.js");

await runPageBench({
  page: "spell_page",
  vite: {
    plugins: [lezer()],
    resolve: {
      alias: [{ find: /^(@codemirror\/[a-z-]+|@lezer\/[a-z-]+|nspell)$/, replacement: path.join(modules, "$1") }],
    },
    worker: { format: "es" },
  },
  run: async (client) => {
    await client.waitFor("return typeof window.runSpellBench === 'function';");
    const result = await client.execute("return await window.runSpellBench(5000);");
    // The driver client wraps the page's answer once more.
    const answer = result.value ?? result;
    if (!result.ok || !answer.ok) throw new Error(answer.error ?? JSON.stringify(result));
    const r = answer.value;
    console.log(`spell: dictionary start in the worker ${r.init.toFixed(0)} ms`);
    console.log(`spell: ${r.lines.toLocaleString("en-US")} lines, ${r.words.toLocaleString("en-US")} distinct prose words collected in ${r.collect.toFixed(1)} ms`);
    console.log(`spell: worker check of ${r.words.toLocaleString("en-US")} words ${r.check.toFixed(0)} ms, ${r.wrong} misspelled (target < 500 ms)`);
    console.log(`spell: ${r.keystrokes} keystrokes meanwhile, p95 ${r.p95.toFixed(2)} ms, max ${r.max.toFixed(2)} ms (worker idle: p95 ${r.idleP95.toFixed(2)} ms)`);
  },
});
