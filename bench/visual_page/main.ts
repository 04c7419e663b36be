// The Visual benchmark page: the same generated paper opened in Source and in Visual mode in
// one run, timing first paint, scrolling it through, word and `\` keystrokes and ArrowRight,
// and drawing its formulas against plain KaTeX on the same formulas.
import { syntaxTreeAvailable } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { defaultKeymap } from "@codemirror/commands";
import { EditorView, keymap } from "@codemirror/view";
import katex from "katex";
import { createEditor } from "../../apps/desktop/ui/src/editor";
import type { EditorMode } from "../../apps/desktop/ui/src/editor/core/types";
import { latexSupport } from "../../apps/desktop/ui/src/editor/grammar/language";
import { visualMode } from "../../apps/desktop/ui/src/editor/visual/mode";
import { MathWidget } from "../../apps/desktop/ui/src/editor/render/mathWidget";
import "../../apps/desktop/ui/src/styles/base.css";
import { formulas, paper } from "./document";

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

function percentile(times: number[], p: number): number {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))]!;
}

function type(view: EditorView, text: string): void {
  const { from, to } = view.state.selection.main;
  const spec = { changes: { from, to, insert: text }, selection: { anchor: from + text.length }, userEvent: "input.type", scrollIntoView: true };
  const insert = () => view.state.update(spec);
  for (const handler of view.state.facet(EditorView.inputHandler)) if (handler(view, from, to, text, insert)) return;
  view.dispatch(spec);
}

// One context object, as the project session keeps one until its macros or labels change.
const context = {
  macros: {},
  definitions: new Map(),
  acronyms: new Map(),
  citation: () => "[1]",
  citations: () => null,
  label: () => "1",
};
const inline = () => context;

async function timed(view: EditorView, count: number, step: (i: number) => void): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < count + 10; i++) {
    const begin = performance.now();
    step(i);
    (view as unknown as { measure(): void }).measure();
    if (i >= 10) times.push(performance.now() - begin);
    await frame();
  }
  return percentile(times, 0.95);
}

function key(view: EditorView, name: string, keyCode: number): void {
  view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: name, keyCode, bubbles: true, cancelable: true }));
}

let open: { view: EditorView; destroy(): void } | null = null;

// The bare editor scrolls inside the host's height, as the application's editor does, and
// moves the caret with the standard keys, so that ArrowRight through plain words moves it.
const bareKeys = keymap.of(defaultKeymap);
const bareHeight = EditorView.theme({ "&": { height: "900px" }, ".cm-scroller": { overflow: "auto" } });

// Opens the paper in a mode ("layer": the Visual extension alone in a bare editor, without the
// block layer the application also runs in Visual mode) and times its first paint and scrolling.
async function openMode(mode: EditorMode | "layer", lines: number) {
  open?.destroy();
  const host = document.getElementById("host")!;
  host.replaceChildren();
  const text = paper(lines);
  let view: EditorView;
  let firstPaint: number;
  if (mode === "layer") {
    await frame();
    const start = performance.now();
    view = new EditorView({ parent: host, state: EditorState.create({ doc: text, extensions: [latexSupport(), EditorView.lineWrapping, visualMode({ context: inline }), bareHeight, bareKeys] }) });
    await frame();
    firstPaint = performance.now() - start;
    open = { view, destroy: () => view.destroy() };
  } else {
    const editor = createEditor({ parent: host, mode, inline, onChange() {}, onCursor() {} });
    await frame();
    const start = performance.now();
    editor.open("paper.tex", text);
    await frame();
    firstPaint = performance.now() - start;
    view = EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement)!;
    open = { view, destroy: () => editor.destroy() };
  }
  const parseStart = performance.now();
  while (!syntaxTreeAvailable(view.state, view.state.doc.length) && performance.now() - parseStart < 20000) await frame();
  // Scroll the whole paper in 40 steps, one frame each.
  const height = view.scrollDOM.scrollHeight;
  const scroll = await timed(view, 40, (i) => {
    view.scrollDOM.scrollTop = ((i % 40) / 39) * height;
  });
  return { lines, firstPaint, scroll };
}

async function keys(kind: "word" | "backslash" | "arrow") {
  const view = open!.view;
  if (kind === "word") {
    const paragraph = view.state.doc.toString().indexOf("The quick brown fox", Math.floor(view.state.doc.length / 2));
    view.dispatch({ selection: { anchor: paragraph + 9 }, scrollIntoView: true });
    await frame();
    return timed(view, 60, (i) => type(view, "abcde "[i % 6]!));
  }
  if (kind === "backslash") {
    const at = view.state.doc.toString().indexOf("The quick brown fox", Math.floor(view.state.doc.length / 3));
    view.dispatch({ selection: { anchor: at + 4 } });
    await frame();
    return timed(view, 20, (i) => {
      if (i % 2 === 0) type(view, "\\");
      else view.dispatch({ changes: { from: view.state.selection.main.head - 1, to: view.state.selection.main.head }, userEvent: "delete.backward" });
    });
  }
  const at = view.state.doc.toString().indexOf("The quick brown fox", Math.floor((view.state.doc.length * 2) / 3));
  view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  await frame();
  return timed(view, 40, () => key(view, "ArrowRight", 39));
}

// Drawing every formula as Visual mode does (its widget, distinct formulas so no cache hit)
// against plain KaTeX into an element, on the same formulas.
function drawing(lines: number, round: number) {
  const list = formulas(paper(lines)).map((formula) => ({ ...formula, latex: `${formula.latex}{}^{${round}}` }));
  const host = document.createElement("div");
  document.body.append(host);
  const view = new EditorView({ parent: host });
  const plainStart = performance.now();
  for (const formula of list) {
    const element = document.createElement("span");
    element.innerHTML = katex.renderToString(`${formula.latex} `, { displayMode: formula.display, throwOnError: false, strict: "ignore", trust: false, output: "html" });
    host.append(element);
  }
  const plain = performance.now() - plainStart;
  host.replaceChildren();
  const widgetStart = performance.now();
  for (const formula of list) host.append(new MathWidget(formula.latex, formula.display).toDOM(view));
  const widget = performance.now() - widgetStart;
  view.destroy();
  host.remove();
  return { formulas: list.length, plain, widget };
}

declare global {
  interface Window {
    runVisualBench(mode: EditorMode | "layer", lines: number): Promise<unknown>;
    runVisualKeys(kind: "word" | "backslash" | "arrow"): Promise<number>;
    runDrawingBench(lines: number, round: number): Promise<unknown>;
  }
}

window.runVisualBench = async (mode, lines) => ({ isolated: window.crossOriginIsolated, ...(await openMode(mode, lines)) });
window.runVisualKeys = async (kind) => keys(kind);
window.runDrawingBench = async (lines, round) => drawing(lines, round);
