import { test } from "node:test";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { invoke, useProgram } from "./harness.mjs";
import { CARDS, walk, writeProject } from "./look.mjs";

const scratch = fs.realpathSync(fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "look-")));
const dir = path.join(scratch, "paper");
writeProject(dir);
// The test Pandoc, so that the export dialog opens rather than offering the download.
const bin = path.join(scratch, "bin");
fs.mkdirSync(bin);
fs.symlinkSync(path.resolve("tests/pandoc/bin/pandoc"), path.join(bin, "pandoc"));

const program = useProgram({ env: { PATH: `${bin}:${process.env.PATH}` } });

test("every view a writer opens is styled, takes its clicks, and reads in the light theme", async () => {
  for (const draft of CARDS) await invoke(program.client, "research_create", { project: dir, draft });
  await walk(program.client, dir, "light");
});
