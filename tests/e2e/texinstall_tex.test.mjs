import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { openFromWelcome, useProgram, waitForPreview } from "./harness.mjs";

// TeX is looked for only in an empty folder, so the program finds none. The pkexec stand-in,
// asked to run apt-get, links this machine's TeX programs into that folder instead.
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "texinstall-tex-"));
const texFolder = path.join(scratch, "tex");
fs.mkdirSync(texFolder);
const standIn = path.join(scratch, "stand-in");
fs.mkdirSync(standIn);
fs.copyFileSync(path.resolve("tests/fixtures/texlive/pkexec"), path.join(standIn, "pkexec"));
fs.chmodSync(path.join(standIn, "pkexec"), 0o755);
fs.writeFileSync(
  path.join(standIn, "pkexec.apt"),
  `#!/bin/sh
echo "Setting up latexmk"
for program in latexmk pdflatex xelatex lualatex kpsewhich bibtex biber; do
  [ -x "/usr/bin/$program" ] && ln -sf "/usr/bin/$program" '${texFolder}/'"$program"
done
exit 0
`,
  { mode: 0o755 },
);

const project = path.join(scratch, "paper");
fs.mkdirSync(project);
fs.writeFileSync(path.join(project, "main.tex"), "\\documentclass{article}\n\\begin{document}\nHello.\n\\end{document}\n");

const program = useProgram({ env: { PATH: `${standIn}:${process.env.PATH}`, VASK_TEX_SEARCH: texFolder } });

test("without TeX the preview says how to install it, and installing from Settings builds at once", async () => {
  const { client } = program;
  await openFromWelcome(client, project);
  const notice = await client.waitFor(
    `const text = document.querySelector(".preview-notice")?.textContent ?? "";
     return text.includes("TeX isn't installed") && text;`,
    { timeout: 30000 },
  );
  assert.match(notice, /Install TeX Live to build PDFs\. The preview starts on its own once it's there\./);
  assert.match(notice, /sudo apt install latexmk/);

  await client.request("POST", client.sessionPath("/actions"), {
    actions: [{ type: "key", id: "keyboard", actions: [
      { type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "," },
      { type: "keyUp", value: "," }, { type: "keyUp", value: "\uE009" },
    ] }],
  });
  await client.waitFor(`return !!document.querySelector('[role="dialog"][aria-label="Settings"]');`);
  const mark = (label) =>
    client.execute(
      `const button = [...document.querySelectorAll('[role="dialog"][aria-label="Settings"] button')]
         .find((candidate) => candidate.textContent.trim() === ${JSON.stringify(label)});
       document.querySelectorAll("[data-e2e]").forEach((element) => element.removeAttribute("data-e2e"));
       button?.setAttribute("data-e2e", "target");
       return !!button;`,
    );
  assert.equal((await mark("Building")).value, true);
  await client.click(await client.find('[data-e2e="target"]'));
  await client.waitFor(`return [...document.querySelectorAll("button")].some((b) => b.textContent === "Install TeX Live");`, { timeout: 20000 });
  assert.equal((await mark("Install TeX Live")).value, true);
  await client.click(await client.find('[data-e2e="target"]'));

  await client.waitFor(
    `return document.querySelector('[data-row="tex"]')?.textContent.includes(${JSON.stringify(texFolder)});`,
    { timeout: 30000 },
  );
  assert.match(fs.readFileSync(path.join(standIn, "pkexec.log"), "utf8"), /apt-get install -y latexmk/);
  await client.request("POST", client.sessionPath("/actions"), {
    actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }],
  });
  await waitForPreview(client);
});
