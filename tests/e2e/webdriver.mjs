// A small W3C WebDriver client over fetch, enough to drive the real program through
// WebKitWebDriver: sessions, scripts, elements, keys, window rectangles and screenshots.
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

export class WebDriver {
  constructor(base) {
    this.base = base;
    this.session = null;
  }

  // Every request has a time limit, so a driver or program that stops answering fails the
  // test instead of holding the run.
  async request(method, path, body, timeout = 120000) {
    const response = await fetch(this.base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeout),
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
      await this.request("DELETE", this.sessionPath(""), undefined, 20000);
    } catch {
      // The program may already have ended.
    }
    this.session = null;
  }

  // Reloads the page and returns once it has loaded. A reload started from a script could
  // unload the page before the script's answer got out.
  refresh() {
    return this.request("POST", this.sessionPath("/refresh"), {});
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

// A port nothing listens on now, so the driver never meets another file's driver.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function parentOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return null;
  }
}

// Every process below `root`, read from /proc.
export function descendants(root) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const parent = parentOf(entry);
    if (parent === null) continue;
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const found = [];
  const queue = [root];
  while (queue.length) {
    for (const pid of children.get(queue.shift()) ?? []) {
      found.push(pid);
      queue.push(pid);
    }
  }
  return found;
}

const alive = (pid) => fs.existsSync(`/proc/${pid}`);

// Ends the session, waits for the program the driver started to end, and kills whatever is
// left. The program must not outlive its driver: a leftover one would hold the single-instance
// name, and the next start would hand over to it.
async function stopDriver(driver, client) {
  const started = descendants(driver.pid);
  const programs = started.filter((pid) => parentOf(pid) === driver.pid);
  await client.stop();
  const end = Date.now() + 10000;
  while (programs.some(alive) && Date.now() < end) await sleep(50);
  if (programs.some(alive)) console.error("the program did not end within 10 s of its session's end; killing it");
  // The program's web processes end on their own once it is gone; no need to wait for them.
  for (const pid of [...started, ...descendants(driver.pid)]) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // already gone
    }
  }
  if (driver.exitCode === null && driver.signalCode === null) {
    const exited = new Promise((resolve) => driver.once("exit", resolve));
    driver.kill();
    await Promise.race([exited, sleep(5000)]);
  }
}

// Starts WebKitWebDriver on a free port and answers a client for it, with `stop()` to take
// both down.
export async function startDriver(port) {
  port ??= await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "ignore", "inherit"] });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    if (driver.exitCode !== null || driver.signalCode !== null) break;
    try {
      const response = await fetch(base + "/status", { signal: AbortSignal.timeout(2000) });
      if (response.ok) {
        const client = new WebDriver(base);
        return { driver, client, stop: () => stopDriver(driver, client) };
      }
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  driver.kill();
  throw new Error(`WebKitWebDriver did not start on port ${port}`);
}
