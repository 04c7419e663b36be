import { describe, expect, it } from "vitest";
import { latexSupport } from "../grammar/language";
import { parsedState } from "../testing";
import { applyTextEdits, graphicWidth, renameEnvironment, setBlockCaption, setBlockLabel, setBlockOption, setGraphicWidth } from "./fieldEdits";
import {
  backspaceItem,
  breakItem,
  displayMath,
  expandLineMarker,
  indentItem,
  inlineMark,
  inlineMarkText,
  lineMarker,
  outdentItem,
  parseLists,
  type ListEdit,
  type ListNode,
} from "./lists";
import { buildBlocks } from "./model";
import type { Block } from "./types";

const lines = (...rows: string[]) => rows.join("\n");
const firstBlock = (doc: string) => buildBlocks(parsedState({ doc, extensions: latexSupport() }))[0]!;
const edited = (doc: string, edit: (text: string, block: Block) => { from: number; to: number; insert: string }[]) =>
  applyTextEdits(doc, edit(doc, firstBlock(doc)));

describe("block field edits", () => {
  it.each([
    ["display math renamed to align", lines("\\[", "x", "\\]"), (t: string, b: Block) => renameEnvironment(t, b, "align"), lines("\\begin{align}", "x", "\\end{align}")],
    [
      "an environment renamed at both ends",
      lines("\\begin{equation*}", "x", "\\end{equation*}"),
      (t: string, b: Block) => renameEnvironment(t, b, "align*"),
      lines("\\begin{align*}", "x", "\\end{align*}"),
    ],
    [
      "a label after the caption line, indented two deeper",
      lines("\\begin{figure}", "\\includegraphics{a}", "\\caption{A}", "\\end{figure}"),
      (t: string, b: Block) => setBlockLabel(t, b, "fig:a"),
      lines("\\begin{figure}", "\\includegraphics{a}", "\\caption{A}", "  \\label{fig:a}", "\\end{figure}"),
    ],
    [
      "a caption cleared on its own line",
      lines("\\begin{figure}", "  \\includegraphics{a}", "  \\caption{A}", "\\end{figure}"),
      (t: string, b: Block) => setBlockCaption(t, b, " "),
      lines("\\begin{figure}", "  \\includegraphics{a}", "\\end{figure}"),
    ],
    [
      "a caption cleared beside \\centering",
      lines("\\begin{table}", "  \\centering \\caption{A}", "  x", "\\end{table}"),
      (t: string, b: Block) => setBlockCaption(t, b, ""),
      lines("\\begin{table}", "  \\centering", "  x", "\\end{table}"),
    ],
    [
      "a caption before the label line",
      lines("\\begin{table}", "  x", "  \\label{t}", "\\end{table}"),
      (t: string, b: Block) => setBlockCaption(t, b, "T"),
      lines("\\begin{table}", "  x", "  \\caption{T}", "  \\label{t}", "\\end{table}"),
    ],
    ["an option added", lines("\\begin{figure}", "x", "\\end{figure}"), (t: string, b: Block) => setBlockOption(t, b, "h"), lines("\\begin{figure}[h]", "x", "\\end{figure}")],
    ["an option removed", lines("\\begin{figure}[h]", "x", "\\end{figure}"), (t: string, b: Block) => setBlockOption(t, b, ""), lines("\\begin{figure}", "x", "\\end{figure}")],
    // Typed words never leave the argument open: pdflatex would scan to the end of the file.
    [
      "a caption typed with a trailing backslash and a percent sign",
      lines("\\begin{figure}", "  \\includegraphics{a}", "  \\caption{A}", "\\end{figure}"),
      (t: string, b: Block) => setBlockCaption(t, b, "50% of x\\"),
      lines("\\begin{figure}", "  \\includegraphics{a}", "  \\caption{50\\% of x\\textbackslash{}}", "\\end{figure}"),
    ],
    [
      "a theorem name typed with a bracket and a trailing backslash",
      lines("\\begin{theorem}", "x", "\\end{theorem}"),
      (t: string, b: Block) => setBlockOption(t, b, "Main] result\\"),
      lines("\\begin{theorem}[Main{]} result\\textbackslash{}]", "x", "\\end{theorem}"),
    ],
  ])("%s", (_name, doc, edit, expected) => {
    expect(edited(doc, edit)).toBe(expected);
  });

  it.each([
    ["\\includegraphics[height=3cm]{a}", "0.8\\linewidth", "\\includegraphics[width=0.8\\linewidth, height=3cm]{a}"],
    ["\\includegraphics[width=0.8\\linewidth, height=3cm]{a}", "", "\\includegraphics[height=3cm]{a}"],
    ["\\includegraphics[width=3cm]{a}", "", "\\includegraphics{a}"],
    ["\\includegraphics{a}", "5cm", "\\includegraphics[width=5cm]{a}"],
    ["\\includegraphics[angle=90, width=1cm]{a}", "2cm", "\\includegraphics[angle=90, width=2cm]{a}"],
  ])("setGraphicWidth on %s with %j", (graphic, value, expected) => {
    const doc = lines("\\begin{figure}", graphic, "\\end{figure}");
    expect(edited(doc, (_t, b) => setGraphicWidth(b, value))).toBe(lines("\\begin{figure}", expected, "\\end{figure}"));
  });

  it("reads the width of a graphic", () => {
    expect(graphicWidth(firstBlock(lines("\\begin{figure}", "\\includegraphics[ width = 3cm ]{a}", "\\end{figure}")))).toBe("3cm");
  });
});

function run(doc: string, op: (text: string, lists: ListNode[], caret: number) => ListEdit | null): string | null {
  const caret = doc.indexOf("|");
  const text = doc.replace("|", "");
  const result = op(text, parseLists(text, 0, text.length), caret);
  if (!result) return null;
  const after = applyTextEdits(text, result.changes);
  return after.slice(0, result.cursor) + "|" + after.slice(result.cursor);
}

describe("list operations", () => {
  it.each([
    [
      "Tab on a second item wraps it in a nested list",
      indentItem,
      lines("  \\begin{itemize}", "  \\item a", "  \\item b|", "  \\item c", "  \\end{itemize}"),
      lines("  \\begin{itemize}", "  \\item a", "  \\begin{itemize}", "    \\item b|", "  \\end{itemize}", "  \\item c", "  \\end{itemize}"),
    ],
    [
      "Tab on the next item joins that nested list",
      indentItem,
      lines("\\begin{itemize}", "  \\item a", "  \\begin{itemize}", "    \\item b", "  \\end{itemize}", "  \\item |c", "\\end{itemize}"),
      lines("\\begin{itemize}", "  \\item a", "  \\begin{itemize}", "    \\item b", "    \\item |c", "  \\end{itemize}", "\\end{itemize}"),
    ],
    ["Tab on a first item does nothing", indentItem, lines("\\begin{itemize}", "  \\item |a", "\\end{itemize}"), lines("\\begin{itemize}", "  \\item |a", "\\end{itemize}")],
    [
      "Shift-Tab on the middle of three nested items",
      outdentItem,
      lines("\\begin{itemize}", "  \\item p", "  \\begin{itemize}", "    \\item a", "    \\item |b", "    \\item c", "  \\end{itemize}", "\\end{itemize}"),
      lines(
        "\\begin{itemize}",
        "  \\item p",
        "  \\begin{itemize}",
        "    \\item a",
        "  \\end{itemize}",
        "  \\item |b",
        "  \\begin{itemize}",
        "    \\item c",
        "  \\end{itemize}",
        "\\end{itemize}",
      ),
    ],
    [
      "Enter in the middle of an item's text",
      breakItem,
      lines("\\begin{itemize}", "  \\item one |two", "\\end{itemize}"),
      lines("\\begin{itemize}", "  \\item one", "  \\item |two", "\\end{itemize}"),
    ],
    [
      "Enter on an empty last item leaves the list",
      breakItem,
      lines("\\begin{itemize}", "  \\item a", "  \\item |", "\\end{itemize}", "after"),
      lines("\\begin{itemize}", "  \\item a", "\\end{itemize}", "|", "after"),
    ],
    [
      "Backspace on the only item of a one-line list",
      backspaceItem,
      lines("x", "\\begin{itemize}", "  \\item |word", "\\end{itemize}"),
      lines("x", "|word"),
    ],
    [
      "Backspace on a later item joins it to the previous one",
      backspaceItem,
      lines("\\begin{itemize}", "  \\item a", "  \\item |b", "\\end{itemize}"),
      lines("\\begin{itemize}", "  \\item a", "  |b", "\\end{itemize}"),
    ],
    ["Backspace away from the content start", backspaceItem, lines("\\begin{itemize}", "  \\item a|b", "\\end{itemize}"), null],
  ])("%s", (_name, op, doc, expected) => {
    expect(run(doc, op)).toBe(expected);
  });
});

describe("typing shortcuts", () => {
  it.each([
    ["## ", "## ", false, "\\subsection{}", 12],
    ["- ", "- ", true, "\\item ", 6],
    ["  1. ", "  1. x", false, "  \\begin{enumerate}\n    \\item x\n  \\end{enumerate}", 30],
    ["> ", "> q", false, "\\begin{quote}\n  q\n\\end{quote}", 16],
  ])("%j", (before, line, inside, insert, cursor) => {
    const marker = lineMarker(before)!;
    expect(expandLineMarker(line, marker.kind, inside)).toEqual({ insert, cursor });
  });

  it("an empty line marker or another text is no shortcut", () => {
    expect(lineMarker("x - ")).toBeNull();
    expect(lineMarker("#### ")).toBeNull();
  });

  it("$$ alone on its line opens display math", () => {
    expect(displayMath("  $$ ")).toEqual({ insert: "  \\[\n    \n  \\]", cursor: 9 });
    expect(displayMath("a $$")).toBeNull();
  });

  it.each([
    ["a **word**", "\\textbf{word}", 2],
    ["a *word*", "\\emph{word}", 2],
    ["_x y_", "\\emph{x y}", 0],
    ["see `code`", "\\texttt{code}", 4],
    ["2*3*", null, -1],
    ["\\*x*", null, -1],
    ["* x*", null, -1],
  ])("inlineMark(%j)", (text, expected, start) => {
    const match = inlineMark(text);
    expect(match ? inlineMarkText(match) : null).toBe(expected);
    if (match) expect(match.start).toBe(start);
  });
});
