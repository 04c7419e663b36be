import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { binary } from "./harness.mjs";
import { startDriver } from "./webdriver.mjs";

// Starts vask directly (not through the driver), so the test owns its exit status. A variable
// given as undefined is left out.
function launch(args = [], env = {}) {
  const child = spawn(binary, args, {
    env: Object.fromEntries(Object.entries({ ...process.env, VASK_REPORT_READY: "1", ...env }).filter(([, value]) => value !== undefined)),
    stdio: ["ignore", "pipe", "pipe"],
  });
  child.output = "";
  child.stdout.on("data", (chunk) => (child.output += chunk));
  child.stderr.on("data", (chunk) => (child.output += chunk));
  child.exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return child;
}

async function ready(child, timeout = 20000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (child.output.includes("dom-content-loaded")) return;
    if (child.exitCode !== null) throw new Error(`vask ended early: ${child.output}`);
    await sleep(50);
  }
  throw new Error(`vask never loaded its page: ${child.output}`);
}

function within(promise, ms) {
  return Promise.race([promise, sleep(ms).then(() => "timeout")]);
}

test("a second start hands over to the running program and ends", async () => {
  const first = launch();
  try {
    await ready(first);
    const second = launch([os.tmpdir()]);
    // A hang guard: a second start that doesn't hand over keeps running.
    const ended = await within(second.exited, 30000);
    assert.notEqual(ended, "timeout", "the second start kept running");
    assert.equal(ended.code, 0);
    assert.equal(first.exitCode, null, "the first program ended too");
  } finally {
    first.kill("SIGKILL");
    await first.exited;
  }
});

test("SIGTERM asks the page first and the program ends with status 0 once it answers", async () => {
  const child = launch();
  try {
    await ready(child);
    // Give the frame time to subscribe to the quit request.
    await sleep(1500);
    child.kill("SIGTERM");
    const ended = await within(child.exited, 10000);
    assert.notEqual(ended, "timeout", `no exit after the quit request: ${child.output}`);
    assert.deepEqual(ended, { code: 0, signal: null });
  } finally {
    if (child.exitCode === null) child.kill("SIGKILL");
  }
});

test("the window's size is kept in .window-state.json and restored at the next start", async () => {
  const stateFile = path.join(process.env.XDG_CONFIG_HOME, "io.vask.app", ".window-state.json");
  fs.rmSync(stateFile, { force: true });
  const size = async (resize) => {
    const { client, stop } = await startDriver();
    try {
      await client.start(binary);
      await client.waitFor("return document.readyState === 'complete';");
      if (resize) {
        await client.request("POST", client.sessionPath("/window/rect"), { width: 1000, height: 700 });
        await sleep(1200);
      }
      return await client.windowRect();
    } finally {
      await stop();
    }
  };
  const resized = await size(true);
  assert.equal(resized.width, 1000);
  assert.ok(fs.existsSync(stateFile), "no window-state file was written");
  const restored = await size(false);
  assert.equal(restored.width, 1000);
  assert.equal(restored.height, 700);

  fs.writeFileSync(stateFile, "{ damaged");
  const fresh = await size(false);
  assert.equal(fresh.width, 1440, "a damaged state file must be ignored");
});

// The web process's environment: read from the descendants of the program's process.
function webProcessEnvironment(root) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {}
  }
  const queue = [...(children.get(root) ?? [])];
  while (queue.length) {
    const pid = queue.shift();
    queue.push(...(children.get(pid) ?? []));
    try {
      if (!fs.readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces")) continue;
      return new Map(fs.readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").filter(Boolean).map((v) => [v.slice(0, v.indexOf("=")), v.slice(v.indexOf("=") + 1)]));
    } catch {}
  }
  return null;
}

test("the web process maps every large block, unless the user set the threshold", async () => {
  const cases = [
    { env: {}, expected: "262144" },
    { env: { MALLOC_MMAP_THRESHOLD_: "1048576" }, expected: "1048576" },
    { env: { GLIBC_TUNABLES: "glibc.malloc.arena_max=3:glibc.malloc.mmap_threshold=1048576" }, expected: undefined },
  ];
  for (const { env, expected } of cases) {
    const child = launch([], { MALLOC_MMAP_THRESHOLD_: undefined, GLIBC_TUNABLES: undefined, ...env });
    try {
      await ready(child);
      const environment = webProcessEnvironment(child.pid);
      assert.ok(environment, `no web process below the program (${JSON.stringify(env)})`);
      assert.equal(environment.get("MALLOC_MMAP_THRESHOLD_"), expected, JSON.stringify(env));
    } finally {
      child.kill("SIGKILL");
      await child.exited;
    }
  }
});
