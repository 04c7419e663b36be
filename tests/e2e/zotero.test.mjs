// Zotero from the window: a key connected in Settings against the web API stand-in, sync turned
// on in a project's research view, an item made in Zotero brought back by "Sync now", and Cite
// from Zotero through the local connector stand-in.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { once } from "node:events";
import { createInterface } from "node:readline";
import { invoke, openFromWelcome, openInEditor, useProgram } from "./harness.mjs";

const KEY = "AbCdEfGhIjKlMnOpQrSt1234";
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "zotero-"));

// An unlocked keyring on this file's session bus, before the program first asks for it.
const keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], { stdio: ["pipe", "ignore", "ignore"] });
keyring.stdin.end("test");
after(() => keyring.kill());
for (let i = 0; i < 100; i++) {
  const owned = execFileSync("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
    "--method", "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets"], { encoding: "utf8" });
  if (owned.includes("true")) break;
  await new Promise((resolve) => setTimeout(resolve, 50));
}

// A stand-in driven over its standard input, one JSON line each way.
async function standIn(script, args) {
  const child = spawn("node", [path.resolve(script), ...args], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const { port } = JSON.parse((await lines.next()).value);
  after(() => child.kill());
  return {
    port,
    async send(command) {
      child.stdin.write(JSON.stringify(command) + "\n");
      return JSON.parse((await lines.next()).value);
    },
  };
}

const ca = path.join(scratch, "ca");
execFileSync(path.resolve("tests/pandoc/make-ca.sh"), [ca]);
const api = await standIn("tests/support/zotero_api.mjs", ["--cert", path.join(ca, "server.pem"), "--key", path.join(ca, "server.key")]);
await api.send({ op: "key", key: KEY });
const connector = await standIn("tests/support/zotero_connector.mjs", []);

const project = path.join(scratch, "paper");
fs.mkdirSync(project);
fs.writeFileSync(path.join(project, "main.tex"), "\\documentclass{article}\n\\begin{document}\nText.\n\\end{document}\n");
const dir = fs.realpathSync(project);

const program = useProgram({
  env: {
    VASK_ZOTERO_API: `https://127.0.0.1:${api.port}`,
    VASK_CA_FILE: path.join(ca, "ca.pem"),
    VASK_ZOTERO_CONNECTOR: `127.0.0.1:${connector.port}`,
  },
});

async function clickText(client, selector, text) {
  const marked = await client.execute(
    `const hit = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1] && !e.disabled);
     hit?.setAttribute("data-e2e", "target");
     return !!hit;`,
    selector,
    text,
  );
  assert.equal(marked.value, true, `no ${selector} "${text}"`);
  await client.click(await client.find('[data-e2e="target"]'));
  await client.execute(`document.querySelector('[data-e2e="target"]')?.removeAttribute("data-e2e");`);
}

async function until(check, timeout = 20000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    const value = await check();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  throw new Error(`timed out: ${check}`);
}

const library = async () => (await api.send({ op: "dump" })).library;

test("a key connected in Settings, then sync on in the research view keeps the cards in Vask / paper", async () => {
  const { client } = program;
  // Made before the project opens: the board reads it at its first load.
  const made = await invoke(client, "research_create", { project: dir, draft: { title: "Field notes", note: "Seen." } });
  assert.ok(made.ok, JSON.stringify(made));
  await openFromWelcome(client, dir);

  await client.execute(`await window.__VASK_SHELL__.emitTo("main", "vask://settings", { section: "zotero" }); return true;`);
  await client.waitFor(`return !!document.querySelector("#zotero-key");`);
  await client.sendKeys(await client.find("#zotero-key"), ` ${KEY} `);
  await clickText(client, "button", "Connect");
  await client.waitFor(`return document.body.textContent.includes("Connected as tester");`);
  const accountFile = JSON.parse(fs.readFileSync(path.join(process.env.XDG_DATA_HOME, "io.vask.app", "zotero-account.json"), "utf8"));
  assert.equal(accountFile.userId, 1234);
  await client.execute(`document.activeElement?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;`);
  await client.waitFor(`return !document.querySelector("#zotero-key") && !document.body.textContent.includes("Connected as tester");`);

  await client.click(await client.find(".research-row"));
  await client.waitFor(`return document.querySelector(".board-cards")?.textContent.includes("Seen.");`);
  await client.click(await client.find(".zotero-sync-trigger"));
  await client.waitFor(`return document.querySelector(".zotero-sync-popover")?.textContent.includes("Vask / paper in My Library");`);
  await client.click(await client.find('.zotero-sync-popover [role="switch"]'));

  const state = await until(async () => {
    const lib = await library();
    const top = lib.collections.find((c) => c.data.name === "Vask" && !c.data.parentCollection);
    const sub = top && lib.collections.find((c) => c.data.parentCollection === top.key && c.data.name === "paper");
    const item = sub && lib.items.find((i) => i.data.note?.includes("<h1>Field notes</h1>") && i.data.collections.includes(sub.key));
    return item ? { sub } : null;
  });
  assert.equal(JSON.parse(fs.readFileSync(path.join(dir, "research", "zotero.json"), "utf8")).collection, state.sub.key);

  await api.send({
    op: "add",
    data: { key: "ZADDED01", itemType: "webpage", title: "Added in Zotero", collections: [state.sub.key], dateModified: "2026-01-01T00:00:00Z" },
  });
  const open = await client.execute(`return !!document.querySelector(".zotero-sync-popover");`);
  if (!open.value) await client.click(await client.find(".zotero-sync-trigger"));
  await client.waitFor(`return [...document.querySelectorAll(".zotero-sync-popover button")].some((b) => b.textContent === "Sync now" && !b.disabled);`);
  await clickText(client, ".zotero-sync-popover button", "Sync now");
  await client.waitFor(`return document.querySelector(".board-cards")?.textContent.includes("Added in Zotero");`, { timeout: 30000 });
});

test("Cite from Zotero cites the picked keys at the cursor and appends the new entries", async () => {
  const { client } = program;
  await connector.send({
    op: "answers",
    pick: { body: "\\cite{a,b}" },
    export: { body: JSON.stringify({ jsonrpc: "2.0", id: 1, result: "@article{a, title={Alpha}}\n\n@book{b, title={Beta}}\n" }) },
  });
  await client.execute(`document.querySelector(".research-row")?.click(); return true;`);
  await openInEditor(client, "main.tex", "Text.");
  await client.click(await client.find(".cm-content"));
  const keys = (actions) => client.request("POST", client.sessionPath("/actions"), { actions: [{ type: "key", id: "keyboard", actions }] });
  await keys([{ type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "\uE010" }, { type: "keyUp", value: "\uE010" }, { type: "keyUp", value: "\uE009" }]);
  await keys([
    { type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "\uE00A" }, { type: "keyDown", value: "c" },
    { type: "keyUp", value: "c" }, { type: "keyUp", value: "\uE00A" }, { type: "keyUp", value: "\uE009" },
  ]);
  await client.waitFor(`return document.querySelector(".cm-content")?.textContent.includes("\\\\cite{a,b}");`, { timeout: 20000 });
  const bib = await until(() => fs.existsSync(path.join(dir, "refs.bib")) && fs.readFileSync(path.join(dir, "refs.bib"), "utf8"));
  assert.match(bib, /@article\{a,/);
  assert.match(bib, /@book\{b,/);
  const exported = (await connector.send({ op: "log" })).log.find((request) => request.url === "/better-bibtex/json-rpc");
  assert.deepEqual(JSON.parse(exported.body).params, [["a", "b"], "Better BibTeX"]);
});
