import { describe, expect, it, vi } from "vitest";
import type { CompileRequest, CompileResult } from "../bridge";
import { fixtureBytes, fixtureText } from "./fixtures/load";
import {
  clampBuildDelay,
  BUILD_STOPPED,
  NO_MAIN_FILE,
  ProjectBuild,
  type BuildBuffer,
  type BuildState,
  type BuildTarget,
} from "./projectBuild";
import { SynctexIndex } from "./synctex";
import { waitLimit } from "../testing/wait";

const DIR = "/tmp/vask-demo/errors";

function result(build: number, extra: Partial<CompileResult> = {}): CompileResult {
  return {
    status: "success",
    build,
    durationMs: 120,
    log: "",
    console: "",
    shadowDir: `${DIR}/.vask/shadow`,
    pdf: "main.preview.pdf",
    synctex: null,
    preambleCached: false,
    backend: "latexmk",
    aliases: [],
    ...extra,
  };
}

interface Call {
  request: CompileRequest;
  refresh: boolean | undefined;
  phase: ((phase: { project: string; phase: string }) => void) | undefined;
  answer: (result: CompileResult) => void;
  fail: (error: unknown) => void;
}

interface SessionOptions {
  root?: string | null;
  buffers?: BuildBuffer[];
  dirty?: string[];
  files?: Record<string, Uint8Array>;
  buildWhileTyping?: boolean;
  missing?: string[];
}

function session(options: SessionOptions = {}) {
  const calls: Call[] = [];
  const state: BuildState = {
    building: false,
    updatingReferences: false,
    failure: null,
    problems: [],
    pdf: null,
    sync: null,
    lastBuild: null,
  };
  const outputs: Record<string, Uint8Array> = { "main.preview.pdf": new Uint8Array([37, 80, 68, 70]), ...options.files };
  const target: BuildTarget = {
    workspace: {
      compile: (request, { refresh, onPhase }) =>
        new Promise((answer, fail) => calls.push({ request, refresh, phase: onPhase, answer, fail })),
      readOutput: async (_project, file) => {
        const bytes = outputs[file];
        if (!bytes) throw `${file}: No such file or directory`;
        return bytes.slice().buffer;
      },
      readText: async (_project, path) => (path === "main.tex" ? "% !TeX program = xelatex\n\\documentclass{article}" : ""),
    },
    project: () => ({
      dir: DIR,
      root: options.root === undefined ? "main.tex" : options.root,
      files: ["main.tex", "notes.sty", "chapters/intro.tex", "chapters/deeper.tex"],
    }),
    buffers: () => options.buffers ?? [],
    dirtyPaths: () => new Set(options.dirty ?? []),
    missing: () => new Set(options.missing ?? []),
    settings: () => ({ buildWhileTyping: options.buildWhileTyping ?? true, buildDelay: 150 }),
    update: (patch) => Object.assign(state, patch),
  };
  const build = new ProjectBuild(target);
  return { build, calls, state };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 5));

describe("ProjectBuild requests", () => {
  it.each<[string, SessionOptions, "edited" | "scheduleBuild", number]>([
    ["an edit", {}, "edited", 1],
    ["an edit with building while typing off", { buildWhileTyping: false }, "edited", 0],
    ["an outside change", {}, "scheduleBuild", 1],
    ["an outside change with building while typing off", { buildWhileTyping: false }, "scheduleBuild", 0],
    ["an outside change while the main file is missing", { missing: ["main.tex"] }, "scheduleBuild", 0],
    ["an outside change while another file is missing", { missing: ["old.tex"] }, "scheduleBuild", 1],
  ])("builds after %s as the settings say", async (_name, options, operation, builds) => {
    const s = session(options);
    s.build[operation]();
    await settle();
    expect(s.calls).toHaveLength(builds);
  });

  it("sends the engine of the main buffer and the unsaved or kept buffers as overlays", async () => {
    const s = session({
      buffers: [
        { path: "chapters/intro.tex", current: "changed", saved: "saved" },
        { path: "main.tex", current: "\\usepackage{fontspec}", saved: "\\usepackage{fontspec}" },
        { path: "gone.tex", current: "kept", saved: "kept" },
      ],
      dirty: ["gone.tex"],
    });
    s.build.buildNow();
    await settle();
    expect(s.calls[0]!.request).toEqual({
      project: DIR,
      root: "main.tex",
      engine: "lualatex",
      overlays: [
        { path: "chapters/intro.tex", contents: "changed" },
        { path: "gone.tex", contents: "kept" },
      ],
    });
    expect(s.build.engine).toBe("lualatex");
  });

  it("reads the main file from disk when no buffer holds it", async () => {
    const s = session();
    s.build.buildNow();
    await settle();
    expect(s.calls[0]!.request.engine).toBe("xelatex");
  });

  it("fails without a main file", async () => {
    const s = session({ root: null });
    s.build.buildNow();
    await settle();
    expect(s.calls).toEqual([]);
    expect(s.state).toMatchObject({ building: false, failure: NO_MAIN_FILE });
  });

  it("asks for a reference refresh until a build that was not cancelled covered it", async () => {
    const s = session();
    const refreshes: (boolean | undefined)[] = [];
    const next = async (status: CompileResult["status"]) => {
      s.build.buildNow();
      await settle();
      const call = s.calls[s.calls.length - 1]!;
      refreshes.push(call.refresh);
      call.answer(result(s.calls.length, { status }));
      await settle();
    };
    await next("success");
    s.build.refreshReferences();
    await next("cancelled");
    await next("failure");
    await next("success");
    expect(refreshes).toEqual([false, true, true, false]);
  });

  it("shows the references phase of its own project", async () => {
    const s = session();
    s.build.buildNow();
    await settle();
    s.calls[0]!.phase!({ project: DIR, phase: "typesetting" });
    expect(s.state.updatingReferences).toBe(false);
    s.calls[0]!.phase!({ project: DIR, phase: "references" });
    expect(s.state.updatingReferences).toBe(true);
    s.calls[0]!.answer(result(1));
    await settle();
    expect(s.state).toMatchObject({ building: false, updatingReferences: false });
  });
});

describe("ProjectBuild results", () => {
  it("shows the PDF, the problems and the build, then the SyncTeX index", async () => {
    const s = session({ files: { "main.preview.synctex.gz": fixtureBytes("synctex/nested.synctex.gz") } });
    s.build.buildNow();
    await settle();
    expect(s.state.building).toBe(true);
    s.calls[0]!.answer(
      result(7, { log: fixtureText("logs/latexmk-undefined.log"), synctex: "main.preview.synctex.gz", durationMs: 900 }),
    );
    await vi.waitFor(() => expect(s.state.sync).not.toBeNull(), waitLimit);
    expect(s.state.pdf).toEqual({ bytes: new Uint8Array([37, 80, 68, 70]), build: 7 });
    expect(s.state.problems.map((p) => [p.file, p.line, p.hint?.replace?.to])).toEqual([["main.tex", 6, "\\to"]]);
    expect(s.state.lastBuild).toEqual({ status: "success", durationMs: 900, backend: "latexmk", preambleCached: false, projectRc: null });
    expect(s.state).toMatchObject({ building: false, failure: null });
  });

  it("stops reading a build's SyncTeX index once a newer build's PDF is shown", async () => {
    const nested = fixtureBytes("synctex/nested.synctex.gz");
    const s = session({ files: { "first.synctex.gz": nested, "main.preview.synctex.gz": nested } });
    // The first index waits after its first slice until the second build's PDF is shown.
    let shown = () => {};
    const second = new Promise<void>((resolve) => (shown = resolve));
    const original = SynctexIndex.build.bind(SynctexIndex);
    const builds = vi.spyOn(SynctexIndex, "build").mockImplementation((text, resolvePath, pause) =>
      original(text, resolvePath, async () => {
        await second;
        await pause?.();
      }, 64),
    );
    try {
      s.build.buildNow();
      await settle();
      s.calls[0]!.answer(result(1, { synctex: "first.synctex.gz" }));
      await vi.waitFor(() => expect(builds).toHaveBeenCalledTimes(1), waitLimit);
      s.build.buildNow();
      await vi.waitFor(() => expect(s.calls).toHaveLength(2), waitLimit);
      s.calls[1]!.answer(result(2, { synctex: "main.preview.synctex.gz" }));
      await vi.waitFor(() => expect(s.state.pdf?.build).toBe(2), waitLimit);
      shown();
      await expect(builds.mock.results[0]!.value).rejects.toThrow();
      await vi.waitFor(() => expect(s.state.sync).not.toBeNull(), waitLimit);
    } finally {
      builds.mockRestore();
    }
  });

  it.each<[string, Record<string, Uint8Array>, string | null]>([
    ["no SyncTeX file", {}, null],
    ["a SyncTeX file that is not gzip data", { "main.preview.synctex.gz": new Uint8Array([1, 2, 3]) }, "main.preview.synctex.gz"],
    ["a SyncTeX file that cannot be read", {}, "main.preview.synctex.gz"],
  ])("leaves the index empty with %s", async (_name, files, synctex) => {
    const s = session({ files });
    s.build.buildNow();
    await settle();
    s.calls[0]!.answer(result(1, { synctex }));
    await settle();
    expect(s.state.pdf?.build).toBe(1);
    expect(s.state.sync).toBeNull();
    expect(s.state.failure).toBeNull();
  });

  it("keeps the PDF, problems and build of the last good build when a build is stopped", async () => {
    const s = session();
    s.build.buildNow();
    await settle();
    s.calls[0]!.answer(result(1, { log: fixtureText("logs/latexmk-bibtex.log") }));
    await settle();
    const before = { pdf: s.state.pdf, problems: s.state.problems, lastBuild: s.state.lastBuild };
    s.build.buildNow();
    await settle();
    s.calls[1]!.answer(result(2, { status: "cancelled", pdf: null }));
    await settle();
    expect(s.state).toMatchObject({ ...before, building: false, failure: BUILD_STOPPED });
  });

  it("shows the PDF of an older build when nothing newer is shown, but keeps building", async () => {
    const s = session();
    s.build.buildNow();
    s.build.buildNow();
    await settle();
    s.calls[0]!.answer(result(1));
    await settle();
    expect(s.state).toMatchObject({ building: true, pdf: { build: 1 } });
    s.calls[1]!.answer(result(2, { status: "failure", pdf: null, log: fixtureText("logs/latexmk-undefined.log") }));
    await settle();
    expect(s.state).toMatchObject({ building: false, pdf: { build: 1 }, lastBuild: { status: "failure" } });
    expect(s.state.problems).toHaveLength(1);
  });

  it("drops a failed result of an older build and a result older than the PDF shown", async () => {
    const s = session();
    s.build.buildNow();
    s.build.buildNow();
    await settle();
    s.calls[0]!.answer(result(1, { status: "failure", pdf: null, log: fixtureText("logs/latexmk-undefined.log") }));
    await settle();
    expect(s.state.problems).toEqual([]);
    expect(s.state.lastBuild).toBeNull();
    // The native build numbers say which PDF is newer, whatever order the answers take.
    s.calls[1]!.answer(result(3, { log: fixtureText("logs/latexmk-bibtex.log") }));
    await settle();
    s.build.buildNow();
    await settle();
    s.calls[2]!.answer(result(2, { log: fixtureText("logs/latexmk-undefined.log") }));
    await settle();
    expect(s.state.pdf?.build).toBe(3);
    expect(s.state.problems.map((p) => p.message)).toEqual(["Citation ‘nobody2000’ on page 1 undefined."]);
    expect(s.state.building).toBe(false);
  });

  it("reports an unreadable PDF and still shows the problems", async () => {
    const s = session();
    s.build.buildNow();
    await settle();
    s.calls[0]!.answer(result(1, { pdf: "elsewhere.pdf", log: fixtureText("logs/latexmk-bibtex.log") }));
    await settle();
    expect(s.state.failure).toBe("The PDF was built but couldn't be read: elsewhere.pdf: No such file or directory");
    expect(s.state.pdf).toBeNull();
    expect(s.state.problems).toHaveLength(1);
  });

  it.each<[string, unknown, string | null]>([
    ["a message from the native side", "Permission denied (os error 13)", "Permission denied (os error 13)"],
    ["an error object", new Error("spawn failed"), "spawn failed"],
    ["a missing TeX installation", "TeX Live wasn't found on this computer.", null],
  ])("shows %s as the failure", async (_name, error, shown) => {
    const s = session();
    s.build.buildNow();
    await settle();
    s.calls[0]!.fail(error);
    await settle();
    expect(s.state).toMatchObject({ building: false, updatingReferences: false, failure: shown });
  });
});

describe("clampBuildDelay", () => {
  it.each<[number, number]>([
    [150, 150],
    [0, 0],
    [-50, 0],
    [2000, 2000],
    [5000, 2000],
    [Number.NaN, 150],
  ])("holds %d at %d", (stored, used) => {
    expect(clampBuildDelay(stored)).toBe(used);
  });
});
