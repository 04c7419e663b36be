import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { setTimeout as sleep } from "node:timers/promises";
import { invoke, programProcesses, useProgram } from "./harness.mjs";
import { parentOf } from "./webdriver.mjs";

const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "quit-"));
const project = path.join(scratch, "paper");
fs.mkdirSync(project);
fs.writeFileSync(path.join(project, "main.tex"), "\\documentclass{article}\n\\usepackage{tikz}\n\\begin{document}\nText\n\\end{document}\n");

// A process is told apart from a later one with the same id by its start time.
function identity(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return { pid, state: fields[0], started: fields[19], name: fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim() };
  } catch {
    return null;
  }
}
const commandLine = (pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
  } catch {
    return [];
  }
};
const running = (known) => {
  const now = identity(known.pid);
  return now !== null && now.started === known.started && now.state !== "Z";
};

describe("quitting", () => {
  const program = useProgram();

  test("ends every child the program started, a looping picture's engine and the language server among them", async () => {
    const { client } = program;
    const started = await invoke(client, "language_server_start", { project: fs.realpathSync(project) });
    assert.ok(started.ok, JSON.stringify(started));
    // Never answers: the engine loops until something ends it.
    await client.execute(
      `const [request] = arguments;
       window.__VASK_SHELL__.invoke("snippet_render", { request }).catch(() => {});
       return null;`,
      { project, root: "main.tex", engine: "pdflatex", slot: "loop", preamble: null, body: "\\def\\y{\\y}\\y" },
    );
    // The picture's own engine, not the build of the guide a first start writes, which starts
    // sooner and ends by itself.
    const engine = (list) => list.find((known) => /^(pdf|)tex$|^pdflatex$/.test(known.name) && commandLine(known.pid).includes("-jobname=snippet"));
    const children = () => programProcesses(program).map(identity).filter((known) => known && !known.name.startsWith("WebKit"));
    let before = [];
    for (let i = 0; i < 600 && !(engine(before) && before.some((known) => known.name === "texlab")); i++) {
      await sleep(100);
      before = children();
    }
    assert.ok(engine(before), `no picture engine among the program's children: ${JSON.stringify(before)}`);
    assert.ok(before.some((known) => known.name === "texlab"), JSON.stringify(before));
    // The engine loops: it is still there later, and everything running then is counted.
    await sleep(1000);
    const now = children();
    assert.ok(engine(now) && running(engine(before)), `the picture engine ended by itself: ${JSON.stringify(now)}`);
    const listed = [...before.filter(running), ...now.filter((known) => !before.some((old) => old.pid === known.pid))];

    const vask = listed.find((known) => parentOf(known.pid) === program.driver.pid);
    await client.execute(`window.__VASK_SHELL__.invoke("quit_app", {}).catch(() => {}); return null;`).catch(() => {});
    for (let i = 0; i < 300 && running(vask); i++) await sleep(100);
    assert.ok(!running(vask), "the program did not end");
    // Orphans go to another parent once the program is gone; the list taken before still names them.
    let left = listed.filter(running);
    for (let i = 0; i < 50 && left.length; i++) {
      await sleep(100);
      left = listed.filter(running);
    }
    assert.deepEqual(left, [], `still running after quit: ${JSON.stringify(left)}`);
  });
});
