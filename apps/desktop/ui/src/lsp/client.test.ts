import { beforeEach, describe, expect, it } from "vitest";
import { LanguageServerClient, texlabSettings } from "./client";
import { JsonRpcConnection } from "./connection";
import { ScriptedServer, settle } from "./testing";
import { fileUri, projectPathOf, rootUri } from "./uri";
import { installFakeShell } from "../bridge/testing";
import { workspaceCommands } from "../bridge";

const FOLDER = "/home/ada/my paper";
const ROOT = "file:///home/ada/my%20paper";

let server: ScriptedServer;
let client: LanguageServerClient;

async function startClient(folder = FOLDER): Promise<LanguageServerClient> {
  server.answer("initialize", () => ({ capabilities: {} }));
  return LanguageServerClient.start(new JsonRpcConnection(server), folder, "my paper");
}

beforeEach(async () => {
  server = new ScriptedServer();
  client = await startClient();
});

describe("LanguageServerClient.start", () => {
  it("initialises with the project as workspace, then says initialized", () => {
    expect(server.sent).toEqual([
      {
        jsonrpc: "2.0",
        id: 1,
        method: "initialize",
        params: {
          processId: null,
          rootUri: ROOT,
          workspaceFolders: [{ uri: ROOT, name: "my paper" }],
          capabilities: {
            textDocument: {
              synchronization: { didSave: false, dynamicRegistration: false },
              completion: { completionItem: { snippetSupport: false, documentationFormat: ["plaintext"] } },
              definition: { linkSupport: true },
            },
            workspace: { configuration: true, workspaceFolders: true },
          },
          initializationOptions: {},
        },
      },
      { jsonrpc: "2.0", method: "initialized", params: {} },
    ]);
  });

  it("fails when initialize is answered with an error", async () => {
    server = new ScriptedServer();
    server.answer("initialize", () => {
      throw { code: -32002, message: "not now" };
    });
    await expect(LanguageServerClient.start(new JsonRpcConnection(server), FOLDER, "p")).rejects.toMatchObject({
      code: -32002,
    });
    expect(server.methods()).toEqual(["initialize"]);
  });

  it.each([
    ["texlab's own section", { items: [{ section: "texlab" }] }, [texlabSettings]],
    ["no section", { items: [{}] }, [{ texlab: texlabSettings }]],
    ["another section", { items: [{ section: "latex" }, { section: "texlab" }] }, [null, texlabSettings]],
    ["no items", {}, []],
  ])("answers texlab's configuration request for %s", async (_what, params, expected) => {
    server.push({ jsonrpc: "2.0", id: 50, method: "workspace/configuration", params });
    await settle();
    expect(server.sent.at(-1)).toEqual({ jsonrpc: "2.0", id: 50, result: expected });
  });

  it.each(["window/workDoneProgress/create", "client/registerCapability"])("answers %s with null", async (method) => {
    server.push({ jsonrpc: "2.0", id: 51, method, params: {} });
    await settle();
    expect(server.sent.at(-1)).toEqual({ jsonrpc: "2.0", id: 51, result: null });
  });
});

describe("documents", () => {
  it("opens once, then sends whole-text changes with rising versions", async () => {
    await client.open("main.tex", "a");
    await client.open("main.tex", "b");
    await client.change("main.tex", "c");
    await client.change("refs.bib", "@book{x,}");
    expect(server.sent.slice(2)).toEqual([
      {
        jsonrpc: "2.0",
        method: "textDocument/didOpen",
        params: { textDocument: { uri: `${ROOT}/main.tex`, languageId: "latex", version: 1, text: "a" } },
      },
      {
        jsonrpc: "2.0",
        method: "textDocument/didChange",
        params: { textDocument: { uri: `${ROOT}/main.tex`, version: 2 }, contentChanges: [{ text: "b" }] },
      },
      {
        jsonrpc: "2.0",
        method: "textDocument/didChange",
        params: { textDocument: { uri: `${ROOT}/main.tex`, version: 3 }, contentChanges: [{ text: "c" }] },
      },
      {
        jsonrpc: "2.0",
        method: "textDocument/didOpen",
        params: { textDocument: { uri: `${ROOT}/refs.bib`, languageId: "bibtex", version: 1, text: "@book{x,}" } },
      },
    ]);
  });
});

describe("complete", () => {
  it("asks at the position in the document", async () => {
    server.answer("textDocument/completion", () => []);
    await client.complete("chapters/intro.tex", { line: 3, character: 7 });
    expect(server.sent.at(-1)).toMatchObject({
      method: "textDocument/completion",
      params: { textDocument: { uri: `${ROOT}/chapters/intro.tex` }, position: { line: 3, character: 7 } },
    });
  });

  const range = { start: { line: 0, character: 5 }, end: { line: 0, character: 8 } };
  const NUMBERED: [number, string][] = [
    [2, "command"], [3, "command"], [7, "environment"], [13, "environment"], [18, "label"],
    [6, "citation"], [21, "citation"], [17, "file"], [19, "file"],
  ];
  it.each<[string, string, unknown[], unknown[]]>([
    ["drops the typed word itself but keeps longer labels", "\\sec", [{ label: "sec", kind: 3 }, { label: "section", kind: 3 }],
      [{ label: "section", kind: "command", insert: "section" }]],
    ["takes the citation kind from the braces when the item has none", "\\cite{kn", [{ label: "knuth" }],
      [{ label: "knuth", kind: "citation", insert: "knuth" }]],
    ["takes the label kind inside a reference command", "see \\eqref{eq:", [{ label: "eq:one", kind: 1 }],
      [{ label: "eq:one", kind: "label", insert: "eq:one" }]],
    ["takes the file kind in an image inclusion with options", "\\includegraphics[width=2cm]{fig", [{ label: "fig/a.png" }],
      [{ label: "fig/a.png", kind: "file", insert: "fig/a.png" }]],
    ["keeps a numbered kind over the context", "\\citep[p.~2]{", [{ label: "figure", kind: 7 }],
      [{ label: "figure", kind: "environment", insert: "figure" }]],
    ["falls back to other outside any context", "plain", [{ label: "x" }], [{ label: "x", kind: "other", insert: "x" }]],
    ["maps every numbered kind", "", NUMBERED.map(([kind]) => ({ label: `k${kind}`, kind })),
      NUMBERED.map(([kind, name]) => ({ label: `k${kind}`, kind: name, insert: `k${kind}` }))],
    ["inserts the edit's text, else the insert text, with the optional fields only when given", "\\ref{",
      [
        { label: "a", textEdit: { range, newText: "a-edit" }, insertText: "a-insert", detail: "d", filterText: "f", sortText: "s" },
        { label: "b", insertText: "b-insert" },
      ],
      [
        { label: "a", kind: "label", insert: "a-edit", detail: "d", filter: "f", sort: "s", range },
        { label: "b", kind: "label", insert: "b-insert" },
      ]],
  ])("%s", async (_what, before, items, expected) => {
    server.answer("textDocument/completion", () => ({ isIncomplete: false, items }));
    expect(await client.complete("main.tex", { line: 0, character: before.length }, before)).toEqual(expected);
  });

  it.each([
    ["a bare list", [{ label: "x", kind: 3 }], 1],
    ["null", null, 0],
    ["an object without items", { isIncomplete: true }, 0],
  ])("reads %s as the answer", async (_what, answer, count) => {
    server.answer("textDocument/completion", () => answer);
    expect(await client.complete("main.tex", { line: 0, character: 0 })).toHaveLength(count);
  });
});

describe("definition", () => {
  const at = (line: number) => ({ start: { line, character: 2 }, end: { line, character: 9 } });
  it.each([
    ["a location link by its selection range", [{ targetUri: `${ROOT}/chapters/intro.tex`, targetRange: at(1), targetSelectionRange: at(4) }],
      { path: "chapters/intro.tex", line: 5 }],
    ["a plain location", { uri: `${ROOT}/refs.bib`, range: at(0) }, { path: "refs.bib", line: 1 }],
    ["the first of several", [{ uri: `${ROOT}/a.tex`, range: at(2) }, { uri: `${ROOT}/b.tex`, range: at(3) }], { path: "a.tex", line: 3 }],
    ["a file of the TeX installation", [{ uri: "file:///usr/share/texmf/tex/latex/base/article.cls", range: at(0) }], null],
    ["a folder that only starts like the project", [{ uri: "file:///home/ada/my%20paper2/x.tex", range: at(0) }], null],
    ["no location", [], null],
    ["null", null, null],
    ["a location without a range", [{ uri: `${ROOT}/a.tex` }], null],
  ])("answers %s", async (_what, answer, expected) => {
    server.answer("textDocument/definition", () => answer);
    expect(await client.definition("main.tex", { line: 0, character: 3 })).toEqual(expected);
    expect(server.sent.at(-1)).toMatchObject({
      method: "textDocument/definition",
      params: { textDocument: { uri: `${ROOT}/main.tex` }, position: { line: 0, character: 3 } },
    });
  });
});

describe("shutdown", () => {
  it("asks to shut down, says exit, and closes the connection", async () => {
    server.answer("shutdown", () => null);
    await client.shutdown();
    expect(server.sent.slice(-2)).toEqual([
      { jsonrpc: "2.0", id: 2, method: "shutdown" },
      { jsonrpc: "2.0", method: "exit" },
    ]);
    await expect(client.complete("main.tex", { line: 0, character: 0 })).rejects.toThrow(
      "The language server connection is closed.",
    );
  });

  it("closes the connection even when the shutdown request fails", async () => {
    server.sendFailure = "Broken pipe (os error 32)";
    await expect(client.shutdown()).rejects.toBe("Broken pipe (os error 32)");
    expect(server.listening).toBe(false);
  });
});

describe("file URIs", () => {
  it.each([
    ["/home/ada/a #1/", "sec/intro.tex", "file:///home/ada/a%20%231/sec/intro.tex", "file:///home/ada/a%20%231"],
    ["C:\\Users\\ada\\paper", "main.tex", "file:///C:/Users/ada/paper/main.tex", "file:///C:/Users/ada/paper"],
    ["/c:/paper", "x y.tex", "file:///C:/paper/x%20y.tex", "file:///C:/paper"],
  ])("encodes %s and %s both ways", (folder, path, uri, root) => {
    expect(fileUri(folder, path)).toBe(uri);
    expect(rootUri(folder)).toBe(root);
    expect(projectPathOf(folder, uri)).toBe(path);
  });

  it.each([
    ["another scheme", "untitled:1"],
    ["a malformed escape", "file:///home/ada/my%20paper/%E0%A4%A.tex"],
    ["the folder itself", ROOT],
  ])("finds no project path for %s", (_what, uri) => {
    expect(projectPathOf(FOLDER, uri)).toBeNull();
  });
});

describe("over the bridge", () => {
  it("sees only the messages of its own server's generation", async () => {
    const shell = installFakeShell("main");
    const sent: string[] = [];
    shell.handle("language_server_start", () => 4);
    shell.handle("language_server_stop", () => null);
    shell.handle("language_server_send", (args) => {
      const { generation, message } = args as { generation: number; message: string };
      expect(generation).toBe(4);
      sent.push(message);
      const request = JSON.parse(message) as { id?: number; method: string };
      if (request.id === undefined) return null;
      queueMicrotask(() => {
        // An older server answers first with the same id; only generation 4 counts.
        shell.push("language-server://message", [3, JSON.stringify({ jsonrpc: "2.0", id: request.id, result: "stale" })]);
        shell.push("language-server://message", [4, JSON.stringify({ jsonrpc: "2.0", id: request.id, result: { items: [{ label: "sec:intro", kind: 18 }] } })]);
      });
      return null;
    });
    const channel = await workspaceCommands.startLanguageServer(FOLDER);
    const bridged = await LanguageServerClient.start(new JsonRpcConnection(channel), FOLDER, "my paper");
    const items = await bridged.complete("main.tex", { line: 0, character: 5 }, "\\ref{");
    expect(items).toEqual([{ label: "sec:intro", kind: "label", insert: "sec:intro" }]);
    expect(sent.map((text) => (JSON.parse(text) as { method: string }).method)).toEqual([
      "initialize",
      "initialized",
      "textDocument/completion",
    ]);
    await channel.stop();
  });
});
