import { beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, type FakeShell } from "./testing";
import { Channel, emitTo, invoke, listen, workspaceCommands, texInstallCommands, currentWindow } from "./index";

let fake: FakeShell;
beforeEach(() => {
  fake = installFakeShell("main");
});

describe("invoke", () => {
  it.each([
    ["a message string", "Command compile not found"],
    ["a GitError object", { kind: "conflict", message: "Merge conflict in main.tex", files: ["main.tex"] }],
    ["a SyncError object", { kind: "rateLimited", message: "Zotero asked to wait.", retryAfter: 30 }],
  ])("rejects with %s unchanged", async (_what, failure) => {
    fake.handle("git_status", () => {
      throw failure;
    });
    await expect(invoke("git_status", { project: "/p" })).rejects.toBe(failure);
  });

  it("sends an empty object when no arguments are given and passes raw bodies with their headers", async () => {
    fake.handle("toolchain", () => null);
    fake.handle("files_import", () => ({ path: "a.png" }));
    await invoke("toolchain");
    const bytes = new Uint8Array([1, 2, 3]);
    await invoke("files_import", bytes, { headers: { "x-vask-name": "a%20b.png" } });
    expect(fake.calls[0]).toMatchObject({ name: "toolchain", args: {} });
    expect(fake.calls[1]?.args).toBe(bytes);
    expect(fake.calls[1]?.headers).toEqual({ "x-vask-name": "a%20b.png" });
  });

  it("rejects with a full sentence outside the shell instead of throwing synchronously", async () => {
    Object.defineProperty(window, "__VASK_SHELL__", { value: undefined, configurable: true, writable: true });
    await expect(invoke("toolchain")).rejects.toThrow(/native shell interface is missing/);
  });
});

describe("events", () => {
  it("delivers to every listener by default and only to the target window's listeners with a target", async () => {
    const any: unknown[] = [];
    const own: unknown[] = [];
    await listen("vask://settings", (e) => any.push(e.payload));
    await currentWindow.listen("vask://settings", (e) => own.push(e.payload));
    fake.push("vask://settings", 1, "research");
    fake.push("vask://settings", 2, "main");
    fake.push("vask://settings", 3, null);
    expect(any).toEqual([1, 2, 3]);
    expect(own).toEqual([2]);
  });

  it("stops delivering after unlisten", async () => {
    const seen: unknown[] = [];
    const unlisten = await listen("research://cite", (e) => seen.push(e.payload));
    fake.push("research://cite", "a");
    unlisten();
    fake.push("research://cite", "b");
    expect(seen).toEqual(["a"]);
  });

  it("emitTo names the target window", async () => {
    await emitTo("research", "research://changed", { project: "/p", origin: "main", what: "cards" });
    expect(fake.emitted).toEqual([{ event: "research://changed", payload: { project: "/p", origin: "main", what: "cards" }, label: "research" }]);
  });
});

describe("Channel", () => {
  it.each([
    ["in order", [0, 1, 2, 3]],
    ["reversed", [3, 2, 1, 0]],
    ["shuffled", [2, 0, 3, 1]],
    ["with a repeat of a delivered index", [0, 1, 1, 2, 0, 3]],
  ])("delivers messages %s in index order, each once", async (_what, order) => {
    const seen: string[] = [];
    const channel = await Channel.open<string>((m) => seen.push(m));
    for (const index of order) fake.push(channel.event, { index, message: `m${index}` });
    expect(seen).toEqual(["m0", "m1", "m2", "m3"]);
  });

  it("holds an early message until its predecessor arrives", async () => {
    const seen: string[] = [];
    const channel = await Channel.open<string>((m) => seen.push(m));
    fake.push(channel.event, { index: 1, message: "second" });
    expect(seen).toEqual([]);
    fake.push(channel.event, { index: 0, message: "first" });
    expect(seen).toEqual(["first", "second"]);
  });

  it("gets a fresh id each time, travels as that id, and stops listening when closed", async () => {
    const a = await Channel.open(() => {});
    const b = await Channel.open(() => {});
    expect(a.id).not.toBe(b.id);
    expect(JSON.parse(JSON.stringify({ onEvent: a }))).toEqual({ onEvent: { channel: a.id } });
    a.close();
    expect(fake.listenerCount(a.event)).toBe(0);
  });
});

describe("facades", () => {
  it("passes compile phases of the request's project only while the call runs", async () => {
    let finish: (value: unknown) => void = () => {};
    fake.handle("compile", () => new Promise((resolve) => (finish = resolve)));
    const phases: string[] = [];
    const call = workspaceCommands.compile(
      { project: "/a", root: "main.tex", engine: "pdflatex", overlays: [] },
      { onPhase: (p) => phases.push(p.phase) },
    );
    await Promise.resolve();
    await Promise.resolve();
    fake.push("compile://phase", { project: "/b", phase: "latex" });
    fake.push("compile://phase", { project: "/a", phase: "references" });
    finish({ status: "success" });
    await call;
    fake.push("compile://phase", { project: "/a", phase: "late" });
    expect(phases).toEqual(["references"]);
    expect(fake.calls.find((c) => c.name === "compile")?.args).toMatchObject({ refresh: false });
  });

  it("passes install output lines while installing and unsubscribes after a failure", async () => {
    fake.handle("install_tex", () => {
      // The native side sends {line}; the callback gets the line's text.
      fake.push("tex-install://output", { line: "Reading package lists..." });
      throw "Vask can't install TeX on this system by itself. Run the command shown instead.";
    });
    const lines: string[] = [];
    await expect(texInstallCommands.install((l) => lines.push(l))).rejects.toBe(
      "Vask can't install TeX on this system by itself. Run the command shown instead.",
    );
    expect(lines).toEqual(["Reading package lists..."]);
    expect(fake.listenerCount("tex-install://output")).toBe(0);
  });

  it("keeps only the language server messages of its own generation, including ones sent before the answer", async () => {
    fake.handle("language_server_start", () => {
      fake.push("language-server://message", [7, "early"]);
      fake.push("language-server://message", [6, "old server"]);
      return 7;
    });
    fake.handle("language_server_send", () => null);
    const client = await workspaceCommands.startLanguageServer("/p");
    const seen: string[] = [];
    client.subscribe((m) => seen.push(m));
    fake.push("language-server://message", [7, "hello"]);
    fake.push("language-server://message", [8, "newer"]);
    expect(seen).toEqual(["early", "hello"]);
    await client.send("{}");
    expect(fake.calls.at(-1)).toMatchObject({ name: "language_server_send", args: { generation: 7, message: "{}" } });
  });

  it("drops the language server subscription when the start fails and passes the error on", async () => {
    fake.handle("language_server_start", () => {
      throw "The texlab language server isn't bundled with this build.";
    });
    await expect(workspaceCommands.startLanguageServer("/p")).rejects.toBe("The texlab language server isn't bundled with this build.");
    expect(fake.listenerCount("language-server://message")).toBe(0);
  });
});
