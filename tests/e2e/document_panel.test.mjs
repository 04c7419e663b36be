import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { fileURLToPath, pathToFileURL } from "node:url";
import { artifacts, openFromWelcome, openInEditor, useProgram } from "./harness.mjs";

// The "Document" side panel on the real program: a project without a preset, packages added
// and moved from the panel, a macro with its preview, and an undo from inside the panel.
const main = ["\\documentclass{article}", "\\usepackage{amsmath}", "\\begin{document}", "Body words.", "\\end{document}", ""].join("\n");

const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "document-panel-"));
const project = path.join(scratch, "panel-project");
fs.mkdirSync(project);
fs.writeFileSync(path.join(project, "main.tex"), main);
const dir = fs.realpathSync(project);

// A document written by the layout catalogue itself, so its managed blocks are what the panel
// rewrites.
const ui = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../apps/desktop/ui");
const { createServer } = await import(pathToFileURL(path.join(ui, "node_modules/vite/dist/node/index.js")).href);
const server = await createServer({ root: ui, configFile: false, logLevel: "error", appType: "custom", server: { middlewareMode: true }, optimizeDeps: { noDiscovery: true } });
const layout = await server.ssrLoadModule("/src/layout/index.ts");
await server.close();
const presetProject = path.join(scratch, "preset-project");
fs.mkdirSync(presetProject);
fs.writeFileSync(path.join(presetProject, "main.tex"), layout.applyLayout(main, layout.layoutOf("article"), {}, layout.emptyTitleMeta(), []).text);
const presetDir = fs.realpathSync(presetProject);

const ctrl = "\uE009";
const alt = "\uE00A";
const shift = "\uE008";
const release = "\uE000";
const enter = "\uE007";
const left = "\uE012";

const editorText = `return [...document.querySelectorAll(".cm-content .cm-line")].map((line) => line.textContent).join("\\n");`;
const liveText = `return document.querySelector('[data-testid="preamble-live"]')?.textContent ?? "";`;

describe("document settings panel in the real window", () => {
  const program = useProgram();

  test("packages and a macro from the panel land in the root in the editor, and undo from the panel", async () => {
    const { client } = program;
    await openFromWelcome(client, dir);
    await openInEditor(client, "main.tex", "Body words.");
    await client.sendKeys(await client.find(".cm-content"), ctrl + shift + "d" + release);
    await client.waitFor(`return !!document.querySelector(".document-panel");`);
    await client.waitFor(`return document.querySelector(".document-panel")?.textContent.includes("No layout preset yet");`);

    await client.click(await client.find('.document-panel [data-focus-key="package-add"]'));
    await client.waitFor(`return document.activeElement?.getAttribute("aria-label") === "Add package";`);
    await client.sendKeys(await client.find('.document-panel input[aria-label="Add package"]'), "booktabs");
    await client.sendKeys(await client.find('.document-panel input[aria-label="Add package"]'), enter);
    await client.waitFor(`${editorText.replace("return ", "const t = ")}; return t.includes("\\\\usepackage{amsmath}\\n\\\\usepackage{booktabs}");`);
    await client.waitFor(`${liveText.replace("return ", "const t = ")}; return t === "Added booktabs";`);

    await client.sendKeys(await client.find('.document-panel [data-focus-key="package-1"]'), alt + left + release);
    await client.waitFor(`${editorText.replace("return ", "const t = ")}; return t.includes("\\\\usepackage{booktabs}\\n\\\\usepackage{amsmath}");`);
    await client.waitFor(`${liveText.replace("return ", "const t = ")}; return t === "booktabs moved to position 1 of 2";`);

    await client.click(await client.find('.document-panel [data-focus-key="macro-add"]'));
    await client.sendKeys(await client.find('.document-panel .macro-panel input[placeholder="\\\\R"]'), "R");
    await client.sendKeys(await client.find('.document-panel .macro-panel input[placeholder="\\\\mathbb{R}"]'), "\\mathbb{R}");
    await client.waitFor(`return !!document.querySelector(".document-panel .macro-preview .katex");`);
    await client.sendKeys(await client.find('.document-panel .macro-panel input[placeholder="\\\\mathbb{R}"]'), enter);
    await client.waitFor(`${editorText.replace("return ", "const t = ")}; return t.includes("\\\\newcommand{\\\\R}{\\\\mathbb{R}}");`);
    await client.waitFor(`return !!document.querySelector('.document-panel [aria-label="Edit \\\\\\\\R"] .katex');`);
    fs.writeFileSync(path.join(artifacts, "document-panel.png"), await client.screenshot());

    // Ctrl+Z on a chip (outside any field) undoes the macro in the editor.
    await client.sendKeys(await client.find('.document-panel [data-focus-key="macro-add"]'), ctrl + "z" + release);
    await client.waitFor(`${editorText.replace("return ", "const t = ")}; return !t.includes("\\\\newcommand") && t.includes("\\\\usepackage{booktabs}");`);
    await client.waitFor(`return !document.querySelector('.document-panel [aria-label="Edit \\\\\\\\R"]');`);
    const text = await client.execute(editorText);
    assert.equal(text.value.split("\n").filter((line) => line.includes("booktabs")).length, 1);
  });

  test("a preset document's option change rewrites the managed preamble once", async () => {
    const { client } = program;
    await openFromWelcome(client, presetDir);
    await openInEditor(client, "main.tex", "Body words.");
    const opened = await client.execute(`return !!document.querySelector(".document-panel");`);
    if (!opened.value) await client.sendKeys(await client.find(".cm-content"), ctrl + shift + "d" + release);
    await client.waitFor(`return !!document.querySelector(".document-panel #panel-option-size");`);
    const field = await client.find(".document-panel #panel-option-size");
    await client.sendKeys(field, "\uE010" + "\uE003".repeat(4) + "12" + enter);
    await client.waitFor(`return document.querySelector(".document-panel #panel-option-size")?.value === "12";`);
    fs.writeFileSync(path.join(artifacts, "document-panel-preset.png"), await client.screenshot());
    await client.waitFor(`${editorText.replace("return ", "const t = ")}; return t.includes('"size":"12"');`);
    await new Promise((resolve) => setTimeout(resolve, 500));
    const text = (await client.execute(editorText)).value;
    assert.equal(text.split("\n").filter((line) => line.startsWith("%% Vask preset ")).length, 1);
    assert.equal(text.split("\n").filter((line) => line.includes("\\documentclass")).length, 1);
    assert.equal(text.split("\n").filter((line) => line.startsWith("%% BEGIN VASK PREAMBLE")).length, 1);
  });
});
