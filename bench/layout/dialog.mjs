// The presets dialog with 200 stored templates: from the Mod+N key press to the first frame
// that shows the preset cards, in the real program under WebKitWebDriver (median of 7), and the
// round trip of one native command in the same run as the reference.
// Target: the cards show <= 300 ms after Mod+N.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.argv[2] ?? path.join(here, "../../build"));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "vask-layout-dialog-"));
for (const name of ["data", "config", "cache", "Documents"]) fs.mkdirSync(path.join(scratch, name));
Object.assign(process.env, {
  XDG_DATA_HOME: path.join(scratch, "data"),
  XDG_CONFIG_HOME: path.join(scratch, "config"),
  XDG_CACHE_HOME: path.join(scratch, "cache"),
  VASK_DOCUMENTS_DIR: path.join(scratch, "Documents"),
});
const { startDriver } = await import("../../tests/e2e/webdriver.mjs");

const { client, stop } = await startDriver();
try {
  await client.start(path.join(build, "vask"));
  await client.waitFor(`return document.readyState === "complete" && !!document.querySelector(".app-frame")?.dataset.view;`, { timeout: 30000 });
  const made = await client.execute(
    `const shell = window.__VASK_SHELL__;
     const project = await shell.invoke("create_project", { parent: arguments[0], name: "seed", files: [{ path: "main.tex", contents: "\\\\documentclass{article}\\n\\\\begin{document}x\\\\end{document}\\n" }] });
     for (let i = 0; i < 200; i++) await shell.invoke("templates_save_project", { project, name: "Template " + i, description: "" });
     return (await shell.invoke("templates_list")).length;`,
    path.join(scratch, "Documents"),
  );
  if (made.value !== 200) throw new Error(`expected 200 templates, got ${JSON.stringify(made)}`);
  // The welcome screen, without the guide a first start would open.
  await client.execute(`localStorage.setItem("settings", JSON.stringify({ guideOffered: true, reopenLastProject: false })); return true;`);
  await client.refresh();
  await client.waitFor(`return document.querySelector(".app-frame")?.dataset.view === "welcome";`, { timeout: 30000 });
  const press = (modifiers, key) => {
    const down = [...modifiers, key].map((value) => ({ type: "keyDown", value }));
    const up = [key, ...[...modifiers].reverse()].map((value) => ({ type: "keyUp", value }));
    return client.request("POST", client.sessionPath("/actions"), { actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }] });
  };
  const samples = [];
  for (let run = 0; run < 8; run++) {
    await client.execute(
      `window.__presetsTiming = { pressed: null, shown: null };
       const onKey = (event) => {
         if (event.key.toLowerCase() !== "n" || !event.ctrlKey) return;
         window.__presetsTiming.pressed = performance.now();
         window.removeEventListener("keydown", onKey, true);
       };
       window.addEventListener("keydown", onKey, true);
       const observer = new MutationObserver(() => {
         if (document.querySelectorAll(".presets-dialog .preset-card").length === 7) {
           observer.disconnect();
           requestAnimationFrame(() => (window.__presetsTiming.shown = performance.now()));
         }
       });
       observer.observe(document.body, { childList: true, subtree: true });
       return true;`,
    );
    await press(["\uE009"], "n");
    const timing = await client.waitFor(`const t = window.__presetsTiming; return t.shown !== null && t.pressed !== null && t.shown - t.pressed;`).catch(async (error) => {
      const state = await client.execute(`return { timing: window.__presetsTiming, view: document.querySelector(".app-frame")?.dataset.view, cards: document.querySelectorAll(".preset-card").length };`);
      throw new Error(`${error.message}: ${JSON.stringify(state)}`);
    });
    // The first opening warms the page's code paths; it is not counted.
    if (run > 0) samples.push(timing);
    await press([], "\uE00C");
    await client.waitFor(`return !document.querySelector(".presets-dialog");`);
  }
  const trip = await client.execute(
    `const times = [];
     for (let i = 0; i < 21; i++) { const start = performance.now(); await window.__VASK_SHELL__.invoke("documents_dir"); times.push(performance.now() - start); }
     times.sort((a, b) => a - b);
     return times[10];`,
  );
  samples.sort((a, b) => a - b);
  const median = samples[Math.floor(samples.length / 2)];
  console.log(`layout dialog: one native command round trip ${trip.value.toFixed(1)} ms (reference)`);
  console.log(`layout dialog: preset cards after Mod+N with 200 templates median ${(median / trip.value).toFixed(1)}x the round trip, ${median.toFixed(1)} ms (target <= 300 ms)`);
} finally {
  await stop();
  fs.rmSync(scratch, { recursive: true, force: true });
}
