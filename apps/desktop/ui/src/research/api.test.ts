import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../bridge/testing";
import { announceResearchChange } from "../app/windowBridge";

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell("research");
  vi.resetModules();
});

describe("researchApi", () => {
  it("uploads bytes as the body with URI-encoded headers, and sends no blank note", async () => {
    const { researchApi } = await import("./api");
    shell.handle("research_import", () => ({ id: "a" }));
    const bytes = new Uint8Array([1, 2]);
    await researchApi.importBytes("/home/me/Thesis ü", "Report 2024.PDF", bytes, "  ");
    await researchApi.importBytes("/p", "a.png", bytes, " why: 100% ");
    expect(shell.calls.map((c) => [c.args, c.headers])).toEqual([
      [bytes, { "x-vask-project": "%2Fhome%2Fme%2FThesis%20%C3%BC", "x-vask-name": "Report%202024.PDF" }],
      [bytes, { "x-vask-project": "%2Fp", "x-vask-name": "a.png", "x-vask-note": "why%3A%20100%25" }],
    ]);
  });

  it("sends a trimmed note or null with paths, and fetches without replacing by default", async () => {
    const { researchApi } = await import("./api");
    shell.handle("research_import_paths", () => ({ cards: [], failures: [] }));
    shell.handle("research_fetch", () => null);
    await researchApi.importPaths("/p", ["/a.pdf"], " ");
    await researchApi.importPaths("/p", ["/a.pdf"], " note ");
    await researchApi.fetch("/p", "a.md", "a", "https://a.org/");
    expect(shell.calls.map((c) => c.args)).toEqual([
      { project: "/p", paths: ["/a.pdf"], note: null },
      { project: "/p", paths: ["/a.pdf"], note: "note" },
      { project: "/p", path: "a.md", id: "a", url: "https://a.org/", replace: false },
    ]);
  });
});

describe("libraryPath", () => {
  it("asks once while an answer is pending or given, and again after a failure", async () => {
    const { libraryPath } = await import("./api");
    let fail = true;
    shell.handle("research_library_path", () => {
      if (fail) throw "Vask couldn't find your Documents folder.";
      return "/home/me/Documents/Vask Library";
    });
    const first = libraryPath();
    expect(libraryPath()).toBe(first);
    await expect(first).rejects.toBe("Vask couldn't find your Documents folder.");
    fail = false;
    await expect(libraryPath()).resolves.toBe("/home/me/Documents/Vask Library");
    await libraryPath();
    expect(shell.calls.filter((c) => c.name === "research_library_path")).toHaveLength(2);
  });
});

describe("announcing changes", () => {
  it("tells every window which space changed, from which window", async () => {
    announceResearchChange("/p")("layout");
    await Promise.resolve();
    expect(shell.emitted).toEqual([{ event: "research://changed", payload: { project: "/p", origin: "research", what: "layout" } }]);
  });
});
