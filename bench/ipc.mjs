// Measures the command channel from inside the page: the round trip of a quick command and
// the time to receive a 16 MiB byte answer. Targets: median round trip under 1 ms, 16 MiB in
// under 100 ms, and within 1.15x of a bare custom-scheme handler's answer of the same size.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startDriver } from "../tests/e2e/webdriver.mjs";
import { asReturningUser } from "../tests/e2e/harness.mjs";

const [binary, bare] = process.argv.slice(2);
const project = fs.mkdtempSync(path.join(os.tmpdir(), "vask-ipc-"));
fs.writeFileSync(path.join(project, "big.pdf"), Buffer.alloc(16 * 1024 * 1024, 7));

const { client, stop } = await startDriver();
try {
  await client.start(binary);
  await client.waitFor("return !!window.__VASK_SHELL__ && document.readyState === 'complete';");
  // A first start opens and builds a guide project; the channel is timed from the idle welcome
  // view, as the floor's window is idle.
  await asReturningUser(client);
  const result = await client.execute(
    `const [project] = arguments;
     const shell = window.__VASK_SHELL__;
     for (let i = 0; i < 50; i++) await shell.invoke("startup_project");
     // The page's clock is coarse, so each sample times a batch of 20 calls.
     const trips = [];
     for (let i = 0; i < 50; i++) {
       const start = performance.now();
       for (let k = 0; k < 20; k++) await shell.invoke("startup_project");
       trips.push((performance.now() - start) / 20);
     }
     trips.sort((a, b) => a - b);
     const reads = [];
     let size = 0;
     // Sampled as the floor is: nine reads, the first two not counted.
     for (let i = 0; i < 9; i++) {
       const start = performance.now();
       const bytes = await shell.invoke("files_read", { project, path: "big.pdf" });
       if (i >= 2) reads.push(performance.now() - start);
       size = bytes.byteLength;
     }
     reads.sort((a, b) => a - b);
     return { trip: trips[trips.length >> 1], p99: trips[Math.floor(trips.length * 0.99)], read: reads[reads.length >> 1], size };`,
    project,
  );
  if (!result.ok) throw new Error(JSON.stringify(result.error));
  const { trip, p99, read, size } = result.value;
  console.log(`ipc: quick round trip median ${trip.toFixed(3)} ms (slowest batch ${p99.toFixed(3)} ms, target < 1 ms)`);
  console.log(`ipc: ${(size / 1048576).toFixed(0)} MiB byte answer median ${read.toFixed(1)} ms (target < 100 ms)`);
  // The floor: the same bytes from a handler that only answers them, in a bare window.
  const floor = Number(execFileSync(bare, { encoding: "utf8", timeout: 300000 }).trim());
  if (!Number.isFinite(floor)) throw new Error("the bare scheme gave no figure");
  const ratio = read / floor;
  console.log(`ipc: the same from a bare custom-scheme handler median ${floor.toFixed(1)} ms; ratio ${ratio.toFixed(2)} (target <= 1.15)`);
} finally {
  await stop();
  fs.rmSync(project, { recursive: true, force: true });
}
