// Adding packages to the preamble of the file being edited when it is the project's root: one
// change that loads every package not loaded yet, placed as the preamble editor places it.
import { addPackage, documentPreamble, minimalChange, parsePreamble, type Change } from "./preamble";

export function rootPreambleEdit(text: string, packages: readonly string[]): Change | null {
  const first = documentPreamble(text);
  if (!first) return null;
  let preamble = first;
  for (const name of packages) {
    if (preamble.packages.some((entry) => entry.name === name)) continue;
    preamble = parsePreamble(addPackage(preamble, name));
  }
  return minimalChange(first.source, preamble.source);
}
