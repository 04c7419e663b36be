// Prints one table from a benchmark run's output: figure, target, measured, met or not.
// Benchmarks that judge their own figures print "summary: figure | target | measured | met";
// every other line naming a target is judged here from the last number before the target that
// has the target's unit (a count beside a time is not the time). A benchmark that failed is a
// row of its own.
import fs from "node:fs";
import { fileURLToPath } from "node:url";

const unit = (name) => (!name ? "" : name === "x" ? "x" : ` ${name}`);

// The rows of a run's output: [figure, target, measured, verdict].
export function summaryRows(output) {
  const rows = [];
  for (const line of output.split("\n")) rows.push(...lineRows(line));
  return rows;
}

function lineRows(line) {
  const rows = [];
  const failed = /^bench failed: (\S+) \((.*)\)$/.exec(line);
  if (failed) return [[`${failed[1]} (benchmark)`, "runs to its end", failed[2], "FAILED"]];
  if (line.startsWith("summary: ")) return [line.slice(9).split(" | ")];
  const target = /\(?target\s+([a-z0-9 ]*?)\s*(<=|<|at most)\s*([\d.]+)\s*([a-zA-Z%]*)\)?/.exec(line);
  if (!target) return rows;
  // A target inside parentheses judges the figure before them, not another figure inside them.
  let before = line.slice(0, target.index);
  const open = before.lastIndexOf("(");
  if (open > before.lastIndexOf(")")) before = before.slice(0, open);
  const numbers = [...before.matchAll(/(\d[\d,]*(?:\.\d+)?)\s*(ms|MiB|KiB|MB|s|%|x)?(?![a-zA-Z])/g)];
  const wanted = target[4] || undefined;
  const inUnit = wanted ? numbers.filter((n) => n[2] === wanted) : numbers;
  // A target that names its figure ("p95 < 20 ms") judges the number so named, not a maximum
  // printed after it.
  const named = target[1] ? inUnit.filter((n) => new RegExp(`\\b${target[1]}\\s*$`).test(before.slice(0, n.index))) : [];
  const last = named.at(-1) ?? inUnit.at(-1) ?? numbers.at(-1);
  const figure = before.replace(/[,(\s]+$/, "");
  if (!last) return [[figure, target[0].replace(/[()]/g, ""), "?", "?"]];
  const value = Number(last[1].replaceAll(",", ""));
  const limit = Number(target[3]);
  // A benchmark that judged the figure itself ("target <= 1.15x the floor's, met") is believed:
  // its figure may be one this reading can't pick.
  const judged = /^[^()]*?\b(NOT met|met|missed)\b/.exec(line.slice(target.index + target[0].length).replace(/\).*/, ""));
  const met = judged ? judged[1] === "met" : target[2] === "<" ? value < limit : value <= limit;
  const relation = target[2] === "at most" ? "<=" : target[2];
  rows.push([figure, `${target[1] ? target[1] + " " : ""}${relation} ${target[3]}${unit(target[4])}`, `${last[1]}${unit(last[2])}`, met ? "met" : "NOT met"]);
  return rows;
}

function printTable(rows) {
  const widths = [0, 1, 2, 3].map((i) => Math.max(...rows.map((r) => (r[i] ?? "").length), ["figure", "target", "measured", "met"][i].length));
  const print = (r) => console.log(r.map((cell, i) => (cell ?? "").padEnd(widths[i])).join("  ").trimEnd());
  console.log("");
  print(["figure", "target", "measured", "met"]);
  print(widths.map((w) => "-".repeat(w)));
  for (const r of rows) print(r);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) printTable(summaryRows(fs.readFileSync(process.argv[2], "utf8")));
