import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chooseEngine, type TexEngine } from "./engine";
import { fixturePath, fixtureText } from "./fixtures/load";

// Builds documents that need XeTeX with each engine of the installed TeX Live: the engine the
// choice answers must be the one that builds them.

let folder = "";
beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), "vask-engine-"));
});
afterAll(() => {
  if (folder) rmSync(folder, { recursive: true, force: true });
});

function builds(name: string, engine: TexEngine): boolean {
  const job = `${name}-${engine}`;
  copyFileSync(fixturePath(`sources/xetex/${name}.tex`), join(folder, `${job}.tex`));
  try {
    execFileSync(engine, ["-interaction=nonstopmode", "-halt-on-error", "-no-shell-escape", `${job}.tex`], {
      cwd: folder,
      stdio: "ignore",
    });
  } catch {
    return false;
  }
  return existsSync(join(folder, `${job}.pdf`));
}

describe("chooseEngine with the installed TeX Live", () => {
  it.each(["colours", "linebreak"])("chooses the only engine that builds %s", (name) => {
    const engines: TexEngine[] = ["pdflatex", "xelatex", "lualatex"];
    const building = engines.filter((engine) => builds(name, engine));
    expect(building).toEqual(["xelatex"]);
    expect(chooseEngine(fixtureText(`sources/xetex/${name}.tex`))).toBe("xelatex");
  }, 600_000);
});
