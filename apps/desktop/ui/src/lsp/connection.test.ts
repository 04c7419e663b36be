import { beforeEach, describe, expect, it } from "vitest";
import { CONNECTION_CLOSED, JsonRpcConnection, LanguageServerError } from "./connection";
import { ScriptedServer, settle } from "./testing";

let server: ScriptedServer;
let connection: JsonRpcConnection;
beforeEach(() => {
  server = new ScriptedServer();
  connection = new JsonRpcConnection(server);
});

describe("JsonRpcConnection", () => {
  it("numbers requests from 1 and leaves params out when none are given", async () => {
    server.answer("a", () => 1);
    server.answer("b", () => 2);
    await connection.request("a");
    await connection.request("b", { x: 1 });
    await connection.notify("n");
    expect(server.sent).toEqual([
      { jsonrpc: "2.0", id: 1, method: "a" },
      { jsonrpc: "2.0", id: 2, method: "b", params: { x: 1 } },
      { jsonrpc: "2.0", method: "n" },
    ]);
  });

  it.each([
    ["its result", { result: { items: [] } }, { items: [] }],
    ["null for no result", {}, null],
    ["null for a null error", { error: null, result: 5 }, 5],
  ])("resolves an answer with %s", async (_what, fields, expected) => {
    const pending = connection.request("m");
    server.push({ jsonrpc: "2.0", id: 1, ...fields });
    await expect(pending).resolves.toEqual(expected);
  });

  it("rejects an error answer with its code and message", async () => {
    const pending = connection.request("m");
    server.push({ jsonrpc: "2.0", id: 1, error: { code: -32601, message: "Unhandled method m" } });
    const error = await pending.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(LanguageServerError);
    expect(error).toMatchObject({ code: -32601, message: "Unhandled method m" });
  });

  it("ignores text that is not JSON and answers nobody asked for", async () => {
    const pending = connection.request("m");
    server.pushText("{not json");
    server.push({ jsonrpc: "2.0", id: 7, result: "stray" });
    server.push({ jsonrpc: "2.0", id: "1", result: "string id" });
    server.push({ jsonrpc: "2.0", id: 1, result: "mine" });
    await expect(pending).resolves.toBe("mine");
  });

  it("answers server requests after the current task, null without a handler, -32603 when the handler throws", async () => {
    connection.onRequest("ok", (params) => ({ echo: params }));
    connection.onRequest("bad", () => {
      throw new Error("no such thing");
    });
    server.push({ jsonrpc: "2.0", id: 10, method: "ok", params: 3 });
    server.push({ jsonrpc: "2.0", id: 11, method: "unknown" });
    server.push({ jsonrpc: "2.0", id: 12, method: "bad" });
    expect(server.sent).toEqual([]);
    await settle();
    expect(server.sent).toEqual([
      { jsonrpc: "2.0", id: 10, result: { echo: 3 } },
      { jsonrpc: "2.0", id: 11, result: null },
      { jsonrpc: "2.0", id: 12, error: { code: -32603, message: "no such thing" } },
    ]);
  });

  it("hands notifications to their handler, the later one registered winning", () => {
    const seen: unknown[] = [];
    connection.onNotification("window/logMessage", () => seen.push("first"));
    connection.onNotification("window/logMessage", (params) => seen.push(params));
    server.push({ jsonrpc: "2.0", method: "window/logMessage", params: { message: "hi" } });
    server.push({ jsonrpc: "2.0", method: "textDocument/publishDiagnostics", params: {} });
    expect(seen).toEqual([{ message: "hi" }]);
  });

  it("rejects a request whose send failed with the sending error and forgets it", async () => {
    server.sendFailure = "The language server isn't running.";
    await expect(connection.request("m")).rejects.toBe("The language server isn't running.");
    await expect(connection.notify("n")).rejects.toBe("The language server isn't running.");
    server.sendFailure = null;
    const next = connection.request("m2");
    server.push({ jsonrpc: "2.0", id: 1, result: "late answer to the failed one" });
    server.push({ jsonrpc: "2.0", id: 2, result: "ok" });
    await expect(next).resolves.toBe("ok");
  });

  it("rejects pending requests on close, and everything after it", async () => {
    const first = connection.request("a");
    const second = connection.request("b");
    connection.close();
    await expect(first).rejects.toThrow(CONNECTION_CLOSED);
    await expect(second).rejects.toThrow(CONNECTION_CLOSED);
    await expect(connection.request("c")).rejects.toThrow(CONNECTION_CLOSED);
    await connection.notify("d");
    expect(server.methods()).toEqual(["a", "b"]);
    expect(server.listening).toBe(false);
  });
});
