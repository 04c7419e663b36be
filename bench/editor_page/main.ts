// The editor benchmark page: opens a generated document and types into its middle, timing
// the first paint and every keystroke (update, the editor's layout pass, and the follow-up the
// key queued for before the paint: see before_paint.ts).
import { syntaxTreeAvailable } from "@codemirror/language";
import { EditorView } from "@codemirror/view";
import { createEditor } from "../../apps/desktop/ui/src/editor";
import "../../apps/desktop/ui/src/styles/base.css";
import { beforePaint } from "../before_paint";

// A document of the given number of lines mixing prose, sections, math, lists and listings.
function generate(lines: number): string {
  const blocks = [
    ["\\section{Section NUM}\\label{sec:NUM}", ""],
    [
      "The quick brown fox jumps over the lazy dog, \\emph{again} and again, citing \\cite{key}.",
      "Inline math $a_{NUM}^2 + b^2 = c^2$ sits in the middle of this sentence, with a ref~\\ref{sec:NUM}.",
      "",
    ],
    ["\\begin{equation}", "  \\int_0^1 f(x)\\,dx = \\sum_{k=0}^{\\infty} \\frac{x^k}{k!} \\label{eq:NUM}", "\\end{equation}", ""],
    ["\\begin{itemize}", "  \\item First point with \\textbf{bold} text.", "  \\item Second point % a comment", "\\end{itemize}", ""],
    ["\\begin{lstlisting}[language=Python]", "def f(x):", "    return x * 2", "\\end{lstlisting}", ""],
  ];
  const out: string[] = ["\\documentclass{article}", "\\usepackage{amsmath,listings}", "\\begin{document}", ""];
  // Whole blocks only, so that the document stays valid LaTeX; prose lines make up the count.
  for (let n = 0; ; n++) {
    const block = blocks[n % blocks.length]!;
    if (out.length + block.length > lines - 1) break;
    for (const line of block) out.push(line.replaceAll("NUM", String(n)));
  }
  while (out.length < lines - 1) out.push("Closing words.");
  out.push("\\end{document}");
  return out.join("\n");
}

// Types one character the way the editor's input does: its input handlers (closing brackets)
// get the first say.
function type(view: EditorView, text: string): void {
  const { from, to } = view.state.selection.main;
  const spec = {
    changes: { from, to, insert: text },
    selection: { anchor: from + text.length },
    userEvent: "input.type",
    scrollIntoView: true,
  };
  const insert = () => view.state.update(spec);
  for (const handler of view.state.facet(EditorView.inputHandler)) {
    if (handler(view, from, to, text, insert)) return;
  }
  view.dispatch(spec);
}

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))]!;
}

async function run(lines: number) {
  const host = document.getElementById("host")!;
  host.replaceChildren();
  const text = generate(lines);
  // The host creates the editor when it mounts; opening the file is what is timed.
  const editor = createEditor({ parent: host, mode: "source", onChange() {}, onCursor() {} });
  await frame();
  const start = performance.now();
  editor.open("bench.tex", text);
  await frame();
  const firstPaint = performance.now() - start;

  const view = EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement)!;
  editor.goToLine(Math.floor(lines / 2));
  // Typing is timed once the background parse has reached the caret's screen; how long that
  // took is reported on its own.
  const parseStart = performance.now();
  while (!syntaxTreeAvailable(view.state, view.viewport.to) && performance.now() - parseStart < 20000) {
    await frame();
  }
  const parsed = performance.now() - parseStart;
  const typed = "The quick brown fox, $x^2$ and \\emph{y}. ";
  const times: number[] = [];
  // The first 100 keystrokes warm the script engine up and are not counted.
  for (let i = 0; i < 300; i++) {
    const begin = performance.now();
    type(view, typed[i % typed.length]!);
    // The layout pass CodeMirror would run in the next frame, done here so it is timed.
    (view as unknown as { measure(): void }).measure();
    await beforePaint(view);
    if (i >= 100) times.push(performance.now() - begin);
    await frame();
  }
  editor.destroy();
  times.sort((a, b) => a - b);
  const bare = await typeBare(text, Math.floor(lines / 2), typed);
  return { lines, firstPaint, parsed, median: percentile(times, 0.5), p95: percentile(times, 0.95), bare };
}

// The floor: the same keystrokes into a bare CodeMirror that only wraps lines, at the same
// place of the same text.
async function typeBare(text: string, line: number, typed: string) {
  const host = document.getElementById("host")!;
  host.replaceChildren();
  const view = new EditorView({ doc: text, extensions: [EditorView.lineWrapping], parent: host });
  const at = view.state.doc.line(line).from;
  view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  await frame();
  const times: number[] = [];
  for (let i = 0; i < 300; i++) {
    const begin = performance.now();
    type(view, typed[i % typed.length]!);
    (view as unknown as { measure(): void }).measure();
    await beforePaint(view);
    if (i >= 100) times.push(performance.now() - begin);
    await frame();
  }
  view.destroy();
  times.sort((a, b) => a - b);
  return { median: percentile(times, 0.5), p95: percentile(times, 0.95) };
}

declare global {
  interface Window {
    runEditorBench(sizes: number[]): Promise<{ isolated: boolean; runs: unknown[] }>;
  }
}

window.runEditorBench = async (sizes) => {
  const runs = [];
  for (const lines of sizes) runs.push(await run(lines));
  return { isolated: window.crossOriginIsolated, runs };
};
