import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DiffHunk, DiffLine, FileDiff } from "../types";
import { DiffView } from "./DiffView";
import { drawRow, gapText } from "./drawRows";
import { collapseUnchanged, countLineChanges, editScript, lineDiff, splitLines, type LineDiffRow } from "./lineDiff";
import { diffRows, fileDiffStats, hunkLinesBefore, isDeletionDiff, type DiffRow } from "./rows";
import { wordDiff } from "./wordDiff";

afterEach(cleanup);

const hunk = (oldStart: number, oldLines: number, newStart: number, newLines: number, lines: DiffLine[] = []): DiffHunk => ({ oldStart, oldLines, newStart, newLines, lines });
const diffOf = (hunks: DiffHunk[], extra: Partial<FileDiff> = {}): FileDiff => ({ path: "a.tex", binary: false, truncated: false, hunks, ...extra });
const removed = (old: number, text: string): DiffLine => ({ kind: "removed", text, old, new: null });
const added = (line: number, text: string): DiffLine => ({ kind: "added", text, old: null, new: line });
const context = (old: number, line: number, text: string): DiffLine => ({ kind: "context", text, old, new: line });

describe("diffRows", () => {
  const gaps = (diff: FileDiff) => diffRows(diff).flatMap((row) => (row.kind === "gap" ? [row.count] : []));
  it.each<[string, DiffHunk[], number[]]>([
    ["a first hunk at line 1 has no leading gap", [hunk(1, 3, 1, 3, [context(1, 1, "a")])], []],
    ["old ranges 1,3 and 10,2 leave 6 lines between", [hunk(1, 3, 1, 3), hunk(10, 2, 10, 2)], [6]],
    ["old ranges 1,3 and 5,1 leave 1 line", [hunk(1, 3, 1, 3), hunk(5, 1, 5, 1)], [1]],
    ["a pure insertion after line 5 counts 5 lines before it", [hunk(5, 0, 6, 2)], [5]],
    ["a hunk further down gets a leading gap only", [hunk(8, 2, 8, 2)], [7]],
  ])("%s", (_name, hunks, expected) => {
    expect(gaps(diffOf(hunks))).toEqual(expected);
  });

  it("marks words for runs of equal length and not otherwise", () => {
    const paired = diffRows(diffOf([hunk(1, 2, 1, 2, [removed(1, "the red cat"), removed(2, "a b c"), added(1, "the blue cat"), added(2, "a b d")])]));
    expect(paired.map((row) => row.kind)).toEqual(["removed", "removed", "added", "added"]);
    expect(paired.every((row) => row.kind !== "gap" && row.segments !== null)).toBe(true);
    const unpaired = diffRows(diffOf([hunk(1, 2, 1, 3, [removed(1, "x y"), removed(2, "a b"), added(1, "x z"), added(2, "a c"), added(3, "q")])]));
    expect(unpaired.every((row) => row.kind !== "gap" && row.segments === null)).toBe(true);
  });

  it("keeps line numbers and walks runs of added lines without removed ones", () => {
    const rows = diffRows(diffOf([hunk(3, 1, 3, 2, [context(3, 3, "k"), added(4, "new")])]));
    expect(rows).toEqual([
      { kind: "gap", count: 2 },
      { kind: "context", old: 3, new: 3, text: "k", segments: null },
      { kind: "added", old: null, new: 4, text: "new", segments: null },
    ]);
  });
});

describe("file diff facts", () => {
  it.each<[string, FileDiff, { added: number; removed: number }, boolean]>([
    ["a deletion", diffOf([hunk(1, 2, 0, 0, [removed(1, "a"), removed(2, "b")])]), { added: 0, removed: 2 }, true],
    ["an edit", diffOf([hunk(1, 1, 1, 1, [removed(1, "a"), added(1, "b")])]), { added: 1, removed: 1 }, false],
    ["no hunks", diffOf([]), { added: 0, removed: 0 }, false],
  ])("%s", (_name, diff, stats, deletion) => {
    expect(fileDiffStats(diff)).toEqual(stats);
    expect(isDeletionDiff(diff)).toBe(deletion);
  });
  it("counts old lines before a hunk", () => {
    expect(hunkLinesBefore(hunk(5, 0, 6, 1))).toBe(5);
    expect(hunkLinesBefore(hunk(5, 2, 5, 2))).toBe(4);
  });
});

describe("wordDiff", () => {
  const marks = (before: string, after: string) => {
    const result = wordDiff(before, after);
    if (!result) return null;
    const show = (side: { text: string; changed: boolean }[]) => side.map((s) => (s.changed ? `[${s.text}]` : s.text)).join("");
    return [show(result.before), show(result.after)];
  };
  it.each<[string, string, string, string[] | null]>([
    ["one changed word", "the red cat sat", "the blue cat sat", ["the [red] cat sat", "the [blue] cat sat"]],
    ["an added word", "a b", "a new b", ["a b", "a [new ]b"]],
    ["nothing in common", "alpha beta", "gamma delta", null],
    ["unicode words count whole", "größe 10", "größe 12", ["größe [10]", "größe [12]"]],
    ["a carriage return inside a line is kept", "a\rb c", "a\rb d", ["a\rb [c]", "a\rb [d]"]],
  ])("%s", (_name, before, after, expected) => {
    expect(marks(before, after)).toEqual(expected);
  });
  it("refuses lines over 2000 code units", () => {
    expect(wordDiff("a".repeat(2001), "a")).toBeNull();
    expect(wordDiff("a ".repeat(1000), "a ".repeat(1000) + "b")).toBeNull();
    expect(wordDiff("a ".repeat(999) + "c", "a ".repeat(999) + "b")).not.toBeNull();
  });
});

describe("lineDiff", () => {
  const show = (rows: LineDiffRow[] | null) => rows?.map((row) => `${row.kind[0]}${row.before ?? "-"}${row.after ?? "-"}:${row.text}`) ?? null;
  it.each<[string, string, string, string[] | null]>([
    ["equal texts", "a\nb\nc", "a\nb\nc", ["s11:a", "s22:b", "s33:c"]],
    ["from nothing to one line", "", "x", ["a-1:x"]],
    ["CR LF with a final break against LF without", "a\r\nb\r\n", "a\nb", ["s11:a", "s22:b"]],
    ["a one-line change removes before it adds", "a\nb\nc", "a\nB\nc", ["s11:a", "r2-:b", "a-2:B", "s33:c"]],
    ["an inserted line", "a\nc\n", "a\nb\nc\n", ["s11:a", "a-2:b", "s23:c"]],
    ["edits inside shared ends", "h\n1\n2\n3\nt", "h\n2\n3\n4\nt", ["s11:h", "r2-:1", "s32:2", "s43:3", "a-4:4", "s55:t"]],
    ["repeated lines", "x\nx\nx", "x\nx", ["s11:x", "s22:x", "r3-:x"]],
    ["everything removed", "a\nb", "", ["r1-:a", "r2-:b"]],
  ])("%s", (_name, first, second, expected) => {
    expect(show(lineDiff(first, second))).toEqual(expected);
  });

  it("gives up beyond its limits", () => {
    expect(lineDiff("a\n".repeat(20001), "a\n".repeat(20001))).toBeNull();
    const left = Array.from({ length: 1001 }, (_, i) => `x${i}`).join("\n");
    const right = Array.from({ length: 1001 }, (_, i) => `y${i}`).join("\n");
    expect(lineDiff(left, right)).toBeNull();
    expect(lineDiff(left, left.replace("x7\n", "z\n"))).not.toBeNull();
    expect(lineDiff("a\nb", "c\nd", { maxLines: 1, maxEdits: 10 })).toBeNull();
  });

  it("finds a shortest script on scattered edits", () => {
    const base = Array.from({ length: 3000 }, (_, i) => `line ${i}`);
    const other = base.map((line, i) => (i % 100 === 7 ? `${line} changed` : line));
    const rows = lineDiff(base.join("\n"), other.join("\n"))!;
    expect(countLineChanges(rows)).toEqual({ added: 30, removed: 30 });
    expect(rows.filter((row) => row.kind !== "added").map((row) => row.text)).toEqual(base);
    expect(rows.filter((row) => row.kind !== "removed").map((row) => row.text)).toEqual(other);
  });
});

describe("editScript", () => {
  it("answers null once the trace of its search would grow past its bound", () => {
    const a = Int32Array.from({ length: 5000 }, (_, i) => i);
    const b = Int32Array.from({ length: 5000 }, (_, i) => i + 5000);
    expect(editScript(a, b, 20000)).toBeNull();
    const small = editScript(a.subarray(0, 1500), b.subarray(0, 1500), 20000)!;
    expect(small.filter((step) => step === "removed")).toHaveLength(1500);
    expect(small.filter((step) => step === "added")).toHaveLength(1500);
  });
  it.each<[number[], number[], string]>([
    [[], [], ""],
    [[1], [], "r"],
    [[], [1], "a"],
    [[1, 2, 3], [1, 3], "srs"],
    [[1, 2], [2, 1], "rsa"],
  ])("scripts %j into %j", (a, b, expected) => {
    expect(editScript(a, b, 10)!.map((step) => step[0]).join("")).toBe(expected);
  });
});

describe("collapseUnchanged", () => {
  const rows = (count: number, changed: number | null): LineDiffRow[] =>
    Array.from({ length: count }, (_, i) => (i === changed ? { kind: "added", text: `${i}`, before: null, after: i + 1 } : { kind: "same", text: `${i}`, before: i + 1, after: i + 1 }));
  it("keeps three rows around the only change", () => {
    const out = collapseUnchanged(rows(21, 10));
    expect(out[0]).toEqual({ kind: "gap", count: 7 });
    expect(out.slice(1, 8).map((row) => ("text" in row ? row.text : "gap"))).toEqual(["7", "8", "9", "10", "11", "12", "13"]);
    expect(out[8]).toEqual({ kind: "gap", count: 7 });
    expect(out).toHaveLength(9);
  });
  it("folds a text without changes into one gap", () => {
    expect(collapseUnchanged(rows(5, null))).toEqual([{ kind: "gap", count: 5 }]);
  });
  it("splits lines like the diff does", () => {
    expect(splitLines("a\r\nb\n\nc\n")).toEqual(["a", "b", "", "c"]);
    expect(splitLines("")).toEqual([]);
  });
});

describe("DiffView", () => {
  const base = { label: "Changes in a.tex", empty: "Only the file's permissions or line endings changed." };
  it.each<[string, Partial<Parameters<typeof DiffView>[0]>, string]>([
    ["an error wins over everything", { error: "That version doesn't exist.", diff: diffOf([], { binary: true }) }, "That version doesn't exist."],
    ["no diff shows loading", {}, "Loading..."],
    ["a binary diff with hunks still says it isn't text", { diff: diffOf([hunk(1, 1, 1, 1, [added(1, "x")])], { binary: true }) }, "This file isn't text, so Vask can't show the changes line by line."],
    ["no hunks shows the empty text", { diff: diffOf([]) }, base.empty],
  ])("%s", (_name, props, text) => {
    render(<DiffView {...base} {...props} />);
    expect(screen.getByRole("region", { name: base.label }).textContent).toBe(text);
  });

  it("draws rows, gaps, hidden prefixes and the truncation note", () => {
    const diff = diffOf([hunk(1, 1, 1, 1, [removed(1, "old word")]), hunk(3, 1, 2, 1, [added(2, "new line")])], { truncated: true });
    const { container } = render(<DiffView {...base} diff={diff} />);
    const texts = [...container.querySelectorAll(".line, .diff-gap")].map((row) => row.textContent);
    expect(texts).toEqual(["1\u2212Removed: old word", "1 unchanged line", "2+Added: new line", "The rest of this change is too long to show here."]);
    expect(container.querySelector(".line.removed .diff-sign")!.getAttribute("aria-hidden")).toBe("true");
  });

  it("draws the rows of a new diff in the blocks already drawn", () => {
    const { container, rerender } = render(<DiffView {...base} diff={diffOf([hunk(1, 1, 1, 1, [removed(1, "first")])])} />);
    rerender(<DiffView {...base} diff={diffOf([hunk(1, 1, 1, 1, [added(1, "second")])])} />);
    expect([...container.querySelectorAll(".line")].map((row) => row.textContent)).toEqual(["1+Added: second"]);
  });

  it("draws text from the diff as text, not markup", () => {
    const { container } = render(<DiffView {...base} diff={diffOf([hunk(1, 0, 1, 1, [added(1, "<b>bold</b>")])])} />);
    expect(container.querySelector("b")).toBeNull();
    expect(container.querySelector(".diff-code")!.textContent).toBe("Added: <b>bold</b>");
  });
});

describe("drawRow", () => {
  // The rows as the view drew them through React, before it built them itself.
  function ReactRow({ row }: { row: DiffRow }) {
    if (row.kind === "gap") return <div className="diff-gap">{gapText(row.count)}</div>;
    const sign = row.kind === "added" ? "+" : row.kind === "removed" ? "\u2212" : "";
    const prefix = row.kind === "added" ? "Added: " : row.kind === "removed" ? "Removed: " : "";
    return (
      <div className={`line ${row.kind}`}>
        <span className="diff-number">{row.old ?? ""}</span>
        <span className="diff-number">{row.new ?? ""}</span>
        <span className="diff-sign" aria-hidden="true">
          {sign}
        </span>
        <span className="diff-code">
          {prefix ? <span className="diff-hidden">{prefix}</span> : null}
          {row.segments ? row.segments.map((segment, index) => (segment.changed ? <mark key={index}>{segment.text}</mark> : segment.text)) : row.text}
        </span>
      </div>
    );
  }
  const line = (kind: "context" | "added" | "removed", text: string, segments: [string, boolean][] | null = null): DiffRow => ({
    kind,
    old: kind === "added" ? null : 7,
    new: kind === "removed" ? null : 12,
    text,
    segments: segments?.map(([text, changed]) => ({ text, changed })) ?? null,
  });
  // The last column: whether the row's spaces may collapse, which must draw it as kept spaces would.
  it.each<[string, DiffRow, boolean]>([
    ["a context line", line("context", "we show that the bound holds"), true],
    ["an empty line", line("context", ""), true],
    ["a removed line with a marked word", line("removed", "the red cat", [["the ", false], ["red", true], [" cat", false]]), true],
    ["an added line whose mark holds a space", line("added", "a new b", [["a ", false], ["new ", true], ["b", false]]), false],
    ["markup in the text", line("added", "<b>bold</b> & <i>"), true],
    ["an indented line", line("context", "  \\item x"), false],
    ["a tab", line("context", "a\tb"), false],
    ["two spaces", line("context", "a  b"), false],
    ["a trailing space", line("removed", "a "), false],
    ["a carriage return", line("added", "a\rb"), false],
    ["a space other than U+0020 is kept either way", line("context", "a\u00a0 b"), true],
    ["a gap of one line", { kind: "gap", count: 1 }, false],
    ["a gap of many lines", { kind: "gap", count: 14 }, false],
  ])("%s", (_name, row, plain) => {
    const drawn = drawRow(row);
    const code = drawn.querySelector(".diff-code");
    expect(code?.classList.contains("plain") ?? false).toBe(plain);
    code?.classList.remove("plain");
    expect(drawn.outerHTML).toBe(render(<ReactRow row={row} />).container.firstElementChild!.outerHTML);
  });
});

describe("DiffView on a long diff", () => {
  // The view's observers by their margin; `come` reports an element as seen by one of them.
  const observers = new Map<string, { callback: (entries: { target: Element; isIntersecting: boolean }[]) => void; observed: Element[] }>();
  const come = (margin: string, target: Element) => act(() => observers.get(margin)!.callback([{ target, isIntersecting: true }]));
  beforeEach(() => {
    observers.clear();
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        observed: Element[] = [];
        constructor(callback: (entries: { target: Element; isIntersecting: boolean }[]) => void, options: { rootMargin: string }) {
          observers.set(options.rootMargin, { callback, observed: this.observed });
        }
        observe(element: Element) {
          this.observed.push(element);
        }
        unobserve() {}
        disconnect() {}
      },
    );
  });
  afterEach(() => vi.unstubAllGlobals());
  const FAR = "4000px 0px";
  const NEAR = "800px 0px";

  it("draws the first blocks at once and the others when they come near", () => {
    const lines = Array.from({ length: 1000 }, (_, i) => added(i + 1, `line ${i + 1}`));
    const { container } = render(<DiffView label="l" empty="" diff={diffOf([hunk(0, 0, 1, 1000, lines)])} />);
    const drawn = () => container.querySelectorAll(".line").length;
    expect(drawn()).toBe(240);
    const pending = [...container.querySelectorAll(".diff-block.pending")];
    expect(pending).toHaveLength(10);
    const last = pending[pending.length - 1]!;
    // Seen by the near observer before the far one has: it waits for the far one.
    come(NEAR, last);
    expect(drawn()).toBe(240);
    come(FAR, last);
    expect(drawn()).toBe(240);
    expect(last.querySelector(".diff-stand-in")).not.toBeNull();
    come(NEAR, last);
    expect(drawn()).toBe(280);
    expect(container.textContent).toContain("line 1000");
  });

  // A stand-in that differs from its block in rows or gaps makes what follows jump when it's drawn.
  it("stands a block in with its gaps and one blank line per line row, hidden from reading", () => {
    // Hunks of 6 lines with 14 unchanged lines between: the last block starts inside a hunk.
    const hunks = Array.from({ length: 40 }, (_, i) => hunk(1 + i * 20, 6, 1 + i * 20, 6, Array.from({ length: 6 }, (_, j) => context(1 + i * 20 + j, 1 + i * 20 + j, "x"))));
    const { container } = render(<DiffView label="l" empty="" diff={diffOf(hunks)} />);
    const block = container.querySelector(".diff-block.pending")!;
    expect(block.getAttribute("aria-hidden")).toBe("true");
    come(FAR, block);
    // Gap texts, and the number of line rows between them.
    const shape = () => {
      const out: (string | number)[] = [];
      for (const child of block.children) {
        if (child.classList.contains("diff-gap")) out.push(child.textContent!);
        else {
          const count = child.classList.contains("line") ? 1 : child.textContent!.split("\n").length;
          if (typeof out[out.length - 1] === "number") out[out.length - 1] = (out[out.length - 1] as number) + count;
          else out.push(count);
        }
      }
      return out;
    };
    const standing = shape();
    expect(standing.slice(0, 3)).toEqual([4, "14 unchanged lines", 6]);
    expect(block.getAttribute("aria-hidden")).toBe("true");
    come(NEAR, block);
    expect(block.classList.contains("pending")).toBe(false);
    expect(shape()).toEqual(standing);
  });
});
