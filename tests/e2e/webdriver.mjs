// A small W3C WebDriver client over fetch, enough to drive the real program through
// WebKitWebDriver: sessions, scripts, elements, keys, window rectangles and screenshots.
import { spawn } from "node:child_process";
import { setTimeout as sleep } from "node:timers/promises";

export class WebDriver {
  constructor(base) {
    this.base = base;
    this.session = null;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const data = await response.json();
    if (!response.ok) {
      const value = data.value ?? {};
      throw new Error(`${method} ${path}: ${value.error ?? response.status}: ${value.message ?? ""}`);
    }
    return data.value;
  }

  async start(binary, args = [], env = {}) {
    const value = await this.request("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
        },
      },
    });
    this.session = value.sessionId;
    return value;
  }

  sessionPath(path) {
    return `/session/${this.session}${path}`;
  }

  async stop() {
    if (!this.session) return;
    try {
      await this.request("DELETE", this.sessionPath(""));
    } catch {
      // The program may already have ended.
    }
    this.session = null;
  }

  title() {
    return this.request("GET", this.sessionPath("/title"));
  }

  windowRect() {
    return this.request("GET", this.sessionPath("/window/rect"));
  }

  // Runs `script` (a function body) in the page; an async body is awaited.
  execute(script, ...args) {
    return this.request("POST", this.sessionPath("/execute/async"), {
      script: `const done = arguments[arguments.length - 1];
        Promise.resolve().then(async () => { ${script} })
          .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: error instanceof Error ? String(error) : error }));`,
      args,
    });
  }

  async find(css) {
    const value = await this.request("POST", this.sessionPath("/element"), { using: "css selector", value: css });
    return Object.values(value)[0];
  }

  click(element) {
    return this.request("POST", this.sessionPath(`/element/${element}/click`), {});
  }

  sendKeys(element, text) {
    return this.request("POST", this.sessionPath(`/element/${element}/value`), { text });
  }

  async screenshot() {
    return Buffer.from(await this.request("GET", this.sessionPath("/screenshot")), "base64");
  }

  // Polls `script` until it answers a truthy value.
  async waitFor(script, { timeout = 15000, interval = 100 } = {}) {
    const end = Date.now() + timeout;
    let last;
    while (Date.now() < end) {
      last = await this.execute(script);
      if (last.ok && last.value) return last.value;
      await sleep(interval);
    }
    throw new Error(`timed out waiting for: ${script} (last: ${JSON.stringify(last)})`);
  }
}

// Starts WebKitWebDriver on a free port and answers a client for it.
export async function startDriver(port) {
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "ignore", "inherit"] });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      const response = await fetch(base + "/status");
      if (response.ok) return { driver, client: new WebDriver(base) };
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  driver.kill();
  throw new Error("WebKitWebDriver did not start");
}
