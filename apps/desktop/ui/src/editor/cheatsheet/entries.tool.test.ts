import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, describe, expect, it } from "vitest";
import { cheatSheetEntries, type CheatEntry } from "./entries";
import { preambleLinesOf } from "./preambleText";

// Typesets every command and recipe entry in a document of its own with the installed
// pdflatex: its packages and setup in the preamble, its code as the body.

const run = promisify(execFile);
const folder = mkdtempSync(join(tmpdir(), "vask-cheatsheet-"));
// Files the \input and \include examples name.
mkdirSync(join(folder, "chapters"));
mkdirSync(join(folder, "sections"));
writeFileSync(join(folder, "chapters/intro.tex"), "Introduction.\n");
writeFileSync(join(folder, "sections/method.tex"), "Method.\n");

afterAll(() => rmSync(folder, { recursive: true, force: true }));

function documentFor(entry: CheatEntry): string {
  const documentClass = /\\(?:chapter|frontmatter)\b/.test(entry.code) ? "book" : "article";
  return [`\\documentclass{${documentClass}}`, preambleLinesOf(entry), "\\begin{document}", entry.code, "\\end{document}", ""].join("\n");
}

async function typeset(entry: CheatEntry): Promise<string | null> {
  const name = entry.id.replace(/[^a-z0-9-]/g, "_");
  writeFileSync(join(folder, `${name}.tex`), documentFor(entry));
  try {
    await run("pdflatex", ["-interaction=nonstopmode", "-halt-on-error", `${name}.tex`], { cwd: folder, timeout: 60_000 });
    return null;
  } catch (error) {
    const out = String((error as { stdout?: string }).stdout ?? error);
    return `${entry.id}: ${out.split("\n").filter((line) => line.startsWith("!") || line.startsWith("l.")).join(" ")}`;
  }
}

describe("the cheat sheet's code", () => {
  it("typesets for every command and recipe with its packages and setup", async () => {
    const queue = cheatSheetEntries.filter((entry) => entry.kind === "command" || entry.kind === "recipe");
    const failures: string[] = [];
    const worker = async () => {
      for (let entry = queue.shift(); entry; entry = queue.shift()) {
        const failure = await typeset(entry);
        if (failure) failures.push(failure);
      }
    };
    await Promise.all(Array.from({ length: 4 }, worker));
    expect(failures).toEqual([]);
  }, 600_000);
});
