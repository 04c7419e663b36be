// An in-memory project on disk behind the workspace commands the session store calls.
import { vi } from "vitest";
import type { CompileResult, ProjectFile, SnapshotReason, Toolchain } from "../bridge";
import type { SessionWorkspace } from "./types";

export const DIR = "/home/me/paper";

export const TOOLCHAIN: Toolchain = {
  texLive: { name: "TeX Live 2024", binDir: "/usr/bin", pdflatex: true, xelatex: true, lualatex: true },
  tectonic: false,
  biber: true,
  fastBuilds: true,
  fastBuildsSupported: true,
  hint: { distribution: "debian", command: null, installer: null, url: "", requires: null },
};

export function gone(path: string): string {
  return `${DIR}/${path}: No such file or directory (os error 2)`;
}

export class FakeDisk implements SessionWorkspace {
  readonly files = new Map<string, string>();
  readonly writes: { path: string; contents: string }[] = [];
  readonly snapshots: { path: string; contents: string; reason: SnapshotReason }[] = [];
  // A failure per path for the next reads or writes; removed by the test.
  readonly readFailures = new Map<string, string>();
  readonly writeFailures = new Map<string, string>();
  toolchainAnswer: Toolchain = TOOLCHAIN;
  compiles = 0;

  constructor(files: Record<string, string>, private readonly listing?: ProjectFile[]) {
    for (const [path, text] of Object.entries(files)) this.files.set(path, text);
  }

  async openProject(dir: string) {
    const files =
      this.listing ??
      [...this.files.keys()].map((path) => ({ path, kind: (path.endsWith(".bib") ? "bib" : "tex") as ProjectFile["kind"] }));
    return { dir, name: "paper", files, root: files.find((file) => file.path === "main.tex") ? "main.tex" : null };
  }

  toolchain = vi.fn(async () => this.toolchainAnswer);

  async readText(_project: string, path: string) {
    const failure = this.readFailures.get(path);
    if (failure) throw failure;
    const text = this.files.get(path);
    if (text === undefined) throw gone(path);
    return text;
  }

  async writeText(_project: string, path: string, contents: string) {
    const failure = this.writeFailures.get(path);
    if (failure) throw failure;
    this.writes.push({ path, contents });
    this.files.set(path, contents);
  }

  async readOutput(): Promise<ArrayBuffer> {
    throw "no output";
  }

  // Builds never finish in these tests.
  compile(): Promise<CompileResult> {
    this.compiles += 1;
    return new Promise(() => {});
  }

  history = {
    snapshot: async (_project: string, path: string, contents: string, reason: SnapshotReason) => {
      this.snapshots.push({ path, contents, reason });
      return { id: String(this.snapshots.length), file: path, time: 0, size: contents.length, reason };
    },
  };
}
