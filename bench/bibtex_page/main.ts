// The bibliography benchmark page: parseBibtex against a published BibTeX parser on the same
// text, the reference list of every entry, and a .bib file of 2,000 entries as cards.
import bibtexParse from "@orcid/bibtex-parse-js";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { parseBibtex } from "../../apps/desktop/ui/src/editor/bibliography/bibtex";
import { buildReferenceList } from "../../apps/desktop/ui/src/editor/bibliography/citations";
import { bibFileView } from "../../apps/desktop/ui/src/editor/bibliography/view";
import { styleOf } from "../../apps/desktop/ui/src/layout";
import { generateBib } from "./generate";

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const percentile = (values: number[], p: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))]!;
const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

function time(run: () => unknown): number {
  const start = performance.now();
  run();
  return performance.now() - start;
}

async function runBibtexBench(entries: number, cards: number) {
  const full = generateBib(entries);
  const text = generateBib(entries, false);
  const ours = () => parseBibtex(text);
  const reference = () => bibtexParse.toJSON(text);
  // Warm-up, then alternating rounds so both sides see the same load.
  ours();
  reference();
  const oursTimes: number[] = [];
  const referenceTimes: number[] = [];
  for (let round = 0; round < 5; round++) {
    oursTimes.push(time(ours));
    referenceTimes.push(time(reference));
  }
  parseBibtex(full);
  const fullTimes: number[] = [];
  for (let round = 0; round < 5; round++) fullTimes.push(time(() => parseBibtex(full)));
  const parsed = parseBibtex(full);
  const counts = { ours: parsed.size, reference: (reference() as unknown[]).length };

  const input = { entries: parsed, marks: new Map(), cited: [], everything: true, family: styleOf("apa")!, files: ["refs.bib"] };
  buildReferenceList(input);
  const listTimes: number[] = [];
  for (let round = 0; round < 5; round++) listTimes.push(time(() => buildReferenceList(input)));

  const parent = document.getElementById("editor")!;
  const cardText = generateBib(cards);
  const paintStart = performance.now();
  const view = new EditorView({ parent, state: EditorState.create({ doc: cardText, extensions: [bibFileView()] }) });
  await frame();
  await frame();
  const paint = performance.now() - paintStart;
  const shown = view.dom.querySelectorAll(".cm-bib-card").length;

  // Opening a card is its own step: the keystrokes are timed once it is drawn.
  const openStart = performance.now();
  (view.dom.querySelectorAll<HTMLElement>(".cm-bib-card")[cards >> 1]!.querySelector(".cm-bib-title") as HTMLElement).click();
  await frame();
  await frame();
  const opened = performance.now() - openStart;
  const field = view.dom.querySelector<HTMLTextAreaElement>('.cm-bib-editing [data-focus^="field:title"]')!;
  const keystrokes: number[] = [];
  const work: number[] = [];
  for (let i = 0; i < 60; i++) {
    const start = performance.now();
    field.value += i % 10;
    field.dispatchEvent(new Event("input", { bubbles: true }));
    // The keystroke's work up to a laid-out page: the handler, the editor's update and the layout.
    void view.dom.offsetHeight;
    work.push(performance.now() - start);
    await frame();
    keystrokes.push(performance.now() - start);
  }
  // The field's own repaint: the same letters set with no handler behind them, so nothing but
  // the webview's work on a changed field separates a keystroke from the next frame.
  const bare: number[] = [];
  for (let i = 0; i < 60; i++) {
    const start = performance.now();
    field.value += i % 10;
    await frame();
    bare.push(performance.now() - start);
  }
  // The floor: a frame with no work in it, measured the same way.
  const idle: number[] = [];
  for (let i = 0; i < 60; i++) {
    const start = performance.now();
    await frame();
    idle.push(performance.now() - start);
  }
  view.destroy();
  // The webview's own floor for a changed field: one plain text area alone in an empty page.
  const lone = document.createElement("textarea");
  lone.rows = 1;
  lone.value = "Results nested deeply";
  parent.append(lone);
  lone.focus();
  await frame();
  await frame();
  const alone: number[] = [];
  for (let i = 0; i < 60; i++) {
    const start = performance.now();
    lone.value += i % 10;
    await frame();
    alone.push(performance.now() - start);
  }
  lone.remove();
  return {
    entries,
    counts,
    ours: median(oursTimes),
    reference: median(referenceTimes),
    full: median(fullTimes),
    list: median(listTimes),
    cards,
    shown,
    paint,
    opened,
    keystroke: percentile(keystrokes, 0.95),
    keystrokeMedian: percentile(keystrokes, 0.5),
    work: percentile(work, 0.95),
    workMedian: percentile(work, 0.5),
    alone: percentile(alone, 0.95),
    bare: percentile(bare, 0.95),
    idle: percentile(idle, 0.95),
  };
}

(window as unknown as { runBibtexBench: typeof runBibtexBench }).runBibtexBench = runBibtexBench;
