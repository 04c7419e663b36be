import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { artifacts, useProgram, openFromWelcome, waitForPreview } from "./harness.mjs";

const fixture = path.resolve("tests/fixtures/preview/columns");
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "columns-"));
const project = path.join(scratch, "columns");
fs.cpSync(fixture, project, { recursive: true });
const dir = fs.realpathSync(project);
const previewPdf = path.join(dir, ".vask", "build", "main.preview.pdf");
const lines = fs.readFileSync(path.join(dir, "main.tex"), "utf8").split("\n");

// The synctex tool's box for a source line of the preview's own PDF: page, left, baseline,
// width and height in points.
function toolBox(line) {
  const shadowMain = path.join(dir, ".vask", "shadow", "main.tex");
  const out = execFileSync("synctex", ["view", "-i", `${line}:1:${shadowMain}`, "-o", previewPdf], { encoding: "utf8" });
  const field = (name) => Number(out.match(new RegExp(`^${name}:(.*)$`, "m"))[1]);
  return { page: field("Page"), h: field("h"), v: field("v"), W: field("W"), H: field("H") };
}

describe("SyncTeX on a two-column page", () => {
  const program = useProgram();

  test("a double-click in the right column's third paragraph moves the editor to that paragraph", async () => {
    const { client } = program;
    await openFromWelcome(client, dir, { buildWhileTyping: true });
    await waitForPreview(client);

    // Paragraphs by their first source line; those typeset in the right column, in order.
    const starts = lines.flatMap((text, i) => (text.startsWith("Paragraph ") ? [i + 1] : []));
    const right = starts.filter((line) => toolBox(line).h > 300);
    assert.ok(right.length >= 3, `right-column paragraphs: ${right}`);
    const first = right[2];
    const paragraph = lines.slice(first - 1, first + 5);
    // The middle of the paragraph's third line.
    const box = toolBox(first + 2);
    assert.equal(box.page, 1);
    const point = { x: box.h + box.W / 2, y: box.v - box.H / 2 };

    const width = Number(execFileSync("pdfinfo", [previewPdf], { encoding: "utf8" }).match(/Page size:\s+([\d.]+)/)[1]);
    const clicked = await client.execute(
      `const [x, y, width] = arguments;
       const area = document.querySelector(".preview-pages-area");
       area.scrollTop = 0;
       await new Promise((resolve) => setTimeout(resolve, 300));
       const page = area.querySelector('.pdf-layer > .pdf-page[data-page="0"]');
       const scale = page.offsetWidth / width;
       const rect = page.getBoundingClientRect();
       const clientX = rect.left + x * scale, clientY = rect.top + y * scale;
       const target = document.elementFromPoint(clientX, clientY);
       target.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true, clientX, clientY }));
       return true;`,
      point.x,
      point.y,
      width,
    );
    assert.ok(clicked.ok, JSON.stringify(clicked));
    const cursorLine = await client
      .waitFor(
        `const paragraph = ${JSON.stringify(paragraph)};
         const node = getSelection().anchorNode;
         const element = node?.nodeType === 1 ? node : node?.parentElement;
         const line = element?.closest(".cm-line");
         window.__seen = line?.textContent ?? null;
         return line && paragraph.includes(line.textContent) ? line.textContent : null;`,
      )
      .catch(async (error) => {
        fs.writeFileSync(path.join(artifacts, "synctex-columns.png"), await client.screenshot());
        throw new Error(`${error.message}; the cursor is on ${JSON.stringify(await client.execute("return window.__seen;"))}, expected one of ${JSON.stringify(paragraph)}`);
      });
    assert.ok(paragraph.includes(cursorLine));
  });
});
