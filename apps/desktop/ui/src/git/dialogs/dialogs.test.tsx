import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mergeVersions } from "../merge/merge";
import { scriptedProvider } from "../testing/provider";
import type { Change, CommitFile, FileDiff, GitCommit, GitConflict } from "../types";
import { ChangesDialog, diffKey } from "./ChangesDialog";
import { ConflictView, headerText, nextOpen, stableView } from "./ConflictView";
import { fileCountLabel } from "./common";
import { restoreTarget, VersionView } from "./VersionView";

afterEach(cleanup);

const hunkDiff = (path: string, added: string[], removed: string[]): FileDiff => ({
  path,
  binary: false,
  truncated: false,
  hunks: [
    {
      oldStart: 1,
      oldLines: removed.length,
      newStart: 1,
      newLines: added.length,
      lines: [...removed.map((text, i) => ({ kind: "removed" as const, text, old: i + 1 })), ...added.map((text, i) => ({ kind: "added" as const, text, new: i + 1 }))],
    },
  ],
});

describe("changes dialog", () => {
  const modified: Change = { path: "chapters/intro.tex", oldPath: null, kind: "modified" };
  const untracked: Change = { path: "notes.tex", oldPath: null, kind: "untracked" };

  function show(changes: Change[], options: { excluded?: string[]; discard?: () => Promise<boolean>; diff?: (change: Change) => Promise<FileDiff> } = {}) {
    const provider = scriptedProvider({ diff: vi.fn(options.diff ?? (async (change: Change) => hunkDiff(change.path, ["new"], ["old"]))) });
    const props = {
      provider,
      changes,
      excluded: new Set(options.excluded ?? []),
      initial: changes[0]?.path ?? "",
      busy: false,
      host: { canOpen: () => true, openFile: vi.fn(), discard: vi.fn(options.discard ?? (async () => true)) },
      onToggle: vi.fn(),
      onClose: vi.fn(),
    };
    const view = render(<ChangesDialog {...props} />);
    return { ...props, view };
  }

  it("keys a diff by kind, origin and path", () => {
    expect(diffKey({ path: "b.tex", oldPath: "a.tex", kind: "renamed" })).toBe("renamed:a.tex:b.tex");
    expect(diffKey(modified)).toBe("modified::chapters/intro.tex");
  });

  it.each<[Change, string, string]>([
    [untracked, "Move notes.tex to the Trash? A copy stays in Vask's file history.", "Move to Trash"],
    [modified, "Throw away your changes to intro.tex? A copy stays in Vask's file history.", "Discard changes"],
  ])("asks before discarding %o", async (change, question, button) => {
    show([change]);
    fireEvent.click(screen.getByRole("button", { name: "Discard..." }));
    expect(screen.getByText(question)).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Keep changes" }));
    expect(screen.getByRole("button", { name: button })).toBeTruthy();
  });

  it("closes once the last change is discarded, stays open while others are left", async () => {
    const one = show([modified]);
    fireEvent.click(screen.getByRole("button", { name: "Discard..." }));
    fireEvent.click(screen.getByRole("button", { name: "Discard changes" }));
    await waitFor(() => expect(one.onClose).toHaveBeenCalled());
    expect(one.host.discard).toHaveBeenCalledWith(modified);
    cleanup();
    const two = show([modified, untracked]);
    fireEvent.click(screen.getByRole("button", { name: "Discard..." }));
    fireEvent.click(screen.getByRole("button", { name: "Discard changes" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Discard..." })).toBeTruthy());
    expect(two.onClose).not.toHaveBeenCalled();
    // The refreshed list without the file selects its first row.
    two.view.rerender(<ChangesDialog {...two} changes={[untracked]} />);
    await waitFor(() => expect(screen.getByRole("option", { selected: true }).textContent).toContain("notes.tex"));
  });

  it("closes when the list empties under it", () => {
    const shown = show([modified]);
    shown.view.rerender(<ChangesDialog {...shown} changes={[]} />);
    expect(shown.onClose).toHaveBeenCalled();
  });

  it("shows a failed discard once the question is closed", async () => {
    show([modified], { discard: async () => Promise.reject(new Error("The current text couldn't be kept in the file's history, so nothing was discarded.")) });
    fireEvent.click(screen.getByRole("button", { name: "Discard..." }));
    fireEvent.click(screen.getByRole("button", { name: "Discard changes" }));
    const keep = screen.getByRole("button", { name: "Keep changes" }) as HTMLButtonElement;
    await waitFor(() => expect(keep.disabled).toBe(false));
    fireEvent.click(keep);
    expect((await screen.findByRole("alert")).textContent).toContain("nothing was discarded");
  });

  it.each<[string[], boolean]>([
    [["chapters/intro.tex"], true],
    [[], false],
  ])("Space with left-out %o asks to include %s", (excluded, include) => {
    const shown = show([modified], { excluded });
    fireEvent.keyDown(screen.getByRole("listbox", { name: "Changed files" }), { key: " " });
    expect(shown.onToggle).toHaveBeenCalledWith("chapters/intro.tex", include);
  });

  it("moves with the arrows, Home and End, reading each diff once", async () => {
    const shown = show([modified, untracked, { path: "z.bib", oldPath: null, kind: "deleted" }]);
    const list = screen.getByRole("listbox", { name: "Changed files" });
    for (const key of ["ArrowDown", "ArrowUp", "End", "ArrowDown", "Home"]) fireEvent.keyDown(list, { key });
    await act(async () => undefined);
    expect(screen.getByRole("option", { selected: true }).textContent).toContain("intro.tex");
    expect(shown.provider.diff).toHaveBeenCalledTimes(3);
  });

  it("shows the empty text and no legend for a mode-only change", async () => {
    show([modified], { diff: async () => ({ path: modified.path, binary: false, truncated: false, hunks: [] }) });
    expect(await screen.findByText("Only the file's permissions or line endings changed.")).toBeTruthy();
    expect(document.querySelector(".git-footer")!.textContent).not.toContain("last commit");
  });

  it.each<[Change, string]>([
    [{ path: "b.tex", oldPath: "a.tex", kind: "renamed" }, "Renamed from a.tex. 1 line added, 1 line removed."],
    [{ path: "c.tex", oldPath: null, kind: "conflicted" }, "Both versions are in the file between conflict markers."],
  ])("summarises %o", async (change, summary) => {
    show([change]);
    expect(await screen.findByText(summary)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Discard..." }) as HTMLButtonElement).disabled).toBe(change.kind === "conflicted");
  });
});

describe("version view", () => {
  const file = (path: string, added: number | null = 2, removed: number | null = 0, oldPath: string | null = null): CommitFile => ({ path, oldPath, added, removed });
  const commit = (files: CommitFile[], patch: Partial<GitCommit> = {}): GitCommit => ({
    id: "0123456789abcdef",
    short: "0123456",
    author: "Ada",
    email: "ada@example.org",
    time: Date.now() - 3_600_000,
    parents: ["fedcba"],
    summary: "Rework the introduction",
    files,
    ...patch,
  });

  function show(shown: GitCommit, focus: string | null = null, options: { diff?: (rev: string, path: string) => Promise<FileDiff>; restore?: () => Promise<string | null> } = {}) {
    const provider = scriptedProvider({ versionDiff: vi.fn(options.diff ?? (async (_rev: string, path: string) => hunkDiff(path, ["a", "b"], []))) });
    const host = { restore: vi.fn(options.restore ?? (async () => null)) };
    const onClose = vi.fn();
    const outside = vi.fn();
    render(
      <div onKeyDown={outside}>
        <VersionView provider={provider} commit={shown} focus={focus} currentPath={focus} host={host} onClose={onClose} />
      </div>,
    );
    return { provider, host, onClose, outside };
  }

  it.each<[CommitFile, string]>([
    [file("a.tex", 3, 1), "+3 \u22121"],
    [file("figure.png", null, null), "Not text"],
  ])("counts %o as %s", (entry, label) => {
    expect(fileCountLabel(entry)).toBe(label);
  });

  it.each<[string, CommitFile[], string | null, number, string | null]>([
    ["project history, three files", [file("a.tex"), file("b.tex"), file("c.tex")], null, 0, "a.tex"],
    ["file history, the file among others", [file("a.tex"), file("chapters/intro.tex")], "chapters/intro.tex", 1, "chapters/intro.tex"],
    ["file history, its only entry under an old name", [file("intro.tex", 1, 0, "chapters/intro.tex")], "chapters/intro.tex", 0, "chapters/intro.tex"],
    ["a commit without files", [], null, 0, null],
  ])("restore target for %s", (_name, files, focus, selected, target) => {
    expect(restoreTarget(commit(files), selected, focus, focus)).toBe(target);
  });

  it("selects the focused file and names the target in the legend", async () => {
    show(commit([file("old.tex", 1, 0, "chapters/intro.tex")]), "chapters/intro.tex");
    expect(await screen.findByText("Puts this version into chapters/intro.tex. You can undo it in the editor.")).toBeTruthy();
    // The line counts come with the diff, which loads after the legend.
    await waitFor(() =>
      expect(screen.getByTestId("version-summary").textContent).toBe("Renamed from chapters/intro.tex. 2 lines added in this commit."),
    );
  });

  it("shows a commit without files with nothing to restore", () => {
    show(commit([], { summary: "", parents: ["a", "b"] }));
    expect(screen.getByText("No description")).toBeTruthy();
    expect(screen.getByText("This commit didn't change any files in this project.")).toBeTruthy();
    expect(screen.getByText("No file")).toBeTruthy();
    expect(screen.getByText(/Commit 0123456, a merge/)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Restore this file from this version" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("treats a deleted file as deleted once its diff has loaded", async () => {
    const deletion: FileDiff = { path: "gone.tex", binary: false, truncated: false, hunks: [{ oldStart: 1, oldLines: 1, newStart: 0, newLines: 0, lines: [{ kind: "removed", text: "x", old: 1 }] }] };
    let answer: (diff: FileDiff) => void = () => undefined;
    const shown = show(commit([file("gone.tex", 0, 1)]), null, { diff: () => new Promise((resolve) => (answer = resolve)) });
    expect(screen.getByRole("button", { name: "Restore this file from this version" })).toBeTruthy();
    await act(async () => answer(deletion));
    expect(screen.getByText("This commit deleted the file.")).toBeTruthy();
    expect(screen.getByText("Brings back the file as it was just before it was deleted.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Restore the deleted file" }));
    await waitFor(() => expect(shown.onClose).toHaveBeenCalled());
    expect(shown.host.restore).toHaveBeenCalledWith(expect.objectContaining({ id: "0123456789abcdef" }), expect.objectContaining({ path: "gone.tex" }), "gone.tex", true);
  });

  it("keeps a failed restore's message until another row is pressed", async () => {
    const shown = show(commit([file("a.tex"), file("b.tex")]), null, { restore: async () => Promise.reject({ kind: "failed", message: "That version doesn't exist.", files: [] }) });
    fireEvent.click(screen.getByRole("button", { name: "Restore this file from this version" }));
    expect((await screen.findByRole("alert")).textContent).toBe("That version doesn't exist.");
    expect(shown.onClose).not.toHaveBeenCalled();
    fireEvent.pointerDown(screen.getByText("b.tex"));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("keeps the selection at the ends and reads each diff once", async () => {
    const shown = show(commit([file("a.tex"), file("b.tex")]));
    const list = screen.getByRole("listbox", { name: "Files in this commit" });
    expect(document.activeElement).toBe(list);
    for (const key of ["ArrowUp", "End", "End", "ArrowDown", "Home", "End"]) fireEvent.keyDown(list, { key });
    await act(async () => undefined);
    expect(within(screen.getByRole("option", { selected: true })).getByText("b.tex")).toBeTruthy();
    expect(shown.provider.versionDiff).toHaveBeenCalledTimes(2);
  });

  it("closes on Escape without the key reaching the panel", () => {
    const shown = show(commit([file("a.tex")]));
    fireEvent.keyDown(screen.getByRole("listbox"), { key: "Escape" });
    expect(shown.onClose).toHaveBeenCalled();
    expect(shown.outside).not.toHaveBeenCalled();
  });
});

// Twelve base lines; both sides change lines 2, 6 and 10 differently.
const base = Array.from({ length: 12 }, (_, i) => `line ${i + 1}`);
const side = (word: string, at: number[]) => base.map((line, i) => (at.includes(i) ? `${line} ${word}` : line)).join("\n") + "\n";
const conflict = (patch: Partial<GitConflict> = {}): GitConflict => ({
  path: "chapters/intro.tex",
  kind: "text",
  base: base.join("\n") + "\n",
  ours: side("ours", [1, 5, 9]),
  theirs: side("theirs", [1, 5, 9]),
  working: "<<<<<<< HEAD\nx\n=======\ny\n>>>>>>> other\n",
  incoming: null,
  ...patch,
});

describe("conflict view", () => {
  function show(answer: GitConflict | Promise<GitConflict>, host: { applyMerge?: () => Promise<void>; resolveSide?: () => Promise<void> } = {}) {
    const provider = scriptedProvider({ conflict: vi.fn(async () => answer) });
    const shownHost = { applyMerge: vi.fn(host.applyMerge ?? (async () => undefined)), resolveSide: vi.fn(host.resolveSide ?? (async () => undefined)) };
    const onClose = vi.fn();
    const onDone = vi.fn();
    render(<ConflictView provider={provider} path="chapters/intro.tex" oursName="main" theirsName="feature" host={shownHost} onClose={onClose} onDone={onDone} />);
    return { provider, host: shownHost, onClose, onDone };
  }
  const key = (k: string, target: Element = document.body) => fireEvent.keyDown(target, { key: k });
  const save = () => screen.getByRole("button", { name: /Save and mark resolved/ }) as HTMLButtonElement;

  it.each<[string, string[], boolean, boolean, { head: string[]; hidden: number; tail: string[] }]>([
    ["the only chunk", ["a", "b"], true, true, { head: [], hidden: 2, tail: [] }],
    ["the first", ["a", "b", "c", "d"], true, false, { head: [], hidden: 1, tail: ["b", "c", "d"] }],
    ["the last", ["a", "b", "c", "d"], false, true, { head: ["a", "b", "c"], hidden: 1, tail: [] }],
    ["a short one between", ["a", "b", "c", "d", "e", "f"], false, false, { head: ["a", "b", "c", "d", "e", "f"], hidden: 0, tail: [] }],
    ["a long one between", ["a", "b", "c", "d", "e", "f", "g"], false, false, { head: ["a", "b", "c"], hidden: 1, tail: ["e", "f", "g"] }],
  ])("shortens %s", (_name, lines, first, last, view) => {
    expect(stableView(lines, first, last)).toEqual(view);
  });

  it("moves onward, wrapping, and stays when nothing is open", () => {
    const merge = mergeVersions(conflict().base, conflict().ours!, conflict().theirs!);
    const chunks = merge.chunks.filter((chunk) => chunk.kind === "conflict") as Parameters<typeof nextOpen>[0];
    const choice = { kind: "ours" as const };
    expect(nextOpen(chunks, new Map([[0, choice]]), 0)).toBe(1);
    expect(nextOpen(chunks, new Map([[2, choice], [1, choice]]), 2)).toBe(0);
    expect(nextOpen(chunks, new Map([[0, choice], [1, choice], [2, choice]]), 1)).toBe(1);
    expect(headerText(merge, 1)).toBe("1 of 3 resolved.");
  });

  it("saves a merge without overlaps at once", async () => {
    const shown = show(conflict({ ours: side("ours", [1]), theirs: side("theirs", [9]) }));
    expect(await screen.findByText(/The two versions don't overlap anymore. Vask combined them./)).toBeTruthy();
    expect(screen.queryByText(/Conflict 1/)).toBeNull();
    fireEvent.click(save());
    await waitFor(() => expect(shown.onDone).toHaveBeenCalled());
    const written = shown.host.applyMerge.mock.calls[0] as unknown as [string, string, string | null];
    expect(written[1]).toContain("line 2 ours");
    expect(written[1]).toContain("line 10 theirs");
  });

  it("counts a choice and moves to the next open conflict", async () => {
    show(conflict());
    await screen.findByText("0 of 3 resolved.");
    // The first card takes the focus once the view is drawn.
    await waitFor(() => expect(document.activeElement?.getAttribute("aria-label")).toBe("Conflict 1 of 3"));
    act(() => void key("1"));
    expect(screen.getByText("1 of 3 resolved.")).toBeTruthy();
    await waitFor(() => expect(document.activeElement?.getAttribute("aria-label")).toBe("Conflict 2 of 3"));
    expect(save().disabled).toBe(true);
  });

  it("lets All incoming replace a hand edit, and saves the chosen lines", async () => {
    const shown = show(conflict());
    await screen.findByText("0 of 3 resolved.");
    act(() => void key("e"));
    const box = screen.getByRole("textbox") as HTMLTextAreaElement;
    expect(box.value).toBe("line 2 ours\nline 2 theirs");
    key("1", box);
    expect(screen.getByText("0 of 3 resolved.")).toBeTruthy();
    fireEvent.change(box, { target: { value: "by hand" } });
    fireEvent.keyDown(box, { key: "Enter", ctrlKey: true });
    expect(screen.getByText("1 of 3 resolved.")).toBeTruthy();
    expect(screen.getByText("Edited by hand")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "All incoming" }));
    expect(screen.getByText("3 of 3 resolved.")).toBeTruthy();
    expect(screen.queryByText("Edited by hand")).toBeNull();
    fireEvent.click(save());
    await waitFor(() => expect(shown.onDone).toHaveBeenCalled());
    expect(shown.host.applyMerge).toHaveBeenCalledWith("chapters/intro.tex", side("theirs", [1, 5, 9]), conflict().working);
  });

  it("keeps the choices when a save fails, and saves again", async () => {
    let fail = true;
    const shown = show(conflict(), { applyMerge: async () => (fail ? Promise.reject(new Error("chapters/intro.tex couldn't be saved.")) : undefined) });
    await screen.findByText("0 of 3 resolved.");
    act(() => void key("2"));
    act(() => void key("3"));
    act(() => void key("4"));
    fireEvent.keyDown(document.body, { key: "Enter", ctrlKey: true });
    expect((await screen.findByRole("alert")).textContent).toBe("chapters/intro.tex couldn't be saved.");
    expect(screen.getByText("3 of 3 resolved.")).toBeTruthy();
    expect(shown.onDone).not.toHaveBeenCalled();
    fail = false;
    fireEvent.click(save());
    await waitFor(() => expect(shown.onDone).toHaveBeenCalled());
    expect(shown.host.applyMerge).toHaveBeenCalledTimes(2);
  });

  it("ends hand editing on the first Escape and closes on the second", async () => {
    const shown = show(conflict());
    await screen.findByText("0 of 3 resolved.");
    act(() => void key("e"));
    key("Escape", screen.getByRole("textbox"));
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(shown.onClose).not.toHaveBeenCalled();
    key("Escape");
    expect(shown.onClose).toHaveBeenCalled();
  });

  it("warns when the file was edited after the merge stopped", async () => {
    show(conflict({ working: "edited by hand\n" }));
    expect(await screen.findByText(/This file was edited after the merge started./)).toBeTruthy();
  });

  it.each<[GitConflict["kind"], string, string[]]>([
    ["deletedByUs", "You deleted this file, but feature changed it", ["Keep incoming", "Delete the file"]],
    ["deletedByThem", "feature deleted this file, but you changed it", ["Keep yours", "Delete the file"]],
    ["binary", "Both sides changed this file, and it isn't text", ["Keep yours", "Keep incoming", "Delete the file"]],
  ])("settles a %s file whole", async (kind, title, buttons) => {
    const shown = show(conflict({ kind, ours: kind === "deletedByUs" ? null : "x", theirs: kind === "deletedByThem" ? null : "y", base: "z" }));
    expect(await screen.findByText(title)).toBeTruthy();
    expect(screen.getByText("Choose which version of this file to keep.")).toBeTruthy();
    const card = screen.getByText(title).parentElement!;
    expect(within(card).getAllByRole("button").map((button) => button.textContent)).toEqual(buttons);
    await waitFor(() => expect(document.activeElement?.textContent).toBe(buttons[0]));
    expect(screen.queryByRole("button", { name: /Save and mark resolved/ })).toBeNull();
    fireEvent.click(within(card).getByRole("button", { name: "Delete the file" }));
    await waitFor(() => expect(shown.onDone).toHaveBeenCalled());
    expect(shown.host.resolveSide).toHaveBeenCalledWith("chapters/intro.tex", "delete");
  });

  it("shows a failed read in the header with nothing to choose", async () => {
    show(Promise.reject({ kind: "failed", message: "chapters/intro.tex has no conflicts anymore.", files: [] }));
    expect(await screen.findByText("chapters/intro.tex has no conflicts anymore.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Keep/ })).toBeNull();
  });

  it("names the incoming author with the time counted from opening", async () => {
    show(conflict({ incoming: { author: "Grace", time: Date.now() - 3 * 86_400_000 - 60_000, summary: "Edit", short: "abc" } }));
    expect((await screen.findAllByText("Grace, 3 days ago")).length).toBe(3);
  });
});

describe("the panel's dialogs", () => {
  it("opens the changes dialog over the panel, holds the keyboard, and Space follows into the panel's check box", async () => {
    const { SyncPanel } = await import("../panel/SyncPanel");
    const { status, storeOver } = await import("../testing/provider");
    const changes: Change[] = [
      { path: "a.tex", oldPath: null, kind: "modified" },
      { path: "b.tex", oldPath: null, kind: "modified" },
    ];
    const provider = scriptedProvider({ status: vi.fn(async () => status({ changes })), diff: vi.fn(async (change: Change) => hunkDiff(change.path, ["x"], [])) });
    const store = storeOver(provider);
    const host = { canOpen: () => true, openFile: vi.fn(), discard: vi.fn(async () => true), restore: vi.fn(), applyMerge: vi.fn(), resolveSide: vi.fn() };
    try {
      render(<SyncPanel store={store} root="a.tex" active="a.tex" commitKeys="Ctrl+↵" host={host} dialogs={{ changes: ChangesDialog }} onClose={vi.fn()} />);
      fireEvent.click(await screen.findByTitle("Show the changes in b.tex"));
      const list = await screen.findByRole("listbox", { name: "Changed files" });
      expect(screen.getByRole("option", { selected: true }).textContent).toContain("b.tex");
      expect(store.modal).toBe(true);
      const panelBox = () => document.querySelector('.sync-change-list li[data-path="b.tex"] input') as HTMLInputElement;
      fireEvent.keyDown(list, { key: " " });
      expect(panelBox().checked).toBe(false);
      fireEvent.keyDown(list, { key: " " });
      expect(panelBox().checked).toBe(true);
      fireEvent.keyDown(list, { key: "Escape" });
      expect(screen.queryByRole("listbox", { name: "Changed files" })).toBeNull();
      expect(store.modal).toBe(false);
    } finally {
      store.dispose();
    }
  });
});
