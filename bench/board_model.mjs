// Measures the research board's model in the real webview (WebKitGTK's MiniBrowser under
// WebKitWebDriver), each figure beside a floor measured in the same page. Targets: graphLayout
// of 2,000 cards (20 groups, 1,000 connections) <= 1.5 s; settleLayout of 2,000 positioned cards
// <= 40 ms, of an already settled board <= 10 ms (the same value back); placeNewCards of 200
// cards on that board <= 200 ms.
import { runPageBench } from "./page_bench.mjs";

await runPageBench({
  page: "board_model_page",
  isolated: true,
  run: async (client) => {
    await client.waitFor("return typeof window.runBoardModelBench === 'function';");
    const result = await client.execute("return await window.runBoardModelBench(2000, 200);");
    if (!result.ok) throw new Error(JSON.stringify(result.error).slice(0, 400));
    const r = result.value;
    const ratio = (value, floor) => (value / Math.max(floor, 0.01)).toFixed(1);
    console.log(
      `board-model: graphLayout of ${r.count.toLocaleString("en-US")} cards (${r.clusters} clusters, ${r.edges} connections), median of 3: ` +
        `${r.graph.toFixed(0)} ms (target <= 1500 ms); floor, an all-pairs overlap scan of its 140 passes: ${r.graphFloor.toFixed(0)} ms, ${ratio(r.graph, r.graphFloor)}x`,
    );
    console.log(
      `board-model: settleLayout of ${r.count.toLocaleString("en-US")} crowded cards, median of 5: ${r.settle.toFixed(1)} ms (target <= 40 ms); ` +
        `floor, their rectangles sorted: ${r.settleFloor.toFixed(2)} ms, ${ratio(r.settle, r.settleFloor)}x`,
    );
    console.log(
      `board-model: settleLayout of the settled board, median of 5: ${r.unchanged.toFixed(1)} ms (target <= 10 ms); ` +
        `same value back: ${r.same ? "yes" : "NO"}; ${ratio(r.unchanged, r.settleFloor)}x the floor`,
    );
    console.log(
      `board-model: placeNewCards of ${r.added} cards (${r.placedCount} placed) on that board, median of 3: ${r.place.toFixed(1)} ms (target <= 200 ms); ` +
        `floor, each against every obstacle once: ${r.placeFloor.toFixed(2)} ms, ${ratio(r.place, r.placeFloor)}x`,
    );
    if (!r.same) throw new Error("settling a settled board gave a new value");
  },
});
