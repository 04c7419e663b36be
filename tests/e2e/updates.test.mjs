// Updates in the real window: a stand-in update server on 127.0.0.1 serves a manifest and a
// package signed in this run with a key made in this run; the program runs from a scratch
// install folder, which only a package that passes the signature check may change.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { artifacts, asReturningUser, binary, invoke } from "./harness.mjs";
import { startDriver } from "./webdriver.mjs";

const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "updates-"));
const install = path.join(scratch, "install");
const marker = path.join(scratch, "restarted.txt");
fs.mkdirSync(path.join(install, "binaries"), { recursive: true });
fs.copyFileSync(binary, path.join(install, "vask"));
fs.copyFileSync(path.join(path.dirname(binary), "binaries/texlab"), path.join(install, "binaries/texlab"));
fs.chmodSync(path.join(install, "vask"), 0o755);
fs.chmodSync(path.join(install, "binaries/texlab"), 0o755);

// The new version: a program that only notes how it was started.
const release = path.join(scratch, "release");
fs.mkdirSync(path.join(release, "binaries"), { recursive: true });
fs.writeFileSync(path.join(release, "vask"), `#!/bin/sh\nprintf 'restarted %s\\n' "$*" > "$VASK_E2E_MARKER"\n`, { mode: 0o755 });
fs.writeFileSync(path.join(release, "binaries/texlab"), "#!/bin/sh\nexit 0\n", { mode: 0o755 });
const pkg = path.join(scratch, "vask-9.9.9.tar.gz");
execFileSync("tar", ["-czf", pkg, "-C", release, "vask", "binaries/texlab"]);
execFileSync("minisign", ["-G", "-W", "-f", "-p", path.join(scratch, "key.pub"), "-s", path.join(scratch, "key.sec")], { stdio: "ignore" });
execFileSync("minisign", ["-S", "-s", path.join(scratch, "key.sec"), "-m", pkg, "-t", "vask 9.9.9"], { stdio: "ignore" });
const publicKey = fs.readFileSync(path.join(scratch, "key.pub")).toString("base64");
const signature = fs.readFileSync(`${pkg}.minisig`).toString("base64");
const good = fs.readFileSync(pkg);
const tampered = Buffer.from(good);
tampered[tampered.length - 9] ^= 0x01;

let served = tampered;
const server = http.createServer((request, response) => {
  const base = `http://127.0.0.1:${server.address().port}`;
  if (request.url === "/updates/latest.json") {
    response.writeHead(200, { "content-type": "application/json" });
    response.end(
      JSON.stringify({
        version: "9.9.9",
        notes: "## 9.9.9\n- Faster builds\n- A [new guide](https://example.org)",
        pub_date: "2026-12-01T00:00:00Z",
        platforms: { "linux-x86_64": { url: `${base}/vask-9.9.9.tar.gz`, signature } },
      }),
    );
  } else if (request.url === "/vask-9.9.9.tar.gz") {
    response.writeHead(200, { "content-type": "application/gzip", "content-length": served.length });
    response.end(served);
  } else {
    response.writeHead(404);
    response.end();
  }
});
before(() => new Promise((resolve) => server.listen(0, "127.0.0.1", resolve)));
after(() => new Promise((resolve) => server.close(resolve)));

// Every file of the install folder with its digest, and what lies beside the folder.
function snapshot() {
  const files = {};
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else files[path.relative(install, full)] = crypto.createHash("sha256").update(fs.readFileSync(full)).digest("hex");
    }
  };
  walk(install);
  return { files, beside: fs.readdirSync(scratch).filter((name) => name.startsWith(".install-update-")) };
}

async function shoot(client, name) {
  try {
    fs.writeFileSync(path.join(artifacts, name), await client.screenshot());
  } catch {
    // a screenshot is only a help for reading failures
  }
}

async function startProgram(env) {
  for (const key of ["VASK_UPDATE_URL", "VASK_UPDATE_PUBLIC_KEY"]) delete process.env[key];
  Object.assign(process.env, env);
  const started = await startDriver();
  await started.client.start(path.join(install, "vask"));
  await asReturningUser(started.client);
  return started;
}

// The menu's Help submenu, answering the labels it shows; `choose` clicks one of them.
async function helpMenu(client, choose) {
  const answer = await client.execute(
    `const [choose] = arguments;
     document.querySelector(".window-menu-button").click();
     await new Promise((resolve) => setTimeout(resolve, 100));
     const help = [...document.querySelectorAll(".menu-item")].find((item) => item.textContent.includes("Help"));
     help.click();
     await new Promise((resolve) => setTimeout(resolve, 100));
     const labels = [...document.querySelectorAll(".menu-item .menu-label")].map((label) => label.textContent);
     const item = [...document.querySelectorAll(".menu-item")].find((item) => item.textContent.includes(choose ?? "\\u0000"));
     if (item) item.click();
     else document.querySelector(".window-menu-button").click();
     return labels;`,
    choose ?? null,
  );
  assert.ok(answer.ok, JSON.stringify(answer));
  return answer.value;
}

const promptText = `return document.querySelector('[role="group"][aria-label="Software update"]')?.textContent ?? "";`;

test("without the update variables there is no Check for updates", async () => {
  const { client, stop } = await startProgram({});
  try {
    const available = await invoke(client, "updates_available");
    assert.deepEqual(available, { ok: true, value: false });
    const labels = await helpMenu(client);
    assert.ok(labels.includes("About Vask"), labels.join(", "));
    assert.ok(!labels.includes("Check for Updates..."), labels.join(", "));
    const check = await invoke(client, "plugin:updater|check", {});
    assert.equal(check.ok, false);
  } finally {
    await stop();
  }
});

test("a tampered package installs nothing, and the signed one restarts into the new version", async () => {
  const before = snapshot();
  const { client, stop } = await startProgram({
    VASK_UPDATE_URL: `http://127.0.0.1:${server.address().port}/updates/latest.json`,
    VASK_UPDATE_PUBLIC_KEY: publicKey,
    VASK_E2E_MARKER: marker,
  });
  try {
    assert.deepEqual(await invoke(client, "updates_available"), { ok: true, value: true });
    const labels = await helpMenu(client, "Check for Updates...");
    assert.ok(labels.includes("Check for Updates..."), labels.join(", "));
    await client.waitFor(`${promptText.replace("return ", "const text = ")}; return text.includes("Vask 9.9.9 is available");`, { timeout: 20000 });
    const shown = await client.execute(promptText);
    assert.match(shown.value, /You have 0\.5\.1\./);
    assert.match(shown.value, /Faster builds/);
    assert.match(shown.value, /A new guide/);
    await shoot(client, "updates-available.png");

    served = tampered;
    await client.execute(`[...document.querySelectorAll(".update-prompt button")].find((b) => b.textContent === "Install and restart").click();`);
    await client.waitFor(
      `${promptText.replace("return ", "const text = ")}; return text.includes("The download didn't pass Vask's signature check, so nothing was installed.");`,
      { timeout: 30000 },
    );
    await shoot(client, "updates-tampered.png");
    assert.deepEqual(snapshot(), before, "the tampered package changed the install folder");
    assert.ok(!fs.existsSync(marker));

    served = good;
    await client.execute(`[...document.querySelectorAll(".update-prompt button")].find((b) => b.textContent === "Try again").click();`);
    for (let i = 0; i < 300 && !fs.existsSync(marker); i++) await sleep(100);
    assert.ok(fs.existsSync(marker), "the program did not restart into the installed version");
    assert.match(fs.readFileSync(marker, "utf8"), /^restarted .*--automation/);
    const after = snapshot();
    assert.equal(after.files.vask, crypto.createHash("sha256").update(fs.readFileSync(path.join(release, "vask"))).digest("hex"));
    assert.deepEqual(after.beside, [], "a staging folder was left beside the install folder");
  } finally {
    await stop();
  }
});
