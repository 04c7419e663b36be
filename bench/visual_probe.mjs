// A probe behind bench/visual's scrolling figure, not a benchmark: per scroll step of the same
// 40-step scroll, the editor's measure passes, the time drawing, in style and layout of what was
// drawn, in KaTeX and widgets, how far the height map moved, how often the viewport or the
// scroll anchor moved, the estimated against measured heights by kind of line, and the slowest
// steps pass by pass (with the display formulas drawn, those out of sight, and the formulas
// still empty in sight, inline+display); on a fresh editor, then again on the same one.
//   bench/visual_probe
// VASK_PROBE_MODES (source,visual,layer), VASK_BENCH_LINES, VASK_PROBE_SAMPLE (the drawn elements
// by kind, then some drawn lines), VASK_PROBE_DOM (each step's DOM calls timed and counted),
// VASK_PROBE_UPDATES (each step's editor updates, what they changed and the lines they rebuilt),
// VASK_PROBE_RULES (print every style rule's selector), VASK_PROBE_KEYS (the keystroke runs taken
// apart instead), VASK_PROBE_SHOT (a folder for screenshots instead, each
// taken once the formulas drawn late are filled, with how far the text in sight moved meanwhile).
import path from "node:path";
import { loadModule, modules, runPageBench } from "./page_bench.mjs";

const { lezer } = await loadModule("@lezer/generator/dist/rollup-plugin-lezer.js");
const modes = (process.env.VASK_PROBE_MODES ?? "source,visual,layer").split(",");
// VASK_PROBE_ESTIMATES ("equation=82,head=41"): the block layer's height estimates replaced.
const estimates = Object.fromEntries((process.env.VASK_PROBE_ESTIMATES ?? "").split(",").filter((part) => part).map((part) => [part.split("=")[0], Number(part.split("=")[1])]));
// VASK_PROBE_CSS: rules added before the runs (the keys runs too), to see what a change of
// style would save.
// Runs of the probe, each taking out the rules whose selector holds one of its parts ("|"
// between parts, "," between runs; "-" for none).
const strips = (process.env.VASK_PROBE_STRIP ?? "-").split(",").map((run) => (run === "-" ? [] : run.split("|")));

await runPageBench({
  page: "visual_page",
  isolated: true,
  vite: {
    // Unminified, so that the state fields' names read in the paint probe are the code's own.
    plugins: [lezer(), { name: "probe-unminified", config: () => ({ build: { minify: false } }) }],
    resolve: {
      alias: [
        { find: /^(@codemirror\/[a-z-]+)$/, replacement: path.join(modules, "$1") },
        { find: /^katex$/, replacement: path.join(modules, "katex") },
      ],
    },
  },
  run: async (client, base) => {
    // ?probe turns on the state fields' timers (bench/visual_page/probePatch.ts).
    // VASK_PROBE_DOM=1: the DOM calls of each step timed and counted too ("dom" names).
    await client.request("POST", client.sessionPath("/url"), { url: `${base}/index.html?probe${process.env.VASK_PROBE_DOM ? "&dom" : ""}${process.env.VASK_PROBE_UPDATES ? "&updates" : ""}` });
    await client.waitFor("return typeof window.runVisualProbe === 'function';");
    const lines = Number(process.env.VASK_BENCH_LINES ?? 8000);
    const show = (value) => Object.entries(value).filter(([key]) => !["traces", "kinds", "oracle"].includes(key)).sort().map(([key, number]) => `${key} ${Number(number).toFixed(1)}`).join(", ");
    // VASK_PROBE_PAINT=3: only the first paint taken apart, three times per mode, alternating
    // (VASK_PROBE_FONTS=1: the web fonts loaded before).
    const paints = Number(process.env.VASK_PROBE_PAINT ?? 0);
    for (let round = 0; round < paints; round++) for (const mode of modes.filter((mode) => mode !== "layer")) {
      const one = await client.execute("return await window.runPaintProbe(arguments[0], arguments[1], arguments[2]);", mode, lines, !!process.env.VASK_PROBE_FONTS);
      if (!one.ok) throw new Error(JSON.stringify(one.error));
      const { fields, ...rest } = one.value;
      console.log(`probe: paint ${mode}: ${show(rest)}`);
      for (const field of fields.slice(0, 12)) console.log(`probe: paint ${mode} field ${field}`);
    }
    if (paints > 0) return;
    // VASK_PROBE_DRAWN=rounds: each mode's scroll, then what the engine's style and layout of
    // its drawings cost with one kind of element taken out or swapped.
    const drawnRounds = Number(process.env.VASK_PROBE_DRAWN ?? 0);
    if (drawnRounds > 0) {
      for (const mode of modes) {
        const opened = await client.execute("return await window.runVisualBench(arguments[0], arguments[1]);", mode, lines);
        if (!opened.ok) throw new Error(JSON.stringify(opened.error));
        console.log(`probe: drawn ${mode} step p95 ${opened.value.scroll.toFixed(1)} ms, floor ${opened.value.trueFloor.toFixed(1)} ms`);
        const one = await client.execute("return await window.runDrawnProbe(arguments[0]);", drawnRounds);
        if (!one.ok) throw new Error(JSON.stringify(one.error));
        for (const [name, line] of Object.entries(one.value)) console.log(`probe: drawn ${mode} ${name}: ${line}`);
      }
      return;
    }
    // VASK_PROBE_SHOT=folder: screenshots of each mode at a few scroll positions, nothing else.
    const shots = process.env.VASK_PROBE_SHOT;
    if (shots) {
      const { mkdirSync, writeFileSync } = await import("node:fs");
      mkdirSync(shots, { recursive: true });
      for (const mode of modes) for (const fraction of [0, 0.37, 0.81]) {
        const one = await client.execute("return await window.runShowProbe(arguments[0], arguments[1], arguments[2]);", mode, lines, fraction);
        if (!one.ok) throw new Error(JSON.stringify(one.error));
        writeFileSync(path.join(shots, `${mode}-${fraction}.png`), await client.screenshot());
        console.log(`probe: shot ${mode} at ${fraction}: scrollTop ${one.value}`);
      }
      return;
    }
    // VASK_PROBE_KEYS=word,arrow: only the keys runs taken apart, per mode.
    const keyKinds = (process.env.VASK_PROBE_KEYS ?? "").split(",").filter((kind) => kind);
    if (keyKinds.length > 0) {
      for (const strip of strips) for (const mode of modes) {
        // A fresh page for each run: a run's stripped rules stay gone.
        // VASK_PROBE_DOM=1: the DOM calls of each step timed and counted too ("dom" names).
    await client.request("POST", client.sessionPath("/url"), { url: `${base}/index.html?probe${process.env.VASK_PROBE_DOM ? "&dom" : ""}` });
        await client.waitFor("return typeof window.runKeysProbe === 'function';");
        const one = await client.execute("return await window.runKeysProbe(arguments[0], arguments[1], arguments[2], arguments[3], arguments[4]);", mode, lines, keyKinds, strip, process.env.VASK_PROBE_CSS ?? "");
        if (!one.ok) throw new Error(JSON.stringify(one.error));
        const { stripped, ...kinds } = one.value;
        console.log(`probe: keys ${mode} strip [${strip.join("|")}]: ${stripped} rules`);
        for (const [kind, value] of Object.entries(kinds)) {
          console.log(`probe: keys ${mode} ${kind} p95 ${value.p95.toFixed(1)}: mean ${show(value.mean)}`);
          for (const step of value.slowest) console.log(`probe: keys ${mode} ${kind} slow step ${step}`);
          console.log(`probe: keys ${mode} ${kind} ${value.statics}`);
        }
      }
      return;
    }
    for (const strip of strips) for (const mode of modes) {
      const one = await client.execute("return await window.runVisualProbe(arguments[0], arguments[1], arguments[2], arguments[3], arguments[4]);", mode, lines, strip, process.env.VASK_PROBE_CSS ?? "", estimates);
      if (!one.ok) throw new Error(JSON.stringify(one.error));
      console.log(`probe: ${mode} strip [${strip.join("|")}]`);
      console.log(`probe: ${mode} fresh: ${show(one.value.fresh)}`);
      console.log(`probe: ${mode} again: ${show(one.value.again)}`);
      if (process.env.VASK_PROBE_SAMPLE) console.log(one.value.sample);
      if (process.env.VASK_PROBE_UPDATES) console.log(`probe: ${mode} updates (fresh)\n${one.value.updates}`);
      if (process.env.VASK_PROBE_RULES) console.log(one.value.rules);
      console.log(`probe: ${mode} oracle ${JSON.stringify(one.value.fresh.oracle)}`);
      for (const [kind, entry] of Object.entries(one.value.fresh.kinds)) {
        console.log(`probe: ${mode} ${kind}: ${entry.count} lines, estimated ${(entry.estimate / entry.count).toFixed(1)} px, measured ${(entry.measured / entry.count).toFixed(1)} px, ${entry.under} under, ${entry.over} over`);
      }
      for (const trace of one.value.fresh.traces) console.log(`probe: ${mode} fresh step ${trace}`);
    }
  },
});
