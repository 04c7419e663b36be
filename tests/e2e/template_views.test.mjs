import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import crypto from "node:crypto";
import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { artifacts, binary, typeIntoChooser, waitForPreview } from "./harness.mjs";
import { startDriver } from "./webdriver.mjs";

// The presets dialog, the save-as-template dialog and the guide, on the real program. The
// first start of this file has no stored settings, so it is the program's first start.
const scratch = fs.realpathSync(fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "template-views-")));
const documents = path.join(scratch, "Documents");
fs.mkdirSync(documents);
process.env.VASK_DOCUMENTS_DIR = documents;

// Pandoc isn't on the search path; the download comes from the local release host and installs
// a launcher of the test Pandoc.
const pandocDir = path.resolve("tests/pandoc");
const ca = path.join(scratch, "ca");
execFileSync(path.join(pandocDir, "make-ca.sh"), [ca]);
const root = path.join(scratch, "root");
const release = path.join(root, "releases", "3.12.1");
const tree = path.join(scratch, "tree", "pandoc-3.12.1");
fs.mkdirSync(path.join(tree, "bin"), { recursive: true });
fs.mkdirSync(release, { recursive: true });
fs.mkdirSync(path.join(root, "sources", "3.12.1"), { recursive: true });
fs.writeFileSync(
  path.join(tree, "bin", "pandoc"),
  `#!/bin/sh\nif [ "$1" = --version ]; then echo 'pandoc 3.12.1'; exit 0; fi\nexec '${path.join(pandocDir, "bin", "pandoc")}' "$@"\n`,
  { mode: 0o755 },
);
const archive = path.join(release, "pandoc-3.12.1-linux-amd64.tar.gz");
execFileSync("tar", ["czf", archive, "-C", path.dirname(tree), "pandoc-3.12.1"]);
const licence = path.join(root, "sources", "3.12.1", "COPYING.md");
fs.writeFileSync(licence, "GNU GENERAL PUBLIC LICENSE\n");
const server = spawn("node", [path.join(pandocDir, "release-server.mjs"), "--cert", path.join(ca, "server.pem"), "--key", path.join(ca, "server.key"), "--root", root], {
  stdio: ["ignore", "pipe", "inherit"],
});
const [first] = await once(server.stdout, "data");
const { port } = JSON.parse(first.toString().split("\n")[0]);
after(() => server.kill());
const asset = (file) => ({
  url: `https://127.0.0.1:${port}/${path.relative(root, file)}`,
  sha256: crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex"),
  maxBytes: fs.statSync(file).size,
});
const record = path.join(scratch, "release.json");
fs.writeFileSync(record, JSON.stringify({ archive: asset(archive), licence: asset(licence) }));
process.env.VASK_CA_FILE = path.join(ca, "ca.pem");
process.env.VASK_PANDOC_RELEASE_FILE = record;

const pandocTemplate = path.join(scratch, "journal.latex");
fs.writeFileSync(pandocTemplate, "\\documentclass{article}\n\\title{$title$}\n\\begin{document}\n\\maketitle\n$body$\n\\end{document}\n");

const CONTROL = "\uE009";
const SHIFT = "\uE008";
const ENTER = "\uE007";

function press(client, modifiers, key) {
  const down = [...modifiers, key].map((value) => ({ type: "keyDown", value }));
  const up = [key, ...[...modifiers].reverse()].map((value) => ({ type: "keyUp", value }));
  return client.request("POST", client.sessionPath("/actions"), { actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }] });
}

async function start() {
  const { client, stop } = await startDriver();
  await client.start(binary);
  await client.waitFor(`return document.readyState === "complete" && ["welcome", "workspace"].includes(document.querySelector(".app-frame")?.dataset.view);`, {
    timeout: 30000,
  });
  return { client, stop };
}

async function shoot(client, name) {
  await client.execute(`await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));`);
  fs.writeFileSync(path.join(artifacts, name), await client.screenshot());
}

const clickButton = (client, scope, label) =>
  client.execute(
    `const button = [...document.querySelectorAll(arguments[0] + " button")].find((b) => b.textContent.trim().startsWith(arguments[1]) && !b.disabled);
     if (!button) return false;
     button.click();
     return true;`,
    scope,
    label,
  );

const editorText = `return document.querySelector(".cm-content")?.textContent ?? "";`;
const guides = () => fs.readdirSync(documents).filter((name) => name.startsWith("Vask Guide")).sort();

describe("template views", () => {
  test("the first start writes the Vask Guide into the documents folder and opens it; the second writes none", async () => {
    let program = await start();
    try {
      const { client } = program;
      await client.waitFor(`return !!document.querySelector('[data-path="main.tex"]');`, { timeout: 30000 });
      assert.deepEqual(guides(), ["Vask Guide"]);
      const guide = path.join(documents, "Vask Guide");
      assert.ok(fs.readFileSync(path.join(guide, "main.tex"), "utf8").startsWith("%% Vask preset "));
      assert.equal(fs.readFileSync(path.join(guide, "figures/cooling.png")).subarray(1, 4).toString(), "PNG");
      assert.equal(fs.readFileSync(path.join(guide, "diagrams/workflow.pdf")).subarray(0, 5).toString(), "%PDF-");
      const layout = await client.waitFor(`return document.body.textContent.includes("Article") && "Article";`);
      assert.equal(layout, "Article");
    } finally {
      await program.stop();
    }
    program = await start();
    try {
      await program.client.waitFor(`return !!document.querySelector('[data-path="main.tex"]');`, { timeout: 30000 });
      assert.deepEqual(guides(), ["Vask Guide"]);
    } finally {
      await program.stop();
    }
  });

  test("Mod+N creates an Article project that opens and builds; the layout turns it into IEEE and Mod+Z restores it; it saves as a template", async () => {
    const program = await start();
    try {
      const { client } = program;
      await client.execute(
        `const settings = JSON.parse(localStorage.getItem("settings") ?? "{}");
         localStorage.setItem("settings", JSON.stringify({ ...settings, editorMode: "source", reopenLastProject: false }));
         return true;`,
      );
      await client.refresh();
      await client.waitFor(`return ["welcome", "workspace"].includes(document.querySelector(".app-frame")?.dataset.view);`, { timeout: 30000 });

      await press(client, [CONTROL], "n");
      await client.waitFor(`return document.querySelectorAll(".presets-dialog .preset-card").length === 7;`);
      const focused = await client.waitFor(`return document.activeElement?.closest(".presets-field")?.textContent.trim() ?? null;`);
      assert.equal(focused, "Project name");
      assert.equal((await client.execute(`return document.querySelector('.preset-card[aria-pressed="true"]').dataset.preset;`)).value, "article");
      const location = await client.execute(`return document.querySelector(".presets-path").textContent;`);
      assert.equal(location.value, `${documents}/Untitled`);
      await client.execute(
        `const field = [...document.querySelectorAll(".presets-field")].find((l) => l.textContent.startsWith("Project name")).querySelector("input");
         const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
         set.call(field, "Rods");
         field.dispatchEvent(new Event("input", { bubbles: true }));
         return true;`,
      );
      await shoot(client, "template-views-create.png");
      assert.equal((await clickButton(client, ".presets-footer", "Create project")).value, true);
      await client.waitFor(`return !document.querySelector(".presets-dialog") && !!document.querySelector('[data-path="refs.bib"]');`, { timeout: 30000 });
      const project = path.join(documents, "Rods");
      const main = fs.readFileSync(path.join(project, "main.tex"), "utf8");
      assert.ok(main.includes("\\documentclass[11pt,a4paper,oneside]{scrartcl}"));
      assert.ok(main.includes("\\title{Rods}"));
      await waitForPreview(client, 120000);

      await client.click(await client.find(".cm-content"));
      await press(client, [CONTROL, SHIFT], "l");
      await client.waitFor(`return !!document.querySelector(".presets-dialog .preset-current");`);
      await client.click(await client.find('.preset-card[data-preset="ieee"]'));
      await shoot(client, "template-views-apply.png");
      assert.equal((await clickButton(client, ".presets-footer", "Use IEEE")).value, true);
      await client.waitFor(`return !document.querySelector(".presets-dialog");`);
      await client.waitFor(`${editorText.replace("return ", "const text = ")}; return text.includes("{IEEEtran}");`);
      await client.click(await client.find(".cm-content"));
      await press(client, [CONTROL], "z");
      const restored = await client.waitFor(`${editorText.replace("return ", "const text = ")}; return !text.includes("{IEEEtran}") && text.includes("{scrartcl}") && "restored";`);
      assert.equal(restored, "restored");

      await press(client, [CONTROL], "k");
      await client.waitFor(`return document.activeElement?.getAttribute("aria-label") === "Search commands, sections and files";`);
      await client.sendKeys(await client.find(".palette input"), "Save project as template");
      await client.sendKeys(await client.find(".palette input"), ENTER);
      await client.waitFor(`return !!document.querySelector(".save-template-dialog");`);
      const named = await client.execute(`return document.querySelector(".save-template-dialog input").value;`);
      assert.equal(named.value, "Rods");
      await clickButton(client, ".save-template-dialog", "Save template");
      const saved = await client.waitFor(`return document.querySelector(".save-template-dialog p")?.textContent.startsWith('"Rods" is saved') && "saved";`, {
        timeout: 20000,
      });
      assert.equal(saved, "saved");
      await clickButton(client, ".save-template-dialog", "Done");

      await press(client, [CONTROL], "n");
      await client.waitFor(`return document.querySelectorAll(".presets-dialog .preset-card").length === 7;`);
      await client.waitFor(`return !!document.querySelector(".presets-count");`);
      await clickButton(client, ".presets-categories", "Your templates");
      await client.waitFor(`return document.querySelector(".template-card .preset-name")?.textContent === "Rods";`);
      await client.execute(
        `const field = [...document.querySelectorAll(".presets-field")].find((l) => l.textContent.startsWith("Template name")).querySelector("input");
         const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
         set.call(field, "Rod paper");
         field.dispatchEvent(new Event("input", { bubbles: true }));
         field.focus();
         field.blur();
         return true;`,
      );
      await client.waitFor(`return document.querySelector(".template-card .preset-name")?.textContent === "Rod paper";`);
      const stored = await client.execute(`return (await window.__VASK_SHELL__.invoke("templates_list")).map((t) => t.name);`);
      assert.deepEqual(stored.value, ["Rod paper"]);
      await clickButton(client, ".template-settings", "Remove template");
      assert.equal((await client.execute(`return document.querySelectorAll(".template-card").length;`)).value, 1);
      await clickButton(client, ".template-settings", "Click again to remove this template");
      await client.waitFor(`return document.body.textContent.includes("No templates yet");`);
      await shoot(client, "template-views-templates.png");
      const left = await client.execute(`return await window.__VASK_SHELL__.invoke("templates_list");`);
      assert.deepEqual(left.value, []);
    } finally {
      await program.stop();
    }
  });

  test("a Pandoc template imported through the file chooser creates a project once Pandoc is downloaded", async () => {
    const program = await start();
    try {
      const { client } = program;
      await press(client, [CONTROL], "n");
      await client.waitFor(`return document.querySelectorAll(".presets-dialog .preset-card").length === 7;`);
      await clickButton(client, ".presets-categories", "Pandoc template...");
      const title = "Pandoc LaTeX template";
      const result = `return document.querySelector('.template-card[aria-pressed="true"] .template-kind')?.textContent || document.querySelector(".template-error")?.textContent;`;
      await typeIntoChooser(
        title,
        pandocTemplate,
        (timeout) => client.waitFor(result, { timeout }).then(() => true, () => false),
        () => shoot(client, "template-views-chooser.png"),
      );
      const imported = await client.waitFor(result, { timeout: 20000 });
      assert.equal(imported, "Pandoc template");
      await client.execute(
        `const field = [...document.querySelectorAll(".presets-field")].find((l) => l.textContent.startsWith("Project name")).querySelector("input");
         const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
         set.call(field, "From Pandoc");
         field.dispatchEvent(new Event("input", { bubbles: true }));
         return true;`,
      );
      assert.equal((await clickButton(client, ".presets-footer", "Create project")).value, true);
      await client.waitFor(`return !!document.querySelector('[role="dialog"][aria-labelledby="pandoc-install-title"]');`, { timeout: 20000 });
      await shoot(client, "template-views-pandoc.png");
      await client.waitFor(`return [...document.querySelectorAll('.pandoc-dialog button')].some((b) => b.textContent === "Download" && !b.disabled);`);
      await clickButton(client, ".pandoc-dialog", "Download");
      const outcome = await client.waitFor(
        `if (!document.querySelector(".presets-dialog") && document.querySelector('[data-path="main.tex"]')) return "opened";
         return document.querySelector(".create-error, .pandoc-dialog .vask-dialog-error")?.textContent;`,
        { timeout: 90000 },
      );
      assert.equal(outcome, "opened");
      const main = fs.readFileSync(path.join(documents, "From Pandoc", "main.tex"), "utf8");
      assert.ok(main.includes("\\title{From Pandoc}"), main);
    } finally {
      await program.stop();
    }
  });
});
