// Test helpers: Blocks-mode editors in the document, destroyed after each test by
// `afterEach(destroyBlocksViews)`.
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { latexSupport } from "../grammar/language";
import { blocksExtension } from "./modeSet";
import type { BlocksContext } from "./render";
import { settleRendering } from "./idle";
import { completeTree } from "../testing";

// The layers' rebuilds that keys leave for after the next paint, done now.
export const settle = settleRendering;

export const lines = (...rows: string[]) => rows.join("\n");

// Repeatable random numbers below `n`, for randomised edits that a failure can replay.
export function seededRandom(start: number): (n: number) => number {
  let seed = start;
  return (n) => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) % n;
  };
}

// A run of markup keys typed or deleted anywhere in the text, as keys come between two frames.
export function typeRandomKeys(view: EditorView, random: (n: number) => number): void {
  const pieces = ["\\", "{", "}", "$", "^", "x", " ", "[", "_"];
  for (let key = random(6); key >= 0; key--) {
    const length = view.state.doc.length;
    const from = random(length + 1);
    const to = random(5) === 0 ? Math.min(length, from + 1) : from;
    const insert = random(6) === 0 ? "" : pieces[random(pieces.length)]!;
    if (from === to && !insert) continue;
    view.dispatch({ changes: { from, to, insert }, selection: { anchor: from + insert.length }, userEvent: insert ? "input.type" : "delete.forward" });
  }
}

// A context for main.tex in Blocks mode; `isRoot` says whether the file is the project's root.
export function blocksContext(isRoot: boolean): BlocksContext {
  return {
    path: () => "main.tex",
    visual: () => false,
    inline: () => null,
    host: () => null,
    outline: () => null,
    actions: () => ({ mac: false, isRoot: () => isRoot, rootPreamble: () => undefined, snippets: () => [] }),
  };
}

let views: EditorView[] = [];

export function blocksView(doc: string, context: BlocksContext): EditorView {
  const state = EditorState.create({ doc, extensions: [latexSupport(), blocksExtension(context).extension] });
  completeTree(state);
  const view = new EditorView({ parent: document.body, state });
  view.dispatch({});
  views.push(view);
  return view;
}

export function destroyBlocksViews(): void {
  for (const view of views) view.destroy();
  views = [];
  document.body.replaceChildren();
}
