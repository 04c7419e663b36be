import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { artifacts, caretAtEndOf, asReturningUser, openFromWelcome, openInEditor, useProgram, waitForView } from "./harness.mjs";

const main = [
  "\\documentclass{article}",
  "\\usepackage{tikz}",
  "\\usepackage{graphicx}",
  "\\begin{document}",
  "Before the picture.",
  "\\begin{tikzpicture}",
  "  \\node[draw] (a) at (0,0) {A};",
  "  \\node[draw] (b) at (3,0) {B};",
  "  \\draw[->] (a) -- (b);",
  "\\end{tikzpicture}",
  "After the picture.",
  "\\end{document}",
  "",
].join("\n");

const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "diagrams-"));
const project = path.join(scratch, "diagrams-project");
fs.mkdirSync(project);
fs.writeFileSync(path.join(project, "main.tex"), main);
const dir = fs.realpathSync(project);

const ctrlAlt = (key) => `\uE009\uE00A${key}\uE000`;

describe("pictures and diagrams in Blocks mode", () => {
  const program = useProgram();

  test("a TikZ preview, its canvas moving a node, and a new diagram figure saved with its PDF", async () => {
    const { client } = program;
    // The first start opens the guide, which has a diagram of its own; once it is open, the
    // program goes back to the welcome view.
    await waitForView(client, ["workspace"], "guide");
    await asReturningUser(client);
    await openFromWelcome(client, dir, { editorMode: "blocks" });
    await openInEditor(client, "main.tex", "Before the picture.");

    // The picture renders under its source.
    await client.waitFor(
      `const img = document.querySelector(".cm-diagram-preview img.vask-tikz-image");
       return !!img && img.complete && img.naturalWidth > 0;`,
      { timeout: 90000 },
    );
    const firstImage = (await client.execute(`return document.querySelector(".vask-tikz-image").src;`)).value;
    fs.writeFileSync(path.join(artifacts, "diagrams-preview.png"), await client.screenshot());

    // Mod-Alt-E opens the canvas of the picture around the caret.
    assert.equal((await caretAtEndOf(client, "  \\node[draw] (b) at (3,0) {B};")).value, true);
    await client.sendKeys(await client.find(".cm-content"), ctrlAlt("e"));
    await client.waitFor(`return !!document.querySelector(".vask-tikz-overlay [data-node=a]");`, { timeout: 20000 });

    // Dragging node a one unit down writes its new place and renders again.
    const dragged = await client.execute(
      `const overlay = document.querySelector(".vask-tikz-overlay");
       const node = overlay.querySelector("[data-node=a]");
       const box = node.getBoundingClientRect();
       const perPoint = overlay.getBoundingClientRect().width / overlay.viewBox.baseVal.width;
       const at = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
       const unit = 28.45274 * perPoint;
       const send = (type, target, x, y) => target.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, pointerId: 1, clientX: x, clientY: y }));
       const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
       send("pointerdown", node, at.x, at.y);
       for (let i = 1; i <= 10; i++) {
         send("pointermove", overlay, at.x, at.y + (unit * i) / 10);
         await frame();
       }
       send("pointerup", overlay, at.x, at.y + unit);
       await frame();
       return true;`,
    );
    assert.equal(dragged.value, true, JSON.stringify(dragged));
    await client.waitFor(`return document.querySelector(".cm-content").textContent.includes("\\\\node[draw] (a) at (0,-1) {A};");`);
    await client.waitFor(
      `const img = document.querySelector(".vask-tikz-image");
       return !!img && img.src !== ${JSON.stringify(firstImage)} && img.complete && img.naturalWidth > 0;`,
      { timeout: 60000 },
    );
    fs.writeFileSync(path.join(artifacts, "diagrams-canvas.png"), await client.screenshot());
    await client.execute(`[...document.querySelectorAll(".vask-tikz-toolbar button")].find((b) => b.textContent === "Done").click(); return true;`);
    await client.waitFor(`return !document.querySelector(".vask-tikz-overlay");`);

    // A figure of the placeholder diagram gets its source and PDF.
    assert.equal((await caretAtEndOf(client, "After the picture.")).value, true);
    // Pasted, as a figure copied from another document would be.
    const typed = await client.execute(
      `const data = new DataTransfer();
       data.setData("text/plain", arguments[0]);
       document.querySelector(".cm-content").dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
       return true;`,
      "\n\\begin{figure}\n  \\includegraphics[width=0.8\\linewidth]{diagrams/diagram.pdf}\n  \\caption{Flow}\n\\end{figure}",
    );
    assert.equal(typed.value, true);
    const source = path.join(project, "diagrams/diagram.mmd");
    const pdf = path.join(project, "diagrams/diagram.pdf");
    for (let i = 0; i < 150 && !(fs.existsSync(source) && fs.existsSync(pdf)); i++) await new Promise((resolve) => setTimeout(resolve, 100));
    assert.ok(fs.existsSync(source) && fs.existsSync(pdf), "the diagram's source and PDF exist");
    assert.match(fs.readFileSync(source, "utf8"), /^flowchart LR\n/);
    assert.equal(fs.readFileSync(pdf).subarray(0, 8).toString(), "%PDF-1.7");
    await client.waitFor(`const img = document.querySelector(".cm-diagram-mermaid img"); return !!img && img.complete && img.naturalWidth > 0;`, { timeout: 20000 });
    const before = fs.statSync(pdf).mtimeMs;

    // Editing the source saves the file and a newer PDF.
    await client.execute(`document.querySelector(".vask-diagram-edit").click(); return true;`);
    await client.waitFor(`return !!document.querySelector(".vask-diagram-source textarea");`);
    await client.execute(
      `const area = document.querySelector(".vask-diagram-source textarea");
       area.focus();
       area.setSelectionRange(area.value.length, area.value.length);
       document.execCommand("insertText", false, "  C --> E[Report]\\n");
       return true;`,
    );
    await client.waitFor(`return document.querySelector(".vask-diagram-save")?.textContent === "Saved";`);
    for (let i = 0; i < 100 && fs.statSync(pdf).mtimeMs <= before; i++) await new Promise((resolve) => setTimeout(resolve, 100));
    assert.ok(fs.readFileSync(source, "utf8").includes("C --> E[Report]"));
    assert.ok(fs.statSync(pdf).mtimeMs > before, "the PDF is newer");
    const lines = (await client.execute(`return [...document.querySelectorAll(".cm-content .cm-line")].map((l) => l.textContent);`)).value;
    for (const line of ["Before the picture.", "\\end{tikzpicture}", "After the picture."]) assert.ok(lines.includes(line), `${line} in ${JSON.stringify(lines)}`);
    await client.waitFor(`return document.querySelector(".vask-diagram-save")?.textContent === "Saved";`);
    fs.writeFileSync(path.join(artifacts, "diagrams-figure.png"), await client.screenshot());
  });
});
