import { after, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { openFromWelcome, useProgram, waitForPreview } from "./harness.mjs";

// A TeX Live tree of the fixture's whose manager installs from a repository served here, and
// the pkexec stand-in, both first on the search path.
const fixtures = path.resolve("tests/fixtures/texlive");
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "texinstall-"));
execFileSync(path.join(fixtures, "make-repository"), [path.join(scratch, "repository")]);
const server = spawn("node", [path.join(fixtures, "serve.mjs"), path.join(scratch, "repository")], { stdio: ["ignore", "pipe", "inherit"] });
const port = await new Promise((resolve) => server.stdout.once("data", (data) => resolve(String(data).trim())));
after(() => server.kill());
const bin = execFileSync(path.join(fixtures, "make-tree"), [path.join(scratch, "tree"), `http://127.0.0.1:${port}/`], { encoding: "utf8" }).trim();
const standIn = path.join(scratch, "stand-in");
fs.mkdirSync(standIn);
fs.copyFileSync(path.join(fixtures, "pkexec"), path.join(standIn, "pkexec"));
fs.chmodSync(path.join(standIn, "pkexec"), 0o755);
const control = path.join(standIn, "pkexec.control");

const project = path.join(scratch, "paper");
fs.mkdirSync(project);
fs.writeFileSync(path.join(project, "main.tex"), "\\documentclass{article}\n\\usepackage{vaskfixture}\n\\begin{document}\n\\vaskfixture\n\\end{document}\n");

const program = useProgram({ env: { PATH: `${standIn}:${bin}:${process.env.PATH}` } });

// The frame's build command (Ctrl+R), pressed in the preview.
function buildNow(client) {
  return client.execute(
    `document.querySelector(".preview-pane, .preview-notice, body").dispatchEvent(new KeyboardEvent("keydown", { key: "r", code: "KeyR", ctrlKey: true, bubbles: true, cancelable: true }));
     return true;`,
  );
}

const card = `document.querySelector('[role="region"][aria-label="Missing packages"]')`;
async function cardShows(client, text, timeout = 60000) {
  try {
    return await client.waitFor(`const card = ${card}; return !!card && card.textContent.includes(${JSON.stringify(text)}) && card.textContent;`, { timeout });
  } catch (error) {
    const shown = await client.execute(`return ${card}?.textContent ?? "(no card)";`);
    throw new Error(`${error.message}\nthe card read: ${shown.value}`);
  }
}
async function clickCardButton(client, label) {
  const marked = await client.execute(
    `const button = [...(${card}?.querySelectorAll("button") ?? [])].find((b) => b.textContent === ${JSON.stringify(label)});
     button?.setAttribute("data-e2e", "card-button");
     return !!button;`,
  );
  assert.equal(marked.value, true, `no button ${label}`);
  await client.click(await client.find('[data-e2e="card-button"]'));
}

test("a missing package is offered, installed through the password prompt, and the document builds", async () => {
  const { client } = program;
  // Opening the project builds it once.
  await openFromWelcome(client, project);
  // Every text the card shows, however briefly, and every installer line.
  await client.execute(
    `window.__cardTexts = [];
     new MutationObserver(() => {
       const text = ${card}?.textContent;
       if (text && window.__cardTexts.at(-1) !== text) window.__cardTexts.push(text);
     }).observe(document.body, { subtree: true, childList: true, characterData: true });
     window.__installLines = [];
     await window.__VASK_SHELL__.listen("tex-install://output", (event) => window.__installLines.push(event.payload.line));
     return true;`,
  );
  assert.match(await cardShows(client, "vaskfixture isn't installed"), /This document needs vaskfixture\./);

  // The password prompt dismissed: nothing installed, and the card offers to try again.
  fs.writeFileSync(control, "exit 126\n");
  await clickCardButton(client, "Install vaskfixture");
  await cardShows(client, "The password prompt was closed, so nothing was installed.");
  fs.rmSync(control);
  await clickCardButton(client, "Try again");
  await waitForPreview(client);
  await client.waitFor(`return !${card};`, { timeout: 60000 });
  const shown = (await client.execute("return window.__cardTexts;")).value;
  assert.ok(shown.some((text) => text.includes("Installed. Building again...")), JSON.stringify(shown));
  const lines = await client.execute("return window.__installLines;");
  assert.ok(lines.value.includes("[1/1, ??:??/??:??] install: vaskfixture [1k]"), JSON.stringify(lines.value));
  assert.ok(fs.existsSync(path.join(scratch, "tree/texlive/2025/texmf-dist/tex/latex/vaskfixture/vaskfixture.sty")));
  assert.match(fs.readFileSync(path.join(standIn, "pkexec.log"), "utf8"), /tlmgr install vaskfixture/);
});

test("a package TeX Live doesn't have is named as such", async () => {
  const { client } = program;
  fs.writeFileSync(path.join(project, "main.tex"), "\\documentclass{article}\n\\usepackage{nosuchthing}\n\\begin{document}\nx\n\\end{document}\n");
  // The outside change reaches the open project before the build.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await buildNow(client);
  assert.match(await cardShows(client, "TeX Live has no package called nosuchthing"), /Check the spelling/);
});
