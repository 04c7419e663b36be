// Idle memory: the program started as a returning user, on the welcome view with no project,
// against WebKitGTK's own browser on an empty page, each measured a few seconds after its page
// is up. Target: at most 1.5x the bare window.
import { setTimeout as sleep } from "node:timers/promises";
import { startDriver } from "../tests/e2e/webdriver.mjs";
import { memoryBelow } from "./process_memory.mjs";

const [binary] = process.argv.slice(2);
const ROUNDS = Number(process.env.VASK_MEMORY_ROUNDS ?? 3);
const SETTLE = 5000;
const { asReturningUser, waitForView } = await import("../tests/e2e/harness.mjs");

async function withDriver(run) {
  const { client, driver, stop } = await startDriver();
  try {
    return await run(client, driver);
  } finally {
    await stop();
  }
}

// The first start opens the guide; this one leaves the settings of a returning user behind.
await withDriver(async (client) => {
  await client.start(binary);
  await asReturningUser(client);
});

const program = () =>
  withDriver(async (client, driver) => {
    await client.start(binary);
    await waitForView(client, ["welcome"], "memory-idle");
    await sleep(SETTLE);
    return memoryBelow(driver.pid);
  });

const bare = () =>
  withDriver(async (client, driver) => {
    await client.start("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser");
    await client.request("POST", client.sessionPath("/url"), { url: "about:blank" });
    await sleep(SETTLE);
    return memoryBelow(driver.pid);
  });

const median = (xs) => [...xs].sort((a, b) => a - b)[(xs.length - 1) >> 1];
const ours = [];
const theirs = [];
for (let round = 0; round < ROUNDS; round++) {
  const a = await program();
  const b = await bare();
  ours.push(a);
  theirs.push(b);
  console.log(`memory: idle round ${round + 1}: program ${a.toFixed(0)} MiB (${a.parts}), bare window ${b.toFixed(0)} MiB (${b.parts})`);
}
const ratio = median(ours.map(Number)) / median(theirs.map(Number));
console.log(`memory: idle median program ${median(ours.map(Number)).toFixed(0)} MiB, bare window on an empty page ${median(theirs.map(Number)).toFixed(0)} MiB, ratio ${ratio.toFixed(2)}`);
console.log(`summary: memory idle / bare webview | <= 1.5x | ${ratio.toFixed(2)}x | ${ratio <= 1.5 ? "met" : "NOT met"}`);
