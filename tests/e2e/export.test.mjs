import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { artifacts, clickButton, openFromWelcome, press, useProgram } from "./harness.mjs";

// A project with a PDF figure, citations of a .bib file and a numbered equation goes out to
// Word through the export dialog and the GTK save dialog, and to Markdown with its figures
// folder. The test Pandoc is on the search path through a link the last test takes away.
const scratch = fs.realpathSync(fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "export-")));
const project = path.join(scratch, "paper");
fs.mkdirSync(path.join(project, "figures"), { recursive: true });
const out = path.join(scratch, "out");
fs.mkdirSync(out);
const searchBin = path.join(scratch, "bin");
fs.mkdirSync(searchBin);
const pandocLink = path.join(searchBin, "pandoc");
fs.symlinkSync(path.resolve("tests/pandoc/bin/pandoc"), pandocLink);

// One page with a filled square, offsets counted so that any reader takes it.
function onePagePdf() {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
  ];
  const stream = "0.2 0.4 0.8 rg 20 20 160 60 re f";
  objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
  let text = "%PDF-1.4\n";
  const offsets = objects.map((body, i) => {
    const at = text.length;
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`).join("")}`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return text;
}
fs.writeFileSync(path.join(project, "figures", "diagram.pdf"), onePagePdf());
fs.writeFileSync(
  path.join(project, "refs.bib"),
  "@book{knuth1984, author = {Knuth, Donald}, title = {The TeXbook}, year = {1984}, publisher = {Addison-Wesley}}\n",
);
fs.writeFileSync(
  path.join(project, "main.tex"),
  [
    "\\documentclass{article}",
    "\\usepackage{graphicx}",
    "\\title{Exported Words}",
    "\\begin{document}",
    "\\maketitle",
    "Typesetting is old \\cite{knuth1984}, older than \\cite{nobody}.",
    "\\begin{equation}\\label{eq:one} e = mc^2 \\end{equation}",
    "As \\eqref{eq:one} shows.",
    "\\includegraphics{figures/diagram}",
    "\\bibliographystyle{plain}",
    "\\bibliography{refs}",
    "\\end{document}",
    "",
  ].join("\n"),
);

const program = useProgram({ env: { PATH: `${searchBin}:${process.env.PATH}` } });

const dialog = '[role="dialog"][aria-labelledby="export-title"]';
const CONTROL = "\uE009";

async function shoot(client, name) {
  fs.writeFileSync(path.join(artifacts, name), await client.screenshot());
}

async function fromPalette(client, label) {
  await client.click(await client.find(".cm-content"));
  await press(client, [CONTROL], "k");
  await client.waitFor(`return !!document.querySelector(".palette input");`);
  await client.sendKeys(await client.find(".palette input"), label);
  await client.waitFor(`return document.querySelector('.palette [aria-selected="true"]')?.textContent.includes(${JSON.stringify(label)});`);
  await client.sendKeys(await client.find(".palette input"), "\uE007");
}

const lists = (client) =>
  client.waitFor(
    `const card = document.querySelector('${dialog}');
     const columns = card ? [...card.querySelectorAll(".export-lists > div")] : [];
     if (columns.length !== 2) return null;
     return columns.map((column) => [column.querySelector("h3").textContent, ...[...column.querySelectorAll("li")].map((li) => li.textContent)]);`,
    { timeout: 60000 },
  );

// Picks `target` in the GTK save dialog titled `title`.
async function saveAs(title, target) {
  execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", title, "windowfocus", "--sync"], { timeout: 15000 });
  await new Promise((resolve) => setTimeout(resolve, 500));
  execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+a"]);
  execFileSync("xdotool", ["type", "--delay", "20", target]);
  await new Promise((resolve) => setTimeout(resolve, 500));
  execFileSync("xdotool", ["key", "Return"]);
}

const done = (client) =>
  client.waitFor(
    `const card = document.querySelector('${dialog}');
     const saved = card?.querySelector(".export-saved")?.textContent;
     if (saved) return { saved: saved.replace("✓", "").trim(), notes: [...card.querySelectorAll(".import-notes li")].map((li) => li.textContent),
       heading: [...card.querySelectorAll("h3")].map((h) => h.textContent) };
     return card?.querySelector('[role="alert"]')?.textContent ?? null;`,
    { timeout: 120000 },
  );

test("exports to Word from the palette through the save dialog, with the PDF figure as a PNG", async () => {
  const { client } = program;
  await openFromWelcome(client, project);
  await fromPalette(client, "Export as Word document");
  const [keeps, cannot] = await lists(client);
  await shoot(client, "export-ready.png");
  assert.equal(keeps[0], "Keeps");
  assert.ok(keeps.includes("1 figure, the PDF one as an image"), JSON.stringify(keeps));
  assert.ok(keeps.includes("2 citations, formatted from refs.bib"), JSON.stringify(keeps));
  assert.equal(cannot[0], "Can't keep");
  assert.ok(cannot.includes("Equation numbering. Numbers are written after each equation instead."), JSON.stringify(cannot));

  assert.equal((await clickButton(client, dialog, "Export...")).value, true);
  const target = path.join(out, "main.docx");
  await saveAs("Export as Word document", target);
  const result = await done(client);
  await shoot(client, "export-word.png");
  assert.equal(result.saved, "Saved main.docx", JSON.stringify(result));
  assert.ok(result.heading.includes("Pandoc noted"), JSON.stringify(result));

  const entries = execFileSync("unzip", ["-Z1", target], { encoding: "utf8" }).trim().split("\n");
  assert.ok(entries.includes("word/styles.xml"), entries.join(" "));
  assert.ok(entries.some((name) => /^word\/media\/.*\.png$/.test(name)), entries.join(" "));
  const body = execFileSync("unzip", ["-p", target, "word/document.xml"], { encoding: "utf8" });
  assert.ok(body.includes("Typesetting is old"), "the text came across");
  assert.ok(body.includes("Exported Words"), "the title came across");
  const styles = execFileSync("unzip", ["-p", target, "word/styles.xml"], { encoding: "utf8" });
  assert.ok(!styles.includes('w:val="0F4761"'), "headings are black");
  assert.deepEqual(fs.readdirSync(out), ["main.docx"]);

  await clickButton(client, dialog, "Done");
  await client.waitFor(`return !document.querySelector('${dialog}');`);
});

test("a Markdown export copies its figures next to the file", async () => {
  const { client } = program;
  await fromPalette(client, "Export as Markdown");
  await lists(client);
  await press(client, [CONTROL], "\uE007");
  const target = path.join(out, "main.md");
  await saveAs("Export as Markdown", target);
  const result = await done(client);
  assert.equal(result.saved, "Saved main.md", JSON.stringify(result));
  assert.ok(result.notes.includes("The figures are copied to main-figures next to the Markdown file."), JSON.stringify(result));
  assert.deepEqual(fs.readdirSync(path.join(out, "main-figures")), ["diagram.png"]);
  const text = fs.readFileSync(target, "utf8");
  assert.ok(text.includes("main-figures/diagram.png"), text);
  assert.ok(text.includes("\\qquad (1)"), text);
  await clickButton(client, dialog, "Done");
  await client.waitFor(`return !document.querySelector('${dialog}');`);
});

test("without Pandoc the Pandoc dialog opens instead", async () => {
  const { client } = program;
  fs.unlinkSync(pandocLink);
  await fromPalette(client, "Export as HTML");
  await client.waitFor(`return !!document.querySelector('[role="dialog"][aria-labelledby="pandoc-install-title"]');`, { timeout: 30000 });
  assert.equal((await client.execute(`return !!document.querySelector('${dialog}');`)).value, false);
  await shoot(client, "export-no-pandoc.png");
});
