import { describe, expect, it } from "vitest";
import { stepDrawn } from "./canvasModel";

// Cards 100 wide in a row, one every 200 units; the view covers the first two.
const rectOf = (id: string) => ({ x: Number(id.slice(1)) * 200, y: 0, width: 100, height: 100 });
const view = { x: 0, y: 0, width: 400, height: 100 };
const ids = (...n: number[]) => new Set(n.map((i) => `c${i}`));

describe("drawn set", () => {
  it.each([
    ["cards in view join whatever the budget", ids(), ids(0, 1, 5), ids(), 0, ids(0, 1), 1],
    ["the margin joins nearest first, a budget at a time", ids(0, 1), ids(0, 1, 2, 3, 4, 9), ids(), 2, ids(0, 1, 2, 3), 2],
    ["cards the target left are dropped", ids(0, 1, 7), ids(0, 1), ids(), 4, ids(0, 1), 0],
    ["kept cards join even far away", ids(), ids(0, 9), ids(9), 0, ids(0, 9), 0],
  ])("%s", (_name, previous, target, always, budget, drawn, pending) => {
    const step = stepDrawn(previous, target, view, rectOf, always, budget);
    expect(new Set(step.drawn)).toEqual(drawn);
    expect(step.pending).toBe(pending);
  });

  it("keeps the very same set when nothing changes", () => {
    const previous = ids(0, 1, 2);
    expect(stepDrawn(previous, ids(0, 1, 2), view, rectOf, ids(), 3).drawn).toBe(previous);
  });
});
