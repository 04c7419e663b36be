import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { artifacts, openFromWelcome, openInEditor, useProgram } from "./harness.mjs";

// A one-pixel picture.
const png = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);
const main = [
  "\\documentclass{article}",
  "\\begin{document}",
  "Some words here.",
  "",
  "\\begin{itemize}",
  "\\item one",
  "\\end{itemize}",
  "",
  "\\end{document}",
  "",
].join("\n");

const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "blocks-"));
const project = path.join(scratch, "figures-project");
fs.mkdirSync(project);
fs.writeFileSync(path.join(project, "main.tex"), main);
fs.writeFileSync(path.join(project, "plot.png"), png);
const dir = fs.realpathSync(project);

// WebDriver key codes.
const ctrl = (key) => `\uE009${key}\uE000`;
const backspace = "\uE003";

// Puts the DOM selection on a line's characters; the editor takes it over as its own.
const select = (client, line, from, to) =>
  client.execute(
    `const [line, from, to] = arguments;
     const element = [...document.querySelectorAll(".cm-content .cm-line")][line - 1];
     const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
     const points = [];
     let offset = 0;
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       for (let i = 0; i <= node.length; i++) points[offset + i] ??= [node, i];
       offset += node.length;
     }
     const range = document.createRange();
     const start = points[from] ?? [element, 0];
     const end = points[to] ?? start;
     range.setStart(start[0], start[1]);
     range.setEnd(end[0], end[1]);
     document.querySelector(".cm-content").focus();
     const selection = document.getSelection();
     selection.removeAllRanges();
     selection.addRange(range);
     await new Promise((resolve) => setTimeout(resolve, 100));
     return true;`,
    line,
    from,
    to,
  );

const editorText = `return [...document.querySelectorAll(".cm-content .cm-line")].map((line) => line.textContent).join("\\n");`;

describe("LaTeX text edits in the real window", () => {
  const program = useProgram();

  test("format toggles, dollar pairs, environment names, figures inserted and dropped", async () => {
    const { client } = program;
    await openFromWelcome(client, dir);
    await openInEditor(client, "main.tex", "Some words here.");
    const editor = await client.find(".cm-content");
    await client.click(editor);
    const lineText = async (n) => (await client.execute(editorText)).value.split("\n")[n - 1];
    const waitForLine = (n, text) =>
      client.waitFor(`${editorText.replace("return ", "const t = ")}; return t.split("\\n")[${n - 1}] === ${JSON.stringify(text)};`);

    // Bold wraps the selected word, and again unwraps it.
    await select(client, 3, 0, 4);
    await client.sendKeys(editor, ctrl("b"));
    await waitForLine(3, "\\textbf{Some} words here.");
    await client.sendKeys(editor, ctrl("b"));
    await waitForLine(3, "Some words here.");
    assert.equal((await client.execute(`return document.getSelection().toString();`)).value, "Some");

    // A dollar after a blank makes a pair; Backspace inside it removes both.
    await select(client, 3, 16, 16);
    await client.sendKeys(editor, " $");
    await waitForLine(3, "Some words here. $$");
    await client.sendKeys(editor, backspace);
    await waitForLine(3, "Some words here. ");

    // Renaming the list keeps its \end in step.
    await select(client, 5, 14, 14);
    await client.sendKeys(editor, backspace.repeat(7) + "enumerate");
    await waitForLine(7, "\\end{enumerate}");
    assert.equal(await lineText(5), "\\begin{enumerate}");

    // The file viewer inserts the picture as a figure at the caret, with its package; one
    // undo takes both away.
    await select(client, 8, 0, 0);
    const before = (await client.execute(editorText)).value;
    await client.click(await client.find('[data-path="plot.png"]'));
    await client.waitFor(`return [...document.querySelectorAll(".viewer-footer button")].some((b) => b.textContent === "Insert as figure" && !b.disabled);`);
    await client.execute(`[...document.querySelectorAll(".viewer-footer button")].find((b) => b.textContent === "Insert as figure").click(); return true;`);
    const figure = [
      "\\begin{figure}[htbp]",
      "  \\centering",
      "  \\includegraphics[width=0.8\\linewidth]{plot.png}",
      "  \\caption{Caption}",
      "  \\label{fig:plot}",
      "\\end{figure}",
    ].join("\n");
    await client.waitFor(`${editorText.replace("return ", "const t = ")}; return t.includes(${JSON.stringify(figure)});`);
    const inserted = (await client.execute(editorText)).value;
    assert.match(inserted, /^\\documentclass\{article\}\n\\usepackage\{graphicx\}\n\\begin\{document\}/);
    await client.waitFor(`return document.getSelection().toString() === "Caption";`);
    await client.sendKeys(await client.find(".cm-content"), ctrl("z"));
    await client.waitFor(`${editorText.replace("return ", "const t = ")}; return t === ${JSON.stringify(before)};`);

    // A picture dropped on the editor is copied into figures/ and added as a figure.
    const dropped = await client.execute(
      `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       const data = new DataTransfer();
       data.items.add(new File([bytes], "My Plot.png", { type: "image/png" }));
       const target = [...document.querySelectorAll(".cm-content .cm-line")][3];
       const box = target.getBoundingClientRect();
       const at = { clientX: box.left + 5, clientY: box.top + box.height / 2, bubbles: true, cancelable: true, dataTransfer: data };
       target.dispatchEvent(new DragEvent("dragenter", at));
       target.dispatchEvent(new DragEvent("dragover", at));
       target.dispatchEvent(new DragEvent("drop", at));
       return true;`,
      png.toString("base64"),
    );
    assert.ok(dropped.ok, JSON.stringify(dropped));
    await client.waitFor(`${editorText.replace("return ", "const t = ")}; return t.includes("\\\\includegraphics[width=0.8\\\\linewidth]{figures/My-Plot.png}");`);
    assert.ok(fs.existsSync(path.join(dir, "figures", "My-Plot.png")), "the picture was copied into figures/");
    assert.deepEqual(fs.readFileSync(path.join(dir, "figures", "My-Plot.png")), png);
    fs.writeFileSync(path.join(artifacts, "blocks-figure.png"), await client.screenshot());
  });
});
