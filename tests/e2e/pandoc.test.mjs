import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { once } from "node:events";
import { after } from "node:test";
import { useProgram } from "./harness.mjs";

// The test Pandoc is found on the search path through a link that the tests add and take
// away; the download comes from the local release host, slowly enough to be cancelled.
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "pandoc-"));
const pandocDir = path.resolve("tests/pandoc");
const launcher = path.join(pandocDir, "bin", "pandoc");
const searchBin = path.join(scratch, "bin");
fs.mkdirSync(searchBin);

const ca = path.join(scratch, "ca");
execFileSync(path.join(pandocDir, "make-ca.sh"), [ca]);
const root = path.join(scratch, "root");
const release = path.join(root, "releases", "3.12.1");
const tree = path.join(scratch, "tree", "pandoc-3.12.1");
fs.mkdirSync(path.join(tree, "bin"), { recursive: true });
fs.mkdirSync(path.join(tree, "share"), { recursive: true });
fs.mkdirSync(release, { recursive: true });
fs.mkdirSync(path.join(root, "sources", "3.12.1"), { recursive: true });
fs.writeFileSync(
  path.join(tree, "bin", "pandoc"),
  `#!/bin/sh\nif [ "$1" = --version ]; then echo 'pandoc 3.12.1'; exit 0; fi\nexec '${launcher}' "$@"\n`,
  { mode: 0o755 },
);
fs.writeFileSync(path.join(tree, "share", "filler"), crypto.randomBytes(6 * 1024 * 1024));
const archive = path.join(release, "pandoc-3.12.1-linux-amd64.tar.gz");
execFileSync("tar", ["czf", archive, "-C", path.dirname(tree), "pandoc-3.12.1"]);
const licence = path.join(root, "sources", "3.12.1", "COPYING.md");
fs.writeFileSync(licence, "GNU GENERAL PUBLIC LICENSE\n");

const server = spawn("node", [path.join(pandocDir, "release-server.mjs"), "--cert", path.join(ca, "server.pem"),
  "--key", path.join(ca, "server.key"), "--root", root], { stdio: ["ignore", "pipe", "inherit"] });
const [first] = await once(server.stdout, "data");
const { port } = JSON.parse(first.toString().split("\n")[0]);
after(() => server.kill());

const asset = (file, prefix) => ({
  url: `https://127.0.0.1:${port}${prefix}/${path.relative(root, file)}`,
  sha256: crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex"),
  maxBytes: fs.statSync(file).size,
});
const record = path.join(scratch, "release.json");
fs.writeFileSync(record, JSON.stringify({ archive: asset(archive, "/slow/60"), licence: asset(licence, "") }));

const program = useProgram({
  env: {
    PATH: `${searchBin}:${process.env.PATH}`,
    VASK_CA_FILE: path.join(ca, "ca.pem"),
    VASK_PANDOC_RELEASE_FILE: record,
  },
});

const settings = '[role="dialog"][aria-label="Settings"]';
const row = `${settings} [data-row="pandoc"]`;
const pandocDialog = '[role="dialog"][aria-labelledby="pandoc-install-title"]';

// Opens Settings at Building, where the Pandoc row asks for the status afresh.
async function openBuilding(client) {
  await client.request("POST", client.sessionPath("/actions"), {
    actions: [{ type: "key", id: "keyboard", actions: [
      { type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "," },
      { type: "keyUp", value: "," }, { type: "keyUp", value: "\uE009" },
    ] }],
  });
  await client.waitFor(`return !!document.querySelector('${settings}');`);
  await client.execute(
    `[...document.querySelectorAll('${settings} button')].find((b) => b.textContent.trim() === "Building")?.click();`,
  );
  await client.waitFor(`return !!document.querySelector('${row}');`);
}

async function clickButton(client, scope, name) {
  const clicked = await client.execute(
    `const button = [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim() === arguments[1]);
     if (button) button.setAttribute("data-e2e", "target");
     return !!button;`,
    scope,
    name,
  );
  assert.equal(clicked.value, true, `no button ${name} in ${scope}`);
  await client.click(await client.find('[data-e2e="target"]'));
  await client.execute(`document.querySelector('[data-e2e="target"]')?.removeAttribute("data-e2e");`);
}

const rowText = (client, expected, timeout = 20000) =>
  client.waitFor(
    `const text = document.querySelector('${row}')?.textContent ?? "";
     return text.includes(${JSON.stringify(expected)}) && text;`,
    { timeout },
  );

test("Settings names the Pandoc 3 found on the search path", async () => {
  const { client } = program;
  fs.symlinkSync(launcher, path.join(searchBin, "pandoc"));
  await openBuilding(client);
  const text = await rowText(client, `in ${path.join(searchBin, "pandoc")}`);
  assert.match(text, /Pandoc 3\.\d+ in /);
  await client.execute(`document.querySelector('${settings}')?.dispatchEvent(new KeyboardEvent("keydown", {key: "Escape", bubbles: true}));`);
  await client.waitFor(`return !document.querySelector('${settings}');`);
});

test("without a Pandoc, the download is cancelled, then installed, then removed", async () => {
  const { client } = program;
  fs.rmSync(path.join(searchBin, "pandoc"), { force: true });
  await openBuilding(client);
  await rowText(client, "Not installed.");
  await clickButton(client, row, "Install...");
  await client.waitFor(`return document.querySelector('${pandocDialog} h2')?.textContent === "Download Pandoc";`);

  await clickButton(client, pandocDialog, "Download");
  await client.waitFor(`return !!document.querySelector('${pandocDialog} [role="progressbar"]');`);
  await clickButton(client, pandocDialog, "Cancel download");
  await client.waitFor(
    `return document.querySelector('${pandocDialog}')?.textContent.includes("Download cancelled. Vask kept nothing from it.");`,
  );

  await clickButton(client, pandocDialog, "Download");
  await client.waitFor(`return document.querySelector('${pandocDialog} h2')?.textContent === "Pandoc is ready";`, {
    timeout: 90000,
  });
  await clickButton(client, pandocDialog, "Done");
  await client.waitFor(`return !document.querySelector('${pandocDialog}');`);
  await rowText(client, "Pandoc 3.12.1, downloaded by Vask.");

  await clickButton(client, row, "Remove");
  await rowText(client, "Not installed.");
});
