// The board model benchmark page: the graph layout of 2,000 cards, settling 2,000 positioned
// cards (crowded, then already settled) and placing 200 new cards on that board; each next to a
// floor measured in the same page: the least work the same input asks for.
import { boardObstacles, placeNewCards, settleLayout, type SizeOf } from "../../apps/desktop/ui/src/research/board/arrangement";
import { graphLayout } from "../../apps/desktop/ui/src/research/board/graphLayout";
import { crowdedBoard, graphInput, heightOf, ids } from "./generate";

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

function time(run: () => unknown): number {
  const start = performance.now();
  run();
  return performance.now() - start;
}

function timesOf(rounds: number, run: () => unknown): number[] {
  run();
  return Array.from({ length: rounds }, () => time(run));
}

const sizeOf: SizeOf = (id) => ({ width: 224, height: heightOf(id) });

// The floor of a graph layout: every pass of the layout over every pair of its clusters with
// the overlap test alone, on clusters that stay where they are.
function pairScanFloor(clusters: number, passes: number): number {
  const x = new Float64Array(clusters);
  const y = new Float64Array(clusters);
  for (let i = 0; i < clusters; i++) {
    x[i] = (i % 40) * 300;
    y[i] = Math.floor(i / 40) * 120;
  }
  let hits = 0;
  for (let pass = 0; pass < passes; pass++) {
    for (let i = 0; i < clusters; i++) {
      for (let j = i + 1; j < clusters; j++) {
        if (232 - Math.abs(x[j]! - x[i]!) > 0 && 80.8 - Math.abs(y[j]! - y[i]!) > 0) hits++;
      }
    }
  }
  return hits;
}

async function runBoardModelBench(count: number, added: number) {
  const input = graphInput(count);
  const grouped = new Set(input.groups.flatMap((g) => g.cards)).size;
  const clusters = input.groups.length + count - grouped;
  const graph = timesOf(3, () => graphLayout(input));
  const graphFloor = timesOf(3, () => pairScanFloor(clusters, clusters > 160 ? 140 : 260));

  const crowded = crowdedBoard(count);
  const settle = timesOf(5, () => settleLayout(crowded, sizeOf));
  const settled = settleLayout(crowded, sizeOf);
  const same = settleLayout(settled, sizeOf) === settled;
  const unchanged = timesOf(5, () => settleLayout(settled, sizeOf));
  // Floor of settling: every card's rectangle once, sorted by top as the push-down needs.
  const settleFloor = timesOf(5, () =>
    Object.keys(settled.cards)
      .map((id) => ({ id, y: settled.cards[id]!.y, x: settled.cards[id]!.x, ...sizeOf(id) }))
      .sort((a, b) => a.y - b.y || a.x - b.x),
  );

  const newIds = ids(added, "n");
  const area = { x: 0, y: 0, width: Math.ceil(Math.sqrt(added * 1.5)) * 248 + 24, height: 1000 };
  const place = timesOf(3, () => placeNewCards(settled, newIds, sizeOf, { area }));
  const placedCount = Object.keys(placeNewCards(settled, newIds, sizeOf, { area }).cards).length - count;
  // Floor of placing: each new card compared once with every obstacle of the board.
  const obstacles = boardObstacles(settled, sizeOf);
  const placeFloor = timesOf(3, () => {
    let hits = 0;
    for (let n = 0; n < added; n++) for (const o of obstacles) if (o.x < n && o.y < n) hits++;
    return hits;
  });

  return {
    count,
    clusters,
    edges: input.edges.length,
    graph: median(graph),
    graphFloor: median(graphFloor),
    settle: median(settle),
    unchanged: median(unchanged),
    settleFloor: median(settleFloor),
    same,
    added,
    placedCount,
    place: median(place),
    placeFloor: median(placeFloor),
  };
}

(window as unknown as { runBoardModelBench: typeof runBoardModelBench }).runBoardModelBench = runBoardModelBench;
