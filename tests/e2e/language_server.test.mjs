import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { useProgram } from "./harness.mjs";

// Labels and keys defined in other files than the one being edited.
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "lsp-"));
const project = path.join(scratch, "my paper");
fs.mkdirSync(path.join(project, "chapters"), { recursive: true });
fs.writeFileSync(
  path.join(project, "main.tex"),
  "\\documentclass{article}\n\\begin{document}\n\\input{chapters/intro}\n\\bibliography{refs}\n\\end{document}\n",
);
fs.writeFileSync(path.join(project, "chapters", "intro.tex"), "\\section{Introduction}\\label{sec:intro}\n");
fs.writeFileSync(path.join(project, "refs.bib"), "@book{knuth1984,\n  title = {The TeXbook},\n}\n");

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
});
