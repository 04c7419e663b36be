import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { latexSupport } from "../grammar/language";
import { parsedState } from "../testing";
import type { ComponentHandle, DiagramsHost } from "../../pictures/host";
import { canvasOn, editDiagram, setCanvas, tikzAround, type MermaidBlockProps, type PictureHost, type TikzBlockProps } from "./diagrams";
import { menuOptions, performBlockAction, type ActionRuntime } from "./actions";
import type { MenuTarget } from "./conversions";
import { blocksExtension } from "./modeSet";
import type { BlocksContext } from "./render";

const views: EditorView[] = [];
afterEach(() => {
  while (views.length) views.pop()!.destroy();
});

function fakeHost() {
  const tikz: TikzBlockProps[] = [];
  const mermaid: MermaidBlockProps[] = [];
  const handle = <P,>(list: P[]): ComponentHandle<P> => ({ update: (props) => void list.push(props), destroy: () => {} });
  const host: PictureHost = {
    context: { project: () => "/p", root: () => "main.tex", rootText: () => null, changed: () => {} },
    mountTikz: (_element, props) => (tikz.push(props), handle(tikz)),
    mountMermaid: (_element, props) => (mermaid.push(props), handle(mermaid)),
    createMermaid: vi.fn(async () => "diagrams/diagram-2.pdf"),
    files: () => null,
  } satisfies DiagramsHost<TikzBlockProps, MermaidBlockProps>;
  return { host, tikz, mermaid };
}

function mount(text: string, host: PictureHost, selection = 0, visual = false) {
  const context: BlocksContext = { path: () => "main.tex", visual: () => visual, inline: () => null, host: () => null, outline: () => null, diagrams: () => host };
  const made = blocksExtension(context);
  const state = parsedState({ doc: text, selection: EditorSelection.cursor(selection), extensions: [latexSupport(), made.extension] });
  const view = new EditorView({ state, parent: document.body });
  views.push(view);
  return { view, field: made.field, context };
}

const tikz = "\\begin{tikzpicture}\n  \\node (a) at (0,0) {A};\n\\end{tikzpicture}";
const doc = `Text.\n${tikz}\nAfter.`;

describe("picture blocks", () => {
  it("shows a tikzpicture's source under its head and over its preview", () => {
    const { host, tikz: mounted } = fakeHost();
    const { view } = mount(doc, host);
    expect(view.dom.querySelector(".cm-diagram-head")).toBeTruthy();
    const preview = view.dom.querySelector<HTMLElement>(".cm-diagram-preview")!;
    expect(preview.dataset.diagram).toBe("main.tex::tikzpicture::#0");
    expect(mounted[0]).toMatchObject({ source: tikz, visual: false, active: false });
    // The source under the head keeps its indentation.
    expect([...view.dom.querySelectorAll(".cm-line")].map((line) => line.textContent)).toContain("  \\node (a) at (0,0) {A};");
  });

  it("labels an active head by whether the canvas can edit the picture", () => {
    const { host } = fakeHost();
    const inside = doc.indexOf("\\node");
    expect(mount(doc, host, inside).view.dom.querySelector(".cm-diagram-source-label")?.textContent).toBe("Drawing source, also editable on a canvas");
    const loop = `Text.\n\\begin{tikzpicture}\n  \\foreach \\x in {1} {}\n\\end{tikzpicture}\n`;
    expect(mount(loop, host, loop.indexOf("\\foreach")).view.dom.querySelector(".cm-diagram-source-label")?.textContent).toBe("Drawing source");
  });

  it("applies canvas changes as one edit, and refuses them once the block changed", () => {
    const { host, tikz: mounted } = fakeHost();
    const { view } = mount(doc, host);
    const at = tikz.indexOf("(0,0)");
    const props = mounted[mounted.length - 1]!;
    view.dispatch({ changes: { from: doc.indexOf("{A}") + 1, insert: "B" } });
    expect(props.apply([{ from: at, to: at + 5, insert: "(1,1)" }])).toBe(false);
    const fresh = mounted[mounted.length - 1]!;
    expect(fresh.source).toContain("{BA}");
    expect(fresh.apply([{ from: at, to: at + 5, insert: "(1,1)" }])).toBe(true);
    expect(view.state.doc.toString()).toContain("\\node (a) at (1,1) {BA};");
  });

  it("toggles the canvas of the picture around the cursor with the command", () => {
    const { host, tikz: mounted } = fakeHost();
    const { view, field, context } = mount(doc, host, doc.indexOf("\\node"));
    const key = "main.tex::tikzpicture::#0";
    expect(editDiagram(field, context)(view)).toBe(true);
    expect(canvasOn(key)).toBe(true);
    expect(mounted[mounted.length - 1]!.visual).toBe(true);
    expect(editDiagram(field, context)(view)).toBe(true);
    expect(canvasOn(key)).toBe(false);
  });

  // The picture sits inside the editor's own editable content and focusable scroller.
  it("opens the canvas on a double press on the picture in Visual mode", () => {
    const { host } = fakeHost();
    const { view } = mount(doc, host, 0, true);
    const key = "main.tex::tikzpicture::#0";
    const picture = view.dom.querySelector<HTMLElement>(".cm-diagram-preview .cm-diagram-content")!;
    picture.dispatchEvent(new MouseEvent("mousedown", { button: 0, detail: 2, bubbles: true, cancelable: true }));
    expect(canvasOn(key)).toBe(true);
    setCanvas(view, key, false);
  });

  it("turns the canvas on and off from the block menu, and shows its state there", () => {
    const { host, tikz: mounted } = fakeHost();
    const { view, field, context } = mount(doc, host);
    const block = view.state.field(field).blocks.find((candidate) => candidate.family === "diagram")!;
    const target: MenuTarget = { unit: { kind: "block", from: block.from, to: block.to, block: 0 }, block };
    const perform = (on: boolean) => performBlockAction(view, context, {} as ActionRuntime, target, { kind: "visual", on });
    expect(menuOptions(context, target).tikzVisual).toBe(false);
    expect(perform(true)).toBe(true);
    expect(mounted[mounted.length - 1]!.visual).toBe(true);
    expect(menuOptions(context, target).tikzVisual).toBe(true);
    expect(perform(false)).toBe(true);
    expect(canvasOn("main.tex::tikzpicture::#0")).toBe(false);
    // A picture the canvas can't edit keeps its source.
    const loop = `\\begin{tikzpicture}\n  \\foreach \\x in {1} {}\n\\end{tikzpicture}\n`;
    const other = mount(loop, host);
    const drawing = other.view.state.field(other.field).blocks.find((candidate) => candidate.family === "diagram")!;
    expect(performBlockAction(other.view, other.context, {} as ActionRuntime, { unit: { kind: "block", from: drawing.from, to: drawing.to, block: 0 }, block: drawing }, { kind: "visual", on: true })).toBe(false);
  });

  it("shows a figure of a diagram with the diagram editor", () => {
    const { host, mermaid } = fakeHost();
    const figure = "\\begin{figure}\n  \\includegraphics[width=0.5\\linewidth]{diagrams/flow.pdf}\n  \\caption{Flow}\n\\end{figure}";
    mount(`Text.\n${figure}\n`, host);
    expect(mermaid[0]).toMatchObject({ source: "diagrams/flow.mmd", fraction: 0.5, file: "diagrams/flow.pdf" });
  });

  it("gives an inserted placeholder figure a diagram file of its own, outside the history", async () => {
    const { host } = fakeHost();
    const { view } = mount("Text.\n", host);
    const figure = "\\begin{figure}\n  \\includegraphics{diagrams/diagram.pdf}\n\\end{figure}\n";
    // A text reloaded from disk keeps its graphic.
    view.dispatch({ changes: { from: 6, insert: figure }, userEvent: "input.preset" });
    view.dispatch({ changes: { from: 6, to: 6 + figure.length, insert: "" } });
    expect(host.createMermaid).not.toHaveBeenCalled();
    view.dispatch({ changes: { from: 6, insert: figure }, userEvent: "input.paste" });
    await Promise.resolve();
    await Promise.resolve();
    expect(host.createMermaid).toHaveBeenCalledWith("diagrams/diagram.pdf");
    expect(view.state.doc.toString()).toContain("{diagrams/diagram-2.pdf}");
  });

  it.each([
    ["the caret inside", "a \\begin{tikzpicture} x \\end{tikzpicture} b", 15, 15, { begin: 2, end: 41 }],
    ["a selection over the next one", "a \\begin{tikzpicture} x \\end{tikzpicture} b", 0, 43, { begin: 2, end: 41 }],
    ["the caret after it", "a \\begin{tikzpicture} x \\end{tikzpicture} b", 42, 42, null],
  ])("finds the picture for %s", (_name, text, from, to, expected) => expect(tikzAround(text, from, to)).toEqual(expected));
});
