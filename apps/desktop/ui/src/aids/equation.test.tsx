import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { EquationEditor, type VisualModule } from "./EquationEditor";
import { placeEquationDialog } from "./equationPlacement";

afterEach(cleanup);

const base = { display: false, canChooseDisplay: true, anchor: null, macros: {}, mac: false };
const source = () => document.querySelector<HTMLElement>(".aid-equation .cm-content")!;
const key = (target: HTMLElement, init: KeyboardEventInit) => fireEvent.keyDown(target, init);

function open(overrides: Partial<Parameters<typeof EquationEditor>[0]> = {}) {
  const onApply = vi.fn();
  const onClose = vi.fn();
  render(<EquationEditor {...base} latex="" onApply={onApply} onClose={onClose} {...overrides} />);
  return { onApply, onClose };
}

describe("EquationEditor", () => {
  it("saves an inline formula with Enter, trimmed", () => {
    const { onApply, onClose } = open({ latex: " x^2 " });
    key(source(), { key: "Enter" });
    expect(onApply).toHaveBeenCalledWith("x^2", false);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("adds a line with Enter in display mode and saves with Ctrl+Enter", () => {
    const { onApply } = open({ latex: "a", display: true });
    key(source(), { key: "Enter" });
    expect(onApply).not.toHaveBeenCalled();
    expect(source().querySelectorAll(".cm-line")).toHaveLength(2);
    key(source(), { key: "Enter", ctrlKey: true });
    expect(onApply).toHaveBeenCalledWith("a", true);
    expect(screen.getByText("Ctrl+↵")).toBeTruthy();
  });

  it.each([
    [false, []],
    [true, [["", false]]],
  ])("saving an empty formula with editing %s applies %j", (editing, calls) => {
    const { onApply, onClose } = open({ latex: "", editing });
    fireEvent.click(screen.getByRole("button", { name: editing ? "Done" : "Insert" }));
    expect(onApply.mock.calls).toEqual(calls);
    expect(onClose).toHaveBeenCalled();
  });

  it("saves when the backdrop is clicked, cancels with Escape, and does either once", () => {
    const first = open({ latex: "y" });
    fireEvent.click(screen.getByRole("button", { name: "Save the equation and close" }));
    fireEvent.click(screen.getByRole("button", { name: "Insert" }));
    expect(first.onApply).toHaveBeenCalledTimes(1);
    cleanup();
    const second = open({ latex: "y" });
    key(source(), { key: "Escape" });
    expect(second.onApply).not.toHaveBeenCalled();
    expect(second.onClose).toHaveBeenCalledTimes(1);
  });

  it("chooses display placement and ends the live view instead of showing its own preview", () => {
    const onPreview = vi.fn();
    const { onApply } = open({ latex: "z", editing: true, onPreview, canChooseDisplay: false });
    expect(screen.queryByRole("radiogroup", { name: "Placement" })).toBeNull();
    expect(document.querySelector(".aid-equation-preview")).toBeNull();
    key(source(), { key: "Escape" });
    expect(onPreview).toHaveBeenLastCalledWith(null);
    expect(onApply).not.toHaveBeenCalled();
    cleanup();
    const placed = open({ latex: "z" });
    fireEvent.click(screen.getByLabelText("On its own line"));
    fireEvent.click(screen.getByRole("button", { name: "Insert" }));
    expect(placed.onApply).toHaveBeenCalledWith("z", true);
  });

  it("keeps the same LaTeX when switching to the visual editor and back", async () => {
    class FakeField extends HTMLElement {
      value = "";
      mathVirtualKeyboardPolicy = "";
      smartFence = false;
    }
    customElements.define("fake-math-field", FakeField);
    const module = { MathfieldElement: Object.assign(FakeField, { fontsDirectory: "x", soundsDirectory: "x" }) } as unknown as VisualModule;
    const { onApply } = open({ latex: "\\frac{1}{2}", loadVisual: async () => module });
    fireEvent.click(screen.getByRole("tab", { name: "Visual editor" }));
    const field = (await waitFor(() => {
      const found = document.querySelector("fake-math-field");
      if (!found) throw new Error("not yet");
      return found;
    })) as FakeField;
    expect(field.value).toBe("\\frac{1}{2}");
    expect(field.getAttribute("aria-label")).toBe("Equation");
    expect(field.mathVirtualKeyboardPolicy).toBe("manual");
    expect(module.MathfieldElement.fontsDirectory).toBeNull();
    field.value = "\\frac{1}{3}";
    field.dispatchEvent(new Event("input"));
    fireEvent.click(screen.getByRole("tab", { name: "LaTeX" }));
    expect(source().textContent).toBe("\\frac{1}{3}");
    key(source(), { key: "Enter" });
    expect(onApply).toHaveBeenCalledWith("\\frac{1}{3}", false);
  });

  it("shows a failed load of the visual editor and keeps the LaTeX tab", async () => {
    open({ latex: "q", loadVisual: async () => Promise.reject(new Error("Couldn't load the module.")) });
    fireEvent.click(screen.getByRole("tab", { name: "Visual editor" }));
    await screen.findByText("Couldn't load the module.");
    fireEvent.click(screen.getByRole("tab", { name: "LaTeX" }));
    expect(source().textContent).toBe("q");
  });
});

describe("placeEquationDialog", () => {
  const window = { width: 1000, height: 800 };
  const size = { width: 460, height: 200 };
  it.each([
    ["below a wide anchor, centred on it", { left: 300, top: 100, right: 500, bottom: 120 }, { left: 170, top: 128 }],
    ["12 px left of a narrow anchor", { left: 300, top: 100, right: 310, bottom: 120 }, { left: 288, top: 128 }],
    ["above an anchor near the bottom", { left: 300, top: 700, right: 500, bottom: 720 }, { left: 170, top: 492 }],
    ["never above 64 px from the top", { left: 300, top: 100, right: 500, bottom: 700 }, { left: 170, top: 64 }],
    ["16 px from the right edge", { left: 950, top: 100, right: 990, bottom: 120 }, { left: 524, top: 128 }],
    ["16 px from the left edge", { left: 0, top: 100, right: 20, bottom: 120 }, { left: 16, top: 128 }],
  ])("%s", (_name, rect, expected) => expect(placeEquationDialog(rect, size, window)).toEqual(expected));
});
