// Measures the local topic engine in the real webview (WebKitGTK's MiniBrowser under
// WebKitWebDriver), each figure beside a floor measured in the same page (splitting the same
// texts into lower-case words). Targets: grouping in the tidy worker, 500 cards with
// 3,000-character texts < 1.5 s and 2,000 < 10 s; buildTopicIndex of 1,000 cards < 400 ms;
// proposeConnections over 300 cards < 50 ms; no gap of the page's thread over 50 ms while the
// worker groups 1,000 cards.
import { runPageBench } from "./page_bench.mjs";

await runPageBench({
  page: "topics_page",
  isolated: true,
  vite: { worker: { format: "es" } },
  run: async (client) => {
    await client.waitFor("return typeof window.runTopicsBench === 'function';");
    const result = await client.execute("return await window.runTopicsBench();");
    if (!result.ok) throw new Error(JSON.stringify(result.error).slice(0, 400));
    const r = result.value;
    const ratio = (value, floor) => (value / Math.max(floor, 0.01)).toFixed(1);
    const verdict = (value, target) => (value < target ? "met" : "NOT met");
    console.log(`topics: groupByTopic in the worker, 500 cards (${r.groups500} groups): ${r.g500.toFixed(0)} ms (target < 1500 ms, ${verdict(r.g500, 1500)}); floor, splitting the texts: ${r.floor500.toFixed(1)} ms, ${ratio(r.g500, r.floor500)}x`);
    console.log(`topics: groupByTopic in the worker, 2,000 cards (${r.groups2000} groups): ${r.g2000.toFixed(0)} ms (target < 10000 ms, ${verdict(r.g2000, 10000)}); floor: ${r.floor2000.toFixed(1)} ms, ${ratio(r.g2000, r.floor2000)}x`);
    console.log(`topics: longest gap of the page's thread while the worker grouped 1,000 cards (${r.g1000.toFixed(0)} ms): ${r.gap.toFixed(1)} ms (target < 50 ms, ${verdict(r.gap, 50)})`);
    console.log(`topics: buildTopicIndex of 1,000 cards, median of 3: ${r.index.toFixed(0)} ms (target < 400 ms, ${verdict(r.index, 400)}); floor: ${r.floor1000.toFixed(1)} ms, ${ratio(r.index, r.floor1000)}x`);
    console.log(`topics: proposeConnections over 300 cards (${r.proposals} proposals), median of 5: ${r.propose.toFixed(1)} ms (target < 50 ms, ${verdict(r.propose, 50)}); floor: ${r.floor300.toFixed(2)} ms, ${ratio(r.propose, r.floor300)}x`);
  },
});
