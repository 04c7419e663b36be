import { describe, expect, it } from "vitest";
import { defaultLayout, type Layout } from "../types";
import { pruneGroups } from "./arrangement";
import { applyLayoutStep, BoardHistory, fieldEntry, layoutEntry, mergeSteps } from "./history";

const at = (cards: Layout["cards"], more: Partial<Layout> = {}): Layout => ({ ...defaultLayout(), cards, ...more });

describe("layout entries", () => {
  it.each([
    ["a graph pin inside a position", at({ c: { x: 1, y: 2 } }), at({ c: { x: 1, y: 2, graph: { x: 3, y: 4 } } })],
    ["the view", at({}), { ...at({}), view: { mode: "graph", x: 5, y: 5, zoom: 2 } }],
    ["nothing", at({ c: { x: 1, y: 2 } }), at({ c: { x: 1, y: 2 } })],
  ])("records nothing for a change of %s", (_case, before, after) => {
    expect(layoutEntry(before, after, "Move card")).toBeNull();
  });

  it("holds only what differs, both ways, kept members included", () => {
    const before = at({ a: { x: 0, y: 0 }, b: { x: 5, y: 5 } }, { ignoredLinks: [["a", "b"]] });
    const after = at({ a: { x: 10, y: 0 }, b: { x: 5, y: 5 }, c: { x: 1, y: 1 } });
    const entry = layoutEntry(before, after, "Move card")!;
    expect(entry.redo).toEqual({ cards: { a: { x: 10, y: 0 }, c: { x: 1, y: 1 } }, keys: { ignoredLinks: null } });
    expect(entry.undo).toEqual({ cards: { a: { x: 0, y: 0 }, c: null }, keys: { ignoredLinks: [["a", "b"]] } });
    expect(applyLayoutStep(applyLayoutStep(before, entry.redo), entry.undo)).toEqual(before);
  });

  it("drops a card from its group once an undo takes its position away and groups are pruned", () => {
    const layout = at({ c1: { x: 0, y: 0 }, c2: { x: 300, y: 0 } }, { groups: [{ id: "g", name: "", cards: ["c1", "c2"], named: false, arranged: true }] });
    const next = pruneGroups(applyLayoutStep(layout, { cards: { c1: null } }));
    expect(next.cards).toEqual({ c2: { x: 300, y: 0 } });
    expect(next.groups[0]!.cards).toEqual(["c2"]);
  });

  it("records link changes on an unchanged layout", () => {
    const links = { before: { a: { connections: [], connectionNotes: {} } }, after: { a: { connections: ["b"], connectionNotes: {} } } };
    const entry = layoutEntry(at({}), at({}), "Connect cards", undefined, links)!;
    expect(entry.redo).toEqual({ links: links.after });
    expect(entry.undo).toEqual({ links: links.before });
  });
});

describe("field entries", () => {
  it("compares values as they are: an equal list that is a new value counts as changed", () => {
    const topics = ["a"];
    expect(fieldEntry("Edit", "c", { topics, note: "x" }, { topics, note: "x" })).toBeNull();
    expect(fieldEntry("Edit", "c", { topics }, { topics: ["a"] })!.redo).toEqual({ fields: { c: { topics: ["a"] } } });
    const swap = { id: "c", path: "c.md", token: "c-1" };
    expect(fieldEntry("Fetch again", "c", { title: null }, {}, swap)).toMatchObject({ undo: { fields: { c: {} }, swap }, redo: { swap } });
  });

  it("merges fields per card, newer values winning", () => {
    expect(mergeSteps({ fields: { c: { title: "1", note: "n" } } }, { fields: { c: { title: "2" }, d: { site: "s" } } })).toEqual({
      fields: { c: { title: "2", note: "n" }, d: { site: "s" } },
    });
  });
});

describe("BoardHistory", () => {
  const entry = (label: string, key?: string, x = 0) => ({
    label,
    key,
    undo: { cards: { a: { x, y: 0 } } },
    redo: { cards: { a: { x: x + 8, y: 0 } } },
    at: 0,
  });

  it("keeps the newest 200 entries", () => {
    const history = new BoardHistory();
    for (let i = 0; i < 201; i++) history.record(entry(String(i)), i * 5000);
    const labels: string[] = [];
    while (history.canUndo) labels.push(history.undo()!.label);
    expect(labels).toHaveLength(200);
    expect(labels.at(-1)).toBe("1");
    expect(history.undo()).toBeUndefined();
  });

  it("merges entries of one key within 1200 ms of the last, undoing to before the first", () => {
    const history = new BoardHistory();
    history.record(entry("Move cards", "nudge:a,b", 0), 0);
    history.record(entry("Move cards", "nudge:a,b", 8), 1000);
    history.record(entry("Move cards", "nudge:a,b", 16), 2300);
    expect(history.past).toHaveLength(2);
    expect(history.past[0]!.undo.cards).toEqual({ a: { x: 0, y: 0 } });
    expect(history.past[0]!.redo.cards).toEqual({ a: { x: 16, y: 0 } });
  });

  it("never merges entries without a key, and empties the redo stack on a new entry", () => {
    const history = new BoardHistory();
    history.record(entry("One"), 0);
    history.record(entry("Two"), 1);
    expect(history.past).toHaveLength(2);
    history.undo();
    expect(history.nextRedo).toBe("Two");
    history.record(entry("Three"), 2);
    expect(history.canRedo).toBe(false);
    expect(history.nextUndo).toBe("Three");
  });
});
