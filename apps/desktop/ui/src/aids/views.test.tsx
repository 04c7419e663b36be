import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { cheatSheetEntry } from "../editor/cheatsheet/entries";
import { linkNote, type CheatSheetAssistant } from "./assistant";
import { CheatSheetView, codeParts } from "./CheatSheetView";
import { SymbolsPalette } from "./SymbolsPalette";

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.useRealTimers();
});

const search = (name: string) => screen.getByRole(name === "Symbols" ? "textbox" : "combobox", { name: name === "Symbols" ? "Search symbols" : "Search the cheat sheet" });

describe("SymbolsPalette", () => {
  it("inserts the searched symbol with Enter and remembers it as recent", () => {
    const onInsert = vi.fn();
    render(<SymbolsPalette loadedPackages={new Set()} onInsert={onInsert} onClose={() => {}} />);
    fireEvent.change(search("Symbols"), { target: { value: "leq" } });
    expect(screen.getAllByRole("option")[0]!.getAttribute("aria-label")).toBe("less or equal");
    fireEvent.keyDown(search("Symbols"), { key: "Enter" });
    expect(onInsert.mock.calls[0]![0].command).toBe("\\leq");
    expect(JSON.parse(localStorage.getItem("symbols-recent")!)).toEqual(["\\leq"]);
  });

  it("opens on the recent group when there are recent symbols and shows the package chip", () => {
    localStorage.setItem("symbols-recent", JSON.stringify(["\\mathbb{R}"]));
    render(<SymbolsPalette loadedPackages={new Set(["amsmath"])} onInsert={() => {}} onClose={() => {}} />);
    expect(screen.getByRole("tab", { name: "Recent" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText("needs amssymb").getAttribute("title")).toBe("Vask adds \\usepackage{amssymb} to the preamble when you insert it.");
  });

  it("says when nothing matches and closes with Escape", () => {
    const onClose = vi.fn();
    render(<SymbolsPalette loadedPackages={new Set()} onInsert={() => {}} onClose={onClose} />);
    fireEvent.change(search("Symbols"), { target: { value: " zzz " } });
    expect(screen.getByText('No symbol matches "zzz".')).toBeTruthy();
    fireEvent.keyDown(search("Symbols"), { key: "Escape" });
    expect(onClose).toHaveBeenCalled();
  });
});

const props = { initial: null, loadedPackages: new Set<string>(), canInsert: true, mac: false, onClose: () => {} };

describe("CheatSheetView", () => {
  it("inserts the first result with Enter and cycles tabs with Tab", () => {
    const onInsert = vi.fn();
    render(<CheatSheetView {...props} onInsert={onInsert} />);
    fireEvent.change(search("cheat"), { target: { value: "fraction" } });
    fireEvent.keyDown(search("cheat"), { key: "Enter" });
    expect(onInsert.mock.calls[0]![0].id).toBe("frac");
    fireEvent.keyDown(search("cheat"), { key: "Tab" });
    expect(screen.getByRole("tab", { name: /Commands/ }).getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(search("cheat"), { key: "Tab", shiftKey: true });
    expect(screen.getByRole("tab", { name: /All/ }).getAttribute("aria-selected")).toBe("true");
  });

  it("groups the entries under kind headings on All and group headings on Symbols", () => {
    render(<CheatSheetView {...props} onInsert={() => {}} />);
    const headings = () => [...document.querySelectorAll(".aid-cheat-heading")].map((node) => node.textContent);
    expect(headings()).toEqual(["Recipes", "Commands", "Errors and warnings", "Symbols"]);
    fireEvent.click(screen.getByRole("tab", { name: "Symbols" }));
    expect(headings()).toEqual(["Greek", "Operators", "Relations", "Arrows", "Sets and logic", "Delimiters", "Accents", "Big operators", "Letters", "Dots and misc"]);
  });

  it("opens at an error entry and copies its code with Enter instead of inserting", async () => {
    const onInsert = vi.fn();
    const clipboard = vi.fn(async () => {});
    render(<CheatSheetView {...props} initial="error-undefined-control-sequence" clipboard={clipboard} onInsert={onInsert} />);
    expect(screen.getByRole("heading", { name: "Undefined control sequence" })).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Errors" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(search("cheat"), { key: "Enter" });
    expect(onInsert).not.toHaveBeenCalled();
    expect(clipboard).toHaveBeenCalledWith("\\textbf{word}");
    await screen.findByRole("button", { name: "Copied" });
  });

  it("offers All's matches when a tab has none", () => {
    render(<CheatSheetView {...props} onInsert={() => {}} />);
    fireEvent.click(screen.getByRole("tab", { name: "Errors" }));
    fireEvent.change(search("cheat"), { target: { value: "fraction" } });
    expect(screen.getByText("Nothing matches “fraction” in Errors.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /^Show \d+ matches in All$/ }));
    expect(screen.getByRole("tab", { name: /All/ }).getAttribute("aria-selected")).toBe("true");
  });

  it("disables insertion without an open file", () => {
    render(<CheatSheetView {...props} canInsert={false} initial="textbf" onInsert={() => {}} />);
    const button = screen.getByRole("button", { name: "Insert" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe("Open a project to insert code");
  });
});

function assistant(available: boolean): CheatSheetAssistant & { ask: ReturnType<typeof vi.fn> } {
  const ask = vi.fn(async () => ({ entryIds: ["recipe-two-figures-side-by-side"], note: "Use Two figures side by side here." }));
  return {
    ask,
    looksLikeQuestion: (text) => text.trim().split(/\s+/).length >= 4,
    modelStatus: async () => ({ available, reason: available ? "" : "platform" }),
    prewarmModel: () => {},
    cancelModel: () => {},
    askCheatsheet: ask,
    statusMessage: () => "no model",
    failureMessage: () => "failed",
  };
}

describe("question mode", () => {
  const question = "how do i put two figures side by side";

  it("asks the model only when its status says available, and shows the suggested entries first", async () => {
    const model = assistant(true);
    render(<CheatSheetView {...props} assistant={model} onInsert={() => {}} />);
    await waitFor(() => expect(search("cheat").getAttribute("placeholder")).toContain("ask a question"));
    fireEvent.change(search("cheat"), { target: { value: question } });
    await waitFor(() => expect(model.ask).toHaveBeenCalledTimes(1));
    expect(model.ask.mock.calls[0]![1].length).toBeLessThanOrEqual(14);
    await screen.findByText("Suggested");
    expect(screen.getByRole("link", { name: "Two figures side by side" })).toBeTruthy();
  });

  it.each([
    ["unavailable", async () => ({ available: false, reason: "platform" })],
    ["failing", async () => Promise.reject(new Error("no such command"))],
  ])("never asks when the status is %s", async (_name, status) => {
    const model = { ...assistant(true), modelStatus: status };
    render(<CheatSheetView {...props} assistant={model} onInsert={() => {}} />);
    fireEvent.change(search("cheat"), { target: { value: question } });
    await act(() => new Promise((resolve) => setTimeout(resolve, 600)));
    expect(model.ask).not.toHaveBeenCalled();
    expect(search("cheat").getAttribute("placeholder")).toBe("Search commands, recipes, symbols and errors");
  });
});

describe("helpers", () => {
  it("colours comments, commands and braces", () => {
    expect(codeParts("\\textbf{x} % c").map((part) => part.kind)).toEqual(["command", "brace", "plain", "brace", "plain", "comment"]);
  });

  it("links titles in the note: several words in any case, one word only in its own case", () => {
    const entries = [cheatSheetEntry("recipe-two-figures-side-by-side")!, { id: "x", title: "Proof" }];
    expect(linkNote("See “two figures side by side”, or a proof.", entries)).toEqual([
      { text: "See " },
      { text: "two figures side by side", id: "recipe-two-figures-side-by-side" },
      { text: ", or a proof." },
    ]);
  });
});
