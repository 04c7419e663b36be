import { describe, expect, it } from "vitest";
import { coverCrop } from "./thumbnailCrop";

describe("coverCrop", () => {
  // [natural width, natural height, box width, box height, from the top] → the part drawn.
  it.each([
    ["a page picture keeps its middle band", [1200, 630, 224, 96, false], { x: 0, y: 57.857, width: 1200, height: 514.286 }],
    ["a document page keeps its top", [480, 621, 224, 96, true], { x: 0, y: 0, width: 480, height: 205.714 }],
    ["a banner loses its sides", [2000, 200, 224, 96, false], { x: 766.667, y: 0, width: 466.667, height: 200 }],
    ["a picture of the box's size is drawn whole", [448, 192, 448, 192, false], { x: 0, y: 0, width: 448, height: 192 }],
    ["a picture smaller than the box is enlarged", [100, 50, 224, 96, false], { x: 0, y: 3.571, width: 100, height: 42.857 }],
  ] as const)("%s", (_name, [w, h, bw, bh, top], expected) => {
    const crop = coverCrop(w, h, bw, bh, top);
    for (const key of ["x", "y", "width", "height"] as const) expect(crop[key]).toBeCloseTo(expected[key], 2);
  });
});
