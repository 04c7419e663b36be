import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../bridge/testing";
import { provideSessionFeature } from "../session/features";
import { ProjectSession } from "../session/ProjectSession";
import { DIR, FakeDisk } from "../session/testing";
import { SettingsStore } from "../settings/store";
import { languageServerFeature, languageServerFeatureName, shutdownGraceMs, syncDelayMs, type LanguageServerFeature } from "./sessionFeature";

provideSessionFeature((session) => languageServerFeature(session));

interface Received {
  generation: number;
  id?: number;
  method?: string;
  params?: Record<string, unknown>;
}

type Script = (params: Record<string, unknown>) => unknown;

// texlab behind the native commands: one running server at a time, each start with the next
// generation, sends to any other generation refused as the native side refuses them.
class FakeTexlab {
  generation = 0;
  running: number | null = null;
  readonly received: Received[] = [];
  readonly scripts = new Map<string, Script>([
    ["initialize", () => ({ capabilities: {} })],
    ["shutdown", () => null],
  ]);
  startFailure: string | null = null;
  startGate: Promise<void> = Promise.resolve();

  constructor(private readonly shell: FakeShell) {
    shell.handle("language_server_start", async () => {
      await this.startGate;
      this.running = null;
      if (this.startFailure) throw this.startFailure;
      this.running = ++this.generation;
      return this.running;
    });
    shell.handle("language_server_send", (args) => {
      const { generation, message } = args as { generation: number; message: string };
      if (generation !== this.running) throw "The language server isn't running.";
      const parsed = JSON.parse(message) as Omit<Received, "generation">;
      this.received.push({ generation, ...parsed });
      const script = parsed.method !== undefined && parsed.id !== undefined ? this.scripts.get(parsed.method) : undefined;
      if (script) {
        void Promise.resolve()
          .then(() => script(parsed.params ?? {}))
          .then(
            (result) => this.reply(generation, { id: parsed.id, result }),
            (error: unknown) => this.reply(generation, { id: parsed.id, error }),
          );
      }
      return null;
    });
    shell.handle("language_server_stop", () => {
      this.running = null;
      return null;
    });
  }

  reply(generation: number, message: Record<string, unknown>): void {
    this.shell.push("language-server://message", [generation, JSON.stringify({ jsonrpc: "2.0", ...message })]);
  }

  // What the client told the server, in order, with each document's path and version.
  sync(generation = this.generation): string[] {
    return this.received
      .filter((entry) => entry.generation === generation && entry.method?.startsWith("textDocument/did"))
      .map((entry) => {
        const document = entry.params!.textDocument as { uri: string; version: number; text?: string };
        const text = document.text ?? (entry.params!.contentChanges as { text: string }[])[0]!.text;
        return `${entry.method!.slice("textDocument/".length)} ${document.uri.slice(`file://${DIR}/`.length)} v${document.version} ${text}`;
      });
  }

  methods(generation = this.generation): (string | undefined)[] {
    return this.received.filter((entry) => entry.generation === generation).map((entry) => entry.method);
  }
}

let shell: FakeShell;
let texlab: FakeTexlab;

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
  shell = installFakeShell("main");
  texlab = new FakeTexlab(shell);
});
afterEach(() => vi.useRealTimers());

const FILES = { "main.tex": "\\input{intro}", "intro.tex": "\\section{A}\\label{sec:a}", "refs.bib": "@book{k,}" };

async function open(files: Record<string, string> = FILES, dir = DIR) {
  const settings = new SettingsStore();
  settings.update("buildWhileTyping", false);
  const session = await ProjectSession.open(new FakeDisk(files), dir, { settings });
  const feature = session.feature<LanguageServerFeature>(languageServerFeatureName)!;
  return { session, feature };
}

async function settle() {
  await vi.advanceTimersByTimeAsync(0);
}

describe("the open project's language server", () => {
  it("starts in the project folder, opens the loaded files and sends edits as whole texts after typing stops", async () => {
    const { session, feature } = await open();
    expect(await feature.ready).toBe(true);
    await settle();
    expect(shell.calls.find((call) => call.name === "language_server_start")?.args).toEqual({ project: DIR });
    expect(texlab.methods().slice(0, 2)).toEqual(["initialize", "initialized"]);
    expect(texlab.sync()).toEqual(["didOpen main.tex v1 \\input{intro}"]);

    session.edit("main.tex", "\\input{in");
    await vi.advanceTimersByTimeAsync(100);
    session.edit("main.tex", "\\input{intro}\\ref{");
    await vi.advanceTimersByTimeAsync(syncDelayMs - 1);
    expect(texlab.sync()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await session.load("intro.tex");
    await settle();
    expect(texlab.sync()).toEqual([
      "didOpen main.tex v1 \\input{intro}",
      "didChange main.tex v2 \\input{intro}\\ref{",
      "didOpen intro.tex v1 \\section{A}\\label{sec:a}",
    ]);
    session.dispose();
  });

  it("sends texts loaded and edited while the server starts once, with their current text", async () => {
    let release!: () => void;
    texlab.startGate = new Promise((resolve) => (release = resolve));
    const { session, feature } = await open();
    session.edit("main.tex", "\\input{intro} edited");
    await session.load("refs.bib");
    release();
    await feature.ready;
    await settle();
    await vi.advanceTimersByTimeAsync(syncDelayMs);
    expect(texlab.sync()).toEqual(["didOpen main.tex v1 \\input{intro} edited", "didOpen refs.bib v1 @book{k,}"]);
    session.dispose();
  });

  it("sends a pending edit before asking for completions and maps the answer to the editor's items", async () => {
    texlab.scripts.set("textDocument/completion", () => ({
      isIncomplete: false,
      items: [
        { label: "sec", kind: 3 },
        { label: "section", kind: 3, detail: "built-in" },
        { label: "sec:a", textEdit: { newText: "sec:a", range: { start: { line: 0, character: 5 }, end: { line: 0, character: 8 } } } },
      ],
    }));
    const { session, feature } = await open();
    await feature.ready;
    session.edit("main.tex", "\\sec");
    const items = await session.complete("main.tex", { line: 0, character: 4 }, "\\sec");
    const requests = texlab.methods().filter((method) => method?.startsWith("textDocument/"));
    expect(requests).toEqual(["textDocument/didOpen", "textDocument/didChange", "textDocument/completion"]);
    expect(texlab.received.at(-1)!.params).toEqual({
      textDocument: { uri: `file://${DIR}/main.tex` },
      position: { line: 0, character: 4 },
    });
    expect(items).toEqual([
      { label: "section", kind: "command", insert: "section", detail: "built-in" },
      {
        label: "sec:a",
        kind: "command",
        insert: "sec:a",
        range: { start: { line: 0, character: 5 }, end: { line: 0, character: 8 } },
      },
    ]);
    // The edit went out with the request, so the timer has nothing left to send.
    await vi.advanceTimersByTimeAsync(syncDelayMs);
    expect(texlab.sync()).toHaveLength(2);
    session.dispose();
  });

  it.each([
    ["a location link", [{ targetUri: `file://${DIR}/intro.tex`, targetSelectionRange: { start: { line: 0, character: 12 } }, targetRange: {} }], { path: "intro.tex", line: 1 }],
    ["a location", { uri: `file://${DIR}/sub%20dir/a.tex`, range: { start: { line: 6, character: 0 } } }, { path: "sub dir/a.tex", line: 7 }],
    ["a file of the TeX installation", [{ uri: "file:///usr/share/texmf/tex/latex/base/article.cls", range: { start: { line: 3, character: 0 } } }], null],
    ["no definition", null, null],
  ])("answers go-to-definition given %s", async (_what, answer, expected) => {
    texlab.scripts.set("textDocument/definition", () => answer);
    const { session, feature } = await open();
    await feature.ready;
    expect(await session.definition("main.tex", { line: 0, character: 9 })).toEqual(expected);
    session.dispose();
  });

  it("answers nothing when the server refuses a request or isn't bundled", async () => {
    texlab.scripts.set("textDocument/completion", () => {
      throw { code: -32601, message: "Method not found" };
    });
    const first = await open();
    await first.feature.ready;
    expect(await first.session.complete("main.tex", { line: 0, character: 1 }, "\\")).toEqual([]);
    first.session.dispose();

    texlab.startFailure = "The texlab language server isn't bundled with this build.";
    const second = await open();
    expect(await second.feature.ready).toBe(false);
    expect(await second.session.complete("main.tex", { line: 0, character: 1 }, "\\")).toEqual([]);
    expect(await second.session.definition("main.tex", { line: 0, character: 1 })).toBeNull();
    second.session.edit("main.tex", "x");
    await vi.advanceTimersByTimeAsync(syncDelayMs);
    expect(shell.calls.filter((call) => call.name === "language_server_send" && (call.args as { generation: number }).generation > 1)).toEqual([]);
    second.session.dispose();
  });

  it("opens a moved file under its new path and forgets removed ones", async () => {
    const { session, feature } = await open();
    await feature.ready;
    await session.load("intro.tex");
    session.edit("intro.tex", "moved text");
    session.moved((path) => (path === "intro.tex" ? "chapters/intro.tex" : null));
    await vi.advanceTimersByTimeAsync(syncDelayMs);
    session.edit("main.tex", "gone");
    session.removed(["main.tex"]);
    await vi.advanceTimersByTimeAsync(syncDelayMs);
    expect(texlab.sync()).toEqual([
      "didOpen main.tex v1 \\input{intro}",
      "didOpen intro.tex v1 \\section{A}\\label{sec:a}",
      "didOpen chapters/intro.tex v1 moved text",
    ]);
    session.dispose();
  });

  it("gives the server to the next project, whose answers no message of the old server reaches", async () => {
    let answer!: (items: unknown) => void;
    const { session: first, feature: firstFeature } = await open();
    await firstFeature.ready;
    expect(texlab.running).toBe(1);

    texlab.scripts.set("textDocument/completion", () => new Promise((resolve) => (answer = resolve)));
    const { session: second, feature: secondFeature } = await open(FILES, "/home/me/thesis");
    first.dispose();
    await secondFeature.ready;
    await settle();
    expect(texlab.running).toBe(2);
    expect(texlab.methods(2)).toContain("initialize");
    const request = texlab.received.find((entry) => entry.generation === 2 && entry.method === "initialize")!;
    expect(request.params).toMatchObject({ rootUri: "file:///home/me/thesis", workspaceFolders: [{ name: "paper" }] });

    const pending = second.complete("main.tex", { line: 0, character: 1 }, "\\");
    await settle();
    const id = texlab.received.at(-1)!.id!;
    texlab.reply(1, { id, result: [{ label: "from the old server" }] });
    answer([{ label: "section", kind: 3 }]);
    expect(await pending).toEqual([{ label: "section", kind: "command", insert: "section" }]);

    // The closing project didn't stop the server that is now the second project's.
    await vi.advanceTimersByTimeAsync(shutdownGraceMs);
    expect(shell.calls.filter((call) => call.name === "language_server_stop")).toEqual([]);
    second.dispose();
    await settle();
    expect(texlab.methods(2).slice(-2)).toEqual(["shutdown", "exit"]);
    expect(texlab.running).toBeNull();
  });

  it("stops a server that doesn't answer shutdown after a grace period", async () => {
    texlab.scripts.set("shutdown", () => new Promise(() => {}));
    const { session, feature } = await open();
    await feature.ready;
    session.dispose();
    await vi.advanceTimersByTimeAsync(shutdownGraceMs - 1);
    expect(texlab.running).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(texlab.running).toBeNull();
  });

  it.each([
    ["before the native start answered", "startGate"],
    ["before initialize was answered", "initialize"],
  ])("stops the server of a project that closed %s", async (_when, hold) => {
    let release = () => {};
    if (hold === "startGate") texlab.startGate = new Promise((resolve) => (release = resolve));
    else texlab.scripts.set("initialize", () => new Promise(() => {}));
    const { session, feature } = await open();
    await settle();
    session.dispose();
    release();
    expect(await feature.ready).toBe(false);
    await settle();
    expect([texlab.generation, texlab.running]).toEqual([1, null]);
    expect(shell.calls.map((call) => call.name)).toContain("language_server_stop");
    expect(texlab.methods()).not.toContain("initialized");
  });
});
