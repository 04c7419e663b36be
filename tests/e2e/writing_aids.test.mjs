import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { artifacts, openFromWelcome, openInEditor, useProgram } from "./harness.mjs";

const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "aids-"));
const project = path.join(scratch, "paper");
fs.mkdirSync(project);
const body = "Some text here.";
fs.writeFileSync(path.join(project, "main.tex"), `\\documentclass{article}\n\\begin{document}\n${body}\n\\end{document}\n`);
const dir = fs.realpathSync(project);

const CONTROL = "\uE009";
const SHIFT = "\uE008";
const ALT = "\uE00A";
const ENTER = "\uE007";

// Presses the modifiers and the key together, then lets go of them.
function chord(client, modifiers, key) {
  const down = modifiers.map((value) => ({ type: "keyDown", value }));
  const up = [...modifiers].reverse().map((value) => ({ type: "keyUp", value }));
  return client.request("POST", client.sessionPath("/actions"), {
    actions: [{ type: "key", id: "keyboard", actions: [...down, { type: "keyDown", value: key }, { type: "keyUp", value: key }, ...up] }],
  });
}

// The source as the editor holds it, and its selected text.
const source = (client) =>
  client.execute(`const view = document.querySelector(".cm-content")?.cmView?.view;
    return view ? view.state.doc.toString() : [...document.querySelectorAll(".cm-content .cm-line")].map((l) => l.textContent).join("\\n");`);
const selected = (client) => client.execute(`return document.getSelection()?.toString() ?? "";`);

// Puts the cursor in the body, just before "here".
async function cursorBeforeHere(client) {
  const done = await client.execute(`
    const line = [...document.querySelectorAll(".cm-content .cm-line")].find((l) => l.textContent.includes("here"));
    const node = [...line.childNodes].map((n) => n.nodeType === 3 ? n : n.firstChild).find((n) => n && n.textContent.includes("here"));
    const range = document.createRange();
    range.setStart(node, node.textContent.indexOf("here"));
    range.collapse(true);
    const selection = document.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    document.querySelector(".cm-content").focus();
    return true;`);
  assert.ok(done.ok, JSON.stringify(done));
}

const count = (text, part) => text.split(part).length - 1;

async function waitForText(client, predicate, label) {
  for (let i = 0; i < 100; i++) {
    const text = (await source(client)).value ?? "";
    if (predicate(text)) return text;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`${label}: ${(await source(client)).value}`);
}

// The aids' dialogs load the first time they open: their field once it is there.
async function shown(client, css) {
  await client.waitFor(`return !!document.querySelector(${JSON.stringify(css)});`);
  return client.find(css);
}

describe("writing aids in the real window", () => {
  const program = useProgram();

  test("the symbols palette inserts \\leq inside inline math in running text and adds amssymb once for \\mathbb{R}", async () => {
    const { client } = program;
    await openFromWelcome(client, dir);
    await openInEditor(client, "main.tex", body);
    await client.click(await client.find(".cm-content"));
    await cursorBeforeHere(client);
    await chord(client, [CONTROL, SHIFT], "M");
    const field = await shown(client, 'input[aria-label="Search symbols"]');
    await client.sendKeys(field, "leq");
    await client.sendKeys(field, ENTER);
    await waitForText(client, (text) => text.includes("Some text $\\leq$here."), "\\leq in math at the cursor");
    for (let i = 0; i < 2; i++) {
      await chord(client, [CONTROL, SHIFT], "M");
      const again = await shown(client, 'input[aria-label="Search symbols"]');
      await client.sendKeys(again, "real numbers");
      await client.sendKeys(again, ENTER);
      await client.waitFor(`return !document.querySelector('[role="dialog"][aria-label="Symbols"]');`);
    }
    const text = await waitForText(client, (t) => count(t, "\\mathbb{R}") === 2, "two blackboard Rs");
    assert.equal(count(text, "\\usepackage{amssymb}"), 1, text);
  });

  test("the cheat sheet inserts the fraction with numerator selected", async () => {
    const { client } = program;
    await cursorBeforeHere(client);
    await chord(client, [CONTROL, SHIFT], "C");
    const field = await shown(client, 'input[aria-label="Search the cheat sheet"]');
    await client.sendKeys(field, "fraction");
    await client.waitFor(`return document.querySelector('.aid-cheat-row[aria-selected="true"] .title')?.textContent === "Fraction";`);
    await client.sendKeys(field, ENTER);
    await waitForText(client, (text) => text.includes("\\frac{numerator}{denominator}"), "the fraction");
    await client.waitFor(`return document.getSelection()?.toString() === "numerator";`);
  });

  test("the equation editor writes $x^2$ and its visual tab keeps the text", async () => {
    const { client } = program;
    await cursorBeforeHere(client);
    await chord(client, [CONTROL, ALT, SHIFT], "E");
    await client.waitFor(`return !!document.querySelector('[role="dialog"][aria-label="Insert equation"] .cm-content');`);
    const fieldSource = await client.find('[aria-label="Insert equation"] .cm-content');
    await client.sendKeys(fieldSource, "x^2");
    await client.click(await client.find('[aria-label="Insert equation"] [role="tab"]:nth-child(2)'));
    const value = await client.waitFor(`return document.querySelector('[aria-label="Insert equation"] math-field')?.value || null;`, { timeout: 20000 });
    assert.equal(value, "x^2");
    await client.click(await client.find('[aria-label="Insert equation"] [role="tab"]:nth-child(1)'));
    await client.waitFor(`return document.querySelector('[aria-label="Insert equation"] .cm-content')?.textContent === "x^2";`);
    await client.sendKeys(await client.find('[aria-label="Insert equation"] .cm-content'), ENTER);
    await waitForText(client, (text) => text.includes("$x^2$here."), "the inline formula");
  });

  test("marking a selection as added writes the mark and the package, and accept all restores the text", async () => {
    const { client } = program;
    const before = (await source(client)).value;
    const marked = await client.execute(`
      const line = [...document.querySelectorAll(".cm-content .cm-line")].find((l) => l.textContent.includes("Some"));
      const node = [...line.childNodes].map((n) => n.nodeType === 3 ? n : n.firstChild).find((n) => n && n.textContent.includes("Some"));
      const range = document.createRange();
      const at = node.textContent.indexOf("Some");
      range.setStart(node, at);
      range.setEnd(node, at + 4);
      const selection = document.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      document.querySelector(".cm-content").focus();
      return true;`);
    assert.ok(marked.ok, JSON.stringify(marked));
    await client.waitFor(`return document.getSelection()?.toString() === "Some";`);
    const runCommand = async (label) => {
      await chord(client, [CONTROL], "k");
      const palette = await client.find(".palette-field input");
      await client.sendKeys(palette, label);
      await client.waitFor(`return [...document.querySelectorAll(".palette-row")].some((row) => row.textContent.includes(${JSON.stringify(label)}));`);
      await client.sendKeys(palette, ENTER);
    };
    await runCommand("Mark selection as added");
    const text = await waitForText(client, (t) => t.includes("\\added{Some}"), "the added mark");
    assert.equal(count(text, "\\usepackage{changes}"), 1, text);
    await runCommand("Accept all changes in this file");
    const accepted = await waitForText(client, (t) => !t.includes("\\added"), "accepted");
    assert.equal(accepted, text.replace("\\added{Some}", "Some"));
    assert.equal(accepted.replace("\\usepackage{changes}\n", ""), before);
  });

  test("a build with \\textbd offers the explanation, which opens at Undefined control sequence", async () => {
    const { client } = program;
    // The body line becomes one sentence whose only fault is the typo.
    const selectedLine = await client.execute(`
      const line = [...document.querySelectorAll(".cm-content .cm-line")].find((l) => l.textContent.includes("here."));
      const range = document.createRange();
      range.setStart(line, 0);
      range.setEnd(line, line.childNodes.length);
      const selection = document.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      document.querySelector(".cm-content").focus();
      return true;`);
    assert.ok(selectedLine.ok, JSON.stringify(selectedLine));
    await client.waitFor(`return document.getSelection()?.toString().includes("here.");`);
    const editor = await client.find(".cm-content");
    await client.sendKeys(editor, "Some \\textbd{x} here.");
    await waitForText(client, (text) => text.includes("\nSome \\textbd{x} here.\n"), "the typo alone");
    await chord(client, [CONTROL], "r");
    await client.waitFor(`return !!document.querySelector(".preview-problems-count.errors");`, { timeout: 60000 });
    await client.click(await client.find(".preview-problems-count"));
    await client.waitFor(`return !!document.querySelector(".problem-explain");`);
    await client.click(await client.find(".problem-explain"));
    try {
      await client.waitFor(`return document.querySelector('[aria-label="LaTeX cheat sheet"] .aid-cheat-detail h2')?.textContent === "Undefined control sequence";`);
    } catch (error) {
      fs.writeFileSync(path.join(artifacts, "writing-aids-explain.png"), await client.screenshot());
      const seen = await client.execute(`return [document.querySelector('[aria-label="LaTeX cheat sheet"]')?.innerText?.slice(0, 400), document.querySelector(".preview-problems")?.innerText];`);
      throw new Error(`${error.message}\n${JSON.stringify(seen)}`);
    }
  });
});
