// The capture shortcut pressed in another program with 200,000 characters on the clipboard:
// time from the press to "Add to research" on screen, p95 over 20 presses (target < 300 ms),
// beside the floor of the same presses, the shell's research://capture reaching the page.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { asReturningUser, openFromWelcome } from "../../tests/e2e/harness.mjs";
import { startDriver } from "../../tests/e2e/webdriver.mjs";

const [binary] = process.argv.slice(2);
const project = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "vask-capture-")));
fs.writeFileSync(path.join(project, "main.tex"), "\\documentclass{article}\n");

const focus = (name) =>
  execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", name, "windowfocus", "--sync"], { timeout: 10000 });
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.ceil(values.length * p) - 1)];

const { client, stop } = await startDriver();
const other = spawn("xmessage", ["-name", "another-program", "another program"], { stdio: "ignore" });
try {
  await client.start(binary);
  // A first start opens the guide project, not the welcome view the recent list is on.
  await asReturningUser(client);
  await openFromWelcome(client, project, { fetchPreviews: false, captureAnywhere: true });
  execFileSync("xclip", ["-selection", "clipboard"], { input: "x".repeat(200000), stdio: ["pipe", "ignore", "ignore"] });
  await client.execute(`
    window.__marks = { event: 0, dialog: 0 };
    await window.__VASK_SHELL__.listen("research://capture", () => { window.__marks.event ||= performance.timeOrigin + performance.now(); });
    new MutationObserver(() => {
      if (document.querySelector(".capture-dialog") && !window.__marks.dialog) window.__marks.dialog = performance.timeOrigin + performance.now();
    }).observe(document.body, { childList: true, subtree: true });
    return true;`);
  const shown = [];
  const events = [];
  while (shown.length < 20) {
    await client.execute(`window.__marks.event = 0; window.__marks.dialog = 0; return true;`);
    focus("another-program");
    await sleep(400); // the grab follows the focus change
    const pressed = Date.now();
    execFileSync("xdotool", ["key", "ctrl+shift+k"]);
    const marks = await client.waitFor(`return window.__marks.dialog ? window.__marks : null;`, { timeout: 10000 }).catch(() => null);
    if (marks) {
      shown.push(marks.dialog - pressed);
      events.push(marks.event - pressed);
    }
    await client.execute(`document.querySelector(".capture-dialog")?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;`);
    await client.waitFor(`return !document.querySelector(".capture-dialog");`);
  }
  const p95 = percentile(shown, 0.95);
  const floor = percentile(events, 0.95);
  console.log(
    `capture: press to "Add to research" with 200,000 characters p95 ${p95.toFixed(0)} ms over ${shown.length} presses (target < 300 ms) ${p95 < 300 ? "met" : "NOT met"}; ` +
      `floor, press to research://capture in the page, p95 ${floor.toFixed(0)} ms`,
  );
} finally {
  other.kill();
  await stop();
  execFileSync("xclip", ["-selection", "clipboard"], { input: "", stdio: ["pipe", "ignore", "ignore"] });
}
