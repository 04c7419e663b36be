// Outside changes reaching a real session store through the watcher, the queue and the plan.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../bridge/testing";
import { FileActions } from "../actions/fileActions";
import type { ChangeSteps } from "../actions/outsideChanges";
import { SettingsStore } from "../settings/store";
import { ProjectSession } from "../session";
import { DIR, FakeDisk } from "../session/testing";
import { watchPlannedChanges } from "./watch";
import { waitLimit } from "../testing/wait";

const MAIN = "\\documentclass{article}\n\\begin{document}\nHello\n\\end{document}\n";

let shell: FakeShell;

beforeEach(() => {
  localStorage.clear();
  shell = installFakeShell();
  shell.handle("watch_start", () => null);
  shell.handle("watch_stop", () => null);
});

afterEach(() => vi.useRealTimers());

async function setup() {
  const disk = new FakeDisk({ "main.tex": MAIN, "intro.tex": "Intro" });
  const settings = new SettingsStore();
  settings.update("buildWhileTyping", false);
  settings.update("autosave", false);
  const session = await ProjectSession.open(disk, DIR, { settings });
  const actions = new FileActions({
    session,
    files: { list: async () => session.info.files } as never,
    messageBox: async () => "OK",
    notify: () => {},
    hint: () => {},
    editor: () => null,
    preview: () => {},
    copyText: async () => {},
    changed: () => {},
  });
  const steps: ChangeSteps = {
    held: () => actions.running > 0,
    openPaths: () => [...session.buffers.keys()],
    root: () => session.root(),
    move: (from, to) => actions.moveOutside(from, to),
    gone: (paths) => actions.gone(paths),
    reload: (paths) => actions.reload(paths),
    readTexts: (paths) => actions.readTexts(paths),
    refreshFiles: () => actions.refresh(),
    refreshReferences: () => {},
    scheduleBuild: () => {},
    moved: () => {},
  };
  const stop = watchPlannedChanges(DIR, steps);
  await vi.waitFor(() => expect(shell.calls.some((call) => call.name === "watch_start")).toBe(true), waitLimit);
  const outside = (path: string, text: string | null) => {
    if (text === null) disk.files.delete(path);
    else disk.files.set(path, text);
    shell.push("project://changed", {
      project: DIR,
      changes: [{ path, kind: text === null ? "removed" : "modified", folder: false, from: null }],
      repository: false,
    });
  };
  return { disk, session, actions, stop, outside };
}

describe("outside changes", () => {
  it("reload an open, clean file", async () => {
    const { session, outside } = await setup();
    outside("main.tex", MAIN + "More\n");
    await vi.waitFor(() => expect(session.buffers.get("main.tex")?.current).toBe(MAIN + "More\n"), waitLimit);
    expect(session.conflicts).toEqual([]);
  });

  it("raise a conflict for a file with unsaved edits", async () => {
    const { session, outside } = await setup();
    session.edit("main.tex", MAIN + "mine");
    outside("main.tex", MAIN + "theirs");
    await vi.waitFor(() => expect(session.conflicts).toEqual(["main.tex"]), waitLimit);
    expect(session.buffers.get("main.tex")?.current).toBe(MAIN + "mine");
  });

  it("put the active file whose disk copy vanished behind the missing-file banner", async () => {
    const { session, outside } = await setup();
    outside("main.tex", null);
    await vi.waitFor(() => expect(session.missing).toEqual(["main.tex"]), waitLimit);
    expect(session.buffers.has("main.tex")).toBe(true);
  });

  it("wait while a file action of the frame runs", async () => {
    vi.useFakeTimers();
    const { session, actions, outside } = await setup();
    actions.running = 1;
    outside("main.tex", MAIN + "later");
    await vi.advanceTimersByTimeAsync(900);
    expect(session.buffers.get("main.tex")?.current).toBe(MAIN);
    actions.running = 0;
    await vi.advanceTimersByTimeAsync(300);
    expect(session.buffers.get("main.tex")?.current).toBe(MAIN + "later");
  });

  it("stop with the watch, dropping later events", async () => {
    const { session, outside, stop } = await setup();
    stop();
    outside("main.tex", MAIN + "ignored");
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(session.buffers.get("main.tex")?.current).toBe(MAIN);
    expect(shell.calls.map((call) => call.name)).toContain("watch_stop");
  });
});
