import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SettingsStore } from "../settings/store";
import { ProjectSession } from "../session";
import { DIR, FakeDisk } from "../session/testing";
import { DocumentModel } from "./documentModel";

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe("DocumentModel", () => {
  it("follows the open buffers and the disk texts of files that aren't open", async () => {
    const disk = new FakeDisk({
      "main.tex": "\\documentclass{article}\n\\begin{document}\n\\section{One}\nSome words here.\n\\input{ch}\n\\end{document}\n",
      "ch.tex": "\\section{Two}\nMore.",
    });
    const settings = new SettingsStore();
    settings.update("buildWhileTyping", false);
    const session = await ProjectSession.open(disk, DIR, { settings });
    const model = new DocumentModel(session, 100);
    await vi.advanceTimersByTimeAsync(100);
    expect(model.outline.entries.map((entry) => entry.label)).toEqual(["One", "Two"]);
    expect(model.words?.total).toBe(6);

    session.edit("main.tex", session.buffers.get("main.tex")!.current.replace("One", "First"));
    await vi.advanceTimersByTimeAsync(50);
    expect(model.outline.entries[0]?.label).toBe("One");
    await vi.advanceTimersByTimeAsync(50);
    expect(model.outline.entries[0]?.label).toBe("First");

    disk.files.set("ch.tex", "\\section{Changed}");
    await model.reread(["ch.tex"]);
    await vi.advanceTimersByTimeAsync(100);
    expect(model.outline.entries.map((entry) => entry.label)).toEqual(["First", "Changed"]);
    session.dispose();
  });
});
