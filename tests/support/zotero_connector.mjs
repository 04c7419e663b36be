// A stand-in for the local Zotero program's Better BibTeX endpoints in tests: plain HTTP on
// 127.0.0.1. Driven over standard input, one JSON command a line, each answered by one line:
//   {"op":"answers", probe, pick, export}  how each endpoint answers from now on, each
//       {status, body, delay (ms), hang (never answers), close (drops the connection)}
//   {"op":"log"}  the requests so far, {method, url, headers, body}
// Prints {"port": N} once it listens.
import { createServer } from "node:http";
import { createInterface } from "node:readline";

const answers = {
  probe: { status: 200, body: "ready" },
  pick: { status: 200, body: "\\cite{a}" },
  export: { status: 200, body: JSON.stringify({ jsonrpc: "2.0", result: "@article{a, title={A}}", id: 1 }) },
};
const log = [];

const endpoint = (url) => {
  if (url.pathname === "/better-bibtex/cayw") return url.searchParams.get("probe") === "true" ? "probe" : "pick";
  if (url.pathname === "/better-bibtex/json-rpc") return "export";
  return null;
};

const server = createServer((req, res) => {
  const chunks = [];
  req.on("data", (chunk) => chunks.push(chunk));
  req.on("end", () => {
    const url = new URL(req.url, "http://127.0.0.1");
    const body = Buffer.concat(chunks).toString("utf8");
    log.push({ method: req.method, url: url.pathname + url.search, headers: req.headers, body });
    const which = endpoint(url);
    if (!which) {
      res.writeHead(404);
      return res.end("no such endpoint");
    }
    const answer = answers[which];
    if (answer.hang) return;
    if (answer.close) return req.socket.destroy();
    setTimeout(() => {
      const text = typeof answer.body === "string" ? answer.body : JSON.stringify(answer.body ?? "");
      res.writeHead(answer.status ?? 200, { "content-type": "text/plain; charset=utf-8", "content-length": Buffer.byteLength(text) });
      res.end(text);
    }, answer.delay ?? 0);
  });
});

server.listen(Number(process.argv[2] ?? 0), "127.0.0.1", () => {
  console.log(JSON.stringify({ port: server.address().port }));
});

createInterface({ input: process.stdin }).on("line", (line) => {
  const command = JSON.parse(line);
  let reply = { ok: true };
  if (command.op === "answers") for (const name of ["probe", "pick", "export"]) if (command[name]) answers[name] = command[name];
  if (command.op === "log") reply = { log };
  console.log(JSON.stringify(reply));
});
process.stdin.on("end", () => process.exit(0));
