import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SearchPanel, type SearchPanelProps } from "./SearchPanel";

afterEach(cleanup);

function show(overrides: Partial<SearchPanelProps> = {}) {
  const disk: Record<string, string> = { "main.tex": "one cat\ntwo Cat\n", "ch/a.tex": "cat food", "refs.bib": "no match" };
  const props: SearchPanelProps = {
    paths: ["main.tex", "ch/a.tex", "refs.bib"],
    open: new Map([["main.tex", "one cat\ntwo Cat\nthree cat\n"]]),
    read: vi.fn(async (path: string) => disk[path]!),
    mac: false,
    focusToken: 0,
    onOpenHit: vi.fn(),
    onReplace: vi.fn(async () => {}),
    onClose: vi.fn(),
    ...overrides,
  };
  render(<SearchPanel {...props} />);
  return props;
}

const search = () => screen.getByRole("searchbox", { name: "Search" });

describe("SearchPanel", () => {
  it("searches open buffers before the disk and toggles options with Alt keys", async () => {
    const props = show();
    expect(screen.getByRole("status").textContent).toBe("Searches .tex, .bib, .sty and .cls files.");
    fireEvent.change(search(), { target: { value: "cat" } });
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("4 matches in 2 files"));
    fireEvent.keyDown(search(), { key: "c", code: "KeyC", altKey: true });
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("3 matches in 2 files"));
    expect(screen.getByRole("button", { name: "Match case" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.keyDown(search(), { key: "ArrowDown" });
    fireEvent.keyDown(search(), { key: "Enter" });
    expect(props.onOpenHit).toHaveBeenCalledWith(expect.objectContaining({ path: "main.tex", line: 3 }));
    expect(props.read).toHaveBeenCalledTimes(2);
  });

  it("marks a bad pattern and keeps Replace all disabled", async () => {
    show();
    fireEvent.click(screen.getByRole("button", { name: "Show replace" }));
    fireEvent.keyDown(search(), { key: "r", code: "KeyR", altKey: true });
    fireEvent.change(search(), { target: { value: "(" } });
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Invalid pattern"));
    expect(search().getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByRole("button", { name: "Replace all" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("textbox", { name: "Replace" }).getAttribute("placeholder")).toBe("Replace, $1 for groups");
  });

  it("hands the planned edits over and searches again from disk", async () => {
    const props = show();
    fireEvent.change(search(), { target: { value: "cat" } });
    fireEvent.click(screen.getByRole("button", { name: "Show replace" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Replace" }), { target: { value: "dog" } });
    await waitFor(() => expect(screen.getByRole("button", { name: "Replace all" })).toHaveProperty("disabled", false));
    await act(async () => {
      fireEvent.keyDown(screen.getByRole("textbox", { name: "Replace" }), { key: "Enter", ctrlKey: true });
    });
    await waitFor(() => expect(props.onReplace).toHaveBeenCalled());
    const [, plan] = vi.mocked(props.onReplace).mock.calls[0]!;
    expect(plan.map((file) => [file.path, file.edits.length])).toEqual([["main.tex", 3], ["ch/a.tex", 1]]);
    await waitFor(() => expect(props.read).toHaveBeenCalledTimes(4));
  });

  it("collapses a file's group and closes on Escape", async () => {
    const props = show();
    fireEvent.change(search(), { target: { value: "cat" } });
    const group = await screen.findByRole("button", { name: /ch\/a\.tex/ });
    fireEvent.click(group);
    expect(screen.getAllByRole("option")).toHaveLength(3);
    fireEvent.keyDown(search(), { key: "Escape" });
    expect(props.onClose).toHaveBeenCalled();
  });
});
