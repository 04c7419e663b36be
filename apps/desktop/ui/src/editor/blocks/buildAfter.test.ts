// The blocks built after a change from the previous build, against a fresh build of the new
// text, through random edits and moves of line runs (as the gutter's drop makes them).
import type { EditorState, Extension, TransactionSpec } from "@codemirror/state";
import { documentText as splicedText } from "../core/documentText";
import { describe, expect, it } from "vitest";
import { generate } from "../../../../../../bench/blocks_page/document";
import { latexSupport } from "../grammar/language";
import { parsedState, completeTree } from "../testing";
import { syntaxTree } from "@codemirror/language";
import { buildBlocks, buildBlocksAfter, builtReach, documentText } from "./model";
import { lines, seededRandom } from "./testing";

// Constructs whose neighbours or contents matter: an environment with no block of its own
// holding blocks, comment runs and conditionals (extras), a list, labels below headings.
const fixture = lines(
  "\\documentclass{article}",
  "\\title{T}",
  "\\begin{document}",
  "\\maketitle",
  "\\section{One}",
  "\\label{one}",
  "\\begin{frame}",
  "\\begin{equation}",
  "x = 1",
  "\\end{equation}",
  "\\begin{itemize}",
  "\\item a",
  "\\begin{enumerate}",
  "\\item b",
  "\\end{enumerate}",
  "\\end{itemize}",
  "\\end{frame}",
  "% one",
  "% two",
  "% three",
  "\\ifcase\\mode",
  "\\begin{quote}",
  "q",
  "\\end{quote} %q",
  "\\or",
  "r",
  "\\fi",
  "\\begin{figure}",
  "\\centering",
  "\\includegraphics[width=3cm]{a.png}",
  "\\caption{A}",
  "\\label{fig:a}",
  "\\end{figure}",
  "\\[",
  "y",
  "\\]",
  "\\begin{verbatim}",
  "v",
  "\\end{verbatim}",
  "\\end{document}",
  "",
);

// Runs found by line scans, next to what ends or excludes them: comment lines inside an
// equation and a tabular, symbol entries split by a blank line and by prose, a conditional
// around comments.
const scanned = lines(
  "\\documentclass{article}",
  "\\begin{document}",
  "Prose.",
  "% a",
  "% b",
  "% c",
  "\\begin{equation}",
  "% in",
  "% math",
  "% only",
  "x",
  "\\end{equation}",
  "\\nomenclature{a}{b}",
  "\\nomenclature{c}{d}",
  "",
  "\\nomenclature{e}{f}",
  "More prose.",
  "\\nomenclature{g}{h}",
  "\\nomenclature{i}{j}",
  "\\begin{tabular}{l}",
  "% t",
  "% u",
  "% v",
  "a",
  "\\end{tabular}",
  "\\ifnum\\x>1",
  "% d",
  "% e",
  "% f",
  "\\else",
  "g",
  "\\fi",
  "$$",
  "% p",
  "% q",
  "% r",
  "Words.",
  "Last words.",
  "% y",
  "% z",
  "\\end{document}",
  "",
);

const pieces = [
  "{", "}", "\n", "\n\n", "%", "% note\n", "\\begin{itemize}\n", "\\end{itemize}\n", "\\item ", "\\begin{figure}\n",
  "\\end{figure}\n", "\\label{a}", "\\caption{c}\n", "\\begin{verbatim}\n", "\\end{verbatim}\n", "$$", "\\[", "\\]",
  "\\newpage\n", "\\section{T}\n", "\\ifcase\\mode\n", "\\or\n", "\\fi\n", "\\nomenclature{a}{b}\n", "\\begin{theorem}\nt\n\\end{theorem}\n",
  "\\begin{tabular}{l}\na\n\\end{tabular}\n",
];
// Scaffolds that take more than their line: with them the build walks the whole tree again.
const reaching = ["\\includepdf{p.pdf}\n", "\\bibliographystyle{plain}\n\\bibliography{r}\n"];

// One random change: a piece put in, a stretch taken out, or whole lines moved elsewhere.
function change(state: EditorState, next: (n: number) => number, pieces: readonly string[]): TransactionSpec {
  const doc = state.doc;
  const kind = next(10);
  if (kind < 4) return { changes: { from: next(doc.length + 1), insert: pieces[next(pieces.length)]! } };
  if (kind < 6) {
    const from = next(doc.length + 1);
    return { changes: { from, to: Math.min(doc.length, from + 1 + next(60)) } };
  }
  const first = 1 + next(doc.lines);
  const last = Math.min(doc.lines - 1, first + next(6));
  const target = 1 + next(doc.lines);
  if (last < first || (target >= first && target <= last + 1)) return { changes: { from: 0, insert: "\n" } };
  const from = doc.line(first).from;
  const to = doc.line(last + 1).from;
  const at = doc.line(target).from;
  return { changes: [{ from, to }, { from: at, insert: doc.sliceString(from, to) }] };
}

describe("buildBlocksAfter", () => {
  // Edits outside an environment's node that still change its block, on its first or last line.
  it.each([
    ["a word after an end on its line", "\\end{equation}", 14, 0, " x"],
    ["a word before a begin on its line", "\\begin{figure}", 0, 0, "x "],
    ["a comment after an end", "\\end{verbatim}", 14, 0, " % c"],
    ["a comment sign taken from an end's line", "\\end{quote} %", 12, 1, ""],
    ["a word before display math", "\\[", 0, 0, "z "],
    // The runs kept from before an edit end there; those it reaches into are scanned again.
    ["the prose line between symbol runs taken out", "More prose.\n", 0, 12, ""],
    ["a blank line between comment lines filled", "% z", 0, 0, "% x\n"],
    ["the end of an equation holding comment lines taken out", "\\end{equation}", 0, 14, ""],
    ["a comment line after an equation's end", "\\end{equation}", 15, 0, "% w\n"],
    ["an equation's end put in above a tabular's comment lines", "% t", 0, 0, "\\end{equation}\n"],
    ["a brace opened before a conditional", "\\ifnum", 0, 0, "{"],
    ["the end of a conditional taken out", "\\fi", 0, 3, ""],
    ["an entry line turned into prose", "\\nomenclature{i}", 0, 1, ""],
    ["display math closed below comment lines", "Last words.", 11, 0, "\n$$"],
    ["display math opened above comment lines closed", "$$\n% p", 0, 2, ""],
  ])("answers as a fresh build after %s", (_name, anchor, offset, remove, insert) => {
    const doc = fixture.includes(anchor) ? fixture : scanned;
    const state = parsedState({ doc, extensions: latexSupport() });
    const blocks = buildBlocks(state);
    const at = doc.indexOf(anchor) + offset;
    const tr = state.update({ changes: { from: at, to: at + remove, insert } });
    completeTree(tr.state);
    expect(buildBlocksAfter(blocks, state, tr.changes, tr.state)).toEqual(buildBlocks(tr.state));
  });

  // Blocks before an edit are taken over by index while the build keeps in step with the old
  // one; an extra the edit makes far above it must still come in its place among them.
  it("answers as a fresh build after a conditional is closed far below its start", () => {
    const filler = Array.from({ length: 300 }, (_, i) => `\\begin{equation}\nx_${i}\n\\end{equation}\nWords ${i}.\n`).join("");
    const doc = lines("\\documentclass{article}", "\\begin{document}", "\\ifcase\\mode", filler + "\\or", "x", "\\end{document}", "");
    const state = parsedState({ doc, extensions: latexSupport() });
    const blocks = buildBlocks(state);
    const at = doc.indexOf("\\end{document}");
    const tr = state.update({ changes: { from: at, insert: "\\fi\n" } });
    completeTree(tr.state);
    const built = buildBlocksAfter(blocks, state, tr.changes, tr.state);
    expect(built.some((block) => block.family === "conditional")).toBe(true);
    expect(built).toEqual(buildBlocks(tr.state));
  });

  // The whole-text words are read from the old text's answer and the text around the change.
  it.each([
    ["made by a deletion joining its halves", "%% BEGIN VA_SK TITLE", "_", ""],
    ["broken by a letter typed into it", "%% BEGIN VASK TITLE", "", "_"],
  ])("answers as a fresh build with a managed region's mark %s", (_name, mark, remove, insert) => {
    const doc = lines("\\documentclass{article}", "\\begin{document}", "Text.", mark, "\\maketitle", "%% END VASK TITLE", "\\end{document}", "");
    const state = parsedState({ doc, extensions: latexSupport() });
    const blocks = buildBlocks(state);
    const at = doc.indexOf(mark) + (remove ? mark.indexOf(remove) : 11);
    const tr = state.update({ changes: { from: at, to: at + remove.length, insert } });
    completeTree(tr.state);
    // Built first: a fresh build would read the new text's words for it.
    const built = buildBlocksAfter(blocks, state, tr.changes, tr.state);
    const fresh = buildBlocks(tr.state);
    expect(fresh.some((block) => block.scaffold === "title")).toBe(insert !== "");
    expect(built).toEqual(fresh);
  });

  it.each([
    ["the fixture", () => fixture, 400, 1, pieces],
    ["the fixture, with scaffolds taking lines", () => fixture, 200, 3, [...pieces, ...reaching]],
    ["the line scans' fixture", () => scanned, 300, 5, [...pieces, "% c\n", "%", "\\end{equation}\n", "\\begin{equation}\n", "\\nomenclature{x}{y}", "\\begin{tabular}{l}\n", "\\end{tabular}\n"]],
    ["the benchmark document", () => generate(600), 150, 2, pieces],
    // Over a thousand blocks: the blocks before an edit are taken over by index with the
    // numbering kept every few hundred blocks, which the blocks after it continue.
    ["a longer benchmark document", () => generate(4000), 40, 6, pieces],
    // The editor keeps the text spliced, which the build reads instead of joining the lines.
    ["the benchmark document, with the editor's spliced text", () => generate(600), 100, 4, pieces, [splicedText]],
  ])("answers as a fresh build after random edits and moves in %s", (_name, make, steps, seed, used, extra: Extension[] = []) => {
    const next = seededRandom(seed);
    let state = parsedState({ doc: make(), extensions: [latexSupport(), extra] });
    let blocks = buildBlocks(state);
    for (let step = 0; step < steps; step++) {
      const tr = state.update(change(state, next, used));
      completeTree(tr.state);
      const built = buildBlocksAfter(blocks, state, tr.changes, tr.state);
      // On the same tree: a parse resumed after an edit may differ from a parse from scratch.
      const fresh = buildBlocks(tr.state);
      expect(built, `step ${step}`).toEqual(fresh);
      // The text the build joined from the old one, which the gutter moves blocks in.
      expect(documentText(tr.state) === tr.state.doc.toString(), `step ${step}`).toBe(true);
      state = tr.state;
      blocks = built;
    }
  });

  // A build stopping at a limit reuses pieces of the tree from a build that went further; a
  // piece running past the new limit must not bring its old blocks past the reach along.
  it("stops at its limit as a fresh build does, after a build that went further", () => {
    const next = seededRandom(7);
    let state = parsedState({ doc: generate(600), extensions: latexSupport() });
    let blocks = buildBlocks(state);
    for (let step = 0; step < 60; step++) {
      const tr = state.update(change(state, next, pieces));
      completeTree(tr.state);
      const limit = { tree: syntaxTree(tr.state), limit: next(tr.state.doc.length) };
      const built = buildBlocksAfter(blocks, state, tr.changes, tr.state, limit);
      expect(built, `step ${step}`).toEqual(buildBlocks(tr.state, limit));
      expect(built.every((block) => block.from < builtReach(built)), `step ${step}`).toBe(true);
      // Every other step from a whole build again, which the next limited one reuses.
      state = tr.state;
      blocks = step % 2 === 0 ? built : buildBlocks(state);
    }
  });
});
