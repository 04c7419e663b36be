import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FrameController } from "../app/FrameController";
import { fakeDeps } from "../app/testing";
import type { EditorHandle, EditorOptions } from "../editor/core/types";
import "../editor/mount";
import { ProjectSession } from "../session";
import { DIR, FakeDisk } from "../session/testing";
import { SettingsStore } from "../settings/store";
import { provideChangeWatcher } from "./workspace";
import { waitLimit } from "../testing/wait";

const calls: unknown[][] = [];
let created: EditorOptions | null = null;

vi.mock("../editor/core/factory", () => ({
  createEditor(options: EditorOptions) {
    created = options;
    return new Proxy({}, { get: (_target, name) => (...args: unknown[]) => void calls.push([name, ...args]) }) as EditorHandle;
  },
}));

const { EditorSlot } = await import("./EditorSlot");

provideChangeWatcher(() => () => undefined);

beforeEach(() => {
  calls.length = 0;
  created = null;
  localStorage.clear();
});

async function mount() {
  const disk = new FakeDisk({
    "main.tex": "\\documentclass{article}\n\\input{macros}\n\\begin{document}\n\\section{A}\\label{sec:a}\n\\end{document}\n",
    "macros.tex": "\n\\newcommand{\\R}{\\mathbb{R}}\n",
    "refs.bib": "@book{knuth84, title = {The TeXbook}}",
  });
  const settings = new SettingsStore();
  settings.update("buildWhileTyping", false);
  const session = await ProjectSession.open(disk, DIR, { settings });
  const frame = new FrameController(fakeDeps().deps, 1400);
  frame.set({ project: session });
  const view = render(<EditorSlot frame={frame} />);
  await act(async () => {
    await vi.waitFor(() => expect(session.projectMacros.definitions.has("R")).toBe(true), waitLimit);
  });
  return { session, frame, view };
}

describe("the editor column", () => {
  it("hands the editor the session's inline context and redraws when a new one comes", async () => {
    const { session, view } = await mount();
    expect(created!.inline!()).toBe(session.inlineContext);
    calls.length = 0;
    await act(async () => {
      session.edit("main.tex", "\\newcommand{\\Z}{\\mathbb{Z}}\n");
      await vi.waitFor(() => expect(session.projectMacros.definitions.has("Z")).toBe(true), { timeout: waitLimit.timeout });
    });
    expect(created!.inline!()).toBe(session.inlineContext);
    expect(calls).toContainEqual(["refreshInline"]);
    view.unmount();
    session.dispose();
  });

  it("hands the editor what the other files define for a file's parse, and asks it to parse again when that changes", async () => {
    const { session, view } = await mount();
    expect(created!.verbatim!("main.tex")).toBeNull();
    calls.length = 0;
    await act(async () => {
      await session.select("macros.tex");
      session.edit("macros.tex", "\\lstnewenvironment{code}{}{}\n");
      await vi.waitFor(() => expect(created!.verbatim!("main.tex")).toEqual({ shortVerbs: "", environments: ["code"] }), { timeout: 2000 });
    });
    expect(calls).toContainEqual(["refreshLanguage"]);
    expect(created!.verbatim!("macros.tex")).toBeNull();
    view.unmount();
    session.dispose();
  });

  it("reads the root's preamble files again only when a text changes, and redraws the header when one it reads in does", async () => {
    const { session, view } = await mount();
    await act(async () => {
      await session.select("main.tex");
    });
    const reads = vi.spyOn(session, "sourceText");
    await act(async () => {
      for (let line = 1; line <= 5; line++) session.setCursor("main.tex", line);
    });
    expect(reads.mock.calls.filter(([path]) => path === "macros.tex" || path === "main.tex")).toEqual([]);
    calls.length = 0;
    await act(async () => {
      await session.load("macros.tex");
      session.edit("macros.tex", "\\title{From macros}\n");
    });
    expect(calls).toContainEqual(["refreshInline"]);
    reads.mockRestore();
    view.unmount();
    session.dispose();
  });

  it("offers the session's citation keys and labels to the editor's pickers", async () => {
    const { session, view } = await mount();
    const references = created!.references!() as { citations(query: string): { key: string }[]; labels(query: string): { key: string }[] };
    await vi.waitFor(() => expect(references.citations("").map((row) => row.key)).toEqual(["knuth84"]), waitLimit);
    expect(references.labels("").map((row) => row.key)).toEqual(["sec:a"]);
    view.unmount();
    session.dispose();
  });

  it("opens and edits a definition through the frame", async () => {
    const { session, frame, view } = await mount();
    const definition = session.inlineContext.definitions.get("R")!;
    // The editor holds only main.tex, so an edit of macros.tex lands in its buffer.
    frame.editor = { ...(frame.editor as object), applyText: () => false } as never;
    await act(async () => {
      expect(created!.setDefinition!(definition, "\\mathbf{R}")).toBe(true);
      await vi.waitFor(() => expect(session.buffers.get("macros.tex")?.current).toBe("\n\\newcommand{\\R}{\\mathbf{R}}\n"), waitLimit);
    });
    await act(async () => {
      session.inlineContext.openDefinition(definition);
      await vi.waitFor(() => expect(session.activePath()).toBe("macros.tex"), waitLimit);
    });
    expect(calls).toContainEqual(["goToLine", 2]);
    view.unmount();
    session.dispose();
  });
});
