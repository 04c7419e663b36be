import { beforeEach, describe, expect, it, vi } from "vitest";
import { FrameController } from "./FrameController";
import { computeLayout, readPreviewRatio, readPreviewWidth } from "./layout";
import { FakeSession, fakeDeps } from "./testing";
import type { FrameSession } from "./session";
import { routeKeyDown, type KeyRoutingActions } from "./keyRouting";
import { waitLimit } from "../testing/wait";

beforeEach(() => localStorage.clear());

function frame(setup: (tools: ReturnType<typeof fakeDeps>) => void = () => {}, width = 1400) {
  const tools = fakeDeps();
  setup(tools);
  return { controller: new FrameController(tools.deps, width), ...tools };
}

async function openWith(controller: FrameController, session: FakeSession) {
  (controller.deps.openSession as ReturnType<typeof vi.fn>).mockResolvedValueOnce(session);
  await controller.openProjectFlow(session.dir);
}

describe("layout", () => {
  const base = { sidebarPinned: true, sidebarFloating: false, sidePanelOpen: false, previewShown: true, previewWidth: 500, previewRatio: 0.5 };

  it.each([
    ["1099 px floats the sidebar", 1099, false],
    ["1100 px docks it", 1100, true],
  ])("a window of %s", (_what, width, docked) => {
    expect(computeLayout({ ...base, width }).docked).toBe(docked);
  });

  it.each([
    ["docks the side panel at 1236 px with the preview", 1236, true, true],
    ["floats it at 1235 px with the preview", 1235, true, false],
    ["floats it in any narrow window", 1099, false, false],
    ["docks it at 1100 px without the preview", 1100, false, true],
  ])("%s", (_what, width, previewShown, docked) => {
    const layout = computeLayout({ ...base, width, previewShown, sidePanelOpen: true });
    expect(layout.sidePanelDocked).toBe(docked);
    expect(layout.sidePanelFloating).toBe(!docked);
  });

  it.each([
    ["a wide window uses the stored width", { width: 1400 }, 500, 804],
    ["a stored width above the maximum is cut to it", { width: 1400, previewWidth: 2000 }, 804, 804],
    ["the preview never goes below 320 even when the maximum computes lower", { width: 1100, sidePanelOpen: true, previewShown: false, previewWidth: 100 }, 320, 320],
    ["a narrow window uses the ratio", { width: 1000, previewRatio: 0.3 }, 320, 640],
    ["a narrow window at half", { width: 1000 }, 500, 640],
  ])("%s", (_what, input, previewWidth, previewMax) => {
    const layout = computeLayout({ ...base, ...input });
    expect(layout.previewWidth).toBe(previewWidth);
    expect(layout.previewMax).toBe(previewMax);
  });

  it("forces the floating sidebar off while docked", () => {
    expect(computeLayout({ ...base, width: 1400, sidebarFloating: true }).sidebarFloating).toBe(false);
    expect(computeLayout({ ...base, width: 900, sidebarFloating: true }).sidebarFloating).toBe(true);
  });

  it.each<[string, string | null, string | null, number, number]>([
    ["nothing stored", null, null, 500, 0.5],
    ["valid values", "612", "0.345", 612, 0.345],
    ["a zero width and a ratio at the bound", "0", "0.8", 500, 0.5],
    ["text that is no number", "wide", "half", 500, 0.5],
    ["a ratio just inside the bounds", "-3", "0.201", 500, 0.201],
  ])("reads the stored preview sizes with %s", (_what, width, ratio, expectedWidth, expectedRatio) => {
    if (width !== null) localStorage.setItem("preview-width", width);
    if (ratio !== null) localStorage.setItem("preview-ratio-narrow", ratio);
    expect(readPreviewWidth()).toBe(expectedWidth);
    expect(readPreviewRatio()).toBe(expectedRatio);
  });

  it("stores the pixel width in wide windows and the ratio in narrow ones", () => {
    const wide = frame(() => {}, 1400).controller;
    wide.commitPreview(612.6);
    expect(localStorage.getItem("preview-width")).toBe("613");
    const narrow = frame(() => {}, 900).controller;
    narrow.commitPreview(400);
    expect(localStorage.getItem("preview-ratio-narrow")).toBe("0.444");
    expect(narrow.layout().previewWidth).toBe(400);
  });
});

describe("launch", () => {
  it("shows only the benchmark view when a benchmark PDF was given", async () => {
    const { controller, commands, deps } = frame(({ commands }) => {
      commands.set("benchmark_request", () => "/tmp/bench.pdf");
      commands.set("startup_project", () => "/p");
    });
    await controller.launch();
    expect(controller.view()).toBe("benchmark");
    expect(deps.openSession).not.toHaveBeenCalled();
    expect(commands.has("startup_project")).toBe(true);
  });

  it("opens the startup project even when reopening is off", async () => {
    const { controller, deps } = frame(({ commands, deps }) => {
      commands.set("benchmark_request", () => null);
      commands.set("startup_project", () => "/work/thesis");
      deps.settings.update("reopenLastProject", false);
    });
    await controller.launch();
    expect(deps.openSession).toHaveBeenCalledWith("/work/thesis");
    expect(controller.view()).toBe("workspace");
    expect(controller.state.launchTarget).toBeNull();
  });

  it.each([
    ["reopens the newest recent project", true, ["/a", "/b"], "/a"],
    ["opens nothing with reopening off", false, ["/a"], null],
    ["opens nothing with an empty list", true, [], null],
  ])("without a startup project %s", async (_what, reopen, recent, opened) => {
    const { controller, deps } = frame(({ commands, deps, recent: list }) => {
      commands.set("benchmark_request", () => null);
      commands.set("startup_project", () => null);
      deps.settings.update("reopenLastProject", reopen);
      deps.settings.update("guideOffered", true);
      list.set(recent);
    });
    await controller.launch();
    if (opened) expect(deps.openSession).toHaveBeenCalledWith(opened);
    else expect(deps.openSession).not.toHaveBeenCalled();
    expect(controller.view()).toBe(opened ? "workspace" : "welcome");
  });

  it("treats commands that fail as answers of nothing and reaches the welcome screen", async () => {
    const { controller } = frame(({ deps }) => deps.settings.update("guideOffered", true));
    await controller.launch();
    expect(controller.state.benchmark).toBe(false);
    expect(controller.view()).toBe("welcome");
  });

  it("creates and opens the guide on the first start, and never offers it again", async () => {
    const createGuide = vi.fn(async () => "/docs/Vask Guide");
    const { controller, deps } = frame(({ deps }) => Object.assign(deps, { createGuide }));
    const launching = controller.launch();
    await launching;
    expect(deps.openSession).toHaveBeenCalledWith("/docs/Vask Guide");
    expect(deps.settings.current.guideOffered).toBe(true);
    expect(controller.state.launchTarget).toBeNull();
  });

  it("says when the guide can't be created", async () => {
    const createGuide = vi.fn(async () => {
      throw "/docs/Vask Guide already exists. Pick another name.";
    });
    const { controller } = frame(({ deps }) => Object.assign(deps, { createGuide }));
    await controller.launch();
    expect(controller.state.welcomeError).toBe("Couldn't create the guide: /docs/Vask Guide already exists. Pick another name.");
    expect(controller.view()).toBe("welcome");
  });

  it("shows the launch screen while the opening runs", async () => {
    let release: () => void = () => {};
    const { controller } = frame(({ commands, deps }) => {
      commands.set("startup_project", () => "/p");
      deps.openSession = vi.fn(() => new Promise<FrameSession>((resolve) => (release = () => resolve(new FakeSession("/p")))));
    });
    expect(controller.view()).toBe("launch");
    const views: string[] = [];
    controller.subscribe(() => views.push(controller.view()));
    const launching = controller.launch();
    await vi.waitFor(() => expect(controller.state.launchTarget).toBe("/p"), waitLimit);
    // Never the welcome screen in between.
    expect(views.every((view) => view === "launch")).toBe(true);
    expect(controller.view()).toBe("launch");
    release();
    await launching;
    expect(controller.view()).toBe("workspace");
  });
});

describe("opening projects", () => {
  it("ignores the open project and a second request while one runs", async () => {
    const { controller, deps } = frame();
    await openWith(controller, new FakeSession("/p"));
    await controller.openProjectFlow("/p/");
    expect(deps.openSession).toHaveBeenCalledTimes(1);
    let release: () => void = () => {};
    (deps.openSession as ReturnType<typeof vi.fn>).mockImplementationOnce(() => new Promise((r) => (release = () => r(new FakeSession("/q")))));
    const first = controller.openProjectFlow("/q");
    await vi.waitFor(() => expect(controller.state.opening).toBe(true), waitLimit);
    await controller.openProjectFlow("/r");
    release();
    await first;
    expect(deps.openSession).toHaveBeenCalledTimes(2);
    expect(controller.state.project?.dir).toBe("/q");
  });

  it("shows one folder picker for two quick open requests", async () => {
    let answer: (path: string | null) => void = () => {};
    const { controller, deps } = frame(({ deps }) => {
      deps.pickProject = vi.fn(() => new Promise<string | null>((resolve) => (answer = resolve)));
    });
    const first = controller.openProjectFlow();
    await controller.openProjectFlow();
    answer("/picked");
    await first;
    expect(deps.pickProject).toHaveBeenCalledTimes(1);
    expect(deps.openSession).toHaveBeenCalledWith("/picked");
  });

  it("says so when the folder picker itself fails", async () => {
    const { controller } = frame(({ deps }) => {
      deps.pickProject = vi.fn(async () => {
        throw "The shell command plugin:dialog|open isn't available in this build of Vask.";
      });
    });
    await controller.openProjectFlow();
    expect(controller.state.notice?.text).toBe(
      "Couldn't show the folder picker: The shell command plugin:dialog|open isn't available in this build of Vask.",
    );
  });

  it("disposes the old session, and puts the new folder first in the recent list", async () => {
    const { controller } = frame();
    const old = new FakeSession("/a");
    await openWith(controller, old);
    await openWith(controller, new FakeSession("/b"));
    expect(old.disposed).toBe(true);
    expect(controller.state.recent).toEqual(["/b", "/a"]);
  });

  it("names the folder and the error when opening fails, and forgets it", async () => {
    const { controller, deps } = frame(({ recent }) => recent.set(["/gone", "/a"]));
    (deps.openSession as ReturnType<typeof vi.fn>).mockRejectedValueOnce("/gone: No such file or directory (os error 2)");
    await controller.openProjectFlow("/gone");
    expect(controller.state.welcomeError).toBe("Couldn't open /gone: /gone: No such file or directory (os error 2)");
    expect(controller.state.recent).toEqual(["/a"]);
    expect(controller.state.opening).toBe(false);
  });

  it("opens a folder without a root file and says so on the welcome screen", async () => {
    const { controller } = frame();
    controller.set({ benchmark: false });
    await openWith(controller, new FakeSession("/notes", null, null));
    expect(controller.state.project?.dir).toBe("/notes");
    expect(controller.view()).toBe("welcome");
    expect(controller.state.welcomeError).toBe("This folder has no .tex file with \\documentclass.");
  });

  it("stays on the open project when the user keeps its unsaved files", async () => {
    const { controller, deps } = frame(({ deps }) => deps.settings.update("autosave", false));
    const session = new FakeSession("/a");
    await openWith(controller, session);
    session.dirty = ["main.tex"];
    await controller.openProjectFlow("/b");
    expect(controller.state.project).toBe(session);
    expect(deps.openSession).toHaveBeenCalledTimes(1);
  });
});

describe("close and quit", () => {
  async function dirtyFrame(answer: string, options: { autosave?: boolean; dirty?: string[]; writeFails?: boolean } = {}) {
    const tools = frame(({ deps, commands }) => {
      deps.settings.update("autosave", options.autosave ?? false);
      deps.messageBox = vi.fn(async () => answer);
      commands.set("quit_app", () => null);
    });
    const session = new FakeSession("/p");
    await openWith(tools.controller, session);
    session.dirty = options.dirty ?? ["main.tex", "intro.tex"];
    session.writeFails = options.writeFails ?? false;
    return { ...tools, session };
  }

  const quitCalls = (invoke: unknown) => (invoke as ReturnType<typeof vi.fn>).mock.calls.filter(([name]) => name === "quit_app").length;

  it("asks about two dirty files with autosave off", async () => {
    const { controller, deps } = await dirtyFrame("Cancel");
    await controller.quitFlow();
    expect(deps.messageBox).toHaveBeenCalledWith("2 files have unsaved changes.", {
      title: "Save before closing?",
      kind: "warning",
      buttons: ["Save", "Don't Save", "Cancel"],
    });
  });

  it("uses the singular for one file and English digit grouping for many", async () => {
    const one = await dirtyFrame("Cancel", { dirty: ["a.tex"] });
    await one.controller.mayClose();
    expect(one.deps.messageBox).toHaveBeenCalledWith("1 file has unsaved changes.", expect.anything());
    const many = await dirtyFrame("Cancel", { dirty: Array.from({ length: 2000 }, (_, i) => `${i}.tex`) });
    await many.controller.mayClose();
    expect(many.deps.messageBox).toHaveBeenCalledWith("2,000 files have unsaved changes.", expect.anything());
  });

  it.each([
    ["Cancel keeps the program running", "Cancel", false, 0],
    ["Don't Save quits without saving", "Don't Save", true, 0],
    ["Save writes the files, keeps missing ones, then quits", "Save", true, 1],
  ])("%s", async (_what, answer, quits, saves) => {
    const { controller, deps, session } = await dirtyFrame(answer);
    await controller.quitFlow();
    expect(quitCalls(deps.invoke)).toBe(quits ? 1 : 0);
    expect(session.saves).toBe(saves);
    expect(session.missingKept).toBe(answer === "Save");
  });

  it("writes the files first with autosave on and doesn't ask", async () => {
    const { controller, deps, session } = await dirtyFrame("Cancel", { autosave: true });
    await controller.quitFlow();
    expect(session.flushes).toBe(1);
    expect(deps.messageBox).not.toHaveBeenCalled();
    expect(quitCalls(deps.invoke)).toBe(1);
  });

  it("lets a view carry out its waiting write before the unsaved files are counted", async () => {
    const { controller, deps, session } = await dirtyFrame("Cancel", { dirty: [] });
    const remove = controller.addCloseFlush(() => {
      session.dirty = ["main.tex"];
    });
    await controller.mayClose();
    expect(deps.messageBox).toHaveBeenCalledWith("1 file has unsaved changes.", expect.anything());
    remove();
  });

  it("keeps running after a quit request while save conflicts are open, without asking", async () => {
    const { controller, deps, session } = await dirtyFrame("Don't Save", { autosave: true });
    session.conflicts = true;
    await controller.quitFlow();
    expect(deps.messageBox).not.toHaveBeenCalled();
    expect(quitCalls(deps.invoke)).toBe(0);
  });

  it("reports a failed save with the project's message and stays open", async () => {
    const { controller, deps, session } = await dirtyFrame("Save", { writeFails: true });
    session.error = { message: "/p/main.tex: Permission denied (os error 13)" };
    await controller.quitFlow();
    expect(deps.messageBox).toHaveBeenLastCalledWith("Couldn't save: /p/main.tex: Permission denied (os error 13)", {
      title: "Save failed",
      kind: "error",
      buttons: ["OK"],
    });
    expect(quitCalls(deps.invoke)).toBe(0);
  });

  it("falls back to a general message when the failed save left no error", async () => {
    const { controller, deps } = await dirtyFrame("Save", { writeFails: true });
    await controller.mayClose();
    expect(deps.messageBox).toHaveBeenLastCalledWith("Couldn't save: the files couldn't be written.", expect.anything());
  });

  it("never discards when the question can't be asked, and says why", async () => {
    const { controller, deps } = await dirtyFrame("Don't Save");
    deps.messageBox = vi.fn(async () => {
      throw "Command plugin:dialog|message not found";
    });
    await controller.quitFlow();
    expect(quitCalls(deps.invoke)).toBe(0);
    expect(controller.state.notice?.text).toBe("Couldn't ask about the unsaved files: Command plugin:dialog|message not found");
  });

  it("shows a failing quit command plainly", async () => {
    const { controller, commands } = await dirtyFrame("Don't Save");
    commands.delete("quit_app");
    await controller.quitFlow();
    expect(controller.state.notice?.text).toBe("Couldn't quit: Command quit_app not found");
  });

  it("quits at once without a project", async () => {
    const { controller, deps } = frame(({ commands }) => commands.set("quit_app", () => null));
    await controller.quitFlow();
    expect(quitCalls(deps.invoke)).toBe(1);
  });

  it("closes the window at once with no dirty file, and holds it for the question otherwise", async () => {
    const clean = await dirtyFrame("Cancel", { dirty: [] });
    await clean.controller.closeRequested();
    expect(clean.deps.messageBox).not.toHaveBeenCalled();
    expect(clean.deps.destroyWindow).toHaveBeenCalledTimes(1);
    const dirty = await dirtyFrame("Cancel");
    await dirty.controller.closeRequested();
    expect(dirty.deps.destroyWindow).not.toHaveBeenCalled();
  });

  it("closing the project disposes it and closes its panels", async () => {
    const { controller, session } = await dirtyFrame("Don't Save");
    controller.openSidePanel("sync");
    controller.setProblemsOpen(true);
    await controller.closeProject();
    expect(session.disposed).toBe(true);
    expect(controller.state).toMatchObject({ project: null, sidePanel: null, problemsOpen: false, welcomeError: null });
  });
});

describe("key routing", () => {
  function key(init: KeyboardEventInit & { code?: string }, target?: HTMLElement) {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    if (target) Object.defineProperty(event, "target", { value: target });
    return event;
  }

  function actions(overrides: Partial<KeyRoutingActions> = {}): KeyRoutingActions & { ran: string[] } {
    const ran: string[] = [];
    return {
      ran,
      typed: () => {},
      closeFloating: () => ran.push("close-floating"),
      closeProblems: () => ran.push("close-problems"),
      isEnabled: () => true,
      run: (id) => ran.push(id),
      moveBlock: () => false,
      ...overrides,
    };
  }

  const state = { modalOpen: false, floatingOpen: false, problemsOpen: false, shortcuts: {} };

  it.each<[string, KeyboardEventInit & { code?: string }, Partial<typeof state>, string[], boolean]>([
    ["Ctrl+R runs build and swallows the key", { key: "r", code: "KeyR", ctrlKey: true }, {}, ["build"], true],
    ["a dialog stops everything", { key: "r", code: "KeyR", ctrlKey: true }, { modalOpen: true }, [], false],
    ["Escape closes floating things first", { key: "Escape", code: "Escape" }, { floatingOpen: true, problemsOpen: true }, ["close-floating"], false],
    ["Escape then closes the problems list", { key: "Escape", code: "Escape" }, { problemsOpen: true }, ["close-problems"], false],
    ["a reserved chord goes on to the editor", { key: "c", code: "KeyC", ctrlKey: true }, {}, [], false],
    ["plain typing passes", { key: "a", code: "KeyA" }, {}, [], false],
    ["a user override runs its command", { key: "j", code: "KeyJ", ctrlKey: true }, { shortcuts: { build: "Mod+J" } }, ["build"], true],
  ])("%s", (_what, init, patch, ran, prevented) => {
    const event = key(init);
    const handlers = actions();
    routeKeyDown(event, { ...state, ...patch }, handlers);
    expect(handlers.ran).toEqual(ran);
    expect(event.defaultPrevented).toBe(prevented);
  });

  it("leaves Escape to a text field of the file tree and to an open menu", () => {
    document.body.innerHTML = `<div data-file-tree><input id="rename" /></div><div role="menu"><button id="item"></button></div>`;
    for (const id of ["rename", "item"]) {
      const handlers = actions();
      const result = routeKeyDown(key({ key: "Escape" }, document.getElementById(id) as HTMLElement), { ...state, floatingOpen: true }, handlers);
      expect(result).toBe("passed");
      expect(handlers.ran).toEqual([]);
    }
  });

  it("does not run a disabled command and lets the key through", () => {
    const event = key({ key: "r", code: "KeyR", ctrlKey: true });
    const handlers = actions({ isEnabled: () => false });
    routeKeyDown(event, state, handlers);
    expect(handlers.ran).toEqual([]);
    expect(event.defaultPrevented).toBe(false);
  });

  it.each([
    ["swallows a block move the editor made", true, true],
    ["lets the key through when the editor moved nothing", false, false],
  ])("%s", (_what, moved, prevented) => {
    const event = key({ key: "ArrowUp", code: "ArrowUp", ctrlKey: true, shiftKey: true });
    routeKeyDown(event, state, actions({ moveBlock: () => moved }));
    expect(event.defaultPrevented).toBe(prevented);
  });

  it("tells the typing fade about every key, even under a dialog", () => {
    const typed = vi.fn();
    routeKeyDown(key({ key: "x" }), { ...state, modalOpen: true }, actions({ typed }));
    expect(typed).toHaveBeenCalledTimes(1);
  });
});

describe("frame commands", () => {
  it("follows vask://settings on its own window, at the payload's section", async () => {
    const listeners = new Map<string, (event: { event: string; payload: unknown }) => void>();
    const { controller, deps } = frame(({ deps }) => {
      deps.listen = vi.fn(async (event: string, handler: (e: { event: string; payload: unknown }) => void, options?: { target?: string }) => {
        listeners.set(`${event}@${options?.target ?? "*"}`, handler);
        return () => {};
      }) as never;
    });
    const detach = controller.attach();
    listeners.get("vask://settings@main")?.({ event: "vask://settings", payload: { section: "zotero" } });
    expect(controller.state.settingsSection).toBe("zotero");
    expect(listeners.has("app://quit-requested@*")).toBe(true);
    detach();
    expect(deps.listen).toHaveBeenCalled();
  });

  it.each([
    ["sidebar in a wide window unpins it", 1400, { sidebarPinned: false }],
    ["sidebar in a narrow window floats it", 900, { sidebarFloating: true }],
  ])("%s", async (_what, width, expected) => {
    const { controller } = frame(() => {}, width);
    await openWith(controller, new FakeSession("/p"));
    controller.runCommand("sidebar");
    expect(controller.state).toMatchObject(expected);
  });

  it("Escape's close leaves a docked sidebar's docked panel open but closes a floating one", async () => {
    const { controller } = frame(() => {}, 1235);
    controller.openSidePanel("search");
    expect(controller.layout().sidePanelFloating).toBe(true);
    controller.closeFloating();
    expect(controller.state.sidePanel).toBeNull();
    const wide = frame(() => {}, 1600).controller;
    wide.openSidePanel("search");
    wide.closeFloating();
    expect(wide.state.sidePanel).toBe("search");
  });

  it("cycles the editor mode and flips the theme against what shows", async () => {
    const { controller, deps } = frame();
    await openWith(controller, new FakeSession("/p"));
    deps.settings.update("editorMode", "visual");
    controller.runCommand("editor-mode-next");
    expect(deps.settings.current.editorMode).toBe("source");
    controller.runCommand("theme");
    expect(deps.settings.current.theme).toBe("dark");
  });

  it("keeps a disabled command from running", () => {
    const { controller, deps } = frame();
    expect(controller.runCommand("focus")).toBe(false);
    expect(deps.settings.current.dimParagraphs).toBe(true);
  });

  it("registers the capture chord as an accelerator and keeps a refusal for Settings", async () => {
    const { controller, deps } = frame(({ commands }) => {
      commands.set("capture_shortcut", () => {
        throw "Another app already uses this shortcut, or the system refused it: taken";
      });
    });
    await controller.launch();
    expect(deps.invoke).toHaveBeenCalledWith("capture_shortcut", { accelerator: "Control+Shift+KeyK" });
    await vi.waitFor(() => expect(controller.state.captureError).toBe("Another app already uses this shortcut, or the system refused it: taken"), waitLimit);
    deps.settings.update("captureAnywhere", false);
    controller.syncCaptureShortcut();
    expect(deps.invoke).toHaveBeenLastCalledWith("capture_shortcut", { accelerator: null });
  });
});
