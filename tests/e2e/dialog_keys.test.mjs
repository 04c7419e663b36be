import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { artifacts, asReturningUser, openFromWelcome, openInEditor, press, storeAndReload, useProgram } from "./harness.mjs";

// Dialogs driven from the keyboard alone, in the real window: each takes the focus as it
// opens, closes on Escape, and gives the focus back to what opened it.
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "dialog-keys-"));
const project = path.join(scratch, "keys");
fs.mkdirSync(project);
fs.writeFileSync(path.join(project, "main.tex"), "\\documentclass{article}\n\\begin{document}\nSome words.\n\\end{document}\n");
const dir = fs.realpathSync(project);
// The test Pandoc on the search path, so that exporting opens its dialog.
const searchBin = path.join(scratch, "bin");
fs.mkdirSync(searchBin);
fs.symlinkSync(path.resolve("tests/pandoc/bin/pandoc"), path.join(searchBin, "pandoc"));

const CONTROL = "\uE009";
const ESCAPE = "\uE00C";
const ENTER = "\uE007";
const TAB = "\uE004";
const RIGHT = "\uE014";

const active = (client) =>
  client.execute(`const a = document.activeElement; return a ? [a.tagName, a.className, a.closest('[role="dialog"]')?.className ?? null, a.textContent.trim().slice(0, 30)] : null;`).then((r) => r.value);

async function fromPalette(client, label) {
  await press(client, [CONTROL], "k");
  await client.waitFor(`return document.activeElement?.getAttribute("aria-label") === "Search commands, sections and files";`);
  await client.sendKeys(await client.find(".palette input"), label);
  await client.waitFor(`return document.querySelector(".palette [aria-selected='true']")?.textContent.includes(${JSON.stringify(label)});`);
  await client.sendKeys(await client.find(".palette input"), ENTER);
}

describe("dialogs from the keyboard", () => {
  const program = useProgram({ env: { PATH: `${searchBin}:${process.env.PATH}` } });

  test("the new-project dialog starts on the project name, its presets are one Tab stop moved by the arrows, and Escape gives the focus back", async () => {
    const { client } = program;
    await asReturningUser(client);
    await client.click(await client.find(".welcome-actions button.primary"));
    await client.waitFor(`return document.querySelectorAll(".presets-dialog .preset-card").length === 7;`);
    const name = await client.waitFor(`return document.activeElement?.closest(".presets-field")?.textContent.startsWith("Project name") && "name";`);
    assert.equal(name, "name");
    fs.writeFileSync(path.join(artifacts, "dialog-keys-new-project.png"), await client.screenshot());

    // From the name field Tab reaches Cancel in fewer presses than there are controls, and the
    // preset cards take one of them.
    let tabs = 0;
    let cardStops = 0;
    const seen = [];
    while (tabs < 40) {
      await press(client, [], TAB);
      tabs += 1;
      const [tag, className, , text] = await active(client);
      seen.push(`${tag}.${className}:${text}`);
      if (String(className).includes("preset-card")) cardStops += 1;
      if (text === "Cancel") break;
    }
    assert.equal(cardStops <= 1, true, `${cardStops} preset cards in the Tab order`);
    assert.ok(tabs < 30, `${tabs} Tabs to Cancel: ${seen.join(" | ")}`);

    await client.click(await client.find('.preset-card[aria-pressed="true"]'));
    const first = await client.execute(`return document.activeElement.dataset.preset;`);
    await press(client, [], RIGHT);
    const moved = await client.execute(`return [document.activeElement.dataset.preset, document.querySelector('.preset-card[aria-pressed="true"]').dataset.preset];`);
    assert.notEqual(moved.value[0], first.value);
    assert.equal(moved.value[0], moved.value[1]);

    await press(client, [], ESCAPE);
    await client.waitFor(`return !document.querySelector(".presets-dialog");`);
    const [, className, , text] = await active(client);
    assert.ok(String(className).includes("primary") && text.startsWith("New project"), `focus on ${className} ${text}`);
  });

  test("the export dialog from the palette takes the keys; Escape closes it and the editor has the focus again", async () => {
    const { client } = program;
    await openFromWelcome(client, dir);
    await openInEditor(client, "main.tex", "Some words.");
    await client.click(await client.find(".cm-content"));
    await fromPalette(client, "Export as Word document");
    await client.waitFor(`return !!document.querySelector(".export-dialog");`).catch(async (error) => {
      fs.writeFileSync(path.join(artifacts, "dialog-keys-export-failed.png"), await client.screenshot());
      throw error;
    });
    const inside = await client.waitFor(`return !!document.activeElement?.closest(".export-dialog") && "inside";`);
    assert.equal(inside, "inside");
    fs.writeFileSync(path.join(artifacts, "dialog-keys-export.png"), await client.screenshot());
    await press(client, [], ESCAPE);
    await client.waitFor(`return !document.querySelector(".export-dialog");`);
    const back = await client.waitFor(`return !!document.activeElement?.closest(".cm-content") && "editor";`).catch(async () => JSON.stringify(await active(client)));
    assert.equal(back, "editor");
  });

  test("file history and Capture give the focus back to the editor they were opened from", async () => {
    const { client } = program;
    for (const [label, selector] of [
      ["Show file history", ".history-view"],
      ["Add to research", ".capture-dialog"],
    ]) {
      await client.click(await client.find(".cm-content"));
      await fromPalette(client, label);
      await client.waitFor(`return !!document.activeElement?.closest(${JSON.stringify(selector)});`);
      await press(client, [], ESCAPE);
      await client.waitFor(`return !document.querySelector(${JSON.stringify(selector)});`);
      const back = await client.waitFor(`return !!document.activeElement?.closest(".cm-content") && "editor";`).catch(async () => JSON.stringify(await active(client)));
      assert.equal(back, "editor", `${label}: ${back}`);
    }
  });

  test("file history: saves within a minute read apart, the comparison marks words, and a restore says what it did", async () => {
    const { client } = program;
    for (const word of [" a", " b", " c"]) {
      await client.click(await client.find(".cm-content"));
      await client.execute(
        `const line = [...document.querySelectorAll(".cm-line")].find((l) => l.textContent.startsWith("Some words"));
         const range = document.createRange(); range.selectNodeContents(line); range.collapse(false);
         const selection = document.getSelection(); selection.removeAllRanges(); selection.addRange(range); return true;`,
      );
      await client.request("POST", client.sessionPath("/actions"), {
        actions: [{ type: "key", id: "keyboard", actions: [...word].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) }],
      });
      await press(client, [CONTROL], "s");
      await client.waitFor(`return !document.querySelector('[title="Unsaved changes"]');`);
    }
    await fromPalette(client, "Show file history");
    await client.waitFor(`return document.querySelectorAll(".history-version").length >= 2;`, { timeout: 20000 });
    const labels = (await client.execute(`return [...document.querySelectorAll(".history-version")].map((v) => v.textContent);`)).value;
    assert.equal(new Set(labels).size, labels.length, labels.join(" | "));
    // The oldest version against the current text: the changed line marks its words.
    await client.waitFor(`return document.activeElement?.getAttribute("role") === "listbox";`);
    await press(client, [], "\uE010");
    await client.waitFor(`return !!document.querySelector(".history-line mark");`).catch(async (error) => {
      const shown = await client.execute(`return document.querySelector(".history-view")?.innerHTML.slice(0, 3000);`);
      throw new Error(`${error.message}: ${shown.value}`);
    });
    fs.writeFileSync(path.join(artifacts, "dialog-keys-history.png"), await client.screenshot());
    await client.execute(`[...document.querySelectorAll(".history-view button")].find((b) => b.textContent === "Restore this version").dataset.e2e = "restore"; return true;`);
    await client.click(await client.find('[data-e2e="restore"]'));
    const notice = await client.waitFor(`const text = document.body.textContent; return text.includes("Restored the version of") && text.includes("Before restore") && text;`);
    assert.match(notice, /Undo/);
    fs.writeFileSync(path.join(artifacts, "dialog-keys-restored.png"), await client.screenshot());
  });

  test("a new project's references block lists the entry its text cites from the refs.bib it was given", async () => {
    const { client } = program;
    await storeAndReload(client, { settings: { reopenLastProject: false, guideOffered: true, buildWhileTyping: false, editorMode: "blocks" } });
    await client.waitFor(`return ["welcome", "workspace"].includes(document.querySelector(".app-frame")?.dataset.view);`, { timeout: 30000 });
    await press(client, [CONTROL], "n");
    await client.waitFor(`return document.activeElement?.closest(".presets-field")?.textContent.startsWith("Project name");`);
    await press(client, [CONTROL], "a");
    await client.request("POST", client.sessionPath("/actions"), {
      actions: [{ type: "key", id: "keyboard", actions: [..."Cited"].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) }],
    });
    await press(client, [CONTROL], ENTER);
    await client.waitFor(`return !document.querySelector(".presets-dialog") && !!document.querySelector('[data-path="refs.bib"]');`, { timeout: 30000 });
    const entry = await client.waitFor(`return document.querySelector('.cm-references-entry[data-key="knuth1984"]')?.textContent;`, { timeout: 30000 });
    assert.match(entry, /Knuth/);
    const source = await client.execute(`return document.querySelector(".cm-references-source")?.textContent ?? "";`);
    assert.match(source.value, /^From refs\.bib, /);
    assert.equal((await client.execute(`return !!document.querySelector(".cm-references-empty");`)).value, false);
    await client.execute(`document.querySelector(".cm-references").scrollIntoView(); return true;`);
    fs.writeFileSync(path.join(artifacts, "dialog-keys-references.png"), await client.screenshot());
  });
});
