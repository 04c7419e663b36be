import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { artifacts, invoke, openFromWelcome, openInEditor, press, useProgram } from "./harness.mjs";

const main = [
  "\\documentclass{article}",
  "\\title{Old title}",
  "\\begin{document}",
  "\\maketitle",
  "Intro words.",
  "",
  "\\begin{table}[h]",
  "\\centering",
  "\\begin{tabular}{ll}",
  "x & y \\\\",
  "z & w \\\\",
  "\\end{tabular}",
  "\\end{table}",
  "",
  "Last line.",
  "\\end{document}",
  "",
].join("\n");

const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "tables-"));
const project = path.join(scratch, "tables-project");
fs.mkdirSync(project);
fs.writeFileSync(path.join(project, "main.tex"), main);
const longRows = Array.from({ length: 300 }, (_, r) => `Item ${r} & ${r * 3} & $${r}.5$ \\\\`);
fs.writeFileSync(path.join(project, "long.tex"), ["Long table.", "", "\\begin{tabular}{lrr}", ...longRows, "\\end{tabular}", "", "After the table.", ""].join("\n"));
// A one-pixel picture for the file viewer.
fs.writeFileSync(path.join(project, "plot.png"), Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64"));
const dir = fs.realpathSync(project);

// WebDriver key codes.
const ctrl = "\uE009";
const alt = "\uE00A";
const shift = "\uE008";
const release = "\uE000";
const tab = "\uE004";
const enter = "\uE007";
const backspace = "\uE003";
const down = "\uE015";
const right = "\uE014";

const cells = `return document.querySelectorAll(".cm-table-grid .cell").length;`;
const activeLabel = `return document.activeElement?.getAttribute("aria-label") ?? null;`;
const editorText = `return [...document.querySelectorAll(".cm-content .cm-line")].map((line) => line.textContent).join("\\n");`;

describe("tables as grids in the real window", () => {
  const program = useProgram();

  test("a tabular edited as a grid: typing, rows, a merge, booktabs, a Markdown row, and the page header", async () => {
    const { client } = program;
    await openFromWelcome(client, dir, { editorMode: "blocks" });
    await openInEditor(client, "main.tex", "Intro words.");
    await client.waitFor(`${cells.replace(";", "")} === 4;`);
    assert.equal((await client.execute(`return document.querySelector(".cm-header-title")?.textContent;`)).value, "Old title");

    // Typed text with an ampersand is stored escaped when Tab moves on.
    await client.click(await client.find('.cm-table-grid .cell[data-row="0"][data-column="0"]'));
    await client.waitFor(`${activeLabel.replace("return ", "const l = ")}; return l === "Cell 1, 1";`);
    await client.sendKeys(await client.find(".cm-table-grid textarea"), backspace + "a & b" + tab);
    await client.waitFor(`${activeLabel.replace("return ", "const l = ")}; return l === "Cell 1, 2";`);
    await client.waitFor(`return document.querySelector('.cm-table-grid .cell[data-row="0"][data-column="0"]')?.textContent === "a & b";`);

    // Ctrl+Alt+Down adds a row below.
    await client.sendKeys(await client.find(".cm-table-grid textarea"), ctrl + alt + down + release);
    await client.waitFor(`${cells.replace(";", "")} === 6;`);
    await client.waitFor(`${activeLabel.replace("return ", "const l = ")}; return l === "Cell 2, 1";`);

    // A 2 by 2 selection merged with its chord.
    await client.sendKeys(await client.find(".cm-table-grid textarea"), shift + right + release);
    await client.waitFor(`return document.activeElement?.classList.contains("selection-holder");`);
    await client.sendKeys(await client.find(".cm-table-grid .selection-holder"), shift + down + release);
    await client.waitFor(`return document.querySelectorAll(".cm-table-grid .cell.in-range").length === 4;`);
    await client.sendKeys(await client.find(".cm-table-grid .selection-holder"), ctrl + alt + shift + "m" + release);
    await client.waitFor(`${cells.replace(";", "")} === 3;`);

    // Booktabs rules from the toolbar.
    const clicked = await client.execute(
      `const button = [...document.querySelectorAll(".cm-table-grid .toolbar button")].find((b) => b.textContent === "Booktabs");
       button.click();
       return true;`,
    );
    assert.equal(clicked.value, true);
    await client.waitFor(`return document.querySelectorAll(".cm-table-grid .grid > .rule").length === 3;`);
    fs.writeFileSync(path.join(artifacts, "tables-grid.png"), await client.screenshot());

    // The title field writes \title.
    const typed = await client.execute(
      `const field = document.querySelector(".cm-header-title");
       field.focus();
       await new Promise((resolve) => setTimeout(resolve, 50));
       document.getSelection().selectAllChildren(field);
       document.execCommand("insertText", false, arguments[0]);
       field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
       return true;`,
      "New title",
    );
    assert.equal(typed.value, true);
    await client.waitFor(`return document.querySelector(".cm-header-title")?.textContent === "New title";`);

    // Source mode shows what the grid wrote; pdflatex builds it without errors.
    await client.click(await client.find('.mode-switch [aria-label="Source"]'));
    await client.waitFor(`return !document.querySelector(".cm-table-grid");`);
    const source = (await client.execute(editorText)).value;
    for (const piece of [
      "\\usepackage{multirow}",
      "\\usepackage{booktabs}",
      "\\title{New title}",
      "\\multicolumn{2}{l}{\\multirow{2}{*}{z w}}",
      "\\toprule",
      "\\bottomrule",
    ]) {
      assert.ok(source.includes(piece), `${piece} in\n${source}`);
    }
    assert.match(source, /a \\& b +& y +\\\\/);
    const answer = await invoke(client, "compile", {
      request: { project: dir, root: "main.tex", engine: "pdflatex", overlays: [{ path: "main.tex", contents: source + "\n" }] },
    });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.equal(answer.value.status, "success", answer.value.console);
    assert.doesNotMatch(answer.value.log, /^! /m);

    // Back in Blocks mode, a Markdown row and Enter make a new table, the caret in its body row.
    await client.click(await client.find('.mode-switch [aria-label="Blocks"]'));
    await client.waitFor(`${cells.replace(";", "")} === 3;`);
    const placed = await client.execute(
      `const line = [...document.querySelectorAll(".cm-content .cm-line")].find((l) => l.textContent === "Last line.");
       document.querySelector(".cm-content").focus();
       const range = document.createRange();
       range.selectNodeContents(line);
       range.collapse(false);
       document.getSelection().removeAllRanges();
       document.getSelection().addRange(range);
       await new Promise((resolve) => setTimeout(resolve, 100));
       return true;`,
    );
    assert.equal(placed.value, true);
    await client.sendKeys(await client.find(".cm-content"), enter + "| p | q |" + enter);
    await client.waitFor(`return document.querySelectorAll(".cm-table-grid").length === 2;`);
    await client.waitFor(`${activeLabel.replace("return ", "const l = ")}; return l === "Cell 2, 1";`);

    // "Edit as LaTeX" in the header's menu shows the preamble under its bar.
    await client.execute(`document.querySelector(".cm-header-grip").click(); return true;`);
    await client.waitFor(`return !!document.querySelector(".cm-page-header .cm-block-menu");`);
    await client.execute(`[...document.querySelectorAll(".cm-block-menu-item")].find((b) => b.textContent.startsWith("Edit as LaTeX")).click(); return true;`);
    await client.waitFor(`return document.querySelector(".cm-preamble-bar-label")?.textContent === "Preamble";`);
    await client.waitFor(`return document.querySelector(".cm-content").textContent.includes("\\\\documentclass{article}");`);
    fs.writeFileSync(path.join(artifacts, "tables-preamble.png"), await client.screenshot());
  });

  test("Insert as figure with the caret in a cell answers that figures can't go there and leaves the text alone", async () => {
    const { client } = program;
    await openFromWelcome(client, dir, { editorMode: "blocks" });
    await openInEditor(client, "main.tex", "Intro words.");
    await client.waitFor(`return document.querySelectorAll(".cm-table-grid .cell").length > 0;`);
    await client.click(await client.find('.cm-table-grid .cell[data-row="0"][data-column="0"]'));
    await client.waitFor(`${activeLabel.replace("return ", "const l = ")}; return l === "Cell 1, 1";`);
    const before = fs.readFileSync(path.join(project, "main.tex"), "utf8");
    await client.click(await client.find('[data-path="plot.png"]'));
    await client.waitFor(`return [...document.querySelectorAll(".viewer-footer button")].some((b) => b.textContent === "Insert as figure" && !b.disabled);`);
    await client.execute(`[...document.querySelectorAll(".viewer-footer button")].find((b) => b.textContent === "Insert as figure").dataset.e2e = "insert"; return true;`);
    await client.click(await client.find('[data-e2e="insert"]'));
    await client.waitFor(`return document.body.textContent.includes("Figures can't go inside a table cell. Leave the table first.");`);
    fs.writeFileSync(path.join(artifacts, "tables-figure-in-cell.png"), await client.screenshot());
    assert.equal((await client.execute(`return document.querySelector(".cm-content").textContent.includes("includegraphics");`)).value, false);
    assert.equal(fs.readFileSync(path.join(project, "main.tex"), "utf8"), before);
  });

  test("a long table draws the rows near the view, and others as it scrolls, at the same height", async () => {
    const { client } = program;
    await openInEditor(client, "long.tex", "Long table.");
    await client.waitFor(`return document.querySelectorAll(".cm-table-grid .cell").length > 0;`);
    const drawn = `const rows = [...new Set([...document.querySelectorAll(".cm-table-grid .cell")].map((c) => Number(c.dataset.row)))]; `;
    const first = (await client.execute(`${drawn} return { count: rows.length, low: Math.min(...rows), height: document.querySelector(".cm-table-grid .grid").getBoundingClientRect().height, total: document.querySelector(".cm-table-grid [role=grid]").getAttribute("aria-rowcount") };`)).value;
    assert.equal(first.total, "300");
    assert.equal(first.low, 0);
    assert.ok(first.count < 150, JSON.stringify(first));
    // Scrolled so that the middle of the table is in view.
    await client.execute(
      `const grid = document.querySelector(".cm-table-grid .grid");
       const scroller = document.querySelector(".cm-scroller");
       scroller.scrollTop += grid.getBoundingClientRect().top + grid.getBoundingClientRect().height / 2;
       return true;`,
    );
    await client.waitFor(`${drawn} return rows.includes(150) && !rows.includes(0);`);
    const after = (await client.execute(`return document.querySelector(".cm-table-grid .grid").getBoundingClientRect().height;`)).value;
    assert.ok(Math.abs(after - first.height) < 2, `${first.height} then ${after}`);
    // A cell there is edited, and Enter moves on through the rows.
    await client.click(await client.find('.cm-table-grid .cell[data-row="150"][data-column="0"]'));
    await client.waitFor(`${activeLabel.replace("return ", "const l = ")}; return l === "Cell 151, 1";`);
    // The key goes to the focused cell editor through the keyboard: an element looked up first can
    // be redrawn before the key is sent to it.
    await client.waitFor(`return document.activeElement?.matches(".cm-table-grid textarea") ?? false;`);
    await press(client, [], enter);
    await client.waitFor(`${activeLabel.replace("return ", "const l = ")}; return l === "Cell 152, 1";`);
  });
});
