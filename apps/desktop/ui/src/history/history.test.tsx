import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Snapshot } from "../bridge";
import { SettingsStore } from "../settings/store";
import { ProjectSession } from "../session";
import { DIR, FakeDisk } from "../session/testing";
import { compareVersion, comparisonSummary, dayHeading, versionTag, versionTimes } from "./compare";
import { HistoryView, type HistoryReader } from "./HistoryView";
import { lineDiff } from "../git/diff/lineDiff";

describe("lineDiff", () => {
  const kinds = (old: string, next: string) => lineDiff(old, next)?.map((line) => `${line.kind[0]}${line.before ?? "-"}${line.after ?? "-"}:${line.text}`);
  it.each<[string, string, string, string[] | undefined]>([
    ["equal texts", "a\nb\n", "a\nb", ["s11:a", "s22:b"]],
    ["an inserted line", "a\nc\n", "a\nb\nc\n", ["s11:a", "a-2:b", "s23:c"]],
    ["a removed line", "a\nb\nc", "a\nc", ["s11:a", "r2-:b", "s32:c"]],
    ["a changed line", "a\nb\nc", "a\nB\nc", ["s11:a", "r2-:b", "a-2:B", "s33:c"]],
    ["CRLF line breaks", "a\r\nb\r\n", "a\nb\n", ["s11:a", "s22:b"]],
    ["from nothing", "", "x\n", ["a-1:x"]],
    ["edits in the middle of shared ends", "h\n1\n2\n3\nt", "h\n2\n3\n4\nt", ["s11:h", "r2-:1", "s32:2", "s43:3", "a-4:4", "s55:t"]],
  ])("%s", (_name, old, next, expected) => {
    expect(kinds(old, next)).toEqual(expected);
  });

  it("gives up beyond the line and edit limits", () => {
    expect(lineDiff("a\n".repeat(20001), "")).toBeNull();
    const many = Array.from({ length: 1500 }, (_, i) => `x${i}`).join("\n");
    const other = Array.from({ length: 1500 }, (_, i) => `y${i}`).join("\n");
    expect(lineDiff(many, other)).toBeNull();
    expect(lineDiff(many, many.replace("x7", "z"))).not.toBeNull();
  });
});

describe("compareVersion", () => {
  it("shows three lines around a run of changes and folds the rest", () => {
    const lines = Array.from({ length: 100 }, (_, i) => `line ${i + 1}`);
    const current = lines.map((line, i) => (i >= 49 && i <= 51 ? `${line} edited` : line)).join("\n");
    const comparison = compareVersion(lines.join("\n"), current);
    const rows = comparison.rows!;
    expect(rows[0]).toEqual({ kind: "folded", count: 46 });
    expect(rows[rows.length - 1]).toEqual({ kind: "folded", count: 45 });
    expect(rows.filter((row) => row.kind === "folded")).toHaveLength(2);
    expect(rows.filter((row) => row.kind === "line")).toHaveLength(3 + 6 + 3);
    expect(comparisonSummary(comparison)).toBe("Since this version: 3 lines added, 3 lines removed.");
  });

  it("marks the changed words of a replaced line, as the Git views do, and none of a line only added", () => {
    const rows = compareVersion("The quick fox jumps.\nsame\n", "The slow fox jumps.\nsame\nnew line\n").rows!;
    const marked = rows.flatMap((row) => (row.kind === "line" && row.segments ? [[row.line.kind, row.segments.filter((s) => s.changed).map((s) => s.text)]] : []));
    expect(marked).toEqual([
      ["removed", ["quick"]],
      ["added", ["slow"]],
    ]);
    expect(rows.find((row) => row.kind === "line" && row.line.text === "new line")).toMatchObject({ segments: null });
  });

  it.each([
    ["a\n", "a\n", "Same as the current text."],
    ["a\n", "a\nb\n", "Since this version: 1 line added."],
    ["a\nb\nc\n", "a\n", "Since this version: 2 lines removed."],
  ])("summarises %j against %j", (version, current, summary) => {
    expect(comparisonSummary(compareVersion(version, current))).toBe(summary);
  });
});

describe("version labels", () => {
  const now = new Date(2026, 4, 20, 15, 0).getTime();
  const at = (minutesAgo: number, reason: Snapshot["reason"] = "save"): Snapshot => ({ id: "1", file: "a", time: now - minutesAgo * 60_000, size: 1, reason });
  it.each<[number, Snapshot["reason"], string | null]>([
    [0.5, "save", "Just now"],
    [5, "save", "5 min ago"],
    [61, "save", "1 hour ago"],
    [180, "save", "3 hours ago"],
    [60 * 25, "save", null],
    [1, "restore", "Before restore"],
    [1, "external", "Replaced"],
  ])("%s minutes ago (%s)", (minutes, reason, tag) => {
    expect(versionTag(at(minutes, reason), now)).toBe(tag);
  });

  it("tells apart versions saved within the same minute by their seconds, and within the same second by their order", () => {
    const saved = (h: number, m: number, sec: number): Snapshot => ({ id: `${h}${m}${sec}`, file: "a", time: new Date(2026, 4, 20, h, m, sec).getTime(), size: 1, reason: "save" });
    const times = versionTimes([saved(10, 48, 5), saved(10, 48, 5), saved(10, 47, 50), saved(10, 47, 12), saved(10, 46, 3)], "en-GB");
    expect(times).toEqual(["10:48:05 (2)", "10:48:05 (1)", "10:47:50", "10:47:12", "10:46"]);
  });

  it.each([
    [new Date(2026, 4, 20, 1, 0), "Today"],
    [new Date(2026, 4, 19, 23, 59), "Yesterday"],
    [new Date(2026, 4, 16, 12, 0), "Saturday"],
    [new Date(2026, 0, 5, 12, 0), "Monday, January 5"],
    [new Date(2025, 11, 31, 12, 0), "December 31, 2025"],
  ])("heads %s as %s", (date, heading) => {
    expect(dayHeading(date.getTime(), now, "en-US")).toBe(heading);
  });
});

describe("HistoryView", () => {
  const TEXT = "\\documentclass{article}\nNew text\n";
  let session: ProjectSession;
  let disk: FakeDisk;
  const versions: Snapshot[] = [
    { id: "v2", file: "main.tex", time: Date.now() - 60_000 * 5, size: 10, reason: "save" },
    { id: "v1", file: "main.tex", time: Date.now() - 60_000 * 50, size: 10, reason: "save" },
  ];
  const stored: Record<string, string> = { v2: TEXT, v1: "\\documentclass{article}\nOld text\n" };
  const reader: HistoryReader = {
    list: vi.fn(async () => versions),
    read: vi.fn(async (_project: string, id: string) => {
      if (!(id in stored)) throw "object missing";
      return stored[id]!;
    }),
  };

  beforeEach(async () => {
    localStorage.clear();
    disk = new FakeDisk({ "main.tex": TEXT });
    const settings = new SettingsStore();
    settings.update("buildWhileTyping", false);
    session = await ProjectSession.open(disk, DIR, { settings });
  });
  afterEach(() => {
    cleanup();
    session.dispose();
  });

  function show(overrides: Partial<Parameters<typeof HistoryView>[0]> = {}) {
    const props = { onRestore: vi.fn(), onOpenCopy: vi.fn(), onClose: vi.fn() };
    render(<HistoryView session={session} history={reader} path="main.tex" {...props} {...overrides} />);
    return props;
  }

  it("shows a version equal to the current text as the same, restorable only as a copy", async () => {
    const props = show();
    await screen.findByText("Same as the current text.");
    expect(screen.getByRole("button", { name: "Restore this version" })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: "Restore as a copy" }));
    await waitFor(() => expect(props.onOpenCopy).toHaveBeenCalledWith("main (restored).tex"));
    expect(disk.files.get("main (restored).tex")).toBe(TEXT);
    expect(props.onClose).toHaveBeenCalled();
  });

  it("restores an older version after keeping the current text in the history", async () => {
    const props = show();
    const list = await screen.findByRole("listbox", { name: "Saved versions of main.tex" });
    fireEvent.keyDown(list, { key: "ArrowDown" });
    await screen.findByText("Since this version: 1 line added, 1 line removed.");
    // The replaced line marks the word that changed.
    expect(screen.getByText("Old").tagName).toBe("MARK");
    expect(screen.getByText("New").tagName).toBe("MARK");
    fireEvent.click(screen.getByRole("button", { name: "Restore this version" }));
    await waitFor(() => expect(props.onRestore).toHaveBeenCalledWith(stored.v1, expect.stringMatching(/^Today, /)));
    expect(disk.snapshots).toContainEqual({ path: "main.tex", contents: TEXT, reason: "restore" });
    expect(props.onClose).toHaveBeenCalled();
  });

  it("restores nothing when the current text can't be kept", async () => {
    disk.history.snapshot = async () => {
      throw "history is read-only";
    };
    const props = show();
    fireEvent.keyDown(await screen.findByRole("listbox"), { key: "End" });
    await screen.findByText(/Since this version/);
    fireEvent.click(screen.getByRole("button", { name: "Restore this version" }));
    await screen.findByText("The current text couldn't be kept in the history, so nothing was restored. history is read-only");
    expect(props.onRestore).not.toHaveBeenCalled();
  });

  it("shows a failed read while that version is selected", async () => {
    const broken = { ...reader, read: async () => Promise.reject("object missing") };
    show({ history: broken });
    await screen.findByText("object missing");
    expect(screen.getByRole("button", { name: "Restore as a copy" })).toHaveProperty("disabled", true);
  });

  it("reads the empty history and a list failure in place", async () => {
    show({ history: { ...reader, list: async () => [] } });
    await screen.findByText("No saved versions yet. Vask keeps a version each time this file is saved.");
    cleanup();
    show({ history: { ...reader, list: async () => Promise.reject("index unreadable") } });
    expect((await screen.findByRole("alert")).textContent).toBe("index unreadable");
  });

  it("closes on Escape", async () => {
    const props = show();
    await screen.findByRole("listbox");
    await act(async () => {
      fireEvent.keyDown(screen.getByRole("dialog", { name: "History" }), { key: "Escape" });
    });
    expect(props.onClose).toHaveBeenCalled();
  });
});
