import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { invoke, useProgram } from "./harness.mjs";

const scratch = fs.realpathSync(fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "templates-")));
const projects = path.join(scratch, "projects");
fs.mkdirSync(projects);

// A source download as journals hand them out: one folder, with a Mac resource tree beside it
// and a repository folder inside.
const archive = path.join(scratch, "source.zip");
execFileSync("python3", [
  "-c",
  `import zipfile, sys
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("paper/main.tex", "\\\\documentclass{article}\\n\\\\begin{document}Hi\\\\end{document}\\n")
    z.writestr("paper/figs/a.png", "png")
    z.writestr("paper/.git/config", "[core]\\n")
    z.writestr("__MACOSX/paper/._main.tex", "junk")`,
  archive,
]);

const kit = path.join(scratch, "kit");
fs.mkdirSync(kit);
fs.writeFileSync(path.join(kit, "jnl.cls"), "\\ProvidesClass{jnl}[2024/01/01 v1.0 Journal of Tests]\n\\DeclareOption{review}{}\n");
fs.writeFileSync(path.join(kit, "jnl.bst"), "");

describe("templates through the page", () => {
  const program = useProgram();

  test("a project from an archive opens with its main file", async () => {
    const made = await invoke(program.client, "templates_create_project_from_archive", {
      archive,
      parent: projects,
      name: "From zip",
    });
    assert.deepEqual(made, { ok: true, value: path.join(projects, "From zip") });
    assert.deepEqual(fs.readdirSync(made.value).sort(), ["figs", "main.tex"]);
    const opened = await invoke(program.client, "open_project", { path: made.value });
    assert.equal(opened.ok, true);
    assert.equal(opened.value.root, "main.tex");
    assert.deepEqual(opened.value.files, [
      { path: "figs/a.png", kind: "image" },
      { path: "main.tex", kind: "tex" },
    ]);

    const again = await invoke(program.client, "templates_create_project_from_archive", {
      archive,
      parent: projects,
      name: "From zip",
    });
    assert.deepEqual(again, { ok: false, error: `${path.join(projects, "From zip")} already exists. Pick another name.` });
  });

  test("a class kit becomes a template, and a project starts from it", async () => {
    const imported = await invoke(program.client, "templates_import_class", { paths: [kit] });
    assert.equal(imported.ok, true, JSON.stringify(imported));
    assert.equal(imported.value.name, "jnl");
    assert.equal(imported.value.description, "Journal of Tests");
    assert.deepEqual(imported.value.classOptions, ["review"]);
    assert.equal(imported.value.bibliographyStyle, "jnl");
    assert.deepEqual(imported.value.files, ["jnl.bst", "jnl.cls"]);

    const listed = await invoke(program.client, "templates_list", {});
    assert.deepEqual(listed.value.map((t) => t.id), [imported.value.id]);

    const created = await invoke(program.client, "templates_create_project", {
      id: imported.value.id,
      parent: projects,
      name: "Journal paper",
      meta: { title: "A title" },
      files: [{ path: "main.tex", contents: "\\documentclass[review]{jnl}\n" }],
    });
    assert.deepEqual(created, { ok: true, value: path.join(projects, "Journal paper") });
    const opened = await invoke(program.client, "open_project", { path: created.value });
    assert.equal(opened.value.root, "main.tex");
    assert.deepEqual(opened.value.files.map((f) => f.path), ["jnl.bst", "jnl.cls", "main.tex"]);

    assert.deepEqual(await invoke(program.client, "templates_remove", { id: imported.value.id }), { ok: true, value: null });
    assert.deepEqual(await invoke(program.client, "templates_list", {}), { ok: true, value: [] });
  });
});
