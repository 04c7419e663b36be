import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { setTimeout as sleep } from "node:timers/promises";
import { invoke, useProgram } from "./harness.mjs";

const program = useProgram();

function focus(name) {
  execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", name, "windowfocus", "--sync"], { timeout: 10000 });
}

async function captures(client) {
  const result = await client.execute("return window.__captures.length;");
  return result.value;
}

test("the capture shortcut is grabbed only while another window has the focus", async () => {
  const { client } = program;
  await client.execute(`
    window.__captures = [];
    await window.__VASK_SHELL__.listen("research://capture", (e) => window.__captures.push(e.payload));`);

  focus("^Vask$");
  const set = await invoke(client, "capture_shortcut", { accelerator: "Ctrl+Alt+K" });
  assert.deepEqual(set, { ok: true, value: null });
  execFileSync("xdotool", ["key", "ctrl+alt+k"]);
  await sleep(500);
  assert.equal(await captures(client), 0, "the shortcut fired while the main window had the focus");

  const other = spawn("xmessage", ["-name", "another-program", "another program"], { stdio: "ignore" });
  try {
    await sleep(500);
    focus("another-program");
    // The grab follows the focus change asynchronously; until it is in place a press goes to
    // the other program, so press again until one arrives.
    const deadline = Date.now() + 10000;
    while (Date.now() < deadline && (await captures(client)) === 0) {
      execFileSync("xdotool", ["key", "ctrl+alt+k"]);
      const wait = Date.now() + 1000;
      while (Date.now() < wait && (await captures(client)) === 0) await sleep(50);
    }
    await sleep(500);
    assert.equal(await captures(client), 1, "the press should reach the main window once; the release sends nothing");
  } finally {
    other.kill();
  }

  const cleared = await invoke(client, "capture_shortcut", { accelerator: null });
  assert.deepEqual(cleared, { ok: true, value: null });
});
