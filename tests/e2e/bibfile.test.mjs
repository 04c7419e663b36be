import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { artifacts, invoke, openFromWelcome, useProgram } from "./harness.mjs";

const fixture = path.resolve("tests/fixtures/workspace/paper");
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "bibfile-"));
const project = path.join(scratch, "paper");
fs.cpSync(fixture, project, { recursive: true });
const bib = [
  "@article{knuth1984,\n  title = {Literate Programming},\n  author = {Donald E. Knuth},\n  year = {1984},\n}",
  "@book{lamport1994,\n  title = {{\\LaTeX}: A Document Preparation System},\n  author = {Lamport, Leslie},\n  publisher = {Addison-Wesley},\n  year = 1994,\n}",
  "@misc{web,\n  title = {A page},\n  url = {https://example.org/a\\_b},\n}",
].join("\n\n") + "\n";
fs.writeFileSync(path.join(project, "refs.bib"), bib);
const dir = fs.realpathSync(project);

const CONTROL = "\uE009";
const ALT = "\uE00A";

function press(client, modifiers, key) {
  const down = [...modifiers, key].map((value) => ({ type: "keyDown", value }));
  const up = [key, ...[...modifiers].reverse()].map((value) => ({ type: "keyUp", value }));
  return client.request("POST", client.sessionPath("/actions"), {
    actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }],
  });
}

const fileText = async (client) => {
  const answer = await invoke(client, "read_text", { project: dir, path: "refs.bib" });
  assert.ok(answer.ok, JSON.stringify(answer));
  return answer.value;
};

describe("the .bib card editor in the real window", () => {
  const program = useProgram();

  test("cards, a new reference with its automatic key, the brace note, and plain BibTeX in Source mode", async () => {
    const { client } = program;
    await openFromWelcome(client, dir, { editorMode: "blocks" });
    await client.click(await client.find('[data-path="refs.bib"]'));
    await client.waitFor(`return document.querySelector(".cm-bib-count")?.textContent === "3 references";`);
    const titles = await client.execute(`return [...document.querySelectorAll(".cm-bib-title")].map((t) => t.textContent);`);
    assert.deepEqual(titles.value, ["Literate Programming", "LaTeX: A Document Preparation System", "A page"]);
    fs.writeFileSync(path.join(artifacts, "bibfile-cards.png"), await client.screenshot());

    await client.click(await client.find(".cm-bib-new"));
    await client.waitFor(`return document.activeElement?.dataset.focus === "field:author";`);
    await client.sendKeys(await client.find('.cm-bib-editing [data-focus="field:author"]'), "Müller, Hans");
    await client.sendKeys(await client.find('.cm-bib-editing [data-focus="field:year"]'), "2021");
    await client.waitFor(`return document.querySelector(".cm-bib-key-input")?.value === "muller2021";`);
    fs.writeFileSync(path.join(artifacts, "bibfile-new.png"), await client.screenshot());
    await client.click(await client.find(".cm-bib-editing .cm-bib-primary"));
    await client.waitFor(`return !document.querySelector(".cm-bib-editing") && document.querySelector(".cm-bib-count").textContent === "4 references";`);
    await press(client, [CONTROL], "s");
    const written = `${bib}\n@article{muller2021,\n  author = {Müller, Hans},\n  year   = {2021},\n}\n`;
    const end = Date.now() + 10000;
    while ((await fileText(client)) !== written && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    assert.equal(await fileText(client), written);

    await client.click(await client.find(".cm-bib-card .cm-bib-title"));
    await client.waitFor(`return document.activeElement?.dataset.focus === "field:title";`);
    await client.execute(`document.activeElement.select();`);
    await client.sendKeys(await client.find('.cm-bib-editing [data-focus="field:title"]'), "{a");
    const note = await client.waitFor(
      `const note = document.querySelector(".cm-bib-editing .cm-bib-form-row .cm-bib-note:not([hidden])");
       return note?.textContent ?? null;`,
    );
    assert.equal(note, "Close every { with a matching }. Nothing is saved until the braces match.");
    fs.writeFileSync(path.join(artifacts, "bibfile-braces.png"), await client.screenshot());
    await press(client, [CONTROL], "s");
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await fileText(client), written);

    await press(client, [CONTROL, ALT], "1");
    await client.waitFor(`return !document.querySelector(".cm-bib") && document.querySelector(".cm-content")?.textContent.includes("@article{knuth1984,");`);
    const source = (await client.execute(`return document.querySelector(".cm-content").textContent;`)).value;
    assert.ok(source.includes("@article{muller2021,"), source);
    assert.ok(source.includes("title = {Literate Programming},"), source);
    fs.writeFileSync(path.join(artifacts, "bibfile-source.png"), await client.screenshot());
  });
});
