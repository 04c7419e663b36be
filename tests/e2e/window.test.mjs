import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { artifacts, useProgram } from "./harness.mjs";

const program = useProgram();

test("the main window opens titled Vask at 1440 by 900", async () => {
  const { client } = program;
  assert.equal(await client.title(), "Vask");
  const rect = await client.windowRect();
  assert.equal(rect.width, 1440);
  assert.equal(rect.height, 900);
});

test("the page renders the root view in the Plex face from the embedded assets", async () => {
  const { client } = program;
  const face = await client.waitFor(`
    await document.fonts.ready;
    const root = document.querySelector("#app > *");
    if (!root) return null;
    const loaded = [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, ""));
    return { family: getComputedStyle(root).fontFamily, loaded };`);
  assert.match(face.family, /IBM Plex Sans/);
  assert.ok(face.loaded.includes("IBM Plex Sans"), `loaded faces: ${face.loaded}`);
  const shot = await client.screenshot();
  assert.equal(shot.subarray(1, 4).toString(), "PNG");
  fs.writeFileSync(path.join(artifacts, "main-window.png"), shot);
});

test("navigation away from the application's own pages is refused", async () => {
  const { client } = program;
  const result = await client.execute(`
    const before = location.href;
    location.href = "file:///etc/hostname";
    await new Promise((resolve) => setTimeout(resolve, 500));
    return { before, after: location.href };`);
  assert.ok(result.ok, JSON.stringify(result));
  assert.equal(result.value.after, result.value.before);
});

test("the credits file is served with the page and every licence id resolves", async () => {
  const { client } = program;
  const result = await client.execute(`
    const credits = await (await fetch("/third-party.json")).json();
    const groups = ["programs", "interface", "core", "data"];
    const missing = groups.flatMap((group) => credits[group].flatMap((entry) => entry.texts.filter((id) => !(id in credits.texts)).map((id) => entry.name + ":" + id)));
    return { keys: Object.keys(credits), counts: groups.map((group) => credits[group].length), missing };`);
  assert.ok(result.ok, JSON.stringify(result));
  assert.deepEqual(result.value.keys, ["programs", "interface", "core", "data", "texts"]);
  assert.ok(result.value.counts.every((count) => count > 0), `entries per group: ${result.value.counts}`);
  assert.deepEqual(result.value.missing, []);
});
