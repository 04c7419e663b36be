import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fixturePath } from "./fixtures/load";
import { readSynctexText, SynctexIndex } from "./synctex";

// Builds the column documents with pdflatex and checks the index against the synctex tool of
// the same TeX installation, point for point. Every word of their prose stands once in the
// sources, so a click on a word has a right answer: the line the word was written on.

let folder = "";
const indexes = new Map<string, SynctexIndex>();

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "vask-synctex-"));
  const sources = fixturePath("sources/columns");
  for (const name of readdirSync(sources)) copyFileSync(join(sources, name), join(folder, name));
  for (const name of ["onecol", "twocol", "talk", "boxed"]) {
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

// The file and line of every word that stands once in the fixture's sources.
const wordLines = (): Map<string, string> => {
  const where = new Map<string, string>();
  const twice = new Set<string>();
  for (const file of readdirSync(folder).filter((name) => name.endsWith(".tex"))) {
    readFileSync(join(folder, file), "utf8")
      .split("\n")
      .forEach((text, i) => {
        for (const word of text.toLowerCase().match(/[a-z]+/g) ?? []) {
          const at = `${file}:${i + 1}`;
          if (where.has(word) && where.get(word) !== at) twice.add(word);
          where.set(word, at);
        }
      });
  }
  for (const word of twice) where.delete(word);
  return where;
};

interface WordBox {
  page: number;
  x: number;
  y: number;
  /** Its source file and line, as "file:line", when the word stands once in the sources. */
  source: string | null;
}

// The centre of every word of the PDF, from pdftotext's boxes.
const wordBoxes = (name: string): WordBox[] => {
  const lines = wordLines();
  const html = execFileSync("pdftotext", ["-bbox", `${name}.pdf`, "-"], { cwd: folder, encoding: "utf8" });
  const boxes: WordBox[] = [];
  let page = 0;
  for (const row of html.split("\n")) {
    if (row.includes("<page ")) page++;
    const m = /xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</.exec(row);
    if (!m) continue;
    const [x0, y0, x1, y1] = m.slice(1, 5).map(Number) as [number, number, number, number];
    // A piece of a hyphenated word may spell another word.
    const letters = m[5]!.toLowerCase().match(/[a-z]+/g) ?? [];
    const word = letters.sort((a, b) => b.length - a.length)[0];
    const source = word !== undefined && !m[5]!.endsWith("-") ? (lines.get(word) ?? null) : null;
    const own = source !== null && (source.startsWith(`${name}.tex:`) || source.startsWith("example-"));
    boxes.push({ page, x: (x0 + x1) / 2, y: (y0 + y1) / 2, source: own ? source : null });
  }
  return boxes;
};

const toolSource = (name: string, page: number, x: number, y: number) => {
  const f = tool(["edit", "-o", `${page}:${x}:${y}:${name}.pdf`]);
  return `${f.Input?.slice(`${folder}/./`.length)}:${f.Line}`;
};

describe("SynctexIndex against the synctex tool", () => {
  // One column, two columns, and a manual's examples with each one's code listing beside its
  // picture: the line under a word, as often as the tool finds it or more.
  it.each(["onecol", "twocol", "boxed"])("answers a click on a word of %s with that word's line", (name) => {
    const index = indexes.get(name)!;
    const words = wordBoxes(name).filter((word) => word.source !== null);
    expect(words.length).toBeGreaterThan(300);
    let right = 0;
    let toolRight = 0;
    const missed: string[] = [];
    for (const word of words) {
      const found = index.inverse(word.page, word.x, word.y);
      const ours = found !== null && `${found.file}:${found.line}` === word.source;
      const theirs = toolSource(name, word.page, word.x, word.y) === word.source;
      if (ours) right++;
      if (theirs) toolRight++;
      // Where the tool finds the line, so do we; the labels of a picture are the exception.
      if (theirs && !ours && !word.source!.startsWith("example-"))
        missed.push(`${word.source} at ${word.page}:${word.x.toFixed(1)}:${word.y.toFixed(1)} answered ${found?.file}:${found?.line}`);
    }
    expect(missed).toEqual([]);
    expect(right).toBeGreaterThanOrEqual(toolRight);
  });

  it.each(["onecol", "twocol", "boxed"])("answers a click above the first line of each page of %s with that line", (name) => {
    const index = indexes.get(name)!;
    const words = wordBoxes(name);
    for (let page = 1; page <= index.pageCount; page++) {
      const top = words.filter((word) => word.page === page).sort((a, b) => a.y - b.y)[0]!;
      // The page's head line is empty; the line that shipped the page is recorded there.
      expect(index.inverse(page, top.x, 40.5), `page ${page}`).toEqual(index.inverse(page, top.x, top.y));
    }
  });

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
