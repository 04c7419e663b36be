// Measures the bibliography panel in the real webview (WebKitGTK's MiniBrowser under
// WebKitWebDriver): 10,000 entries with repeats loaded and drawn (target < 400 ms), then search
// keystrokes: their work up to a laid-out page (p95 target < 16 ms), and the time to the next
// frame beside an idle frame's, which no keystroke can beat.
// The panel sits in the frame's side panel with the app's styles. The target figure opens it
// after the frame's header and sidebar have drawn their text, as in the app; the second figure,
// in a fresh webview with nothing drawn before, shows what fonts used for the first time cost.
import path from "node:path";
import { modules, runPageBench } from "./page_bench.mjs";

// The page sits outside the front end, so the packages it names itself are resolved here.
const alias = ["react", "react-dom", "react-dom/client"].map((name) => ({
  find: new RegExp(`^${name}$`),
  replacement: path.join(modules, name),
}));

const bench = (chrome, typing) =>
  runPageBench({
    page: "bibliography_page",
    isolated: true,
    vite: { resolve: { alias } },
    run: async (client) => {
      await client.waitFor("return typeof window.runBibliographyBench === 'function';");
      const result = await client.execute(`return await window.runBibliographyBench(10000, ${chrome}, ${typing});`);
      if (!result.ok) throw new Error(JSON.stringify(result.error).slice(0, 400));
      return result.value;
    },
  });

const r = await bench(true, true);
console.log(
  `bibliography: ${r.heading} (${r.repeats} repeated; "${r.duplicates}"), ${r.drawn} rows drawn: loaded and drawn in ${r.load.toFixed(0)} ms (target < 400 ms; reading ${r.parts.read.toFixed(0)} ms, repeats ${r.parts.dup.toFixed(0)} ms, first search ${r.parts.search.toFixed(1)} ms, later ones ${r.parts.warm.toFixed(1)} ms)`,
);
console.log(
  `bibliography: search keystroke, its handler, render and layout, median ${r.workMedian.toFixed(1)} ms, p95 of ${r.count}: ${r.work.toFixed(1)} ms (target < 16 ms); the first, right after the load, ${r.firstWork.toFixed(1)} ms`,
);
console.log(
  `bibliography: search keystroke to the next frame, p95: ${r.keystroke.toFixed(1)} ms; an idle frame p95 ${r.idle.toFixed(1)} ms (the frame rate's floor)`,
);
const cold = await bench(false, false);
console.log(`bibliography: the same in a webview that has drawn no text before: ${cold.drawn} rows, loaded and drawn in ${cold.load.toFixed(0)} ms`);
