import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { testCard } from "../testing/cards";

const shell = vi.hoisted(() => ({
  handlers: new Map<string, (event: { payload: unknown }) => void>(),
  emitted: [] as [string, unknown][],
  invoked: [] as [string, unknown][],
  library: null as string | null,
}));

vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof import("../../bridge")>()),
  invoke: vi.fn(async (name: string, args: unknown) => {
    shell.invoked.push([name, args]);
    if (name === "research_library_path") {
      if (shell.library) return shell.library;
      throw new Error("Vask couldn't find your Documents folder.");
    }
    if (name === "research_load") {
      const card = testCard({ id: "a", kind: "link", url: "https://a.org/x", title: "A page" });
      return { exists: true, cards: [card], layout: { version: 1, cards: { a: { x: 0, y: 0 } }, groups: [], view: { mode: "canvas", x: 0, y: 0, zoom: 1 } }, problems: [] };
    }
    return null;
  }),
  listen: vi.fn(async (event: string, handler: (event: { payload: unknown }) => void) => {
    shell.handlers.set(event, handler);
    return () => shell.handlers.delete(event);
  }),
  emit: vi.fn(async (event: string, payload: unknown) => void shell.emitted.push([event, payload])),
}));

const { ResearchWindow, CITE_TIMEOUT } = await import("./ResearchWindow");

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1200);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(800);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  shell.emitted.length = 0;
  shell.invoked.length = 0;
});

const entry = { project: "/p", title: "Paper", space: "library" as const };

describe("research window", () => {
  it("without a Documents folder it shows only the project", async () => {
    shell.library = null;
    render(<ResearchWindow entry={entry} />);
    expect(await screen.findByText("Paper")).toBeTruthy();
    expect(screen.queryByText("Library")).toBeNull();
    expect(document.title).toBe("Research: Paper");
  });

  it("a cite the main window doesn't answer in 45 s gives up with a notice", async () => {
    shell.library = "/docs/Vask Library";
    vi.useFakeTimers({ shouldAdvanceTime: true });
    render(<ResearchWindow entry={{ ...entry, space: "project" }} />);
    const card = await screen.findByRole("button", { name: "Actions for A page" });
    fireEvent.click(card);
    fireEvent.click(await screen.findByText("Cite in the paper"));
    expect(shell.emitted).toEqual([["research://cite", { project: "/p", id: "a", library: false }]]);
    await act(async () => void vi.advanceTimersByTime(CITE_TIMEOUT + 10));
    await waitFor(() => expect(screen.getByText("The main window didn't answer. Check that the project is still open there.")).toBeTruthy());
  });

  it.each([
    ["on the board", false],
    ["in a text field", true],
  ])("its shortcuts %s: capture always opens the dialog here, settings focuses the main window outside fields", async (_where, inField) => {
    shell.library = null;
    render(<ResearchWindow entry={{ ...entry, space: "project" }} />);
    await screen.findByText("Paper");
    const field = document.createElement("input");
    document.body.append(field);
    const target = inField ? field : document.body;
    fireEvent.keyDown(target, { key: ",", code: "Comma", ctrlKey: true });
    expect(shell.invoked.some(([name]) => name === "research_focus_main")).toBe(!inField);
    fireEvent.keyDown(target, { key: "K", code: "KeyK", ctrlKey: true, shiftKey: true });
    expect(await screen.findByRole("dialog", { name: "Add to research" })).toBeTruthy();
    expect(shell.invoked.some(([name]) => name === "clipboard_read")).toBe(true);
    field.remove();
  });
});
