// Completion latency and memory of the shipped language server on a generated project of 50
// files and a 10,000-entry bibliography.   node bench/lsp.mjs <texlab> [rounds]
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [server, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg ?? 100);
const project = mkdtempSync(join(tmpdir(), "vask-lsp-bench-"));

// The project: chapters with labels, macros and prose, and one large .bib.
mkdirSync(join(project, "chapters"));
let main = "\\documentclass{article}\n\\begin{document}\n";
for (let f = 0; f < 49; f++) {
  let text = `\\newcommand{\\macro${f}}{M${f}}\n`;
  for (let s = 0; s < 20; s++) {
    text += `\\section{Section ${f}.${s}}\\label{sec:${f}-${s}}\n`;
    text += "Some prose with a citation \\cite{key" + ((f * 20 + s) % 10000) + "} and a reference.\n".repeat(10);
  }
  writeFileSync(join(project, "chapters", `c${f}.tex`), text);
  main += `\\input{chapters/c${f}}\n`;
}
main += "\\bibliography{refs}\n\\end{document}\n";
writeFileSync(join(project, "main.tex"), main);
let bib = "";
for (let i = 0; i < 10000; i++) {
  bib += `@article{key${i},\n  author = {Author ${i} and Other ${i}},\n  title = {A title about topic ${i}},\n  journal = {Journal ${i % 50}},\n  year = {${1950 + (i % 70)}},\n}\n\n`;
}
writeFileSync(join(project, "refs.bib"), bib);

const child = spawn(server, [], { cwd: project, stdio: ["pipe", "pipe", "ignore"] });
let buffer = Buffer.alloc(0);
const waiting = new Map();
child.stdout.on("data", (chunk) => {
  buffer = Buffer.concat([buffer, chunk]);
  for (;;) {
    const end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const length = Number(/Content-Length: (\d+)/i.exec(buffer.subarray(0, end).toString())[1]);
    if (buffer.length < end + 4 + length) return;
    const message = JSON.parse(buffer.subarray(end + 4, end + 4 + length).toString());
    buffer = buffer.subarray(end + 4 + length);
    waiting.get(message.id)?.(message);
    waiting.delete(message.id);
  }
});
const send = (message) => {
  const body = Buffer.from(JSON.stringify({ jsonrpc: "2.0", ...message }));
  child.stdin.write(Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`), body]));
};
let nextId = 1;
const request = (method, params) =>
  new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    send({ id, method, params });
  });

const rootUri = pathToFileURL(project).href;
const mainUri = pathToFileURL(join(project, "main.tex")).href;
await request("initialize", { processId: null, rootUri, capabilities: {} });
send({ method: "initialized", params: {} });
const probes = ["\\cite{", "\\cite{key12", "\\ref{sec:", "\\ref{sec:3", "\\sec", "\\mac", "\\input{chap", "\\begin{eq"];
const lines = main.split("\n");
const at = lines.length - 1;
const text = main + probes.join("\n");
send({ method: "textDocument/didOpen", params: { textDocument: { uri: mainUri, languageId: "latex", version: 1, text } } });

const complete = (i) => {
  const line = at + (i % probes.length);
  return request("textDocument/completion", {
    textDocument: { uri: mainUri },
    position: { line, character: probes[i % probes.length].length },
  });
};
let started = performance.now();
const first = await complete(0);
const firstMs = performance.now() - started;
if (!first.result?.items?.length) throw new Error("the first completion came back empty");
const times = [];
for (let i = 1; i <= rounds * probes.length; i++) {
  started = performance.now();
  await complete(i);
  times.push(performance.now() - started);
}
times.sort((a, b) => a - b);
const pick = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
const status = readFileSync(`/proc/${child.pid}/status`, "utf8");
const peakKiB = Number(/VmHWM:\s+(\d+)/.exec(status)[1]);
await request("shutdown");
send({ method: "exit" });
rmSync(project, { recursive: true, force: true });

const p95 = pick(0.95);
console.log(`lsp first completion: ${firstMs.toFixed(1)} ms`);
console.log(`lsp completion after the first (${times.length} requests): p50 ${pick(0.5).toFixed(2)} ms, p95 ${p95.toFixed(2)} ms, max ${times.at(-1).toFixed(2)} ms (target p95 < 20 ms)`);
console.log(`lsp server peak memory: ${(peakKiB / 1024).toFixed(1)} MiB (target < 100 MiB)`);
