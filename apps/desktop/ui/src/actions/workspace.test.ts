import { describe, expect, it, vi } from "vitest";
import { FrameController } from "../app/FrameController";
import { fakeDeps } from "../app/testing";
import "../editor/mount";
import { ProjectSession } from "../session";
import { DIR, FakeDisk } from "../session/testing";
import { SettingsStore } from "../settings/store";
import type { ChangeSteps } from "./outsideChanges";
import { fileActionsFor, provideChangeWatcher } from "./workspace";
import { waitLimit } from "../testing/wait";

describe("changes made outside the program", () => {
  it("read the definitions of a changed file that no buffer holds again", async () => {
    let steps: ChangeSteps | null = null;
    provideChangeWatcher((_project, given) => {
      steps = given;
      return () => undefined;
    });
    const disk = new FakeDisk({ "main.tex": "\\input{macros}", "macros.tex": "\\newcommand{\\R}{\\mathbb{R}}" });
    const settings = new SettingsStore();
    settings.update("buildWhileTyping", false);
    const session = await ProjectSession.open(disk, DIR, { settings });
    fileActionsFor(new FrameController(fakeDeps().deps, 1400), session);
    await vi.waitFor(() => expect(session.projectMacros.macros["\\R"]).toBe("\\mathbb{R}"), waitLimit);
    disk.files.set("macros.tex", "\\newcommand{\\R}{\\mathbf{R}}");
    await steps!.readTexts(["macros.tex"]);
    expect(session.projectMacros.macros["\\R"]).toBe("\\mathbf{R}");
    session.dispose();
  });
});
