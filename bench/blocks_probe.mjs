// A probe behind bench/blocks' first-paint figure, not a benchmark: each mode's first paint of
// the 20,000-line document taken apart, alternating Source and Blocks, after the same parts of
// the benchmark that run before it (VASK_PROBE_WARM=0 leaves them out).   bench/blocks_probe
// VASK_PROBE_ROUNDS (2), VASK_PROBE_CSS: rules added before each open ("||" between variants;
// each variant on a freshly loaded page, alternated with none; "!layout" forces the page's
// style and layout right after the open), VASK_PROBE_PAGES (1): times through the variants;
// VASK_PROBE_BARE=0 leaves out the page without added rules, so that the first variant meets the
// web process cold (its font and glyph caches outlive a page). VASK_PROBE_KEYS=N: instead, N
// Arrow Down keys from the benchmark's starting place in each mode, each key taken apart: the
// measure left pending from the last frame, moveVertically, the state's fields (those over 1 ms,
// by the start of their update function), the view's update and redraws, the measure after the
// key with its layout reads (and the update flags each answers: 2 heights, 4 viewport, 8
// geometry), plugin updates (each over 1 ms by name), scrolls and measure requests, the lines
// whose height that measure changed, and whether the viewport moved; keys of at least
// VASK_PROBE_SLOW ms (8) are printed. VASK_PROBE_PASSES=1 adds the first paint's layout reads one by
// one: time, the update flags each answers, the last drawn line before and after it, and the
// lines and widgets whose heights it changed (estimate>drawn). VASK_PROBE_LETTERS=N: instead,
// the extensions each mode's editor runs and N plain letters in a paragraph taken apart per
// letter after VASK_PROBE_WARMUP (40) untimed ones, Source against Blocks, with each key's parts
// over 1.5 ms, and the boxes a layout goes through (bench/blocks_page/inventory.ts);
// VASK_PROBE_SPLIT_LAYOUT=1 adds the style, then the layout, each of the view's steps finds
// dirty, forced before it. VASK_PROBE_INTERACTIONS=1:
// instead, the interactions part with its split probe (the query keys and the paragraph letters).
// Seen so far: the first Blocks open in a web process is 40-90 ms slower than later ones, also on
// a freshly loaded page; with every font in the editor forced to one face and size, that open
// fell from 133-181 ms to 80-90 ms (layout read 31-35 to 14-15 ms), so setting up the many faces
// and sizes (families not installed are matched by the system) is most of the cold gap.
// Arrow Down in Blocks: a blank line away from the caret is drawn shorter (14 px against 20), so
// a key onto or off one changes a height and its measure lays out twice (about 4-7 ms against
// 2-3 for a key that changes none); the keys at the p95 are mostly those that move the viewport
// (the new lines drawn, 4-7 ms, and laid out, 5-20 ms) and those that enter or leave a block
// (the blocks field 3-8 ms, plugins about 3 ms).
// First paint, per layout read: the first read (2-4 ms) finds the editor's height and grows the
// viewport from about 20 lines to about 100 in both modes, so lines are drawn again in both; the
// second lays them out (Blocks 6-10 ms against Source 4-7; formulas are half of Blocks' elements)
// and a third (0.5-1 ms) follows the heights the second changed: blank lines (20 estimated, 14
// drawn), listing lines (20, 19), widgets drawn for the first time. Closer estimates save only
// that third read. Before the first frame a layout forced between the open and its next task
// takes 6-9 ms in Blocks against 3-4. The block field's create is 3-5 ms of its own (the model's
// text and word index 1-1.5, the build 1-1.5, the drawing 1.5-2.5 of which the outline 0.4-0.7)
// besides the editor's kept text (1.5-2); the prose layer's create about 3.
// Arrow Down over the benchmark's 60 keys: about 40 change a height, nearly all blank lines; a
// formula opened for editing is estimated at its guess (its height key holds the editing state,
// though it is drawn as high); the source line it then shows is estimated by the editor (40 for
// 20). Keys that open or close a formula or select a figure spend 8-10 ms before the measure
// (the block field's update 3-4, plugins about 3, redraw about 2).
// The benchmark's Blocks open is the page's first with rendered prose (the parts before it open
// Blocks without an inline context), and much of its gap to Source is that first time: a second
// round's Blocks first paint is some 20-30 ms shorter (once within 2 ms of Source's). In one run, three Blocks editors
// opened and closed out of sight before the timed open cut its open step from about 38 to 24 ms
// (the prose layer's create is 14-17 ms the first time, 3-4 after), not its first paint; the
// rest is the first layout and the work before the first frame. Building and scanning only 120
// lines past the caret at create (the parser's first 3,000 characters are 170 lines here)
// showed no gain, first time or after: the whole-text steps and first runs are what cost.
// A plain letter lays out twice in both modes: once for the letter's line, read by the measure
// (Source 0.8-0.9 ms, Blocks 0.9-1.1), and once after the caret layer's write moves the caret,
// read by the scroll to it (Source 0.17, Blocks 0.6-0.75). The second is layout, not style, and
// stays as large with the caret layer or both layers hidden, the gutter hidden, the caret layer
// given layout containment or the theme's :has() rules gone; what Blocks adds to every layout is
// about a hundred boxes of their own kind in the drawn content (Source none), most of them the
// formulas' positioned and table-laid spans, then the block heads' (flex, filtered, positioned).
import path from "node:path";
import { loadModule, modules, runPageBench } from "./page_bench.mjs";

const { lezer } = await loadModule("@lezer/generator/dist/rollup-plugin-lezer.js");
const rounds = Number(process.env.VASK_PROBE_ROUNDS ?? 2);
const variants = [...(process.env.VASK_PROBE_BARE === "0" ? [] : [""]), ...(process.env.VASK_PROBE_CSS ?? "").split("||").filter((css) => css)];

// Runs in the page: the view is found through its content element, its steps wrapped on the
// instance, the state's field slots through its configuration (as the page's probe does).
const keysScript = `
const [mode, count, slowAt] = arguments;
await window.runModesBench(mode, 20000, "open");
const view = document.querySelector(".cm-content").cmTile.root.view;
const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const start = view.state.doc.toString().indexOf("\\\\begin{figure}", Math.floor(view.state.doc.length / 2));
view.dispatch({ selection: { anchor: Math.max(0, start - 1) }, scrollIntoView: true });
await frame();
let parts = null;
const timed = (target, method, name) => {
  const original = target[method].bind(target);
  target[method] = (...args) => {
    if (!parts) return original(...args);
    const begin = performance.now();
    try { return original(...args); } finally { parts.push(name + " " + (performance.now() - begin).toFixed(1)); }
  };
};
timed(view, "measure", "measure");
timed(view, "moveVertically", "moveVertically");
timed(view.docView, "update", "redraw");
{
  // The layout read, with the update flags it answers (heights 2, viewport 4, geometry 8).
  const original = view.viewState.measure.bind(view.viewState);
  view.viewState.measure = (...args) => {
    if (!parts) return original(...args);
    const begin = performance.now();
    const flags = original(...args);
    parts.push("layout(" + flags + ") " + (performance.now() - begin).toFixed(1));
    return flags;
  };
  timed(view.docView, "scrollIntoView", "scroll");
  timed(view, "updatePlugins", "plugins");
  timed(view.observer, "forceFlush", "flush");
  // Each view plugin's update over 1 ms, by its class name.
  for (const instance of view.plugins) {
    const value = instance.value;
    if (!value || typeof value.update !== "function") continue;
    const original = value.update;
    // A class without a name goes by its fields.
    const name = value.constructor?.name || Object.keys(value).slice(0, 4).join("/");
    value.update = function (...args) {
      const begin = performance.now();
      try { return original.apply(this, args); } finally { const took = performance.now() - begin; if (parts && took > 1) parts.push("plugin[" + name + "] " + took.toFixed(1)); }
    };
  }
}
// Each measure request's read and write over 0.2 ms, under the name of the code that asked for it.
const request = view.requestMeasure.bind(view);
const wrapped = new WeakSet();
const over = (target, method, name) => {
  const original = target[method].bind(target);
  target[method] = (...args) => {
    const begin = performance.now();
    try { return original(...args); } finally { const took = performance.now() - begin; if (parts && took > 0.2) parts.push(name + " " + took.toFixed(1)); }
  };
};
view.requestMeasure = (spec) => {
  if (spec && !wrapped.has(spec)) {
    wrapped.add(spec);
    const named = spec.key?.constructor?.name;
    const name = named && named !== "Object" ? named : ((new Error().stack ?? "").split("\\n")[1] ?? "").split("@")[0] || "anonymous";
    over(spec, "read", "read[" + name + "]");
    if (spec.write) over(spec, "write", "write[" + name + "]");
  }
  return request(spec);
};
const update = view.update.bind(view);
view.update = (transactions) => {
  const begin = performance.now();
  for (const tr of transactions) tr.state;
  const fields = performance.now();
  const result = update(transactions);
  if (parts) parts.push("state " + (fields - begin).toFixed(1) + " view " + (performance.now() - fields).toFixed(1));
  return result;
};
const config = view.state.config;
const found = new Set();
const seen = new Set();
const walk = (extension) => {
  if (!extension || typeof extension !== "object" || seen.has(extension)) return;
  seen.add(extension);
  if (extension.createF && extension.updateF) found.add(extension);
  else if (Array.isArray(extension)) extension.forEach(walk);
  else for (const key of ["extension", "inner"]) walk(extension[key]);
};
walk(config.base);
for (const inner of config.compartments.values()) walk(inner);
for (const field of found) {
  const address = config.address[field.id];
  const slot = address === undefined ? undefined : config.dynamicSlots[address >> 1];
  if (!slot) continue;
  const original = slot.update;
  const name = field.updateF.toString().replace(/\\s+/g, " ").slice(0, 50);
  slot.update = (...args) => {
    const begin = performance.now();
    const result = original.apply(slot, args);
    const took = performance.now() - begin;
    if (parts && took > 1) parts.push("field[" + name + "] " + took.toFixed(1));
    return result;
  };
}
const keys = [];
const slow = [];
for (let i = 0; i < count + 20; i++) {
  parts = [];
  const viewport = view.viewport.from;
  const begin = performance.now();
  view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", keyCode: 40, bubbles: true, cancelable: true }));
  parts.push("|");
  // The heights the key's update left in the height map, against those its measure finds (the
  // time taken to read them left out).
  const reading = performance.now();
  const estimated = new Map(view.viewportLineBlocks.map((block) => [block.from, block.height]));
  const read = performance.now() - reading;
  view.measure();
  const took = performance.now() - begin - read;
  const moved = view.viewport.from !== viewport;
  const changed = [];
  const head = view.state.selection.main.head;
  for (const block of view.viewportLineBlocks) {
    const was = estimated.get(block.from);
    if (was === undefined || Math.abs(was - block.height) < 0.01) continue;
    const text = view.state.sliceDoc(block.from, Math.min(block.to, block.from + 40)).replace(/\\n/g, "/");
    changed.push(was.toFixed(1) + "->" + block.height.toFixed(1) + " [" + text + "]" + (head >= block.from && head <= block.to ? " (caret)" : ""));
  }
  if (changed.length) parts.push("heights " + changed.slice(0, 3).join(" ; ") + (changed.length > 3 ? " ; +" + (changed.length - 3) : ""));
  if (i >= 20) {
    keys.push(took);
    if (took >= slowAt) slow.push(took.toFixed(1) + " ms" + (moved ? " (viewport moved)" : "") + ": " + parts.join(", "));
  }
  parts = null;
  await frame();
}
await window.runModesBench(mode, 20000, "close");
return { keys, slow };
`;

// Runs in the page before an open: the editor the open makes is found as it is mounted (the
// open waits a frame after making it), and the layout reads of its new state until the first
// frame is over are noted in window.probePasses.
const passesScript = `
window.probePasses = [];
const host = document.getElementById("host");
const watcher = new MutationObserver(() => {
  const content = host.querySelector(".cm-content");
  if (!content) return;
  watcher.disconnect();
  const view = content.cmTile.root.view;
  const setState = view.setState.bind(view);
  view.setState = (state) => {
    setState(state);
    let done = false;
    requestAnimationFrame(() => setTimeout(() => (done = true), 0));
    const viewState = view.viewState;
    const measure = viewState.measure.bind(viewState);
    const lineOf = (pos) => view.state.doc.lineAt(pos).number;
    viewState.measure = (...args) => {
      if (done) return measure(...args);
      const before = new Map(view.viewportLineBlocks.map((block) => [block.from, block.height]));
      const last = lineOf(view.viewport.to);
      const begin = performance.now();
      const flags = measure(...args);
      const took = performance.now() - begin;
      const changed = [];
      for (const block of view.viewportLineBlocks) {
        const was = before.get(block.from);
        if (was !== undefined && Math.abs(was - block.height) > 0.5) changed.push(was.toFixed(0) + ">" + block.height.toFixed(0) + " [" + view.state.sliceDoc(block.from, block.from + 16).replace(/\\n/g, "/") + "]");
      }
      window.probePasses.push(took.toFixed(1) + " ms (" + flags + ") lines to " + last + " -> " + lineOf(view.viewport.to) + ", " + changed.length + " heights " + changed.slice(0, 6).join(" "));
      return flags;
    };
  };
});
watcher.observe(host, { childList: true, subtree: true });
`;

await runPageBench({
  page: "blocks_page",
  isolated: true,
  vite: {
    // Unminified, so that the state fields' names read by the probe are the code's own.
    plugins: [lezer(), { name: "probe-unminified", config: () => ({ build: { minify: false } }) }],
    resolve: { alias: [{ find: /^(@codemirror\/[a-z-]+)$/, replacement: path.join(modules, "$1") }] },
  },
  run: async (client, base) => {
    if (process.env.VASK_PROBE_INTERACTIONS === "1") {
      await client.waitFor("return typeof window.runInteractionsBench === 'function';");
      for (let round = 0; round < rounds; round++) {
        const one = await client.execute("return await window.runInteractionsBench(20000, 'split');");
        if (!one.ok) throw new Error(JSON.stringify(one.error));
        const { probe, ...figures } = one.value;
        console.log(`probe interactions: round ${round} ${JSON.stringify(figures)}`);
        for (const [name, value] of Object.entries(probe)) if (/^(query-a|letter|slow query|slow letter)/.test(name)) console.log(`probe interactions: round ${round} ${value.toFixed(3).padStart(8)} ${name}`);
      }
      return;
    }
    if (process.env.VASK_PROBE_LETTERS) {
      await client.waitFor("return typeof window.runLettersInventory === 'function';");
      const all = {};
      for (let round = 0; round < rounds; round++) {
        for (const mode of ["source", "blocks"]) {
          const one = await client.execute("return await window.runLettersInventory(arguments[0], arguments[1], arguments[2], arguments[3]);", mode, Number(process.env.VASK_PROBE_LETTERS), process.env.VASK_PROBE_SPLIT_LAYOUT === "1", Number(process.env.VASK_PROBE_WARMUP ?? 40));
          if (!one.ok) throw new Error(JSON.stringify(one.error));
          if (round === 0) for (const line of one.value.inventory) console.log(`probe inventory: ${line}`);
          const picked = Object.entries(one.value.sums).filter(([name, value]) => !/\((calls|changed|count)\)|^attribute|^requests/.test(name) && value >= 0.3).map(([name, value]) => `${name.slice(0, 40)} ${value.toFixed(2)}`);
          for (const line of one.value.slowParts) console.log(`probe slow: round ${round} ${mode} ${line}`);
          console.log(`probe round ${round} ${mode}: tree ${one.value.sums["tree length / text length"].toFixed(3)}; ${picked.join("; ")}`);
          // Each editor defines its layers' fields anew: their numbers are left out of the names.
          const named = {};
          for (const [name, value] of Object.entries(one.value.sums)) named[name.replace(/^field \d+ /, "field ")] = (named[name.replace(/^field \d+ /, "field ")] ?? 0) + value;
          for (const [name, value] of Object.entries(named)) ((all[name] ??= { source: [], blocks: [] })[mode]).push(value);
        }
      }
      const mean = (values) => (values.length ? values.reduce((a, b) => a + b, 0) / values.length : 0);
      const rows = Object.entries(all).map(([name, { source, blocks }]) => [name, mean(source), mean(blocks)]).sort((a, b) => b[2] - a[2] || b[1] - a[1]);
      for (const [name, source, blocks] of rows) console.log(`probe letters: ${source.toFixed(3).padStart(8)} | ${blocks.toFixed(3).padStart(8)}  ${name}`);
      return;
    }
    if (process.env.VASK_PROBE_KEYS) {
      await client.waitFor("return typeof window.runModesBench === 'function';");
      for (const mode of ["source", "blocks"]) {
        const one = await client.execute(keysScript, mode, Number(process.env.VASK_PROBE_KEYS), Number(process.env.VASK_PROBE_SLOW ?? 8));
        if (!one.ok) throw new Error(JSON.stringify(one.error));
        const { keys, slow } = one.value;
        const sorted = [...keys].sort((a, b) => a - b);
        console.log(`probe keys: ${mode} ${keys.length} keys, median ${sorted[keys.length >> 1].toFixed(1)} ms, p95 ${sorted[Math.floor(keys.length * 0.95)].toFixed(1)} ms`);
        for (const line of slow) console.log(`probe keys: ${mode} ${line}`);
      }
      return;
    }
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
          if (process.env.VASK_PROBE_PASSES === "1") {
            const hooked = await client.execute(passesScript);
            if (!hooked.ok) throw new Error(JSON.stringify(hooked.error));
          }
          const one = await client.execute("return await window.runModesProbe(arguments[0], arguments[1], arguments[2]);", mode, 20000, css);
          if (!one.ok) throw new Error(JSON.stringify(one.error));
          console.log(`probe: page ${pass} round ${round} ${mode}${css ? ` css[${css.slice(0, 60)}]` : ""}: ${show(one.value)}`);
          if (process.env.VASK_PROBE_PASSES === "1") {
            const passes = await client.execute("return window.probePasses ?? [];");
            for (const line of passes.value ?? []) console.log(`probe passes: ${mode} ${line}`);
          }
        }
      }
    }
  },
});

