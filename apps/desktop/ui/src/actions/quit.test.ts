import { describe, expect, it, vi } from "vitest";
import { FrameController } from "../app/FrameController";
import { fakeDeps } from "../app/testing";
import { ProjectSession } from "../session";
import { DIR, FakeDisk } from "../session/testing";

// Quitting with the real session store behind the frame: nothing unsaved is dropped silently.
async function quitting(answer: string, prepare: (disk: FakeDisk, session: ProjectSession) => void | Promise<void>) {
  const disk = new FakeDisk({ "main.tex": "m", "ch.tex": "c" });
  const { deps, commands } = fakeDeps();
  deps.settings.update("autosave", false);
  deps.settings.update("buildWhileTyping", false);
  vi.mocked(deps.messageBox).mockResolvedValue(answer);
  const quit = vi.fn(() => null);
  commands.set("quit_app", quit);
  deps.openSession = async (dir) => ProjectSession.open(disk, dir, { settings: deps.settings });
  const frame = new FrameController(deps, 1400);
  await frame.openProjectFlow(DIR);
  const session = frame.state.project as ProjectSession;
  await session.load("ch.tex");
  session.edit("main.tex", "m2");
  session.edit("ch.tex", "c2");
  await prepare(disk, session);
  await frame.quitFlow();
  return { disk, deps, quit, session };
}

describe("quitting with unsaved files", () => {
  it("asks, writes both files on Save and quits", async () => {
    const { disk, deps, quit } = await quitting("Save", () => {});
    expect(vi.mocked(deps.messageBox).mock.calls[0]![0]).toBe("2 files have unsaved changes.");
    expect([disk.files.get("main.tex"), disk.files.get("ch.tex")]).toEqual(["m2", "c2"]);
    expect(quit).toHaveBeenCalled();
  });

  it("writes a file deleted outside again on Save", async () => {
    const { disk, quit } = await quitting("Save", async (disk, session) => {
      disk.files.delete("ch.tex");
      await session.save();
    });
    expect(disk.files.get("ch.tex")).toBe("c2");
    expect(quit).toHaveBeenCalled();
  });

  it("stays open with the text kept when a write fails", async () => {
    const { deps, quit, session } = await quitting("Save", (disk) => {
      disk.writeFailures.set("ch.tex", `${DIR}/ch.tex: Read-only file system (os error 30)`);
    });
    expect(deps.messageBox).toHaveBeenLastCalledWith(`Couldn't save: ${DIR}/ch.tex: Read-only file system (os error 30)`, {
      title: "Save failed",
      kind: "error",
      buttons: ["OK"],
    });
    expect(quit).not.toHaveBeenCalled();
    expect(session.buffers.get("ch.tex")!.current).toBe("c2");
  });

  it("stays open while a file is in conflict", async () => {
    const { quit, deps } = await quitting("Save", async (disk, session) => {
      disk.files.set("main.tex", "theirs");
      await session.save();
    });
    expect(quit).not.toHaveBeenCalled();
    expect(deps.messageBox).not.toHaveBeenCalled();
  });
});
