import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { artifacts, openFromWelcome, openInEditor, useProgram } from "./harness.mjs";

const fixture = path.resolve("tests/fixtures/workspace/paper");
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "assist-"));
const project = path.join(scratch, "paper");
fs.cpSync(fixture, project, { recursive: true });
const dir = fs.realpathSync(project);

const CONTROL = "\uE009";
const ENTER = "\uE007";
const END = "\uE010";

function press(client, modifiers, key) {
  const down = [...modifiers, key].map((value) => ({ type: "keyDown", value }));
  const up = [key, ...[...modifiers].reverse()].map((value) => ({ type: "keyUp", value }));
  return client.request("POST", client.sessionPath("/actions"), {
    actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }],
  });
}

const content = async (client) => (await client.execute(`return document.querySelector(".cm-content").textContent;`)).value;
const status = async (client) => (await client.execute(`return document.getElementById("find-status")?.textContent ?? null;`)).value;

async function shoot(client, name) {
  await client.execute(`await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));`);
  fs.writeFileSync(path.join(artifacts, name), await client.screenshot());
}

describe("editor assistance in the real window", () => {
  const program = useProgram();

  test("opens main.tex in Source mode", async () => {
    const { client } = program;
    await openFromWelcome(client, dir, { autosave: false });
    await openInEditor(client, "main.tex", "documentclass");
  });

  test("Ctrl+F finds, and Replace all replaces every match and says how many", async () => {
    const { client } = program;
    await client.click(await client.find(".cm-content"));
    await press(client, [CONTROL], "f");
    await client.waitFor(`return document.activeElement?.getAttribute("aria-label") === "Find";`);
    const find = await client.find('.find-bar input[aria-label="Find"]');
    await client.sendKeys(find, "document");
    await client.waitFor(`return document.getElementById("find-status").textContent.endsWith("of 3");`);
    await shoot(client, "assist-find.png");

    await client.click(await client.find(".find-expand"));
    const replace = await client.find('.find-bar input[aria-label="Replace with"]');
    await client.waitFor(`return document.activeElement?.getAttribute("aria-label") === "Replace with";`);
    await client.sendKeys(replace, "doc");
    await press(client, [CONTROL], ENTER);
    await client.waitFor(`return document.getElementById("find-status").textContent === "Replaced 3 matches";`);
    const text = await content(client);
    assert.ok(text.includes("\\docclass{article}") && text.includes("\\begin{doc}") && text.includes("\\end{doc}"), text);
    assert.equal(await status(client), "Replaced 3 matches");
  });

  test("typing a snippet trigger offers the snippet and Enter expands it", async () => {
    const { client } = program;
    await client.execute(`document.querySelector(".find-close")?.click();`);
    const editor = await client.find(".cm-content");
    await client.click(editor);
    await press(client, [CONTROL], END);
    await client.sendKeys(editor, "\nsec");
    const option = await client.waitFor(
      `const row = document.querySelector(".cm-tooltip-autocomplete li[aria-selected]");
       return row && [row.querySelector(".cm-completionLabel")?.textContent, row.querySelector(".cm-completionKind")?.textContent].join("|");`,
    );
    assert.equal(option, "sec|snippet");
    await shoot(client, "assist-completion.png");
    await press(client, [], ENTER);
    await client.waitFor(`return document.querySelector(".cm-content").textContent.includes("\\\\section{title}");`);
    const selected = await client.execute(`return getSelection().toString() || document.querySelector(".cm-selectionBackground") !== null;`);
    assert.ok(selected.value, "the first field is selected");
  });

  test("a misspelled word is underlined and the menu's suggestion fixes it", async () => {
    const { client } = program;
    const editor = await client.find(".cm-content");
    await client.click(editor);
    await press(client, [CONTROL], END);
    await client.sendKeys(editor, "\nThe speling is checked. ");
    await client.waitFor(
      `return [...document.querySelectorAll(".cm-misspelled")].some((mark) => mark.textContent === "speling");`,
      { timeout: 20000 },
    );
    await shoot(client, "assist-misspelled.png");
    // The underline must really be drawn by the webview, not only carry the class.
    const line = await client.execute(`return getComputedStyle(document.querySelector(".cm-misspelled")).textDecorationLine;`);
    assert.equal(line.value, "underline");
    const opened = await client.execute(
      `const mark = [...document.querySelectorAll(".cm-misspelled")].find((m) => m.textContent === "speling");
       const box = mark.getBoundingClientRect();
       mark.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: box.left + 3, clientY: box.top + box.height / 2 }));
       return true;`,
    );
    assert.ok(opened.ok, JSON.stringify(opened));
    const items = await client.waitFor(
      `const items = [...document.querySelectorAll(".cm-spellMenu .cm-spellItem")].map((b) => b.textContent);
       return items.length > 0 && items;`,
    );
    assert.ok(items.includes("spelling"), JSON.stringify(items));
    assert.equal(items.at(-1), "Add “speling” to dictionary");
    await shoot(client, "assist-spell-menu.png");
    await client.execute(
      `const item = [...document.querySelectorAll(".cm-spellMenu .cm-spellItem")].find((b) => b.textContent === "spelling");
       item.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));`,
    );
    await client.waitFor(`return document.querySelector(".cm-content").textContent.includes("The spelling is checked.");`);
    assert.equal(await client.execute(`return !!document.querySelector(".cm-spellMenu");`).then((r) => r.value), false);
  });
});
