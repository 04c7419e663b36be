import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fixturePath } from "./fixtures/load";
import { readSynctexText, SynctexIndex } from "./synctex";

// Builds the column documents with pdflatex and checks the index against the synctex tool of
// the same TeX installation, point for point.

let folder = "";
const indexes = new Map<string, SynctexIndex>();

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "vask-synctex-"));
  const sources = fixturePath("sources/columns");
  for (const name of readdirSync(sources)) copyFileSync(join(sources, name), join(folder, name));
  for (const name of ["onecol", "twocol", "talk"]) {
    execFileSync("pdflatex", ["-synctex=1", "-interaction=nonstopmode", `${name}.tex`], { cwd: folder, stdio: "ignore" });
    const text = await readSynctexText(readFileSync(join(folder, `${name}.synctex.gz`)));
    const prefix = `${folder}/./`;
    indexes.set(name, new SynctexIndex(text, (path) => (path.startsWith(prefix) ? path.slice(prefix.length) : null)));
  }
});

afterAll(() => {
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const tool = (args: string[]): Record<string, string> => {
  const out = execFileSync("synctex", args, { cwd: folder, encoding: "utf8" });
  const fields: Record<string, string> = {};
  for (const line of out.split("\n")) {
    const colon = line.indexOf(":");
    if (colon > 0 && !(line.slice(0, colon) in fields)) fields[line.slice(0, colon)] = line.slice(colon + 1);
  }
  return fields;
};

// The centre of the tool's first box for a line, in points from the page's top left.
const toolCentre = (name: string, line: number) => {
  const f = tool(["view", "-i", `${line}:1:${name}.tex`, "-o", `${name}.pdf`]);
  if (f.Page === undefined) return null;
  const [h, v, w, height] = [f.h, f.v, f.W, f.H].map(Number) as [number, number, number, number];
  return { page: Number(f.Page), x: h + w / 2, y: v - height / 2 };
};
const toolLine = (name: string, page: number, x: number, y: number) =>
  Number(tool(["edit", "-o", `${page}:${x}:${y}:${name}.pdf`]).Line);

// Lines of prose: every line of the fixture that is neither a command nor blank.
const proseLines = (name: string) =>
  readFileSync(fixturePath(`sources/columns/${name}.tex`), "utf8")
    .split("\n")
    .flatMap((text, i) => (text.trim() !== "" && !text.startsWith("\\") ? [i + 1] : []));

describe("SynctexIndex against the synctex tool", () => {
  it.each(["onecol", "twocol"])("brings every line of %s back to itself through a box centre", (name) => {
    const index = indexes.get(name)!;
    const lines = proseLines(name);
    expect(lines.length).toBeGreaterThan(40);
    for (const line of lines) {
      const found = index.forward(`${name}.tex`, line);
      expect(found, `line ${line}`).not.toBeNull();
      const rect = found!.rects[0]!;
      const back = index.inverse(found!.page, rect.x + rect.width / 2, rect.y + rect.height / 2);
      expect(Math.abs(back!.line - line), `line ${line} came back as ${back?.line}`).toBeLessThanOrEqual(3);
    }
  });

  it.each(["onecol", "twocol"])("answers the tool's box centres of %s as the tool does", (name) => {
    const index = indexes.get(name)!;
    for (const line of proseLines(name)) {
      const centre = toolCentre(name, line)!;
      const expected = toolLine(name, centre.page, centre.x, centre.y);
      const seen = index.inverse(centre.page, centre.x, centre.y);
      expect(Math.abs(seen!.line - expected), `line ${line}: tool ${expected}, index ${seen?.line}`).toBeLessThanOrEqual(3);
    }
  });

  // A paragraph's number for each line; a blank line belongs to the paragraph it ends, as
  // pdfTeX records the end of a paragraph at that line.
  const paragraphs = (name: string) => {
    let paragraph = 0;
    return [0, ...readFileSync(fixturePath(`sources/columns/${name}.tex`), "utf8").split("\n").map((text) => (text.trim() === "" ? paragraph++ : paragraph))];
  };

  it("answers points between the lines and in the gap between the columns within the tool's paragraph", () => {
    const index = indexes.get("twocol")!;
    const paragraph = paragraphs("twocol");
    // Inside the columns' height: above them the tool answers the line that shipped the page.
    for (let y = 130; y <= 660; y += 11) {
      for (const x of [150, 250, 306, 400, 500]) {
        const expected = toolLine("twocol", 1, x, y);
        const seen = index.inverse(1, x, y)!;
        expect(paragraph[seen.line], `(${x}, ${y}): tool ${expected}, index ${seen.line}`).toBe(paragraph[expected]);
      }
    }
  });

  it("finds the frame of a line in the middle of a long beamer frame, as the tool does", () => {
    const index = indexes.get("talk")!;
    const middle = 20;
    const expected = toolCentre("talk", middle);
    const found = index.forward("talk.tex", middle);
    expect(found?.page).toBe(expected?.page ?? 1);
    expect(index.forward("talk.tex", 40)?.page).toBe(2);
  });
});
