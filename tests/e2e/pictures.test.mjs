import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { invoke, useProgram } from "./harness.mjs";

const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "pictures-"));
const project = path.join(scratch, "paper");
fs.mkdirSync(project);
fs.writeFileSync(
  path.join(project, "main.tex"),
  "\\documentclass{article}\n\\usepackage{tikz}\n\\begin{document}\nText\n\\end{document}\n",
);

const body =
  "\\begin{tikzpicture}\n\\node[draw] (a) at (0,0) {A};\n\\draw (a) -- (1,1);\n\\vaskreport{a}\n\\end{tikzpicture}";

function request(slot, preamble = null) {
  return { project, root: "main.tex", engine: "pdflatex", slot, preamble, body };
}

describe("pictures in the real window", () => {
  const program = useProgram();

  test("a TikZ picture comes back as SVG with its marks, then from the cache", async () => {
    const first = await invoke(program.client, "snippet_render", { request: request("a") });
    assert.ok(first.ok, JSON.stringify(first));
    assert.equal(first.value.status, "rendered", JSON.stringify(first.value.errors));
    assert.ok(first.value.svg.startsWith("<svg"), first.value.svg.slice(0, 80));
    assert.equal(first.value.pdf, null);
    assert.deepEqual(
      first.value.marks.map((mark) => mark.slice(0, mark.lastIndexOf(":"))),
      ["ex", "ey", "o", "sw", "ne", "n:a:sw", "n:a:ne", "n:a:c"],
    );
    assert.equal(first.value.cached, false);

    const again = await invoke(program.client, "snippet_render", { request: request("b") });
    assert.equal(again.value.status, "rendered");
    assert.equal(again.value.cached, true);
    assert.equal(again.value.svg, first.value.svg);
  });

  test("a picture of the PDF route is read through read_output", async () => {
    const preamble =
      "\\documentclass{article}\n\\usepackage{tikz}\n\\ifnum\\pdfoutput=0 \\errmessage{PDF only}\\fi\n\\begin{document}\n";
    const answer = await invoke(program.client, "snippet_render", { request: request("c", preamble) });
    assert.equal(answer.value.status, "rendered", JSON.stringify(answer.value.errors));
    assert.match(answer.value.pdf, /^snippets\/cache\/[0-9a-f]{16}\.pdf$/);
    const head = await program.client.execute(
      `const [project, file] = arguments;
       const bytes = await window.__VASK_SHELL__.invoke("read_output", { project, file });
       return String.fromCharCode(...new Uint8Array(bytes).slice(0, 4));`,
      project,
      answer.value.pdf,
    );
    assert.deepEqual(head, { ok: true, value: "%PDF" });

    const again = await invoke(program.client, "snippet_render", { request: request("c", preamble) });
    assert.equal(again.value.cached, true);
    assert.equal(again.value.pdf, answer.value.pdf);
  });
});
