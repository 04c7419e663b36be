import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { setTimeout as sleep } from "node:timers/promises";
import { asReturningUser, invoke, useProgram } from "./harness.mjs";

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
  // A very first start opens the guide project, and a key sent while it opens can be lost.
  await asReturningUser(client);
  await client.execute(`
    window.__captures = [];
    await window.__VASK_SHELL__.listen("research://capture", (e) => window.__captures.push(e.payload));`);

  focus("^Vask$");
  const set = await invoke(client, "capture_shortcut", { accelerator: "Control+Alt+KeyK" });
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

const CONTROL = "\uE009";
const ESCAPE = "\uE00C";

function press(client, modifiers, key) {
  const down = [...modifiers, key].map((value) => ({ type: "keyDown", value }));
  const up = [key, ...[...modifiers].reverse()].map((value) => ({ type: "keyUp", value }));
  return client.request("POST", client.sessionPath("/actions"), {
    actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }],
  });
}

// Presses the chord in another program's window until a capture arrives or time runs out.
async function pressElsewhere(client, keys, wanted) {
  const other = spawn("xmessage", ["-name", "another-program", "another program"], { stdio: "ignore" });
  try {
    await sleep(500);
    focus("another-program");
    const deadline = Date.now() + 6000;
    while (Date.now() < deadline && (await captures(client)) < wanted) {
      execFileSync("xdotool", ["key", keys]);
      const wait = Date.now() + 1000;
      while (Date.now() < wait && (await captures(client)) < wanted) await sleep(50);
    }
  } finally {
    other.kill();
  }
}

test("the shortcut of Add to research, switched on in Settings, brings captures from another program", async () => {
  const { client } = program;
  // The listener of the test before pushes into whichever list is there now.
  await client.execute(`
    const listening = Array.isArray(window.__captures);
    window.__captures = [];
    if (!listening) await window.__VASK_SHELL__.listen("research://capture", (e) => window.__captures.push(e.payload));`);
  focus("^Vask$");
  // The capture of the test before opened "Add to research"; close it first.
  if ((await client.execute(`return !!document.querySelector(".capture-dialog");`)).value) await press(client, [], ESCAPE);
  await press(client, [CONTROL], ",");
  await client.waitFor(`return !!document.querySelector('[role="dialog"][aria-label="Settings"]');`);
  await client.sendKeys(await client.find('[aria-label="Search settings"]'), "any app");
  const toggle = await client.find('[data-row="captureAnywhere"] [role="switch"]');
  const checked = async () => (await client.execute(
    `return document.querySelector('[data-row="captureAnywhere"] [role="switch"]').getAttribute("aria-checked");`)).value;
  // Off, then on again, as a user would try it.
  if ((await checked()) === "true") await client.click(toggle);
  assert.equal(await checked(), "false");
  await client.click(toggle);
  assert.equal(await checked(), "true");
  await sleep(500);
  const error = await client.execute(`return document.querySelector('[data-row="captureAnywhere"] .settings-error')?.textContent ?? null;`);
  assert.equal(error.value, null, "Settings shows a failure of the shortcut");
  await press(client, [], ESCAPE);

  await pressElsewhere(client, "ctrl+shift+k", 1);
  assert.equal(await captures(client), 1, "the shortcut from Settings never reached the program");
});
