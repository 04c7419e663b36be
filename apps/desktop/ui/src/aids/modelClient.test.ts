import { afterEach, describe, expect, it, vi } from "vitest";
import { askCheatsheet, failureMessage, looksLikeQuestion, modelStatus, statusMessage } from "./modelClient";

vi.mock("../bridge", () => ({ invoke: vi.fn() }));
const { invoke } = await import("../bridge");

afterEach(() => vi.mocked(invoke).mockReset());

describe("the cheat sheet's model client", () => {
  it.each([
    ["how do fractions work", true],
    ["sum symbol?", false],
    ["what is frac", true],
    ["greek letter alpha?", true],
    ["greek letter alpha", false],
    ["is there integral", true],
    ["isthere a b", false],
    ["\\frac how do fractions work", false],
  ])("%s reads as a question: %s", (text, question) => expect(looksLikeQuestion(text)).toBe(question));

  it("treats failures as no model and a failed answer", async () => {
    vi.mocked(invoke).mockRejectedValue(new Error("no such command"));
    expect(await modelStatus()).toEqual({ available: false, reason: "platform" });
    expect(await askCheatsheet("how do fractions work", [])).toEqual({ entryIds: [], note: "", error: "failed" });
  });

  it("sends only id, title and summary of each entry", async () => {
    vi.mocked(invoke).mockResolvedValue({ entryIds: ["a"], note: "" });
    await askCheatsheet("q", [{ id: "a", title: "T", summary: "S", extra: 1 } as never]);
    expect(invoke).toHaveBeenCalledWith("cheatsheet_ask", { question: "q", candidates: [{ id: "a", title: "T", summary: "S" }] });
  });

  it.each([
    ["downloading", "Apple Intelligence is still downloading its model. Showing keyword matches for now."],
    ["platform", null],
    ["toString", null],
  ])("says %s as %s", (reason, message) => expect(statusMessage(reason)).toBe(message));

  it.each([
    ["cancelled", null],
    ["timeout", "The on-device model took too long. Showing keyword matches."],
    ["unavailable", "The on-device model couldn't answer. Showing keyword matches."],
  ])("reports %s", (error, message) => expect(failureMessage(error)).toBe(message));
});
