// An entry's preamble lines: its packages as \usepackage lines, options in brackets, then
// its setup lines.
import type { CheatEntry } from "./entries";

export function preambleLinesOf(entry: Pick<CheatEntry, "packages" | "setup">): string {
  const packages = entry.packages.map((pkg) => `\\usepackage${pkg.options ? `[${pkg.options}]` : ""}{${pkg.name}}`);
  const setup = (entry.setup ?? "").split("\n").filter((line) => line.trim());
  return [...packages, ...setup].join("\n");
}
