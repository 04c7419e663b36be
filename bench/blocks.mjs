// Measures the block model and the document outline of a generated 20,000-line document in
// the real webview (WebKitGTK's MiniBrowser under WebKitWebDriver), against a full parse of the
// same text by the editor's grammar in the same run, and the time of one format toggle and one
// `$` keystroke in the editor.
// Targets: buildBlocks at most 0.3x the parse, outlineOfText at most 0.5x, a toggle or a `$`
// keystroke under 1 ms.
import path from "node:path";
import { loadModule, modules, runPageBench } from "./page_bench.mjs";

const { lezer } = await loadModule("@lezer/generator/dist/rollup-plugin-lezer.js");

await runPageBench({
  page: "blocks_page",
  isolated: true,
  vite: {
    plugins: [lezer()],
    resolve: { alias: [{ find: /^(@codemirror\/[a-z-]+)$/, replacement: path.join(modules, "$1") }] },
  },
  run: async (client) => {
    await client.waitFor("return typeof window.runBlocksBench === 'function';");
    const result = await client.execute("return await window.runBlocksBench(20000);");
    if (!result.ok) throw new Error(JSON.stringify(result.error));
    const r = result.value;
    if (!r.isolated) console.log("blocks: (the page's clock is coarse: times are whole milliseconds)");
    const size = r.lines.toLocaleString("en-US");
    const ratio = (value) => (value / r.parse).toFixed(2);
    console.log(`blocks: ${size} lines full grammar parse ${r.parse.toFixed(1)} ms (reference), ${r.blocks} blocks`);
    console.log(`blocks: buildBlocks ${r.build.toFixed(1)} ms = ${ratio(r.build)}x the parse (target <= 0.3x)`);
    console.log(`blocks: outlineOfText ${r.outline.toFixed(1)} ms = ${ratio(r.outline)}x the parse (target <= 0.5x)`);
    console.log(`blocks: format toggle median ${r.toggle.median.toFixed(3)} ms, p95 ${r.toggle.p95.toFixed(3)} ms (target < 1 ms)`);
    console.log(`blocks: $ keystroke median ${r.dollar.median.toFixed(3)} ms, p95 ${r.dollar.p95.toFixed(3)} ms (target < 1 ms)`);

    const act = await client.execute("return await window.runInteractionsBench(20000);");
    if (!act.ok) throw new Error(JSON.stringify(act.error));
    const a = act.value;
    const floor = (value) => `${(value / a.letters).toFixed(1)}x a letter in a paragraph (${a.letters.toFixed(1)} ms)`;
    console.log(`blocks interactions: 20,000 lines "/" to drawn list p95 ${a.open.toFixed(1)} ms = ${floor(a.open)}; = ${(a.open / a.blank).toFixed(1)}x the same "/" without the menu (${a.blank.toFixed(1)} ms) (target < 16 ms)`);
    console.log(`blocks interactions: 20,000 lines query keystroke p95 ${a.query.toFixed(1)} ms = ${floor(a.query)} (target < 8 ms)`);
    console.log(`blocks interactions: 20,000 lines drop across 1,000 lines to repaint p95 ${a.drop.toFixed(1)} ms (target < 50 ms)`);
    const cards = await client.execute("return await window.runIncludesBench(false);");
    const inPlace = await client.execute("return await window.runIncludesBench(true);");
    if (!cards.ok || !inPlace.ok) throw new Error(JSON.stringify(cards.error ?? inPlace.error));
    const c = cards.value;
    const p = inPlace.value;
    console.log(
      `blocks includes: 40 chapters of 500 lines first paint in place ${p.firstPaint.toFixed(1)} ms | as cards ${c.firstPaint.toFixed(1)} ms = ` +
        `${(p.firstPaint / c.firstPaint).toFixed(2)}x (target <= 1.5x); ${p.mounted} of ${p.widgets} editors mounted near the view`,
    );

    const m = {};
    const runMode = async (mode, lines) => {
      // The page's earlier parts ran Blocks mode without rendered prose, so its first open
      // here would be the first run of that code while Source's is warm: each mode opens the
      // document once untimed and is timed on the second open (the first is printed too).
      const phases = lines <= 20000 ? ["open", "close", "open", "typing", "letters", "arrow", "close"] : ["open", "typing", "close"];
      m[`${mode}${lines}`] = {};
      for (const phase of phases) {
        const one = await client.execute("return await window.runModesBench(arguments[0], arguments[1], arguments[2]);", mode, lines, phase);
        if (!one.ok) throw new Error(JSON.stringify(one.error));
        if (phase === "open" && m[`${mode}${lines}`].firstPaint !== undefined) m[`${mode}${lines}`].firstOpen = m[`${mode}${lines}`].firstPaint;
        Object.assign(m[`${mode}${lines}`], one.value);
      }
    };
    const side = (key, label, unit = "ms") =>
      `${label} Source ${m[`source${key[0]}`][key[1]].toFixed(1)} ${unit} | Blocks ${m[`blocks${key[0]}`][key[1]].toFixed(1)} ${unit}` +
      ` = ${(m[`blocks${key[0]}`][key[1]] / m[`source${key[0]}`][key[1]]).toFixed(2)}x`;
    // The 20,000-line figures are printed before the long 200,000-line runs start.
    for (const mode of ["source", "blocks"]) await runMode(mode, 20000);
    console.log(
      `blocks modes: 20,000 lines ${side([20000, "firstPaint"], "first paint")} (target <= 2x and < 300 ms); ` +
        `the page's first open of each: ${side([20000, "firstOpen"], "")}`.replace(":  Source", ": Source"),
    );
    console.log(`blocks modes: 20,000 lines ${side([20000, "typing"], "keystroke p95")} (target <= 2x and < 16 ms)`);
    console.log(
      `blocks modes: 20,000 lines ${side([20000, "settled"], "keystroke to the next frame's settled layout p95")}; ` +
        `the follow-up's work (the update settling the layers and the measure) p95 Blocks ${m.blocks20000.followUp.toFixed(1)} ms (max ${m.blocks20000.followUpMax.toFixed(1)} ms); ` +
        `other updates in the same wait (the idle building of the rest, the parser) p95 Source ${m.source20000.otherWork.toFixed(1)} ms | Blocks ${m.blocks20000.otherWork.toFixed(1)} ms, ` +
        `each such update p95 Blocks ${m.blocks20000.otherEach.toFixed(1)} ms (max ${m.blocks20000.otherEachMax.toFixed(1)} ms)`,
    );
    console.log(`blocks modes: 20,000 lines ${side([20000, "letters"], "letters in a paragraph p95")} (target <= 1.3x)`);
    console.log(`blocks modes: 20,000 lines ArrowDown over blocks p95 Blocks ${m.blocks20000.arrow.toFixed(1)} ms (target < 16 ms)`);
    console.log(
      `blocks modes: 20,000 lines ArrowDown over blocks, the keys at or above the p95: ${m.blocks20000.arrowDrawn.toFixed(1)} ms from the key to the redrawn lines, ` +
        `${m.blocks20000.arrowMeasure.toFixed(1)} ms measuring the new layout (mean)`,
    );
    for (const mode of ["source", "blocks"]) await runMode(mode, 200000);
    console.log(`blocks modes: 200,000 lines ${side([200000, "firstPaint"], "first paint")}`);
    console.log(`blocks modes: 200,000 lines ${side([200000, "typing"], "keystroke p95")}`);
    console.log(
      `blocks modes: 200,000 lines the follow-up's work p95 Blocks ${m.blocks200000.followUp.toFixed(1)} ms (max ${m.blocks200000.followUpMax.toFixed(1)} ms); ` +
        `each other update in the wait p95 Blocks ${m.blocks200000.otherEach.toFixed(1)} ms (max ${m.blocks200000.otherEachMax.toFixed(1)} ms)`,
    );
  },
});
