import { beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, type FakeShell } from "../bridge/testing";
import { conversionClient } from "./ConversionClient";

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell();
});

describe("conversionClient", () => {
  it("stages the bytes as the raw body with the name percent-encoded in its header", async () => {
    shell.handle("convert_stage", () => "/cache/convert/staged-7-0/Bericht- Entwurf.docx");
    const bytes = new Uint8Array([0x50, 0x4b, 3, 4]);
    const path = await conversionClient.stage("Bericht: Entwurf/ü?.docx", bytes);
    expect(path).toBe("/cache/convert/staged-7-0/Bericht- Entwurf.docx");
    expect(shell.calls).toEqual([
      { name: "convert_stage", args: bytes, headers: { "x-vask-name": "Bericht%3A%20Entwurf%2F%C3%BC%3F.docx" } },
    ]);
  });

  it.each([
    ["import", () => conversionClient.import("/home/me/Paper.docx"), "convert_import", { input: "/home/me/Paper.docx" }],
    [
      "create",
      () => conversionClient.create("/cache/convert/import-7-1", "/home/me/Documents", "Paper", "\\documentclass{article}\n"),
      "convert_import_create",
      { staging: "/cache/convert/import-7-1", parent: "/home/me/Documents", name: "Paper", main: "\\documentclass{article}\n" },
    ],
    ["discard", () => conversionClient.discard("/cache/convert/import-7-1"), "convert_discard", { staging: "/cache/convert/import-7-1" }],
    ["cancel", () => conversionClient.cancel(), "convert_cancel", {}],
    ["inspect", () => conversionClient.inspect("/p", "main.tex"), "convert_inspect", { project: "/p", root: "main.tex" }],
    [
      "export",
      () => conversionClient.export("/p", "main.tex", "/o/main.md", { format: "markdown" } as never),
      "convert_export",
      { project: "/p", root: "main.tex", output: "/o/main.md", options: { format: "markdown" } },
    ],
    ["reveal", () => conversionClient.reveal("/o/main.md"), "convert_reveal", { path: "/o/main.md" }],
  ])("%s calls its command with the keys the native side reads", async (_name, call, command, args) => {
    shell.handle(command, () => null);
    await call();
    expect(shell.calls).toEqual([{ name: command, args, headers: undefined }]);
  });

  it("hands a native failure on as it came", async () => {
    shell.handle("convert_import", () => Promise.reject("pandoc-missing:Converting documents needs Pandoc, which isn't installed yet."));
    await expect(conversionClient.import("/x.md")).rejects.toBe("pandoc-missing:Converting documents needs Pandoc, which isn't installed yet.");
  });
});
