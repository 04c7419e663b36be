// The blocks benchmark page: a generated document with every block kind; times the block
// model and the outline against a full parse by the grammar, and one format toggle and one `$`
// keystroke in the editor.
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { createEditor } from "../../apps/desktop/ui/src/editor";
import { buildBlocks } from "../../apps/desktop/ui/src/editor/blocks/model";
import { outlineOfText } from "../../apps/desktop/ui/src/editor/document/scanner";
import { latexParser, latexSupport } from "../../apps/desktop/ui/src/editor/grammar";
import "../../apps/desktop/ui/src/styles/base.css";
import { generate } from "./document";

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

function median(times: number[]): number {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function percentile(times: number[], p: number): number {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))]!;
}

// The best of a few runs after an untimed warm-up.
function best(runs: number, work: () => void): number {
  work();
  let fastest = Infinity;
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    work();
    fastest = Math.min(fastest, performance.now() - start);
  }
  return fastest;
}

// Types one character the way the editor's input does: its input handlers get the first say.
function type(view: EditorView, text: string): void {
  const { from, to } = view.state.selection.main;
  const spec = { changes: { from, to, insert: text }, selection: { anchor: from + text.length }, userEvent: "input.type" };
  const insert = () => view.state.update(spec);
  for (const handler of view.state.facet(EditorView.inputHandler)) if (handler(view, from, to, text, insert)) return;
  view.dispatch(spec);
}

async function run(lines: number) {
  const text = generate(lines);
  const parse = best(5, () => latexParser.parse(text));
  const state = EditorState.create({ doc: text, extensions: latexSupport() });
  ensureSyntaxTree(state, state.doc.length, 60000);
  const parsed = state.update({}).state;
  let count = 0;
  const build = best(5, () => {
    count = buildBlocks(parsed).length;
  });
  const outline = best(5, () => outlineOfText("main.tex", text));

  const host = document.getElementById("host")!;
  const editor = createEditor({ parent: host, mode: "source", onChange() {}, onCursor() {} });
  editor.open("bench.tex", text);
  const view = EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement)!;
  ensureSyntaxTree(view.state, view.state.doc.length, 60000);
  const middle = text.indexOf("The quick brown fox", Math.floor(text.length / 2));
  const toggles: number[] = [];
  for (let i = 0; i < 300; i++) {
    editor.selectRange(middle + 4, middle + 9);
    await frame();
    const start = performance.now();
    editor.format("textbf");
    const time = performance.now() - start;
    if (i >= 100) toggles.push(time);
    editor.undo();
  }
  const blank = text.indexOf("sentence, with", Math.floor(text.length / 2)) + "sentence,".length;
  const dollars: number[] = [];
  for (let i = 0; i < 300; i++) {
    editor.selectRange(blank, blank);
    await frame();
    const start = performance.now();
    type(view, "$");
    const time = performance.now() - start;
    if (i >= 100) dollars.push(time);
    editor.undo();
  }
  editor.destroy();
  return {
    lines,
    parse,
    build,
    blocks: count,
    outline,
    toggle: { median: median(toggles), p95: percentile(toggles, 0.95) },
    dollar: { median: median(dollars), p95: percentile(dollars, 0.95) },
  };
}

declare global {
  interface Window {
    runBlocksBench(lines: number): Promise<unknown>;
  }
}

window.runBlocksBench = async (lines) => ({ isolated: window.crossOriginIsolated, ...(await run(lines)) });
