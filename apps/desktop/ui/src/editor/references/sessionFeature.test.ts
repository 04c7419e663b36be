import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { provideSessionFeature } from "../../session/features";
import { ProjectSession } from "../../session/ProjectSession";
import { DIR, FakeDisk } from "../../session/testing";
import { SettingsStore } from "../../settings/store";
import { bibliographyFeature, reloadBibliographies } from "./sessionFeature";

provideSessionFeature((session) => bibliographyFeature(session));

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

const listing = [
  { path: "main.tex", kind: "tex" as const },
  { path: "a.bib", kind: "bib" as const },
  { path: "b.bib", kind: "bib" as const },
  { path: "gone.bib", kind: "bib" as const },
];

async function open(files: Record<string, string>) {
  const disk = new FakeDisk({ "main.tex": "\\documentclass{article}", ...files }, listing);
  const settings = new SettingsStore();
  settings.update("buildWhileTyping", false);
  const session = await ProjectSession.open(disk, DIR, { settings });
  await vi.advanceTimersByTimeAsync(0);
  return { disk, session };
}

const keys = (session: ProjectSession) => [...session.bibliography.keys()];

describe("the project's bibliography", () => {
  it("merges the .bib files in order, the first that defines a key winning, an unreadable one adding nothing", async () => {
    const { session } = await open({
      "a.bib": "@book{knuth, title={A}}\n@string{x = {y}}\n@article{shared, doi = {10.1/A}}",
      "b.bib": "@book{shared, title={B}}\n@misc{lamport,}",
    });
    expect(keys(session)).toEqual(["knuth", "shared", "lamport"]);
    expect(session.bibliography.get("shared")).toMatchObject({ key: "shared", type: "article", doi: "10.1/a" });
    session.dispose();
  });

  it("reads an open buffer's text, 400 ms after its last edit", async () => {
    const { session } = await open({ "a.bib": "@book{one,}", "b.bib": "" });
    await session.load("a.bib");
    session.edit("a.bib", "@book{one,}\n@book{two,}");
    await vi.advanceTimersByTimeAsync(300);
    session.edit("a.bib", "@book{one,}\n@book{three,}");
    await vi.advanceTimersByTimeAsync(399);
    expect(keys(session)).toEqual(["one"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(keys(session)).toEqual(["one", "three"]);
    session.dispose();
  });

  it("keeps the same map while the entries stay the same", async () => {
    const { session } = await open({ "a.bib": "@book{one,}", "b.bib": "" });
    const before = session.bibliography;
    await session.load("a.bib");
    session.edit("a.bib", "@book{one,}\n% a remark\n");
    await vi.advanceTimersByTimeAsync(400);
    expect(session.bibliography).toBe(before);
    session.dispose();
  });

  it("reads files changed on disk again when told", async () => {
    const { disk, session } = await open({ "a.bib": "@book{one,}", "b.bib": "" });
    disk.files.set("b.bib", "@book{two,}");
    reloadBibliographies();
    await vi.advanceTimersByTimeAsync(0);
    expect(keys(session)).toEqual(["one", "two"]);
    session.dispose();
  });
});
