import { describe, expect, it, vi } from "vitest";
import { FrameController } from "../app/FrameController";
import { fakeDeps } from "../app/testing";
import { ProjectSession } from "../session";
import { DIR, FakeDisk } from "../session/testing";
import { SettingsStore } from "../settings/store";
import { goToPlace, replaceInProject } from "./places";

async function setup(answer: string) {
  const { deps } = fakeDeps();
  vi.mocked(deps.messageBox).mockResolvedValue(answer);
  const frame = new FrameController(deps, 1400);
  const disk = new FakeDisk({ "main.tex": "cat cat", "a.tex": "a cat", "b.tex": "b cat" });
  const settings = new SettingsStore();
  settings.update("buildWhileTyping", false);
  const session = await ProjectSession.open(disk, DIR, { settings });
  frame.set({ project: session });
  return { frame, session, deps };
}

const cat = (text: string) => [...text.matchAll(/cat/g)].map((match) => ({ from: match.index!, to: match.index! + 3, insert: "dog" }));

describe("replacing in the project", () => {
  it("asks first, applies the planned edits, and searches again in a file that changed since", async () => {
    const { frame, session, deps } = await setup("Replace");
    await session.load("a.tex");
    session.edit("a.tex", "a cat and cat");
    const plan = [
      { path: "a.tex", base: "a cat", edits: cat("a cat") },
      { path: "b.tex", base: "b cat", edits: cat("b cat") },
    ];
    expect(await replaceInProject(frame, session, plan, "Replace 2 matches in 2 files?", cat)).toBe(true);
    expect(deps.messageBox).toHaveBeenCalledWith("Replace 2 matches in 2 files? You can undo the change in each file.", {
      title: "Replace in project",
      kind: "warning",
      buttons: ["Replace", "Cancel"],
    });
    expect(session.buffers.get("a.tex")!.current).toBe("a dog and dog");
    expect(session.buffers.get("b.tex")!.current).toBe("b dog");
  });

  it("changes nothing on Cancel", async () => {
    const { frame, session } = await setup("Cancel");
    expect(await replaceInProject(frame, session, [{ path: "b.tex", base: "b cat", edits: cat("b cat") }], "Replace 1 match in 1 file?", cat)).toBe(false);
    expect(session.buffers.has("b.tex")).toBe(false);
  });
});

describe("going to a place", () => {
  it("opens the file, hides the research board and moves to the line", async () => {
    const { frame, session } = await setup("OK");
    const goToLine = vi.fn();
    frame.editor = { goToLine } as never;
    frame.set({ research: { ...frame.state.research, shown: true } });
    await goToPlace(frame, session, "a.tex", 4);
    expect(session.activePath()).toBe("a.tex");
    expect(goToLine).toHaveBeenCalledWith(4);
    expect(frame.state.research.shown).toBe(false);
  });
});
