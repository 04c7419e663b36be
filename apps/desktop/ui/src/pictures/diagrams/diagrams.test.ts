import { describe, expect, it } from "vitest";
import { exportableSvg } from "./exportable";
import { exportDiagram, exportIfStale, type ExportDeps } from "./exportChain";
import { isProblem, renderDiagram } from "./render";
import { diagramTheme, themeStyle } from "./theme";

describe("exportableSvg", () => {
  it("resolves custom properties, keeps only a font's pixel size and sizes the root", () => {
    const svg =
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 400 300" width="100%" style="max-width:400px;--own:var(--pele-accent)">' +
      '<rect style="fill:var(--pele-surface);rx:4px;stroke:var(--own);--x:1" x="1"/>' +
      '<text style="font:600 14px Helvetica;text-transform:uppercase" fill="var(--missing, var(--pele-fg))">A</text>' +
      '<g style="--only:1"/><path stroke="var(--nowhere)"/></svg>';
    expect(exportableSvg(svg, diagramTheme)).toBe(
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 400 300" width="400" height="300" font-family="Helvetica, Arial, \'Segoe UI\', sans-serif">' +
        '<rect style="fill:#f4f3ef;stroke:#8f5c00" x="1" rx="4px"/>' +
        '<text style="font-size:14px" fill="#1d1d1b">A</text>' +
        '<g/><path stroke=""/></svg>',
    );
  });

  it("keeps a root font family and writes the theme as one style text", () => {
    expect(exportableSvg('<svg viewBox="0 0 1 1" font-family="Menlo"></svg>', diagramTheme)).toBe('<svg viewBox="0 0 1 1" font-family="Menlo" width="1" height="1"></svg>');
    expect(themeStyle.startsWith("--pele-bg:#ffffff;--pele-fg:#1d1d1b;")).toBe(true);
  });
});

describe("renderDiagram", () => {
  it.each([
    ["an empty source", "  \n", { line: null, message: "The diagram is empty." }],
    ["an arrow without a target", "flowchart LR\n  A -->", { line: 2, message: "Mermaid can't read this line. Check for a missing bracket, arrow or quote." }],
    ["an unknown type", "blargh\n  A", { message: "Mermaid doesn't know this diagram type. Start with a type such as flowchart or sequenceDiagram." }],
  ])("explains %s", async (_name, source, expected) => {
    const result = await renderDiagram(source);
    expect(isProblem(result)).toBe(true);
    expect(result).toMatchObject(expected);
  });

  it("draws plain labels that export without custom properties", async () => {
    const result = await renderDiagram("flowchart LR\n  A[Question] --> B{Measured?}\n  B -->|yes| C[Analyse]");
    if (isProblem(result)) throw new Error(result.message);
    expect(result.svg).not.toContain("foreignObject");
    const plain = exportableSvg(result.svg, diagramTheme);
    expect(plain).not.toMatch(/var\(|--[A-Za-z_]|color\(from|width="100%"/);
    expect(plain).toContain(`width="${result.width}"`);
  });
});

describe("export chain", () => {
  function fake(stale = true) {
    const written: string[] = [];
    const deps: ExportDeps = {
      render: async (text) => (text === "bad" ? { line: 1, column: 1, message: "x" } : { svg: `<svg viewBox="0 0 1 1">${text}</svg>`, width: 1, height: 1, type: "flowchart" }),
      exportPdf: async (_project, output, svg) => {
        await new Promise((resolve) => setTimeout(resolve, svg.includes("first") ? 20 : 0));
        written.push(`${output}:${/>(\w+)</.exec(svg)![1]}`);
      },
      stale: async () => stale,
    };
    return { deps, written };
  }

  it("exports two quick saves of one file in order, and nothing for a problem", async () => {
    const { deps, written } = fake();
    const results = await Promise.all([exportDiagram("/p", "d/a.mmd", "first", deps), exportDiagram("/p", "d/a.mmd", "bad", deps), exportDiagram("/p", "d/a.mmd", "second", deps)]);
    expect(results).toEqual([true, false, true]);
    expect(written).toEqual(["d/a.pdf:first", "d/a.pdf:second"]);
  });

  it("exports a source only when its PDF is stale, and a failing export doesn't stop the queue", async () => {
    const { deps, written } = fake(false);
    expect(await exportIfStale("/p", "a.mmd", "one", deps)).toBe(false);
    const failing = { ...deps, exportPdf: () => Promise.reject("disk full") };
    await expect(exportDiagram("/p", "a.mmd", "one", failing)).rejects.toBe("disk full");
    expect(await exportDiagram("/p", "a.mmd", "two", deps)).toBe(true);
    expect(written).toEqual(["a.pdf:two"]);
  });
});
