// The command-line benchmark: opens the PDF named after --benchmark, measures opening,
// rendering, re-layout and scrolling with and without a running search, and hands one line
// of JSON to the native side, which prints it and ends the program.
import { useEffect, useRef, useState } from "react";
import { failureText, invoke } from "../bridge";
import { PdfViewer } from "./PdfViewer";
import { SCROLL_MS, scrollDistance, scrollStats, type ScrollBenchmark } from "./timing";

const QUERY = "sit";

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

async function frames(count: number): Promise<void> {
  for (let i = 0; i < count; i++) await frame();
}

// Scrolls at an even speed for 8 seconds and times every frame.
async function measureScroll(area: HTMLElement): Promise<ScrollBenchmark> {
  const distance = scrollDistance(area.scrollHeight, area.clientHeight);
  const intervals: number[] = [];
  const start = await frame();
  let previous = start;
  for (;;) {
    const now = await frame();
    intervals.push(now - previous);
    previous = now;
    const elapsed = now - start;
    area.scrollTop = (Math.min(elapsed, SCROLL_MS) / SCROLL_MS) * distance;
    if (elapsed >= SCROLL_MS) break;
  }
  return scrollStats(intervals, distance);
}

async function runBenchmark(area: HTMLElement, setStatus: (text: string) => void, track: (viewer: PdfViewer) => void) {
  setStatus("Loading the PDF");
  let matches = 0;
  let searchStart: number | null = null;
  let doneMs: number | null = null;
  const viewer = new PdfViewer(area, {
    onSearch: (status) => {
      matches = status.total;
      if (status.done && doneMs === null && searchStart !== null) doneMs = performance.now() - searchStart;
    },
  });
  track(viewer);
  const opening = performance.now();
  const bytes = await invoke<ArrayBuffer | Uint8Array>("benchmark_pdf");
  await viewer.open(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
  const openMs = performance.now() - opening;

  await frames(30);
  setStatus("Rendering every page");
  const measured = await viewer.benchmark();

  await frames(30);
  setStatus("Scrolling");
  area.scrollTop = 0;
  await frames(30);
  const scroll = await measureScroll(area);

  setStatus("Scrolling while searching");
  area.scrollTop = 0;
  await frames(30);
  searchStart = performance.now();
  viewer.search(QUERY);
  const searchScroll = await measureScroll(area);
  const reportedMatches = matches;

  return {
    openMs,
    ...measured,
    scroll,
    searchScroll,
    search: { query: QUERY, matches: reportedMatches, doneMs },
    window: { width: window.innerWidth, height: window.innerHeight },
    userAgent: navigator.userAgent,
  };
}

export function BenchmarkView() {
  const area = useRef<HTMLDivElement>(null);
  const [status, setStatus] = useState("Loading the PDF");

  useEffect(() => {
    let viewer: PdfViewer | null = null;
    let alive = true;
    const report = (value: unknown) => {
      if (alive) void invoke("benchmark_report", { report: JSON.stringify(value) }).catch(() => undefined);
    };
    runBenchmark(area.current!, (text) => alive && setStatus(text), (created) => (viewer = created)).then(
      report,
      (failure: unknown) => report({ error: failure instanceof Error ? failure.message : failureText(failure) }),
    );
    return () => {
      alive = false;
      viewer?.destroy();
    };
  }, []);

  return (
    <div className="benchmark-view">
      <p className="benchmark-status" role="status">
        {status}
      </p>
      <div ref={area} className="benchmark-pages" style={{ width: 500, height: "100vh", overflow: "auto", position: "relative" }} />
    </div>
  );
}

