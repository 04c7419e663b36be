import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../bridge/testing";
import type { TikzBlockProps } from "../../editor/blocks/diagrams";
import { resetPictureStore } from "../requester";
import type { SnippetResult } from "../types";
import { TikzPicture } from "./TikzPicture";

const source = "\\begin{tikzpicture}\n\\node[draw] (a) at (0,0) {A};\n\\end{tikzpicture}";
// One unit is 10 points; the node's box is 10 × 10 around the origin.
const marks = ["ex:10,0", "ey:0,10", "o:0,0", "sw:-5,-5", "ne:5,5", "n:a:sw:-5,-5", "n:a:ne:5,5", "n:a:c:0,0"];
const answer = (over: Partial<SnippetResult> = {}): SnippetResult => ({ status: "rendered", svg: '<svg viewBox="0 0 18 18"/>', pdf: null, marks, errors: [], cached: false, millis: 3, ...over });

let shell: FakeShell;
beforeAll(() => {
  URL.createObjectURL = vi.fn(() => "blob:picture");
  URL.revokeObjectURL = vi.fn();
});
beforeEach(() => {
  resetPictureStore();
  localStorage.clear();
  shell = installFakeShell();
});
afterEach(cleanup);

function props(over: Partial<TikzBlockProps> = {}): TikzBlockProps {
  return { key: "k", source, visual: true, active: false, apply: vi.fn(() => true), setVisual: vi.fn(), showLine: vi.fn(), edit: vi.fn(), leave: vi.fn(), undo: vi.fn(), redo: vi.fn(), ...over };
}
const context = { project: () => "/p", root: () => "main.tex", rootText: () => "" };

async function show(p: TikzBlockProps, result: SnippetResult) {
  shell.handle("snippet_render", () => result);
  render(<TikzPicture props={p} context={context} />);
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 10));
  });
}

describe("TikZ picture", () => {
  it("waits for the preview when the answer has no marks", async () => {
    await show(props(), answer({ marks: [] }));
    expect(screen.getByText("Waiting for the preview")).toBeTruthy();
    expect(screen.queryByRole("application")).toBeNull();
  });

  it("writes a dragged node's new place, snapped to the grid", async () => {
    const p = props();
    await show(p, answer());
    expect(shell.calls[0]!.args).toMatchObject({ request: { slot: "k", body: expect.stringContaining("\\vaskreport{a}") } });
    const overlay = screen.getByRole("application", { name: "TikZ canvas" });
    const node = overlay.querySelector("[data-node=a]")!;
    fireEvent.pointerDown(node, { button: 0, clientX: 9, clientY: 9, pointerId: 1 });
    fireEvent.pointerMove(overlay, { clientX: 24, clientY: 4, pointerId: 1 });
    fireEvent.pointerUp(overlay, { clientX: 24, clientY: 4, pointerId: 1 });
    expect(p.apply).toHaveBeenCalledWith([{ from: source.indexOf("(0,0)"), to: source.indexOf("(0,0)") + 5, insert: "(1.5,0.5)" }]);
    expect(screen.getByText("Moved to (1.5, 0.5)")).toBeTruthy();
  });

  it("moves only the dragged node's edges while it moves, and keeps the others following selection", async () => {
    const chain = "\\begin{tikzpicture}\n\\node (a) at (0,0) {A};\n\\node (b) at (1,0) {B};\n\\node (c) at (2,0) {C};\n\\draw (a) -- (b);\n\\draw (b) -- (c);\n\\end{tikzpicture}";
    const box = (id: string, x: number) => [`n:${id}:sw:${x - 3},-3`, `n:${id}:ne:${x + 3},3`, `n:${id}:c:${x},0`];
    const three = ["ex:10,0", "ey:0,10", "o:0,0", "sw:-5,-5", "ne:25,5", ...box("a", 0), ...box("b", 10), ...box("c", 20)];
    await show(props({ source: chain }), answer({ marks: three }));
    const overlay = screen.getByRole("application");
    const paths = () => [...overlay.querySelectorAll("[data-edge] .vask-tikz-edge-line")].map((path) => path.getAttribute("d"));
    const before = paths();
    fireEvent.pointerDown(overlay.querySelector("[data-node=c]")!, { button: 0, clientX: 29, clientY: 9, pointerId: 1 });
    fireEvent.pointerMove(overlay, { clientX: 29, clientY: 29, pointerId: 1 });
    const during = paths();
    expect(during[0]).toBe(before[0]);
    expect(during[1]).not.toBe(before[1]);
    expect(overlay.querySelector("[data-node=c]")!.getAttribute("class")).toContain("vask-tikz-dragging");
    fireEvent.pointerUp(overlay, { clientX: 29, clientY: 29, pointerId: 1 });
    // The pending move keeps c's edge where it was dropped; a still edge still shows its selection.
    expect(paths()).toEqual(during);
    // c is selected; Tab goes on to the first edge.
    fireEvent.keyDown(overlay, { key: "Tab" });
    expect(overlay.querySelector("[data-edge]")!.getAttribute("class")).toContain("vask-tikz-selected");
  });

  it("keeps the canvas unchanged when the block changed meanwhile", async () => {
    const p = props({ apply: vi.fn(() => false) });
    await show(p, answer());
    const overlay = screen.getByRole("application");
    fireEvent.keyDown(overlay, { key: "Tab" });
    fireEvent.keyDown(overlay, { key: "ArrowRight" });
    expect(p.apply).toHaveBeenCalledTimes(1);
    expect(screen.queryByText(/Moved to/)).toBeNull();
  });

  it.each([
    ["no TeX", answer({ status: "unavailable", svg: null, marks: [] }), "TikZ previews need a TeX distribution, and none is installed on this computer."],
    ["an error and no picture", answer({ status: "failed", svg: null, marks: [], errors: [{ line: 2, message: "Undefined control sequence.", context: "l.2 \\foo", preamble: false }] }), "The picture has an error, so there's nothing to show yet."],
  ])("explains %s", async (_name, result, text) => {
    await show(props({ visual: false }), result);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("shows a line error with its command and a way to the line", async () => {
    const p = props({ visual: false });
    await show(p, answer({ status: "failed", svg: null, marks: [], errors: [{ line: 2, message: "Undefined control sequence.", context: "l.2 \\foo", preamble: false }] }));
    expect(screen.getByText("\\foo")).toBeTruthy();
    fireEvent.click(screen.getByText("Show line"));
    expect(p.showLine).toHaveBeenCalledWith(2);
  });

  it("draws no grid on a picture wider than 200 steps", async () => {
    const wide = ["ex:1,0", "ey:0,1", "o:0,0", "sw:-60,-1", "ne:60,1"];
    await show(props(), answer({ marks: wide }));
    expect(document.querySelectorAll(".vask-tikz-grid")).toHaveLength(0);
  });

  it("is read only with the reason for a picture it can't parse", async () => {
    await show(props({ source: "\\begin{tikzpicture}\n\\foreach \\x in {1} {}\n\\end{tikzpicture}" }), answer());
    expect(screen.getByText("The canvas is read only because line 2 uses \\foreach. The preview still updates as you edit the source.")).toBeTruthy();
    expect(screen.getByText("Read only")).toBeTruthy();
  });
});
