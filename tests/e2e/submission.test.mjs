import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { artifacts, binary, openFromWelcome, useProgram, waitForPreview } from "./harness.mjs";

const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "submission-"));
const project = path.join(scratch, "paper");
fs.cpSync(path.resolve("tests/fixtures/preview/paper"), project, { recursive: true });
// Notes that the arXiv package leaves out and the journal's keeps.
const source = fs.readFileSync(path.join(project, "main.tex"), "utf8");
fs.writeFileSync(path.join(project, "main.tex"), source.replace("\\begin{document}\n", `\\begin{document}\n${"% a private note\n".repeat(200)}`));
const dir = fs.realpathSync(project);
const out = path.join(scratch, "out");
fs.mkdirSync(out);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Clicks an item of the window menu's Build submenu.
async function buildMenu(client, label) {
  const answer = await client.execute(
    `const [label] = arguments;
     document.querySelector(".window-menu-button").click();
     await new Promise((resolve) => setTimeout(resolve, 100));
     [...document.querySelectorAll(".menu-item")].find((item) => item.querySelector(".menu-label")?.textContent === "Build").click();
     await new Promise((resolve) => setTimeout(resolve, 100));
     const item = [...document.querySelectorAll(".menu-item")].find((item) => item.querySelector(".menu-label")?.textContent === label);
     if (!item) return false;
     item.click();
     return true;`,
    label,
  );
  assert.deepEqual(answer, { ok: true, value: true }, `menu item ${label}`);
}

const contents = `const dialog = document.querySelector('[role="dialog"][aria-labelledby="submission-title"]');
  if (!dialog || dialog.querySelector(".submission-contents").getAttribute("aria-busy") === "true") return null;
  const rows = [...dialog.querySelectorAll(".submission-files li")].map((li) => [li.children[0].textContent, li.children[1].textContent]);
  if (rows.length === 0) return null;
  return { heading: dialog.querySelector("h3").textContent, rows,
    checked: dialog.querySelector('[role="radio"][aria-checked="true"]').textContent };`;

const program = useProgram();

test("packages the project from the Build menu and saves the zip through the save dialog", async () => {
  const { client } = program;
  await openFromWelcome(client, dir);
  await waitForPreview(client);

  await buildMenu(client, "Package for Submission...");
  const shown = await client.waitFor(contents, { timeout: 20000 });
  assert.equal(shown.checked, "arXiv");
  assert.match(shown.heading, /^1 file, \d+ B$/);
  assert.deepEqual(shown.rows.map(([file]) => file), ["main.tex"]);
  const arxivSize = shown.rows[0][1];

  await client.execute(`[...document.querySelectorAll('[role="radio"]')].find((b) => b.textContent === "Journal").click(); return true;`);
  const journal = await client.waitFor(`const c = (() => { ${contents} })(); return c && c.checked === "Journal" && c.rows[0][1] !== ${JSON.stringify(arxivSize)} ? c : null;`, {
    timeout: 20000,
  });
  assert.match(journal.rows[0][1], /KB$/);
  await client.execute(`[...document.querySelectorAll('[role="radio"]')].find((b) => b.textContent === "arXiv").click(); return true;`);
  await client.waitFor(`const c = (() => { ${contents} })(); return c && c.checked === "arXiv" && c.rows[0][1] === ${JSON.stringify(arxivSize)};`, { timeout: 20000 });

  // The GTK save dialog, driven from outside the page.
  await client.execute(`[...document.querySelectorAll(".submission-footer button")].find((b) => b.textContent === "Save zip...").click(); return true;`);
  execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Save submission archive", "windowfocus", "--sync"], { timeout: 15000 });
  await sleep(500);
  fs.writeFileSync(path.join(artifacts, "submission-save-dialog.png"), execFileSync("import", ["-window", "root", "png:-"]));
  const target = path.join(out, "paper-arxiv.zip");
  execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+a"]);
  execFileSync("xdotool", ["type", "--delay", "20", target]);
  execFileSync("xdotool", ["key", "Return"]);
  const saved = await client.waitFor(
    `const status = document.querySelector(".submission-saved");
     const left = [...document.querySelectorAll(".submission-footer button")].map((b) => b.textContent);
     return status ? { status: status.textContent, left } : null;`,
    { timeout: 20000 },
  );
  assert.deepEqual(saved, { status: "Saved paper-arxiv.zip", left: ["Done", "Save zip..."] });
  const listed = execFileSync("unzip", ["-Z1", target], { encoding: "utf8" }).trim().split("\n");
  assert.deepEqual(listed, ["main.tex"]);
  const packaged = execFileSync("unzip", ["-p", target, "main.tex"], { encoding: "utf8" });
  assert.ok(!packaged.includes("a private note"), "comments left the arXiv package");
  assert.ok(packaged.includes("Page three holds the last words."));
  assert.ok(!fs.existsSync(path.join(out, "paper-arxiv.zip.part")));

  await client.execute(`[...document.querySelectorAll(".submission-footer button")].find((b) => b.textContent === "Done").click(); return true;`);
  await client.waitFor(`return !document.querySelector(".submission-dialog");`);
});

test("the in-app benchmark fills the results panel", async () => {
  const { client } = program;
  await buildMenu(client, "Measure Preview Rendering");
  const rows = await client.waitFor(
    `const panel = document.querySelector('[role="region"][aria-label="Benchmark results"]');
     return panel ? [...panel.querySelectorAll(".preview-benchmark-row")].map((row) => [row.children[0].textContent, row.children[1].textContent]) : null;`,
    { timeout: 60000 },
  );
  assert.deepEqual(rows.map(([label]) => label), ["Pages", "Scale", "Per page, median", "Per page, p95", "Reload and swap"]);
  assert.equal(rows[0][1], "3");
  assert.match(rows[1][1], /^\d+\.\d\d at \d+(\.\d+)?x$/);
  for (const [, value] of rows.slice(2)) assert.match(value, /^\d+\.\d ms$/);
  await client.click(await client.find('[aria-label="Close results"]'));
  await client.waitFor(`return !document.querySelector(".preview-benchmark");`);
});

// Its own session bus, so the single-instance name of the program above is not in the way.
// The program's standard output goes to a file of its own: services the bus starts write to
// the bus's output.
let runs = 0;
function benchmarkRun(pdf) {
  const output = path.join(scratch, `benchmark-${++runs}.out`);
  return new Promise((resolve) => {
    execFile("dbus-run-session", ["--", "sh", "-c", '"$0" --benchmark "$1" > "$2"', binary, pdf, output], { timeout: 90000 }, (error) =>
      resolve({ code: error ? (error.code ?? -1) : 0, stdout: fs.readFileSync(output, "utf8") }),
    );
  });
}

test("vask --benchmark prints one JSON line and exits 0", async () => {
  const pdf = path.join(dir, ".vask", "build", "main.preview.pdf");
  const [measured, missing] = await Promise.all([benchmarkRun(pdf), benchmarkRun(path.join(scratch, "gone.pdf"))]);
  assert.equal(measured.code, 0);
  assert.ok(measured.stdout.endsWith("}\n") && measured.stdout.indexOf("\n") === measured.stdout.length - 1, JSON.stringify(measured.stdout));
  const report = JSON.parse(measured.stdout);
  assert.deepEqual(Object.keys(report), [
    "openMs", "pages", "scale", "devicePixelRatio", "firstPageMs", "render", "swap", "scroll", "searchScroll", "search", "window", "userAgent",
  ]);
  assert.equal(report.pages, 3);
  assert.deepEqual(Object.keys(report.render), ["count", "median", "p95", "max", "total"]);
  assert.deepEqual(Object.keys(report.scroll), ["count", "median", "p95", "max", "total", "slowFrames", "pixelsPerSecond"]);
  assert.equal(report.search.query, "sit");
  assert.equal(report.search.matches, 0);

  assert.equal(missing.code, 0);
  assert.deepEqual(JSON.parse(missing.stdout), { error: `${path.join(scratch, "gone.pdf")}: No such file or directory (os error 2)` });
});
