import { describe, expect, it } from "vitest";
import { CANVAS_MIN_ZOOM, clampZoom, fitRect, gridLayer, gridLayerShift, gridPattern, rectsOverlap, revealRect, screenToBoard, visibleRect, wheelCamera, zoomAbout } from "./geometry";

describe("camera", () => {
  it.each([
    [undefined, 1],
    ["2", 1],
    [Number.NaN, 1],
    [0, 0.2],
    [3, 2.5],
    [0.7, 0.7],
  ])("clamps the zoom %s to %s", (zoom, clamped) => {
    expect(clampZoom(zoom, CANVAS_MIN_ZOOM)).toBe(clamped);
  });

  it("keeps the board point under the pointer while zooming", () => {
    const camera = { x: 100, y: -40, zoom: 0.8 };
    const pointer = { x: 300, y: 200 };
    const before = screenToBoard(camera, pointer);
    const after = screenToBoard(zoomAbout(camera, 1.7, pointer, CANVAS_MIN_ZOOM), pointer);
    expect(after.x).toBeCloseTo(before.x, 9);
    expect(after.y).toBeCloseTo(before.y, 9);
  });

  it("fits a small rectangle at zoom 1 at most, centred in the inset area", () => {
    const insets = { top: 64, right: 412, bottom: 64, left: 0 };
    const camera = fitRect({ x: 0, y: 0, width: 10, height: 10 }, { width: 1600, height: 1000 }, insets);
    expect(camera.zoom).toBe(1);
    const visible = visibleRect(camera, { width: 1600, height: 1000 }, insets);
    expect(visible.x + visible.width / 2).toBeCloseTo(5);
    expect(visible.y + visible.height / 2).toBeCloseTo(5);
    expect(fitRect(null, { width: 800, height: 600 }, { ...insets, left: 20 })).toEqual({ x: -20, y: -64, zoom: 1 });
  });

  it("reveals with the same camera when the rectangle is visible, else aligns its edges", () => {
    const camera = { x: 0, y: 0, zoom: 1 };
    const size = { width: 800, height: 600 };
    expect(revealRect(camera, { x: 100, y: 100, width: 100, height: 100 }, size)).toBe(camera);
    expect(revealRect(camera, { x: 100, y: 100, width: 2000, height: 2000 }, size)).toEqual({ x: 76, y: 76, zoom: 1 });
    expect(revealRect(camera, { x: 900, y: 0, width: 100, height: 100 }, size)).toEqual({ x: 224, y: -24, zoom: 1 });
  });

  it("pans with the wheel and zooms with Ctrl", () => {
    const camera = { x: 0, y: 0, zoom: 2 };
    expect(wheelCamera(camera, { deltaX: 3, deltaY: 1, deltaMode: 1, ctrlKey: false, metaKey: false }, { x: 0, y: 0 }, 600, 0.2)).toEqual({ x: 24, y: 8, zoom: 2 });
    const zoomed = wheelCamera(camera, { deltaX: 0, deltaY: -100, deltaMode: 0, ctrlKey: true, metaKey: false }, { x: 0, y: 0 }, 600, 0.2);
    expect(zoomed.zoom).toBe(2.5);
  });

  it("overlaps rectangles 0.4 apart under a margin of 0.5 only", () => {
    const a = { x: 0, y: 0, width: 10, height: 10 };
    const b = { x: 10.4, y: 0, width: 10, height: 10 };
    expect(rectsOverlap(a, b, 0.5)).toBe(true);
    expect(rectsOverlap(a, b)).toBe(false);
  });
});

describe("grid layer of a wheel gesture", () => {
  const size = { width: 1200, height: 800 };
  const mod = (value: number, by: number) => ((value % by) + by) % by;
  // The phase of the dots within a tile, the same for every whole number of tiles.
  const samePhase = (a: number, b: number, spacing: number) => Math.min(mod(a - b, spacing), spacing - mod(a - b, spacing));

  it.each([
    ["a pan to the right by a fraction of a tile", { x: 37, y: 23, zoom: 1 }, { x: 45.3, y: 23, zoom: 1 }, 1],
    ["a pan up and left by many tiles", { x: 37, y: 23, zoom: 1 }, { x: -912.7, y: -1444.1, zoom: 1 }, 1],
    ["a pan at a zoom with fractional tiles", { x: 10, y: 0, zoom: 0.73 }, { x: 3000.4, y: 777, zoom: 0.73 }, 1],
    ["a zoom out to 0.55 of the painted scale", { x: 37, y: 23, zoom: 1 }, { x: 12, y: -80, zoom: 0.55 }, 0.5],
    ["a zoom in to 1.9 times", { x: 37, y: 23, zoom: 1 }, { x: 300, y: 200, zoom: 1.9 }, 0.5],
    ["a zoom of doubled tiles", { x: 37, y: 23, zoom: 0.45 }, { x: 500, y: -20, zoom: 0.25 }, 0.5],
  ])("%s moves the painted dots onto the camera's and covers the view", (_name, start, camera, least) => {
    const layer = gridLayer(start, size, least);
    const shift = gridLayerShift(layer, camera, size)!;
    expect(shift).not.toBeNull();
    const wanted = gridPattern(camera);
    expect(layer.pattern.spacing * shift.scale).toBeCloseTo(wanted.spacing, 9);
    for (const [axis, side, extent] of [["x", size.width, layer.width], ["y", size.height, layer.height]] as const) {
      const edge = shift[axis] - layer.margin[axis];
      expect(edge).toBeLessThanOrEqual(0);
      expect(edge + shift.scale * extent).toBeGreaterThanOrEqual(side);
      expect(samePhase(edge + shift.scale * layer.pattern[axis], wanted[axis], wanted.spacing)).toBeCloseTo(0, 6);
    }
  });

  it.each([
    ["a zoom out past half the painted scale", { x: 0, y: 0, zoom: 2 }, { x: 0, y: 0, zoom: 0.95 }],
    ["a zoom in past twice the painted scale", { x: 0, y: 0, zoom: 1 }, { x: 0, y: 0, zoom: 2.1 }],
    ["a zoom whose tiles double", { x: 0, y: 0, zoom: 0.6 }, { x: 0, y: 0, zoom: 0.45 }],
  ])("%s paints the grid again", (_name, start, camera) => {
    expect(gridLayerShift(gridLayer(start, size, 0.5), camera, size)).toBeNull();
  });

  it("paints the grid again for a view grown since it was painted", () => {
    const camera = { x: 37, y: 23, zoom: 1 };
    expect(gridLayerShift(gridLayer(camera, size), camera, { width: 1300, height: 800 })).toBeNull();
  });

  it("paints the layer of a pan for its own camera: unmoved, it draws the dots where the view's grid has them", () => {
    const camera = { x: 37, y: 23, zoom: 0.73 };
    const layer = gridLayer(camera, size);
    const shift = gridLayerShift(layer, camera, size)!;
    expect(shift.scale).toBe(1);
    expect(samePhase(shift.x - layer.margin.x + layer.pattern.x, gridPattern(camera).x, layer.pattern.spacing)).toBeCloseTo(0, 9);
  });
});
