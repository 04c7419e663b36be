import { describe, expect, it } from "vitest";
import {
  cardConnections,
  connectCards,
  disconnectCards,
  ignorePair,
  ignoredPairs,
  pairKey,
  sameLinks,
  setConnectionNote,
} from "./connections";
import { testCard } from "./testing/cards";
import { defaultLayout } from "./types";

describe("cardConnections", () => {
  it.each([
    ["a holds the note", { b: "why" }, {}, "a", "why"],
    ["b holds the note", {}, { a: "why" }, "b", "why"],
    ["nobody has a note (the first card listed holds it)", {}, {}, "b", ""],
  ])("lists one connection when both cards list each other and %s", (_case, aNotes, bNotes, holder, note) => {
    const a = testCard({ id: "a", connections: ["b"], connectionNotes: aNotes });
    const b = testCard({ id: "b", connections: ["a"], connectionNotes: bNotes });
    expect(cardConnections([b, a])).toEqual([{ a: "a", b: "b", key: "a b", holder, note }]);
  });

  it("leaves out connections to itself and to cards outside the space, and sorts by key", () => {
    const cards = [testCard({ id: "z", connections: ["z", "gone", "m"] }), testCard({ id: "m" }), testCard({ id: "c", connections: ["m"] })];
    expect(cardConnections(cards).map((c) => c.key)).toEqual(["c m", "m z"]);
  });
});

describe("connection changes", () => {
  const a = testCard({ id: "a" });
  const b = testCard({ id: "b", connections: ["a"], connectionNotes: { a: "old" } });

  it("connects on the first card only, and not twice in either direction", () => {
    expect(connectCards(a, testCard({ id: "c" }), "  note  ")).toEqual({ a: { connections: ["c"], connectionNotes: { c: "note" } } });
    expect(connectCards(a, b)).toEqual({});
    expect(connectCards(a, a)).toEqual({});
  });

  it("stores a note of 300 characters with line breaks as one line of 280", () => {
    const note = "word\n".repeat(60);
    const changes = setConnectionNote(a, b, note);
    const stored = changes.b!.connectionNotes.a!;
    expect(stored).toHaveLength(280);
    expect(stored).not.toContain("\n");
  });

  it("keeps the note on the holder only and removes it when emptied", () => {
    const holder = testCard({ id: "h", connections: ["o"], connectionNotes: { o: "mine" } });
    const other = testCard({ id: "o", connectionNotes: { h: "stray" } });
    expect(setConnectionNote(other, holder, "")).toEqual({
      h: { connections: ["o"], connectionNotes: {} },
      o: { connections: [], connectionNotes: {} },
    });
    expect(setConnectionNote(a, testCard({ id: "x" }), "n")).toEqual({});
  });

  it("disconnects both sides that list the other or hold a note for it", () => {
    const other = testCard({ id: "a", connectionNotes: { b: "x" } });
    expect(disconnectCards(other, b)).toEqual({
      a: { connections: [], connectionNotes: {} },
      b: { connections: [], connectionNotes: {} },
    });
  });

  it("compares links by order and by the notes that are not empty", () => {
    expect(sameLinks({ connections: ["x"], connectionNotes: { x: "" } }, { connections: ["x"], connectionNotes: {} })).toBe(true);
    expect(sameLinks({ connections: ["x", "y"], connectionNotes: {} }, { connections: ["y", "x"], connectionNotes: {} })).toBe(false);
  });
});

describe("ignored pairs", () => {
  it.each([
    ["a string", "a b", []],
    ["three ids", [["a", "b", "c"]], []],
    ["pairs", [["b", "a"], ["c", "d"]], ["a b", "c d"]],
  ])("reads %s", (_case, member, keys) => {
    expect([...ignoredPairs({ ...defaultLayout(), ignoredLinks: member })]).toEqual(keys);
  });

  it("stores pairs sorted by key", () => {
    const layout = ignorePair(ignorePair(defaultLayout(), "z", "y"), "b", "a");
    expect(layout.ignoredLinks).toEqual([["a", "b"], ["y", "z"]]);
    expect(pairKey("b", "a")).toBe("a b");
  });
});
