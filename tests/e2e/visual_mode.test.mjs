import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { artifacts, openFromWelcome, openInEditor, useProgram } from "./harness.mjs";

const main = [
  "\\documentclass{article}",
  "\\input{macros}",
  "\\usepackage{acronym}",
  "\\begin{document}",
  "Plain \\textbf{bold} words with \\proj{} and \\ac{CPU} here.",
  "",
  "A claim \\cite{knuth1984} stands.",
  "",
  "A note\\footnote{First line.} follows.",
  "",
  "Cite here: done.",
  "",
  "\\begin{acronym}",
  "\\acro{CPU}{Central Processing Unit}",
  "\\end{acronym}",
  "\\bibliography{refs}",
  "\\end{document}",
  "",
].join("\n");

const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "visual-mode-"));
const project = path.join(scratch, "visual-project");
fs.mkdirSync(project);
fs.writeFileSync(path.join(project, "main.tex"), main);
fs.writeFileSync(path.join(project, "macros.tex"), "\\newcommand{\\proj}{Vask}\n");
fs.writeFileSync(
  path.join(project, "look.tex"),
  "\\documentclass{article}\n\\begin{document}\n\\section{Look}\n\nSome \\textbf{strong} and \\emph{slanted} words.\n\nEnd.\n\\end{document}\n",
);
fs.writeFileSync(path.join(project, "refs.bib"), "@book{knuth1984,\n  author = {Knuth, Donald},\n  title = {The TeXbook},\n  year = {1984}\n}\n");
const dir = fs.realpathSync(project);

const ctrl = (key) => `\uE009${key}\uE000`;
const shift = (key) => `\uE008${key}\uE000`;
const arrowRight = "\uE014";
const backspace = "\uE003";
const enter = "\uE007";

// The text of the first editor line that includes `text`.
const lineWith = (text) =>
  `return [...document.querySelectorAll(".cm-content .cm-line")].find((line) => line.textContent.includes(${JSON.stringify(text)}))?.textContent ?? null;`;

// Puts the DOM caret `offset` characters into the first line that includes `text`; the editor
// takes it over as its own selection. Between two text nodes it goes to the end of the first,
// or with `next` to the start of the second (after a widget rather than at its end).
const caretIn = (client, text, offset, next = false) =>
  client.execute(
    `const [text, offset, next] = arguments;
     const element = [...document.querySelectorAll(".cm-content .cm-line")].find((line) => line.textContent.includes(text));
     if (!element) return false;
     const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
     let left = offset;
     let point = null;
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       if (left < node.length || (left === node.length && !next)) {
         point = [node, left];
         break;
       }
       left -= node.length;
     }
     if (!point) return false;
     document.querySelector(".cm-content").focus();
     const range = document.createRange();
     range.setStart(point[0], point[1]);
     range.collapse(true);
     const selection = document.getSelection();
     selection.removeAllRanges();
     selection.addRange(range);
     await new Promise((resolve) => setTimeout(resolve, 150));
     return true;`,
    text,
    offset,
    next,
  );

describe("Visual mode in the real window", () => {
  const program = useProgram();

  test("prose without markup, caret over hidden markup and chips, pickers and popovers, undo across modes", async () => {
    const { client } = program;
    await openFromWelcome(client, dir, { editorMode: "visual" });
    await openInEditor(client, "main.tex", "Plain");
    await client.waitFor(`return !!document.querySelector(".cm-editor.cm-visual-mode");`);
    // The macro and the acronym come from the project's definitions and this file.
    await client
      .waitFor(`${lineWith("Plain").replace("return ", "const t = ")}; return t === "Plain bold words with Vask and Central Processing Unit (CPU) here.";`)
      .catch(async (error) => {
        const lines = await client.execute(`return [...document.querySelectorAll(".cm-content .cm-line")].map((line) => line.textContent);`);
        throw new Error(`${error.message}; lines: ${JSON.stringify(lines.value)}`);
      });
    const prose = await client.execute(
      `return [...document.querySelectorAll(".cm-content .cm-line")].map((line) => line.textContent).filter((t) => /Plain|claim|note|Cite here/.test(t));`,
    );
    assert.equal(prose.value.length, 4, JSON.stringify(prose.value));
    for (const line of prose.value) assert.ok(!line.includes("\\"), `no backslash in ${line}`);
    fs.writeFileSync(path.join(artifacts, "visual-mode.png"), await client.screenshot());
    const editor = await client.find(".cm-content");

    // ArrowRight before \textbf{bold} passes the hidden markup and lands after the b.
    assert.equal((await caretIn(client, "Plain", "Plain ".length)).value, true);
    await client.sendKeys(editor, arrowRight + "X");
    await client.waitFor(`return document.querySelector(".cm-visual-bold")?.textContent === "bXold";`);
    await client.sendKeys(editor, ctrl("z"));
    await client.waitFor(`return document.querySelector(".cm-visual-bold")?.textContent === "bold";`);

    // Backspace right after a chip selects it; a second one deletes it; undo brings it back.
    const chip = `return [...document.querySelectorAll(".cm-chip-cite")].map((c) => c.textContent);`;
    assert.deepEqual((await client.execute(chip)).value.length, 1);
    const claim = (await client.execute(lineWith("A claim"))).value;
    const chipText = (await client.execute(chip)).value[0];
    assert.equal((await caretIn(client, "A claim", `A claim ${chipText}`.length, true)).value, true);
    await client.sendKeys(editor, backspace);
    await client.waitFor(`return !!document.querySelector(".cm-chip-cite.cm-visual-selected");`);
    await client.sendKeys(editor, backspace);
    await client.waitFor(`return document.querySelectorAll(".cm-chip-cite").length === 0;`);
    await client.sendKeys(editor, ctrl("z"));
    await client.waitFor(`${lineWith("A claim").replace("return ", "const t = ")}; return t === ${JSON.stringify(claim)};`);

    // Shift+ArrowRight selects the chip, Enter opens its picker; "Edit as LaTeX" puts the caret
    // into it, typing there keeps its source shown, and leaving draws the chip again.
    assert.equal((await caretIn(client, "A claim", "A claim ".length)).value, true);
    await client.sendKeys(editor, shift(arrowRight));
    await client.waitFor(`return !!document.querySelector(".cm-chip-cite.cm-visual-selected");`);
    await client.sendKeys(editor, enter);
    await client.waitFor(`return !!document.querySelector(".cm-tooltip .cm-visual-popover-link:not([hidden])");`);
    await client.execute(`document.querySelector(".cm-tooltip .cm-visual-popover-link:not([hidden])").click();`);
    const citeSource = `return [...document.querySelectorAll(".cm-visual-source")].map((s) => s.textContent).join("|");`;
    await client.waitFor(`${citeSource.replace("return ", "const t = ")}; return t.includes("cite{knuth1984}");`);
    await client.sendKeys(await client.find(".cm-content"), "x");
    await client.waitFor(`${citeSource.replace("return ", "const t = ")}; return t.includes("xcite{knuth1984}");`);
    await client.sendKeys(await client.find(".cm-content"), backspace);
    await client.waitFor(`${citeSource.replace("return ", "const t = ")}; return t.includes("\\\\cite{knuth1984}");`);
    assert.equal((await caretIn(client, "Plain", 2)).value, true);
    await client.waitFor(`return document.querySelectorAll(".cm-chip-cite").length === 1;`);

    // @, a query and Enter twice write a citation.
    assert.equal((await caretIn(client, "Cite here", "Cite here: ".length)).value, true);
    await client.sendKeys(editor, "@");
    await client.waitFor(`return !!document.querySelector(".cm-tooltip input");`);
    const search = await client.find(".cm-tooltip input");
    await client.sendKeys(search, "knu");
    await client.waitFor(`return document.querySelector(".cm-tooltip")?.textContent.includes("knuth1984");`);
    await client.sendKeys(search, enter);
    await client.sendKeys(await client.find(".cm-tooltip input"), enter);
    await client.waitFor(`return document.querySelectorAll(".cm-chip-cite").length === 2;`);

    // The footnote popover saves a second line.
    await client.click(await client.find(".cm-visual-footnote"));
    await client.waitFor(`return !!document.querySelector(".cm-visual-note-text");`);
    const note = await client.find(".cm-visual-note-text");
    // Each modifier chord goes in a call of its own: the driver releases modifiers per call.
    await client.sendKeys(note, shift(enter));
    await client.sendKeys(note, "Second line." + enter);
    await client.waitFor(`return !document.querySelector(".cm-visual-note-text");`).catch(async (error) => {
      const state = await client.execute(`return [document.querySelector(".cm-visual-note-text")?.value, document.activeElement?.className, document.querySelector(".cm-content").textContent];`);
      throw new Error(`${error.message}; ${JSON.stringify(state.value)}`);
    });

    // The macro popover changes macros.tex on disk.
    await client.click(await client.find(".cm-visual-macro"));
    await client.waitFor(`return !!document.querySelector(".cm-visual-macro-value");`);
    const value = await client.find(".cm-visual-macro-value");
    await client.execute(`const input = document.querySelector(".cm-visual-macro-value"); input.focus(); input.select();`);
    await client.sendKeys(value, "Vask editor" + enter);
    const deadline = Date.now() + 15000;
    while (!fs.readFileSync(path.join(dir, "macros.tex"), "utf8").includes("Vask editor") && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    assert.equal(fs.readFileSync(path.join(dir, "macros.tex"), "utf8"), "\\newcommand{\\proj}{Vask editor}\n");

    // Source mode shows what the pickers and popovers wrote; undo there, and again in Visual.
    await client.click(await client.find('.mode-switch [aria-label="Source"]'));
    await client.waitFor(`return !document.querySelector(".cm-editor.cm-visual-mode");`);
    const source = (await client.execute(`return document.querySelector(".cm-content").textContent;`)).value;
    assert.ok(source.includes("Cite here: \\cite{knuth1984}done."), source);
    assert.ok(source.includes("\\footnote{First line.Second line.}"), source);
    await client.sendKeys(await client.find(".cm-content"), ctrl("z"));
    await client.waitFor(`return document.querySelector(".cm-content").textContent.includes("\\\\footnote{First line.}");`);
    await client.click(await client.find('.mode-switch [aria-label="Visual"]'));
    await client.waitFor(`return !!document.querySelector(".cm-editor.cm-visual-mode");`);
    await client.sendKeys(await client.find(".cm-content"), ctrl("z"));
    await client.waitFor(`return document.querySelectorAll(".cm-chip-cite").length === 1;`);
  });

  test("a find match inside a citation shows its source until find closes", async () => {
    const { client } = program;
    await client.click(await client.find(".cm-content"));
    await client.sendKeys(await client.find(".cm-content"), ctrl("f"));
    await client.waitFor(`return !!document.querySelector(".find-bar input[aria-label='Find']");`);
    const field = await client.find(".find-bar input[aria-label='Find']");
    await client.sendKeys(field, "knuth1984");
    // The match highlight splits the shown source into several spans.
    const shownSource = `return document.querySelector(".cm-content").textContent.includes("\\\\cite{knuth1984}") && !!document.querySelector(".cm-visual-source");`;
    await client.waitFor(shownSource);
    await client.sendKeys(field, "\uE00C");
    await client.waitFor(`return !document.querySelector(".cm-content").textContent.includes("knuth1984") && !!document.querySelector(".cm-chip-cite");`);
  });

  // The look of a mark's text as drawn: the style of the element right around the text, with its
  // size relative to the editor's text.
  const look = (client, selector, text) =>
    client.execute(
      `const element = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent === arguments[1]);
       if (!element) return null;
       const textNode = document.createTreeWalker(element, NodeFilter.SHOW_TEXT).nextNode();
       const style = getComputedStyle(textNode.parentElement);
       const base = parseFloat(getComputedStyle(document.querySelector(".cm-content")).fontSize);
       return { weight: style.fontWeight, style: style.fontStyle, size: Math.round((parseFloat(style.fontSize) / base) * 100) / 100 };`,
      selector,
      text,
    );
  test("bold, italics and headings take the look of the mode's own theme", async () => {
    const { client } = program;
    await client.click(await client.find('.mode-switch [aria-label="Visual"]'));
    await client.waitFor(`return !!document.querySelector(".cm-editor.cm-visual-mode");`);
    await openInEditor(client, "look.tex", "strong");
    // Each mode draws the section title at its level's size (1.35 em), bold at 600 and the
    // emphasis in italics, with no source-mode mark of its own inside.
    const cases = [
      ["Visual", ".cm-visual-bold", ".cm-visual-italic", ".cm-rendered-heading-2:not(.cm-heading-number)"],
      ["Blocks", ".cm-rendered-bold", ".cm-rendered-italic", ".cm-rendered-heading-2:not(.cm-heading-number)"],
    ];
    for (const [mode, bold, italic, heading] of cases) {
      await client.click(await client.find(`.mode-switch [aria-label="${mode}"]`));
      await client.waitFor(`return !!document.querySelector(${JSON.stringify(bold)}) && !!document.querySelector(${JSON.stringify(heading)});`);
      fs.writeFileSync(path.join(artifacts, `${mode.toLowerCase()}-look.png`), await client.screenshot());
      const drawn = {
        bold: (await look(client, bold, "strong")).value,
        italic: (await look(client, italic, "slanted")).value,
        heading: (await look(client, heading, "Look")).value,
      };
      assert.deepEqual(
        { bold: drawn.bold?.weight, italic: drawn.italic?.style, heading: [drawn.heading?.size, drawn.heading?.weight] },
        { bold: "600", italic: "italic", heading: [1.35, "600"] },
        `${mode}: ${JSON.stringify(drawn)}`,
      );
      const nested = await client.execute(`return document.querySelectorAll(".cm-content .cm-heading, .cm-content .cm-strong, .cm-content .cm-emph").length;`);
      assert.equal(nested.value, 0, mode);
    }
  });
});
