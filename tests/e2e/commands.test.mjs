import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { invoke, useProgram } from "./harness.mjs";

const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "commands-"));
const project = path.join(scratch, "paper");
const documents = path.join(scratch, "documents");
fs.mkdirSync(project);
fs.mkdirSync(documents);
fs.writeFileSync(path.join(project, "main.tex"), "\\documentclass{article}\n\\begin{document}\nHi\n\\end{document}\n");
fs.symlinkSync(project, path.join(scratch, "link-to-paper"));

describe("with a project on the command line and a documents folder set", () => {
  const program = useProgram({
    args: [path.join(scratch, "link-to-paper")],
    env: { VASK_DOCUMENTS_DIR: documents },
  });

  test("startup_project answers the canonical folder", async () => {
    const answer = await invoke(program.client, "startup_project");
    assert.deepEqual(answer, { ok: true, value: fs.realpathSync(project) });
  });

  test("documents_dir answers VASK_DOCUMENTS_DIR verbatim", async () => {
    assert.deepEqual(await invoke(program.client, "documents_dir"), { ok: true, value: documents });
  });

  test("malformed calls are rejected with the system's own words", async () => {
    const cases = [
      ["compile ", {}, "Command compile  not found"],
      ["Startup_project", {}, "Command Startup_project not found"],
      ["read_text", { project }, "invalid args `path` for command `read_text`: command read_text missing required key path"],
      [
        "read_text",
        { project: 5, path: "main.tex" },
        "invalid args `project` for command `read_text`: invalid type: integer `5`, expected path string",
      ],
      ["plugin:window|set_title", { title: "x" }, "Command plugin:window|set_title not allowed by ACL"],
      ["plugin:process|exit", { code: 0 }, "Command plugin:process|exit not allowed by ACL"],
    ];
    for (const [name, args, message] of cases) {
      const answer = await invoke(program.client, name, args);
      assert.deepEqual(answer, { ok: false, error: message }, name);
    }
  });

  test("a raw body travels with URI-encoded headers", async () => {
    const answer = await program.client.execute(`
      const [project] = arguments;
      const bytes = new TextEncoder().encode("Grüße aus der Übung\\n");
      return await window.__VASK_SHELL__.invoke("files_import", bytes, {
        headers: {
          "x-vask-project": encodeURIComponent(project),
          "x-vask-folder": encodeURIComponent(""),
          "x-vask-name": encodeURIComponent("Übung 1.txt"),
        },
      });`, project);
    assert.ok(answer.ok, JSON.stringify(answer));
    const imported = fs.readdirSync(project).find((name) => name.endsWith(".txt"));
    assert.ok(imported, `imported file in ${fs.readdirSync(project)}`);
    assert.equal(fs.readFileSync(path.join(project, imported), "utf8"), "Grüße aus der Übung\n");
  });

  test("events reach the listeners of the window they are sent to", async () => {
    const result = await program.client.execute(`
      const shell = window.__VASK_SHELL__;
      const seen = [];
      const unlistenAll = await shell.listen("test://ping", (e) => seen.push(["any", e.payload]));
      const unlistenMain = await shell.listen("test://ping", (e) => seen.push(["main", e.payload]), { target: "main" });
      await shell.emit("test://ping", { n: 1 });
      await shell.emitTo("main", "test://ping", { n: 2 });
      await shell.emitTo("research", "test://ping", { n: 3 });
      await new Promise((resolve) => setTimeout(resolve, 300));
      unlistenAll();
      unlistenMain();
      await shell.emit("test://ping", { n: 4 });
      await new Promise((resolve) => setTimeout(resolve, 300));
      return seen;`);
    assert.ok(result.ok, JSON.stringify(result));
    assert.deepEqual(result.value, [
      ["any", { n: 1 }],
      ["any", { n: 2 }],
      ["main", { n: 2 }],
    ]);
  });

  test("a call without the window's invoke key is refused at once with nothing in it", async () => {
    const result = await program.client.execute(`
      const calls = [];
      for (let i = 0; i < 200; i++)
        calls.push(fetch("ipc://localhost/startup_project", { method: "POST", body: "{}" })
          .then(async (reply) => "status " + reply.status + " " + JSON.stringify(await reply.text()), () => "rejected"));
      const late = new Promise((resolve) => setTimeout(() => resolve("pending"), 2000));
      const settled = await Promise.race([Promise.all(calls), late]);
      return settled === "pending" ? settled : [...new Set(settled)];`);
    assert.ok(result.ok, JSON.stringify(result));
    assert.notEqual(result.value, "pending", "the calls were kept unanswered");
    for (const outcome of result.value) assert.ok(outcome === "rejected" || outcome === 'status 403 ""', outcome);
    assert.deepEqual(await invoke(program.client, "documents_dir"), { ok: true, value: documents });
  });

  test("a payload nested deeper than the limit is refused and the program goes on", async () => {
    const result = await program.client.execute(`
      // Built from text: the page's own JSON writer would give out long before the program's did.
      const deep = JSON.parse("[".repeat(5000) + "]".repeat(5000));
      const viaBridge = await window.__VASK_SHELL__.invoke("plugin:event|emit", { event: "any", payload: deep })
        .then(() => "answered", (error) => String(error));
      return { viaBridge };`);
    assert.ok(result.ok, JSON.stringify(result));
    assert.match(result.value.viaBridge, /^recursion limit exceeded at line 1 column \d+$/);
    assert.deepEqual(await invoke(program.client, "documents_dir"), { ok: true, value: documents });
  });
});

describe("without a documents folder setting", () => {
  const program = useProgram({ env: { VASK_DOCUMENTS_DIR: path.join(project, "main.tex") } });

  test("documents_dir falls back to the home folder and startup_project is null", async () => {
    assert.deepEqual(await invoke(program.client, "documents_dir"), { ok: true, value: os.homedir() });
    assert.deepEqual(await invoke(program.client, "startup_project"), { ok: true, value: null });
  });
});
