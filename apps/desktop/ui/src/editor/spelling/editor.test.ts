// Spell checking as the editor installs it: one service for every file, re-asked after the
// service changes, also for files that are not on screen.
import { afterEach, describe, expect, it, vi } from "vitest";
import { createEditor } from "../core/factory";
import type { EditorHandle } from "../core/types";
import type { SpellingService } from "./service";

Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

describe("spelling in the editor", () => {
  let editor: EditorHandle | null = null;
  afterEach(() => {
    editor?.destroy();
    editor = null;
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  it("checks again after refreshSpelling, in the shown file and in a cached one", async () => {
    vi.useFakeTimers();
    const asked: string[][] = [];
    let service: SpellingService | null = {
      check: async (words) => {
        asked.push([...words]);
        return new Set(words.filter((word) => word.startsWith("x")));
      },
      suggest: async () => [],
      add: () => undefined,
    };
    const parent = document.createElement("div");
    document.body.append(parent);
    editor = createEditor({ parent, mode: "source", onChange: () => undefined, onCursor: () => undefined, spelling: () => service });
    editor.open("a.tex", "alpha xbeta");
    await vi.advanceTimersByTimeAsync(300);
    expect(parent.querySelector(".cm-misspelled")?.textContent).toBe("xbeta");
    editor.open("b.tex", "gamma");
    await vi.advanceTimersByTimeAsync(300);
    expect(asked).toEqual([["alpha", "xbeta"], ["gamma"]]);

    service = null;
    editor.refreshSpelling();
    await vi.advanceTimersByTimeAsync(300);
    expect(parent.querySelector(".cm-misspelled")).toBeNull();

    service = { check: async (words) => (asked.push([...words]), new Set()), suggest: async () => [], add: () => undefined };
    editor.refreshSpelling();
    await vi.advanceTimersByTimeAsync(300);
    editor.open("a.tex", "");
    await vi.advanceTimersByTimeAsync(300);
    expect(asked.slice(2)).toEqual([["gamma"], ["alpha", "xbeta"]]);
    expect(parent.querySelector(".cm-misspelled")).toBeNull();
  });
});
