import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { artifacts, asReturningUser, binary } from "./harness.mjs";
import { startDriver } from "./webdriver.mjs";

// A fresh start of the program; the stored settings live on between starts.
async function start() {
  const { client, stop } = await startDriver();
  await client.start(binary);
  await client.waitFor(`return document.readyState === "complete" && document.querySelector(".app-frame")?.dataset.view;`);
  return { client, stop };
}

// Real key presses: the modifiers held down around one key.
function press(client, modifiers, key) {
  const down = [...modifiers, key].map((value) => ({ type: "keyDown", value }));
  const up = [key, ...modifiers.reverse()].map((value) => ({ type: "keyUp", value }));
  return client.request("POST", client.sessionPath("/actions"), {
    actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }],
  });
}

const CONTROL = "\uE009";
const ESCAPE = "\uE00C";

async function shoot(client, name) {
  // Let the page paint the last change before the picture is taken.
  await client.execute(`await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    await new Promise((resolve) => setTimeout(resolve, 200));`);
  const shot = await client.screenshot();
  assert.equal(shot.subarray(1, 4).toString(), "PNG");
  fs.writeFileSync(path.join(artifacts, name), shot);
}

test("the welcome view shows, Settings opens from its chord, and a changed setting survives a restart", async () => {
  let program = await start();
  try {
    const { client } = program;
    await asReturningUser(client);
    assert.equal(await client.waitFor(`return document.querySelector(".app-frame")?.dataset.view === "welcome" && "welcome";`), "welcome");
    await shoot(client, "frame-welcome-light.png");

    await press(client, [CONTROL], ",");
    await client.waitFor(`return !!document.querySelector('[role="dialog"][aria-label="Settings"]');`);
    const focused = await client.execute(`return document.activeElement?.getAttribute("aria-label");`);
    assert.equal(focused.value, "Search settings");
    await shoot(client, "frame-settings-light.png");

    const dark = await client.find('[data-row="theme"] [role="radio"]:nth-child(3)');
    await client.click(dark);
    await client.waitFor(`return document.documentElement.dataset.theme === "dark";`);
    await shoot(client, "frame-settings-dark.png");
    await press(client, [], ESCAPE);
    await client.waitFor(`return !document.querySelector('[role="dialog"][aria-label="Settings"]');`);
  } finally {
    await program.stop();
  }

  program = await start();
  try {
    const { client } = program;
    const stored = await client.waitFor(`return document.documentElement.dataset.theme === "dark" && JSON.parse(localStorage.getItem("settings")).theme;`);
    assert.equal(stored, "dark");
    await shoot(client, "frame-welcome-dark.png");
  } finally {
    await program.stop();
  }
});
