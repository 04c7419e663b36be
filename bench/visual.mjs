// Measures Visual mode against Source mode on a generated 8,000-line paper with about 2,000
// inline and equation formulas, in the real webview (WebKitGTK's MiniBrowser under
// WebKitWebDriver), both modes in one run, and the Visual extension alone in a bare editor (the
// application also runs the block layer in Visual mode).
// Targets: Visual first paint <= 3x Source and < 300 ms; scrolling the paper in 40 steps frame
// p95 < 50 ms, <= 2x the Source step and <= 1.5x the true floor (the same lines drawn with the
// fewest elements); drawing the formulas <= 2x plain KaTeX on the same formulas; word keystroke p95
// <= 2.5x Source and < 16 ms; `\` keystroke (a rebuild) p95 < 50 ms; ArrowRight p95 < 8 ms.
import path from "node:path";
import { loadModule, modules, runPageBench } from "./page_bench.mjs";

const { lezer } = await loadModule("@lezer/generator/dist/rollup-plugin-lezer.js");

await runPageBench({
  page: "visual_page",
  isolated: true,
  vite: {
    plugins: [lezer()],
    resolve: {
      alias: [
        { find: /^(@codemirror\/[a-z-]+)$/, replacement: path.join(modules, "$1") },
        { find: /^katex$/, replacement: path.join(modules, "katex") },
      ],
    },
  },
  run: async (client) => {
    await client.waitFor("return typeof window.runVisualBench === 'function';");
    const lines = Number(process.env.VASK_BENCH_LINES ?? 8000);
    const m = {};
    for (const mode of ["source", "visual", "layer"]) {
      const one = await client.execute("return await window.runVisualBench(arguments[0], arguments[1]);", mode, lines);
      if (!one.ok) throw new Error(JSON.stringify(one.error));
      m[mode] = one.value;
      console.log(`visual: ${mode} opened`);
      for (const kind of ["word", "backslash", "arrow"]) {
        const keys = await client.execute("return await window.runVisualKeys(arguments[0]);", kind);
        if (!keys.ok) throw new Error(JSON.stringify(keys.error));
        m[mode][kind] = keys.value;
      }
    }
    if (!m.visual.isolated) console.log("visual: (the page's clock is coarse: times are whole milliseconds)");
    const floor = m.visual.isolated ? 0.01 : 1;
    const side = (field, label, target) => {
      const s = m.source[field];
      const v = m.visual[field];
      const layer = m.layer[field];
      console.log(
        `visual: ${label} Source ${s.toFixed(1)} ms | Visual ${v.toFixed(1)} ms = ${(v / Math.max(s, floor)).toFixed(2)}x (${target});` +
          ` Visual layer alone ${layer.toFixed(1)} ms = ${(layer / Math.max(s, floor)).toFixed(2)}x`,
      );
    };
    side("firstPaint", "first paint", "target <= 3x and < 300 ms");
    side("scroll", "scrolling in 40 steps frame p95", "target Visual < 50 ms");
    console.log(`visual: scrolling in 40 steps frame median Source ${m.source.scrollMedian.toFixed(1)} ms | Visual ${m.visual.scrollMedian.toFixed(1)} ms | Visual layer alone ${m.layer.scrollMedian.toFixed(1)} ms`);
    console.log(
      `visual: floor of a scroll step, the same drawn lines put back as plain HTML, styled and laid out, p95 Source ${m.source.scrollFloor.toFixed(1)} ms | Visual ${m.visual.scrollFloor.toFixed(1)} ms;` +
        ` a step over its floor Source ${(m.source.scroll / m.source.scrollFloor).toFixed(2)}x | Visual ${(m.visual.scroll / m.visual.scrollFloor).toFixed(2)}x`,
    );
    const overTrue = (v) => (v / Math.max(m.visual.trueFloor, floor)).toFixed(2);
    console.log(
      `visual: true floor of a scroll step, the same lines as plain paragraphs, formulas as the engine's MathML, chips one element each, p95 ${m.visual.trueFloor.toFixed(1)} ms;` +
        ` Visual step over it ${overTrue(m.visual.scroll)}x (target <= 1.5x); Visual layer alone over it ${overTrue(m.layer.scroll)}x`,
    );
    console.log(`visual: scrolling Visual step over the Source step ${(m.visual.scroll / Math.max(m.source.scroll, floor)).toFixed(2)}x (target <= 2x)`);
    console.log(
      `visual: elements drawn per scroll step Source ${m.source.elements.toFixed(0)} | Visual ${m.visual.elements.toFixed(0)} | Visual layer alone ${m.layer.elements.toFixed(0)} | true floor ${m.visual.trueFloorElements.toFixed(0)}`,
    );
    side("word", "word keystroke p95", "target <= 2.5x and < 16 ms");
    side("backslash", "\\ keystroke p95", "target Visual < 50 ms");
    side("arrow", "ArrowRight p95", "target Visual < 8 ms");
    let plain = Infinity;
    let widget = Infinity;
    let count = 0;
    for (let round = 0; round < 3; round++) {
      const one = await client.execute("return await window.runDrawingBench(arguments[0], arguments[1]);", lines, round);
      if (!one.ok) throw new Error(JSON.stringify(one.error));
      plain = Math.min(plain, one.value.plain);
      widget = Math.min(widget, one.value.widget);
      count = one.value.formulas;
    }
    console.log(`visual: drawing ${count} formulas plain KaTeX ${plain.toFixed(1)} ms (reference) | Visual ${widget.toFixed(1)} ms = ${(widget / Math.max(plain, floor)).toFixed(2)}x (target <= 2x)`);
  },
});
