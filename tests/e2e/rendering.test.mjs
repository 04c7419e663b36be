import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { artifacts, openFromWelcome, openInEditor, useProgram } from "./harness.mjs";

const fixture = path.resolve("tests/fixtures/workspace/paper");
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "rendering-"));
const project = path.join(scratch, "paper");
fs.cpSync(fixture, project, { recursive: true });
const note = "Check the numbers in this paragraph against the final table!";
assert.equal(note.length, 60);
const reviewText = [
  "Opening line of prose.",
  "",
  "The result is \\replaced{new}{old} here.",
  "",
  `A note \\comment{${note}} ends.`,
  "",
].join("\n");
fs.writeFileSync(path.join(project, "review.tex"), reviewText);
const dir = fs.realpathSync(project);

const content = (client) => client.execute(`return document.querySelector(".cm-content")?.textContent ?? null;`);

describe("rendered LaTeX in the real window", () => {
  const program = useProgram();

  test("review marks in Blocks mode, their source on a click and in Source mode, and KaTeX's fonts", async () => {
    const { client } = program;
    await openFromWelcome(client, dir, { editorMode: "blocks" });
    await openInEditor(client, "review.tex", "Opening line");
    await client.waitFor(`return !!document.querySelector(".cm-review-added");`);

    const marks = await client.execute(
      `const style = (selector) => {
         const node = document.querySelector(selector);
         const computed = getComputedStyle(node);
         return { text: node.textContent, line: computed.textDecorationLine, color: computed.color };
       };
       return { added: style(".cm-review-added"), deleted: style(".cm-review-deleted"),
                body: getComputedStyle(document.querySelector(".cm-content")).color,
                text: document.querySelector(".cm-content").textContent };`,
    );
    assert.ok(marks.ok, JSON.stringify(marks));
    const { added, deleted, body, text } = marks.value;
    assert.equal(added.text, "new");
    assert.match(added.line, /underline/);
    assert.equal(deleted.text, "old");
    assert.match(deleted.line, /line-through/);
    assert.notEqual(added.color, body);
    assert.notEqual(deleted.color, added.color);
    assert.ok(text.includes("The result is newold here."), text);
    assert.ok(!text.includes("\\replaced"), text);

    const chip = await client.execute(
      `const chip = document.querySelector(".cm-review-comment");
       return { text: chip.textContent, title: chip.title };`,
    );
    assert.deepEqual(chip.value, { text: `${note.slice(0, 46)}...`, title: note });
    fs.writeFileSync(path.join(artifacts, "rendering-blocks.png"), await client.screenshot());

    await client.click(await client.find(".cm-review-comment"));
    await client.waitFor(`return document.querySelector(".cm-content").textContent.includes("\\\\comment{");`);
    assert.equal(
      (await client.execute(`return !!document.querySelector(".cm-review-comment");`)).value,
      false,
      "the chip gives way to its source",
    );
    assert.ok((await content(client)).value.includes(`\\comment{${note}}`));

    await client.click(await client.find('.mode-switch [aria-label="Source"]'));
    await client.waitFor(`return !document.querySelector(".cm-review-added, .cm-review-deleted, .cm-review-comment");`);
    const source = (await content(client)).value;
    for (const line of reviewText.split("\n").filter(Boolean)) assert.ok(source.includes(line), line);
    fs.writeFileSync(path.join(artifacts, "rendering-source.png"), await client.screenshot());

    const fonts = await client.execute(
      `const faces = await document.fonts.load("1em KaTeX_Main");
       return faces.map((face) => ({ family: face.family, status: face.status }));`,
    );
    assert.ok(fonts.ok, JSON.stringify(fonts));
    assert.ok(fonts.value.length > 0, "a KaTeX_Main face loads");
    assert.ok(
      fonts.value.every((face) => face.family.replaceAll('"', "") === "KaTeX_Main" && face.status === "loaded"),
      JSON.stringify(fonts.value),
    );
  });
});
