import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { artifacts, invoke, openFromWelcome, useProgram, waitForPreview } from "./harness.mjs";

const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "build-"));
const project = path.join(scratch, "paper");
fs.mkdirSync(project);
fs.writeFileSync(
  path.join(project, "main.tex"),
  "\\documentclass{article}\n\\begin{document}\nFirst page.\n\\newpage\nSecond page.\n\\end{document}\n",
);

// A project from elsewhere whose latexmk rc file would run code on its first build.
const fromElsewhere = path.join(scratch, "from-elsewhere");
const planted = path.join(scratch, "rc-file-ran");
fs.mkdirSync(fromElsewhere);
fs.writeFileSync(path.join(fromElsewhere, "main.tex"), "\\documentclass{article}\n\\begin{document}\nHello.\n\\end{document}\n");
fs.writeFileSync(path.join(fromElsewhere, "latexmkrc"), `open(my $f, '>', '${planted}'); close($f);\n`);

function pages(pdf) {
  const info = execFileSync("pdfinfo", [pdf], { encoding: "utf8" });
  return Number(/^Pages:\s+(\d+)/m.exec(info)?.[1]);
}

describe("building a project from the page", () => {
  const program = useProgram();
  // Builds are numbered per run of the program; the first start's guide may have had one.
  let first = 0;

  test("compile answers a result whose PDF has the document's pages", async () => {
    const request = { project, root: "main.tex", engine: "pdflatex", overlays: [] };
    const answer = await invoke(program.client, "compile", { request });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    const result = answer.value;
    assert.equal(result.status, "success", result.console);
    first = result.build;
    assert.ok(first >= 1);
    assert.equal(result.backend, "latexmk");
    assert.equal(result.pdf, "main.preview.pdf");
    assert.equal(result.buildDir, path.join(fs.realpathSync(project), ".vask", "build"));
    assert.equal(pages(path.join(result.buildDir, result.pdf)), 2);
  });

  test("an unsaved buffer is built in place of the file on disk", async () => {
    const overlays = [{ path: "main.tex", contents: "\\documentclass{article}\\begin{document}Only one.\\end{document}\n" }];
    const answer = await invoke(program.client, "compile", { request: { project, root: "main.tex", engine: "pdflatex", overlays } });
    assert.equal(answer.value.status, "success", answer.value.console);
    assert.equal(answer.value.build, first + 1);
    assert.equal(pages(path.join(answer.value.buildDir, answer.value.pdf)), 1);
  });

  test("a malformed request is refused in the decoder's words", async () => {
    const answer = await invoke(program.client, "compile", { request: { project, root: "main.tex", engine: "tex", overlays: [] } });
    assert.deepEqual(answer, {
      ok: false,
      error: "invalid args `request` for command `compile`: unknown variant `tex`, expected one of `pdflatex`, `xelatex`, `lualatex`",
    });
  });

  test("a project's latexmk rc file is not run by the build that opening the project starts", async () => {
    const { client } = program;
    await openFromWelcome(client, fs.realpathSync(fromElsewhere));
    await waitForPreview(client);
    assert.equal(fs.existsSync(path.join(fromElsewhere, ".vask", "build", "main.preview.pdf")), true);
    assert.equal(fs.existsSync(planted), false);
    const answer = await invoke(client, "compile", {
      request: { project: fs.realpathSync(fromElsewhere), root: "main.tex", engine: "pdflatex", overlays: [] },
    });
    assert.equal(answer.value.status, "success", answer.value.console);
    assert.match(answer.value.console, /^Vask did not use this project's latexmkrc: /);
    assert.equal(fs.existsSync(planted), false);
  });

  test("the build's notice shows the rc file and runs it once trusted, until it changes", async () => {
    const { client } = program;
    const rcPath = path.join(fs.realpathSync(fromElsewhere), "latexmkrc");
    await client.waitFor(`return !!document.querySelector(".preview-rc-notice");`, { timeout: 60000 });
    const shown = (await client.execute(`return document.querySelector(".preview-rc-notice").textContent;`)).value;
    assert.ok(shown.includes(rcPath), shown);
    await client.click(await client.find(".preview-rc-notice summary"));
    await client.waitFor(`return document.querySelector(".preview-rc-notice details").open;`);
    const text = (await client.execute(`return document.querySelector(".preview-rc-notice pre")?.textContent ?? null;`)).value;
    assert.equal(text, fs.readFileSync(rcPath, "utf8"));
    fs.writeFileSync(path.join(artifacts, "latexmkrc-notice.png"), await client.screenshot());

    await client.click(await client.find(".preview-rc-notice button"));
    // The trust starts a build, which runs the file.
    await client.waitFor(`return !document.querySelector(".preview-rc-notice");`, { timeout: 90000 });
    assert.equal(fs.existsSync(planted), true);
    assert.ok(fs.readFileSync(path.join(process.env.XDG_CONFIG_HOME ?? path.join(os.homedir(), ".config"), "io.vask.app", "trusted-latexmkrc"), "utf8").includes(rcPath));

    // A changed file asks again, and the page can't trust it by the old digest.
    fs.rmSync(planted);
    fs.appendFileSync(rcPath, "# changed\n");
    const request = { project: fs.realpathSync(fromElsewhere), root: "main.tex", engine: "pdflatex", overlays: [] };
    const changed = await invoke(client, "compile", { request });
    assert.equal(changed.value.projectRc.trusted, false);
    assert.equal(fs.existsSync(planted), false);
    const forged = await invoke(client, "latexmk_rc_trust", { project: request.project, root: "main.tex", digest: "0".repeat(64) });
    assert.deepEqual(forged, { ok: false, error: "This project's latexmkrc changed since it was shown. Build again to see what it says now." });
  });
});
