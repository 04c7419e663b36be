import { describe, expect, it } from "vitest";
import { canvasFactor, contentHeight, contentWidth, pageAt, pageBoxes, pagesToPrepare, placeAt, scrollTopFor, MAX_CANVAS_PIXELS } from "./layout";

const page = { width: 600, height: 800 };

describe("page layout", () => {
  it("stacks pages below a 24 px padding with 20 px gaps", () => {
    const boxes = pageBoxes([page, { width: 600, height: 400 }, page], 0.5);
    expect(boxes).toEqual([
      { top: 24, height: 400 },
      { top: 444, height: 200 },
      { top: 664, height: 400 },
    ]);
    expect(contentHeight(boxes)).toBe(1088);
  });

  it("widens the content only when the widest page and margins exceed the container", () => {
    expect(contentWidth([page], 1, 700)).toBe(700);
    expect(contentWidth([page], 1, 647)).toBe(648);
    expect(contentWidth([page], 1.001, 500)).toBe(649);
  });

  it.each([
    [0, 0],
    [24, 0],
    [843, 0],
    [844, 1],
    [5000, 2],
  ])("the page at scroll top %i is %i", (top, expected) => {
    expect(pageAt(pageBoxes([page, page, page], 1), top)).toBe(expected);
  });

  it("keeps the same page at the same fraction when the scale changes", () => {
    const before = pageBoxes([page, page, page], 1);
    const place = placeAt(before, before[1]!.top + 200);
    expect(place).toEqual({ page: 1, fraction: 0.25 });
    const after = pageBoxes([page, page, page], 2);
    expect(scrollTopFor(after, place)).toBe(after[1]!.top + 400);
  });

  it("shows the new last page at the same fraction when the rebuilt document is shorter", () => {
    const before = pageBoxes([page, page, page], 1);
    const place = placeAt(before, before[2]!.top + 80);
    const after = pageBoxes([page, page], 1);
    expect(scrollTopFor(after, place)).toBe(after[1]!.top + 80);
  });

  it("clamps the fraction in the gap below a page", () => {
    const boxes = pageBoxes([page, page], 1);
    expect(placeAt(boxes, boxes[0]!.top + 810)).toEqual({ page: 0, fraction: 1 });
  });

  it("prepares the pages meeting the viewport and one on each side", () => {
    const boxes = pageBoxes(Array.from({ length: 10 }, () => page), 1);
    expect(pagesToPrepare(boxes, 0, 900)).toEqual([0, 1, 2]);
    expect(pagesToPrepare(boxes, boxes[4]!.top + 10, 500)).toEqual([3, 4, 5]);
    expect(pagesToPrepare(boxes, boxes[9]!.top, 900)).toEqual([8, 9]);
    expect(pagesToPrepare([], 0, 900)).toEqual([]);
  });
});

describe("canvas resolution", () => {
  it.each([
    ["a page well inside the limit keeps the device ratio", 2, 600, 800, 2],
    ["an unknown ratio counts as 1", 0, 600, 800, 1],
    ["a huge page at zoom 4 on a dense screen is lowered", 2, 2384 * 4, 3370 * 4, Math.sqrt(MAX_CANVAS_PIXELS / (2384 * 4 * 3370 * 4))],
  ])("%s", (_name, ratio, width, height, expected) => {
    const factor = canvasFactor(ratio, width, height);
    expect(factor).toBeCloseTo(expected, 9);
    expect(Math.floor(width * factor) * Math.floor(height * factor)).toBeLessThanOrEqual(MAX_CANVAS_PIXELS);
  });
});
