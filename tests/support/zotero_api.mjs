// A stand-in for the Zotero web API in tests: HTTPS on 127.0.0.1 over one in-memory library,
// written from what the program expects of the service. The test drives it through standard
// input, one JSON command a line, each answered by one JSON line on standard output:
//   {"op":"library", version, items, deleted, collections, files}  replaces the library
//   {"op":"script", answers:[{method, path, status, headers, body, size, hang, stall, times}]}
//       canned answers for the next requests whose method and path (a regular expression
//       over path and query) match; they come before the library's own answers
//   {"op":"switches", headers:{...}}  headers added to every API answer (Backoff, Retry-After)
//   {"op":"log"}  the requests so far; {"op":"reset"} forgets library, script and log
//   {"op":"key", key}  the key requests must carry from now on (until reset)
//   {"op":"add", data}  adds an item made in Zotero (a new version); {"op":"dump"} the library
// Requests to the API must carry the key "test-key" unless told otherwise. Prints {"port": N}
// once it listens.
import { createServer } from "node:https";
import { readFileSync } from "node:fs";
import { createHash } from "node:crypto";
import { createInterface } from "node:readline";

const option = (name) => {
  const at = process.argv.indexOf(name);
  return at < 0 ? undefined : process.argv[at + 1];
};
let apiKey, library, script, switches, log, pending, serial;
const reset = () => {
  apiKey = "test-key";
  library = { version: 0, items: [], deleted: [], collections: [], files: {} };
  script = [];
  switches = {};
  log = [];
  pending = {};
  serial = 0;
};
reset();

const newKey = () => `N${String(++serial).padStart(7, "0")}`;
const md5 = (bytes) => createHash("md5").update(bytes).digest("hex");
const canonical = (o) => JSON.stringify(Object.keys(o).sort().map((k) => [k, o[k]]));
const same = (a, b) => canonical(a) === canonical(b);
let base = "";

function send(res, status, body, headers = {}) {
  const bytes = typeof body === "string" || Buffer.isBuffer(body) ? body : JSON.stringify(body);
  res.writeHead(status, { "content-length": Buffer.byteLength(bytes), ...headers });
  res.end(bytes);
}

function page(res, url, list) {
  const start = Number(url.searchParams.get("start") ?? 0);
  const limit = Number(url.searchParams.get("limit") ?? 25);
  send(res, 200, list.slice(start, start + limit), {
    "last-modified-version": String(library.version),
    "total-results": String(list.length),
  });
}

function scripted(req, url, res) {
  const target = url.pathname + url.search;
  const at = script.findIndex((a) => (!a.method || a.method === req.method) && new RegExp(a.path ?? "").test(target));
  if (at < 0) return false;
  const answer = script[at];
  if (--answer.times <= 0) script.splice(at, 1);
  if (answer.hang) return true; // the client's time limit ends it
  const body =
    answer.size !== undefined ? Buffer.alloc(answer.size, "x") : answer.body === undefined ? "" : typeof answer.body === "string" ? answer.body : JSON.stringify(answer.body);
  const headers = { ...(answer.headers ?? {}) };
  if (answer.stall) {
    res.writeHead(answer.status ?? 200, { "content-length": Buffer.byteLength(body) + 10, ...headers });
    res.write(body);
    return true; // the rest never comes
  }
  send(res, answer.status ?? 200, body, headers);
  return true;
}

function itemsAnswer(res, url) {
  const keys = url.searchParams.get("itemKey");
  const since = Number(url.searchParams.get("since") ?? 0);
  const list = keys ? library.items.filter((i) => keys.split(",").includes(i.key)) : library.items.filter((i) => i.version > since);
  page(res, url, list);
}

function writeItems(res, objects) {
  const answer = { successful: {}, success: {}, unchanged: {}, failed: {} };
  objects.forEach((object, i) => {
    const { key, version, ...data } = object;
    const stored = key && library.items.find((item) => item.key === key);
    // A write to an existing item changes only the fields it names, as the service does.
    const fields = stored ? { ...stored.data, ...data } : data;
    if (stored && version !== undefined && version < stored.version) {
      answer.failed[i] = { key, code: 412, message: "Item has been modified since specified version" };
    } else if (stored && same(stored.data, { ...fields, key, version: stored.version })) {
      answer.unchanged[i] = key;
    } else {
      const item = { key: key ?? newKey(), version: ++library.version };
      item.data = { ...fields, key: item.key, version: item.version };
      library.items = library.items.filter((other) => other.key !== item.key).concat([item]);
      answer.successful[i] = item;
      answer.success[i] = item.key;
    }
  });
  send(res, 200, answer, { "last-modified-version": String(library.version) });
}

function fileForm(req, res, key, form) {
  const existing = library.files[key];
  if (form.get("upload")) {
    const upload = pending[form.get("upload")];
    if (!upload || upload.key !== key || !upload.bytes) return send(res, 400, "unknown upload");
    library.files[key] = { md5: upload.md5, bytes: upload.bytes };
    return send(res, 204, "");
  }
  const noneMatch = req.headers["if-none-match"];
  const match = req.headers["if-match"];
  if ((noneMatch === "*" && existing) || (match && (!existing || existing.md5 !== match))) return send(res, 412, "precondition failed");
  if (existing && existing.md5 === form.get("md5")) return send(res, 200, { exists: 1 });
  const uploadKey = `U${++serial}`;
  pending[uploadKey] = { key, md5: form.get("md5") };
  send(res, 200, { url: `${base}/upload/${uploadKey}`, contentType: "application/octet-stream", prefix: "PRE", suffix: "SUF", uploadKey });
}

function api(req, res, url, body) {
  const path = url.pathname;
  if (req.headers["zotero-api-key"] !== apiKey) return send(res, 403, "Invalid key");
  if (path === "/keys/current") return send(res, 200, { key: apiKey, userID: 1234, username: "tester", access: { user: { library: true, files: true, write: true } } });
  const scope = path.match(/^\/(users|groups)\/\d+(\/.*)$/);
  if (!scope) return send(res, 404, "Not found");
  const rest = scope[2];
  let m;
  if (req.method === "GET" && rest === "/groups") return send(res, 200, []);
  if (req.method === "GET" && rest === "/items") return itemsAnswer(res, url);
  if (req.method === "GET" && rest === "/deleted") return send(res, 200, { items: library.deleted });
  if (req.method === "GET" && rest === "/collections") return page(res, url, library.collections);
  if (req.method === "POST" && rest === "/collections") {
    const made = JSON.parse(body).map(({ name, parentCollection }) => {
      const key = newKey();
      const collection = { key, version: ++library.version, data: { key, name, parentCollection } };
      library.collections.push(collection);
      return collection;
    });
    return send(res, 200, { successful: Object.fromEntries(made.map((c, i) => [i, c])), failed: {} });
  }
  if (req.method === "POST" && rest === "/items") return writeItems(res, JSON.parse(body));
  if ((m = rest.match(/^\/items\/([A-Z0-9]+)$/))) {
    const item = library.items.find((i) => i.key === m[1]);
    if (req.method === "GET") {
      if (!item) return send(res, 404, "Not found");
      return send(res, 200, { ...item, data: { ...item.data, md5: library.files[item.key]?.md5 ?? null } });
    }
    if (req.method === "PATCH") {
      if (!item) return send(res, 404, "Not found");
      if (item.version > Number(req.headers["if-unmodified-since-version"])) return send(res, 412, "Item has been modified");
      Object.assign(item.data, JSON.parse(body));
      item.version = ++library.version;
      return send(res, 204, "", { "last-modified-version": String(library.version) });
    }
  }
  if ((m = rest.match(/^\/items\/([A-Z0-9]+)\/file$/))) {
    if (req.method === "GET") {
      if (!library.files[m[1]]) return send(res, 404, "Not found");
      return send(res, 302, "", { location: `${base}/storage/${m[1]}` });
    }
    if (req.method === "POST") return fileForm(req, res, m[1], new URLSearchParams(body.toString("latin1")));
  }
  send(res, 404, "Not found");
}

const server = createServer({ cert: readFileSync(option("--cert")), key: readFileSync(option("--key")) }, (req, res) => {
  const chunks = [];
  req.on("data", (chunk) => chunks.push(chunk));
  req.on("end", () => {
    const body = Buffer.concat(chunks);
    const url = new URL(req.url, base);
    log.push({ method: req.method, url: url.pathname + url.search, headers: req.headers, body: body.toString("utf8"), length: body.length });
    const storage = url.pathname.match(/^\/(storage|upload)\/(\w+)$/);
    if (!storage) for (const [name, value] of Object.entries(switches)) res.setHeader(name, value);
    if (scripted(req, url, res)) return;
    if (storage && storage[1] === "storage") {
      const file = library.files[storage[2]];
      return file ? send(res, 200, file.bytes) : send(res, 404, "no such file");
    }
    if (storage && storage[1] === "upload") {
      const upload = pending[storage[2]];
      if (!upload) return send(res, 404, "no such upload");
      const bytes = body.subarray(3, body.length - 3);
      if (body.subarray(0, 3).toString() !== "PRE" || body.subarray(-3).toString() !== "SUF" || md5(bytes) !== upload.md5)
        return send(res, 400, "the upload doesn't match its authorization");
      upload.bytes = bytes;
      return send(res, 201, "");
    }
    api(req, res, url, body.toString("utf8"));
  });
});

server.listen(0, "127.0.0.1", () => {
  base = `https://127.0.0.1:${server.address().port}`;
  console.log(JSON.stringify({ port: server.address().port }));
});

createInterface({ input: process.stdin }).on("line", (line) => {
  const command = JSON.parse(line);
  let reply = { ok: true };
  if (command.op === "reset") reset();
  else if (command.op === "key") apiKey = command.key;
  else if (command.op === "dump") reply = { library };
  else if (command.op === "add") {
    const version = ++library.version;
    library.items.push({ key: command.data.key, version, data: { ...command.data, version } });
  }
  else if (command.op === "library") {
    const files = Object.fromEntries(Object.entries(command.files ?? {}).map(([key, text]) => [key, { md5: md5(Buffer.from(text)), bytes: Buffer.from(text) }]));
    library = { version: 0, items: [], deleted: [], collections: [], ...command, files };
    delete library.op;
  } else if (command.op === "script") script.push(...command.answers.map((a) => ({ times: 1, ...a })));
  else if (command.op === "switches") switches = command.headers ?? {};
  else if (command.op === "log") reply = { log };
  console.log(JSON.stringify(reply));
});
process.stdin.on("end", () => process.exit(0));
