import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SettingsStore } from "../settings/store";
import { diskState, isGoneError } from "./diskState";
import { ProjectSession, rootFileKey } from "./ProjectSession";
import { DIR, FakeDisk, gone, TOOLCHAIN } from "./testing";

const MAIN = "\\documentclass{article}\n\\begin{document}\nHello\n\\end{document}\n";

async function open(files: Record<string, string> = { "main.tex": MAIN }, setup?: (settings: SettingsStore) => void) {
  const disk = new FakeDisk(files);
  const settings = new SettingsStore();
  settings.update("buildWhileTyping", false);
  setup?.(settings);
  const session = await ProjectSession.open(disk, DIR, { settings });
  return { disk, settings, session };
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("autosave", () => {
  it("writes once, 1500 ms after the last of a burst of edits", async () => {
    const { disk, session } = await open();
    for (const word of ["A", "AB", "ABC"]) {
      session.edit("main.tex", MAIN + word);
      await vi.advanceTimersByTimeAsync(500);
    }
    expect(disk.writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(999);
    expect(disk.writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(disk.writes).toEqual([{ path: "main.tex", contents: MAIN + "ABC" }]);
    expect(session.isDirty("main.tex")).toBe(false);
  });

  it("writes nothing with autosave off until asked to save", async () => {
    const { disk, session } = await open(undefined, (settings) => settings.update("autosave", false));
    session.edit("main.tex", MAIN + "x");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(disk.writes).toEqual([]);
    await session.save();
    expect(disk.writes).toEqual([{ path: "main.tex", contents: MAIN + "x" }]);
  });

  it("keeps typing that arrives while a write runs and saves it next", async () => {
    const { disk, session } = await open();
    let release!: () => void;
    const write = disk.writeText.bind(disk);
    disk.writeText = vi.fn(async (project: string, path: string, contents: string) => {
      if (contents.endsWith("1")) await new Promise<void>((resolve) => (release = resolve));
      return write(project, path, contents);
    });
    session.edit("main.tex", MAIN + "1");
    await vi.advanceTimersByTimeAsync(1500);
    session.edit("main.tex", MAIN + "12");
    release();
    await vi.advanceTimersByTimeAsync(1500);
    expect(disk.files.get("main.tex")).toBe(MAIN + "12");
    expect(session.isDirty("main.tex")).toBe(false);
  });
});

describe("the disk check before each write", () => {
  it.each([
    ["an unchanged disk text is overwritten", MAIN, MAIN + "mine", [], false],
    ["a disk text equal to the unsaved text makes the buffer clean without a write", MAIN + "mine", MAIN + "mine", [], false],
    ["a third text becomes a conflict and nothing is written", MAIN + "theirs", MAIN + "theirs", ["main.tex"], true],
  ])("%s", async (_name, diskText, expectedDisk, conflicts, dirty) => {
    const { disk, session } = await open();
    disk.files.set("main.tex", diskText);
    session.edit("main.tex", MAIN + "mine");
    await session.save();
    expect(disk.files.get("main.tex")).toBe(expectedDisk);
    expect(session.conflicts).toEqual(conflicts);
    expect(session.isDirty("main.tex")).toBe(dirty);
    expect(session.buffers.get("main.tex")!.current).toBe(MAIN + "mine");
  });

  it("raises a decided-later conflict again only for a new disk text", async () => {
    const { disk, session } = await open();
    disk.files.set("main.tex", "theirs");
    session.edit("main.tex", "mine");
    await session.save();
    session.decideLater("main.tex");
    await session.save();
    expect(session.conflicts).toEqual([]);
    expect(await session.reloadFromDisk()).toEqual([]);
    expect(session.conflicts).toEqual([]);
    disk.files.set("main.tex", "theirs again");
    await session.save();
    expect(session.conflicts).toEqual(["main.tex"]);
    expect(disk.files.get("main.tex")).toBe("theirs again");
  });

  it("keeps both texts through keep-mine and take-disk", async () => {
    const { disk, session } = await open();
    disk.files.set("main.tex", "theirs");
    session.edit("main.tex", "mine");
    await session.save();
    expect(await session.takeDisk("main.tex")).toBe("theirs");
    await session.flush();
    expect(disk.snapshots).toContainEqual({ path: "main.tex", contents: "mine", reason: "external" });
    expect(session.conflicts).toEqual([]);

    session.edit("main.tex", "mine again");
    disk.files.set("main.tex", "theirs again");
    await session.save();
    await session.keepMine("main.tex");
    await session.flush();
    expect(disk.snapshots).toContainEqual({ path: "main.tex", contents: "theirs again", reason: "external" });
    expect(disk.files.get("main.tex")).toBe("mine again");
  });

  it("never writes blindly when the disk text can't be read, and says why", async () => {
    const { disk, session } = await open();
    disk.readFailures.set("main.tex", `${DIR}/main.tex: Permission denied (os error 13)`);
    session.edit("main.tex", "mine");
    await session.save();
    expect(disk.writes).toEqual([]);
    expect(session.isDirty("main.tex")).toBe(true);
    expect(session.saveError()).toEqual({
      path: "main.tex",
      message: `Couldn't check main.tex on disk before saving: ${DIR}/main.tex: Permission denied (os error 13)`,
    });
    disk.readFailures.delete("main.tex");
    await session.save();
    expect(disk.files.get("main.tex")).toBe("mine");
    expect(session.saveError()).toBeNull();
  });

  it.each([
    ["os error 2 as a whole word", `/p/a.tex: No such file or directory (os error 2)`, true],
    ["not found", "a.tex not found", true],
    ["no such file, any case", "NO SUCH FILE", true],
    ["another error number", "/p/a.tex: Not a directory (os error 20)", false],
    ["permission denied", "/p/a.tex: Permission denied (os error 13)", false],
  ])("tells a gone file by its read error: %s", (_name, message, expected) => {
    expect(isGoneError(message)).toBe(expected);
  });
});

describe("failed and missing files", () => {
  it("keeps the text after a failed write, saves the other files and retries", async () => {
    const { disk, session } = await open({ "main.tex": MAIN, "ch.tex": "ch" });
    await session.load("ch.tex");
    disk.writeFailures.set("main.tex", `${DIR}/main.tex: No space left on device (os error 28)`);
    session.edit("main.tex", "mine");
    session.edit("ch.tex", "ch edited");
    await session.save();
    expect(session.saveError()).toEqual({ path: "main.tex", message: `${DIR}/main.tex: No space left on device (os error 28)` });
    expect(session.hasProblem("main.tex")).toBe(true);
    expect(disk.files.get("ch.tex")).toBe("ch edited");
    expect(session.buffers.get("main.tex")!.current).toBe("mine");
    disk.writeFailures.clear();
    await session.save();
    expect(disk.files.get("main.tex")).toBe("mine");
    expect(session.saveError()).toBeNull();
  });

  it("marks a file deleted outside as missing instead of writing it, until it is kept", async () => {
    const { disk, session } = await open();
    disk.files.delete("main.tex");
    session.edit("main.tex", "mine");
    await session.save();
    expect(session.missing).toEqual(["main.tex"]);
    expect(disk.files.has("main.tex")).toBe(false);
    expect(session.isDirty("main.tex")).toBe(true);
    session.keepMissing("main.tex");
    expect(session.missing).toEqual([]);
    await vi.advanceTimersByTimeAsync(1500);
    expect(disk.files.get("main.tex")).toBe("mine");
    expect(session.isDirty("main.tex")).toBe(false);
  });

  it("writes every dirty file when flushed before quitting", async () => {
    const { disk, session } = await open({ "main.tex": MAIN, "ch.tex": "ch" });
    await session.load("ch.tex");
    session.edit("main.tex", "one");
    session.edit("ch.tex", "two");
    await session.flush();
    expect(session.dirtyPaths()).toEqual([]);
    expect([disk.files.get("main.tex"), disk.files.get("ch.tex")]).toEqual(["one", "two"]);
  });
});

describe("history snapshots", () => {
  it("stores the start and the written text first, then at most one per 120 s holding the last save", async () => {
    const { disk, session } = await open();
    session.edit("main.tex", "v1");
    await session.save();
    await session.flush();
    expect(disk.snapshots.map((s) => s.contents)).toEqual([MAIN, "v1"]);

    await vi.advanceTimersByTimeAsync(30_000);
    session.edit("main.tex", "v2");
    await session.save();
    await vi.advanceTimersByTimeAsync(30_000);
    session.edit("main.tex", "v3");
    await session.save();
    expect(disk.snapshots).toHaveLength(2);

    await vi.advanceTimersByTimeAsync(60_000);
    expect(disk.snapshots.map((s) => [s.contents, s.reason])).toEqual([
      [MAIN, "save"],
      ["v1", "save"],
      ["v3", "save"],
    ]);
  });

  it("takes a waiting snapshot at once when flushed", async () => {
    const { disk, session } = await open();
    session.edit("main.tex", "v1");
    await session.save();
    session.edit("main.tex", "v2");
    await session.save();
    await session.flush();
    expect(disk.snapshots.map((s) => s.contents)).toEqual([MAIN, "v1", "v2"]);
  });
});

describe("reloading from disk", () => {
  it.each([
    ["same", { saved: "a", current: "b" }, "a", undefined],
    ["reload", { saved: "a", current: "a" }, "b", undefined],
    ["adopt", { saved: "a", current: "b" }, "b", undefined],
    ["known", { saved: "a", current: "b" }, "c", "c"],
    ["conflict", { saved: "a", current: "b" }, "c", undefined],
  ] as const)("classifies %s", (expected, buffer, disk, known) => {
    expect(diskState({ ...buffer }, disk, known)).toBe(expected);
  });

  it("reloads clean buffers and reports them, and turns a third text into a conflict", async () => {
    const { disk, session } = await open({ "main.tex": MAIN, "ch.tex": "ch" });
    await session.load("ch.tex");
    session.edit("main.tex", "mine");
    disk.files.set("main.tex", "theirs");
    disk.files.set("ch.tex", "ch outside");
    expect(await session.reloadFromDisk()).toEqual(["ch.tex"]);
    expect(session.buffers.get("ch.tex")).toEqual({ saved: "ch outside", current: "ch" });
    expect(session.conflicts).toEqual(["main.tex"]);
    expect(session.buffers.get("main.tex")!.current).toBe("mine");
  });
});

describe("files and the root", () => {
  it("takes the stored root file when it is a tex file of the project", async () => {
    localStorage.setItem(rootFileKey(DIR), "book.tex");
    const { session } = await open({ "main.tex": MAIN, "book.tex": MAIN });
    expect(session.root()).toBe("book.tex");
    expect(session.activePath()).toBe("book.tex");
  });

  it("moves buffers, conflicts, the active file and the stored root with a rename", async () => {
    const { session } = await open({ "main.tex": MAIN });
    session.setRoot("main.tex");
    localStorage.setItem(rootFileKey(DIR), "main.tex");
    session.edit("main.tex", "mine");
    session.moved((path) => (path === "main.tex" ? "thesis.tex" : null));
    expect([...session.buffers.keys()]).toEqual(["thesis.tex"]);
    expect(session.activePath()).toBe("thesis.tex");
    expect(session.root()).toBe("thesis.tex");
    expect(localStorage.getItem(rootFileKey(DIR))).toBe("thesis.tex");
    expect(session.isDirty("thesis.tex")).toBe(true);
  });

  it("stores a new root and refuses files that aren't tex", async () => {
    const { session } = await open({ "main.tex": MAIN, "b.tex": MAIN, "refs.bib": "" });
    session.setRoot("refs.bib");
    expect(session.root()).toBe("main.tex");
    session.setRoot("b.tex");
    expect(session.root()).toBe("b.tex");
    expect(localStorage.getItem(rootFileKey(DIR))).toBe("b.tex");
  });

  it("names a restored copy after the copies that exist and lists it after the original", async () => {
    const { disk, session } = await open({ "main.tex": MAIN, "notes.tex": "n", "notes (restored).tex": "old" });
    expect(await session.writeCopy("notes.tex", "copy")).toBe("notes (restored 2).tex");
    expect(disk.files.get("notes (restored 2).tex")).toBe("copy");
    const paths = session.info.files.map((file) => file.path);
    expect(paths.indexOf("notes (restored 2).tex")).toBe(paths.indexOf("notes.tex") + 1);
  });

  it("fails to open when the root can't be read", async () => {
    const disk = new FakeDisk({ "main.tex": MAIN });
    disk.readFailures.set("main.tex", gone("main.tex"));
    await expect(ProjectSession.open(disk, DIR, { settings: new SettingsStore() })).rejects.toBe(gone("main.tex"));
  });

  it("looks for TeX every 5 s while none is found, then builds", async () => {
    const disk = new FakeDisk({ "main.tex": MAIN });
    disk.toolchainAnswer = { ...disk.toolchainAnswer, texLive: null, tectonic: false };
    const session = await ProjectSession.open(disk, DIR, { settings: new SettingsStore() });
    expect(session.texMissing).toBe(true);
    const builds = disk.compiles;
    await vi.advanceTimersByTimeAsync(5000);
    expect(disk.toolchain).toHaveBeenCalledTimes(2);
    disk.toolchainAnswer = TOOLCHAIN;
    await vi.advanceTimersByTimeAsync(5000);
    expect(session.texMissing).toBe(false);
    expect(disk.compiles).toBeGreaterThan(builds);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(disk.toolchain).toHaveBeenCalledTimes(3);
    session.dispose();
  });
});

describe("features", () => {
  it("hear about loads, edits and moves, and are found by name", async () => {
    const { provideSessionFeature } = await import("./features");
    const heard: unknown[] = [];
    provideSessionFeature(() => ({
      name: "recorder",
      loaded: (path) => heard.push(["loaded", path]),
      edited: (path) => heard.push(["edited", path]),
      moved: (map) => heard.push(["moved", map("main.tex")]),
      dispose: () => heard.push(["disposed"]),
    }));
    const { session } = await open();
    session.edit("main.tex", "x");
    session.moved((path) => (path === "main.tex" ? "paper.tex" : null));
    expect(session.feature("recorder")).not.toBeNull();
    session.dispose();
    expect(heard).toEqual([["loaded", "main.tex"], ["edited", "main.tex"], ["moved", "paper.tex"], ["disposed"]]);
  });
});
