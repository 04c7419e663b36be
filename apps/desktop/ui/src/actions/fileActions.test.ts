import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../bridge/testing";
import type { ProjectFile } from "../bridge";
import { SettingsStore } from "../settings/store";
import { ProjectSession } from "../session";
import { DIR, FakeDisk } from "../session/testing";
import { isInside, mapMovedPath } from "../tree/paths";
import { FileActions, type FileActionHost } from "./fileActions";
import { fileCommands, type FileCommands } from "./files";
import { waitLimit } from "../testing/wait";

const MAIN = "\\documentclass{article}\n\\begin{document}\n\\includegraphics{fig}\n\\input{ch/intro}\n\\end{document}\n";

const kindOf = (path: string): ProjectFile["kind"] =>
  path.endsWith(".tex") ? "tex" : path.endsWith(".bib") ? "bib" : path.endsWith(".png") ? "image" : "style";

// File commands over the fake disk, recording each call.
function fakeFiles(disk: FakeDisk) {
  const calls: unknown[][] = [];
  const files: FileCommands = {
    list: async () => [...disk.files.keys()].filter((path) => /\.(tex|bib|png)$/.test(path)).map((path) => ({ path, kind: kindOf(path) })),
    tree: async () => [...disk.files.keys()].map((path) => ({ path, folder: false })),
    create: async (project, path, folder) => {
      calls.push(["create", project, path, folder]);
      if (disk.files.has(path)) throw `${path} already exists.`;
      if (!folder) disk.files.set(path, "");
      return path;
    },
    rename: async (project, from, to) => {
      calls.push(["rename", project, from, to]);
      for (const [path, text] of [...disk.files]) {
        const next = mapMovedPath(path, from, to);
        if (next) {
          disk.files.delete(path);
          disk.files.set(next, text);
        }
      }
      return to;
    },
    trash: async (project, path) => {
      calls.push(["trash", project, path]);
      for (const key of [...disk.files.keys()]) if (isInside(key, path)) disk.files.delete(key);
    },
    reveal: async (project, path) => void calls.push(["reveal", project, path]),
    importFile: async (project, folder, file) => {
      calls.push(["import", project, folder, file.name]);
      if (file.name.startsWith("bad")) throw "the disk is full";
      const path = folder ? `${folder}/${file.name}` : file.name;
      disk.files.set(path, "");
      return path;
    },
    cleanBuild: async () => null,
  };
  return { files, calls };
}

async function setup(files: Record<string, string> = { "main.tex": MAIN, "ch/intro.tex": "Intro", "fig.png": "", "notes.tex": "see \\includegraphics{fig.png}" }) {
  localStorage.clear();
  const disk = new FakeDisk(files);
  const settings = new SettingsStore();
  settings.update("buildWhileTyping", false);
  disk.openProject = async (dir) => ({
    dir,
    name: "paper",
    files: [...disk.files.keys()].map((path) => ({ path, kind: kindOf(path) })),
    root: disk.files.has("main.tex") ? "main.tex" : ([...disk.files.keys()].find((path) => path.endsWith("/main.tex")) ?? null),
  });
  const session = await ProjectSession.open(disk, DIR, { settings });
  const { files: commands, calls } = fakeFiles(disk);
  const answers: string[] = [];
  const host: FileActionHost = {
    session,
    files: commands,
    messageBox: vi.fn(async () => answers.shift() ?? "OK"),
    notify: vi.fn(),
    hint: vi.fn(),
    editor: () => null,
    preview: vi.fn(),
    copyText: vi.fn(async () => {}),
    changed: vi.fn(),
  };
  const actions = new FileActions(host);
  await actions.readDiskTexts();
  await actions.tree();
  return { disk, session, actions, host, calls, answers };
}

describe("creating", () => {
  it("creates a file, lists it and opens it in the editor", async () => {
    const { actions, calls, session } = await setup();
    expect(await actions.create("ch/two.tex", false)).toBeNull();
    expect(calls).toContainEqual(["create", DIR, "ch/two.tex", false]);
    expect(session.info.files.map((file) => file.path)).toContain("ch/two.tex");
    expect(session.activePath()).toBe("ch/two.tex");
  });

  it("answers the failure's message for the tree to show", async () => {
    const { actions } = await setup();
    expect(await actions.create("notes.tex", false)).toBe("notes.tex already exists.");
  });
});

describe("renaming and moving", () => {
  it("offers to update the references in every file, open or not, and rewrites both", async () => {
    const { actions, host, session, disk } = await setup();
    await session.load("notes.tex");
    expect(await actions.move("fig.png", "img/fig.png")).toBe("img/fig.png");
    const notify = vi.mocked(host.notify);
    expect(notify).toHaveBeenCalledTimes(1);
    const [text, buttons] = notify.mock.calls[0]!;
    expect(text).toBe("2 references in 2 files use the old path of fig.png.");
    expect(buttons?.map((button) => button.label)).toEqual(["Update References"]);
    buttons![0]!.run();
    await vi.waitFor(() => expect(session.buffers.get("main.tex")?.current).toContain("\\includegraphics{img/fig}"), waitLimit);
    expect(session.buffers.get("notes.tex")?.current).toBe("see \\includegraphics{img/fig.png}");
    await session.save();
    expect(disk.files.get("notes.tex")).toBe("see \\includegraphics{img/fig.png}");
  });

  it("moves the open buffers with a folder and offers nothing when the root moves", async () => {
    const { actions, host, session } = await setup({ "paper/main.tex": MAIN, "paper/fig.png": "" });
    expect(await actions.rename("paper", "thesis")).toBeNull();
    expect(session.activePath()).toBe("thesis/main.tex");
    expect(session.root()).toBe("thesis/main.tex");
    expect(host.notify).not.toHaveBeenCalled();
  });

  it("shows a failed move in an error box named after the item", async () => {
    const { actions, host } = await setup();
    host.files.rename = async () => {
      throw "fig.png doesn't exist anymore.";
    };
    expect(await actions.move("fig.png", "img/fig.png")).toBeNull();
    expect(host.messageBox).toHaveBeenCalledWith("fig.png doesn't exist anymore.", { title: "Couldn't move fig.png", kind: "error", buttons: ["OK"] });
  });
});

describe("moving to the trash", () => {
  it.each([
    ["the root file", "main.tex", "main.tex is the root file of this project."],
    ["a folder holding the root", "paper", "paper holds the root file of this project."],
  ])("asks before trashing %s, and Cancel keeps it", async (_name, path, reason) => {
    const { actions, host, calls, session } = await setup({ "paper/main.tex": MAIN, "main.tex": MAIN });
    if (path === "paper") session.setRoot("paper/main.tex");
    expect(await actions.remove(path)).toBe(false);
    expect(host.messageBox).toHaveBeenCalledWith(`${reason} You can get it back from the Trash.`, {
      title: "Move to Trash?",
      kind: "warning",
      buttons: ["Move to Trash", "Cancel"],
    });
    expect(calls.filter((call) => call[0] === "trash")).toEqual([]);
  });

  it("asks about unsaved changes inside a folder", async () => {
    const { actions, host, session, answers } = await setup();
    await session.load("ch/intro.tex");
    session.settings.update("autosave", false);
    session.edit("ch/intro.tex", "edited");
    answers.push("Move to Trash");
    expect(await actions.remove("ch")).toBe(true);
    expect(vi.mocked(host.messageBox).mock.calls[0]![0]).toBe("ch holds files with unsaved changes. You can get it back from the Trash.");
    expect(session.buffers.has("ch/intro.tex")).toBe(false);
  });

  it("trashes a clean ordinary file without asking and selects another file when it was active", async () => {
    const { actions, host, session, calls } = await setup();
    await session.select("notes.tex");
    expect(await actions.remove("notes.tex")).toBe(true);
    expect(host.messageBox).not.toHaveBeenCalled();
    expect(calls).toContainEqual(["trash", DIR, "notes.tex"]);
    expect(session.activePath()).toBe("main.tex");
    expect(session.info.files.map((file) => file.path)).not.toContain("notes.tex");
  });

  it("reports a refused trash and answers false", async () => {
    const { actions, host } = await setup();
    host.files.trash = async () => {
      throw "Couldn't move notes.tex to the Trash: no trash here";
    };
    expect(await actions.remove("notes.tex")).toBe(false);
    expect(host.messageBox).toHaveBeenCalledWith("Couldn't move notes.tex to the Trash: no trash here", {
      title: "Couldn't move to Trash",
      kind: "error",
      buttons: ["OK"],
    });
  });
});

describe("importing dropped files", () => {
  it("imports the files, explains that folders aren't copied and goes on after a failure", async () => {
    const { actions, host, calls } = await setup();
    const files = [new File(["x"], "bad.png"), new File(["y"], "plot.png")];
    expect(await actions.importFiles("figs", files, ["raw", "old"])).toEqual(["figs/plot.png"]);
    expect(calls.filter((call) => call[0] === "import")).toEqual([
      ["import", DIR, "figs", "bad.png"],
      ["import", DIR, "figs", "plot.png"],
    ]);
    expect(host.messageBox).toHaveBeenCalledWith("Couldn't add bad.png: the disk is full", { title: "File not added", kind: "error", buttons: ["OK"] });
    expect(host.messageBox).toHaveBeenCalledWith("raw, old are folders. Drop the files inside it instead.", {
      title: "Folders aren't copied",
      kind: "info",
      buttons: ["OK"],
    });
  });
});

describe("small actions", () => {
  it("knows a root candidate by an uncommented \\documentclass line", async () => {
    const { actions } = await setup({ "main.tex": MAIN, "a.tex": "  \\documentclass{book}", "b.tex": "% \\documentclass{book}", "c.tex": "x \\documentclass{book}" });
    expect(["a.tex", "b.tex", "c.tex"].map((path) => actions.rootCandidate(path))).toEqual([true, false, false]);
  });

  it("copies with a hint, and makes a file the root with a hint", async () => {
    const { actions, host, session } = await setup({ "main.tex": MAIN, "b.tex": MAIN });
    await actions.copy("\\input{b}");
    expect(host.copyText).toHaveBeenCalledWith("\\input{b}");
    expect(host.hint).toHaveBeenCalledWith("Copied \\input{b}");
    actions.setRoot("b.tex");
    expect(session.root()).toBe("b.tex");
    expect(host.hint).toHaveBeenCalledWith("b.tex is the root file now.");
  });
});

describe("the file commands", () => {
  beforeEach(() => void installFakeShell());

  it("sends each command with the arguments and headers the native side reads", async () => {
    const shell = installFakeShell();
    for (const name of ["files_create", "files_rename", "files_trash", "files_import"]) shell.handle(name, () => "ok");
    await fileCommands.create(DIR, "a.tex", false);
    await fileCommands.rename(DIR, "a.tex", "b.tex");
    await fileCommands.trash(DIR, "b.tex");
    await fileCommands.importFile(DIR, "figs/new", new File(["png"], "my plot.png"));
    expect(shell.calls.map(({ name, args, headers }) => [name, name === "files_import" ? headers : args])).toEqual([
      ["files_create", { project: DIR, path: "a.tex", folder: false }],
      ["files_rename", { project: DIR, from: "a.tex", to: "b.tex" }],
      ["files_trash", { project: DIR, path: "b.tex" }],
      ["files_import", { "x-vask-project": encodeURIComponent(DIR), "x-vask-folder": "figs%2Fnew", "x-vask-name": "my%20plot.png" }],
    ]);
    expect(shell.calls[3]!.args).toEqual(new Uint8Array([112, 110, 103]));
  });
});

describe("files that vanished or changed behind the editor", () => {
  it("closes a missing active root by switching to another file and choosing no root", async () => {
    const { actions, session, disk } = await setup({ "main.tex": MAIN, "notes.tex": "n" });
    disk.files.delete("main.tex");
    session.markMissing(["main.tex"]);
    actions.closeMissing("main.tex");
    await vi.waitFor(() => expect(session.activePath()).toBe("notes.tex"), waitLimit);
    expect(session.buffers.has("main.tex")).toBe(false);
    expect(session.root()).toBeNull();
    expect(session.missing).toEqual([]);
  });

  it("puts the disk's version of a conflict into the editor", async () => {
    const { actions, host, session, disk } = await setup({ "main.tex": MAIN });
    const applyText = vi.fn(() => true);
    host.editor = () => ({ applyText });
    session.edit("main.tex", "mine");
    disk.files.set("main.tex", "theirs");
    await session.save();
    await actions.takeDisk("main.tex");
    expect(applyText).toHaveBeenCalledWith("main.tex", "theirs");
    expect(session.conflicts).toEqual([]);
  });

  it("reloads clean buffers after files changed on disk and drops those whose file left", async () => {
    const { actions, session, disk } = await setup({ "main.tex": MAIN, "old.tex": "old" });
    await session.load("old.tex");
    disk.files.delete("old.tex");
    disk.files.set("main.tex", "restored");
    await actions.filesChangedOnDisk();
    expect(session.buffers.get("main.tex")).toEqual({ saved: "restored", current: "restored" });
    expect(session.buffers.has("old.tex")).toBe(false);
  });
});
