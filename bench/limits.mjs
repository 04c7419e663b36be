// Builds a document whose \message loop never ends with the real program and follows the
// resident memory of the program and its web processes from idle through the build to the
// answer. Targets: peak at most 1.5 × idle + 64 MiB; the answer within 2 s of the time limit.
import fs from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { startDriver } from "../tests/e2e/webdriver.mjs";

const [binary, project] = process.argv.slice(2);
const timeLimitMs = 180000;
fs.mkdirSync(project, { recursive: true });
fs.writeFileSync(
  path.join(project, "main.tex"),
  "\\documentclass{article}\n\\begin{document}\n" +
    "\\loop\\message{\\romannumeral 100000 0 and so on and so forth}\\iftrue\\repeat\n\\end{document}\n",
);

const kib = (pid, field) => {
  try {
    const match = new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
};
const parentOf = (pid) => {
  try {
    return Number(/^PPid:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))[1]);
  } catch {
    return 0;
  }
};
const processes = () => fs.readdirSync("/proc").filter((entry) => /^\d+$/.test(entry)).map(Number);
// The program of this build and the processes it started (web, network, TeX ...).
function programProcesses(program) {
  const all = processes();
  const family = new Set([program]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const pid of all)
      if (!family.has(pid) && family.has(parentOf(pid))) {
        family.add(pid);
        grew = true;
      }
  }
  return [...family];
}
// Resident memory of the program and its web processes (TeX children are not the program's).
function resident(program) {
  let total = kib(program, "VmRSS");
  for (const pid of programProcesses(program)) {
    if (pid === program) continue;
    let name = "";
    try {
      name = fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
    } catch {}
    if (name.startsWith("WebKit")) total += kib(pid, "VmRSS");
  }
  return total;
}
async function peakOver(ms, program, until) {
  let peak = 0;
  const end = Date.now() + ms;
  while (Date.now() < end && !(until && (await until()))) {
    peak = Math.max(peak, resident(program));
    await sleep(100);
  }
  return peak;
}

const { client, stop } = await startDriver();
try {
  await client.start(binary);
  await client.waitFor("return !!window.__VASK_SHELL__ && document.readyState === 'complete';");
  const program = processes().find((pid) => {
    try {
      return fs.readlinkSync(`/proc/${pid}/exe`) === binary;
    } catch {
      return false;
    }
  });
  if (!program) throw new Error("the program's process wasn't found");
  await sleep(2000);
  const idle = await peakOver(5000, program);

  await client.execute(
    `const [project] = arguments;
     window.__build = { began: Date.now() };
     window.__VASK_SHELL__.invoke("compile", { request: { project, root: "main.tex", engine: "pdflatex", overlays: [] } })
       .then((result) => Object.assign(window.__build, { answered: Date.now(), status: result.status, logCut: result.logCut,
                                                         logLength: result.log.length, durationMs: result.durationMs }),
             (error) => Object.assign(window.__build, { answered: Date.now(), error: String(error) }));`,
    project,
  );
  let build = null;
  const peak = await peakOver(timeLimitMs + 60000, program, async () => {
    build = (await client.execute("return window.__build;")).value;
    return build.answered !== undefined;
  });
  const after = await peakOver(2000, program);
  if (!build?.answered) throw new Error("no answer within a minute after the time limit");
  if (build.error) throw new Error(`compile failed: ${build.error}`);
  const log = fs.statSync(path.join(project, ".vask", "build", "main.log")).size;
  const top = Math.max(peak, after);
  const limit = 1.5 * idle + 64 * 1024;
  const late = (build.answered - build.began - timeLimitMs) / 1000;
  console.log(`limits: runaway log ${(log / 2 ** 20).toFixed(0)} MiB on disk, ${(build.logLength / 2 ** 20).toFixed(1)} MiB answered (cut: ${build.logCut}), status ${build.status}`);
  console.log(`limits: resident idle ${(idle / 1024).toFixed(0)} MiB, peak while building and answering ${(top / 1024).toFixed(0)} MiB, ratio ${(top / idle).toFixed(2)} (target <= 1.5 x idle + 64 MiB = ${(limit / 1024).toFixed(0)} MiB: ${top <= limit ? "met" : "missed"})`);
  console.log(`limits: program's own peak (VmHWM) ${(kib(program, "VmHWM") / 1024).toFixed(0)} MiB`);
  console.log(`limits: answer ${late.toFixed(2)} s after the time limit (target <= 2 s: ${late <= 2 ? "met" : "missed"})`);
} finally {
  await stop();
}
