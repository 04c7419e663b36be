import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { asReturningUser, invoke, useProgram } from "./harness.mjs";

// A TeX Live installation of the fixture's, first on the search path: its package database
// lists amsmath as installed and its repository copy offers vaskfixture.
const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "packages-"));
const bin = execFileSync(path.resolve("tests/fixtures/texlive/make-tree"), [path.join(scratch, "tree"), "http://127.0.0.1:9/"], {
  encoding: "utf8",
}).trim();

const program = useProgram({ env: { PATH: `${bin}:${process.env.PATH}` } });

test("the package catalogue comes from the installation's database", async () => {
  const answer = await invoke(program.client, "package_catalog", {});
  assert.equal(answer.ok, true, JSON.stringify(answer));
  const { source, packages } = answer.value;
  assert.equal(source, "texLive");
  const byName = new Map(packages.map((entry) => [entry.name, entry]));
  assert.equal(byName.get("amsmath")?.installed, true);
  assert.deepEqual(byName.get("amsmath")?.files, ["amsbsy", "amsmath", "amsopn", "amstext"]);
  assert.equal(byName.get("vaskfixture")?.installed, false);
});

test("Settings names the installation's bin folder", async () => {
  const { client } = program;
  // A very first start opens the guide project, and a key sent while it opens can be lost.
  await asReturningUser(client);
  await client.request("POST", client.sessionPath("/actions"), {
    actions: [{ type: "key", id: "keyboard", actions: [
      { type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "," },
      { type: "keyUp", value: "," }, { type: "keyUp", value: "\uE009" },
    ] }],
  });
  await client.waitFor(`return !!document.querySelector('[role="dialog"][aria-label="Settings"]');`);
  const building = await client.execute(
    `const button = [...document.querySelectorAll('[role="dialog"][aria-label="Settings"] button')]
       .find((candidate) => candidate.textContent.trim() === "Building");
     button?.setAttribute("data-e2e", "building");
     return !!button;`,
  );
  assert.equal(building.value, true);
  await client.click(await client.find('[data-e2e="building"]'));
  const hint = await client.waitFor(
    `const row = document.querySelector('[role="dialog"][aria-label="Settings"] [data-row="tex"]');
     return row && row.textContent.includes(${JSON.stringify(bin)}) && row.textContent;`,
    { timeout: 20000 },
  );
  assert.match(hint, /TeX Live in .*texlive\/2025\/bin\/x86_64-linux/);
});
