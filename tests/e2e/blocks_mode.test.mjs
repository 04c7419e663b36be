import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { artifacts, caretAtEndOf, openFromWelcome, openInEditor, useProgram } from "./harness.mjs";

// A 4×3 picture, so the thumbnail has a size of its own.
const png = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAIAAAA7ljmRAAAAEElEQVR4nGP438AARww4OQBqQBH1OV4fMAAAAABJRU5ErkJggg==",
  "base64",
);
const main = [
  "\\documentclass{article}",
  "\\usepackage{graphicx}",
  "\\newtheorem{theorem}{Theorem}",
  "\\begin{document}",
  "\\tableofcontents",
  "\\section{Intro}",
  "Prose with $x^2$ inline.",
  "\\begin{equation}",
  "  e^{i\\pi} + 1 = 0",
  "\\end{equation}",
  "\\begin{theorem}[Euler]",
  "Every letter counts.",
  "\\end{theorem}",
  "\\begin{itemize}",
  "  \\item first",
  "  \\item second",
  "\\end{itemize}",
  "Before figure.",
  "\\begin{figure}",
  "  \\includegraphics[width=0.5\\linewidth]{plot.png}",
  "  \\caption{Old caption}",
  "\\end{figure}",
  "After figure.",
  "",
  "\\end{document}",
  "",
].join("\n");

const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "blocks-mode-"));
const project = path.join(scratch, "blocks-project");
fs.mkdirSync(project);
fs.writeFileSync(path.join(project, "main.tex"), main);
fs.writeFileSync(path.join(project, "plot.png"), png);
const dir = fs.realpathSync(project);

const ctrl = (key) => `\uE009${key}\uE000`;
const arrowDown = "\uE015";
const enter = "\uE007";

const caretLine = `const node = document.getSelection().focusNode;
  const element = node?.nodeType === 1 ? node : node?.parentElement;
  return element?.closest(".cm-line")?.textContent ?? null;`;

describe("Blocks mode in the real window", () => {
  const program = useProgram();

  test("blocks drawn, arrows over a figure, a caption and a list typed, Source shows the LaTeX, undo spans modes", async () => {
    const { client } = program;
    await openFromWelcome(client, dir, { editorMode: "blocks" });
    await openInEditor(client, "main.tex", "Prose with");
    await client.waitFor(`return !!document.querySelector(".cm-block-figure img.cm-block-image");`);
    await client.waitFor(`const img = document.querySelector(".cm-block-image"); return img.complete && img.naturalWidth === 4;`);
    // Prose is drawn once the parse reaches it, which under load can come after the picture.
    await client.waitFor(`return !!document.querySelector(".cm-math-inline .katex");`);

    const drawn = await client.execute(
      `const q = (s) => document.querySelector(s);
       return {
         equation: !!q(".cm-block-preview .cm-block-katex .katex"),
         inlineMath: !!q(".cm-math-inline .katex"),
         theorem: q(".cm-theorem-head .cm-theorem-title")?.textContent,
         theoremName: q(".cm-theorem-name-field")?.textContent,
         bullets: document.querySelectorAll(".cm-block-bullet").length,
         heading: q(".cm-rendered-heading-2:not(.cm-heading-number)")?.textContent,
         number: q(".cm-heading-number")?.textContent,
         contents: q(".cm-scaffold-contents .cm-scaffold-text")?.textContent,
         caption: q(".cm-block-figure .cm-block-caption")?.textContent,
         text: q(".cm-content").textContent,
       };`,
    );
    assert.ok(drawn.ok, JSON.stringify(drawn));
    const shown = drawn.value;
    assert.equal(shown.equation, true);
    assert.equal(shown.inlineMath, true);
    assert.equal(shown.theorem, "Theorem");
    assert.equal(shown.theoremName, "Euler");
    assert.equal(shown.bullets, 2);
    assert.equal(shown.heading, "Intro");
    assert.equal(shown.number, "1");
    assert.equal(shown.contents, "Intro");
    assert.equal(shown.caption, "Old caption");
    for (const hidden of ["\\begin{equation}", "\\section", "\\item", "\\includegraphics", "\\begin{document}"]) {
      assert.ok(!shown.text.includes(hidden), `${hidden} is hidden: ${shown.text}`);
    }
    fs.writeFileSync(path.join(artifacts, "blocks-mode.png"), await client.screenshot());

    // Arrow Down on the line above the figure selects it; again, the caret goes below it.
    assert.equal((await caretAtEndOf(client, "Before figure.")).value, true);
    const editor = await client.find(".cm-content");
    await client.sendKeys(editor, arrowDown);
    await client.waitFor(`return !!document.querySelector(".cm-block-figure.cm-block-selected");`);
    await client.sendKeys(editor, arrowDown);
    await client.waitFor(`return !document.querySelector(".cm-block-figure.cm-block-selected");`);
    assert.equal((await client.execute(caretLine)).value, "After figure.");

    // A caption typed into its field reaches the source.
    // The field is typed into the way the page gets text, then committed with Enter.
    const typedCaption = await client.execute(
      `const field = document.querySelector(".cm-block-figure .cm-block-caption");
       field.focus();
       await new Promise((resolve) => setTimeout(resolve, 50));
       field.textContent = "";
       document.execCommand("insertText", false, arguments[0]);
       field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
       return document.activeElement !== field;`,
      "New 50% caption",
    );
    assert.equal(typedCaption.value, true, JSON.stringify(typedCaption));
    await client.waitFor(`return document.querySelector(".cm-block-figure .cm-block-caption")?.textContent === "New 50% caption";`);

    // "- " on an empty line starts a list.
    assert.equal((await caretAtEndOf(client, "After figure.")).value, true);
    await client.sendKeys(editor, enter + "- point");
    await client.waitFor(`return document.querySelectorAll(".cm-block-bullet").length === 3;`);

    // Source mode shows the plain LaTeX, and the last edit is still undoable there.
    await client.click(await client.find('.mode-switch [aria-label="Source"]'));
    await client.waitFor(`return !document.querySelector(".cm-block-widget");`);
    const source = (await client.execute(`return document.querySelector(".cm-content").textContent;`)).value;
    for (const line of ["\\section{Intro}", "\\begin{equation}", "\\item first", "\\caption{New 50\\% caption}", "\\begin{itemize}  \\item point\\end{itemize}"]) {
      assert.ok(source.includes(line), `${line} in ${source}`);
    }
    fs.writeFileSync(path.join(artifacts, "blocks-mode-source.png"), await client.screenshot());
    await client.sendKeys(await client.find(".cm-content"), ctrl("z"));
    await client.waitFor(`return !document.querySelector(".cm-content").textContent.includes("\\\\item point");`);
    await client.click(await client.find('.mode-switch [aria-label="Blocks"]'));
    await client.waitFor(`return !!document.querySelector(".cm-block-figure");`);
    await client.sendKeys(await client.find(".cm-content"), ctrl("z"));
    await client.waitFor(`return document.querySelectorAll(".cm-block-bullet").length === 2;`);
  });
});
