import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import os from "node:os";
import { artifacts, useProgram, storeAndReload } from "./harness.mjs";

const fixture = path.resolve("tests/fixtures/preview/paper");
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "preview-"));
const project = path.join(scratch, "paper");
fs.cpSync(fixture, project, { recursive: true });
const dir = fs.realpathSync(project);
const main = path.join(dir, "main.tex");
const previewPdf = path.join(dir, ".vask", "build", "main.preview.pdf");

// The reference answers of the synctex tool for the preview's own PDF and SyncTeX file.
function synctex(args) {
  const out = execFileSync("synctex", args, { encoding: "utf8", cwd: path.dirname(previewPdf) });
  const field = (name) => [...out.matchAll(new RegExp(`^${name}:(.*)$`, "gm"))].map((m) => m[1].trim());
  return { line: field("Line").map(Number), page: field("Page").map(Number), v: field("v").map(Number), H: field("H").map(Number) };
}

const lineOf = (text) => fs.readFileSync(main, "utf8").split("\n").findIndex((line) => line.includes(text)) + 1;

describe("the PDF preview of an opened project", () => {
  const program = useProgram();

  test("shows the built PDF, keeps the place over a rebuild, jumps both ways, finds a hyphenated word and exports", async () => {
    const { client } = program;
    await storeAndReload(client, { "recent-projects": [dir], settings: { reopenLastProject: false, guideOffered: true, buildWhileTyping: false, editorMode: "source" } });
    await client.waitFor(`return !!document.querySelector(".recent-open");`);
    // A worker the content security policy refused would show up here.
    await client.execute(
      `window.__previewViolations = [];
       document.addEventListener("securitypolicyviolation", (event) => window.__previewViolations.push(event.violatedDirective + " " + event.blockedURI));
       return true;`,
    );
    await client.click(await client.find(".recent-open"));

    // Page 1 drawn by pdf.js, with its worker from the embedded assets, into a canvas.
    const drawn = await client.waitFor(
      `const area = document.querySelector(".preview-pages-area");
       const layer = area?.querySelector(".pdf-layer");
       const canvas = layer?.querySelector('.pdf-page[data-page="0"] canvas');
       const pages = document.querySelector(".preview-pages")?.textContent;
       if (!canvas || layer.style.visibility === "hidden" || !pages) return null;
       const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
       let inked = 0;
       for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 3] > 0 && pixels[i] < 200) inked++;
       return { inked, width: canvas.width, pages, violations: window.__previewViolations };`,
      { timeout: 60000 },
    );
    fs.writeFileSync(path.join(artifacts, "preview-first.png"), await client.screenshot());
    assert.ok(drawn.inked > 100, `inked pixels on page 1: ${JSON.stringify(drawn)}`);
    assert.equal(drawn.pages, "3 pages");
    assert.deepEqual(drawn.violations, []);

    // Scroll to the middle of page 2 and rebuild after an edit on page 3: the place stays.
    const before = await client.execute(
      `const area = document.querySelector(".preview-pages-area");
       const page = area.querySelector('.pdf-page[data-page="1"]');
       area.scrollTop = page.offsetTop + page.offsetHeight * 0.4;
       await new Promise((resolve) => setTimeout(resolve, 300));
       window.__previewLayer = area.querySelector(".pdf-layer");
       return { top: area.scrollTop, fraction: (area.scrollTop - page.offsetTop) / page.offsetHeight };`,
    );
    assert.ok(before.ok, JSON.stringify(before));
    fs.writeFileSync(main, fs.readFileSync(main, "utf8").replace("Page three holds the last words.", "Page three holds the last words, rewritten."));
    // The frame's build command (Ctrl+R).
    await client.execute(
      `document.querySelector(".preview-pages-area").dispatchEvent(new KeyboardEvent("keydown", { key: "r", code: "KeyR", ctrlKey: true, bubbles: true, cancelable: true }));
       return true;`,
    );
    const after = await client.waitFor(
      `const area = document.querySelector(".preview-pages-area");
       const layer = area.querySelector(".pdf-layer");
       if (!layer || layer === window.__previewLayer || layer.style.visibility === "hidden") return null;
       const page = area.querySelector('.pdf-layer > .pdf-page[data-page="1"]');
       return { top: area.scrollTop, fraction: (area.scrollTop - page.offsetTop) / page.offsetHeight, layers: area.querySelectorAll(".pdf-layer").length };`,
      { timeout: 60000 },
    );
    assert.ok(Math.abs(after.fraction - before.value.fraction) < 0.01, `${JSON.stringify(before.value)} → ${JSON.stringify(after)}`);
    assert.equal(after.layers, 1);
    fs.writeFileSync(path.join(artifacts, "preview-rebuilt.png"), await client.screenshot());

    // A double-click on page 1 moves the editor to the line the synctex tool names.
    const point = { x: 200, y: 157 };
    const expectedLine = synctex(["edit", "-o", `1:${point.x}:${point.y}:${previewPdf}`]).line[0];
    assert.ok(expectedLine > 0);
    const located = await client.execute(
      `const [x, y] = arguments;
       const area = document.querySelector(".preview-pages-area");
       area.scrollTop = 0;
       await new Promise((resolve) => setTimeout(resolve, 300));
       const page = area.querySelector('.pdf-layer > .pdf-page[data-page="0"]');
       const scale = page.offsetWidth / 595.276;
       const box = page.getBoundingClientRect();
       const clientX = box.left + x * scale, clientY = box.top + y * scale;
       const target = document.elementFromPoint(clientX, clientY);
       target.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true, clientX, clientY }));
       return true;`,
      point.x,
      point.y,
    );
    assert.ok(located.ok, JSON.stringify(located));
    // The editor's cursor: the line of the document's selection inside the focused editor.
    const sourceLine = fs.readFileSync(main, "utf8").split("\n")[expectedLine - 1];
    const cursorLine = await client.waitFor(
      `const selection = getSelection();
       const node = selection.anchorNode;
       const element = node?.nodeType === 1 ? node : node?.parentElement;
       const line = element?.closest(".cm-line");
       window.__seen = { line: line?.textContent ?? null, node: node?.nodeName, focus: document.activeElement?.className };
       return line && line.textContent === ${JSON.stringify(sourceLine)} ? line.textContent : null;`,
    ).catch(async (error) => {
      throw new Error(`${error.message} seen ${JSON.stringify(await client.execute("return window.__seen;"))}`);
    });
    assert.equal(cursorLine, sourceLine);

    // Moving the cursor to a line of page 2 draws its box where the synctex tool puts it.
    const target = lineOf("A line in the middle of page two.");
    // The build runs in the shadow folder, so the SyncTeX file names the shadow copy; a build
    // typeset by a kept-warm engine read the main file from its standard input.
    const records = zlib.gunzipSync(fs.readFileSync(previewPdf.replace(/\.pdf$/, ".synctex.gz"))).toString("utf8");
    const mainInput = /^Input:\d+:\/dev\/stdin$/m.test(records) ? "/dev/stdin" : path.join(dir, ".vask", "shadow", "main.tex");
    const view = synctex(["view", "-i", `${target}:1:${mainInput}`, "-o", previewPdf]);
    await client.execute(
      `const [text] = arguments;
       const line = [...document.querySelectorAll(".cm-line")].find((element) => element.textContent.includes(text));
       const range = document.createRange();
       range.setStart(line.firstChild.firstChild ?? line.firstChild, 2);
       range.collapse(true);
       const selection = getSelection();
       selection.removeAllRanges();
       selection.addRange(range);
       document.querySelector(".cm-content").focus();
       return true;`,
      "A line in the middle of page two.",
    );
    const mark = await client.waitFor(
      `const box = document.querySelector(".pdf-layer > .pdf-page .pdf-sync");
       if (!box) return null;
       const page = box.closest(".pdf-page");
       const scale = page.offsetWidth / 595.276;
       return { page: Number(page.dataset.page) + 1, top: (parseFloat(box.style.top) + 2) / scale, bottom: (parseFloat(box.style.top) + parseFloat(box.style.height) - 2) / scale };`,
    );
    assert.equal(mark.page, view.page[0]);
    const baseline = view.v[0];
    assert.ok(mark.top <= baseline + 1 && mark.bottom >= baseline - 1, `box ${JSON.stringify(mark)} around the baseline ${baseline}`);

    // Find in PDF: the word broken as "co-" / "operate" over a line end is found whole.
    await client.execute(`document.querySelector(".preview-pages-area").focus(); return true;`);
    await client.click(await client.find('button[aria-label="Find in PDF"]'));
    const field = await client.find('input[aria-label="Find in PDF"]');
    await client.sendKeys(field, "cooperate");
    const found = await client.waitFor(
      `const status = document.querySelector(".pdf-find-status")?.textContent;
       window.__findSeen = { status, field: document.querySelector('input[aria-label="Find in PDF"]')?.value, hits: document.querySelectorAll(".pdf-hit").length };
       return status === "1 of 1" ? { status, rects: document.querySelectorAll(".pdf-hit-current").length } : null;`,
    ).catch(async (error) => {
      throw new Error(`${error.message} seen ${JSON.stringify(await client.execute("return window.__findSeen;"))}`);
    });
    assert.equal(found.rects, 2);
    fs.writeFileSync(path.join(artifacts, "preview-found.png"), await client.screenshot());

    // Export writes the preview's PDF to the chosen path.
    const destination = path.join(scratch, "Exported Paper.pdf");
    const bytes = [...fs.readFileSync(previewPdf)];
    const exported = await client.execute(
      `const [bytes, destination] = arguments;
       return await window.__VASK_SHELL__.invoke("export_pdf", new Uint8Array(bytes), { headers: { destination: encodeURIComponent(destination) } });`,
      bytes,
      destination,
    );
    assert.deepEqual(exported, { ok: true, value: null });
    assert.deepEqual(fs.readFileSync(destination), fs.readFileSync(previewPdf));

    const printed = await client.execute(
      `const [bytes] = arguments;
       return await window.__VASK_SHELL__.invoke("print_pdf", new Uint8Array(bytes), { headers: { title: "Paper" } });`,
      bytes.slice(0, 64),
    );
    assert.deepEqual(printed, { ok: false, error: "Printing isn't available on this platform yet." });
  });
});
