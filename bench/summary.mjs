// Prints one table from a benchmark run's output: figure, target, measured, met or not.
// Benchmarks that judge their own figures print "summary: figure | target | measured | met";
// every other line naming a target is judged here from its last number before the target.
import fs from "node:fs";

const rows = [];
const unit = (name) => (!name ? "" : name === "x" ? "x" : ` ${name}`);
for (const line of fs.readFileSync(process.argv[2], "utf8").split("\n")) {
  if (line.startsWith("summary: ")) {
    rows.push(line.slice(9).split(" | "));
    continue;
  }
  const target = /\(?target\s+([a-z0-9 ]*?)\s*(<=|<)\s*([\d.]+)\s*([a-zA-Z%]*)\)?/.exec(line);
  if (!target) continue;
  // A target inside parentheses judges the figure before them, not another figure inside them.
  let before = line.slice(0, target.index);
  const open = before.lastIndexOf("(");
  if (open > before.lastIndexOf(")")) before = before.slice(0, open);
  const numbers = [...before.matchAll(/(\d[\d,]*(?:\.\d+)?)\s*(ms|MiB|KiB|s|%|x)?/g)];
  const last = numbers[numbers.length - 1];
  const figure = before.replace(/[,(\s]+$/, "");
  if (!last) {
    rows.push([figure, target[0].replace(/[()]/g, ""), "?", "?"]);
    continue;
  }
  const value = Number(last[1].replaceAll(",", ""));
  const limit = Number(target[3]);
  const met = target[2] === "<" ? value < limit : value <= limit;
  rows.push([figure, `${target[1] ? target[1] + " " : ""}${target[2]} ${target[3]}${unit(target[4])}`, `${last[1]}${unit(last[2])}`, met ? "met" : "NOT met"]);
}
const widths = [0, 1, 2, 3].map((i) => Math.max(...rows.map((r) => (r[i] ?? "").length), ["figure", "target", "measured", "met"][i].length));
const print = (r) => console.log(r.map((cell, i) => (cell ?? "").padEnd(widths[i])).join("  ").trimEnd());
console.log("");
print(["figure", "target", "measured", "met"]);
print(widths.map((w) => "-".repeat(w)));
for (const r of rows) print(r);
