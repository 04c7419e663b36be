// The benchmark summary reads each figure in its target's unit and keeps failed benchmarks.
import assert from "node:assert/strict";
import { test } from "node:test";
import { summaryRows } from "../../bench/summary.mjs";

test("reads each figure from its own line and unit", () => {
  const cases = [
    // A count printed after the time is not the time.
    ["spell: worker check of 50,000 words 412 ms, 5582 misspelled (target < 500 ms)", "412 ms", "met"],
    ["submission: peak memory 52.1 MB, 2.10x the package (target <= 2.5x)", "2.10x", "met"],
    ["limits: answer 2.52 s after the time limit (target <= 2 s: missed)", "2.52 s", "NOT met"],
    ["ratio warm edit / plain:          0.84 (target at most 0.7)", "0.84", "NOT met"],
    ["save 2000 files / 150 MB: 1.234 s vs cp -r 1.000 s, ratio 1.23 (target <= 1.5)", "1.23", "met"],
    ["tlpdb: catalogue holds 2.10 MB, 10.1 % of the file (target <= 25 %: met)", "10.1 %", "met"],
    // The target names its figure: the maximum printed after the p95 is not it.
    ["lsp completion: p50 3.66 ms, p95 12.27 ms, max 23.04 ms (target p95 < 20 ms)", "12.27 ms", "met"],
    // The benchmark's own verdict on a ratio printed after the target.
    ["board: wheel panning, frame p50 16.4 ms, p95 25.8 ms (target <= 1.15x the bare floor's, met), max 66.6 ms; bare floor p95 25.9 ms, 1.00x", "25.8 ms", "met"],
    ["capture: press p95 1258 ms over 20 presses (target < 300 ms) NOT met; floor p95 29 ms", "1258 ms", "NOT met"],
  ];
  for (const [line, measured, verdict] of cases) {
    const [row] = summaryRows(line);
    assert.deepEqual([row[2], row[3]], [measured, verdict], line);
  }
});

test("keeps a benchmark's own rows and marks the failed benchmarks", () => {
  const rows = summaryRows("summary: push / plain | <= 2 | 1.40 | met\nnot a figure\nbench failed: capture (exit 1)\n");
  assert.deepEqual(rows, [
    ["push / plain", "<= 2", "1.40", "met"],
    ["capture (benchmark)", "runs to its end", "exit 1", "FAILED"],
  ]);
});
