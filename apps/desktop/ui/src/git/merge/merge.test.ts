import { describe, expect, it } from "vitest";
import { choiceLines, editedLines, editStartText, hasConflictMarkers, matchLines, mergedText, mergeVersions, previewLines, splitMergeLines, type ConflictChoice, type ConflictChunk } from "./merge";

const text = (...lines: string[]) => lines.map((line) => `${line}\n`).join("");
const base = text("1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11");
const edit = (source: string, changes: Record<number, string | null>) =>
  text(...splitMergeLines(source).flatMap((line, i) => (i + 1 in changes ? (changes[i + 1] === null ? [] : [changes[i + 1]!]) : [line])));
const shape = (result: ReturnType<typeof mergeVersions>) =>
  result.chunks.map((chunk) => (chunk.kind === "stable" ? `s${chunk.lines.length}` : `c:${chunk.base?.join(",") ?? "-"}|${chunk.ours.join(",")}|${chunk.theirs.join(",")}`));

describe("mergeVersions", () => {
  it.each<[string, string | null, string, string, { shape: string[]; conflicts: number; autoMerged: number; merged?: string | null }]>([
    [
      "changes on different lines merge by themselves",
      base,
      edit(base, { 3: "three", 4: "four" }),
      edit(base, { 10: "ten" }),
      { shape: ["s11"], conflicts: 0, autoMerged: 2, merged: edit(base, { 3: "three", 4: "four", 10: "ten" }) },
    ],
    ["both sides changing line 5 differently", base, edit(base, { 5: "ours" }), edit(base, { 5: "theirs" }), { shape: ["s4", "c:5|ours|theirs", "s6"], conflicts: 1, autoMerged: 0, merged: null }],
    ["the same change on both sides", base, edit(base, { 5: "same" }), edit(base, { 5: "same" }), { shape: ["s11"], conflicts: 0, autoMerged: 0 }],
    ["the same lines removed on both sides", base, edit(base, { 5: null, 6: null }), edit(base, { 5: null, 6: null }), { shape: ["s9"], conflicts: 0, autoMerged: 0 }],
    ["one side removing what the other changed", base, edit(base, { 5: null }), edit(base, { 5: "five" }), { shape: ["s4", "c:5||five", "s6"], conflicts: 1, autoMerged: 0 }],
    ["no base: equal runs are stable, differing runs conflict", null, text("a", "x", "b"), text("a", "y", "b", "z"), { shape: ["s1", "c:-|x|y", "s1", "c:-||z"], conflicts: 2, autoMerged: 0 }],
    ["an empty base line kept by both anchors the merge", text("a", "", "b"), text("A", "", "b"), text("a", "", "B"), { shape: ["s3"], conflicts: 0, autoMerged: 2, merged: text("A", "", "B") }],
    ["lines differing by a carriage return match and anchors keep the base's", text("a\r", "b\r", "c\r"), text("a", "b", "C"), text("a\r", "b\r", "c\r"), { shape: ["s3"], conflicts: 0, autoMerged: 1, merged: text("a\r", "b\r", "C") }],
  ])("%s", (_name, baseText, ours, theirs, expected) => {
    const result = mergeVersions(baseText, ours, theirs);
    expect(shape(result)).toEqual(expected.shape);
    expect(result.conflicts).toBe(expected.conflicts);
    expect(result.autoMerged).toBe(expected.autoMerged);
    if (expected.merged !== undefined) expect(mergedText(result, new Map())).toBe(expected.merged);
  });

  it("makes one region of the whole file past its limits", () => {
    const big = Array.from({ length: 50001 }, (_, i) => `${i}`).join("\n");
    const whole = mergeVersions(big, big + "\nx", big + "\ny");
    expect(whole.chunks.map((chunk) => chunk.kind)).toEqual(["conflict"]);
    const left = Array.from({ length: 10001 }, (_, i) => `l${i}`).join("\n");
    const right = Array.from({ length: 10001 }, (_, i) => `r${i}`).join("\n");
    const unrelated = mergeVersions(null, left, right);
    expect(unrelated.chunks).toHaveLength(1);
    expect(unrelated.conflicts).toBe(1);
    const oneSide = mergeVersions(left, right, left);
    expect(shape(oneSide)).toEqual(["s10001"]);
    expect(oneSide.autoMerged).toBe(1);
  });

  it.each<[string, string, boolean, string]>([
    ["ours without a final break wins", "a\nb", false, "a\nb\n"],
    ["an empty ours follows theirs", "", true, "a\n"],
  ])("%s", (_name, ours, trailing, theirs) => {
    const result = mergeVersions(null, ours, theirs);
    expect(result.trailingNewline).toBe(trailing);
  });

  it("writes the new text without a final break when ours has none", () => {
    const result = mergeVersions("a\nb\n", "a\nB", "a\nb\n");
    expect(mergedText(result, new Map())).toBe("a\nB");
  });
});

describe("choices", () => {
  const chunk: ConflictChunk = { kind: "conflict", id: 0, base: ["b"], ours: ["o1", "o2"], theirs: ["t"] };
  it.each<[ConflictChoice, string[]]>([
    [{ kind: "ours" }, ["o1", "o2"]],
    [{ kind: "theirs" }, ["t"]],
    [{ kind: "oursFirst" }, ["o1", "o2", "t"]],
    [{ kind: "theirsFirst" }, ["t", "o1", "o2"]],
    [{ kind: "edit", lines: ["mine"] }, ["mine"]],
  ])("%j", (choice, lines) => {
    expect(choiceLines(chunk, choice)).toEqual(lines);
  });

  it("starts hand editing from the choice or from both sides", () => {
    expect(editStartText(chunk)).toBe("o1\no2\nt");
    expect(editStartText(chunk, { kind: "theirs" })).toBe("t");
  });

  it("builds the text and the preview from the choices", () => {
    const result = mergeVersions(text("a", "x", "b", "y", "c"), text("a", "X1", "b", "Y1", "c"), text("a", "X2", "b", "Y2", "c"));
    expect(result.conflicts).toBe(2);
    const choices = new Map<number, ConflictChoice>([[0, { kind: "edit", lines: editedLines("") }]]);
    expect(mergedText(result, choices)).toBeNull();
    expect(previewLines(result, choices).map((line) => `${line.state}:${line.text}:${line.conflict}`)).toEqual([
      "stable:a:null",
      "stable:b:null",
      "open::1",
      "stable:c:null",
    ]);
    choices.set(1, { kind: "theirsFirst" });
    expect(mergedText(result, choices)).toBe(text("a", "b", "Y2", "Y1", "c"));
  });
});

describe("matchLines", () => {
  it("matches empty lines as lines and answers -1 for unmatched ones", () => {
    expect(matchLines(["a", "", "b", ""], ["", "a", "", "c", ""])).toEqual([1, 2, -1, 4]);
    expect(matchLines([], ["a"])).toEqual([]);
  });
  it("splits at line feeds only", () => {
    expect(splitMergeLines("a\r\nb\n")).toEqual(["a\r", "b"]);
    expect(splitMergeLines("")).toEqual([]);
  });
});

describe("hasConflictMarkers", () => {
  it.each<[string, boolean]>([
    ["<<<<<<< HEAD\na\n=======\nb\n>>>>>>> other\n", true],
    ["<<<<<<<\na\n>>>>>>>", true],
    ["<<<<<<< HEAD\na\n", false],
    ["<<<<<<<< x\n>>>>>>>> y\n", false],
    [">>>>>>> y\n<<<<<<< x\n", false],
    ["<<<<<<<x\n>>>>>>> y\n", false],
  ])("%j", (input, expected) => {
    expect(hasConflictMarkers(input)).toBe(expected);
  });
});
