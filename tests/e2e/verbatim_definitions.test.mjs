import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { artifacts, openFromWelcome, openInEditor, useProgram } from "./harness.mjs";

// A settings file defines a listing environment and a short verbatim character that only the
// chapter uses; the chapter's code must be drawn as code, and the math after it as math.
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "verbatim-"));
const files = {
  "main.tex": "\\documentclass{article}\n\\input{settings}\n\\begin{document}\n\\input{chapter}\n\\end{document}\n",
  "settings.tex": "\\usepackage{listings}\n\\usepackage{fancyvrb}\n\\lstnewenvironment{code}{}{}\n\\DefineShortVerb{\\|}\n",
  "chapter.tex": "Run |$a{| first.\n\\begin{code}\n$x = {1\n\\end{code}\nAfter it, $y$ is math.\n",
};
for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(scratch, name), text);
const dir = fs.realpathSync(scratch);

describe("definitions from another project file", () => {
  const program = useProgram();

  test("a chapter draws its code and short verbatim as code, and the math after them as math", async () => {
    const { client } = program;
    await openFromWelcome(client, dir);
    await openInEditor(client, "chapter.tex", "After it");
    // The definitions arrive after the settings file is read; the colours follow them.
    const colours = `
      const colour = (start, text) => {
        const line = [...document.querySelectorAll(".cm-line")].find((l) => l.textContent.startsWith(start));
        const span = line && [...line.querySelectorAll("span")].find((s) => s.textContent.includes(text));
        return span ? getComputedStyle(span).color : null;
      };
      const seen = { text: getComputedStyle(document.querySelector(".cm-line")).color,
        code: colour("$x", "$x"), short: colour("Run", "$a"), math: colour("After", "y") };`;
    await client.waitFor(`${colours} return seen.code === seen.text && seen.short === seen.text;`, { timeout: 20_000 });
    const seen = (await client.execute(`${colours} return seen;`)).value;
    assert.equal(seen.code, seen.text, JSON.stringify(seen));
    assert.equal(seen.short, seen.text, JSON.stringify(seen));
    assert.notEqual(seen.math, null, JSON.stringify(seen));
    assert.notEqual(seen.math, seen.text, JSON.stringify(seen));
    fs.writeFileSync(path.join(artifacts, "verbatim-definitions.png"), await client.screenshot());
  });
});
