// Measures the editor's math renderer in the real webview (WebKitGTK's MiniBrowser under
// WebKitWebDriver): 2,000 distinct formulas rendered cold through the cache against plain
// KaTeX of the same formulas in the same run, then the last 600 again as cache hits.
// Targets: cold <= 1.1x plain KaTeX (the median of paired stretches of 50, which a load
// spike from another process does not move); hits <= 0.02x their cold time.
import path from "node:path";
import { modules, runPageBench } from "./page_bench.mjs";

await runPageBench({
  page: "math_page",
  isolated: true,
  vite: { resolve: { alias: [{ find: /^katex$/, replacement: path.join(modules, "katex") }] } },
  run: async (client) => {
    await client.waitFor("return typeof window.runMathBench === 'function';");
    const result = await client.execute("return await window.runMathBench(2000, 600);");
    if (!result.ok) throw new Error(JSON.stringify(result.error));
    const { formulas, rounds, plain, cold, median, stretches, hitCount, hitCold, hits, isolated } = result.value;
    if (!isolated) console.log("math: (the page's clock is coarse: times are whole milliseconds)");
    const hitRatio = hits / hitCold;
    console.log(
      `math: ${formulas.toLocaleString("en-US")} formulas x ${rounds} rounds, plain KaTeX ${plain.toFixed(1)} ms, ` +
        `through the cache cold ${cold.toFixed(1)} ms (${(cold / plain).toFixed(3)}x in total)`,
    );
    console.log(
      `math: cold through the cache, median of ${stretches} paired stretches ${median.toFixed(3)}x plain KaTeX (target <= 1.1x)`,
    );
    console.log(
      `math: last ${hitCount} again (median of 5 passes) ${hits.toFixed(2)} ms against ${hitCold.toFixed(1)} ms cold = ` +
        `${hitRatio.toFixed(4)}x (target <= 0.02x)`,
    );
  },
});
