// The blocks benchmark page: a generated document with every block kind; times the block
// model and the outline against a full parse by the grammar, and one format toggle and one `$`
// keystroke as the editor computes them.
// First, so that with ?probe it times the state fields as they are defined.
import { fieldTimes } from "../visual_page/probePatch";
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { buildBlocks } from "../../apps/desktop/ui/src/editor/blocks/model";
import { formatPackage, toggleFormat } from "../../apps/desktop/ui/src/editor/document/format";
import { dollarTransaction } from "../../apps/desktop/ui/src/editor/document/input";
import { outlineOfText } from "../../apps/desktop/ui/src/editor/document/scanner";
import { latexParser, latexSupport } from "../../apps/desktop/ui/src/editor/grammar";
import "../../apps/desktop/ui/src/styles/base.css";
import { fontsLoaded } from "../app_fonts";
import { generate } from "./document";
import { percentile } from "./timing";

await fontsLoaded;

function median(times: number[]): number {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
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

async function run(lines: number) {
  const text = generate(lines);
  const parse = best(9, () => latexParser.parse(text));
  const state = EditorState.create({ doc: text, extensions: latexSupport() });
  ensureSyntaxTree(state, state.doc.length, 60000);
  const parsed = state.update({}).state;
  let count = 0;
  const build = best(9, () => {
    count = buildBlocks(parsed).length;
  });
  const outline = best(9, () => outlineOfText("main.tex", text));

  // One toggle and one `$` keystroke as the editor computes them on this document: the text,
  // the toggle or pairing decision and the transaction built from it.
  const middle = text.indexOf("The quick brown fox", Math.floor(text.length / 2));
  const toggles: number[] = [];
  for (let i = 0; i < 300; i++) {
    const start = performance.now();
    // The editor keeps the document as one string; it is at hand as `text` here.
    const result = toggleFormat(text, middle + 4, middle + 9, "textbf");
    formatPackage(text, "textbf");
    parsed.update({ changes: result.changes, selection: { anchor: result.anchor, head: result.head }, userEvent: "input.format" });
    const time = performance.now() - start;
    if (i >= 100) toggles.push(time);
  }
  const blank = text.indexOf("sentence, with", Math.floor(text.length / 2)) + "sentence,".length;
  const dollars: number[] = [];
  for (let i = 0; i < 300; i++) {
    const start = performance.now();
    const spec = dollarTransaction(parsed, blank, blank);
    if (spec) parsed.update(spec);
    const time = performance.now() - start;
    if (i >= 100) dollars.push(time);
  }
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
import { setFieldTimes } from "./modes";
import "./interactions";
import "./inventory";
setFieldTimes(fieldTimes);
