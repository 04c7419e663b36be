import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { About } from "./About";
import type { Credits } from "./credits";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const credits: Credits = {
  programs: [
    { name: "texlab", version: "5.21", licence: "GPL-3.0-only", authors: "Vask", url: "https://example.org/texlab", source: "https://example.org/texlab.tar.gz", use: "Completion and definitions.", texts: ["gpl3"] },
  ],
  interface: [{ name: "react", version: "19.3.1", licence: "MIT", authors: "Meta", url: "https://example.org/react", texts: ["mit"] }],
  core: [{ name: "libgit2", version: "1.9", licence: "GPL-2.0-only WITH GCC-exception-2.0", authors: "", url: "https://example.org/git2", texts: [] }],
  data: [],
  texts: { gpl3: "GNU GENERAL PUBLIC LICENSE Version 3", mit: "MIT License" },
};

function serve(response: Partial<Response>) {
  vi.stubGlobal("fetch", vi.fn(async () => response as Response));
}

describe("About", () => {
  it("says when the list can't load, with the status", async () => {
    serve({ ok: false, status: 404 });
    render(<About version="0.5.1" />);
    expect(screen.getByText("Loading the list...")).toBeTruthy();
    expect((await screen.findByRole("alert")).textContent).toBe("The licence list couldn't load (404).");
  });

  it("counts filtered entries per tab and expands one entry at a time", async () => {
    serve({ ok: true, status: 200, json: async () => credits });
    render(<About version="0.5.1" />);
    expect(screen.getByText("Version 0.5.1")).toBeTruthy();
    const tabs = await screen.findAllByRole("tab");
    expect(tabs.map((tab) => tab.textContent)).toEqual(["Programs 1", "Libraries 2", "Styles and dictionaries 0"]);
    fireEvent.change(screen.getByPlaceholderText("Filter by name or licence"), { target: { value: "gpl" } });
    expect(screen.getAllByRole("tab").map((tab) => tab.textContent)).toEqual(["Programs 1", "Libraries 1", "Styles and dictionaries 0"]);

    const row = screen.getByRole("button", { name: /texlab/ });
    expect(row.textContent).toContain("GNU GPL 3.0");
    fireEvent.click(row);
    expect(screen.getByText("Completion and definitions.")).toBeTruthy();
    expect(screen.getByText("Separate program, by Vask")).toBeTruthy();
    expect(screen.getByLabelText("Licence text for texlab").textContent).toBe("GNU GENERAL PUBLIC LICENSE Version 3");
    fireEvent.click(row);
    expect(screen.queryByText("Completion and definitions.")).toBeNull();
  });

  it("moves between tabs with the arrow keys, wrapping, and says when nothing matches", async () => {
    serve({ ok: true, status: 200, json: async () => credits });
    render(<About version="0.5.1" />);
    const [programs] = await screen.findAllByRole("tab");
    fireEvent.keyDown(programs as HTMLElement, { key: "ArrowLeft" });
    const selected = screen.getAllByRole("tab").find((tab) => tab.getAttribute("aria-selected") === "true");
    expect(selected?.textContent).toContain("Styles and dictionaries");
    expect(document.activeElement).toBe(selected);
    fireEvent.click(screen.getAllByRole("tab")[0] as HTMLElement);
    fireEvent.change(screen.getByPlaceholderText("Filter by name or licence"), { target: { value: "zzz" } });
    expect(within(screen.getByRole("tabpanel")).getByText('Nothing matches "zzz".')).toBeTruthy();
  });
});
