import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { BlockAction } from "./conversions";
import type { BlockMenu } from "./menuModel";
import { BlockMenuView, deadKeyChord } from "./menuView";

const mathMenu: BlockMenu = {
  title: "Equation",
  entries: [
    { type: "submenu", id: "turn", label: "Turn into", choices: [{ id: "align", label: "Aligned equations", op: { kind: "math", to: "align" } }] },
    { type: "switch", id: "numbered", label: "Numbered", checked: true, op: { kind: "numbered", on: false } },
    { type: "field", id: "label", label: "Reference name", value: "first", placeholder: "Add a name", field: "label" },
    { type: "segments", id: "size", label: "Size", options: [
      { id: "half", label: "Half", op: { kind: "size", to: "half" } },
      { id: "full", label: "Full width", checked: true, op: { kind: "size", to: "full" } },
    ] },
    { type: "action", id: "nothing", label: "Nope", op: { kind: "latex" } },
    { type: "separator", id: "end" },
    { type: "action", id: "delete", label: "Delete", danger: true, op: { kind: "delete" } },
  ],
};

let cleanup: (() => void)[] = [];
afterEach(() => {
  for (const run of cleanup) run();
  cleanup = [];
});

function open(menu = mathMenu) {
  const view = new EditorView({ parent: document.body });
  const runs: BlockAction[] = [];
  const commits: [string, string][] = [];
  const closes: boolean[] = [];
  const menuView = new BlockMenuView(view, menu, { run: (a) => runs.push(a), commit: (f, v) => commits.push([f, v]), close: (r) => closes.push(r) });
  view.dom.append(menuView.dom);
  cleanup.push(() => {
    menuView.destroy();
    view.destroy();
  });
  menuView.focusFirst();
  const press = (key: string, init: KeyboardEventInit = {}) =>
    (document.activeElement ?? menuView.dom).dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
  const focusedLabel = () => {
    const active = document.activeElement as HTMLElement;
    return active.getAttribute("aria-label") ?? active.textContent;
  };
  return { view, menuView, runs, commits, closes, press, focusedLabel };
}

describe("block menu component", () => {
  it("type-ahead moves to the next stop starting with the letter", () => {
    const { press, focusedLabel } = open();
    press("n");
    expect(focusedLabel()).toBe("Numbered");
    press("n");
    expect(focusedLabel()).toBe("Nope");
  });

  it("cycles with the arrows and lands on the checked segment", () => {
    const { press, focusedLabel } = open();
    press("ArrowUp");
    expect(focusedLabel()).toBe("Delete");
    press("ArrowDown");
    expect(focusedLabel()).toBe("Turn into");
    press("ArrowDown");
    press("ArrowDown");
    press("ArrowDown");
    expect(focusedLabel()).toBe("Full width");
    press("ArrowDown");
    expect(focusedLabel()).toBe("Nope");
  });

  it("Escape in a field restores its text and closes without committing; Enter commits", () => {
    const first = open();
    first.press("r");
    const input = document.activeElement as HTMLInputElement;
    input.value = "changed";
    first.press("Escape");
    input.blur();
    expect(input.value).toBe("first");
    expect(first.commits).toEqual([]);
    expect(first.closes).toEqual([true]);

    const second = open();
    second.press("r");
    (document.activeElement as HTMLInputElement).value = "my result";
    second.press("Enter");
    expect(second.commits).toEqual([["label", "my result"]]);
    expect(second.closes).toEqual([true]);
  });

  it("runs the root's delete on Backspace and opens the submenu with Arrow Right", () => {
    const { press, runs, menuView } = open();
    press("ArrowRight");
    const submenu = document.querySelector(".cm-block-submenu");
    expect(submenu).not.toBeNull();
    expect(menuView.dom.querySelector('[data-id="turn"]')!.getAttribute("aria-expanded")).toBe("true");
    press("Enter");
    expect(runs).toEqual([{ kind: "math", to: "align" }]);
    press("Backspace");
    expect(runs[1]).toEqual({ kind: "delete" });
  });

  it("opens a hovered submenu after 120 ms without taking the focus", () => {
    vi.useFakeTimers();
    try {
      const { menuView } = open();
      const row = menuView.dom.querySelector<HTMLElement>('[data-id="turn"]')!;
      menuView.dom.querySelector<HTMLElement>('[data-id="numbered"]')!.focus();
      row.dispatchEvent(new MouseEvent("mousemove", { bubbles: true }));
      vi.advanceTimersByTime(119);
      expect(document.querySelector(".cm-block-submenu")).toBeNull();
      vi.advanceTimersByTime(1);
      expect(document.querySelector(".cm-block-submenu")).not.toBeNull();
      expect(document.activeElement).toBe(row);
    } finally {
      vi.useRealTimers();
    }
  });

  it("recognises a dead-key chord by its key code", () => {
    const run = vi.fn(() => true);
    const handler = deadKeyChord("e", run);
    const view = {} as EditorView;
    expect(handler(new KeyboardEvent("keydown", { key: "Dead", altKey: true, ctrlKey: true, keyCode: 69 }), view)).toBe(true);
    expect(handler(new KeyboardEvent("keydown", { key: "Dead", altKey: true, ctrlKey: true, shiftKey: true, keyCode: 69 }), view)).toBe(false);
    expect(run).toHaveBeenCalledTimes(1);
  });
});
