// Measures the editor in the real webview (WebKitGTK's MiniBrowser under WebKitWebDriver):
// time to first paint and per-keystroke time for generated 20,000- and 200,000-line files.
// Targets: first paint under 150 ms for 20,000 lines; keystroke p95 under 8 ms for both.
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

// The page is built with the application's grammar plugin and packages.
const out = fs.mkdtempSync(path.join(os.tmpdir(), "vask-editor-bench-"));
await build({
  root: path.join(here, "editor_page"),
  configFile: false,
  logLevel: "warn",
  plugins: [lezer()],
  cacheDir: path.join(out, ".cache"),
  // The page imports CodeMirror as the front end does, from the front end's packages.
  resolve: { alias: [{ find: /^(@codemirror\/[a-z-]+)$/, replacement: path.join(modules, "$1") }] },
  build: { outDir: out, emptyOutDir: true, target: "safari16" },
});

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2" };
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
const { driver, client } = await startDriver(6400 + (process.pid % 500));
try {
  await client.start(browser);
  await client.request("POST", client.sessionPath("/timeouts"), { script: 600000 });
  await client.request("POST", client.sessionPath("/url"), { url });
  await client.waitFor("return typeof window.runEditorBench === 'function';");
  const result = await client.execute("return await window.runEditorBench([20000, 200000]);");
  if (!result.ok) throw new Error(JSON.stringify(result.error));
  for (const { lines, firstPaint, parsed, median, p95 } of result.value) {
    const size = lines.toLocaleString("en-US");
    const paintTarget = lines <= 20000 ? ", target < 150 ms" : "";
    console.log(`editor: ${size} lines first paint ${firstPaint.toFixed(1)} ms${paintTarget}`);
    console.log(`editor: ${size} lines parsed to the middle ${parsed.toFixed(0)} ms after the jump`);
    console.log(`editor: ${size} lines keystroke median ${median.toFixed(2)} ms, p95 ${p95.toFixed(2)} ms (target p95 < 8 ms)`);
  }
} finally {
  await client.stop();
  driver.kill();
  server.close();
  fs.rmSync(out, { recursive: true, force: true });
}
