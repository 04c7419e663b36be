import { act, fireEvent, render } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { TableBlock } from "./document";
import { changedUnderEdit, TableEditor, type TableEditorApi } from "./TableEditor";
import { parseTable, type TableModel } from "./model";
import { writeTable } from "./writer";
import { matchChord } from "./layout";

const source = "\\begin{tabular}{ll}\n  a & b \\\\\n  c & d \\\\\n\\end{tabular}";

function setup(text = source, accept = true) {
  const applied: TableModel[] = [];
  const block: TableBlock = {
    table: parseTable(text)!,
    centered: false,
    apply: vi.fn((model: TableModel) => {
      applied.push(model);
      return accept;
    }),
    editAsText: vi.fn(),
    leave: vi.fn(),
    activate: vi.fn(),
    undo: vi.fn(),
    redo: vi.fn(),
    renderMath: (latex) => `<i>${latex}</i>`,
    bindCell: vi.fn(),
  };
  const ref = createRef<TableEditorApi>();
  const view = render(<TableEditor ref={ref} block={block} />);
  const area = () => view.container.querySelector("textarea:not(.selection-holder)") as HTMLTextAreaElement;
  const holder = () => view.container.querySelector(".selection-holder") as HTMLTextAreaElement;
  const written = () => writeTable(applied[applied.length - 1]!);
  return { block, ref, view, area, holder, applied, written };
}

const frames = () => act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));

afterEach(() => {
  document.body.replaceChildren();
});

describe("TableEditor", () => {
  it("draws cells and rules from the model", () => {
    const { view } = setup("\\begin{tabular}{|l|c|}\n\\hline\n\\textbf{a} & $x$ \\\\\n\\end{tabular}");
    const cells = [...view.container.querySelectorAll(".cell")];
    expect(cells.map((cell) => cell.className)).toEqual(["cell text-left", "cell text-center"]);
    expect(cells[0]!.querySelector(".run.bold")?.textContent).toBe("a");
    expect(cells[1]!.innerHTML).toContain("<i>x</i>");
    expect(view.container.querySelectorAll(".grid > .rule")).toHaveLength(1);
    expect(view.container.querySelectorAll(".grid > .bar")).toHaveLength(3);
  });

  it("stores typed `a & b` as `a \\& b` on Tab and edits the next cell with its text selected", () => {
    const { ref, area, written } = setup();
    act(() => void ref.current!.focusCell({ row: 0, column: 0 }));
    fireEvent.change(area(), { target: { value: "a & b" } });
    fireEvent.keyDown(area(), { key: "Tab" });
    expect(written()).toContain("a \\& b & b \\\\");
    expect(area().getAttribute("aria-label")).toBe("Cell 1, 2");
    expect([area().selectionStart, area().selectionEnd]).toEqual([0, 1]);
  });

  it("keeps the typed text and says so when the table changed under the edit", async () => {
    const { ref, area, view } = setup(source, false);
    act(() => void ref.current!.focusCell({ row: 0, column: 0 }));
    fireEvent.change(area(), { target: { value: "typed" } });
    fireEvent.keyDown(area(), { key: "ArrowDown" });
    await frames();
    expect(view.container.querySelector(".announcer")!.textContent).toBe(changedUnderEdit);
    expect(area().value).toBe("typed");
  });

  it.each([
    ["Ctrl+Alt+Down", { key: "ArrowDown", ctrlKey: true, altKey: true }, "Inserted a row below", 3],
    ["Ctrl+Alt+Backspace", { key: "Backspace", ctrlKey: true, altKey: true }, "Deleted the row", 1],
  ])("runs %s from a cell and announces it", async (_name, keys, message, rows) => {
    const { ref, area, applied, view } = setup();
    act(() => void ref.current!.focusCell({ row: 0, column: 0 }));
    fireEvent.keyDown(area(), keys);
    await frames();
    expect(applied[applied.length - 1]!.rows).toHaveLength(rows);
    expect(view.container.querySelector(".announcer")!.textContent).toBe(message);
  });

  it("merges a 2 by 2 selection with the merge chord", () => {
    const { ref, area, holder, written } = setup();
    act(() => void ref.current!.focusCell({ row: 0, column: 0 }));
    fireEvent.keyDown(area(), { key: "ArrowRight", shiftKey: true });
    fireEvent.keyDown(holder(), { key: "ArrowDown", shiftKey: true });
    expect(holder().value).toBe("a\tb\nc\td");
    fireEvent.keyDown(holder(), { key: "M", code: "KeyM", ctrlKey: true, altKey: true, shiftKey: true });
    expect(written()).toContain("\\multicolumn{2}{l}{\\multirow{2}{*}{a b c d}}");
  });

  it("appends a row on Enter in the last row and switches rule styles from the toolbar", async () => {
    const { ref, area, applied, view } = setup();
    act(() => void ref.current!.focusCell({ row: "last", column: 0 }));
    fireEvent.keyDown(area(), { key: "Enter" });
    await frames();
    expect(applied[applied.length - 1]!.rows).toHaveLength(3);
    expect(view.container.querySelector(".announcer")!.textContent).toBe("Added a row");
    const booktabs = [...view.container.querySelectorAll("button")].find((button) => button.textContent === "Booktabs")!;
    fireEvent.click(booktabs);
    expect(writeTable(applied[applied.length - 1]!)).toContain("\\toprule");
  });

  it("starts editing with a typed character in range mode and refuses typing in a read-only table", () => {
    const { ref, holder, area } = setup();
    act(() => void ref.current!.focusCell({ row: 0, column: 0 }));
    fireEvent.keyDown(area(), { key: "a", ctrlKey: true });
    fireEvent.keyDown(area(), { key: "a", ctrlKey: true });
    fireEvent.keyDown(holder(), { key: "Escape" });
    const readOnly = setup("\\begin{tabular}{ll}\n\\verb|x| & b \\\\\n\\end{tabular}");
    act(() => void readOnly.ref.current!.focusCell({ row: 0, column: 0 }));
    fireEvent.keyDown(readOnly.holder(), { key: "x" });
    expect(readOnly.area()).toBeNull();
    expect(readOnly.view.container.querySelector(".toolbar")!.textContent).toContain("This table uses \\verb");
    fireEvent.click([...readOnly.view.container.querySelectorAll("button")].find((b) => b.textContent === "Edit as text")!);
    expect(readOnly.block.editAsText).toHaveBeenCalled();
  });

  it("opens a row's menu on a press of its grip and moves the row when the grip is dragged", async () => {
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      const row = Number((this as HTMLElement).dataset?.row ?? 0);
      return new DOMRect(0, row * 30, 100, 30);
    });
    const { view, applied } = setup();
    fireEvent.mouseOver(view.container.querySelector('.cell[data-row="0"]')!);
    const grip = () => view.container.querySelector('[data-grip="row-0"]')!;
    fireEvent.mouseDown(grip(), { button: 0, clientX: 5, clientY: 10 });
    fireEvent.mouseUp(window, { clientX: 5, clientY: 10 });
    expect(document.querySelector(".vask-table-menu")!.getAttribute("aria-label")).toBe("Row 1");
    expect([...document.querySelectorAll(".vask-table-menu .entry")].map((entry) => entry.textContent)).toContain("Delete rowCtrl+Alt+Backspace");
    fireEvent.mouseDown(grip(), { button: 0, clientX: 5, clientY: 10 });
    fireEvent.mouseMove(window, { clientX: 5, clientY: 58 });
    expect(view.container.querySelector(".drop-indicator.row")).not.toBeNull();
    fireEvent.mouseUp(window, { clientX: 5, clientY: 58 });
    await frames();
    expect(applied[applied.length - 1]!.rows.map((row) => row.cells[0]!.content)).toEqual(["c", "a"]);
    expect(view.container.querySelector(".announcer")!.textContent).toBe("Moved row 1 to position 2");
    vi.restoreAllMocks();
  });

  it("labels the toolbar's shortcut for this system", () => {
    const { view } = setup();
    expect(view.container.querySelector("[role=toolbar]")!.getAttribute("aria-keyshortcuts")).toBe("Control+Alt+Shift+T");
  });
});

describe("a long grid", () => {
  const long = (count: number) => {
    const lines = ["\\begin{tabular}{ll}"];
    for (let r = 0; r < count; r++) lines.push(r === 3 ? `\\multirow{2}{*}{m} & x${r} \\\\` : r === 4 ? ` & x${r} \\\\` : `a${r} & b${r} \\\\`);
    lines.push("\\end{tabular}");
    return lines.join("\n");
  };
  const drawnRows = (container: HTMLElement) => [...new Set([...container.querySelectorAll<HTMLElement>(".cell")].map((cell) => Number(cell.dataset.row)))];

  it("draws the rows near the view and reaches the others from the keyboard", () => {
    const { view, ref, area, holder } = setup(long(150));
    const grid = view.container.querySelector("[role=grid]")!;
    expect(grid.getAttribute("aria-rowcount")).toBe("150");
    const first = drawnRows(view.container);
    expect(first[0]).toBe(0);
    expect(first.length).toBeLessThan(100);
    expect(view.container.querySelector('.cell[data-row="1"]')!.getAttribute("aria-rowindex")).toBe("2");
    // Rows not drawn keep a height of their own, so the grid is as tall as when drawn whole.
    expect((grid as HTMLElement).style.gridTemplateRows.split(" ").filter((track) => track === "31px")).toHaveLength(150 - first.length);

    act(() => void ref.current!.focusCell({ row: "last", column: 1 }));
    expect(area().getAttribute("aria-label")).toBe("Cell 150, 2");
    fireEvent.keyDown(area(), { key: "ArrowUp" });
    expect(area().getAttribute("aria-label")).toBe("Cell 149, 2");

    const last = first[first.length - 1]!;
    act(() => void ref.current!.focusCell({ row: last, column: 0 }));
    fireEvent.keyDown(area(), { key: "Enter" });
    expect(area().getAttribute("aria-label")).toBe(`Cell ${last + 2}, 1`);

    area().setSelectionRange(0, area().value.length);
    fireEvent.keyDown(area(), { key: "a", ctrlKey: true });
    expect(holder().value.split("\n")).toHaveLength(150);
  });

  it("draws other rows when the view scrolls, a merged cell from its first row", async () => {
    const rowHeight = 31;
    let gridTop = 0;
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      if (this.classList.contains("grid")) return new DOMRect(0, gridTop, 400, 150 * rowHeight);
      return new DOMRect(0, 0, 0, 0);
    });
    const { view } = setup(long(150));
    const before = drawnRows(view.container);
    gridTop = -100 * rowHeight;
    fireEvent.scroll(window);
    await frames();
    const after = drawnRows(view.container);
    expect(after).not.toContain(0);
    expect(after).toContain(100);
    expect(after.length).toBeLessThan(100);
    expect(before).not.toEqual(after);
    // Back to where the rows drawn above the view begin in row 5, the second of a merged cell.
    gridTop = -(18 + 4 * rowHeight + 8 + 600);
    fireEvent.scroll(window);
    await frames();
    expect(drawnRows(view.container)[0]).toBe(3);
    expect(view.container.querySelector('.cell[data-row="3"][data-column="0"]')!.textContent).toBe("m");
    vi.restoreAllMocks();
  });
});

describe("chords", () => {
  const key = (over: Partial<KeyboardEventInit & { code: string }>) => ({ key: "", code: "", ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...over }) as Parameters<typeof matchChord>[0];
  it.each([
    [{ key: "z", ctrlKey: true }, false, "undo"],
    [{ key: "Z", ctrlKey: true, shiftKey: true }, false, "redo"],
    [{ key: "y", ctrlKey: true }, false, "redo"],
    [{ key: "ArrowUp", ctrlKey: true, altKey: true }, false, "insert-row-above"],
    [{ key: "Delete", ctrlKey: true, altKey: true, shiftKey: true }, false, "delete-column"],
    [{ key: "ArrowLeft", ctrlKey: true, altKey: true, shiftKey: true }, false, "move-column-left"],
    [{ key: "µ", code: "KeyM", ctrlKey: true, altKey: true, shiftKey: true }, false, "merge"],
    [{ key: "t", metaKey: true, ctrlKey: true }, true, "toolbar"],
    [{ key: "ArrowUp", metaKey: true, altKey: true }, true, "insert-row-above"],
    [{ key: "a", ctrlKey: true }, false, null],
  ])("reads %j (Apple: %s) as %s", (over, mac, command) => {
    expect(matchChord(key(over), mac)).toBe(command);
  });
});
