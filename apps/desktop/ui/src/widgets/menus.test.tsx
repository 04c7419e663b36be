import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Dropdown, type DropdownEntry } from "./Dropdown";
import { ContextMenu } from "./ContextMenu";

afterEach(cleanup);

const entries: DropdownEntry[] = [
  { id: "a", label: "Alpha", keys: "Ctrl+A" },
  { id: "b", label: "Beta", checked: true },
  { id: "c", label: "Gamma", disabled: true, separated: true },
  { id: "d", label: "Delta" },
];

function dropdown(radio = false) {
  const onSelect = vi.fn();
  render(<Dropdown trigger="View" label="Focus and preview" entries={entries} radio={radio} onSelect={onSelect} />);
  return { onSelect, trigger: screen.getByRole("button", { name: "Focus and preview" }) };
}

const focusedText = () => document.activeElement?.textContent;

describe("Dropdown", () => {
  it.each([
    ["a click focuses the first entry", false, (t: HTMLElement) => fireEvent.click(t), "Alpha"],
    ["ArrowUp focuses the last enabled entry", false, (t: HTMLElement) => fireEvent.keyDown(t, { key: "ArrowUp" }), "Delta"],
    ["radio mode focuses the checked entry", true, (t: HTMLElement) => fireEvent.click(t), "✓Beta"],
  ])("%s", (_what, radio, open, label) => {
    const { trigger } = dropdown(radio);
    open(trigger);
    expect(trigger.getAttribute("aria-expanded")).toBe("true");
    expect(focusedText()).toContain(label.replace("✓", ""));
  });

  it("skips disabled entries, wraps, and chooses with a click", () => {
    const { trigger, onSelect } = dropdown();
    fireEvent.click(trigger);
    const menu = screen.getByRole("menu");
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    expect(focusedText()).toContain("Delta");
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    expect(focusedText()).toContain("Alpha");
    fireEvent.click(screen.getByText("Gamma"));
    expect(onSelect).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText("Delta"));
    expect(onSelect).toHaveBeenCalledWith("d");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it.each([
    ["Escape closes and refocuses the trigger", (menu: HTMLElement) => fireEvent.keyDown(menu, { key: "Escape" }), true],
    ["a press outside closes", () => fireEvent.pointerDown(document.body), false],
    ["a resize closes", () => fireEvent(window, new Event("resize")), false],
  ])("%s", (_what, close, refocused) => {
    const { trigger } = dropdown();
    fireEvent.click(trigger);
    close(screen.getByRole("menu"));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement === trigger).toBe(refocused);
  });
});

describe("ContextMenu", () => {
  function menu() {
    const onSelect = vi.fn();
    const onClose = vi.fn();
    render(
      <ContextMenu
        x={40}
        y={40}
        label="File"
        entries={[
          { id: "open", label: "Open", disabled: true },
          { id: "rename", label: "Rename", description: "Give the file a new name" },
          { id: "trash", label: "Move to Trash", separated: true },
        ]}
        onSelect={onSelect}
        onClose={onClose}
      />,
    );
    return { onSelect, onClose, panel: screen.getByRole("menu", { name: "File" }) };
  }

  it("focuses the first enabled entry", () => {
    menu();
    expect(focusedText()).toContain("Rename");
  });

  it("selects, then closes without refocus", () => {
    const { onSelect, onClose } = menu();
    fireEvent.click(screen.getByText("Move to Trash"));
    expect(onSelect).toHaveBeenCalledWith("trash");
    expect(onClose).toHaveBeenCalledWith(false);
  });

  it.each([
    ["Escape asks to refocus", "Escape", true],
    ["Tab asks to refocus", "Tab", true],
  ])("%s", (_what, key, refocus) => {
    const { onClose, panel } = menu();
    fireEvent.keyDown(panel, { key });
    expect(onClose).toHaveBeenCalledWith(refocus);
  });

  it("closes without refocus on a press outside or the window losing focus", () => {
    const { onClose } = menu();
    fireEvent.pointerDown(document.body);
    fireEvent(window, new Event("blur"));
    expect(onClose.mock.calls).toEqual([[false], [false]]);
  });
});
