import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { setTimeout as sleep } from "node:timers/promises";
import { artifacts, openFromWelcome, openInEditor, useProgram } from "./harness.mjs";

const fixture = path.resolve("tests/fixtures/workspace/paper");
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "changes-"));
const project = path.join(scratch, "paper");
fs.cpSync(fixture, project, { recursive: true });
const dir = fs.realpathSync(project);
const main = path.join(dir, "main.tex");

const CONTROL = "\uE009";
const ENTER = "\uE007";

function press(client, modifiers, key) {
  const down = [...modifiers, key].map((value) => ({ type: "keyDown", value }));
  const up = [key, ...[...modifiers].reverse()].map((value) => ({ type: "keyUp", value }));
  return client.request("POST", client.sessionPath("/actions"), {
    actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }],
  });
}

const editorText = `return document.querySelector(".cm-content")?.textContent ?? "";`;
const editorHas = (text) => `return (document.querySelector(".cm-content")?.textContent ?? "").includes(${JSON.stringify(text)});`;

async function shoot(client, name) {
  await client.execute(`await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));`);
  fs.writeFileSync(path.join(artifacts, name), await client.screenshot());
}

describe("changes on disk, the file history and the palette in the real window", () => {
  const program = useProgram();

  test("opens the project with autosave off", async () => {
    const { client } = program;
    await openFromWelcome(client, dir, { autosave: false });
    await openInEditor(client, "main.tex", "documentclass");
  });

  test("an outside edit of the clean file reloads it", async () => {
    const { client } = program;
    const text = fs.readFileSync(main, "utf8");
    fs.writeFileSync(main, text.replace("\\end{document}", "Edited elsewhere.\n\\end{document}"));
    await client.waitFor(editorHas("Edited elsewhere."), { timeout: 10000 });
  });

  test("an outside edit of a file with unsaved typing asks which version to keep", async () => {
    const { client } = program;
    const editor = await client.find(".cm-content");
    await client.click(editor);
    await client.sendKeys(editor, "Mine. ");
    await sleep(300);
    const theirs = "\\documentclass{article}\n\\begin{document}\nTheirs.\n\\end{document}\n";
    fs.writeFileSync(main, theirs);
    // Saving finds the third text on disk and raises the dialog instead of writing.
    await sleep(1000);
    await press(client, [CONTROL], "s");
    await client.waitFor(`return document.querySelector('[role="alertdialog"] h2')?.textContent === "main.tex changed on disk";`, { timeout: 10000 });
    await shoot(client, "changes-conflict.png");
    assert.equal(fs.readFileSync(main, "utf8"), theirs);
    await client.click(await client.find('[role="alertdialog"] button.primary'));
    await client.waitFor(`return !document.querySelector('[role="alertdialog"]');`);
    let saved = "";
    for (let i = 0; i < 60 && !saved.includes("Mine."); i++) {
      await sleep(100);
      saved = fs.readFileSync(main, "utf8");
    }
    assert.ok(saved.includes("Mine."), `main.tex on disk: ${saved}`);
  });

  test("the palette opens with its chord and shows the file history, which restores the replaced version", async () => {
    const { client } = program;
    await client.click(await client.find(".cm-content"));
    await press(client, [CONTROL], "k");
    await client.waitFor(`return document.activeElement?.getAttribute("aria-label") === "Search commands, sections and files";`);
    await client.sendKeys(await client.find(".palette input"), "show file history");
    await shoot(client, "changes-palette.png");
    await client.sendKeys(await client.find(".palette input"), ENTER);
    await client.waitFor(`return !!document.querySelector('[role="dialog"][aria-label="History"] [role="option"]');`, { timeout: 10000 });
    // The version the dialog replaced is kept as "Replaced"; pick it and restore it.
    const index = await client.execute(
      `return [...document.querySelectorAll('.history-version')].findIndex((row) => row.textContent.includes("Replaced"));`,
    );
    assert.ok(index.value >= 0, "a replaced version is listed");
    const rows = await client.execute(`return document.querySelectorAll('.history-version').length;`);
    assert.ok(rows.value > index.value);
    await client.execute(`document.querySelectorAll('.history-version')[arguments[0]].dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));`, index.value);
    await client.waitFor(`return document.querySelector(".history-summary")?.textContent.startsWith("Since this version");`, { timeout: 10000 });
    await shoot(client, "changes-history.png");
    await client.click(await client.find(".history-buttons button.primary"));
    await client.waitFor(`return !document.querySelector('[aria-label="History"]');`);
    await client.waitFor(editorHas("Theirs."));
    const content = await client.execute(editorText);
    assert.ok(!content.value.includes("Mine."), "the restored version replaced the text");
  });
});
