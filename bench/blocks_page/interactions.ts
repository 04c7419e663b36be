// The interactions part of the blocks benchmark on the generated document in Blocks mode:
// "/" to the drawn slash list, a query keystroke, a block dropped 1,000 lines further down
// (the drop place in view, where dragging scrolls to), each measured up to the repaint,
// beside a plain letter typed in a paragraph; and a root with 40 included chapters opened
// in place against the same root with cards.
import { syntaxTreeAvailable } from "@codemirror/language";
import { EditorView } from "@codemirror/view";
import { createEditor } from "../../apps/desktop/ui/src/editor";
import { gutterOf } from "../../apps/desktop/ui/src/editor/blocks/gutter";
import type { IncludesOption } from "../../apps/desktop/ui/src/editor/core/includes";
import { generate } from "./document";
import { frame, percentile, type } from "./timing";

const measure = (view: EditorView) => (view as unknown as { measure(): void }).measure();
const key = (view: EditorView, name: string) =>
  view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }));

async function openBlocks(lines: number) {
  const host = document.getElementById("host")!;
  host.replaceChildren();
  const editor = createEditor({ parent: host, mode: "blocks", onChange() {}, onCursor() {} });
  editor.open("bench.tex", generate(lines));
  await frame();
  const view = EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement)!;
  return { editor, view };
}

export async function runInteractions(lines: number) {
  const { editor, view } = await openBlocks(lines);
  const text = view.state.doc.toString();
  // A blank line in the middle of the document, where "/" opens the menu.
  const blank = text.indexOf("\n\n", Math.floor(text.length / 2)) + 1;
  view.dispatch({ selection: { anchor: blank }, scrollIntoView: true });
  const start = performance.now();
  while (!syntaxTreeAvailable(view.state, view.viewport.to) && performance.now() - start < 20000) await frame();
  await frame();

  const open: number[] = [];
  const query: number[] = [];
  for (let round = 0; round < 30; round++) {
    view.dispatch({ selection: { anchor: blank } });
    const begin = performance.now();
    type(view, "/");
    measure(view);
    if (!view.dom.ownerDocument.querySelector(".cm-slash-item")) throw new Error("The slash list was not drawn.");
    if (round >= 5) open.push(performance.now() - begin);
    await frame();
    for (const letter of "tab") {
      const typed = performance.now();
      type(view, letter);
      measure(view);
      if (round >= 5) query.push(performance.now() - typed);
      await frame();
    }
    key(view, "Escape");
    view.dispatch({ changes: { from: blank, to: blank + 4 } });
    await frame();
  }

  // The same edit at the same blank line without the menu: "/" put in past the input handlers.
  const blankLetters: number[] = [];
  for (let round = 0; round < 30; round++) {
    view.dispatch({ selection: { anchor: blank } });
    const begin = performance.now();
    view.dispatch({ changes: { from: blank, insert: "/" }, selection: { anchor: blank + 1 }, userEvent: "input.type" });
    measure(view);
    if (round >= 5) blankLetters.push(performance.now() - begin);
    await frame();
    view.dispatch({ changes: { from: blank, to: blank + 1 } });
    await frame();
  }

  // A plain letter in a paragraph, the floor the menus are read against.
  const paragraph = view.state.doc.toString().indexOf("The quick brown fox", Math.floor(view.state.doc.length / 2));
  view.dispatch({ selection: { anchor: paragraph + 4 } });
  await frame();
  const letters: number[] = [];
  for (let i = 0; i < 30; i++) {
    const begin = performance.now();
    type(view, "abcdefghij"[i % 10]!);
    measure(view);
    if (i >= 5) letters.push(performance.now() - begin);
    await frame();
  }

  // A paragraph dropped 1,000 lines below where it stands, through the gutter's drop.
  const gutter = gutterOf(view)!;
  const drops: number[] = [];
  for (let round = 0; round < 12; round++) {
    const units = gutter.refreshUnits();
    const doc = view.state.doc;
    const from = doc.lineAt(Math.floor(doc.length / 3)).number;
    const unit = units.find((candidate) => candidate.kind === "paragraph" && doc.lineAt(candidate.from).number >= from)!;
    const targetLine = doc.lineAt(unit.from).number + 1000;
    const target = units.find((candidate) => doc.lineAt(candidate.from).number >= targetLine)!;
    view.dispatch({ selection: { anchor: unit.from }, scrollIntoView: true });
    await frame();
    // The drag's auto-scroll has brought the drop place into view by the time of the drop.
    view.dispatch({ effects: EditorView.scrollIntoView(target.from, { y: "center" }) });
    await frame();
    await frame();
    gutter.drag = { unit, startY: 0, active: true, target: target.from, pointer: 0, frame: null, doc: view.state.doc };
    const begin = performance.now();
    gutter.endDrag(true);
    measure(view);
    if (round >= 2) drops.push(performance.now() - begin);
    await frame();
    editor.undo();
    await frame();
  }
  editor.destroy();
  return { open: percentile(open, 0.95), query: percentile(query, 0.95), letters: percentile(letters, 0.95), blank: percentile(blankLetters, 0.95), drop: percentile(drops, 0.95) };
}

function chapter(n: number): string {
  const out = [`\\section{Chapter ${n}}`];
  for (let i = 1; out.length < 500; i++) {
    out.push(i % 6 === 0 ? "" : `Line ${i} of chapter ${n} has some words, $x_${i}$ and \\emph{more} of them.`);
  }
  return out.join("\n");
}

// First paint of a root with 40 included chapters, in place or as cards.
export async function runIncludes(inPlace: boolean) {
  const files = new Map<string, string>();
  for (let n = 1; n <= 40; n++) files.set(`chapters/ch${n}.tex`, chapter(n));
  const root = ["\\documentclass{book}", "\\begin{document}", ...[...files.keys()].map((path) => `\\input{${path.replace(/\.tex$/, "")}}`), "\\end{document}", ""].join("\n");
  const includes: IncludesOption = {
    resolve: (argument) => (files.has(`${argument}.tex`) ? `${argument}.tex` : null),
    inPlace: () => inPlace,
    open() {},
    load: async (path) => files.get(path) ?? null,
    merge() {},
    reveal() {},
    setCard() {},
  };
  const host = document.getElementById("host")!;
  host.replaceChildren();
  localStorage.removeItem("vask:include-heights");
  const editor = createEditor({ parent: host, mode: "blocks", includes, onChange() {}, onCursor() {} });
  await frame();
  const begin = performance.now();
  editor.open("main.tex", root);
  measure(EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement)!);
  const firstPaint = performance.now() - begin;
  for (let i = 0; i < 6; i++) await frame();
  const mounted = host.querySelectorAll(".cm-include .cm-nested").length;
  const widgets = host.querySelectorAll(".cm-include, .cm-include-card").length;
  editor.destroy();
  return { firstPaint, mounted, widgets };
}

declare global {
  interface Window {
    runInteractionsBench(lines: number): Promise<unknown>;
    runIncludesBench(inPlace: boolean): Promise<unknown>;
  }
}

window.runInteractionsBench = (lines: number) => runInteractions(lines);
window.runIncludesBench = (inPlace: boolean) => runIncludes(inPlace);
