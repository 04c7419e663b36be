// A probe behind bench/blocks' first-paint figure, not a benchmark: each mode's first paint of
// the 20,000-line document taken apart, alternating Source and Blocks, after the same parts of
// the benchmark that run before it (VASK_PROBE_WARM=0 leaves them out).   bench/blocks_probe
// VASK_PROBE_ROUNDS (2), VASK_PROBE_CSS: rules added before each open ("||" between variants;
// each variant on a freshly loaded page, alternated with none; "!layout" forces the page's
// style and layout right after the open), VASK_PROBE_PAGES (1): times through the variants.
import path from "node:path";
import { loadModule, modules, runPageBench } from "./page_bench.mjs";

const { lezer } = await loadModule("@lezer/generator/dist/rollup-plugin-lezer.js");
const rounds = Number(process.env.VASK_PROBE_ROUNDS ?? 2);
const variants = ["", ...(process.env.VASK_PROBE_CSS ?? "").split("||").filter((css) => css)];

await runPageBench({
  page: "blocks_page",
  isolated: true,
  vite: {
    // Unminified, so that the state fields' names read by the probe are the code's own.
    plugins: [lezer(), { name: "probe-unminified", config: () => ({ build: { minify: false } }) }],
    resolve: { alias: [{ find: /^(@codemirror\/[a-z-]+)$/, replacement: path.join(modules, "$1") }] },
  },
  run: async (client, base) => {
    // The first paint's steps in their order, then the rest.
    const first = ["firstPaint", "open", "state", "setState", "taskAfterOpen", "afterOpen", "frameAt", "measure", "layoutRead", "sheetWrites", "sheetChars"];
    const order = (entries) => [...first.filter((key) => entries.some(([k]) => k === key)).map((key) => entries.find(([k]) => k === key)), ...entries.filter(([key]) => !first.includes(key))];
    const show = (value) => order(Object.entries(value)).filter(([key]) => !key.startsWith("request ")).map(([key, v]) => `${key} ${typeof v === "number" ? v.toFixed(1) : v}`).join(", ");
    for (let pass = 0; pass < Number(process.env.VASK_PROBE_PAGES ?? 1); pass++) for (const css of variants) {
      await client.request("POST", client.sessionPath("/url"), { url: `${base}/index.html?probe${pass}${encodeURIComponent(css)}` });
      await client.waitFor("return typeof window.runModesProbe === 'function';");
      if (process.env.VASK_PROBE_WARM !== "0") {
        for (const script of ["return await window.runInteractionsBench(20000);", "return await window.runIncludesBench(false);", "return await window.runIncludesBench(true);"]) {
          const one = await client.execute(script);
          if (!one.ok) throw new Error(JSON.stringify(one.error));
        }
      }
      for (let round = 0; round < rounds; round++) {
        for (const mode of ["source", "blocks"]) {
          const one = await client.execute("return await window.runModesProbe(arguments[0], arguments[1], arguments[2]);", mode, 20000, css);
          if (!one.ok) throw new Error(JSON.stringify(one.error));
          console.log(`probe: page ${pass} round ${round} ${mode}${css ? ` css[${css.slice(0, 60)}]` : ""}: ${show(one.value)}`);
        }
      }
    }
  },
});
