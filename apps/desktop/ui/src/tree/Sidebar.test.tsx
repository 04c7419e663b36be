import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { buildRowText, Sidebar, type BuildRow, type SidebarProps } from "./Sidebar";

afterEach(cleanup);

describe("the sidebar's footer", () => {
  it.each([
    [{ kind: "idle" }, null],
    [{ kind: "missing" }, "No TeX found"],
    [{ kind: "building" }, "Building..."],
    [{ kind: "references" }, "Updating references"],
    [{ kind: "errors", count: 1 }, "1 error"],
    [{ kind: "errors", count: 1200 }, "1,200 errors"],
    [{ kind: "ok", seconds: 0.64, tectonic: false }, "0.6 s"],
    [{ kind: "ok", seconds: 2, tectonic: true }, "2.0 s, Tectonic"],
  ] as [BuildRow, string | null][])("reads %j as %j", (row, text) => {
    expect(buildRowText(row)).toBe(text);
  });

  it("shows the word breakdown with English digit grouping and a line per file", () => {
    const props: SidebarProps = {
      docked: true,
      switcher: {
        title: "paper",
        current: "/p",
        recent: [],
        keys: { newProject: null, openFolder: null, closeProject: null },
        onOpenRecent: vi.fn(),
        onForget: vi.fn(),
        onNewProject: vi.fn(),
        onOpenFolder: vi.fn(),
        onCloseProject: vi.fn(),
      },
      paletteChord: "Ctrl+K",
      onPalette: vi.fn(),
      tree: { files: [], active: null, onOpenFile: vi.fn(), status: null, actions: null },
      words: { total: 2000, text: 1900, headings: 60, captions: 40, inlineMath: 3, displayMath: 1, files: [{ path: "main.tex", count: 1500 }, { path: "ch.tex", count: 500 }] },
      layout: "Not set",
      build: { kind: "errors", count: 2 },
      onShowProblems: vi.fn(),
    };
    render(<Sidebar {...props} />);
    fireEvent.click(screen.getByRole("button", { name: /Words/ }));
    expect(screen.getByRole("button", { name: /Words/ }).textContent).toBe("Words2,000");
    expect(screen.getByText("3 inline, 1 displayed")).toBeTruthy();
    expect(screen.getByText("1,500")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "2 errors" }));
    expect(props.onShowProblems).toHaveBeenCalled();
  });
});
