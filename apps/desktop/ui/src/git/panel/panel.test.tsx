import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { SyncProvider } from "../provider";
import type { SyncStore } from "../store";
import { scriptedProvider, status, storeOver } from "../testing/provider";
import type { GitCommit, GitConflict, GitStatus } from "../types";
import { SyncPanel } from "./SyncPanel";
import { commitFilesLabel, pdfOfRoot, relativeTime, sortChanges, splitPath, summaryLength, upstreamSummary } from "./text";
import { summaryHint } from "./ChangesTab";
import { conflictStateText } from "./MergeSection";

let stores: SyncStore[] = [];
afterEach(() => {
  cleanup();
  for (const store of stores) store.dispose();
  stores = [];
});

async function showPanel(read: GitStatus | null, overrides: Partial<SyncProvider> = {}, root: string | null = "thesis.tex") {
  const provider = scriptedProvider({ status: vi.fn(async () => read), ...overrides });
  const store = storeOver(provider);
  stores.push(store);
  render(<SyncPanel store={store} root={root} active="chapters/intro.tex" commitKeys="Ctrl+↵" host={{ canOpen: () => true, openFile: vi.fn() }} onClose={vi.fn()} />);
  await waitFor(() => expect(store.state).not.toBe("loading"));
  await act(async () => undefined);
  return { provider, store };
}

describe("panel texts", () => {
  const now = new Date(2026, 5, 15, 12, 0).getTime();
  it.each<[number, string]>([
    [now - 30_000, "Just now"],
    [now - 5 * 60_000, "5 min ago"],
    [now - 61 * 60_000, "1 hour ago"],
    [now - 5 * 3_600_000, "5 hours ago"],
    [now - 30 * 3_600_000, "Yesterday"],
    [now - 3 * 86_400_000, "3 days ago"],
  ])("relativeTime of %d", (time, text) => {
    expect(relativeTime(time, now, "en-GB")).toBe(text);
  });
  it("gives a date with the year only for another year", () => {
    expect(relativeTime(new Date(2026, 0, 3).getTime(), now, "en-GB")).toBe("3 Jan");
    expect(relativeTime(new Date(2025, 0, 3).getTime(), now, "en-GB")).toBe("3 Jan 2025");
  });

  it.each<[Partial<GitStatus["branch"]>, string]>([
    [{ ahead: 2, behind: 1 }, "2 commits to push, 1 to pull"],
    [{ ahead: 1, behind: 0 }, "1 commit to push"],
    [{ ahead: 0, behind: 3 }, "3 to pull"],
    [{}, "Up to date"],
    [{ upstream: null }, "Not on the server yet"],
  ])("upstreamSummary of %j", (branch, text) => {
    expect(upstreamSummary({ ...status().branch, ...branch })).toBe(text);
  });

  it.each<[string, string, boolean]>([
    ["", "The first line is the summary. Add details below it if you like.", false],
    ["  Fix the intro\nand more", "Summary 13 of 50 characters.", false],
    ["x".repeat(51), "The summary is 51 characters. Shorter summaries are easier to scan later.", false],
    ["é".repeat(73), "The summary is 73 characters. Shorter summaries are easier to scan later.", true],
  ])("summary hint of %j", (message, text, warn) => {
    expect(summaryHint(message)).toEqual({ text, warn });
  });

  it("counts a summary in code points", () => {
    expect(summaryLength("😀😀")).toEqual({ length: 2, level: "ok" });
  });

  it.each<[number, boolean, string]>([
    [0, true, "merge"],
    [2, true, "merge, 2 files"],
    [1, false, "1 file"],
  ])("commitFilesLabel(%d, %s)", (count, merge, text) => {
    expect(commitFilesLabel(count, merge)).toBe(text);
  });

  it("sorts conflicts first, splits paths and finds the root's PDF", () => {
    const changes = sortChanges([
      { path: "b.tex", oldPath: null, kind: "modified" },
      { path: "z.tex", oldPath: null, kind: "conflicted" },
      { path: "a.tex", oldPath: null, kind: "untracked" },
    ]);
    expect(changes.map((c) => c.path)).toEqual(["z.tex", "a.tex", "b.tex"]);
    expect(splitPath("ch/one/a.tex")).toEqual({ name: "a.tex", folder: "ch/one" });
    expect(splitPath("a.tex")).toEqual({ name: "a.tex", folder: "" });
    expect([pdfOfRoot("thesis.tex"), pdfOfRoot("notes.md"), pdfOfRoot(null)]).toEqual(["thesis.pdf", null, null]);
  });

  it.each<[number | undefined, string]>([
    [undefined, "Conflicts"],
    [0, "Ready to combine"],
    [-1, "Needs a choice"],
    [2, "2 conflicts"],
  ])("conflict state of %s", (count, text) => {
    expect(conflictStateText(count)).toBe(text);
  });
});

describe("SyncPanel", () => {
  it("shows the upstream line and the counts on Pull and Push", async () => {
    await showPanel(status({ branch: { head: "main", oid: "abc", upstream: "origin/main", ahead: 2, behind: 1 } }));
    expect(screen.getByText(/^2 commits to push, 1 to pull(, checked just now)?$/)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Pull 1" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Push 2" })).toBeTruthy();
  });

  it("offers to keep the root's PDF when starting to track", async () => {
    const { provider } = await showPanel(null);
    const keep = screen.getByRole("checkbox", { name: /Keep thesis.pdf in Git too/ });
    expect(keep).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Start tracking" }));
    await waitFor(() => expect(provider.setup).toHaveBeenCalledWith({ ignorePdf: "thesis.pdf", identity: null }));
  });

  it("asks for an identity after a start that failed for lack of one", async () => {
    const setup = vi.fn().mockRejectedValueOnce({ kind: "identity", message: "Tell Git who you are.", files: [] }).mockResolvedValue(null);
    const { provider } = await showPanel(null, { setup }, null);
    fireEvent.click(screen.getByRole("button", { name: "Start tracking" }));
    await screen.findByText("Who's committing?");
    expect(screen.queryByText("Tell Git who you are.")).toBeNull();
    const start = screen.getByRole("button", { name: "Start tracking" }) as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Ada" } });
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "ada.example.org" } });
    expect(start.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "ada@example.org" } });
    expect(start.disabled).toBe(false);
    fireEvent.click(start);
    await waitFor(() => expect(provider.setup).toHaveBeenLastCalledWith({ ignorePdf: null, identity: { name: "Ada", email: "ada@example.org" } }));
  });

  it("moves between tabs with the arrow keys, wrapping around", async () => {
    await showPanel(status());
    const tabs = screen.getAllByRole("tab");
    expect(tabs.map((tab) => tab.textContent)).toEqual(["Changes", "History", "Branches"]);
    fireEvent.keyDown(tabs[0]!, { key: "ArrowLeft" });
    await waitFor(() => expect(document.activeElement?.textContent).toBe("Branches"));
    expect(screen.getByRole("tab", { name: "Branches" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(screen.getByRole("tab", { name: "Branches" }), { key: "ArrowRight" });
    await waitFor(() => expect(document.activeElement?.textContent).toBe("Changes"));
  });

  it("commits the included files with the message and empties the box", async () => {
    const changes = [
      { path: "a.tex", oldPath: null, kind: "modified" as const },
      { path: "b.tex", oldPath: null, kind: "untracked" as const },
    ];
    const { provider } = await showPanel(status({ changes }));
    fireEvent.click(screen.getByRole("checkbox", { name: "Include b.tex in the next commit" }));
    const box = screen.getByRole("textbox", { name: "Commit message" }) as HTMLTextAreaElement;
    fireEvent.change(box, { target: { value: "Edit the intro" } });
    expect(screen.getByRole("button", { name: "Commit 1 file Ctrl+↵" })).toBeTruthy();
    fireEvent.keyDown(box, { key: "Enter", ctrlKey: true });
    await waitFor(() => expect(provider.saveVersion).toHaveBeenCalledWith("Edit the intro", ["a.tex"]));
    await waitFor(() => expect(box.value).toBe(""));
  });

  it("shows a detached HEAD as an older version and turns Merge off", async () => {
    const branches = [
      { name: "main", current: false, remote: null, upstream: null, ahead: 0, behind: 0, gone: false, time: 0, summary: "Start" },
    ];
    await showPanel(status({ branch: { head: null, oid: "abc", upstream: null, ahead: 0, behind: 0 } }), { branches: vi.fn(async () => branches) });
    expect(screen.getByText("Older version")).toBeTruthy();
    expect(screen.getByText(/You're looking at an older commit, not a branch/)).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Branches" }));
    expect((screen.getByRole("button", { name: "Merge..." }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("counts the conflicts of each conflicted file during a merge", async () => {
    const conflicts: Record<string, GitConflict> = {
      "a.tex": { path: "a.tex", kind: "text", base: "1\n2\n3\n4\n5\n", ours: "1\nX\n3\n4\n5\n", theirs: "1\n2\n3\nY\n5\n", working: null, incoming: null },
      "b.tex": { path: "b.tex", kind: "deletedByThem", base: "1\n", ours: "2\n", theirs: null, working: null, incoming: null },
    };
    await showPanel(
      status({
        operation: "merging",
        mergingBranch: "draft",
        changes: [
          { path: "a.tex", oldPath: null, kind: "conflicted" },
          { path: "b.tex", oldPath: null, kind: "conflicted" },
        ],
        resolved: ["c.tex"],
      }),
      { conflict: vi.fn(async (path: string) => conflicts[path]!) },
    );
    expect(screen.getByText("Merging draft into main")).toBeTruthy();
    expect(screen.getByText("1 of 3 files resolved")).toBeTruthy();
    await screen.findByText("Ready to combine");
    await screen.findByText("Needs a choice");
    const boxes = screen.getAllByRole("checkbox") as HTMLInputElement[];
    expect(boxes.every((box) => box.checked && box.disabled)).toBe(true);
    expect(screen.queryByRole("textbox", { name: "Commit message" })).toBeNull();
  });

  it("pages the history by 40 and drops the button after a short page", async () => {
    const commit = (i: number): GitCommit => ({ id: `c${i}`, short: `c${i}`, author: "Ada", email: "a@b", time: Date.now(), parents: ["p"], summary: `Change ${i}`, files: [] });
    const history = vi.fn(async (_path: string | null, skip: number) => Array.from({ length: skip === 0 ? 40 : 3 }, (_, i) => commit(skip + i)));
    await showPanel(status(), { history });
    fireEvent.click(screen.getByRole("tab", { name: "History" }));
    fireEvent.click(await screen.findByRole("button", { name: "Show older commits" }));
    await screen.findByText("Change 42");
    expect(history).toHaveBeenLastCalledWith(null, 40, 40);
    expect(screen.queryByRole("button", { name: "Show older commits" })).toBeNull();
  });

  it("draws Git's texts as text, not markup", async () => {
    await showPanel(status({ changes: [{ path: "<img src=x>.tex", oldPath: null, kind: "modified" }] }));
    expect(document.querySelector(".sync-panel img")).toBeNull();
    expect(screen.getByText("<img src=x>.tex")).toBeTruthy();
  });
});
