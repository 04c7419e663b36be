// Statistics of measured durations, as the preview benchmark reports them.

export interface TimingStats {
  count: number;
  median: number;
  p95: number;
  max: number;
  total: number;
}

// The element at ⌈p × count⌉ − 1 of the ascending list, kept inside the list.
function percentile(sorted: number[], p: number): number {
  if (sorted.length === 0) return 0;
  const index = Math.min(Math.max(Math.ceil(p * sorted.length) - 1, 0), sorted.length - 1);
  return sorted[index]!;
}

export function timingStats(durations: number[]): TimingStats {
  const sorted = [...durations].sort((a, b) => a - b);
  return {
    count: sorted.length,
    median: percentile(sorted, 0.5),
    p95: percentile(sorted, 0.95),
    max: sorted.length > 0 ? sorted[sorted.length - 1]! : 0,
    total: sorted.reduce((sum, value) => sum + value, 0),
  };
}

export interface ViewerBenchmark {
  pages: number;
  scale: number;
  devicePixelRatio: number;
  firstPageMs: number;
  render: TimingStats;
  swap: TimingStats;
}

export interface ScrollBenchmark extends TimingStats {
  slowFrames: number;
  pixelsPerSecond: number;
}

export const SCROLL_MS = 8000;
const SLOW_FRAME_MS = 1000 / 30;

// 4000 px a second for the whole run, or less when the document is shorter.
export function scrollDistance(scrollHeight: number, clientHeight: number): number {
  return Math.max(0, Math.min(scrollHeight - clientHeight, (4000 * SCROLL_MS) / 1000));
}

export function scrollStats(intervals: number[], distance: number): ScrollBenchmark {
  return {
    ...timingStats(intervals),
    slowFrames: intervals.filter((interval) => interval > SLOW_FRAME_MS).length,
    pixelsPerSecond: distance / (SCROLL_MS / 1000),
  };
}
