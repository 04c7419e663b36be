import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { invoke, useProgram } from "./harness.mjs";

const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "research-"));
const project = path.join(scratch, "paper");
fs.mkdirSync(project);
fs.writeFileSync(path.join(project, "main.tex"), "\\documentclass{article}\n");
const dir = fs.realpathSync(project);
const cards = path.join(dir, "research");

describe("research cards through the real window", () => {
  const program = useProgram();

  test("a card is created, loaded, removed and restored; the layout is written in its line form", async () => {
    const { client } = program;
    const empty = await invoke(client, "research_load", { project: dir });
    assert.deepEqual(empty, {
      ok: true,
      value: { exists: false, cards: [], layout: { version: 1, cards: {}, groups: [], view: { mode: "canvas", x: 0, y: 0, zoom: 1 } }, problems: [] },
    });

    const created = await invoke(client, "research_create", { project: dir, draft: { title: " Field notes ", note: "Seen." } });
    assert.ok(created.ok, JSON.stringify(created));
    const view = created.value;
    assert.equal(view.title, "Field notes");
    assert.equal(view.kind, "note");
    assert.equal(view.path, `field-notes-${view.id}.md`);
    assert.ok(fs.existsSync(path.join(cards, view.path)));

    const layout = {
      version: 1,
      cards: { [view.id]: { x: 248, y: 12.5 } },
      groups: [{ id: "g1", name: "Reading", cards: [view.id], named: true, arranged: false }],
      view: { mode: "canvas", x: -40.5, y: 0, zoom: 1 },
    };
    assert.deepEqual(await invoke(client, "research_save_layout", { project: dir, layout }), { ok: true, value: null });
    assert.equal(
      fs.readFileSync(path.join(cards, "layout.json"), "utf8"),
      `{\n  "version": 1,\n  "cards": {\n    "${view.id}": {"x": 248.0, "y": 12.5}\n  },\n  "groups": [\n` +
        `    {"id": "g1", "name": "Reading", "cards": ["${view.id}"], "named": true, "arranged": false}\n  ],\n` +
        `  "view": {"mode": "canvas", "x": -40.5, "y": 0.0, "zoom": 1.0}\n}\n`,
    );

    const loaded = await invoke(client, "research_load", { project: dir });
    assert.ok(loaded.ok, JSON.stringify(loaded));
    assert.equal(loaded.value.exists, true);
    assert.deepEqual(loaded.value.cards, [view]);
    assert.deepEqual(loaded.value.layout.groups[0].cards, [view.id]);

    const removed = await invoke(client, "research_remove", { project: dir, path: view.path });
    assert.ok(removed.ok, JSON.stringify(removed));
    assert.ok(removed.value.startsWith("field-notes-"));
    assert.ok(!fs.existsSync(path.join(cards, view.path)));
    assert.deepEqual((await invoke(client, "research_load", { project: dir })).value.layout.groups, []);

    const restored = await invoke(client, "research_restore", { project: dir, token: removed.value });
    assert.deepEqual(restored, { ok: true, value: view });
    assert.deepEqual(await invoke(client, "research_restore", { project: dir, token: removed.value }), {
      ok: false,
      error: "Couldn't bring the card back: The removed card isn't there anymore.",
    });
  });

  // The watcher holds back changes to files whose new bytes it was told about; the board's
  // writes are quiet even when they create the file.
  test("the board's own creates and saves don't come back as project://changed", async () => {
    const events = await program.client.execute(`
      const [dir] = arguments;
      const shell = window.__VASK_SHELL__;
      const seen = [];
      await shell.listen("project://changed", (e) => seen.push(e.payload));
      await shell.invoke("watch_start", { project: dir });
      // Wait until the first scan is over: probe until a change is reported.
      for (let i = 0; i < 40 && seen.length === 0; i++) {
        await shell.invoke("write_text", { project: dir, path: "probe-" + i + ".tex", contents: "" });
        await new Promise((resolve) => setTimeout(resolve, 400));
      }
      await new Promise((resolve) => setTimeout(resolve, 600));
      seen.length = 0;
      const made = await shell.invoke("research_create", { project: dir, draft: { note: "Quiet" } });
      const { path, page, fileSize, ...card } = made;
      await new Promise((resolve) => setTimeout(resolve, 1000));
      await shell.invoke("research_save", { project: dir, path, card: { ...card, note: "Quieter" } });
      await shell.invoke("research_save_layout", { project: dir, layout: { cards: { [card.id]: { x: 1, y: 2 } } } });
      await new Promise((resolve) => setTimeout(resolve, 1500));
      const quiet = seen.length;
      await shell.invoke("watch_stop", { project: dir });
      return { quiet, path, seen };`, dir);
    assert.ok(events.ok, JSON.stringify(events));
    assert.equal(events.value.quiet, 0, JSON.stringify(events.value.seen));
    assert.match(fs.readFileSync(path.join(cards, events.value.path), "utf8"), /Quieter/);
  });
});
