import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { once } from "node:events";
import { openFromWelcome, openInEditor, useProgram } from "./harness.mjs";

// The DOI resolver is the local stand-in over HTTPS with a CA made for this run.
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "bibliography-"));
const ca = path.join(scratch, "ca");
execFileSync(path.resolve("tests/pandoc/make-ca.sh"), [ca]);
const server = spawn("node", [path.resolve("tests/native/research/reference-server.mjs"), "--cert", path.join(ca, "server.pem"),
  "--key", path.join(ca, "server.key")], { stdio: ["ignore", "pipe", "inherit"] });
const [first] = await once(server.stdout, "data");
const { port } = JSON.parse(first.toString().split("\n")[0]);
after(() => server.kill());

const project = path.join(scratch, "paper");
fs.mkdirSync(project);
fs.writeFileSync(path.join(project, "main.tex"), "\\documentclass{article}\n\\begin{document}\nText.\n\\bibliography{refs}\n\\end{document}\n");
fs.writeFileSync(path.join(project, "refs.bib"), "@misc{known, title = {Known}}\n");

const program = useProgram({
  env: {
    VASK_DOI_BASE: `https://127.0.0.1:${port}`,
    VASK_ARXIV_BASE: `https://127.0.0.1:${port}`,
    VASK_CA_FILE: path.join(ca, "ca.pem"),
  },
});

const panel = ".bibliography-panel";
const doi = "10.1145/3290605.3300233";

async function clickButton(client, name) {
  const marked = await client.execute(
    `const button = [...document.querySelectorAll('${panel} button')].find((b) => b.textContent.trim().startsWith(arguments[0]));
     button?.setAttribute("data-e2e", "target");
     return !!button;`,
    name,
  );
  assert.equal(marked.value, true, `no button ${name}`);
  await client.click(await client.find('[data-e2e="target"]'));
  await client.execute(`document.querySelector('[data-e2e="target"]')?.removeAttribute("data-e2e");`);
}

async function find(client) {
  const input = await client.find("#bibliography-add-input");
  await client.execute(`const input = document.querySelector("#bibliography-add-input"); input.focus(); input.select();`);
  await client.sendKeys(input, doi);
  await clickButton(client, "Find");
}

test("a DOI found in the panel is added to refs.bib and cited at the cursor", async () => {
  const { client } = program;
  await openFromWelcome(client, project);
  await openInEditor(client, "main.tex", "Text.");
  await client.click(await client.find(".cm-content"));
  await client.request("POST", client.sessionPath("/actions"), {
    actions: [{ type: "key", id: "keyboard", actions: [
      { type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "\uE008" }, { type: "keyDown", value: "B" },
      { type: "keyUp", value: "B" }, { type: "keyUp", value: "\uE008" }, { type: "keyUp", value: "\uE009" },
    ] }],
  });
  await client.waitFor(`return document.querySelector('${panel} h3')?.textContent === "1 entry";`);

  await find(client);
  await client.waitFor(`return document.querySelector('${panel}')?.textContent.includes("Key lee2019designing, added to refs.bib");`,
    { timeout: 30000 });
  const key = "lee2019designing";
  await clickButton(client, "Add and cite");
  await client.waitFor(`return document.querySelector(".cm-content")?.textContent.includes("\\\\cite{${key}}");`);
  await client.waitFor(`return document.querySelector('${panel} h3')?.textContent === "2 entries";`);
  const bib = fs.readFileSync(path.join(project, "refs.bib"), "utf8");
  assert.equal(bib, "@misc{known, title = {Known}}\n\n@inproceedings{lee2019designing,\n  title = {Designing Things},\n" +
    "  author = {Lee, Kim and Park, Jo},\n  year = {2019},\n  doi = {10.1145/3290605.3300233},\n}\n");

  await find(client);
  await client.waitFor(`return document.querySelector('${panel}')?.textContent.includes("Already in refs.bib as ${key}.");`);
});
