import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { artifacts, caretAtEndOf, openFromWelcome, openInEditor, useProgram } from "./harness.mjs";

const main = [
  "\\documentclass{article}",
  "\\begin{document}",
  "First paragraph here.",
  "",
  "Second paragraph here.",
  "",
  "Third paragraph here.",
  "",
  "Before include.",
  "\\input{chapters/intro}",
  "",
  "\\begin{lstlisting}",
  "print(1)",
  "\\end{lstlisting}",
  "",
  "Last words.",
  "% a remark line",
  "Final words.",
  "\\end{document}",
  "",
].join("\n");
const intro = ["Intro text here.", "\\section{Intro}", "More words.", ""].join("\n");

const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "block-tools-"));
const project = path.join(scratch, "tools-project");
fs.mkdirSync(path.join(project, "chapters"), { recursive: true });
fs.writeFileSync(path.join(project, "main.tex"), main);
fs.writeFileSync(path.join(project, "chapters", "intro.tex"), intro);
const dir = fs.realpathSync(project);
const mainFile = path.join(dir, "main.tex");
const introFile = path.join(dir, "chapters", "intro.tex");

const ctrl = (key) => `\uE009${key}\uE000`;
const ctrlAlt = (key) => `\uE009\uE00A${key}\uE000`;
const arrowDown = "\uE015";
const enter = "\uE007";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function onDisk(file, test) {
  let text = "";
  for (let i = 0; i < 80; i++) {
    text = fs.readFileSync(file, "utf8");
    if (test(text)) return text;
    await sleep(100);
  }
  assert.fail(`${path.basename(file)} on disk: ${text}`);
}

// Hovers the line whose text starts with `text` (or an element) and presses its grip.
const hoverAndOpen = (client, selector, text) =>
  client.execute(
    `const [selector, text] = arguments;
     const target = [...document.querySelectorAll(selector)].filter((node) => !node.closest(".cm-nested")).find((node) => text === null || node.textContent.startsWith(text));
     if (!target) return "no target";
     const box = target.getBoundingClientRect();
     const scroller = target.closest(".cm-editor:not(.cm-nested)").querySelector(":scope > .cm-scroller");
     scroller.dispatchEvent(new MouseEvent("mousemove", { clientX: box.left + 4, clientY: box.top + box.height / 2, bubbles: true }));
     const grip = scroller.querySelector(":scope > .cm-block-gutter .cm-block-grip");
     for (let i = 0; i < 40 && grip?.parentElement.style.display === "none"; i++) await new Promise((resolve) => setTimeout(resolve, 100));
     if (!grip || grip.parentElement.style.display === "none") return "no grip";
     const g = grip.getBoundingClientRect();
     grip.dispatchEvent(new MouseEvent("mousedown", { button: 0, clientY: g.top + 5, bubbles: true, cancelable: true }));
     window.dispatchEvent(new MouseEvent("mouseup", { button: 0, clientY: g.top + 5, bubbles: true, cancelable: true }));
     for (let i = 0; i < 30 && !document.querySelector(".cm-block-menu-title"); i++) await new Promise((resolve) => setTimeout(resolve, 100));
     return document.querySelector(".cm-block-menu-title")?.textContent ?? "no menu";`,
    selector,
    text,
  );

const clickMenu = (client, id) =>
  client.execute(
    `const row = document.querySelector('.cm-block-menu [data-id="' + arguments[0] + '"]');
     if (!row) return false;
     row.click();
     await new Promise((resolve) => setTimeout(resolve, 150));
     return true;`,
    id,
  );

// Drags the grip of the paragraph starting with `text` to just below the next one's last line.
const drag = (client, text, escape) =>
  client.execute(
    `const [text, escape] = arguments;
     const lines = [...document.querySelectorAll(".cm-editor:not(.cm-nested) > .cm-scroller > .cm-content > .cm-line")];
     const line = lines.find((node) => node.textContent.startsWith(text));
     const next = lines.slice(lines.indexOf(line) + 1).find((node) => node.textContent.replace(/[\s\u200b]/g, "") !== "");
     const box = line.getBoundingClientRect();
     const scroller = line.closest(".cm-editor").querySelector(":scope > .cm-scroller");
     scroller.dispatchEvent(new MouseEvent("mousemove", { clientX: box.left + 4, clientY: box.top + box.height / 2, bubbles: true }));
     const grip = scroller.querySelector(":scope > .cm-block-gutter .cm-block-grip");
     for (let i = 0; i < 40 && grip.parentElement.style.display === "none"; i++) await new Promise((resolve) => setTimeout(resolve, 100));
     await new Promise((resolve) => setTimeout(resolve, 100));
     const g = grip.getBoundingClientRect();
     const y = g.top + 5;
     grip.dispatchEvent(new MouseEvent("mousedown", { button: 0, clientY: y, bubbles: true, cancelable: true }));
     const target = next.getBoundingClientRect().bottom + 3;
     for (const at of [y + 4, (y + target) / 2, target]) {
       window.dispatchEvent(new MouseEvent("mousemove", { clientY: at, bubbles: true }));
       await new Promise((resolve) => setTimeout(resolve, 150));
     }
     const dragging = document.querySelector(".cm-editor").classList.contains("cm-block-dragging");
     const indicator = scroller.querySelector(":scope > .cm-block-drop").style.display;
     if (escape) document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
     window.dispatchEvent(new MouseEvent("mouseup", { button: 0, clientY: target, bubbles: true, cancelable: true }));
     await new Promise((resolve) => setTimeout(resolve, 150));
     return { dragging, indicator };`,
    text,
    escape,
  );

describe("working with blocks in the real window", () => {
  const program = useProgram();

  test("menu, drag, slash menu, code language, in-place file, link card, LaTeX view and remarks", async () => {
    const { client } = program;
    await openFromWelcome(client, dir, { editorMode: "blocks", includedFiles: "inPlace" });
    await openInEditor(client, "main.tex", "First paragraph");
    await client.waitFor(`return !!document.querySelector(".cm-include .cm-nested .cm-content");`);
    const editor = await client.find(".cm-content");

    // The grip's menu turns a paragraph into a heading.
    assert.equal((await hoverAndOpen(client, ".cm-content > .cm-line", "First paragraph")).value, "Text");
    assert.equal((await clickMenu(client, "turn")).value, true);
    assert.equal((await clickMenu(client, "turn:section")).value, true);
    await client.sendKeys(editor, ctrl("s"));
    await onDisk(mainFile, (text) => text.includes("\\section{First paragraph here.}"));

    // Escape during a drag changes nothing; a drop puts the paragraph below the next one.
    const cancelled = (await drag(client, "Second paragraph", true)).value;
    assert.equal(cancelled.dragging, true, JSON.stringify(cancelled));
    const dropped = (await drag(client, "Second paragraph", false)).value;
    assert.equal(dropped.indicator, "block", JSON.stringify(dropped));
    await client.sendKeys(editor, ctrl("s"));
    await onDisk(mainFile, (text) => text.includes("Third paragraph here.\n\nSecond paragraph here."));

    // The language menu of the listing sets Java, with the listing setup in the preamble.
    await client.click(await client.find(".cm-code-language"));
    await client.waitFor(`return !!document.querySelector(".cm-code-language-menu .cm-block-menu-checked");`);
    await client.execute(`[...document.querySelectorAll(".cm-code-language-menu .cm-block-menu-choice")].find((row) => row.textContent === "Java").click();`);
    await client.waitFor(`return document.querySelector(".cm-code-language")?.getAttribute("aria-label") === "Language: Java";`);
    await client.sendKeys(editor, ctrl("s"));
    await onDisk(mainFile, (text) => text.includes("\\begin{lstlisting}[language=Java]") && text.includes("\\lstset{") && text.includes("\\usepackage{listings}"));

    // Arrow Down enters the in-place chapter; what is typed there reaches its own file.
    assert.equal((await caretAtEndOf(client, "Before include.")).value, true);
    await client.sendKeys(editor, arrowDown);
    await client.waitFor(`return document.activeElement?.closest(".cm-nested") !== null && !!document.activeElement?.closest(".cm-include");`);
    await client.sendKeys(await client.find(".cm-include .cm-content"), "Z");
    await client.sendKeys(await client.find(".cm-include .cm-content"), ctrl("s"));
    await onDisk(introFile, (text) => text.startsWith("Intro text hereZ."));
    fs.writeFileSync(path.join(artifacts, "block-tools-in-place.png"), await client.screenshot());

    // The include's menu shows it as a link card with its summary.
    assert.equal((await hoverAndOpen(client, ".cm-include-path", null)).value, "chapters/intro.tex");
    assert.equal((await clickMenu(client, "card")).value, true);
    await client.waitFor(`return document.querySelector(".cm-include-card-detail")?.textContent.startsWith("chapters/intro.tex · 1 section · ");`);

    // Mod-Alt-E shows the listing as LaTeX, and it stays so across a reload.
    assert.equal((await caretAtEndOf(client, "print(1)")).value, true);
    await client.sendKeys(editor, ctrlAlt("e"));
    await client.waitFor(`return !!document.querySelector(".cm-block-show") && document.querySelector(".cm-content").textContent.includes("\\\\begin{lstlisting}");`);
    await client.refresh();
    const place = await client.waitFor(
      `return document.querySelector(".recent-open") ? "welcome" : document.querySelector('[data-path="main.tex"]') ? "project" : false;`,
      { timeout: 30000 },
    );
    if (place === "welcome") await client.click(await client.find(".recent-open"));
    await client.waitFor(`return !!document.querySelector('[data-path="main.tex"]');`);
    await openInEditor(client, "main.tex", "Final words");
    await client.waitFor(`return !!document.querySelector(".cm-block-show") && document.querySelector(".cm-content").textContent.includes("\\\\begin{lstlisting}");`);

    // "/thm" in the included file gives the root file amsthm and the theorem declaration.
    await client.click(await client.find(".cm-include-card"));
    await client.waitFor(`return document.querySelector(".cm-content")?.textContent.includes("More words") && !document.querySelector(".cm-include-card");`);
    assert.equal((await caretAtEndOf(client, "More words.")).value, true);
    const chapter = await client.find(".cm-content");
    await client.sendKeys(chapter, enter + "/thm");
    await client.waitFor(`return document.querySelector(".cm-slash-item[aria-selected=true] .cm-slash-label")?.textContent === "Theorem";`);
    await client.sendKeys(chapter, enter);
    await client.sendKeys(chapter, ctrl("s"));
    await onDisk(introFile, (text) => text.includes("\\begin{theorem}"));
    await onDisk(mainFile, (text) => text.includes("\\usepackage{amsthm}") && text.includes("\\newtheorem{theorem}{Theorem}\n\\begin{document}"));

    // In Visual mode the comment line folds into a remark that opens on a press.
    await openInEditor(client, "main.tex", "Final words");
    await client.click(await client.find('.mode-switch [aria-label="Visual"]'));
    await client.waitFor(`return !!document.querySelector(".cm-visual-remark-mark");`);
    assert.equal((await client.execute(`return document.querySelector(".cm-content").textContent.includes("% a remark line");`)).value, false);
    await client.execute(`document.querySelector(".cm-visual-remark-mark").dispatchEvent(new MouseEvent("mousedown", { button: 0, bubbles: true, cancelable: true }));`);
    await client.waitFor(`return document.querySelector(".cm-content").textContent.includes("a remark line");`);
    fs.writeFileSync(path.join(artifacts, "block-tools-remark.png"), await client.screenshot());
  });
});
