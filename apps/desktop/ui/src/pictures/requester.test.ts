import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pictureGeometry, clipToBox, svgSize, snap } from "./geometry";
import { PictureRequester, pictureState, resetPictureStore, type PictureState, type RequesterDeps } from "./requester";
import { bodyKey, pictureSizesKey, rememberSize, rememberedSize } from "./sizes";
import type { SnippetRequest, SnippetResult } from "./types";

const rendered = (over: Partial<SnippetResult> = {}): SnippetResult => ({
  status: "rendered", svg: "<svg/>", pdf: "snippets/cache/k.pdf", marks: ["o:0,0"], errors: [], cached: false, millis: 12, ...over,
});

function harness(context = { project: () => "/p" as string | null, root: () => "main.tex" as string | null, rootText: () => "\\documentclass{article}" as string | null }) {
  const answers: ((result: SnippetResult) => void)[] = [];
  const requests: SnippetRequest[] = [];
  const revoked: string[] = [];
  let urls = 0;
  const deps: RequesterDeps = {
    render: (request) => {
      requests.push(request);
      return new Promise((resolve) => answers.push(resolve));
    },
    readOutput: async () => new Uint8Array([1]),
    firstPage: async () => new Blob(["png"]),
    createUrl: () => `blob:${++urls}`,
    revokeUrl: (url) => void revoked.push(url),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
  };
  const published: PictureState[] = [];
  const requester = new PictureRequester(context, "slot-a", (state) => published.push(state), deps);
  return { requester, answers, requests, revoked, published };
}

beforeEach(() => {
  vi.useFakeTimers();
  resetPictureStore();
});
afterEach(() => vi.useRealTimers());

describe("PictureRequester", () => {
  it("sends one render for the same source requested twice, at once for the first picture", async () => {
    const h = harness();
    h.requester.request("\\draw (0,0) -- (1,1);");
    h.requester.request("\\draw (0,0) -- (1,1);");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.requests).toHaveLength(1);
    expect(h.requests[0]).toEqual({ project: "/p", root: "main.tex", engine: "pdflatex", slot: "slot-a", preamble: "\\documentclass{article}", body: "\\draw (0,0) -- (1,1);" });
    expect(h.published[0]!.updating).toBe(true);
  });

  it("waits for a pause once a picture is shown, and ignores a late rendered answer", async () => {
    const h = harness();
    h.requester.request("a");
    await vi.advanceTimersByTimeAsync(0);
    h.answers[0]!(rendered());
    await vi.advanceTimersByTimeAsync(0);
    expect(pictureState("slot-a").picture?.body).toBe("a");
    h.requester.request("b");
    await vi.advanceTimersByTimeAsync(299);
    expect(h.requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    h.requester.request("c");
    await vi.advanceTimersByTimeAsync(300);
    expect(h.requests.map((r) => r.body)).toEqual(["a", "b", "c"]);
    h.answers[2]!(rendered({ marks: ["c"] }));
    await vi.advanceTimersByTimeAsync(0);
    h.answers[1]!(rendered({ marks: ["b"] }));
    await vi.advanceTimersByTimeAsync(0);
    expect(pictureState("slot-a").picture).toMatchObject({ body: "c", marks: ["c"] });
    // The replaced image is released two seconds later.
    expect(h.revoked).toEqual([]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.revoked).toEqual(["blob:1"]);
  });

  it("asks for a main file without calling the native side", async () => {
    const h = harness({ project: () => "/p", root: () => null, rootText: () => null });
    h.requester.request("x");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.requests).toHaveLength(0);
    expect(pictureState("slot-a")).toMatchObject({ updating: false, errors: [{ message: "Choose a main file to preview TikZ pictures.", preamble: true, line: null }] });
  });

  it.each([
    ["failed keeps the picture and shows the errors", rendered({ status: "failed", svg: null, pdf: null, errors: [{ line: 2, message: "Undefined control sequence.", context: "\\foo", preamble: false }] }), { picture: { body: "a" }, errors: [{ line: 2 }], updating: false }],
    ["unavailable keeps the picture and clears errors", rendered({ status: "unavailable", svg: null, pdf: null }), { picture: { body: "a" }, unavailable: true, errors: [] }],
    ["cancelled is dropped", rendered({ status: "cancelled", svg: null, pdf: null }), { picture: { body: "a" }, updating: true }],
  ])("%s", async (_name, answer, expected) => {
    const h = harness();
    h.requester.request("a");
    await vi.advanceTimersByTimeAsync(0);
    h.answers[0]!(rendered());
    await vi.advanceTimersByTimeAsync(0);
    h.requester.request("a2");
    await vi.advanceTimersByTimeAsync(300);
    h.answers[1]!(answer);
    await vi.advanceTimersByTimeAsync(0);
    expect(pictureState("slot-a")).toMatchObject(expected);
  });

  it("shows a rejected call as an error unless a newer attempt started", async () => {
    const h = harness();
    const deps = (h.requester as unknown as { deps: RequesterDeps }).deps;
    deps.render = () => Promise.reject("Couldn't read the project folder");
    h.requester.request("a");
    await vi.advanceTimersByTimeAsync(0);
    expect(pictureState("slot-a").errors[0]?.message).toBe("Couldn't read the project folder");
  });

  it("drops a pending answer after dispose", async () => {
    const h = harness();
    h.requester.request("a");
    await vi.advanceTimersByTimeAsync(0);
    h.requester.dispose();
    h.answers[0]!(rendered());
    await vi.advanceTimersByTimeAsync(0);
    expect(pictureState("slot-a").picture).toBeNull();
  });

  it("keeps 300 slots, evicting the oldest", () => {
    const publish = () => {};
    for (let i = 0; i <= 300; i++) new PictureRequester({ project: () => "/p", root: () => null, rootText: () => null }, `s${i}`, publish).request("x");
    expect(pictureState("s0").updating).toBe(false);
    expect(pictureState("s1").updating).toBe(true);
    expect(pictureState("s300").updating).toBe(true);
  });
});

describe("pictureGeometry", () => {
  it("maps picture units into view points", () => {
    const geometry = pictureGeometry(["ex:28.45274,0", "ey:0,28.45274", "o:0,0", "sw:-2,-2", "ne:30,30", "n:a:sw:-1,-1", "n:a:ne:1,1", "n:a:c:0,0", "n:b:c:5,5"])!;
    expect([geometry.width, geometry.height]).toEqual([40, 40]);
    expect(geometry.unitToView(1, 0)).toEqual({ x: 34.45274, y: 34 });
    const units = geometry.viewToUnits({ x: 34.45274, y: 34 });
    expect([units.x, units.y].map((n) => +n.toFixed(6))).toEqual([1, 0]);
    expect(geometry.viewDeltaToUnits(28.45274, 28.45274)).toEqual({ x: 1, y: -1 });
    expect([...geometry.nodes.keys()]).toEqual(["a"]);
    expect(geometry.nodes.get("a")).toEqual({ left: 5, top: 33, width: 2, height: 2, center: { x: 6, y: 34 } });
  });

  it.each([
    ["a missing mark", ["ex:1,0", "ey:0,1", "o:0,0", "sw:0,0"]],
    ["a mark with a number that isn't finite", ["ex:1,0", "ey:0,1", "o:0,0", "sw:0,0", "ne:x,1"]],
  ])("gives none for %s", (_name, marks) => expect(pictureGeometry(marks)).toBeNull());
});

describe("picture helpers", () => {
  const box = { left: 0, top: 0, width: 10, height: 4 };
  it.each([
    [{ x: 20, y: 2 }, 0, { x: 10, y: 2 }],
    [{ x: 5, y: 12 }, 1, { x: 5, y: 5 }],
    [{ x: 6, y: 3 }, 0, { x: 5, y: 2 }],
  ])("clips %o to the box with margin %d", (point, margin, expected) => expect(clipToBox(point, box, margin)).toEqual(expected));
  it("snaps and reads SVG sizes", () => {
    expect(snap(1.26, 0.5)).toBe(1.5);
    expect(svgSize('<svg width="1" viewBox="0 0 12.5 30">')).toEqual({ width: 12.5, height: 30 });
    expect(svgSize("<svg>")).toBeNull();
  });
});

describe("remembered sizes", () => {
  beforeEach(() => localStorage.clear());
  it("keeps the newest 200 bodies and reads bad storage as empty", () => {
    for (let i = 0; i < 201; i++) rememberSize(`body ${i}`, { width: i + 1, height: 2 });
    expect(rememberedSize("body 0")).toBeNull();
    expect(rememberedSize("body 200")).toEqual({ width: 201, height: 2 });
    // Writing an equal size again does not make it the newest.
    rememberSize("body 1", { width: 2, height: 2 });
    rememberSize("new", { width: 1, height: 1 });
    expect(rememberedSize("body 1")).toBeNull();
    localStorage.setItem(pictureSizesKey, "[1]");
    expect(rememberedSize("new")).toBeNull();
    localStorage.setItem(pictureSizesKey, "{not json");
    expect(rememberedSize("new")).toBeNull();
  });
  it("keys a body by its FNV-1a hash and length", () => expect(bodyKey("")).toBe(`${(2166136261).toString(36)}-0`));
});
