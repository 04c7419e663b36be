import { syntaxTree } from "@codemirror/language";
import type { RangeSet } from "@codemirror/state";
import { EditorView, type Decoration, type DecorationSet, type ViewPlugin } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { latexSupport } from "../grammar/language";
import {
  algorithmKeywordMarks,
  algorithmKeywordRanges,
  mathEnvironmentMarks,
  mathEnvironmentRanges,
} from "../marks/view";
import { parsedState, completeTree } from "../testing";
import { changedTreeRanges } from "./changedRange";
import { codeHighlighter, latexHighlightStyle } from "./highlight";
import { highlightTreeRange, treeHighlighting } from "./treeHighlight";

const highlighters = [latexHighlightStyle, codeHighlighter];

const sample = [
  "\\section{Intro}\\label{sec:a}",
  "Text with $a^2$ and \\emph{words} % a comment",
  "A paragraph over",
  "several lines with \\textbf{bold} words",
  "and an $x$ or two.",
  "\\begin{equation}",
  "  x = \\frac{1}{2} \\label{eq:a}",
  "\\end{equation}",
  "",
  "\\begin{algorithmic}",
  "\\State $x \\gets 0$ \\If{y} \\Return \\EndIf",
  "\\end{algorithmic}",
  "\\begin{itemize}",
  "  \\item {grouped} and \\verb|raw| text",
  "\\end{itemize}",
  "\\begin{verbatim}",
  "literal \\section{not}",
  "\\end{verbatim}",
  "\\begin{align*}a &= b\\end{align*}",
  "Closing $$display$$ words.",
].join("\n");

// Pieces that reach beyond their line: math shifts, verbatim, environment delimiters.
const pieces = [
  "$", "$", "$$", "x", "{", "}", "\n", "\n\n", " ", "%", "\\", "\\[", "\\]", "\\If", "\\State ",
  "\\begin{equation}", "\\end{equation}", "\\begin{algorithmic}", "\\end{algorithmic}",
  "\\begin{verbatim}", "\\end{verbatim}", "\\section{T}", "ali", "gn",
];

// A small deterministic generator, so that a failure can be replayed.
function random(seed: number) {
  return () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
}

// The classes over every visible position, so that runs split at different places compare equal.
function classesByPosition(view: EditorView, set: RangeSet<Decoration>): string[] {
  const out: string[] = [];
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos < to; pos++) {
      const classes: string[] = [];
      set.between(pos, pos + 1, (start, end, value) => {
        if (start <= pos && end > pos) classes.push(String(value.spec.class));
      });
      out.push(`${pos}:${classes.sort().join(" ")}`);
    }
  }
  return out;
}

function drawnFresh(view: EditorView): { highlight: string[]; math: string[]; keywords: string[] } {
  const tree = syntaxTree(view.state);
  const highlight: string[] = [];
  const runs: [number, number, string][] = [];
  for (const { from, to } of view.visibleRanges) {
    highlightTreeRange(tree, highlighters, (a, b, c) => runs.push([a, b, c]), from, to);
  }
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos < to; pos++) {
      const classes = runs.filter(([a, b]) => a <= pos && b > pos).map(([, , c]) => c);
      highlight.push(`${pos}:${classes.sort().join(" ")}`);
    }
  }
  const show = (ranges: { from: number; to: number }[]) => ranges.map(({ from, to }) => `${from}-${to}`);
  return {
    highlight,
    math: show(mathEnvironmentRanges(view.state, view.visibleRanges)),
    keywords: show(algorithmKeywordRanges(view.state, view.visibleRanges)),
  };
}

let view: EditorView | null = null;
afterEach(() => view?.destroy());

describe("redrawing only what an edit changed", () => {
  it.each(Array.from({ length: 16 }, (_, i) => i + 1))("matches a full redraw after every edit (sequence %i)", (seed) => {
    const highlighting = treeHighlighting(highlighters) as ViewPlugin<{ decorations: DecorationSet }>;
    view = new EditorView({
      state: parsedState({
        doc: sample,
        extensions: [latexSupport(), highlighting, mathEnvironmentMarks, algorithmKeywordMarks],
      }),
    });
    const next = random(seed);
    const ranges = (set: RangeSet<Decoration>) => {
      const out: string[] = [];
      set.between(0, view!.state.doc.length, (from, to) => void out.push(`${from}-${to}`));
      return out;
    };
    for (let step = 0; step < 150; step++) {
      const length = view.state.doc.length;
      const at = Math.floor(next() * (length + 1));
      if (next() < 0.25 && length > 0) {
        const to = Math.min(length, at + 1 + Math.floor(next() * 8));
        view.dispatch({ changes: { from: at, to } });
      } else {
        view.dispatch({ changes: { from: at, insert: pieces[Math.floor(next() * pieces.length)]! } });
      }
      const fresh = drawnFresh(view);
      const context = `step ${step}: ${JSON.stringify(view.state.doc.toString())}`;
      expect(classesByPosition(view, view.plugin(highlighting)!.decorations), context).toEqual(fresh.highlight);
      expect(ranges(view.plugin(mathEnvironmentMarks)!.decorations), context).toEqual(fresh.math);
      expect(ranges(view.plugin(algorithmKeywordMarks)!.decorations), context).toEqual(fresh.keywords);
    }
    // Dozens of edits, each compared with a full redraw: slow on a busy machine, not a hang.
  });
});

describe("redrawing only the drawn part of a long text", () => {
  // The view draws only its first lines here; edits below them (an open brace or formula
  // changes the tree to the end of the text) must leave nothing stale where it draws.
  it.each([1, 2, 3, 4])("matches a full redraw after edits above, in and below the drawn lines (sequence %i)", (seed) => {
    const highlighting = treeHighlighting(highlighters) as ViewPlugin<{ decorations: DecorationSet }>;
    view = new EditorView({
      state: parsedState({
        doc: Array.from({ length: 30 }, () => sample).join("\n"),
        extensions: [latexSupport(), highlighting, mathEnvironmentMarks, algorithmKeywordMarks],
      }),
    });
    expect(view.viewport.to).toBeLessThan(view.state.doc.length / 4);
    const next = random(seed);
    const ranges = (set: RangeSet<Decoration>) => {
      const out: string[] = [];
      set.between(0, view!.state.doc.length, (from, to) => void out.push(`${from}-${to}`));
      return out;
    };
    for (let step = 0; step < 60; step++) {
      // Mostly near the drawn part: just below it, inside it, or far below.
      const drawnTo = view.viewport.to;
      const spot = next();
      const at = Math.min(view.state.doc.length, Math.floor(spot < 0.4 ? next() * drawnTo : spot < 0.8 ? drawnTo + next() * 400 : next() * view.state.doc.length));
      view.dispatch({ changes: { from: at, insert: pieces[Math.floor(next() * pieces.length)]! } });
      completeTree(view.state);
      view.dispatch({});
      const fresh = drawnFresh(view);
      const context = `step ${step} at ${at}`;
      expect(classesByPosition(view, view.plugin(highlighting)!.decorations), context).toEqual(fresh.highlight);
      expect(ranges(view.plugin(mathEnvironmentMarks)!.decorations), context).toEqual(fresh.math);
      expect(ranges(view.plugin(algorithmKeywordMarks)!.decorations), context).toEqual(fresh.keywords);
    }
  });
});

describe("changed tree range", () => {
  it("stays within a few lines of a keystroke in a long document", () => {
    const paragraph = "Some words with $x$ and \\emph{y}.\n\\begin{equation}a\\end{equation}\n";
    const doc = `\\begin{document}\n${paragraph.repeat(2000)}\\end{document}\n`;
    const state = parsedState({ doc, extensions: latexSupport() });
    const at = doc.indexOf("words", doc.length >> 1);
    const tr = state.update({ changes: { from: at, insert: "x" } });
    // A busy machine may leave the reparse to finish after the transaction's time budget.
    const tree = completeTree(tr.state)!;
    expect(tree.length).toBe(tr.state.doc.length);
    const ranges = changedTreeRanges(syntaxTree(state), tree, tr.changes);
    expect(ranges.length).toBe(1);
    expect(ranges[0]!.from).toBeLessThanOrEqual(at);
    expect(ranges[0]!.to).toBeGreaterThanOrEqual(at + 1);
    expect(ranges[0]!.to - ranges[0]!.from).toBeLessThan(400);
  });
});
