import { describe, expect, it } from "vitest";
import { scrollDistance, scrollStats, timingStats } from "./timing";

describe("timingStats", () => {
  it.each([
    [[10, 20, 30, 40], { count: 4, median: 20, p95: 40, max: 40, total: 100 }],
    [[7], { count: 1, median: 7, p95: 7, max: 7, total: 7 }],
    [[], { count: 0, median: 0, p95: 0, max: 0, total: 0 }],
    [[40, 10, 30, 20, 50], { count: 5, median: 30, p95: 50, max: 50, total: 150 }],
    [Array.from({ length: 20 }, (_, i) => 20 - i), { count: 20, median: 10, p95: 19, max: 20, total: 210 }],
  ])("of %j", (durations, stats) => {
    expect(timingStats(durations)).toEqual(stats);
  });
});

describe("scroll measurement", () => {
  it.each([
    [1600, 1000, 600],
    [100_000, 1000, 32_000],
    [800, 1000, 0],
  ])("scrolls a %d px document in a %d px window by %d px", (scrollHeight, clientHeight, distance) => {
    expect(scrollDistance(scrollHeight, clientHeight)).toBe(distance);
  });

  it("counts frames slower than 30 a second and the speed", () => {
    const stats = scrollStats([16, 33.3, 33.4, 50], 600);
    expect(stats.slowFrames).toBe(2);
    expect(stats.pixelsPerSecond).toBe(75);
    expect(stats.count).toBe(4);
  });
});
