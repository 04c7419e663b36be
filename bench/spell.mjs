// Measures spell checking in the real webview (WebKitGTK's MiniBrowser under WebKitWebDriver):
// a 5,000-line document's distinct prose words checked by the spell worker, and keystroke
// times in the editor while the worker works. Target: the check under 500 ms.
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { startDriver } from "../tests/e2e/webdriver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.join(here, "../apps/desktop/ui");
const modules = path.join(ui, "node_modules");
const load = (file) => import(pathToFileURL(path.join(modules, file)).href);
const { build } = await load("vite/dist/node/index.js");
const { lezer } = await load("@lezer/generator/dist/rollup-plugin-lezer.js");

const out = fs.mkdtempSync(path.join(os.tmpdir(), "vask-spell-bench-"));
await build({
  root: path.join(here, "spell_page"),
  configFile: false,
  logLevel: "warn",
  plugins: [lezer()],
  cacheDir: path.join(out, ".cache"),
  resolve: {
    alias: [{ find: /^(@codemirror\/[a-z-]+|@lezer\/[a-z-]+|nspell)$/, replacement: path.join(modules, "$1") }],
  },
  worker: { format: "es" },
  build: { outDir: out, emptyOutDir: true, target: "safari16" },
});

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const server = http.createServer((request, response) => {
  const file = path.join(out, decodeURIComponent(new URL(request.url, "http://x").pathname));
  if (!file.startsWith(out) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const url = `http://127.0.0.1:${server.address().port}/index.html`;

const browser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const { driver, client } = await startDriver(6900 + (process.pid % 500));
try {
  await client.start(browser);
  await client.request("POST", client.sessionPath("/timeouts"), { script: 600000 });
  await client.request("POST", client.sessionPath("/url"), { url });
  await client.waitFor("return typeof window.runSpellBench === 'function';");
  const result = await client.execute("return await window.runSpellBench(5000);");
  // The driver client wraps the page's answer once more.
  const answer = result.value ?? result;
  if (!result.ok || !answer.ok) throw new Error(answer.error ?? JSON.stringify(result));
  const r = answer.value;
  console.log(`spell: dictionary start in the worker ${r.init.toFixed(0)} ms`);
  console.log(`spell: ${r.lines.toLocaleString("en-US")} lines, ${r.words.toLocaleString("en-US")} distinct prose words collected in ${r.collect.toFixed(1)} ms`);
  console.log(`spell: worker check of ${r.words.toLocaleString("en-US")} words ${r.check.toFixed(0)} ms, ${r.wrong} misspelled (target < 500 ms)`);
  console.log(`spell: ${r.keystrokes} keystrokes meanwhile, p95 ${r.p95.toFixed(2)} ms, max ${r.max.toFixed(2)} ms (worker idle: p95 ${r.idleP95.toFixed(2)} ms)`);
} finally {
  await client.stop();
  driver.kill();
  server.close();
  fs.rmSync(out, { recursive: true, force: true });
}
