// Real papers in the real window, in Source, Blocks and Visual mode: what a writer sees,
// measured in the page (jsdom has no layout, so a line folded to nothing passes every unit test).
// The papers are shared out over three test files, each within the time a file may take.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { artifacts, openFromWelcome, pointerClick, useProgram } from "./harness.mjs";

const fixtures = path.resolve("tests/fixtures/papers");
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "papers-"));

// `main` is the paper's main file, copied as main.tex; `statement` a line that must be drawn
// with the head of its theorem-like environment; `include` whether a file shows in place;
// `title` the page header's title, when the preamble reads it in from another file.
const papers = [
  { name: "article", main: "main.tex", statement: "Statement A is visible.", head: "Theorem", include: "results.tex" },
  { name: "thesis", main: "main.tex", include: "chapters/introduction.tex", title: "Rivers of the Northern Plains" },
  { name: "testmath", main: "testmath.tex", first: "%%% ====" },
  { name: "metropolis", main: "demo.tex", slide: "Metropolis" },
  { name: "sample2e", main: "sample2e.tex" },
];

function project(paper) {
  const from = path.join(fixtures, paper.name);
  const dir = path.join(scratch, paper.name);
  fs.cpSync(from, dir, { recursive: true });
  if (paper.main !== "main.tex") fs.renameSync(path.join(dir, paper.main), path.join(dir, "main.tex"));
  return fs.realpathSync(dir);
}

// Lines of plain words a writer typed: the start of every body line that opens with four
// words or more, as the rendered modes draw them unchanged.
function proseOf(dir) {
  const snippets = [];
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      const file = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (entry.name.endsWith(".tex")) {
        const text = fs.readFileSync(file, "utf8");
        const begin = text.indexOf("\\begin{document}");
        const body = begin >= 0 ? text.slice(begin) : text;
        let hidden = 0;
        for (const line of body.split("\n")) {
          if (/\\begin\{(?:comment|verbatim)\}/.test(line)) hidden += 1;
          if (/\\end\{(?:comment|verbatim)\}/.test(line)) hidden = Math.max(0, hidden - 1);
          const match = /^[A-Z][a-z]+(?:,? [a-z]+){3,}/.exec(line.trim());
          if (match && hidden === 0) snippets.push(match[0]);
        }
      }
    }
  };
  walk(dir);
  return snippets;
}

// The opacity an element is drawn with: its own and its ancestors' opacity and opacity filters.
const effectiveOpacity = `const effective = (element) => {
  let opacity = 1;
  for (let node = element; node; node = node.parentElement) {
    const style = getComputedStyle(node);
    opacity *= Number.parseFloat(style.opacity);
    for (const match of style.filter.matchAll(/opacity\\(([\\d.]+)(%?)\\)/g)) opacity *= Number.parseFloat(match[1]) / (match[2] ? 100 : 1);
  }
  return opacity;
};`;

// What the page shows now: whether it scrolls, pairs of text elements that overlap in the
// editor's visible area, and every drawn line's text with its height.
const measure = `
const scroller = document.querySelector(".cm-editor:not(.cm-nested) > .cm-scroller");
const area = scroller.getBoundingClientRect();
const page = document.scrollingElement;
// Text nodes, not elements: an inline element's boxes also cover the text of the elements
// inside it. A formula's parts are the formula renderer's to stack.
const clips = new Map();
// The box that the element's clipping ancestors leave visible, or null when nothing is.
const clipOf = (element) => {
  if (!element || element.classList.contains("cm-editor")) return { left: -Infinity, right: Infinity, top: -Infinity, bottom: Infinity };
  if (clips.has(element)) return clips.get(element);
  let clip = clipOf(element.parentElement);
  const style = getComputedStyle(element);
  if (clip && (style.overflowX !== "visible" || style.overflowY !== "visible")) {
    const r = element.getBoundingClientRect();
    clip = { left: Math.max(clip.left, r.left), right: Math.min(clip.right, r.right), top: Math.max(clip.top, r.top), bottom: Math.min(clip.bottom, r.bottom) };
    if (clip.right - clip.left < 1 || clip.bottom - clip.top < 1) clip = null;
  }
  clips.set(element, clip);
  return clip;
};
const texts = [];
const walker = document.createTreeWalker(document.querySelector(".cm-editor"), NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  if (node.textContent.trim() === "" || node.parentElement.closest(".katex, [aria-hidden='true']")) continue;
  const style = getComputedStyle(node.parentElement);
  if (style.visibility === "hidden") continue;
  const clip = clipOf(node.parentElement);
  if (!clip) continue;
  const range = document.createRange();
  range.selectNodeContents(node);
  for (const box of range.getClientRects()) {
    // What shows of a box: a folded line or a label cut short with an ellipsis clips its text.
    const rect = { left: Math.max(box.left, clip.left), right: Math.min(box.right, clip.right), top: Math.max(box.top, clip.top), bottom: Math.min(box.bottom, clip.bottom) };
    if (rect.right - rect.left < 1 || rect.bottom - rect.top < 1 || rect.bottom <= area.top || rect.top >= area.bottom) continue;
    texts.push({ element: node, rect });
  }
}
// Sorted by top, each box is compared only with the boxes that start above its bottom.
texts.sort((a, b) => a.rect.top - b.rect.top);
const overlaps = [];
for (let i = 0; i < texts.length && overlaps.length < 5; i++) {
  const a = texts[i];
  for (let j = i + 1; j < texts.length && texts[j].rect.top < a.rect.bottom - 2 && overlaps.length < 5; j++) {
    const b = texts[j];
    if (a.element === b.element) continue;
    const width = Math.min(a.rect.right, b.rect.right) - Math.max(a.rect.left, b.rect.left);
    const height = Math.min(a.rect.bottom, b.rect.bottom) - Math.max(a.rect.top, b.rect.top);
    if (width > 2 && height > 2) overlaps.push([a.element.textContent.slice(0, 40), b.element.textContent.slice(0, 40), Math.round(a.rect.top), Math.round(b.rect.top)]);
  }
}
const lines = [...document.querySelectorAll(".cm-line")].map((line) => [line.textContent, line.getBoundingClientRect().height]);
const pageScrolls = page.scrollHeight > page.clientHeight + 1 || page.scrollWidth > page.clientWidth + 1
  ? [page.scrollWidth, page.scrollHeight, page.clientWidth, page.clientHeight, ...[...document.body.querySelectorAll("*")].filter((e) => { const r = e.getBoundingClientRect(); return r.bottom > innerHeight + 1 || r.right > innerWidth + 1; }).slice(0, 6).map((e) => e.className + ":" + Math.round(e.getBoundingClientRect().bottom) + "," + Math.round(e.getBoundingClientRect().right))].join(" ")
  : null;
return { pageScrolls, overlaps, lines };`;

const settle = "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))); await new Promise((resolve) => setTimeout(resolve, 60));";
// A page script's opening: scrolls the main editor until a line holding `text` is drawn, centres
// it as `line`, or answers null when no such line is drawn.
const lineHolding = (text) => `const scroller = document.querySelector(".cm-editor:not(.cm-nested) > .cm-scroller");
  const find = () => [...document.querySelectorAll(".cm-line")].find((l) => l.textContent.includes(${JSON.stringify(text)}));
  for (let step = 0; step < 80 && !find(); step++) {
    scroller.scrollTop += scroller.clientHeight * 0.8;
    ${settle}
  }
  const line = find();
  if (!line) return null;
  line.scrollIntoView({ block: "center" });
  ${settle}`;

// Scrolls the main editor from top to bottom, measuring each screenful (the first `steps`).
async function sweep(client, shot, steps = 200) {
  const seen = new Map();
  const overlaps = [];
  let pageScrolls = null;
  await client.execute(`document.querySelector(".cm-editor:not(.cm-nested) > .cm-scroller").scrollTop = 0; ${settle}`);
  for (let step = 0; step < steps; step++) {
    const result = await client.execute(`${settle} ${measure}`);
    assert.ok(result.ok, JSON.stringify(result.error));
    pageScrolls ||= result.value.pageScrolls;
    if (result.value.overlaps.length > 0 && overlaps.length === 0) fs.writeFileSync(shot, await client.screenshot());
    overlaps.push(...result.value.overlaps);
    for (const [text, height] of result.value.lines) seen.set(text, Math.max(seen.get(text) ?? 0, height));
    // The editor may re-measure and move the view back while it settles: a step that didn't
    // take before the end is tried again.
    const moved = await client.execute(`const scroller = document.querySelector(".cm-editor:not(.cm-nested) > .cm-scroller");
      const before = scroller.scrollTop;
      for (let attempt = 0; attempt < 5; attempt++) {
        scroller.scrollTop = before + scroller.clientHeight * 0.9;
        ${settle}
        if (scroller.scrollTop > before + 1) return true;
        if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 2) return false;
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
      return false;`);
    if (!moved.value) break;
  }
  await client.execute(`document.querySelector(".cm-editor:not(.cm-nested) > .cm-scroller").scrollTop = 0; ${settle}`);
  return { seen, overlaps, pageScrolls };
}

// Moves the pointer over the first line of the main file in view that holds one of
// `snippets`, as a person's mouse does; false when there is none.
async function hover(client, snippets) {
  const at = await client.execute(
    `const area = document.querySelector(".cm-editor:not(.cm-nested) > .cm-scroller").getBoundingClientRect();
     const element = [...document.querySelectorAll(".cm-editor:not(.cm-nested) > .cm-scroller > .cm-content > .cm-line")].find((line) => {
       const r = line.getBoundingClientRect();
       return r.height > 0 && r.top >= area.top && r.bottom <= area.bottom && arguments[0].some((snippet) => line.textContent.includes(snippet));
     });
     if (!element) return null;
     const rect = element.getBoundingClientRect();
     return [Math.round(rect.left + Math.min(rect.width / 2, 80)), Math.round(rect.top + rect.height / 2)];`,
    snippets,
  );
  assert.ok(at.ok, JSON.stringify(at.error));
  if (!at.value) return false;
  const [x, y] = at.value;
  await client.request("POST", client.sessionPath("/actions"), {
    actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", duration: 0, origin: "viewport", x: x + 1, y }, { type: "pointerMove", duration: 50, origin: "viewport", x, y }] }],
  });
  return true;
}

async function switchMode(client, mode) {
  await client.click(await client.find(`.mode-switch [aria-label="${mode[0].toUpperCase()}${mode.slice(1)}"]`));
  await client.waitFor(mode === "visual" ? `return !!document.querySelector(".cm-editor.cm-visual-mode");` : `return !document.querySelector(".cm-editor.cm-visual-mode");`);
  await client.waitFor(
    mode === "source" ? `return !document.querySelector(".cm-block-widget");` : `return !!document.querySelector(".cm-content .cm-block-widget, .cm-content .cm-visual-heading, .cm-content .cm-math");`,
    { timeout: 30000 },
  );
  // The typing fade is at rest a while after the last key; nothing was typed here.
  await client.execute(`${settle} await new Promise((resolve) => setTimeout(resolve, 400));`);
}

// The tests of the papers named; VASK_E2E_PAPERS=testmath,article runs only those.
export function paperTests(names) {
  const only = process.env.VASK_E2E_PAPERS?.split(",");
  const chosen = papers.filter((one) => names.includes(one.name) && (!only || only.includes(one.name)));
  describe("real papers in the real window", () => {
    const program = useProgram();
    for (const paper of chosen) {
      test(`${paper.name} in Source, Blocks and Visual mode`, { timeout: 600000 }, async () => {
        const { client } = program;
        const dir = project(paper);
        const prose = proseOf(dir);
        assert.ok(prose.length > 0, "the paper has prose lines to look for");
        await openFromWelcome(client, dir, { editorMode: "source" });
        await client.click(await client.find('[data-path="main.tex"]'));
        fs.writeFileSync(path.join(artifacts, `papers-${paper.name}-open.png`), await client.screenshot());
        await client.waitFor(`return document.querySelector(".cm-content")?.textContent.includes(${JSON.stringify(paper.first ?? "\\documentclass")});`);

        for (const mode of ["source", "blocks", "visual"]) {
          await switchMode(client, mode);
          fs.writeFileSync(path.join(artifacts, `papers-${paper.name}-${mode}.png`), await client.screenshot());
          if (paper.title && mode !== "source") {
            await client.waitFor(`return document.querySelector(".cm-page-header .cm-header-title")?.textContent === ${JSON.stringify(paper.title)};`);
            fs.writeFileSync(path.join(artifacts, `papers-${paper.name}-${mode}-header.png`), await client.screenshot());
          }
          // The page header stands for \maketitle: the title isn't drawn twice.
          if (mode !== "source") {
            const titles = await client.execute(
              `return document.querySelector(".cm-page-header") ? [...document.querySelectorAll(".cm-scaffold-title")].filter((t) => t.getBoundingClientRect().height > 0).map((t) => t.textContent) : [];`,
            );
            assert.deepEqual(titles.value, [], `${mode}: a title drawn under the page header`);
          }
          // With the preamble shown as LaTeX, \maketitle reads the title where the header did.
          if (paper.title && mode !== "source") {
            await pointerClick(client, ".cm-page-header .cm-header-grip");
            await client.waitFor(`return !!document.querySelector(".cm-page-header-open");`);
            await client.execute(`[...document.querySelectorAll(".cm-page-header button")].find((b) => b.textContent.startsWith("Edit as LaTeX")).dataset.e2e = "edit-latex";`);
            await pointerClick(client, '[data-e2e="edit-latex"]');
            await client.waitFor(`return document.querySelector(".cm-scaffold-title .cm-scaffold-heading")?.textContent === ${JSON.stringify(paper.title)};`);
            fs.writeFileSync(path.join(artifacts, `papers-${paper.name}-${mode}-preamble.png`), await client.screenshot());
            await pointerClick(client, ".cm-preamble-show");
            await client.waitFor(`return !!document.querySelector(".cm-page-header") && !document.querySelector(".cm-scaffold-title");`);
          }
          // Source lines are drawn alike from top to bottom: the first screens tell.
        const { seen, overlaps, pageScrolls } = await sweep(client, path.join(artifacts, `papers-${paper.name}-${mode}-overlap.png`), mode === "source" ? 3 : 200);
          assert.equal(pageScrolls, null, `${mode}: the page itself scrolls`);
          assert.deepEqual(overlaps, [], `${mode}: text drawn over text`);
          if (mode === "source") continue;

          // Every line of prose is drawn, none folded to nothing.
          const drawn = [...seen].filter(([, height]) => height > 0).map(([text]) => text);
          const missing = prose.filter((snippet) => !drawn.some((text) => text.includes(snippet)));
          assert.deepEqual(missing, [], `${mode}: prose lines not drawn`);
          // List items are drawn with their markers, however many share a line.
          if (mode === "visual") assert.deepEqual(drawn.filter((text) => /\\item(?![A-Za-z])/.test(text)), [], "visual: raw \\item drawn");

          if (paper.statement) {
            const line = await client.execute(
              `const line = [...document.querySelectorAll(".cm-line")].find((l) => l.textContent.includes(arguments[0]));
               if (!line) return null;
               line.scrollIntoView({ block: "center" });
               ${settle}
               return { height: line.getBoundingClientRect().height, head: line.querySelector(".cm-theorem-title")?.textContent ?? null, italic: getComputedStyle(line).fontStyle };`,
              paper.statement,
            );
            assert.ok(line.ok && line.value, `${mode}: the statement's line is in the page`);
            assert.ok(line.value.height > 0, `${mode}: the statement is drawn`);
            assert.equal(line.value.head, paper.head, `${mode}: the statement runs in after its head`);
            assert.equal(line.value.italic, "italic", `${mode}: the statement is in italics`);
            fs.writeFileSync(path.join(artifacts, `papers-${paper.name}-${mode}-statement.png`), await client.screenshot());
            await client.execute(`document.querySelector(".cm-editor:not(.cm-nested) > .cm-scroller").scrollTop = 0; ${settle}`);
          }

          if (paper.slide && mode === "visual") {
            const heading = await client.execute(`return [...document.querySelectorAll(".cm-visual-heading")].map((h) => [h.textContent, h.getBoundingClientRect().height]);`);
            assert.ok(heading.value.some(([text, height]) => text === "Table of contents" && height > 0), "a slide's title is drawn as its heading");
            // Items written on one line, each with its marker.
            const items = await client.execute(
              `${lineHolding("Milk")}
               return line.textContent;`,
            );
            assert.match(items.value ?? "", /Milk\s*• Eggs\s*• Potatos/, "items on one line are drawn with their markers");
            fs.writeFileSync(path.join(artifacts, `papers-${paper.name}-visual-items.png`), await client.screenshot());
            // A column's width is layout markup, hidden; so is a slide overlay, or it goes in its
            // command's chip: no "<4>" is left as text after a chip.
            const slide = await client.execute(
              `${lineHolding("important")}
               const raw = [];
               const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
               for (let node = walker.nextNode(); node; node = walker.nextNode()) {
                 if (!node.parentElement.closest(".cm-visual-command") && node.parentElement.getBoundingClientRect().height > 0) raw.push(node.textContent);
               }
               const chips = [...document.querySelectorAll(".cm-visual-command")].map((chip) => chip.textContent);
               // The chip's name is drawn whole inside the chip, not shifted out of its box.
               const chip = line.querySelector(".cm-visual-command");
               const name = document.createRange();
               name.selectNodeContents(chip.querySelector(".cm-visual-command-name"));
               const shifted = name.getBoundingClientRect().left < chip.getBoundingClientRect().left - 1;
               return { shifted, raw: raw.join(""), alert: [...line.querySelectorAll(".cm-visual-command")].map((chip) => chip.textContent), columns: chips.filter((text) => text.startsWith("\\\\column")) };`,
            );
            assert.ok(slide.value, "the animation slide is drawn");
            assert.doesNotMatch(slide.value.raw, /<\d/, "visual: a slide overlay drawn as text");
            assert.deepEqual(slide.value.alert.map((text) => text.slice(0, 9)), ["\\alert<4>"], "the overlay is drawn in its command's chip");
            assert.deepEqual(slide.value.columns, [], "visual: \\column drawn as a chip");
            assert.equal(slide.value.shifted, false, "visual: a chip's name drawn clipped");
            fs.writeFileSync(path.join(artifacts, `papers-${paper.name}-visual-overlay.png`), await client.screenshot());
            await client.execute(`document.querySelector(".cm-editor:not(.cm-nested) > .cm-scroller").scrollTop = 0; ${settle}`);
          }

          if (paper.include) {
            const shown = await client.execute(
              `${effectiveOpacity}
               const block = document.querySelector(\`.cm-include[data-path="\${arguments[0]}"]\`);
               if (!block) return null;
               block.scrollIntoView({ block: "start" });
               ${settle}
               await new Promise((resolve) => setTimeout(resolve, 300));
               const bar = block.querySelector(".cm-include-path");
               const body = block.querySelector(".cm-include-body");
               const content = body.querySelector(".cm-content");
               return { bar: effective(bar), height: block.getBoundingClientRect().height, content: content ? content.getBoundingClientRect().height : null, chrome: bar.getBoundingClientRect().height };`,
              paper.include,
            );
            assert.ok(shown.ok && shown.value, `${mode}: ${paper.include} is shown in place`);
            assert.ok(shown.value.bar >= 0.5, `${mode}: the path bar is drawn at rest (opacity ${shown.value.bar})`);
            assert.ok(shown.value.content !== null, `${mode}: the included file's editor is mounted`);
            assert.ok(shown.value.height <= shown.value.content + shown.value.chrome + 40, `${mode}: the included file's block (${shown.value.height} px) is as tall as its text (${shown.value.content} px) and its bar`);
            fs.writeFileSync(path.join(artifacts, `papers-${paper.name}-${mode}-include.png`), await client.screenshot());
            await client.execute(`document.querySelector(".cm-editor:not(.cm-nested) > .cm-scroller").scrollTop = 0; ${settle}`);
          }

          // Text drawn faint is focus dimming only: with Focus off, every line of prose, in an
          // included file too, is drawn at full strength.
          await pointerClick(client, 'button.header-toggle[title^="Focus mode"]');
          await client.waitFor(`return !document.querySelector(".cm-dimmed");`);
          await client.execute(`${settle} await new Promise((resolve) => setTimeout(resolve, 400));`);
          const faint = await client.execute(
            `${effectiveOpacity}
             return [...document.querySelectorAll(".cm-line")].filter((line) => line.getBoundingClientRect().height > 0 && arguments[0].some((snippet) => line.textContent.includes(snippet)))
               .map((line) => [line.textContent.slice(0, 40), effective(line)]).filter(([, opacity]) => opacity < 0.9).slice(0, 5);`,
            prose,
          );
          assert.deepEqual(faint.value, [], `${mode}: prose drawn faint with Focus off`);
          fs.writeFileSync(path.join(artifacts, `papers-${paper.name}-${mode}-unfocused.png`), await client.screenshot());
          await pointerClick(client, 'button.header-toggle[title^="Focus mode"]');

          // An included file's own paragraphs get their gutter when hovered.
          if (paper.include && mode === "blocks") {
            const at = await client.execute(
              `const block = document.querySelector(\`.cm-include[data-path="\${arguments[0]}"]\`);
               block.scrollIntoView({ block: "start" });
               ${settle}
               const line = [...block.querySelectorAll(".cm-line")].find((l) => l.getBoundingClientRect().height > 0 && l.textContent.trim().length > 20);
               const rect = line.getBoundingClientRect();
               return [Math.round(rect.left + 40), Math.round(rect.top + rect.height / 2)];`,
              paper.include,
            );
            const [x, y] = at.value;
            await client.request("POST", client.sessionPath("/actions"), {
              actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", duration: 0, origin: "viewport", x: x + 1, y }, { type: "pointerMove", duration: 50, origin: "viewport", x, y }] }],
            });
            const nestedGutter = `[...document.querySelectorAll(".cm-include .cm-block-gutter")].find((gutter) => gutter.style.display !== "none")`;
            await client.waitFor(`return !!${nestedGutter};`);
            fs.writeFileSync(path.join(artifacts, `papers-${paper.name}-blocks-nested-gutter.png`), await client.screenshot());
            await client.execute(`document.querySelector(".cm-editor:not(.cm-nested) > .cm-scroller").scrollTop = 0; ${settle}`);
          }

          // The gutter of a hovered paragraph is drawn at rest, and nothing covers it.
          if (mode === "blocks" && (await hover(client, prose))) {
            const shownGutter = `[...document.querySelectorAll(".cm-block-gutter")].find((gutter) => gutter.style.display !== "none")`;
            await client.waitFor(`return !!${shownGutter};`);
            const gutter = await client.execute(
              `${effectiveOpacity}
               const shown = ${shownGutter};
               return [".cm-block-grip", ".cm-block-plus"].map((css) => {
                 const control = shown.querySelector(css);
                 const rect = control.getBoundingClientRect();
                 const top = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
                 return { css, opacity: effective(control), uncovered: !!top && control.contains(top) };
               });`,
            );
            for (const control of gutter.value) {
              assert.ok(control.opacity >= 0.5, `${control.css} is drawn at rest (opacity ${control.opacity})`);
              assert.ok(control.uncovered, `${control.css} is not covered`);
            }
            fs.writeFileSync(path.join(artifacts, `papers-${paper.name}-blocks-gutter.png`), await client.screenshot());
          }
        }
      });
    }
  });
}
