// Measures mergeZoteroEntries in the real webview: 500 exported entries (a fifth already in
// the bibliography by key, a fifth by DOI) merged into a 10,000-entry bibliography, median of
// 5 after a warm-up. Target < 300 ms; the floor is one parseBibtex of the bibliography and the
// export, the reading any merge must do, in the same page (target <= 3x the floor).
import { runPageBench } from "./page_bench.mjs";

await runPageBench({
  page: "zotero_cite_page",
  isolated: true,
  run: async (client) => {
    await client.waitFor("return typeof window.runZoteroCiteBench === 'function';");
    const result = await client.execute("return window.runZoteroCiteBench(10000, 500);");
    if (!result.ok) throw new Error(JSON.stringify(result.error).slice(0, 400));
    const r = result.value;
    console.log(
      `zotero-cite: ${r.exported} exported entries into ${r.entries.toLocaleString("en-US")} (added ${r.added}, known ${r.known}), median of 5: ` +
        `merge ${r.merge.toFixed(1)} ms (target < 300 ms)`,
    );
    console.log(
      `zotero-cite: merge against the floor of reading both texts once (${r.floor.toFixed(1)} ms): ${(r.merge / r.floor).toFixed(2)}x (target <= 3x)`,
    );
  },
});
