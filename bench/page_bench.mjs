// What the benchmarks that run in the real webview share: their page is built with Vite from
// the front end's own packages, served on loopback, and opened in WebKitGTK's MiniBrowser
// under WebKitWebDriver.
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { startDriver } from "../tests/e2e/webdriver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const modules = path.join(here, "../apps/desktop/ui/node_modules");
export const loadModule = (file) => import(pathToFileURL(path.join(modules, file)).href);

const types = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".pdf": "application/pdf",
};

// Builds bench/<page>/ into a scratch folder; `prepare(out)` may add files beside the page.
// Then `run(client, base, driver)` drives it; everything is taken down afterwards. `isolated` serves
// the page cross-origin isolated, which gives it a fine clock (otherwise the webview rounds
// performance.now() to whole milliseconds).
export async function runPageBench({ page, vite = {}, prepare, run, isolated = false }) {
  const { build } = await loadModule("vite/dist/node/index.js");
  const out = fs.mkdtempSync(path.join(os.tmpdir(), `vask-${page}-`));
  let server;
  let started;
  try {
    await build({
      root: path.join(here, page),
      configFile: false,
      logLevel: "warn",
      cacheDir: path.join(out, ".cache"),
      ...vite,
      build: { outDir: out, emptyOutDir: true, target: "safari16" },
    });
    if (prepare) await prepare(out);
    server = http.createServer((request, response) => {
      const file = path.join(out, decodeURIComponent(new URL(request.url, "http://x").pathname));
      if (!file.startsWith(out) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
        response.writeHead(404).end();
        return;
      }
      const headers = { "content-type": types[path.extname(file)] ?? "application/octet-stream" };
      if (isolated) {
        headers["cross-origin-opener-policy"] = "same-origin";
        headers["cross-origin-embedder-policy"] = "require-corp";
      }
      response.writeHead(200, headers);
      fs.createReadStream(file).pipe(response);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const base = `http://127.0.0.1:${server.address().port}`;

    started = await startDriver();
    const { client } = started;
    await client.start("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser");
    await client.request("POST", client.sessionPath("/timeouts"), { script: 600000 });
    await client.request("POST", client.sessionPath("/url"), { url: `${base}/index.html` });
    return await run(client, base, started.driver);
  } finally {
    if (started) {
      await started.stop();
    }
    server?.close();
    fs.rmSync(out, { recursive: true, force: true });
  }
}
