// The edit-to-preview loop in the real program: one word typed into a paragraph in the middle
// of a document, timed from its last keystroke to the preview having drawn the new PDF, with
// the phases between (read in the page from the commands the front end sends and the preview's
// layers). Reference in the same run: plain latexmk of a copy after the same edit, between the
// program's runs, writing the SyncTeX file beside the PDF as the program's build must for the
// preview's jumps (the same work; without it the reference would skip a third of the thesis's
// engine time).
// Each document is opened once before the timed runs, so that they start from a project built
// before, as a writer's day does; the first edit after opening it again must take the warm path.
// Targets: article median <= build delay + 250 ms and <= 0.55x latexmk; thesis <= 1.2x latexmk
// with the reading place kept; memory with the thesis previewed <= 2x a bare window showing
// the same PDF, and after a day of builds <= 1.1x the figure after the first build.
// Every wait has a bound: a step that doesn't come leaves a screenshot and the page's record
// in the artifacts folder and fails the benchmark.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { startDriver } from "../tests/e2e/webdriver.mjs";
import { runPageBench, modules } from "./page_bench.mjs";
import { memoryBelow } from "./process_memory.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const [binary, scratch] = process.argv.slice(2);
const RUNS = Number(process.env.VASK_LOOP_RUNS ?? 7);
// A writer's day of the thesis, counted in builds (typing a word may start two).
const DAY_BUILDS = Number(process.env.VASK_LOOP_DAY_BUILDS ?? 100);
const BUILD_DELAY = 150;
// `VASK_LOOP_ONLY=article` times the article alone: no thesis, no memory figures.
const ONLY = process.env.VASK_LOOP_ONLY ?? "";
if (ONLY !== "" && ONLY !== "article") throw new Error(`VASK_LOOP_ONLY: "${ONLY}" is no document this benchmark can time alone (only "article").`);
const WITH_THESIS = ONLY !== "article";
// The time a build may take: the program's own limit (180 s without progress) with room.
const BUILD_WAIT = 300000;
const { artifacts, asReturningUser, openFromWelcome, waitForPreview } = await import("../tests/e2e/harness.mjs");

const summary = [];
const row = (figure, target, measured, met) => {
  summary.push(`summary: ${figure} | ${target} | ${measured} | ${met ? "met" : "NOT met"}`);
};
const median = (xs) => [...xs].sort((a, b) => a - b)[(xs.length - 1) >> 1];
const p95 = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil(s.length * 0.95) - 1)];
};

// ----- documents

const WORDS = ("the operator stays bounded while every estimate below holds uniformly and the sequence of " +
  "approximations converges quickly inside a compact set so that each bound is sharp").split(" ");
const prose = (n, words) => {
  const out = [];
  for (let i = 0; i < words; i++) out.push(WORDS[(n * 7 + i * 3) % WORDS.length]);
  out[0] = out[0][0].toUpperCase() + out[0].slice(1);
  return out.join(" ") + ".";
};

// About 300 pages: twelve included chapters of sections, figures, equations, cross-references
// and citations into a bibliography.
function writeThesis(dir) {
  fs.mkdirSync(path.join(dir, "chapters"), { recursive: true });
  const chapters = 12;
  const bib = [];
  for (let k = 1; k <= 40; k++)
    bib.push(`@article{ref${k},\n  author = {Author ${k}, A.},\n  title = {On bounded operators, part ${k}},\n  journal = {J. Approx.},\n  year = {${1960 + k}},\n  volume = {${k}},\n  pages = {1--${10 + k}}\n}\n`);
  fs.writeFileSync(path.join(dir, "refs.bib"), bib.join("\n"));
  const includes = [];
  for (let c = 1; c <= chapters; c++) {
    const name = `ch${String(c).padStart(2, "0")}`;
    includes.push(`\\include{chapters/${name}}`);
    const body = [`\\chapter{Chapter ${c}}\\label{ch:${c}}`];
    for (let s = 1; s <= 8; s++) {
      body.push(`\\section{Section ${c}.${s}}\\label{sec:${c}-${s}}`);
      for (let p = 0; p < 11; p++) {
        body.push(prose(c * 100 + s * 10 + p, 110) + ` See Section~\\ref{sec:${c}-${((s % 8) + 1)}} and~\\cite{ref${((c * 8 + s + p) % 40) + 1}}.`, "");
        if (p === 5)
          body.push(
            `\\begin{figure}[ht]\\centering\\fbox{\\rule{0pt}{4cm}\\rule{8cm}{0pt}}\\caption{Figure ${c}.${s}}\\label{fig:${c}-${s}}\\end{figure}`,
            `\\begin{equation}\\label{eq:${c}-${s}} \\| T_n x - T x \\| \\le \\sum_{k=${s}}^{\\infty} \\frac{C}{k^2} \\int_0^1 |x(t)|\\,dt \\end{equation}`,
            `As Figure~\\ref{fig:${c}-${s}} and equation~\\eqref{eq:${c}-${s}} show.`,
            "",
          );
      }
    }
    fs.writeFileSync(path.join(dir, "chapters", `${name}.tex`), body.join("\n") + "\n");
  }
  fs.writeFileSync(
    path.join(dir, "main.tex"),
    "\\documentclass[11pt]{report}\n\\usepackage{amsmath,amssymb}\n\\usepackage{hyperref}\n" +
      "\\begin{document}\n\\title{A Thesis}\\author{A. Author}\\maketitle\n\\tableofcontents\n\\listoffigures\n" +
      includes.join("\n") + "\n\\bibliographystyle{plain}\n\\bibliography{refs}\n\\end{document}\n",
  );
}

// The paragraph a run types into: in the middle of the article, in the middle of chapter 5.
function target(dir, file) {
  const lines = fs.readFileSync(path.join(dir, file), "utf8").split("\n");
  let line = lines.length >> 1;
  while (lines[line].length < 200 || lines[line].startsWith("\\")) line++;
  return line;
}

// ----- the reference

function latexmk(dir) {
  const args = ["-pdf", "-synctex=1", "-interaction=nonstopmode", "-halt-on-error", "main.tex"];
  const result = spawnSync("latexmk", args, { cwd: dir, stdio: "ignore", timeout: BUILD_WAIT, killSignal: "SIGKILL" });
  if (result.error) throw new Error(`latexmk in ${dir}: ${result.error.message}`);
  if (result.status !== 0) throw new Error(`latexmk failed in ${dir}`);
}

// The copy the reference builds, built once; then one edit and latexmk per call, timed. The
// calls are made between the program's runs, so both meet the same load on a busy machine.
// Each call also times the floor of the program's own compile: pdflatex alone with the
// program's precompiled preamble on the same edit, once with the SyncTeX file the preview
// needs and once without it, into a folder of its own.
function reference(source, file, line) {
  const dir = `${source}-latexmk`;
  fs.cpSync(source, dir, { recursive: true });
  latexmk(dir); // the built state an edit starts from
  fs.copyFileSync(path.join(dir, "main.pdf"), `${dir}-before.pdf`);
  const out = `${dir}-plain`;
  fs.cpSync(dir, out, { recursive: true }); // the auxiliary files and the chapters' folders
  const times = [];
  const plain = { synctex: [], none: [] };
  const timed = (work) => {
    const start = process.hrtime.bigint();
    work();
    return Number(process.hrtime.bigint() - start) / 1e6;
  };
  const run = () => {
    const full = path.join(dir, file);
    const lines = fs.readFileSync(full, "utf8").split("\n");
    lines[line] = lines[line].replace(/\.(?=[^.]*$)/, ` word${times.length}.`);
    fs.writeFileSync(full, lines.join("\n"));
    times.push(timed(() => latexmk(dir)));
    const formats = path.join(source, ".vask", "build", "formats");
    const format = fs.existsSync(formats) ? fs.readdirSync(formats).find((name) => name.endsWith(".fmt")) : undefined;
    if (!format) return;
    for (const [mode, into] of [["1", plain.synctex], ["0", plain.none]])
      into.push(timed(() => pdflatex(dir, out, formats, format.slice(0, -4), mode)));
  };
  return { times, plain, run };
}

function pdflatex(dir, out, formats, format, synctex) {
  const args = ["-interaction=nonstopmode", "-halt-on-error", "-file-line-error", `-synctex=${synctex}`, `-fmt=${format}`,
    `-output-directory=${out}`, "-jobname=main", "main.tex"];
  const env = { ...process.env, TEXFORMATS: `${formats}:` };
  const result = spawnSync("pdflatex", args, { cwd: dir, env, stdio: "ignore", timeout: BUILD_WAIT, killSignal: "SIGKILL" });
  if (result.error || result.status !== 0) throw new Error(`pdflatex with the format failed in ${dir}`);
}

// ----- the program

// Records, in the page, every command's start and end, the compile's answer, the keystrokes and
// the preview's layers coming and being shown.
const INSTRUMENT = `
  if (window.__loop) return true;
  const log = (window.__loop = { calls: [], keys: [], layers: [], shown: [] });
  // Layers are named by number: holding the nodes would keep every replaced layer alive and
  // count in the memory figures.
  const ids = new WeakMap();
  let layers = 0;
  const plain = window.fetch.bind(window);
  window.fetch = async (url, init) => {
    const name = String(url).startsWith("ipc://") ? decodeURIComponent(String(url).split("/").pop()) : null;
    const call = name ? { name, start: performance.now(), end: 0, answer: null } : null;
    if (call) log.calls.push(call);
    const response = await plain(url, init);
    if (call) {
      call.end = performance.now();
      if (name === "compile")
        response.clone().json().then((a) => (call.answer = { status: a.status, path: a.warm ? "warm" : a.preambleCached ? "direct" : a.backend, own: a.durationMs }), () => {});
    }
    return response;
  };
  document.addEventListener("keydown", (event) => log.keys.push(performance.now()), true);
  const area = document.querySelector(".preview-pages-area");
  new MutationObserver((records) => {
    const now = performance.now();
    for (const record of records) {
      for (const node of record.addedNodes)
        if (node.classList && node.classList.contains("pdf-layer")) {
          ids.set(node, ++layers);
          log.layers.push({ node: ids.get(node), at: now });
        }
      if (record.type === "attributes" && record.target.classList.contains("pdf-layer") &&
          record.target.style.visibility !== "hidden" && !log.shown.some((s) => s.node === ids.get(record.target)))
        log.shown.push({ node: ids.get(record.target), at: now });
    }
  }).observe(area, { childList: true, subtree: true, attributes: true, attributeFilter: ["style"] });
  return true;`;

const READ_PLACE = `
  const area = document.querySelector(".preview-pages-area");
  const layer = area.querySelector(".pdf-layer:not([style*='hidden'])");
  const scroller = layer.parentElement;
  const pages = [...layer.querySelectorAll(".pdf-page")];
  const top = scroller.getBoundingClientRect().top + scroller.clientHeight / 2;
  const at = pages.find((p) => { const r = p.getBoundingClientRect(); return r.top <= top && r.bottom >= top; });
  return { page: at ? Number(at.dataset.page) : -1, pages: pages.length };`;

// A step that didn't come: the screenshot and what the page recorded go to the artifacts
// folder, and the benchmark fails naming the step.
async function stuck(client, label, what, cause) {
  const name = `loop-${label}-${what.replace(/\W+/g, "-")}`;
  await client
    .screenshot()
    .then((png) => fs.writeFileSync(path.join(artifacts, `${name}.png`), png))
    .catch(() => {});
  const record = await client
    .execute(`const l = window.__loop; if (!l) return null;
      return { keys: l.keys.slice(-8), calls: l.calls.filter((c) => c.name !== "git_status").slice(-24), layers: l.layers.slice(-6), shown: l.shown.slice(-6),
               view: document.querySelector(".app-frame")?.dataset.view, text: document.body.innerText.slice(0, 400) };`)
    .catch((error) => ({ error: String(error) }));
  fs.writeFileSync(path.join(artifacts, `${name}.json`), JSON.stringify(record?.value ?? record, null, 1));
  throw new Error(`loop: ${label}: ${what} (screenshot and the page's record: ${path.join(artifacts, name)}.*)`, { cause });
}

// Clicks the element `locate` answers (a script; `true` when there is nothing to click), as
// WebDriver's element click: the point is hit-tested, so a cover or a line drawn anew under it
// fails the click, which is tried again until `timeout` has passed.
async function clickFound(client, label, what, locate, timeout) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      const found = await client.waitFor(locate, { timeout: Math.max(1000, end - Date.now()) });
      if (found !== true) await client.click(Object.values(found)[0]);
      return;
    } catch (error) {
      last = error;
      await sleep(250);
    }
  }
  await stuck(client, label, `clicking ${what}`, last);
}

// Opens the project and the edited file, and waits for the first build's pages.
async function openProject(client, label, dir, file) {
  // A first start may open a project of its own; the runs start from the welcome view.
  await asReturningUser(client);
  await openFromWelcome(client, dir, { buildWhileTyping: true, buildDelay: BUILD_DELAY });
  // The tree keeps a project's open folders, which it may apply after its first drawing, and
  // draws only the rows in its part of the side bar, which the outline of a long document
  // leaves small. So the folder is opened whenever it shows closed, the rows are scrolled
  // through until the file's is drawn, and the file is clicked until the editor shows its
  // first line: the project may put its main file back in the editor after a first click.
  const folder = file.includes("/") ? file.split("/")[0] : null;
  const firstLine = fs.readFileSync(path.join(dir, file), "utf8").split("\n")[0].slice(0, 40);
  const locate = `if (document.querySelector(".cm-content")?.textContent.includes(${JSON.stringify(firstLine)})) return { shown: true };
    const file = document.querySelector('[data-path="${file}"]');
    if (file) return { row: file };
    const folder = ${folder ? `document.querySelector('[data-path="${folder}"][aria-expanded="false"]')` : "null"};
    if (folder) return { row: folder };
    const rows = document.querySelectorAll(".tree-list [data-row]");
    rows[rows.length - 1]?.scrollIntoView({ block: "start" });
    return null;`;
  const end = Date.now() + 120000;
  for (;;) {
    try {
      const found = await client.waitFor(locate, { timeout: Math.max(1000, end - Date.now()) });
      if (found.shown) break;
      await client.click(Object.values(found.row)[0]);
      await sleep(500); // the folder's rows are drawn, or the file comes in the editor
    } catch (error) {
      if (Date.now() >= end) await stuck(client, label, "opening the file", error);
      await sleep(250);
    }
  }
  try {
    await waitForPreview(client, 600000);
  } catch (error) {
    await stuck(client, label, "the first build's pages", error);
  }
  const ready = await client.execute(INSTRUMENT);
  if (!ready.ok) throw new Error(JSON.stringify(ready.error));
}

// Types ` word<n>` at the caret put by a click into the paragraph of `line`, and answers the
// phases from its last key to its build's pages on screen.
async function edit(client, label, lines, line, n) {
  const marker = lines[line].slice(0, 60);
  // The caret goes into the paragraph in the editor, by a click.
  await clickFound(
    client,
    label,
    "the paragraph",
    `const marker = ${JSON.stringify(marker)};
     const scroller = document.querySelector(".cm-scroller");
     const hit = [...document.querySelectorAll(".cm-line")].find((l) => l.textContent.startsWith(marker));
     if (hit) return hit;
     scroller.scrollTop = scroller.scrollHeight * ${line / lines.length} - scroller.clientHeight / 2;
     return null;`,
    30000,
  );
  await sleep(300);
  const word = ` word${n}`;
  const mark = await client.execute(`const l = window.__loop; return { calls: l.calls.length, layers: l.layers.length, shown: l.shown.length, keys: l.keys.length, typed: ${word.length} };`);
  await client.sendKeys(await client.find(".cm-content"), word);
  try {
    return await client.waitFor(
      `const l = window.__loop, m = arguments[0];
       const keys = l.keys.slice(m.keys);
       if (keys.length < m.typed) return null;
       const last = keys[keys.length - 1];
       // The build that holds the whole word starts after its last key.
       const compiles = l.calls.slice(m.calls).filter((c) => c.name === "compile");
       const compile = compiles.find((c) => c.start >= last && c.answer);
       if (!compile) return null;

       const read = l.calls.slice(m.calls).find((c) => c.name === "read_output" && c.start >= compile.end && c.end);
       if (!read) return null;
       // The first layer laid out after the read that comes on screen: this build's, or a
       // newer build's that took its place before it was shown.
       const laid = l.layers.slice(m.layers).filter((x) => x.at >= read.end);
       const shownAt = l.shown.find((s) => laid.some((x) => x.node === s.node));
       if (!shownAt) return null;
       const layer = laid.find((x) => x.node === shownAt.node);
       // The build before the word's: the keystrokes' first, still running when the scheduler
       // started the word's build at its patience limit, or ended before it.
       const before = l.calls.filter((c) => c.name === "compile" && c.start < compile.start).at(-1);
       const saves = l.calls.slice(m.calls).filter((c) => /save|write/.test(c.name) && c.start >= l.keys[m.keys] && c.end);
       return {
         total: shownAt.at - last,
         wait: compile.start - last,
         compile: compile.end - compile.start,
         own: compile.answer.own,
         queued: compile.end - compile.start - compile.answer.own,
         after: before ? compile.start - before.start : null,
         running: !!before && (!before.end || before.end > compile.start),
         backend: compile.answer.path, status: compile.answer.status,
         compiles: compiles.length, typing: last - keys[0],
         read: read.end - read.start,
         layout: layer.at - read.end,
         drawn: shownAt.at - layer.at,
         saves: saves.map((s) => s.name + " " + (s.end - s.start).toFixed(0) + " ms, " + (s.start - last).toFixed(0) + " ms after the key").join("; "),
       };`.replace("arguments[0]", JSON.stringify(mark.value)),
      { timeout: BUILD_WAIT, interval: 50 },
    );
  } catch (error) {
    await stuck(client, label, `the pages of the build after word${n}`, error);
  }
}

// The first opening of a project: edits until a build takes the warm path (a bounded number),
// and the path each took.
async function firstOpening(client, label, dir, file, line) {
  const lines = fs.readFileSync(path.join(dir, file), "utf8").split("\n");
  await openProject(client, label, dir, file);
  const paths = [];
  for (let n = 0; n < 12 && paths.at(-1) !== "warm"; n++) {
    paths.push((await edit(client, label, lines, line, 100 + n)).backend);
    await sleep(1500);
  }
  console.log(`loop: ${label} opened for the first time: the edits' builds took ${paths.join(", ")}`);
}

// With `memory` (a function answering the window's memory), the figures of a writer's day are
// taken too: after the first build, after the timed runs, and after `DAY_BUILDS` builds.
async function loop(client, label, dir, file, line, between, memory) {
  const lines = fs.readFileSync(path.join(dir, file), "utf8").split("\n");
  await openProject(client, label, dir, file);

  // The preview is put on the page of the edit: its share of the document's lines.
  const share = file === "main.tex" ? 0.5 : THESIS_SHARE;
  await client.execute(
    `const layer = document.querySelector(".preview-pages-area .pdf-layer:not([style*='hidden'])");
     const pages = layer.querySelectorAll(".pdf-page");
     pages[Math.floor(pages.length * arguments[0])].scrollIntoView({ block: "center" });
     return true;`,
    share,
  );
  await sleep(1000);
  const placeBefore = (await client.execute(READ_PLACE)).value;

  const figures = {};
  // Beside each figure, what the page holds that a day could pile up: canvases with their
  // pixels and the font faces pdf.js adds per document.
  const settled = async () => {
    await sleep(3000);
    const figure = memory();
    const held = await client.execute(
      `const canvases = [...document.querySelectorAll("canvas")];
       return { canvases: canvases.length, pixels: canvases.reduce((sum, c) => sum + c.width * c.height, 0), fonts: document.fonts.size };`,
    );
    return Object.assign(figure, { held: held.value });
  };
  if (memory) figures.first = await settled();
  const builds = async () => 1 + (await client.execute("return window.__loop.calls.filter((c) => c.name === 'compile').length;")).value;
  const runs = [];
  for (let i = 0; i < RUNS || (memory && (await builds()) < DAY_BUILDS); i++) {
    if (i === RUNS && memory) figures.previewed = await settled();
    const result = await edit(client, label, lines, line, i);
    if (i >= RUNS) {
      // A day's further edits: only their builds count.
      if ((i - RUNS) % 10 === 0) console.log(`loop: ${label} ${await builds()} builds, ${result.total.toFixed(0)} ms the last`);
      await sleep(200);
      continue;
    }
    runs.push(result);
    console.log(
      `loop: ${label} run ${i + 1}: ${result.total.toFixed(0)} ms = scheduler wait ${result.wait.toFixed(0)}` +
        (result.after === null ? "" : ` (started ${result.after.toFixed(0)} ms after the build before, ${result.running ? "which was still running" : "which had answered"})`) +
        `, compile ${result.compile.toFixed(0)} (${result.backend}, ${result.status}: the build's own ${result.own.toFixed(0)}, the build before and the answer's way ${result.queued.toFixed(0)}), ` +
        `read_output ${result.read.toFixed(0)}, load and layout ${result.layout.toFixed(0)}, page drawn ${result.drawn.toFixed(0)} ms` +
        ` (the word's keys took ${result.typing.toFixed(0)} ms` + (result.compiles > 1 ? `, ${result.compiles} builds started` : "") + ")" + (result.saves ? `; saves: ${result.saves}` : ""),
    );
    await sleep(1500);
    between();
  }
  if (memory) {
    figures.previewed ??= await settled();
    figures.builds = await builds();
    figures.day = await settled();
  }
  const placeAfter = (await client.execute(READ_PLACE)).value;
  return { runs, placeBefore, placeAfter, figures };
}

function report(label, { runs, placeBefore, placeAfter }, latex, plain) {
  const totals = runs.map((r) => r.total);
  const phase = (key) => median(runs.map((r) => r[key])).toFixed(0);
  const backends = [...new Set(runs.map((r) => r.backend))].join(", ");
  console.log(`loop: ${label} keystroke to changed page drawn: median ${median(totals).toFixed(0)} ms, p95 ${p95(totals).toFixed(0)} ms over ${runs.length} runs`);
  console.log(`loop: ${label} median phases: scheduler wait ${phase("wait")}, compile ${phase("compile")} (${backends}: the build's own ${phase("own")}, the build before and the answer's way ${phase("queued")}), read_output ${phase("read")}, load and layout ${phase("layout")}, page drawn ${phase("drawn")} ms`);
  if (plain.synctex.length > 0)
    console.log(
      `loop: ${label} floor of the compile, pdflatex alone with the same format: median ${median(plain.synctex).toFixed(0)} ms with SyncTeX, ${median(plain.none).toFixed(0)} ms without; ` +
        `the build's own time to it ${(median(runs.map((r) => r.own)) / median(plain.synctex)).toFixed(2)}`,
    );
  // The reference's preview would load its PDF as ours does: the same three last phases.
  const viewer = median(runs.map((r) => r.read + r.layout + r.drawn));
  const ref = median(latex) + viewer;
  console.log(`loop: ${label} latexmk -pdf -synctex=1 after the same edit: median ${median(latex).toFixed(0)} ms, p95 ${p95(latex).toFixed(0)} ms; with the preview's load ${ref.toFixed(0)} ms`);
  const ratio = median(totals) / ref;
  console.log(`loop: ${label} ratio to the reference ${ratio.toFixed(2)}`);
  console.log(`loop: ${label} preview at page ${placeBefore.page + 1} of ${placeBefore.pages} before the runs, page ${placeAfter.page + 1} of ${placeAfter.pages} after`);
  return { median: median(totals), ratio, kept: placeBefore.page === placeAfter.page };
}

// One start of the program, given the client and the driver's process.
async function inProgram(session) {
  const { client, driver, stop } = await startDriver();
  try {
    await client.start(binary);
    await client.waitFor(`return !!window.__VASK_SHELL__ && document.readyState === 'complete' && !!document.querySelector(".app-frame")?.dataset.view;`, { timeout: 60000 });
    return await session(client, driver);
  } finally {
    await stop();
  }
}

// The document opened for the first time in one start, then the timed runs in the next.
async function measure(dir, file, line, label, keep, between) {
  await inProgram((client) => firstOpening(client, label, dir, file, line));
  const measured = await inProgram((client, driver) =>
    loop(client, label, dir, file, line, between, keep ? () => memoryBelow(driver.pid) : null),
  );
  const first = measured.runs[0].backend;
  console.log(`loop: ${label} first edit after opening the project built before: ${first}`);
  row(`loop ${label} first edit after reopening`, "warm", first, first === "warm");
  return measured;
}

// The bare window: WebKitGTK's own browser showing the same PDF through the same viewer. With
// `reopenings`, the viewer's own growth over a day is measured too: the figure after the first
// PDF, and after opening two PDFs of the thesis in turn as often as the day built.
async function bareMemory(pdfs, reopenings = 0, share = 0) {
  return runPageBench({
    page: "preview_page",
    vite: { resolve: { alias: [{ find: /^(pdfjs-dist)(.*)$/, replacement: path.join(modules, "pdfjs-dist") + "$2" }] } },
    prepare: (out) => pdfs.forEach((pdf, i) => fs.copyFileSync(pdf, path.join(out, `thesis${i}.pdf`))),
    run: async (client, base, driver) => {
      await client.waitFor("return typeof window.showPdf === 'function';");
      const show = async (i) => {
        const shown = await client.execute("return await window.showPdf(arguments[0]);", `${base}/thesis${i % pdfs.length}.pdf`);
        if (!shown.ok) throw new Error(JSON.stringify(shown.error));
      };
      await show(0);
      if (!reopenings) {
        await sleep(3000);
        return memoryBelow(driver.pid);
      }
      // Put on the page the program's day shows, so the same pages are drawn anew.
      await client.execute(
        `const pages = document.querySelectorAll(".pdf-layer .pdf-page");
         pages[Math.floor(pages.length * arguments[0])].scrollIntoView({ block: "center" });
         return true;`,
        share,
      );
      await sleep(3000);
      const first = memoryBelow(driver.pid);
      for (let i = 1; i < reopenings; i++) {
        await show(i);
        await sleep(1500); // about the time between the builds of the program's day
      }
      await sleep(3000);
      return { first, day: memoryBelow(driver.pid) };
    },
  });
}

const article = path.join(scratch, "article");
fs.cpSync(path.join(here, "fixtures/article"), article, { recursive: true });
const thesis = path.join(scratch, "thesis");
const thesisFile = "chapters/ch05.tex";
if (WITH_THESIS) writeThesis(thesis);

const articleLine = target(article, "main.tex");
const thesisLine = WITH_THESIS ? target(thesis, thesisFile) : 0;
// Where the preview is put for the thesis: the edited line's place in chapter 5 of 12.
const THESIS_SHARE = WITH_THESIS ? (4 + thesisLine / fs.readFileSync(path.join(thesis, thesisFile), "utf8").split("\n").length) / 12 : 0;
const articleLatex = reference(article, "main.tex", articleLine);
const thesisLatex = WITH_THESIS ? reference(thesis, thesisFile, thesisLine) : null;
if (WITH_THESIS) execFileSync("ls", [`${thesis}-latexmk/main.pdf`]);

const articleLoop = report("article", await measure(article, "main.tex", articleLine, "article", false, articleLatex.run), articleLatex.times, articleLatex.plain);
row("loop article median - build delay", "<= 250 ms", `${(articleLoop.median - BUILD_DELAY).toFixed(0)} ms`, articleLoop.median - BUILD_DELAY <= 250);
row("loop article / latexmk reference", "<= 0.55x", `${articleLoop.ratio.toFixed(2)}x`, articleLoop.ratio <= 0.55);
if (WITH_THESIS) await thesisFigures();
for (const line of summary) console.log(line);

async function thesisFigures() {
  const thesisMeasured = await measure(thesis, thesisFile, thesisLine, "thesis", true, thesisLatex.run);
  const thesisLoop = report("thesis", thesisMeasured, thesisLatex.times, thesisLatex.plain);
  const bare = await bareMemory([`${thesis}-latexmk/main.pdf`]);
  const { first, previewed, day, builds } = thesisMeasured.figures;
  const bareDay = await bareMemory([`${thesis}-latexmk-before.pdf`, `${thesis}-latexmk/main.pdf`], builds, THESIS_SHARE);
  const floorRatio = bareDay.day / bareDay.first;
  const memoryRatio = previewed / bare;
  const dayRatio = day / first;
  console.log(`loop: memory with the thesis previewed ${previewed.toFixed(0)} MiB (proportional: ${previewed.parts} MiB), bare window with the same PDF ${bare.toFixed(0)} MiB (${bare.parts} MiB)`);
  console.log(`loop: memory ratio ${memoryRatio.toFixed(2)}`);
  console.log(`loop: memory after the first build ${first.toFixed(0)} MiB (${first.parts} MiB), after ${builds} builds ${day.toFixed(0)} MiB (${day.parts} MiB), ratio ${dayRatio.toFixed(2)}`);
  const held = ({ canvases, pixels, fonts }) => `${canvases} canvases of ${(pixels / 1e6).toFixed(1)} Mpx, ${fonts} font faces`;
  console.log(`loop: the page holds after the first build ${held(first.held)}, after ${builds} builds ${held(day.held)}`);
  console.log(`loop: bare window opening the thesis ${builds} times: ${bareDay.first.toFixed(0)} MiB after the first, ${bareDay.day.toFixed(0)} MiB after the last, ratio ${floorRatio.toFixed(2)} (the viewer's own growth, the floor of the day's)`);
  console.log(`loop: web process by kind of memory (MiB): bare window ${bare.shares}; thesis previewed ${previewed.shares}; after the first build ${first.shares}; after ${builds} builds ${day.shares}; bare window after the first ${bareDay.first.shares}, after ${builds} ${bareDay.day.shares}`);
  row("loop thesis / latexmk reference", "<= 1.2x", `${thesisLoop.ratio.toFixed(2)}x`, thesisLoop.ratio <= 1.2);
  row("loop thesis keeps the reading place", "same page", thesisLoop.kept ? "kept" : "moved", thesisLoop.kept);
  row("memory thesis previewed / bare window", "<= 2x", `${memoryRatio.toFixed(2)}x`, memoryRatio <= 2);
  row(`memory after ${builds} thesis builds / after the first`, "<= 1.1x", `${dayRatio.toFixed(2)}x (bare viewer ${floorRatio.toFixed(2)}x)`, dayRatio <= 1.1);
}
