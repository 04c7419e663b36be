import { describe, expect, it } from "vitest";
import { Bodies, collide, collideAllPairs } from "./collisions";

// A crowded scene: many node-sized clusters, a few large ones, some fixed, some on one spot.
function scene(seed: number): Bodies {
  let state = seed;
  const random = () => (state = (Math.imul(state, 1664525) + 1013904223) >>> 0) / 4294967296;
  const bodies = new Bodies(220);
  for (let i = 0; i < bodies.length; i++) {
    const large = i % 37 === 5;
    bodies.halfWidth[i] = large ? 300 + random() * 400 : 92;
    bodies.halfHeight[i] = large ? 150 + random() * 200 : 26 + Math.floor(random() * 3) * 8;
    bodies.count[i] = large ? 5 + Math.floor(random() * 10) : 1;
    bodies.fixed[i] = !large && random() < 0.05 ? 1 : 0;
    bodies.x[i] = i % 23 === 0 ? 0 : (random() - 0.5) * 2400;
    bodies.y[i] = i % 23 === 0 ? 0 : (random() - 0.5) * 1200;
  }
  return bodies;
}

describe("collide", () => {
  it.each([1, 2, 3])("moves every cluster as the all-pairs pass does, pass after pass (scene %d)", (seed) => {
    const fast = scene(seed);
    const plain = scene(seed);
    for (let pass = 0; pass < 30; pass++) {
      expect(collide(fast, 0.55)).toBe(collideAllPairs(plain, 0.55));
    }
    expect(Array.from(fast.x)).toEqual(Array.from(plain.x));
    expect(Array.from(fast.y)).toEqual(Array.from(plain.y));
  });
});
