import { afterEach, describe, expect, it, vi } from "vitest";
import {
  blockTextStorageKey,
  createBlocksHost,
  figureCandidates,
  isBlockText,
  resetBlockTextMemory,
  resolveIncludePath,
  revokeDelayMs,
  setBlockText,
  type ThumbnailDeps,
} from "./host";

afterEach(() => {
  localStorage.clear();
  resetBlockTextMemory();
});

describe("figure candidates", () => {
  it.each([
    ["figures/plot", "", ["figures/plot.pdf", "figures/plot.png", "figures/plot.jpg", "figures/plot.jpeg"]],
    ["figures/plot", "chapters/", ["chapters/figures/plot.pdf", "chapters/figures/plot.png", "chapters/figures/plot.jpg", "chapters/figures/plot.jpeg"]],
    ["././a.PNG", "", ["a.PNG"]],
    ["diagram.svg", "", []],
    ["old.eps", "", []],
    ["/abs/a.png", "", []],
    ["\\figdir/a.png", "", []],
    ["  ", "", []],
    [".hidden", "", [".hidden.pdf", ".hidden.png", ".hidden.jpg", ".hidden.jpeg"]],
  ])("%j under %j", (path, directory, expected) => expect(figureCandidates(path, directory)).toEqual(expected));

  it.each([
    ["chapters/intro", "main.tex", "chapters/intro.tex"],
    ["data.tikz", "main.tex", "data.tikz"],
    ["./a", "book/main.tex", "book/a.tex"],
  ])("include %j from %j is %j", (argument, root, expected) => expect(resolveIncludePath(argument, root)).toBe(expected));
});

describe("block text memory", () => {
  it.each([["not json"], ['{"a":1}'], ["42"]])("starts empty from %j and is overwritten on the next change", (stored) => {
    localStorage.setItem(blockTextStorageKey, stored);
    expect(isBlockText("/p::main.tex::equation::#0")).toBe(false);
    setBlockText("/p::k", true);
    expect(JSON.parse(localStorage.getItem(blockTextStorageKey)!)).toEqual(["/p::k"]);
  });

  it("keeps string entries of a stored array and keys them by project", () => {
    localStorage.setItem(blockTextStorageKey, JSON.stringify(["/p::a", 3, "/q::a"]));
    const host = createBlocksHost(() => "/p", () => "main.tex");
    expect(host.isText("a")).toBe(true);
    host.setText("a", false);
    expect(JSON.parse(localStorage.getItem(blockTextStorageKey)!)).toEqual(["/q::a"]);
  });
});

describe("thumbnails", () => {
  function deps(files: Record<string, string>) {
    const revoked: string[] = [];
    const timers: (() => void)[] = [];
    let n = 0;
    const value: ThumbnailDeps = {
      read: async (_project, path) => {
        if (!(path in files)) throw new Error("missing");
        return new TextEncoder().encode(files[path]!);
      },
      firstPage: async () => new Blob(["png"], { type: "image/png" }),
      createUrl: () => `blob:${++n}`,
      revokeUrl: (url) => revoked.push(url),
      later: (run, ms) => {
        expect(ms).toBe(revokeDelayMs);
        timers.push(run);
      },
    };
    return { value, revoked, timers };
  }

  it("tries candidates in order and gives null when none reads", async () => {
    const d = deps({ "figures/plot.jpg": "x" });
    const read = vi.spyOn(d.value, "read");
    const host = createBlocksHost(() => "/p", () => "main.tex", undefined, d.value);
    expect(await host.thumbnail("figures/plot")).toBe("blob:1");
    expect(read.mock.calls.map((call) => call[1])).toEqual(["figures/plot.pdf", "figures/plot.png", "figures/plot.jpg"]);
    expect(await host.thumbnail("missing")).toBeNull();
  });

  it("hands out a new URL each time and revokes the older one later, telling the widgets", async () => {
    const d = deps({ "a.png": "x" });
    const forgotten: string[] = [];
    const host = createBlocksHost(() => "/p", () => null, undefined, d.value, (url) => forgotten.push(url));
    expect(await host.thumbnail("a.png")).toBe("blob:1");
    expect(await host.thumbnail("a.png")).toBe("blob:2");
    expect(d.revoked).toEqual([]);
    d.timers.forEach((run) => run());
    expect(d.revoked).toEqual(["blob:1"]);
    expect(forgotten).toEqual(["blob:1"]);
  });
});
