import { describe, expect, it } from "vitest";
import { fixtureBytes } from "./fixtures/load";
import { makeLogPathContext, resolveLogPath } from "./logPath";
import { readSynctexText, SynctexIndex } from "./synctex";

describe("SynctexIndex on a real pdflatex file", async () => {
  const text = await readSynctexText(fixtureBytes("synctex/nested.synctex.gz"));
  const context = makeLogPathContext("/tmp/vask-demo/sync", "/tmp/vask-demo/sync/.vask/shadow", "main.tex", []);
  const index = new SynctexIndex(text, (path) => resolveLogPath(path, context));

  it("keeps the project's inputs and every typeset page", () => {
    expect(index.inputs.get(1)).toBe("main.tex");
    expect(index.inputs.get(6)).toBe("chapters/one.tex");
    expect(index.inputs.get(7)).toBe("chapters/two.tex");
    expect(index.inputs.has(2)).toBe(false); // article.cls
    expect(index.pageCount).toBe(3);
  });

  // Expected figures are what `synctex view -i line:1:<file> -o main.pdf` printed for the same
  // build: the page, then per box h (left), v (bottom), W and H, in PDF points.
  it.each<[string, number, number, [number, number, number, number][]]>([
    ["main.tex", 4, 1, [[133.77, 158.52, 343.71, 8.86]]],
    ["main.tex", 5, 1, [[133.77, 158.52, 343.71, 8.86], [133.77, 170.48, 343.71, 8.86]]],
    ["main.tex", 8, 1, [[133.77, 192.45, 343.71, 6.92]]],
    ["main.tex", 13, 3, [[133.77, 556.56, 343.71, 8.86]]],
    ["chapters/one.tex", 22, 1, [[133.77, 488.26, 343.71, 8.86], [133.77, 500.21, 343.71, 8.86]]],
    ["chapters/one.tex", 40, 2, [[133.77, 160.61, 343.71, 8.86], [133.77, 172.57, 343.71, 8.86]]],
    ["chapters/one.tex", 60, 2, [[133.77, 399.72, 343.71, 8.86], [133.77, 411.67, 343.71, 8.86]]],
    ["chapters/two.tex", 2, 3, [[133.77, 155.09, 343.71, 8.86]]],
    ["chapters/two.tex", 60, 3, [[133.77, 501.79, 343.71, 8.86]]],
  ])("finds %s line %i where the synctex tool does", (file, line, page, boxes) => {
    const found = index.forward(file, line);
    expect(found?.page).toBe(page);
    const seen = found!.rects
      .map((r) => [r.x, r.y + r.height, r.width, r.height])
      .sort((a, b) => a[1]! - b[1]!);
    expect(seen).toHaveLength(boxes.length);
    seen.forEach((rect, i) => rect.forEach((value, j) => expect(value).toBeCloseTo(boxes[i]![j]!, 1)));
  });

  // Expected answers are those of `synctex edit -o page:x:y:main.pdf`.
  it.each<[number, number, number, string, number]>([
    [1, 200, 158, "main.tex", 4],
    [1, 300, 192, "main.tex", 8],
    [1, 480, 300, "chapters/one.tex", 7],
    [2, 150, 400, "chapters/one.tex", 60],
    [2, 134, 700, "chapters/two.tex", 4],
    [3, 200, 555, "main.tex", 13],
    [3, 400, 213, "chapters/two.tex", 12],
  ])("answers page %i at (%i, %i) as the synctex tool does", (page, x, y, file, line) => {
    expect(index.inverse(page, x, y)).toEqual({ file, line });
  });

  it("answers null for unknown files and pages", () => {
    expect(index.forward("chapters/three.tex", 1)).toBeNull();
    expect(index.inverse(4, 100, 100)).toBeNull();
  });

  it("reads the same index in slices of any size, pausing between them", async () => {
    for (const slice of [1, 97, 4096]) {
      let pauses = 0;
      const sliced = await SynctexIndex.build(text, (path) => resolveLogPath(path, context), async () => void pauses++, slice);
      expect(pauses).toBeGreaterThan(1);
      expect(sliced.inputs).toEqual(index.inputs);
      expect(sliced.pageCount).toBe(index.pageCount);
      for (const [file, line] of [["main.tex", 5], ["chapters/one.tex", 40], ["chapters/two.tex", 60]] as const)
        expect(sliced.forward(file, line)).toEqual(index.forward(file, line));
      for (const [page, x, y] of [[1, 480, 300], [2, 134, 700], [3, 400, 213]] as const) expect(sliced.inverse(page, x, y)).toEqual(index.inverse(page, x, y));
    }
  });

  it("takes the nearest recorded line however far, past the end of the file too", () => {
    expect(index.forward("main.tex", 500)).toEqual(index.forward("main.tex", 14));
  });
});

describe("SynctexIndex on a warm build", async () => {
  it("maps the body read from /dev/stdin to the main file", async () => {
    const text = await readSynctexText(fixtureBytes("synctex/warm.synctex.gz"));
    const context = makeLogPathContext("/tmp/vask-demo/warm", "/tmp/vask-demo/warm/.vask/shadow", "main.tex", [
      { path: "/dev/stdin", file: "main.tex" },
    ]);
    const index = new SynctexIndex(text, (path) => resolveLogPath(path, context));
    // Beside the sources, the outputs the engine read from its scratch folder count as the
    // build folder's.
    expect([...index.inputs.values()].filter((path) => !path.startsWith(".vask/build/"))).toEqual(["main.tex", "part.tex"]);
    expect(index.forward("main.tex", 3)?.page).toBe(1);
    expect(index.forward("part.tex", 1)?.page).toBe(1);
  });
});

describe("readSynctexText", () => {
  it("rejects bytes that are not gzip data", async () => {
    await expect(readSynctexText(new TextEncoder().encode("SyncTeX Version:1\n"))).rejects.toBeDefined();
  });
});

// Synthetic files in PDF points: with this unit one SyncTeX unit is one point.
const HEADER = "SyncTeX Version:1\nInput:1:/p/main.tex\nInput:2:/usr/share/texlive/x.sty\nUnit:65781.76\n";
const resolve = (path: string) => (path.startsWith("/p/") ? path.slice(3) : null);
const build = (body: string) => new SynctexIndex(HEADER + body, resolve);
// A box at v (its baseline) with height 10 and depth 2, holding marks of the given lines.
const line = (v: number, ...lines: number[]) =>
  `(1,${lines[0]}:100,${v}:300,10,2\n${lines.map((l, i) => `x1,${l}:${110 + 50 * i},${v}`).join("\n")}\n)\n`;
const page = (n: number, body: string) => `{${n}\n[1,1:0,0:500,800,0\n${body}]\n}${n}\n`;

describe("SynctexIndex look-ups", () => {
  it.each<[string, string, number, number | null, number[]]>([
    ["the line itself", page(1, line(100, 10)), 10, 1, [90]],
    ["the line below over the line above at equal distance", page(1, line(100, 7) + line(120, 13)), 10, 1, [110]],
    ["the nearer line above over a farther line below", page(1, line(100, 8) + line(120, 13)), 10, 1, [90]],
    ["the nearest line even nine away, the later at equal distance", page(1, line(100, 1) + line(120, 19)), 10, 1, [110]],
    ["the nearest line far above", page(1, line(100, 2) + line(120, 3)), 60, 1, [110]],
    ["the first page of a line typeset twice", page(1, line(100, 3)) + page(2, line(100, 10) + line(130, 10)) + page(5, line(100, 10)), 10, 2, [90, 120]],
  ])("forward takes %s", (_name, body, at, expectedPage, tops) => {
    const found = build(body).forward("main.tex", at);
    expect(found?.page ?? null).toBe(expectedPage);
    expect(found?.rects.map((r) => r.y) ?? []).toEqual(tops);
  });

  it("never matches an input of the TeX installation", () => {
    const index = build(page(1, "(2,10:100,100:300,10,2\n)\n" + line(200, 12)));
    expect(index.forward("main.tex", 10)?.rects.map((r) => r.y)).toEqual([190]);
    expect(index.inverse(1, 150, 95)).toEqual({ file: "main.tex", line: 12 });
  });

  it.each<[string, number, number, number]>([
    ["a point on the first line", 150, 95, 10],
    ["a point nearer the first line", 150, 105, 10],
    ["a point nearer the second line", 150, 110, 20],
    ["the middle between two lines", 150, 107, 10],
    ["a point below every line", 150, 400, 20],
  ])("inverse picks the box of %s", (_name, x, y, expected) => {
    // Box tops and bottoms: 90–102 and 112–124.
    expect(build(page(1, line(100, 10) + line(122, 20))).inverse(1, x, y)?.line).toBe(expected);
  });

  it.each<[string, number, number]>([
    ["the mark at or left of the point", 170, 11],
    ["the last of several marks at the same place", 210, 13],
    ["the first record of text when the point is left of all", 50, 11],
  ])("inverse takes %s", (_name, x, expected) => {
    const body = "(1,10:100,100:300,10,2\nx1,11:150,100\nx1,12:200,100\nx1,13:200,100\n)\n";
    expect(build(page(1, body)).inverse(1, x, 95)?.line).toBe(expected);
  });

  it("makes boxes only of outermost horizontal lists", () => {
    const body = [
      "(1,10:100,100:300,10,2",
      "(1,11:150,100:50,10,2", // directly inside: a mark of the outer box
      ")",
      "[1,12:200,100:50,40,0",
      "(1,13:200,130:50,10,2", // inside a vertical list: a box of its own
      ")",
      "]",
      ")",
    ].join("\n");
    const boxes = build(page(1, body + "\n")).boxes(1);
    expect(boxes.map((b) => b.marks.map((m) => m.line))).toEqual([[10, 11], [13]]);
  });

  it("leaves out pages without boxes", () => {
    const index = build(page(1, "") + page(2, line(100, 10)));
    expect(index.pageCount).toBe(1);
    expect(index.inverse(1, 100, 100)).toBeNull();
  });

  it("scales by unit and magnification, shifting by the offsets before scaling", () => {
    const text = "SyncTeX Version:1\nInput:1:/p/main.tex\nUnit:131563.52\nMagnification:2000\nX Offset:10\nY Offset:-4\n";
    const index = new SynctexIndex(text + page(1, "(1,3:90,14:100,6,2\n)\n"), resolve);
    // Each unit is 2 × 2 = 4 points.
    expect(index.forward("main.tex", 3)?.rects).toEqual([{ x: 400, y: 16, width: 400, height: 32 }]);
  });
});
