import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { artifacts, clickButton, asReturningUser, press, typeIntoChooser, useProgram } from "./harness.mjs";

// Documents become projects through the import dialog: a Markdown file dropped on the welcome
// screen, and a Word document picked in the native chooser from the palette. The test Pandoc
// is on the search path, and the projects land in a documents folder of the test's own.
const scratch = fs.realpathSync(fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "import-")));
const documents = path.join(scratch, "Documents");
fs.mkdirSync(documents);
const pandoc = path.resolve("tests/pandoc/bin/pandoc");
const searchBin = path.join(scratch, "bin");
fs.mkdirSync(searchBin);
fs.symlinkSync(pandoc, path.join(searchBin, "pandoc"));

const notes = [
  "---",
  "title: Field Notes",
  "author:",
  "- Ada Lovelace",
  "references:",
  "- id: knuth1984",
  "  type: book",
  "  title: The TeXbook",
  "  author:",
  "  - family: Knuth",
  "    given: Donald",
  "  issued:",
  "    date-parts: [[1984]]",
  "---",
  "",
  "# Introduction",
  "",
  "Typesetting is old [@knuth1984].",
  "",
].join("\n");

// A Word document with one picture, written by the test Pandoc from Markdown.
const wordDir = path.join(scratch, "word");
fs.mkdirSync(wordDir);
const png = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");
fs.writeFileSync(path.join(wordDir, "plot.png"), png);
fs.writeFileSync(path.join(wordDir, "report.md"), "# Results\n\nThe plot shows it.\n\n![A plot](plot.png)\n");
execFileSync(pandoc, ["report.md", "-o", "Report.docx"], { cwd: wordDir });
const docx = path.join(wordDir, "Report.docx");

const program = useProgram({ env: { PATH: `${searchBin}:${process.env.PATH}`, VASK_DOCUMENTS_DIR: documents } });

const dialog = '[role="dialog"][aria-labelledby="import-title"]';
const CONTROL = "\uE009";

// Drops a file on the welcome screen as the desktop's drag and drop delivers it.
const dropOnWelcome = (client, name, text) =>
  client.execute(
    `const data = new DataTransfer();
     data.items.add(new File([arguments[1]], arguments[0], { type: "text/plain" }));
     const target = document.querySelector(".welcome");
     const at = { bubbles: true, cancelable: true, dataTransfer: data };
     for (const kind of ["dragenter", "dragover", "drop"]) target.dispatchEvent(new DragEvent(kind, at));
     return true;`,
    name,
    text,
  );

// The import dialog once it reports, or whatever error it shows instead.
const outcome = (client) =>
  client.waitFor(
    `const card = document.querySelector('${dialog}');
     const title = card?.querySelector("#import-title")?.textContent ?? "";
     if (title.startsWith("Imported ")) return title;
     return card?.querySelector('[role="alert"]')?.textContent;`,
    { timeout: 90000 },
  );

const dialogShown = (client, title, timeout) =>
  client
    .waitFor(`return document.querySelector('${dialog} #import-title')?.textContent === ${JSON.stringify(title)};`, { timeout })
    .then(() => true, () => false);

// The chooser hands the file over once the import dialog shows it.
async function chooseInGtkDialog(client, title, file) {
  await typeIntoChooser(title, file, (timeout) => dialogShown(client, title, timeout));
  if (!(await dialogShown(client, title, 10000))) {
    execFileSync("import", ["-window", "root", path.join(artifacts, "import-chooser-stuck.png")]);
    assert.fail(`the chooser "${title}" didn't hand over ${file}`);
  }
}

async function shoot(client, name) {
  fs.writeFileSync(path.join(artifacts, name), await client.screenshot());
}

test("a Markdown file dropped on the welcome screen becomes an Article project with its references", async () => {
  const { client } = program;
  await asReturningUser(client);

  await dropOnWelcome(client, "paper.pdf", "%PDF-1.5");
  const refused = await client.waitFor(`return document.querySelector(".welcome")?.textContent.includes("paper.pdf isn't a Word document") && "refused";`);
  assert.equal(refused, "refused");

  await dropOnWelcome(client, "notes.md", notes);
  await client.waitFor(`return document.querySelector('${dialog} #import-title')?.textContent === "Import Markdown file";`);
  const proposed = await client.execute(`return [document.querySelector("#import-name").value, document.querySelector(".import-location-path").title];`);
  assert.deepEqual(proposed.value, ["notes", documents]);
  await shoot(client, "import-ready.png");
  assert.equal((await clickButton(client, dialog, "Import")).value, true);

  assert.equal(await outcome(client), "Imported notes.md");
  await client.waitFor(`return !!document.querySelector('[data-path="main.tex"]') && !!document.querySelector('[data-path="refs.bib"]');`, { timeout: 30000 });
  await shoot(client, "import-markdown.png");
  const kept = await client.execute(`return [...document.querySelectorAll('${dialog} .import-kept li')].map((li) => li.textContent);`);
  assert.ok(kept.value.includes("The bibliography in refs.bib"), JSON.stringify(kept.value));
  assert.ok(kept.value.includes("Title and authors"), JSON.stringify(kept.value));

  const project = path.join(documents, "notes");
  const main = fs.readFileSync(path.join(project, "main.tex"), "utf8");
  assert.match(main, /^%% Vask preset \{"id":"article"/);
  assert.ok(main.includes("\\title{Field Notes}"), main);
  assert.ok(main.includes("\\author{Ada Lovelace}"), main);
  assert.ok(main.includes("\\bibliography{refs}"), main);
  assert.match(main, /\\section\{Introduction\}/);
  assert.match(fs.readFileSync(path.join(project, "refs.bib"), "utf8"), /@book\{knuth1984,/);

  await clickButton(client, dialog, "Done");
  await client.waitFor(`return !document.querySelector('${dialog}');`);
});

test("a Word document picked from the palette comes across with its picture in figures", async () => {
  const { client } = program;
  await client.waitFor(`return !!document.querySelector('[data-path="main.tex"]');`);
  await client.click(await client.find(".cm-content"));
  await press(client, [CONTROL], "k");
  await client.waitFor(`return !!document.querySelector(".palette input");`);
  await client.sendKeys(await client.find(".palette input"), "Import a Word document");
  await client.waitFor(`return document.querySelector('.palette [aria-selected="true"]')?.textContent.includes("Import a Word document");`);
  await client.sendKeys(await client.find(".palette input"), "\uE007");

  await chooseInGtkDialog(client, "Import Word document", docx);
  const proposed = await client.execute(`return document.querySelector("#import-name").value;`);
  assert.equal(proposed.value, "Report");
  await press(client, [CONTROL], "\uE007");

  assert.equal(await outcome(client), "Imported Report.docx");
  await shoot(client, "import-word.png");
  const kept = await client.execute(`return [...document.querySelectorAll('${dialog} .import-kept li')].map((li) => li.textContent);`);
  assert.ok(kept.value.includes("1 image in figures"), JSON.stringify(kept.value));

  const project = path.join(documents, "Report");
  assert.deepEqual(fs.readFileSync(path.join(project, "figures", "figure-1.png")), png);
  const main = fs.readFileSync(path.join(project, "main.tex"), "utf8");
  assert.ok(main.includes("figures/figure-1.png"), main);
  await client.waitFor(`return !!document.querySelector('[data-path="figures"]');`, { timeout: 30000 });
  await clickButton(client, dialog, "Done");
  await client.waitFor(`return !document.querySelector('${dialog}');`);
});
