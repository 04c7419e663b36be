import { describe, expect, it } from "vitest";
import { parseTrackedChanges, resolveAllTrackedChanges, resolveTrackedChanges, stripTexComment, writeTrackedChange } from "./trackChanges";

const accept = (text: string) => resolveTrackedChanges(text, parseTrackedChanges(text), true);
const reject = (text: string) => resolveTrackedChanges(text, parseTrackedChanges(text), false);

describe("stripTexComment", () => {
  it.each([
    ["a % b", "a "],
    ["50\\% of % rest", "50\\% of "],
    ["\\\\% after a line break", "\\\\"],
    ["no comment", "no comment"],
  ])("%j", (line, expected) => expect(stripTexComment(line)).toBe(expected));
});

describe("resolving marks", () => {
  it.each([
    ["\\added{new}", "new", ""],
    ["\\deleted{old}", "", "old"],
    ["\\replaced[id=JD]{new}{old}", "new", "old"],
    ["\\highlight{x}", "x", "x"],
    ["\\comment{note}", "", ""],
    ["a \\added{b} c", "a b c", "a c"],
    ["end \\comment{why}.", "end.", "end."],
    ["(see \\deleted{this})", "(see)", "(see this)"],
    ["\\added{a \\{ b}", "a \\{ b", ""],
    ["\\added{a {b} c}", "a {b} c", ""],
  ])("%j accepts to %j and rejects to %j", (text, accepted, rejected) => {
    expect(accept(text)).toBe(accepted);
    expect(reject(text)).toBe(rejected);
  });
});

describe("parseTrackedChanges", () => {
  it("reads author, comment option and groups with offsets into the text", () => {
    const text = "x \\replaced[id=JD,  comment={why}, id=AB, =x]{new}{old} y";
    expect(parseTrackedChanges(text)).toEqual([
      { kind: "replaced", from: 2, to: text.length - 2, author: "AB", comment: "why", inserted: "new", removed: "old" },
    ]);
  });

  it.each([
    ["\\added {x}"],
    ["\\added*{x}"],
    ["\\addedfoo{x}"],
    ["% \\added{x}"],
    ["\\replaced{new}"],
    ["\\added{never closed"],
    ["plain text"],
  ])("finds no change in %j", (text) => expect(parseTrackedChanges(text)).toEqual([]));

  it("finds a mark after an escaped percent and keeps offsets past a comment line", () => {
    const text = "% \\added{no}\n50\\% \\added{x}";
    const change = parseTrackedChanges(text)[0]!;
    expect(text.slice(change.from, change.to)).toBe("\\added{x}");
  });

  it("does not report marks nested inside another mark's group", () => {
    expect(parseTrackedChanges("\\added{a \\comment{x}}").map((c) => c.kind)).toEqual(["added"]);
  });
});

describe("resolveAllTrackedChanges", () => {
  it.each([
    ["\\added{a \\comment{x}}", true, "a "],
    ["\\added{a \\deleted{b} c}", true, "a c"],
    ["\\deleted{a \\added{b}}", false, "a "],
    ["keep \\highlight{\\replaced{n}{o}} it", true, "keep n it"],
  ])("%j (accept %s) leaves %j with no marks", (text, yes, expected) => {
    expect(resolveAllTrackedChanges(text, yes)).toBe(expected);
  });
});

describe("writeTrackedChange", () => {
  it.each([
    [["added", "x", null, ""], "\\added{x}"],
    [["deleted", "x", "JD", ""], "\\deleted[id=JD]{x}"],
    [["replaced", "old", null, "new"], "\\replaced{new}{old}"],
    [["comment", "", null, ""], "\\comment{}"],
    [["comment", "text", null, "note"], "text\\comment{note}"],
  ] as const)("%j writes %j", ([kind, text, id, extra], expected) => {
    const written = writeTrackedChange(kind, text, id, extra);
    expect(written).toBe(expected);
    expect(parseTrackedChanges(written)).toHaveLength(1);
  });
});
