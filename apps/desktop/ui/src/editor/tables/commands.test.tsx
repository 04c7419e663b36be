import { act, fireEvent } from "@testing-library/react";
import { EditorView } from "@codemirror/view";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { waitLimit } from "../../testing/wait";
import { createEditor } from "../core/factory";
import type { EditorHandle, MathEditRequest } from "../core/types";
import { focusTableGrid } from "./document";
import { tableHost } from "./TableEditor";

// jsdom lays out no text; CodeMirror still asks for text rectangles.
Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

const doc = "\\documentclass{article}\n\\begin{document}\n\\begin{tabular}{ll}\n  $x^2$ and y & b \\\\\n\\end{tabular}\n\\end{document}\n";

let parent: HTMLElement;
let editor: EditorHandle;
let requests: MathEditRequest[];

const frames = () => act(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
const text = () => EditorView.findFromDOM(parent.querySelector(".cm-editor") as HTMLElement)!.state.doc.toString();
const area = () => parent.querySelector<HTMLTextAreaElement>(".cm-table-grid textarea:not(.selection-holder)");

beforeEach(async () => {
  parent = document.body.appendChild(document.createElement("div"));
  requests = [];
  editor = createEditor({ parent, mode: "blocks", tables: tableHost, onChange: () => {}, onCursor: () => {}, onEditMath: (request) => void requests.push(request) });
  editor.open("main.tex", doc);
  // The grid comes with a parse and a frame, however long a loaded machine takes for them.
  await vi.waitFor(() => expect(parent.querySelector(".cm-table-grid")).not.toBeNull(), waitLimit);
  await frames();
  const view = EditorView.findFromDOM(parent.querySelector(".cm-editor") as HTMLElement)!;
  const grid = parent.querySelector<HTMLElement>(".cm-table-grid")!;
  act(() => void focusTableGrid(view, view.posAtDOM(grid), { row: 0, column: 0 }));
  await frames();
});

afterEach(() => {
  editor.destroy();
  parent.remove();
});

describe("the editor's commands in a table cell", () => {
  it("edits the cell's math and writes the result back after focus left for the dialog", async () => {
    expect(editor.cellActive()).toBe(true);
    area()!.setSelectionRange(2, 2);
    fireEvent.select(area()!);
    expect(editor.selection()).toEqual({ from: 2, to: 2, text: "", cell: true, math: true });
    expect(editor.toggleComment()).toBe(false);

    editor.editMath();
    const request = requests[0]!;
    expect(request.selection.cell).toBe(true);
    expect(request.range).toMatchObject({ from: 0, to: 5, latex: "x^2", display: false });

    // The equation dialog takes the focus; its result comes back afterwards.
    const dialog = document.body.appendChild(document.createElement("input"));
    act(() => dialog.focus());
    await frames();
    act(() => editor.replaceRange(request.range!.contentFrom, request.range!.contentTo, "y^3"));
    await frames();
    expect(text()).toContain("$y^3$ and y & b \\\\");
    expect(area()?.value).toBe("$y^3$ and y");
    dialog.remove();
  });

  it("inserts into the cell and selects inside it", async () => {
    area()!.setSelectionRange(0, 0);
    fireEvent.select(area()!);
    act(() => {
      editor.replaceRange(0, 0, "\\textbf{}");
      editor.selectRange(8, 8);
    });
    await frames();
    expect(area()!.value).toBe("\\textbf{}$x^2$ and y");
    expect([area()!.selectionStart, area()!.selectionEnd]).toEqual([8, 8]);
  });
});
