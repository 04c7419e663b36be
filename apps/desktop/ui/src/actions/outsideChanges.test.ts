import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../bridge/testing";
import { SettingsStore } from "../settings/store";
import { ProjectSession } from "../session";
import { DIR, FakeDisk } from "../session/testing";
import { FileActions } from "./fileActions";
import { handleBatch, watchOutsideChanges, type ChangeSteps, type ProjectChange } from "./outsideChanges";
import { waitLimit } from "../testing/wait";

function steps(open: string[], held = () => false) {
  const calls: unknown[][] = [];
  const record =
    (name: string) =>
    async (...args: unknown[]): Promise<void> => {
      calls.push([name, ...args]);
    };
  const value: ChangeSteps = {
    held,
    openPaths: () => open,
    move: (from, to) => void calls.push(["move", from, to]),
    gone: record("gone"),
    reload: async (paths) => {
      calls.push(["reload", paths]);
      return [];
    },
    readTexts: record("readTexts"),
    refreshFiles: record("refreshFiles"),
    refreshReferences: () => void calls.push(["refreshReferences"]),
    scheduleBuild: () => void calls.push(["scheduleBuild"]),
    moved: (from, to) => void calls.push(["moved", from, to]),
  };
  return { value, calls };
}

const change = (kind: ProjectChange["kind"], path: string, from: string | null = null, folder = false): ProjectChange => ({ kind, path, from, folder });

describe("a batch of outside changes", () => {
  it.each([
    ["an edit of an open file reloads it", [change("modified", "main.tex")], [["reload", ["main.tex"]], ["scheduleBuild"]]],
    [
      "a removed folder holding an open file may have taken it",
      [change("removed", "ch", null, true)],
      [["refreshFiles"], ["gone", ["ch/a.tex"]], ["refreshReferences"], ["scheduleBuild"]],
    ],
    [
      "a new tex file is read for the outline and references",
      [change("created", "new.tex")],
      [["refreshFiles"], ["readTexts", ["new.tex"]], ["refreshReferences"], ["scheduleBuild"]],
    ],
    [
      "a renamed open file moves its buffer and says so",
      [change("renamed", "main2.tex", "main.tex")],
      [["move", "main.tex", "main2.tex"], ["moved", "main.tex", "main2.tex"], ["refreshFiles"], ["reload", ["main2.tex"]], ["refreshReferences"], ["scheduleBuild"]],
    ],
  ])("%s", async (_name, changes, expected) => {
    const { value, calls } = steps(["main.tex", "ch/a.tex"]);
    await handleBatch(changes, value);
    expect(calls).toEqual(expected);
  });
});

describe("the subscription", () => {
  afterEach(() => vi.useRealTimers());

  it("starts the watch after subscribing, waits while a file action runs, and stops the watch", async () => {
    vi.useFakeTimers();
    const shell = installFakeShell();
    shell.handle("watch_start", () => null);
    shell.handle("watch_stop", () => null);
    let busy = true;
    const { value, calls } = steps(["main.tex"], () => busy);
    const stop = watchOutsideChanges(DIR, value);
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.calls.map((call) => call.name)).toEqual(["watch_start"]);
    shell.push("project://changed", { project: "/elsewhere", changes: [change("modified", "main.tex")] });
    shell.push("project://changed", { project: `${DIR}/`, changes: [change("modified", "main.tex")] });
    await vi.advanceTimersByTimeAsync(600);
    expect(calls).toEqual([]);
    busy = false;
    await vi.advanceTimersByTimeAsync(300);
    expect(calls).toEqual([["reload", ["main.tex"]], ["scheduleBuild"]]);
    stop();
    expect(shell.listenerCount("project://changed")).toBe(0);
    expect(shell.calls.map((call) => call.name)).toEqual(["watch_start", "watch_stop"]);
  });

  it("drops the subscription when the watch can't start", async () => {
    const shell = installFakeShell();
    shell.handle("watch_start", () => {
      throw "inotify limit reached";
    });
    watchOutsideChanges(DIR, steps([]).value);
    await vi.waitFor(() => expect(shell.listenerCount("project://changed")).toBe(0), waitLimit);
  });
});

describe("files gone from disk", () => {
  it("keeps the active and dirty files behind the banner and drops the others", async () => {
    const disk = new FakeDisk({ "main.tex": "m", "a.tex": "a", "b.tex": "b", "c.tex": "c" });
    const settings = new SettingsStore();
    settings.update("autosave", false);
    const session = await ProjectSession.open(disk, DIR, { settings });
    for (const path of ["a.tex", "b.tex", "c.tex"]) await session.load(path);
    session.edit("a.tex", "a edited");
    for (const path of ["main.tex", "a.tex", "b.tex"]) disk.files.delete(path);
    const forget = vi.fn();
    const actions = new FileActions({
      session,
      files: {} as never,
      messageBox: vi.fn(),
      notify: vi.fn(),
      hint: vi.fn(),
      editor: () => ({ forget }),
      preview: vi.fn(),
      copyText: vi.fn(),
      changed: vi.fn(),
    });
    await actions.gone(["main.tex", "a.tex", "b.tex", "c.tex"]);
    expect(session.missing).toEqual(["main.tex", "a.tex"]);
    expect(session.buffers.get("a.tex")?.current).toBe("a edited");
    expect(session.buffers.has("b.tex")).toBe(false);
    expect(session.buffers.has("c.tex")).toBe(true);
    expect(forget).toHaveBeenCalledWith("b.tex");
    session.dispose();
  });
});
