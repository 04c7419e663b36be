import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { provideSessionFeature } from "../../session/features";
import { ProjectSession } from "../../session/ProjectSession";
import { DIR, FakeDisk } from "../../session/testing";
import { SettingsStore } from "../../settings/store";
import { definitionsFeature, definitionsFeatureName, projectMacrosOf, type DefinitionsFeature } from "./sessionFeature";

provideSessionFeature((session) => definitionsFeature(session));

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

const files = {
  "main.tex": "\\newcommand{\\R}{\\mathbb{R}}\n\\input{macros}\n",
  "macros.tex": "\\newcommand{\\vect}[1]{\\mathbf{#1}}\n",
  "notes.bib": "@book{x,}",
};

async function open() {
  const disk = new FakeDisk(files);
  const settings = new SettingsStore();
  settings.update("buildWhileTyping", false);
  const session = await ProjectSession.open(disk, DIR, { settings });
  await vi.advanceTimersByTimeAsync(0);
  return { disk, session };
}

const names = (session: ProjectSession) => [...(projectMacrosOf(session)?.definitions.keys() ?? [])].sort();

describe("the project's definitions", () => {
  it("reads the sources no buffer holds and merges them with the open buffers", async () => {
    const { session } = await open();
    expect(names(session)).toEqual(["R", "vect"]);
    expect(projectMacrosOf(session)?.definitions.get("vect")?.path).toBe("macros.tex");
    session.dispose();
  });

  it("refreshes 250 ms after an edit of a buffer, and only then", async () => {
    const { session } = await open();
    session.edit("main.tex", "\\newcommand{\\Z}{\\mathbb{Z}}\n");
    expect(names(session)).toEqual(["R", "vect"]);
    await vi.advanceTimersByTimeAsync(250);
    expect(names(session)).toEqual(["Z", "vect"]);
    session.dispose();
  });

  it("drops a removed file, and reads a file that appears", async () => {
    const { disk, session } = await open();
    session.removed(["macros.tex"]);
    await vi.advanceTimersByTimeAsync(250);
    expect(names(session)).toEqual(["R"]);
    disk.files.set("extra.sty", "\\DeclareMathOperator{\\tr}{tr}\\newcommand{\\e}{e}");
    session.setFiles([...session.info.files.filter((file) => file.path !== "macros.tex"), { path: "extra.sty", kind: "style" }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(names(session)).toEqual(["R", "e"]);
    expect(projectMacrosOf(session)?.macros["\\tr"]).toBe("\\operatorname{tr}");
    session.dispose();
  });

  it("hands each file the verbatim definitions of the others, from disk and from an edited buffer", async () => {
    const { session } = await open();
    const projectVerbatim = () => session.projectVerbatim;
    expect(projectVerbatim().for("main.tex")).toBeNull();
    await session.select("macros.tex");
    session.edit("macros.tex", "\\DefineShortVerb{\\|}\n\\lstnewenvironment{code}{}{}\n");
    await vi.advanceTimersByTimeAsync(250);
    expect(projectVerbatim().for("main.tex")).toEqual({ shortVerbs: "|", environments: ["code"] });
    expect(projectVerbatim().for("macros.tex")).toBeNull();
    session.dispose();
  });

  it("leaves out a source that cannot be read", async () => {
    const disk = new FakeDisk(files);
    disk.readFailures.set("macros.tex", "macros.tex: Permission denied (os error 13)");
    const settings = new SettingsStore();
    const session = await ProjectSession.open(disk, DIR, { settings });
    await vi.advanceTimersByTimeAsync(0);
    expect(names(session)).toEqual(["R"]);
    const feature = session.feature<DefinitionsFeature>(definitionsFeatureName)!;
    disk.readFailures.clear();
    await feature.loadSources(["macros.tex"]);
    expect(names(session)).toEqual(["R", "vect"]);
    session.dispose();
  });

  it.each([
    ["rewrites the body in its file", { name: "vect", path: "macros.tex" }, "\\vec{#1}", "\\newcommand{\\vect}[1]{\\vec{#1}}\n"],
    ["gives nothing when the body is unchanged", { name: "vect", path: "macros.tex" }, "\\mathbf{#1}", null],
    ["gives nothing for a file that is not editable", { name: "vect", path: "notes.txt" }, "x", null],
    ["gives nothing for a name the file does not define", { name: "nope", path: "macros.tex" }, "x", null],
  ])("definitionEdit %s", async (_name, definition, body, expected) => {
    const { session } = await open();
    const feature = session.feature<DefinitionsFeature>(definitionsFeatureName)!;
    expect(await feature.definitionEdit(definition, body)).toBe(expected);
    session.dispose();
  });
});
