import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { artifacts, openFromWelcome, openInEditor, useProgram } from "./harness.mjs";

// A project that Git doesn't track yet, a bare repository in the same scratch folder as its
// server, and a Git configuration of the test's own with an identity and the branch name.
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "sync-"));
const project = path.join(scratch, "paper");
fs.cpSync(path.resolve("tests/fixtures/workspace/paper"), project, { recursive: true });
const dir = fs.realpathSync(project);
const server = path.join(fs.realpathSync(scratch), "server.git");
const gitConfig = path.join(scratch, "gitconfig");
fs.writeFileSync(gitConfig, "[user]\n\tname = Ada Author\n\temail = ada@example.org\n[init]\n\tdefaultBranch = main\n");
const env = { GIT_CONFIG_GLOBAL: gitConfig, GIT_CONFIG_NOSYSTEM: "1" };
const git = (cwd, ...args) => execFileSync("git", args, { cwd, env: { ...process.env, ...env }, encoding: "utf8" });
git(scratch, "init", "--bare", "--quiet", server);

const CONTROL = "\uE009";
const ALT = "\uE00A";
const ENTER = "\uE007";
const HOME = "\uE011";

function press(client, modifiers, key) {
  const down = [...modifiers, key].map((value) => ({ type: "keyDown", value }));
  const up = [key, ...[...modifiers].reverse()].map((value) => ({ type: "keyUp", value }));
  return client.request("POST", client.sessionPath("/actions"), { actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }] });
}

async function shoot(client, name) {
  await client.execute(`await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));`);
  fs.writeFileSync(path.join(artifacts, name), await client.screenshot());
}

const panelText = `return document.querySelector(".sync-panel")?.textContent ?? "";`;
const dialogHas = (text) => `return (document.querySelector(".git-dialog")?.textContent ?? "").includes(${JSON.stringify(text)});`;
const editorHas = (text) => `return (document.querySelector(".cm-content")?.textContent ?? "").includes(${JSON.stringify(text)});`;

// Clicks the open Git dialog's button whose text starts with `label` once it is enabled.
async function clickDialogButton(client, label) {
  const find = `[...document.querySelectorAll(".git-dialog button")].find((b) => b.textContent.trim().startsWith(${JSON.stringify(label)}) && !b.disabled)`;
  await client.waitFor(`return !!${find};`, { timeout: 20000 });
  await client.execute(`${find}.click();`);
}
const panelHas = (text) => `return (document.querySelector(".sync-panel")?.textContent ?? "").includes(${JSON.stringify(text)});`;

// Clicks the panel's button whose text starts with `label` once it is enabled.
async function clickButton(client, label) {
  const script = `return [...document.querySelectorAll(".sync-panel button")].some((b) => b.textContent.trim().startsWith(${JSON.stringify(label)}) && !b.disabled);`;
  await client.waitFor(script, { timeout: 20000 });
  await client.execute(`[...document.querySelectorAll(".sync-panel button")].find((b) => b.textContent.trim().startsWith(${JSON.stringify(label)}) && !b.disabled).click();`);
}

// Types at the start of main.tex and saves, so the file differs from its last commit.
async function editAndSave(client, text) {
  const editor = await client.find(".cm-content");
  await client.click(editor);
  await press(client, [CONTROL], HOME);
  await client.sendKeys(editor, text.replace("\n", ENTER));
  await sleep(200);
  await press(client, [CONTROL], "s");
  const main = path.join(dir, "main.tex");
  for (let i = 0; i < 50 && !fs.readFileSync(main, "utf8").startsWith(text); i++) await sleep(100);
  assert.ok(fs.readFileSync(main, "utf8").startsWith(text), `main.tex was saved: ${JSON.stringify(fs.readFileSync(main, "utf8"))}`);
}

async function commit(client, message) {
  await client.waitFor(`return !!document.querySelector('textarea[aria-label="Commit message"]');`, { timeout: 20000 });
  const box = await client.find('textarea[aria-label="Commit message"]');
  await client.click(box);
  await client.sendKeys(box, message);
  await press(client, [CONTROL], ENTER);
  await client.waitFor(panelHas("Committed 1 file."), { timeout: 20000 });
}

describe("version control in the real window, with a local bare repository as the server", () => {
  const program = useProgram({ env });

  test("Mod+Alt+G shows the sync panel, which starts tracking the project", async () => {
    const { client } = program;
    await openFromWelcome(client, dir, { autosave: false });
    await openInEditor(client, "main.tex", "documentclass");
    await client.click(await client.find(".cm-content"));
    await press(client, [CONTROL, ALT], "g");
    await client.waitFor(panelHas("Track this project with Git"), { timeout: 20000 });
    await clickButton(client, "Start tracking");
    await client.waitFor(panelHas("Vask now keeps versions of this project."), { timeout: 20000 });
    assert.equal(git(dir, "rev-list", "--count", "HEAD").trim(), "1");
    assert.ok(fs.existsSync(path.join(dir, ".gitignore")));
  });

  test("an edit that is saved marks the file in the tree, and Ctrl+Enter commits it", async () => {
    const { client } = program;
    await editAndSave(client, "% first edit\n");
    await client.waitFor(`return !!document.querySelector('.tree-row[data-path="main.tex"][data-change="modified"]');`, { timeout: 20000 });
    await client.waitFor(`return document.querySelector('.sync-tabs [role="tab"]')?.textContent === "Changes 1";`);
    await shoot(client, "sync-changes.png");
    await commit(client, "Mark the first edit");
    assert.equal(git(dir, "log", "-1", "--format=%s").trim(), "Mark the first edit");
    await client.waitFor(`return !document.querySelector('.tree-row[data-path="main.tex"][data-change]');`, { timeout: 20000 });
  });

  test("a connected server gets the branch, and then the next commit by Push", async () => {
    const { client } = program;
    await client.waitFor(panelHas("Only on this computer"));
    const field = await client.find(".sync-connect input");
    await client.click(field);
    await client.sendKeys(field, server);
    await clickButton(client, "Connect");
    // Connecting starts a background fetch; a push while it runs is refused as busy.
    for (let attempt = 0; attempt < 10; attempt++) {
      await clickButton(client, "Publish branch");
      const outcome = await client.waitFor(
        `const text = document.querySelector(".sync-panel")?.textContent ?? "";
         return text.includes("The branch is now on the server.") ? "done" : text.includes("Wait a moment") ? "busy" : null;`,
        { timeout: 30000 },
      );
      if (outcome === "done") break;
      await sleep(500);
    }
    await client.waitFor(panelHas("The branch is now on the server."), { timeout: 30000 }).catch(async (error) => {
      await shoot(client, "sync-publish.png");
      throw new Error(`${error.message}\npanel: ${(await client.execute(panelText)).value}`);
    });
    await editAndSave(client, "% second edit\n");
    await commit(client, "Mark the second edit");
    await clickButton(client, "Push 1");
    await client.waitFor(panelHas("Your commits are on the server."), { timeout: 30000 });
    assert.equal(git(server, "log", "-1", "--format=%s", "main").trim(), "Mark the second edit");
  });


  test("the changes dialog shows a file's diff, and discarding keeps the text in the file history", async () => {
    const { client } = program;
    const main = path.join(dir, "main.tex");
    const committed = fs.readFileSync(main, "utf8");
    await editAndSave(client, "% to be thrown away\n");
    await client.waitFor(`return !!document.querySelector('.sync-change-list li[data-path="main.tex"] .sync-file');`, { timeout: 20000 });
    await client.execute(`document.querySelector('.sync-change-list li[data-path="main.tex"] .sync-file').click();`);
    await client.waitFor(`return [...document.querySelectorAll(".git-dialog .line.added")].some((row) => row.textContent.includes("% to be thrown away"));`, { timeout: 20000 });
    await shoot(client, "sync-changes-dialog.png");
    await clickDialogButton(client, "Discard...");
    await client.waitFor(dialogHas("Throw away your changes to main.tex? A copy stays in Vask's file history."));
    await clickDialogButton(client, "Discard changes");
    await client.waitFor(`return !document.querySelector(".git-dialog");`, { timeout: 20000 });
    for (let i = 0; i < 50 && fs.readFileSync(main, "utf8") !== committed; i++) await sleep(100);
    assert.equal(fs.readFileSync(main, "utf8"), committed);
    await client.waitFor(`return !(document.querySelector(".cm-content")?.textContent ?? "").includes("% to be thrown away");`, { timeout: 20000 });

    await client.click(await client.find(".cm-content"));
    await press(client, [CONTROL], "k");
    await client.waitFor(`return !!document.querySelector(".palette input");`);
    await client.sendKeys(await client.find(".palette input"), "show file history");
    await client.sendKeys(await client.find(".palette input"), ENTER);
    await client.waitFor(`return [...document.querySelectorAll('.history-version')].some((row) => row.textContent.includes("Before restore"));`, { timeout: 10000 });
    await client.sendKeys(await client.find('[role="dialog"][aria-label="History"]'), "\uE00C");
    await client.waitFor(`return !document.querySelector('[role="dialog"][aria-label="History"]');`);
  });

  test("a commit of the history puts its text into the editor, and Undo brings the newer text back", async () => {
    const { client } = program;
    await clickButton(client, "History");
    await client.waitFor(`return [...document.querySelectorAll(".sync-history button")].some((b) => b.textContent.includes("Mark the first edit"));`, { timeout: 20000 });
    await client.execute(`[...document.querySelectorAll(".sync-history button")].find((b) => b.textContent.includes("Mark the first edit")).click();`);
    await client.waitFor(`return !!document.querySelector('.git-dialog [role="listbox"][aria-label="Files in this commit"]');`, { timeout: 20000 });
    await client.waitFor(`return [...document.querySelectorAll(".git-dialog .line.added")].some((row) => row.textContent.includes("% first edit"));`, { timeout: 20000 });
    await shoot(client, "sync-version-view.png");
    await clickDialogButton(client, "Restore this file from this version");
    await client.waitFor(`return !document.querySelector(".git-dialog");`, { timeout: 20000 });
    await client.waitFor(`return !(document.querySelector(".cm-content")?.textContent ?? "").includes("% second edit");`, { timeout: 20000 });
    assert.ok((await client.execute(`return document.querySelector(".cm-content").textContent;`)).value.includes("% first edit"));
    await client.waitFor(panelHas("Restored main.tex from"), { timeout: 20000 });
    await client.click(await client.find(".cm-content"));
    await press(client, [CONTROL], "z");
    await client.waitFor(editorHas("% second edit"), { timeout: 20000 });
    await press(client, [CONTROL], "s");
    await clickButton(client, "Changes");
  });

  test("a pull that meets a co-author's change of the same line lists the file with its conflict", async () => {
    const { client } = program;
    const other = path.join(scratch, "other");
    git(scratch, "clone", "--quiet", server, other);
    const theirs = fs.readFileSync(path.join(other, "main.tex"), "utf8").replace("% second edit\n", "% their edit\n");
    fs.writeFileSync(path.join(other, "main.tex"), theirs);
    const intro = (first, second) => `% !TEX root = ../main.tex\n${first}\n\\section{Introduction}\n${second}\n`;
    fs.writeFileSync(path.join(other, "chapters/intro.tex"), intro("Theirs first.", "Theirs second."));
    git(other, "commit", "--quiet", "-am", "Their edit");
    fs.writeFileSync(path.join(dir, "chapters/intro.tex"), intro("Ours first.", "Ours second."));
    git(dir, "commit", "--quiet", "-m", "Our introduction", "--", "chapters/intro.tex");
    git(other, "push", "--quiet", "origin", "main");

    await editAndSave(client, "% third edit\n");
    await commit(client, "Mark the third edit");
    await clickButton(client, "Pull");
    await client.waitFor(panelHas("Merging"), { timeout: 30000 });
    await client.waitFor(
      `return [...document.querySelectorAll(".sync-merge-files li")].some((li) => li.textContent.includes("main.tex") && li.querySelector(".sync-conflict-state")?.textContent === "1 conflict");`,
      { timeout: 20000 },
    );
    await client.waitFor(`return !!document.querySelector('.tree-row[data-path="main.tex"][data-change="conflicted"]');`, { timeout: 20000 });
    await shoot(client, "sync-conflict.png");
  });

  test("Resolve settles two conflicts with keys 1 and 2, and Finish merge commits", async () => {
    const { client } = program;
    const resolve = async (name) => {
      await client.waitFor(`return [...document.querySelectorAll(".sync-merge-files li")].some((li) => li.title === ${JSON.stringify(name)} && li.querySelector("button"));`, { timeout: 20000 });
      await client.execute(`[...document.querySelectorAll(".sync-merge-files li")].find((li) => li.title === ${JSON.stringify(name)}).querySelector("button").click();`);
    };
    await resolve("chapters/intro.tex");
    await client.waitFor(dialogHas("0 of 2 resolved."), { timeout: 20000 });
    await client.waitFor(`return document.activeElement?.getAttribute("aria-label") === "Conflict 1 of 2";`);
    await press(client, [], "1");
    await client.waitFor(dialogHas("1 of 2 resolved."));
    await press(client, [], "2");
    await client.waitFor(dialogHas("2 of 2 resolved."));
    await shoot(client, "sync-conflict-view.png");
    await clickDialogButton(client, "Save and mark resolved");
    await client.waitFor(`return !document.querySelector(".git-dialog");`, { timeout: 20000 });
    assert.equal(fs.readFileSync(path.join(dir, "chapters/intro.tex"), "utf8"), "% !TEX root = ../main.tex\nOurs first.\n\\section{Introduction}\nTheirs second.\n");

    await resolve("main.tex");
    await client.waitFor(dialogHas("0 of 1 resolved."), { timeout: 20000 });
    await press(client, [], "1");
    await clickDialogButton(client, "Save and mark resolved");
    await client.waitFor(`return !document.querySelector(".git-dialog");`, { timeout: 20000 });
    assert.ok(!fs.readFileSync(path.join(dir, "main.tex"), "utf8").includes("<<<<<<<"));
    await clickButton(client, "Finish merge");
    await client.waitFor(`return !(document.querySelector(".sync-panel")?.textContent ?? "").includes("Merging");`, { timeout: 30000 });
    assert.equal(git(dir, "log", "-1", "--format=%P").trim().split(" ").length, 2);
    assert.equal(git(dir, "status", "--porcelain").trim(), "");
  });

  test("the Sync menu reads Commit..., Pull and Push", async () => {
    const { client } = program;
    await client.click(await client.find(".window-menu-button"));
    await client.waitFor(`return [...document.querySelectorAll(".menu-item .menu-label")].some((l) => l.textContent === "Sync");`);
    await client.execute(`[...document.querySelectorAll(".menu-item")].find((i) => i.querySelector(".menu-label")?.textContent === "Sync").click();`);
    const labels = await client.waitFor(
      `const panels = document.querySelectorAll(".menu-panel");
       if (panels.length < 2) return null;
       return [...panels[panels.length - 1].querySelectorAll(".menu-label")].map((l) => l.textContent);`,
    );
    for (const label of ["Commit...", "Pull", "Push"]) assert.ok(labels.includes(label), `${label} in ${labels.join(", ")}`);
  });
});
