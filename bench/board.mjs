// Measures the research board in the real webview (WebKitGTK's MiniBrowser under
// WebKitWebDriver) over 2,000 placed cards in 40 groups, the link and PDF cards (half of them)
// with a preview picture. Targets: open until the visible cards are drawn <= 1.5 s; 300 frames of
// wheel panning and of Ctrl-wheel zooming, frame p95 <= 1.15x the bare floor's of the same gesture
// (see below);
// a card drag on a board at rest, frame p95 <= 16.7 ms or the idle frame (its frames over 50 ms are
// printed, without a target), beside the bare floor's drag (a box moved over a plain page);
// switching to the graph <= 2 s. Frame figures
// stand beside the idle page's frames and the same wheel frames over an empty board, opening
// beside an empty board's, and beside a bare floor: a plain page whose one layer the same wheel
// events move and scale through its transform. The settling after a zoom gesture (which draws
// what the gesture reached) is printed without a target.
// BOARD_PROBE=1 (or =edges, other drawings of the card's edge; =layers, the cards against cards with the layers they had; =promoted, the wheel gestures' layers each left flat or empty; =pictures, previews drawn at their size against previews as stored; =start, wheel gestures begun on layers the pointer over the board promoted against layers flat until the wheel, where "p50" is the mean; =grid, the dot grid's layer against dots drawn in the board layer over its backdrop; =dots, the grid painted again each frame as a gradient, an SVG or a picture; =drag, card drags under drawings of the dragged card in turns with idle frames) prints instead where wheel and drag frames spend their time (script and render, style
// and layout, the rest of the frame). BOARD_PROBE=frames prints the bench's wheel and drag frames over 20 ms,
// each with its React commits, cards mounted, the change in drawn cards, grid repaints, its step's time and (over a pan) the cards under the view not drawn, the mean and median of the frames that paint the grid again against the others, and the style and
// layout one write of each layer's transform leaves (under a few style variants).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { loadModule, modules, runPageBench } from "./page_bench.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const { default: react } = await loadModule("@vitejs/plugin-react/dist/index.js");

await runPageBench({
  page: "board_page",
  isolated: true,
  // The bare floor's page is plain HTML beside the built board page.
  prepare: (out) => fs.copyFileSync(path.join(here, "board_page/floor.html"), path.join(out, "floor.html")),
  vite: {
    plugins: [react()],
    resolve: { alias: [{ find: /^(react|react-dom)(\/.*)?$/, replacement: path.join(modules, "$1$2") }] },
  },
  run: async (client, base) => {
    await client.waitFor("return typeof window.runBoardBench === 'function';");
    const started = await client.execute(
      `window.runBoardBench(2000, ${JSON.stringify(process.env.BOARD_PROBE ?? "")}).then((r) => (window.benchResult = r), (e) => (window.benchError = String(e))); return true;`,
    );
    if (!started.ok) throw new Error(JSON.stringify(started.error));
    let result;
    // The probe's style variants each run their own wheel frames: it is given ten minutes.
    const polls = process.env.BOARD_PROBE ? 3000 : 600;
    for (let i = 0; i < polls && !result; i++) {
      await new Promise((resolve) => setTimeout(resolve, 200));
      const state = await client.execute("return { result: window.benchResult ?? null, error: window.benchError ?? null, stage: window.benchStage };");
      if (state.value?.error) throw new Error(`${state.value.error} (at ${state.value.stage})`);
      if (state.value?.result) result = { ok: true, value: state.value.result };
      else if (i === polls - 1) throw new Error(`no result; stuck at ${state.value?.stage}`);
    }
    if (!result.ok) throw new Error(JSON.stringify(result.error).slice(0, 400));
    const r = result.value;
    if (r.frames) {
      for (const [name, v] of Object.entries(r.frames)) console.log(`board probe, ${name}: p95 ${v.p95.toFixed(1)} ms, ${JSON.stringify(v.totals)} ${v.writes ?? ""}\n  changes: ${v.changes}\n  slow: ${v.slow}`);
      return;
    }
    if (r.probe) {
      for (const [name, parts] of Object.entries(r.probe))
        console.log(`board probe, ${name} frames: ` + Object.entries(parts).map(([k, v]) => `${k} p50 ${v.p50.toFixed(1)} / p95 ${v.p95.toFixed(1)} ms`).join(", "));
      return;
    }
    // The bare floor, in the same run once the board page is done.
    await client.request("POST", client.sessionPath("/url"), { url: `${base}/floor.html` });
    await client.waitFor("return typeof window.runFloorBench === 'function';");
    const bare = await client.execute("return window.runFloorBench();");
    if (!bare.ok) throw new Error(JSON.stringify(bare.error).slice(0, 400));
    const b = bare.value;
    const ms = (v) => `${v.toFixed(1)} ms`;
    const met = (ok) => (ok ? "met" : "NOT met");
    // One 60 Hz frame is 16.7 ms; a drag frame no longer than the idle page's own frame in a quiet
    // run (idle p95 within 5 % of it) is one frame too, whatever the clock's jitter. Wheel frames
    // stand against the bare floor's frames of the same gesture: that page runs no code of ours,
    // and its p95 is above 16.7 ms here even when quiet.
    const quiet = r.idle.p95 <= 16.7 * 1.05;
    const frameMet = (f, bareF) => (bareF ? f.p95 <= 1.15 * bareF.p95 : f.p95 <= 16.7 || (quiet && f.p95 <= r.idle.p95));
    // The ratio to the bare floor stands right before its target, where the suite's summary reads it.
    const frames = (name, f, bareF) =>
      console.log(
        `board: ${name}, frame p50 ${ms(f.p50)}, p95 ${ms(f.p95)}` +
          (bareF
            ? `, ${(f.p95 / Math.max(bareF.p95, 0.01)).toFixed(2)}x the bare floor's p95 ${ms(bareF.p95)} (target <= 1.15x, ${met(frameMet(f, bareF))})`
            : ` (target <= 16.7 ms or the idle frame, ${met(frameMet(f, bareF))})`) +
          `, max ${ms(f.max)}, ${f.over50} over 50 ms; ` +
          `idle page p50 ${ms(r.idle.p50)}, p95 ${ms(r.idle.p95)}${quiet ? "" : " (loaded)"}, ${(f.p95 / Math.max(r.idle.p95, 0.01)).toFixed(2)}x`,
      );
    console.log(
      `board: open ${r.count.toLocaleString("en-US")} cards until the ${r.drawn} near the view are drawn: ${ms(r.open)} (target <= 1500 ms, ${met(r.open <= 1500)}); ` +
        `floor, an empty board: ${ms(r.openFloor)}, ${(r.open / Math.max(r.openFloor, 0.01)).toFixed(1)}x`,
    );
    frames("300 frames of wheel panning", r.pan, b.pan);
    const floor = (name, f) => console.log(`board: floor, 300 frames of ${name} over an empty board: p50 ${ms(f.p50)}, p95 ${ms(f.p95)}, max ${ms(f.max)}`);
    floor("wheel panning", r.panFloor);
    const bareFloor = (name, f) =>
      console.log(
        `board: bare floor, 300 frames of ${name} moving one promoted layer of a plain page: p50 ${ms(f.p50)}, p95 ${ms(f.p95)}, max ${ms(f.max)}; ` +
          `its idle page p50 ${ms(b.idle.p50)}, p95 ${ms(b.idle.p95)}`,
      );
    bareFloor("wheel panning", b.pan);
    frames("300 frames of Ctrl-wheel zooming", r.zoom, b.zoom);
    floor("Ctrl-wheel zooming", r.zoomFloor);
    bareFloor("Ctrl-wheel zooming", b.zoom);
    frames("a card drag of 120 frames", r.drag);
    // Any frame that draws a change is composited and shown, which an idle frame is not: the
    // plainest drag (a box moved by its transform over a flat plain page) stands beside it.
    console.log(
      `board: bare floor, a drag of 120 frames moving one box of a plain page: p50 ${ms(b.drag.p50)}, p95 ${ms(b.drag.p95)}, max ${ms(b.drag.max)}; ` +
        `the card drag's p95 ${(r.drag.p95 / Math.max(b.drag.p95, 0.01)).toFixed(2)}x it`,
    );
    console.log(
      `board: after a Ctrl-wheel zoom out to 30 %: the view drawn ${ms(r.settled.first)} after the last wheel event (the gesture ends after 160 ms), ` +
        `all ${r.settled.cards} cards near it ${ms(r.settled.all)}; longest frame ${ms(r.settled.longest)}`,
    );
    console.log(`board: switch to the graph until its nodes are drawn: ${ms(r.graph)} (target <= 2000 ms, ${met(r.graph <= 2000)})`);
  },
});
