// The inline context through a real session on a project that real pdflatex and bibtex build.
import { execFile } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { installDefinitionActions } from "../actions/definitions";
import { FrameController } from "../app/FrameController";
import { fakeDeps } from "../app/testing";
import type { CompileRequest, CompileResult, ProjectFile, SnapshotReason } from "../bridge";
import "../editor/mount";
import { SettingsStore } from "../settings/store";
import { ProjectSession } from "./ProjectSession";
import { TOOLCHAIN } from "./testing";
import type { SessionWorkspace } from "./types";
import { waitLimit } from "../testing/wait";

const run = promisify(execFile);
const sources = join(dirname(fileURLToPath(import.meta.url)), "fixtures", "references");
const FILES: ProjectFile[] = [
  { path: "main.tex", kind: "tex" },
  { path: "intro.tex", kind: "tex" },
  { path: "macros.tex", kind: "tex" },
  { path: "refs.bib", kind: "bib" },
];

// The project on disk, built as the native build does: the sources with the editor's unsaved
// texts laid over them, the output in .vask/build.
class TexProject implements SessionWorkspace {
  builds = 0;
  // Build number at each read of the bibliography output, so a test knows the labels are in.
  readonly bblReads: number[] = [];
  readonly out: string;
  private readonly stage: string;

  constructor(readonly dir: string) {
    this.out = join(dir, ".vask", "build");
    this.stage = join(dir, ".vask", "stage");
    mkdirSync(this.out, { recursive: true });
  }

  async openProject(dir: string) {
    return { dir, name: "references", files: FILES, root: "main.tex" };
  }

  toolchain = async () => TOOLCHAIN;

  async readText(_project: string, path: string) {
    return readFileSync(join(this.dir, path), "utf8");
  }

  async writeText(_project: string, path: string, contents: string) {
    writeFileSync(join(this.dir, path), contents);
  }

  async readOutput(_project: string, file: string): Promise<ArrayBuffer> {
    if (file.endsWith(".bbl")) this.bblReads.push(this.builds);
    const bytes = readFileSync(join(this.out, file));
    return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
  }

  async compile(request: CompileRequest): Promise<CompileResult> {
    const started = Date.now();
    rmSync(this.stage, { recursive: true, force: true });
    mkdirSync(this.stage, { recursive: true });
    for (const file of FILES) cpSync(join(this.dir, file.path), join(this.stage, file.path));
    for (const overlay of request.overlays) writeFileSync(join(this.stage, overlay.path), overlay.contents);
    const latex = () => run("pdflatex", ["-interaction=nonstopmode", `-output-directory=${this.out}`, request.root], { cwd: this.stage });
    await latex();
    await run("bibtex", ["main"], { cwd: this.out, env: { ...process.env, BIBINPUTS: `${this.stage}:` } });
    await latex();
    const last = await latex();
    this.builds += 1;
    return {
      status: "success",
      build: this.builds,
      durationMs: Date.now() - started,
      log: readFileSync(join(this.out, "main.log"), "latin1"),
      console: last.stdout,
      shadowDir: this.stage,
      pdf: "main.pdf",
      synctex: null,
      preambleCached: false,
      backend: "pdflatex",
      aliases: [],
    };
  }

  history = {
    snapshot: async (_project: string, path: string, contents: string, reason: SnapshotReason) => ({
      id: "1",
      file: path,
      time: 0,
      size: contents.length,
      reason,
    }),
  };

  // The PDF's text with its line breaks and spacing made single spaces.
  async pdfText(): Promise<string> {
    const { stdout } = await run("pdftotext", [join(this.out, "main.pdf"), "-"]);
    return stdout.replace(/\s+/g, " ");
  }
}

let folders: string[] = [];
afterAll(() => {
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
});

async function open() {
  const dir = mkdtempSync(join(tmpdir(), "vask-inline-"));
  folders.push(dir);
  for (const file of FILES) cpSync(join(sources, file.path), join(dir, file.path));
  const project = new TexProject(dir);
  const settings = new SettingsStore();
  settings.update("buildWhileTyping", false);
  settings.update("autosave", false);
  const session = await ProjectSession.open(project, dir, { settings });
  await built(project, 1);
  return { project, session };
}

// Waits until build n's PDF is shown and its labels were read.
async function built(project: TexProject, n: number): Promise<void> {
  await vi.waitFor(() => expect(project.bblReads).toContain(n), { timeout: waitLimit.timeout, interval: 10 });
  await new Promise((resolve) => setTimeout(resolve, 0));
}

const settle = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

let opened: ProjectSession[] = [];
afterEach(() => {
  for (const session of opened) session.dispose();
  opened = [];
});

async function openSession() {
  const result = await open();
  opened.push(result.session);
  return result;
}

describe("the inline context of a built project", () => {
  let shared: Awaited<ReturnType<typeof open>>;
  beforeAll(async () => {
    shared = await open();
  });
  afterAll(() => shared.session.dispose());

  it("gives a label the number the PDF prints for it", async () => {
    const printed = /see Section (\S+) for the start/.exec(await shared.project.pdfText());
    expect(printed?.[1]).toBe("2");
    expect(shared.session.inlineContext.label("sec:intro")).toBe(printed![1]);
    expect(shared.session.inlineContext.label("sec:overview")).toBe("1");
  });

  it("gives a cited key the label the PDF prints, in the bibliography's order, not the citing order", async () => {
    const printed = /it cites \[(\S+)\] and \[(\S+)\] here/.exec(await shared.project.pdfText());
    const context = shared.session.inlineContext;
    expect(printed?.slice(1)).toEqual(["2", "1"]);
    expect([context.citation("lamport94"), context.citation("knuth84")]).toEqual(printed!.slice(1).map((n) => `[${n}]`));
  });

  it("knows every key of the .bbl, and nothing for keys the build didn't number", async () => {
    const bbl = readFileSync(join(shared.project.out, "main.bbl"), "utf8");
    const keys = [...bbl.matchAll(/\\bibitem\{([^}]*)\}/g)].map((match) => match[1]!);
    const context = shared.session.inlineContext;
    expect(keys.sort()).toEqual(["knuth84", "lamport94"]);
    for (const key of keys) expect(context.citation(key)).toMatch(/^\[\d+\]$/);
    // In the bibliography but never cited: no number, so the style shows its key.
    expect(shared.session.bibliography.has("unused")).toBe(true);
    expect(context.citation("unused")).toBe("[unused]");
    expect(context.citation("nobody")).toBeNull();
    expect(context.label("sec:nowhere")).toBeNull();
  });

  it("carries the project's macros", () => {
    const context = shared.session.inlineContext;
    expect(context.macros["\\R"]).toBe("\\mathbb{R}");
    expect(context.definitions.get("vect")).toMatchObject({ path: "macros.tex", line: 4, arity: 1 });
  });
});

describe("keeping the inline context", () => {
  it("is the same object across an unrelated edit and its build, and a new one after a label changes", async () => {
    const { project, session } = await openSession();
    const first = session.inlineContext;
    session.edit("main.tex", session.buffers.get("main.tex")!.current.replace("Sets are written", "Real sets are written"));
    await settle(300);
    session.buildNow();
    await built(project, 2);
    expect(await project.pdfText()).toContain("Real sets are written");
    expect(session.inlineContext).toBe(first);

    const intro = await session.load("intro.tex");
    session.edit("intro.tex", intro.replaceAll("sec:intro", "sec:start"));
    await settle(300);
    expect(session.inlineContext).toBe(first);
    session.buildNow();
    await built(project, 3);
    const second = session.inlineContext;
    expect(second).not.toBe(first);
    expect([second.label("sec:start"), second.label("sec:intro")]).toEqual(["2", null]);
    expect(session.inlineContext).toBe(second);
  });

  it("is a new object after a macro definition changes", async () => {
    const { session } = await openSession();
    const first = session.inlineContext;
    const macros = await session.load("macros.tex");
    session.edit("macros.tex", macros.replace("\\mathbb{R}", "\\mathbf{R}"));
    await settle(300);
    expect(session.inlineContext).not.toBe(first);
    expect(session.inlineContext.macros["\\R"]).toBe("\\mathbf{R}");
  });
});

describe("definitions opened and edited from the editor", () => {
  async function withFrame(applyText: boolean) {
    const { session } = await openSession();
    const frame = new FrameController(fakeDeps().deps, 1400);
    frame.set({ project: session });
    const editor = { goToLine: vi.fn(), focus: vi.fn(), applyText: vi.fn(() => applyText) };
    frame.editor = editor as never;
    installDefinitionActions(frame, session);
    return { session, editor };
  }

  it("opens the definition's file at its line", async () => {
    const { session, editor } = await withFrame(false);
    const definition = session.inlineContext.definitions.get("vect")!;
    session.inlineContext.openDefinition(definition);
    await vi.waitFor(() => expect(editor.goToLine).toHaveBeenCalledWith(4), waitLimit);
    expect(session.activePath()).toBe("macros.tex");
    expect(editor.focus).toHaveBeenCalled();
  });

  it.each([
    ["through the editor when it holds the file", true],
    ["into the buffer when the editor doesn't", false],
  ])("writes an edited body %s", async (_name, held) => {
    const { session, editor } = await withFrame(held);
    const definition = session.inlineContext.definitions.get("vect")!;
    const before = await session.load("macros.tex");
    session.inlineContext.editDefinition(definition, "\\boldsymbol{#1}");
    await vi.waitFor(() => expect(editor.applyText).toHaveBeenCalled(), waitLimit);
    const written = editor.applyText.mock.calls[0] as unknown as [string, string];
    expect(written[0]).toBe("macros.tex");
    expect(written[1]).toContain("\\newcommand{\\vect}[1]{\\boldsymbol{#1}}");
    expect(session.buffers.get("macros.tex")!.current).toBe(held ? before : written[1]);
  });

  it("does nothing before the frame installs its callbacks", async () => {
    const { session } = await openSession();
    const definition = session.inlineContext.definitions.get("vect")!;
    expect(() => session.inlineContext.openDefinition(definition)).not.toThrow();
    session.inlineContext.editDefinition(definition, "x");
    await settle(10);
    expect(session.activePath()).toBe("main.tex");
    expect(session.buffers.has("macros.tex")).toBe(false);
  });
});
