import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { setTimeout as sleep } from "node:timers/promises";
import { artifacts, openFromWelcome, openInEditor, useProgram, waitForPreview } from "./harness.mjs";

const fixture = path.resolve("tests/fixtures/workspace/paper");
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "editor-"));
const project = path.join(scratch, "paper");
fs.cpSync(fixture, project, { recursive: true });
const dir = fs.realpathSync(project);

// WebDriver key codes: Control, then the key; the null key releases the modifier.
const undoKeys = "\uE009z\uE000";

const content = (client) => client.execute(`return document.querySelector(".cm-content")?.textContent ?? null;`);

describe("the editor in the real window", () => {
  const program = useProgram();

  test("keeps each file's undo history across switching files", async () => {
    const { client } = program;
    await openFromWelcome(client, dir);
    await openInEditor(client, "main.tex", "documentclass");
    // Typed text is grouped for undo by time; keep the first build's render out of the typing.
    await waitForPreview(client);

    const label = await client.execute(`return document.querySelector(".cm-content").getAttribute("aria-label");`);
    assert.equal(label.value, "Document source");
    // Command names are drawn muted, the environment name in the text colour.
    const colours = await client.execute(
      `const line = [...document.querySelectorAll(".cm-line")].find((l) => l.textContent.startsWith("\\\\begin{document}"));
       const spans = [...line.querySelectorAll("span")];
       const colour = (text) => getComputedStyle(spans.find((s) => s.textContent.startsWith(text))).color;
       return { command: colour("\\\\begin"), name: colour("document"), text: getComputedStyle(line).color };`,
    );
    assert.ok(colours.ok, JSON.stringify(colours));
    assert.notEqual(colours.value.command, colours.value.text, JSON.stringify(colours.value));
    assert.equal(colours.value.name, colours.value.text, JSON.stringify(colours.value));

    const original = (await content(client)).value;
    const editor = await client.find(".cm-content");
    await client.click(editor);
    await client.sendKeys(editor, "Typed here. ");
    await client.waitFor(`return document.querySelector(".cm-content").textContent.includes("Typed here.");`);
    await client.sendKeys(editor, undoKeys);
    await client.waitFor(`return !document.querySelector(".cm-content").textContent.includes("Typed here.");`);
    assert.equal((await content(client)).value, original);

    await client.sendKeys(editor, "Kept while away. ");
    await client.waitFor(`return document.querySelector(".cm-content").textContent.includes("Kept while away.");`);
    await client.waitFor(`return !!document.querySelector('[data-path="chapters"]');`);
    if (!(await client.execute(`return !!document.querySelector('[data-path="chapters/intro.tex"]');`)).value) {
      await client.click(await client.find('[data-path="chapters"]'));
    }
    await client.waitFor(`return !!document.querySelector('[data-path="chapters/intro.tex"]');`);
    await client.click(await client.find('[data-path="chapters/intro.tex"]'));
    await client.waitFor(`return !document.querySelector(".cm-content").textContent.includes("Kept while away.");`);

    await client.click(await client.find('[data-path="main.tex"]'));
    await client.waitFor(`return document.querySelector(".cm-content").textContent.includes("Kept while away.");`);
    const back = await client.find(".cm-content");
    await client.click(back);
    await client.sendKeys(back, undoKeys);
    await client.waitFor(`return !document.querySelector(".cm-content").textContent.includes("Kept while away.");`);
    assert.equal((await content(client)).value, original);
    await sleep(2500);
    assert.equal((await content(client)).value, original, "the undone text stays undone");
    fs.writeFileSync(path.join(artifacts, "editor-undo.png"), await client.screenshot());
  });
});
