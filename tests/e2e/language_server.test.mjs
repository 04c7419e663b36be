import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { binary, invoke, openFromWelcome, openInEditor, useProgram, programProcesses } from "./harness.mjs";

// Labels and keys defined in other files than the one being edited.
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "lsp-"));
const project = path.join(scratch, "my paper");
fs.mkdirSync(path.join(project, "chapters"), { recursive: true });
fs.writeFileSync(
  path.join(project, "main.tex"),
  "\\documentclass{article}\n\\begin{document}\n\\input{chapters/intro}\n\\bibliography{refs}\n\\end{document}\n",
);
fs.writeFileSync(path.join(project, "chapters", "intro.tex"), "% The first chapter.\n\n\\section{Introduction}\\label{sec:intro}\n");
fs.writeFileSync(path.join(project, "refs.bib"), "@book{knuth1984,\n  title = {The TeXbook},\n}\n");

const CONTROL = "\uE009";
const ENTER = "\uE007";
const END = "\uE010";
const LEFT = "\uE012";
const DOWN = "\uE015";
const F12 = "\uE03C";

function press(client, modifiers, key) {
  const down = [...modifiers, key].map((value) => ({ type: "keyDown", value }));
  const up = [key, ...[...modifiers].reverse()].map((value) => ({ type: "keyUp", value }));
  return client.request("POST", client.sessionPath("/actions"), {
    actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }],
  });
}

// The text of the editor line that holds the caret.
const caretLine = `const node = getSelection().anchorNode;
  const element = node?.nodeType === 1 ? node : node?.parentElement;
  return element?.closest(".cm-line")?.textContent ?? null;`;

describe("the language server in the real window", () => {
  const program = useProgram();

  test("completes a label of another file in \\ref{ and a refs.bib key in \\cite{", async () => {
    const answer = await program.client.execute(
      `
      const [project] = arguments;
      const shell = window.__VASK_SHELL__;
      const waiting = new Map();
      let generation = null;
      const unlisten = await shell.listen("language-server://message", (event) => {
        const [from, text] = event.payload;
        if (from !== generation) return;
        const message = JSON.parse(text);
        waiting.get(message.id)?.(message);
      });
      try {
        generation = await shell.invoke("language_server_start", { project });
        let id = 0;
        const send = (message) => shell.invoke("language_server_send", { generation, message: JSON.stringify({ jsonrpc: "2.0", ...message }) });
        const request = (method, params) => new Promise((resolve, reject) => {
          const mine = ++id;
          waiting.set(mine, resolve);
          send({ id: mine, method, params }).catch(reject);
          setTimeout(() => reject(new Error("no answer to " + method)), 10000);
        });
        const root = "file://" + project.split("/").map(encodeURIComponent).join("/");
        await request("initialize", { processId: null, rootUri: root, capabilities: {} });
        await send({ method: "initialized", params: {} });
        const uri = root + "/main.tex";
        const text = "See \\\\ref{\\nand \\\\cite{\\n";
        await send({ method: "textDocument/didOpen", params: { textDocument: { uri, languageId: "latex", version: 1, text } } });
        const labels = await request("textDocument/completion", { textDocument: { uri }, position: { line: 0, character: 9 } });
        const keys = await request("textDocument/completion", { textDocument: { uri }, position: { line: 1, character: 10 } });
        await request("shutdown");
        await shell.invoke("language_server_stop");
        return {
          generation,
          labels: labels.result.items.map((item) => item.label),
          keys: keys.result.items.map((item) => item.label),
        };
      } finally {
        unlisten();
      }`,
      fs.realpathSync(project),
    );
    assert.ok(answer.ok, JSON.stringify(answer));
    const { generation, labels, keys } = answer.value;
    assert.equal(typeof generation, "number");
    assert.ok(labels.includes("sec:intro"), JSON.stringify(labels));
    assert.ok(keys.includes("knuth1984"), JSON.stringify(keys));
  });

  test("a stopped server never holds the window: another command still answers while it is stopped", async () => {
    const { client } = program;
    const started = await invoke(client, "language_server_start", { project: fs.realpathSync(project) });
    assert.ok(started.ok, JSON.stringify(started));
    // The server of this build, stopped as a hung process would be.
    const server = path.join(path.dirname(binary), "binaries", "texlab");
    const servers = programProcesses(program).filter((entry) => {
      try {
        return fs.readlinkSync(`/proc/${entry}/exe`) === server;
      } catch {
        return false;
      }
    });
    assert.equal(servers.length, 1, `servers running: ${servers}`);
    process.kill(Number(servers[0]), "SIGSTOP");
    try {
      const answer = await client.execute(
        `const [generation] = arguments;
        const shell = window.__VASK_SHELL__;
        const text = JSON.stringify({ jsonrpc: "2.0", method: "workspace/didChangeConfiguration", params: { x: "x".repeat(1 << 20) } });
        const sends = [];
        for (let i = 0; i < 4; i++) sends.push(shell.invoke("language_server_send", { generation, message: text }).then(() => "sent", String));
        const began = performance.now();
        const other = await Promise.race([
          shell.invoke("documents_dir").then(() => performance.now() - began),
          // Hang guards, not time limits (both inside the script's 30 s): a held window answers only
          // once the server runs again.
          new Promise((resolve) => setTimeout(() => resolve("no answer in 12 s"), 12000)),
        ]);
        const settled = await Promise.race([Promise.all(sends), new Promise((resolve) => setTimeout(() => resolve("sends pending"), 12000))]);
        return { other, settled };`,
        started.value,
      );
      assert.ok(answer.ok, JSON.stringify(answer));
      assert.equal(typeof answer.value.other, "number", JSON.stringify(answer.value));
      assert.deepEqual(answer.value.settled, ["sent", "sent", "sent", "sent"]);
      const stopped = await invoke(client, "language_server_stop");
      assert.deepEqual(stopped, { ok: true, value: null });
    } finally {
      try {
        process.kill(Number(servers[0]), "SIGCONT");
      } catch {}
    }
  });

  test("the open project's editor completes commands and goes to a label's definition through the server", async () => {
    const { client } = program;
    await openFromWelcome(client, fs.realpathSync(project), { autosave: false });
    await openInEditor(client, "main.tex", "documentclass");
    const editor = await client.find(".cm-content");
    await client.click(editor);
    await press(client, [CONTROL], END);
    await client.sendKeys(editor, "\n\\sec");
    const labels = await client.waitFor(
      `const rows = [...document.querySelectorAll(".cm-tooltip-autocomplete li")].map((row) =>
         [row.querySelector(".cm-completionLabel")?.textContent, row.querySelector(".cm-completionKind")?.textContent].join("|"));
       return rows.includes("section|command") && rows;`,
    );
    // The list takes no Enter for a moment after it opens.
    await client.execute(`await new Promise((resolve) => setTimeout(resolve, 200));`);
    for (let i = 0; i < labels.indexOf("section|command"); i++) await press(client, [], DOWN);
    await press(client, [], ENTER);
    await client.waitFor(`return document.querySelector(".cm-content").textContent.includes("\\\\section");`);

    await client.sendKeys(editor, "{Method} as in \\ref{sec:intro}");
    await press(client, [], LEFT);
    assert.ok((await client.execute(caretLine)).value.endsWith("\\ref{sec:intro}"));
    await press(client, [], F12);
    const line = await client.waitFor(
      `const text = document.querySelector(".cm-content")?.textContent ?? "";
       if (!text.includes("The first chapter.")) return null;
       ${caretLine}`,
    );
    assert.equal(line, "\\section{Introduction}\\label{sec:intro}");
  });
});
