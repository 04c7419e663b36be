import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDiagramsHost, type DiagramsDeps } from "./host";
import { diagramSourceOf, rootDirOf, starterDiagram } from "./naming";

describe("diagram naming", () => {
  it.each([
    ["diagrams/flow.pdf", "diagrams/flow.mmd"],
    ["./diagrams/flow", "diagrams/flow.mmd"],
    ["  ././a/b/diagrams/flow.pdf ", "a/b/diagrams/flow.mmd"],
    ["diagrams/flow.v2.pdf", null],
    ["flow.pdf", null],
    ["diagrams/sub/flow.pdf", null],
    ["diagrams/fl{ow}.pdf", null],
    ["a//diagrams/flow", null],
    ["diagrams/.pdf", null],
  ])("%s names %s", (graphic, source) => expect(diagramSourceOf(graphic)).toBe(source));

  it.each([
    [null, ""],
    ["main.tex", ""],
    ["paper/main.tex", "paper/"],
  ])("the main file %s has the folder %s", (root, folder) => expect(rootDirOf(root)).toBe(folder));
});

describe("diagrams host", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function harness(overrides: Partial<DiagramsDeps> = {}, root: string | null = "paper/main.tex") {
    const calls: string[] = [];
    const changed = vi.fn();
    const deps: DiagramsDeps = {
      staleSources: async () => [],
      readText: async (_p, path) => `text of ${path}`,
      create: async (_p, source, contents) => {
        calls.push(`create ${source} ${contents === starterDiagram}`);
        return { source: source.replace("diagram.mmd", "diagram-2.mmd") };
      },
      exportDiagram: async (_p, path) => {
        calls.push(`export ${path}`);
        return true;
      },
      later: (run, ms) => void setTimeout(run, ms),
      ...overrides,
    };
    const mounters = { tikz: () => ({ update() {}, destroy() {} }), mermaid: () => ({ update() {}, destroy() {} }) };
    const host = createDiagramsHost({ project: () => "/p", root: () => root, rootText: () => null, changed }, mounters, deps);
    return { host, calls, changed };
  }

  it("creates the file under the main file's folder and answers the name actually used", async () => {
    const { host, calls, changed } = harness();
    const pending = host.createMermaid("diagrams/diagram.pdf");
    const files = host.files()!;
    expect(files.rootDir).toBe("paper/");
    let waited = false;
    void files.pending("paper/diagrams/diagram.mmd").then(() => (waited = true));
    expect(await pending).toBe("diagrams/diagram-2.pdf");
    expect(waited).toBe(true);
    expect(calls).toEqual(["create paper/diagrams/diagram.mmd true", "export paper/diagrams/diagram-2.mmd"]);
    expect(changed).toHaveBeenCalledTimes(1);
    expect(await host.createMermaid("diagrams/flow")).toBe("diagrams/flow");
  });

  it.each([
    ["a graphic that names no diagram", "figs/photo.pdf", {}],
    ["a refused creation", "diagrams/x.pdf", { create: () => Promise.reject("x.mmd: no free file name") }],
  ])("answers null for %s", async (_name, graphic, overrides) => {
    const { host, changed } = harness(overrides as Partial<DiagramsDeps>);
    expect(await host.createMermaid(graphic)).toBeNull();
    expect(changed).not.toHaveBeenCalled();
  });

  it("ignores a failed export of the starter", async () => {
    const { host } = harness({ exportDiagram: () => Promise.reject("no") });
    expect(await host.createMermaid("diagrams/diagram.pdf")).toBe("diagrams/diagram-2.pdf");
  });

  it("re-exports stale sources once it starts and reports a change only when one exported", async () => {
    const read: string[] = [];
    const first = harness({
      staleSources: async () => ["a.mmd", "gone.mmd", "b.mmd"],
      readText: async (_p, path) => {
        if (path === "gone.mmd") throw "missing";
        read.push(path);
        return "x";
      },
      exportDiagram: async (_p, path) => path === "b.mmd",
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(read).toEqual(["a.mmd", "b.mmd"]);
    expect(first.changed).toHaveBeenCalledTimes(1);
    const second = harness({ staleSources: () => Promise.reject("no project") });
    await vi.advanceTimersByTimeAsync(0);
    expect(second.changed).not.toHaveBeenCalled();
  });
});
