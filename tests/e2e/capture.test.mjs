import { describe, test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { invoke, openFromWelcome, pointerClick, useProgram } from "./harness.mjs";

const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "capture-"));
const project = path.join(scratch, "paper");
fs.mkdirSync(project);
fs.writeFileSync(path.join(project, "main.tex"), "\\documentclass{article}\n");
const dir = fs.realpathSync(project);

// xclip stays behind to serve the selection until another owner takes it.
function copy(bytes, type) {
  execFileSync("xclip", ["-selection", "clipboard", ...(type ? ["-t", type] : [])], { input: bytes, stdio: ["pipe", "ignore", "ignore"] });
}

function focus(name) {
  execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", name, "windowfocus", "--sync"], { timeout: 10000 });
}

const CONTROL = "\uE009";
const SHIFT = "\uE008";
const ESCAPE = "\uE00C";

function press(client, modifiers, key) {
  const down = [...modifiers, key].map((value) => ({ type: "keyDown", value }));
  const up = [key, ...[...modifiers].reverse()].map((value) => ({ type: "keyUp", value }));
  return client.request("POST", client.sessionPath("/actions"), { actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }] });
}

const dialogText = (client) =>
  client.execute(`return document.querySelector(".capture-dialog")?.textContent ?? null;`).then((answer) => answer.value);

async function keep(client) {
  await client.execute(`[...document.querySelectorAll(".capture-dialog button")].find((b) => b.textContent.startsWith("Keep")).click(); return true;`);
}

async function cards(client) {
  const loaded = await invoke(client, "research_load", { project: dir });
  assert.ok(loaded.ok, JSON.stringify(loaded));
  return loaded.value.cards;
}

describe("Add to research", () => {
  const program = useProgram();
  after(() => {
    copy("");
  });

  test("links copied in another program come in through the shortcut and are kept as cards", async () => {
    const { client } = program;
    await openFromWelcome(client, dir, { fetchPreviews: false, captureAnywhere: true });
    copy("https://example.org/first\nhttps://example.org/second\n");
    const other = spawn("xmessage", ["-name", "another-program", "another program"], { stdio: "ignore" });
    try {
      await sleep(500);
      focus("another-program");
      // The grab follows the focus change; press until the dialog shows.
      const deadline = Date.now() + 15000;
      while (Date.now() < deadline && (await dialogText(client)) === null) {
        execFileSync("xdotool", ["key", "ctrl+shift+k"]);
        const wait = Date.now() + 1500;
        while (Date.now() < wait && (await dialogText(client)) === null) await sleep(100);
      }
    } finally {
      other.kill();
    }
    const text = await dialogText(client);
    assert.ok(text?.includes("Add to research"), String(text));
    assert.ok(text.includes("https://example.org/first") && text.includes("https://example.org/second") && text.includes("2 links"), text);
    const active = execFileSync("xdotool", ["getwindowfocus", "getwindowname"], { encoding: "utf8" }).trim();
    assert.match(active, /Vask/);

    await keep(client);
    await client.waitFor(`return !document.querySelector(".capture-dialog");`);
    const kept = await cards(client);
    assert.deepEqual(kept.map((card) => [card.kind, card.url]).sort(), [
      ["link", "https://example.org/first"],
      ["link", "https://example.org/second"],
    ]);
  });

  test("a copied image shows with its size", async () => {
    const { client } = program;
    copy(execFileSync("convert", ["-size", "40x30", "xc:red", "png:-"]), "image/png");
    focus("Vask");
    await press(client, [CONTROL, SHIFT], "k");
    await client.waitFor(`return document.querySelector(".capture-dialog")?.textContent.includes("Image from the clipboard");`);
    const text = await dialogText(client);
    assert.match(text, /40 × 30 pixels, \d+ bytes/);
    await press(client, [], ESCAPE);
    await client.waitFor(`return !document.querySelector(".capture-dialog");`);
  });

  test("a long text snippet shows its first lines in its box and is kept as it came in", async () => {
    const { client } = program;
    const words = Array.from({ length: 40000 }, (_, i) => `word${i}`).join(" ");
    copy(words);
    focus("Vask");
    await press(client, [CONTROL, SHIFT], "k");
    await client.waitFor(`return document.querySelector(".capture-dialog")?.textContent.includes("Text snippet");`);
    const box = await client.execute(`
      const text = document.querySelector(".capture-text").getBoundingClientRect();
      const dialog = document.querySelector(".capture-dialog").getBoundingClientRect();
      return { text: text.height, em: parseFloat(getComputedStyle(document.querySelector(".capture-text")).fontSize),
        inside: dialog.top >= 0 && dialog.bottom <= innerHeight, starts: document.querySelector(".capture-text").textContent.startsWith("word0 word1 ") };`);
    assert.ok(box.value.inside && box.value.starts, JSON.stringify(box.value));
    assert.ok(box.value.text > 2 * box.value.em && box.value.text <= 8 * box.value.em + 1, JSON.stringify(box.value));
    fs.writeFileSync(path.join(process.env.VASK_E2E_ARTIFACTS ?? scratch, "capture-long-snippet.png"), await client.screenshot());
    // Keep, pressed where it is drawn: the long text above it must not cover it.
    await pointerClick(client, ".capture-dialog button.primary");
    await client.waitFor(`return !document.querySelector(".capture-dialog");`);
    const snippet = (await cards(client)).find((card) => card.kind === "quote");
    // The clipboard's text comes in up to its first 200,000 characters.
    assert.ok(snippet?.quote === words.slice(0, 200000).trim(), `quote of ${snippet?.quote?.length} characters`);
  });

  test("a large file asks first, and Skip It keeps nothing", async () => {
    const { client } = program;
    const big = path.join(scratch, "big data.bin");
    fs.writeFileSync(big, "");
    fs.truncateSync(big, 30_000_000);
    copy(`file://${big.replaceAll(" ", "%20")}\r\n`, "text/uri-list");
    focus("Vask");
    await press(client, [CONTROL, SHIFT], "k");
    await client.waitFor(`return document.querySelector(".capture-dialog")?.textContent.includes("big data.bin");`);
    assert.match(await dialogText(client), /30 MB\. Large files make every copy of the project bigger/);
    await keep(client);
    // The native question: three equal buttons along its bottom edge, "Skip It" in the middle.
    await sleep(1500);
    fs.writeFileSync(path.join(process.env.VASK_E2E_ARTIFACTS ?? scratch, "capture-large-question.png"), execFileSync("import", ["-window", "root", "png:-"]));
    const main = execFileSync("xdotool", ["getwindowfocus"], { encoding: "utf8" }).trim();
    const shown = execFileSync("xdotool", ["search", "--onlyvisible", "--class", "vask"], { encoding: "utf8" }).trim().split("\n");
    const question = shown.filter((id) => id !== main).at(-1);
    const geometry = execFileSync("xdotool", ["getwindowgeometry", "--shell", question], { encoding: "utf8" });
    const size = Object.fromEntries(geometry.trim().split("\n").map((line) => line.split("=")));
    execFileSync("xdotool", ["mousemove", "--window", question, String(Math.round(size.WIDTH / 2)), String(size.HEIGHT - 12), "click", "1"]);
    await client.waitFor(`return !document.querySelector(".capture-dialog");`, { timeout: 10000 });
    assert.equal((await cards(client)).length, 3);
  });
});
