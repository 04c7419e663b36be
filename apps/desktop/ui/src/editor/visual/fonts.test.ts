import { describe, expect, it, vi } from "vitest";

// Fresh module per case: the fonts are asked for once per page.
const fresh = async () => {
  vi.resetModules();
  return import("./fonts");
};

describe("formula fonts", () => {
  it("are asked for once, when idle, however many editors set up the layers", async () => {
    const { formulaFonts, preloadFormulaFonts } = await fresh();
    const load = vi.fn((_font: string) => Promise.reject(new Error("offline")));
    const idle: (() => void)[] = [];
    for (let editor = 0; editor < 3; editor++) preloadFormulaFonts({ load } as never, (run) => idle.push(run));
    expect(load).not.toHaveBeenCalled();
    expect(idle).toHaveLength(1);
    idle[0]!();
    expect(load.mock.calls.map(([font]) => font)).toEqual(formulaFonts);
    // A font that fails to load is left to the browser's fallback, not thrown.
    await new Promise((resolve) => setTimeout(resolve, 0));
  });

  it("leave a page without a font set alone", async () => {
    const { preloadFormulaFonts } = await fresh();
    const later = vi.fn();
    expect(() => preloadFormulaFonts(undefined, later)).not.toThrow();
    expect(later).not.toHaveBeenCalled();
  });
});
