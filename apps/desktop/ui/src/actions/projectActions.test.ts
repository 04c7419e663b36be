import { describe, expect, it, vi } from "vitest";
import { FrameController } from "../app/FrameController";
import { ProjectSession } from "../session";
import { FakeDisk } from "../session/testing";
import { SettingsStore } from "../settings/store";
import { fakeDeps } from "../app/testing";
import type { FileCommands } from "./files";
import { cleanBuild, dropDocument, importDocument, openGuide, provideGuideProject } from "./projectActions";

function frame() {
  const made = fakeDeps();
  made.commands.set("documents_dir", () => "/home/me/Documents");
  const controller = new FrameController(made.deps, 1400);
  return { controller, ...made };
}

const stager = (stage: (name: string, bytes: Uint8Array) => Promise<string> = async () => "/staging/a.docx") => ({ stage: vi.fn(stage) });

describe("importing a document as a project", () => {
  it.each([
    ["a Word document is staged and opens the import", "Essay.DOCX", { source: "/staging/a.docx", kind: "docx", location: "/home/me/Documents" }, null],
    ["another file is refused with the reason", "paper.pdf", null, "paper.pdf isn't a Word document or a Markdown file. Vask imports .docx and .md files."],
  ])("%s", async (_name, name, request, error) => {
    const { controller } = frame();
    await dropDocument(controller, new File(["x"], name), stager());
    expect(controller.state.importRequest).toEqual(request);
    expect(controller.state.welcomeError).toBe(error);
  });

  it("says when the dropped document can't be staged", async () => {
    const { controller } = frame();
    await dropDocument(controller, new File(["x"], "notes.md"), stager(async () => Promise.reject("no space")));
    expect(controller.state.welcomeError).toBe("Couldn't read notes.md: no space");
    expect(controller.state.importRequest).toBeNull();
  });

  it("asks for a Markdown file with its filter and clears the welcome error", async () => {
    const { controller } = frame();
    controller.set({ welcomeError: "old" });
    const pick = vi.fn(async () => "/home/me/notes.md");
    await importDocument(controller, "markdown", pick);
    expect(pick).toHaveBeenCalledWith({ title: "Import Markdown", filters: [{ name: "Markdown", extensions: ["md", "markdown", "txt"] }] });
    expect(controller.state.importRequest).toEqual({ source: "/home/me/notes.md", kind: "markdown", location: "/home/me/Documents" });
    expect(controller.state.welcomeError).toBeNull();
  });
});

describe("cleaning", () => {
  it("shows a failed clean in an error box", async () => {
    const { controller, deps } = frame();
    const session = await ProjectSession.open(new FakeDisk({ "main.tex": "x" }), "/p", { settings: new SettingsStore() });
    controller.set({ project: session });
    await cleanBuild(controller, { cleanBuild: async () => Promise.reject("/p/.vask: Permission denied (os error 13)") } as unknown as FileCommands);
    expect(deps.messageBox).toHaveBeenCalledWith("Couldn't clean the build files: /p/.vask: Permission denied (os error 13)", {
      title: "Clean failed",
      kind: "error",
      buttons: ["OK"],
    });
  });
});

describe("the guide", () => {
  const guide = (check: "missing" | "changed" | "unchanged") => ({
    name: "Vask Guide",
    files: [{ path: "main.tex", contents: "\\documentclass{article}" }],
    fingerprint: "1:abcd",
    check: vi.fn(async () => check),
  });

  it("creates a fresh copy when the remembered one is gone, and remembers it", async () => {
    const { controller, commands, deps } = frame();
    deps.settings.update("guide", { dir: "/home/me/Documents/Vask Guide", fingerprint: "1:abcd" });
    const create = vi.fn(() => "/home/me/Documents/Vask Guide 2");
    commands.set("create_project", create);
    provideGuideProject(guide("missing"));
    await openGuide(controller);
    expect(create).toHaveBeenCalledWith({ parent: "/home/me/Documents", name: "Vask Guide", files: [{ path: "main.tex", contents: "\\documentclass{article}" }], unique: true });
    expect(deps.settings.current.guide).toEqual({ dir: "/home/me/Documents/Vask Guide 2", fingerprint: "1:abcd" });
    expect(deps.openSession).toHaveBeenCalledWith("/home/me/Documents/Vask Guide 2");
  });

  it.each([
    ["Open Your Copy", "/g"],
    ["Cancel", null],
  ])("asks about a changed copy: %s", async (answer, opened) => {
    const { controller, deps } = frame();
    deps.settings.update("guide", { dir: "/g", fingerprint: "1:abcd" });
    vi.mocked(deps.messageBox).mockResolvedValue(answer);
    provideGuideProject(guide("changed"));
    await openGuide(controller);
    expect(vi.mocked(deps.messageBox).mock.calls[0]![1]).toEqual({
      title: "Open Vask Guide",
      kind: "info",
      buttons: ["Open Your Copy", "Create a Fresh Copy", "Cancel"],
    });
    if (opened) expect(deps.openSession).toHaveBeenCalledWith(opened);
    else expect(deps.openSession).not.toHaveBeenCalled();
  });
});
