// The Pandoc release host for tests: HTTPS on 127.0.0.1, serving the files of one folder.
// Path prefixes choose how a file is sent:
//   /slow/<ms>/...      64 KiB pieces with a pause between them
//   /stall/<bytes>/...  the first bytes, then nothing more (the length promised in full)
//   /extra/...          the file and one byte more
//   /redirect/<n>/...   n redirects before the file
//   /status/<code>/...  that status and no file
//   /hang/0/...         no answer at all
//   /agent              the request's user agent as the body
// Prints {"port": N} on its first line once it listens.
import { createServer } from "node:https";
import { readFileSync, statSync, createReadStream } from "node:fs";
import { join, normalize } from "node:path";

const option = (name) => {
  const at = process.argv.indexOf(name);
  return at < 0 ? undefined : process.argv[at + 1];
};
const root = option("--root");
const server = createServer({ cert: readFileSync(option("--cert")), key: readFileSync(option("--key")) }, (req, res) => {
  let path = decodeURIComponent(new URL(req.url, "https://127.0.0.1").pathname);
  if (path === "/agent") {
    res.writeHead(200, { "content-type": "text/plain" });
    res.end(req.headers["user-agent"] ?? "");
    return;
  }
  if (path.startsWith("/hang/")) return; // the client's limit ends it
  let mode = "plain";
  let value = 0;
  for (;;) {
    const match = path.match(/^\/(slow|stall|redirect|status)\/(\d+)(\/.*)$/) || path.match(/^\/(extra)()(\/.*)$/);
    if (!match) break;
    [, mode, value, path] = [match[0], match[1], Number(match[2] || 0), match[3]];
    if (mode === "redirect") {
      const next = value > 1 ? `/redirect/${value - 1}${path}` : path;
      res.writeHead(302, { location: next });
      res.end();
      return;
    }
    if (mode === "status") {
      res.writeHead(value);
      res.end("refused");
      return;
    }
    break;
  }
  const file = join(root, normalize(path).replace(/^(\.\.[/\\])+/, ""));
  let size;
  try {
    size = statSync(file).size;
  } catch {
    res.writeHead(404);
    res.end("not found");
    return;
  }
  if (mode === "extra") {
    res.writeHead(200, { "content-length": size + 1 });
    const stream = createReadStream(file);
    stream.on("end", () => res.end("!"));
    stream.pipe(res, { end: false });
    return;
  }
  res.writeHead(200, { "content-length": size });
  if (mode === "plain") {
    createReadStream(file).pipe(res);
    return;
  }
  const bytes = readFileSync(file);
  if (mode === "stall") {
    res.write(bytes.subarray(0, value));
    return; // never ends; the client gives up
  }
  let at = 0;
  const send = () => {
    if (res.destroyed) return;
    if (at >= bytes.length) return res.end();
    res.write(bytes.subarray(at, at + 65536));
    at += 65536;
    setTimeout(send, value);
  };
  send();
});
server.listen(Number(option("--port") ?? 0), "127.0.0.1", () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + "\n");
});
