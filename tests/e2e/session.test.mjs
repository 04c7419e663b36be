import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { setTimeout as sleep } from "node:timers/promises";
import { artifacts, useProgram, storeAndReload } from "./harness.mjs";

const fixture = path.resolve("tests/fixtures/workspace/paper");
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "session-"));
const project = path.join(scratch, "paper");
fs.cpSync(fixture, project, { recursive: true });
const dir = fs.realpathSync(project);
const main = path.join(dir, "main.tex");

const text = (client, css) => client.execute(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null;`);

describe("a project opened from the welcome screen", () => {
  const program = useProgram();

  test("shows its tree, saves typing through a hidden temporary file and follows outside edits", async () => {
    const { client } = program;
    // The welcome screen lists the project as a recent one; no project opens on its own.
    await storeAndReload(client, { "recent-projects": [dir], settings: { reopenLastProject: false, guideOffered: true, buildWhileTyping: false, editorMode: "source" } });
    await client.waitFor(`return document.querySelector(".app-frame")?.dataset.view === "welcome" && !!document.querySelector(".recent-open");`);
    assert.equal((await text(client, ".recent-open .recent-name")).value, "paper");
    await client.execute(`await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));`);
    fs.writeFileSync(path.join(artifacts, "session-welcome.png"), await client.screenshot());
    await client.click(await client.find(".recent-open"));

    await client.waitFor(`return document.querySelector(".app-frame")?.dataset.view === "workspace";`);
    await client.waitFor(`return !!document.querySelector('[data-path="main.tex"]') && !!document.querySelector('[data-path="chapters"]');`);
    const rows = await client.execute(`return [...document.querySelectorAll("[data-row=item]")].map((row) => row.dataset.path);`);
    // Folders first; the active root's folder chain is open.
    assert.equal(rows.value[0], "chapters");
    assert.ok(rows.value.includes("refs.bib") && rows.value.includes("notes.txt"));

    await client.click(await client.find('[data-path="main.tex"]'));
    await client.waitFor(`return document.querySelector(".cm-content")?.textContent.includes("documentclass");`);

    // Each save renames ".main.tex.saving" over the file: the file is replaced, not rewritten.
    const before = fs.statSync(main).ino;
    const editor = await client.find(".cm-content");
    await client.click(editor);
    await client.execute(`const view = document.querySelector(".cm-content"); view.focus();`);
    await client.sendKeys(editor, "Typed in Vask. ");
    const typedAt = Date.now();
    let saved = "";
    // A hang guard; the delay after the last key is the save timer's own test.
    while (Date.now() - typedAt < 30000) {
      saved = fs.readFileSync(main, "utf8");
      if (saved.includes("Typed in Vask.")) break;
      await sleep(50);
    }
    assert.ok(saved.includes("Typed in Vask."), `main.tex on disk: ${saved}`);
    assert.notEqual(fs.statSync(main).ino, before);
    fs.writeFileSync(path.join(artifacts, "session-workspace.png"), await client.screenshot());
    assert.deepEqual(fs.readdirSync(dir).filter((name) => name.endsWith(".saving")), []);

    // A clean buffer takes the outside edit.
    fs.writeFileSync(main, saved.replace("Typed in Vask.", "Changed outside."));
    await client.waitFor(`return document.querySelector(".cm-content")?.textContent.includes("Changed outside.");`, { timeout: 10000 });

    // A dirty buffer meeting a third text becomes a conflict and nothing is overwritten.
    await client.sendKeys(await client.find(".cm-content"), "Mine. ");
    const third = "\\documentclass{article}\n\\begin{document}\nTheirs.\n\\end{document}\n";
    fs.writeFileSync(main, third);
    await sleep(2500);
    assert.equal(fs.readFileSync(main, "utf8"), third);
    const content = await text(client, ".cm-content");
    assert.ok(content.value.includes("Mine."), "the typed text stays in the editor");
  });
});
