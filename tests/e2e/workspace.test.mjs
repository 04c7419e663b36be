import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { invoke, useProgram } from "./harness.mjs";

const fixture = path.resolve("tests/fixtures/workspace/paper");
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "workspace-"));
const project = path.join(scratch, "paper");
fs.cpSync(fixture, project, { recursive: true });

describe("a project opened from the page", () => {
  const program = useProgram();

  test("open_project lists the files and finds the main file", async () => {
    const answer = await invoke(program.client, "open_project", { path: project });
    assert.deepEqual(answer, {
      ok: true,
      value: {
        dir: fs.realpathSync(project),
        name: "paper",
        files: [
          { path: "chapters/intro.tex", kind: "tex" },
          { path: "main.tex", kind: "tex" },
          { path: "refs.bib", kind: "bib" },
        ],
        root: "main.tex",
      },
    });
  });

  test("a saved text reads back and leaves no temporary file", async () => {
    const dir = fs.realpathSync(project);
    const text = "\\section{Einführung}\n";
    assert.deepEqual(await invoke(program.client, "write_text", { project: dir, path: "chapters/intro.tex", contents: text }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await invoke(program.client, "read_text", { project: dir, path: "chapters/intro.tex" }), {
      ok: true,
      value: text,
    });
    assert.deepEqual(fs.readdirSync(path.join(project, "chapters")), ["intro.tex"]);
    assert.deepEqual(await invoke(program.client, "read_text", { project: dir, path: "../x.tex" }), {
      ok: false,
      error: "the path points outside the project",
    });
  });

  test("an outside edit arrives as project://changed, the editor's own save does not", async () => {
    const dir = fs.realpathSync(project);
    const events = await program.client.execute(`
      const [dir] = arguments;
      const shell = window.__VASK_SHELL__;
      const seen = [];
      await shell.listen("project://changed", (e) => seen.push(e.payload));
      await shell.invoke("watch_start", { project: dir });
      // Wait until the first scan is over: probe until a change is reported.
      for (let i = 0; i < 40 && seen.length === 0; i++) {
        await shell.invoke("write_text", { project: dir, path: "probe-" + i + ".tex", contents: "" });
        await new Promise((resolve) => setTimeout(resolve, 400));
      }
      await new Promise((resolve) => setTimeout(resolve, 600));
      seen.length = 0;
      await shell.invoke("write_text", { project: dir, path: "main.tex", contents: "\\\\documentclass{book}\\n" });
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const afterSave = seen.length;
      window.__vaskWorkspaceSeen = seen;
      return { afterSave };`, dir);
    assert.ok(events.ok, JSON.stringify(events));
    assert.equal(events.value.afterSave, 0);
    fs.writeFileSync(path.join(project, "refs.bib"), "@misc{x}\n");
    const changed = await program.client.waitFor(
      "return window.__vaskWorkspaceSeen.length > 0 ? window.__vaskWorkspaceSeen[0] : null;",
    );
    assert.deepEqual(changed, {
      project: dir,
      changes: [{ path: "refs.bib", kind: "modified", folder: false, from: null }],
      repository: false,
    });
    await invoke(program.client, "watch_stop", { project: dir });
  });
});
