import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { level, readStoredZoom, thumbnailScale, scaleFor, storedZoomText, zoomEqual, zoomInFrom, zoomKey, zoomOutFrom, ZoomPersister, type PreviewZoom } from "./zoom";

const a4 = { width: 595, height: 842 };

describe("zoom scale", () => {
  it.each([
    ["a level is its own scale", { kind: "level", scale: 1.5 }, [a4], 800, 600, 1.5],
    ["fit width uses the widest page less the margins", { kind: "fit-width" }, [a4, { width: 400, height: 300 }], 643, 600, 1],
    ["fit width stays within 0.25 and 2", { kind: "fit-width" }, [{ width: 100, height: 100 }], 2000, 600, 2],
    ["fit page is limited by the height of a tall page", { kind: "fit-page" }, [a4], 1000, 890, 1],
    ["fit page is limited by the width of a landscape page", { kind: "fit-page" }, [{ width: 842, height: 595 }], 890, 2000, 1],
    ["fit page never goes below 0.25", { kind: "fit-page" }, [a4], 1000, 60, 0.25],
  ] as [string, PreviewZoom, { width: number; height: number }[], number, number, number][])(
    "%s",
    (_name, zoom, pages, width, height, expected) => {
      expect(scaleFor(zoom, pages, width, height)).toBeCloseTo(expected, 5);
    },
  );

  it.each([
    [0.99, 1, 0.9],
    [0.996, 1.1, 0.9],
    [1.004, 1.1, 0.9],
    [0.4, 0.5, 0.5],
    [4, 4, 3],
    [3.5, 4, 3],
  ])("from %f zooms in to %f and out to %f", (scale, into, out) => {
    expect(zoomInFrom(scale)).toBe(into);
    expect(zoomOutFrom(scale)).toBe(out);
  });

  it("clamps levels to 0.5 and 4 and compares them within 0.005", () => {
    expect(level(0.3)).toEqual({ kind: "level", scale: 0.5 });
    expect(level(7)).toEqual({ kind: "level", scale: 4 });
    expect(zoomEqual(level(1.3), level(1.304))).toBe(true);
    expect(zoomEqual(level(1.3), level(1.306))).toBe(false);
    expect(zoomEqual({ kind: "fit-page" }, { kind: "fit-width" })).toBe(false);
  });
});

function memoryStorage(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return {
    values,
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
    removeItem: (key: string) => void values.delete(key),
  };
}

describe("thumbnail scale", () => {
  it.each([
    [200, 720, 3],
    [2000, 720, 0.5],
    [595, 595, 1],
  ])("a page %i points wide at %i px gets scale %f", (pageWidth, width, scale) => {
    expect(thumbnailScale(pageWidth, width)).toBe(scale);
  });
});

describe("stored zoom", () => {
  it.each([
    ["fit-page", { kind: "fit-page" }],
    ["fit-width", { kind: "fit-width" }],
    ["1.25", { kind: "level", scale: 1.25 }],
    ["0.2", { kind: "level", scale: 0.5 }],
    ["9", { kind: "level", scale: 4 }],
    ["big", { kind: "fit-width" }],
    ["0", { kind: "fit-width" }],
    ["-1", { kind: "fit-width" }],
    ["Infinity", { kind: "fit-width" }],
    ["", { kind: "fit-width" }],
  ] as [string, PreviewZoom][])("the stored text %j reads as %j", (text, zoom) => {
    expect(readStoredZoom(memoryStorage({ [zoomKey("/p")]: text }), "/p")).toEqual(zoom);
  });

  it("reads fit width when nothing is stored or the storage fails", () => {
    expect(readStoredZoom(memoryStorage(), "/p")).toEqual({ kind: "fit-width" });
    const failing = { ...memoryStorage(), getItem: () => { throw new Error("denied"); } };
    expect(readStoredZoom(failing, "/p")).toEqual({ kind: "fit-width" });
  });

  it.each([
    [{ kind: "fit-width" }, null],
    [{ kind: "fit-page" }, "fit-page"],
    [{ kind: "level", scale: 1.25 }, "1.25"],
    [{ kind: "level", scale: 1.3 }, "1.3"],
    [{ kind: "level", scale: 0.66666 }, "0.667"],
  ] as [PreviewZoom, string | null][])("%j is stored as %j", (zoom, text) => {
    expect(storedZoomText(zoom)).toBe(text);
  });
});

describe("zoom persister", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("writes the last setting 300 ms after the last change and removes the key for fit width", () => {
    const storage = memoryStorage({ [zoomKey("/p")]: "fit-page" });
    const persister = new ZoomPersister(() => storage);
    persister.persist("/p", level(1.25));
    vi.advanceTimersByTime(299);
    expect(storage.values.get(zoomKey("/p"))).toBe("fit-page");
    persister.persist("/p", level(1.5));
    vi.advanceTimersByTime(299);
    expect(storage.values.get(zoomKey("/p"))).toBe("fit-page");
    vi.advanceTimersByTime(1);
    expect(storage.values.get(zoomKey("/p"))).toBe("1.5");
    persister.persist("/p", { kind: "fit-width" });
    vi.advanceTimersByTime(300);
    expect(storage.values.has(zoomKey("/p"))).toBe(false);
  });

  it("ignores storage failures and drops a cancelled write", () => {
    const failing = { ...memoryStorage(), setItem: () => { throw new Error("full"); } };
    const persister = new ZoomPersister(() => failing);
    persister.persist("/p", level(2));
    expect(() => vi.advanceTimersByTime(300)).not.toThrow();
    const storage = memoryStorage();
    const cancelled = new ZoomPersister(() => storage);
    cancelled.persist("/p", level(2));
    cancelled.cancel();
    vi.advanceTimersByTime(300);
    expect(storage.values.size).toBe(0);
  });
});
