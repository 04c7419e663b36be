// The table benchmark page: a generated tabular read, written and drawn as a grid.
import { EditorView } from "@codemirror/view";
import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { latexParser } from "../../apps/desktop/ui/src/editor/grammar";
import { parseTableCached, writeTableRead, type TableBlock } from "../../apps/desktop/ui/src/editor/tables/document";
import { parseTable, type TableModel } from "../../apps/desktop/ui/src/editor/tables/model";
import { setCellText } from "../../apps/desktop/ui/src/editor/tables/ops";
import { TableEditor } from "../../apps/desktop/ui/src/editor/tables/TableEditor";
import { tablesTheme } from "../../apps/desktop/ui/src/editor/tables/theme";
import { writeTable } from "../../apps/desktop/ui/src/editor/tables/writer";
import "../../apps/desktop/ui/src/styles/base.css";

function table(rows: number): string {
  const lines = ["\\begin{tabular}{lrrrrrrr}", "  \\toprule"];
  for (let r = 0; r < rows; r++) {
    const cells = [`Item ${r}`, ...Array.from({ length: 7 }, (_, c) => (c === 3 ? `\\textbf{${r * c}}` : c === 5 ? `$${r}.${c}$` : String(r * 7 + c)))];
    lines.push(`  ${cells.join(" & ")} \\\\`);
    if (r === 0) lines.push("  \\midrule");
  }
  lines.push("  \\bottomrule", "\\end{tabular}");
  return lines.join("\n");
}

const sorted = (times: number[]) => [...times].sort((a, b) => a - b);
const median = (times: number[]) => sorted(times)[Math.floor(times.length / 2)]!;
const p95 = (times: number[]) => sorted(times)[Math.min(times.length - 1, Math.floor(times.length * 0.95))]!;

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

function record(model: TableModel, apply: (next: TableModel) => boolean): TableBlock {
  return {
    table: model, centered: false, apply, editAsText() {}, leave() {}, activate() {}, undo() {}, redo() {},
    renderMath: (latex) => latex, bindCell() {},
  };
}

async function run() {
  const text = table(1000);
  const parse = best(9, () => latexParser.parse(text));
  const read = best(9, () => parseTable(text));
  const model = parseTable(text)!;
  const write = best(9, () => writeTable(setCellText(model, 500, 3, "edited")!));

  // The grids sit in an editor's element so that the editor's table styles apply.
  const view = new EditorView({ extensions: [tablesTheme], parent: document.body });
  const host = document.getElementById("host")!;
  view.dom.appendChild(host);

  // Reference: a grid short enough to be drawn whole.
  const short = parseTable(table(60))!;
  const shortMount = best(5, () => {
    const root = createRoot(host);
    flushSync(() => root.render(createElement(TableEditor, { block: record(short, () => true) })));
    host.getBoundingClientRect();
    root.unmount();
  });

  // The grid of 500 rows: first mount, then cell commits in rows in view as the document
  // integration makes them (setCellText, the text written and read back as the document's
  // commit does, the new record drawn).
  const small = parseTable(table(500))!;
  let current = small;
  const root = createRoot(host);
  const apply = (next: TableModel) => {
    current = parseTableCached(writeTableRead(next))!;
    return true;
  };
  const mountStart = performance.now();
  flushSync(() => root.render(createElement(TableEditor, { block: record(current, apply) })));
  host.getBoundingClientRect();
  const mount = performance.now() - mountStart;
  const commits: number[] = [];
  for (let i = 0; i < 40; i++) {
    const start = performance.now();
    const next = setCellText(current, 5 + (i % 25), 2, `value ${i}`)!;
    apply(next);
    flushSync(() => root.render(createElement(TableEditor, { block: record(current, apply) })));
    host.getBoundingClientRect();
    commits.push(performance.now() - start);
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  const drawnRows = new Set([...host.querySelectorAll<HTMLElement>(".cell")].map((cell) => cell.dataset.row)).size;
  root.unmount();
  view.destroy();
  return { isolated: window.crossOriginIsolated, parse, read, write, mount, shortMount, drawnRows, commit: { median: median(commits.slice(5)), p95: p95(commits.slice(5)) } };
}

declare global {
  interface Window {
    runTableBench(): Promise<unknown>;
  }
}

window.runTableBench = run;
