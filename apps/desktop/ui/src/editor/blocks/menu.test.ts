import { describe, expect, it } from "vitest";
import { latexSupport } from "../grammar/language";
import { parsedState } from "../testing";
import { applyTextEdits } from "./fieldEdits";
import { blockEditFor, type BlockAction, type MenuTarget } from "./conversions";
import { blockMenu } from "./menuModel";
import { buildBlocks } from "./model";
import { bodyStartOf, duplicateUnit, moveUnit, swapUnit, textUnits, unitAt, type BlockUnit } from "./units";

const lines = (...rows: string[]) => rows.join("\n");
const blocksOf = (doc: string) => buildBlocks(parsedState({ doc, extensions: latexSupport() }));
const unitsOf = (doc: string) => textUnits(doc, blocksOf(doc), bodyStartOf(doc));
const apply = (doc: string, changes: { from: number; to: number; insert: string }[]) => applyTextEdits(doc, changes);

function targetAt(doc: string, position: number): MenuTarget {
  const blocks = blocksOf(doc);
  const unit = unitAt(textUnits(doc, blocks, bodyStartOf(doc)), position)!;
  return { unit, block: unit.block >= 0 ? blocks[unit.block]! : null };
}

function edit(doc: string, action: BlockAction, at = doc.indexOf("\\begin") >= 0 ? doc.indexOf("\\begin") : 0) {
  const result = blockEditFor(doc, targetAt(doc, at), action);
  return result && { text: apply(doc, result.changes), packages: result.packages, theorems: result.theorems, setup: result.setup };
}

describe("text units", () => {
  it("cuts the body into paragraphs, headings with their label line and blocks", () => {
    const doc = lines("\\documentclass{article}", "\\begin{document}", "One", "two", "", "\\section{A}", "\\label{sec:a}", "\\begin{equation}", "x", "\\end{equation}", "Three", "\\end{document}");
    const units = unitsOf(doc).map((unit) => [unit.kind, doc.slice(unit.from, unit.to)]);
    expect(units).toEqual([
      ["paragraph", "One\ntwo"],
      ["heading", "\\section{A}\n\\label{sec:a}"],
      ["block", "\\begin{equation}\nx\n\\end{equation}"],
      ["paragraph", "Three"],
    ]);
  });
});

describe("moving units", () => {
  const swap = (doc: string, at: string, direction: "up" | "down") => {
    const moved = swapUnit(doc, unitsOf(doc), doc.indexOf(at), direction);
    return moved && { text: apply(doc, moved.changes), caret: moved.cursor };
  };
  it.each([
    ["the last paragraph up keeps one blank line", lines("A", "", "B", "", "C"), "C", "up", lines("A", "", "C", "", "B")],
    ["a middle paragraph down to the open end", lines("A", "", "B", "", "C"), "B", "down", lines("A", "", "C", "", "B")],
    ["a paragraph past an equation", lines("A", "\\begin{equation}", "x", "\\end{equation}", "B"), "A", "down", lines("\\begin{equation}", "x", "\\end{equation}", "", "A", "", "B")],
  ])("%s", (_name, doc, at, direction, expected) => {
    const moved = swap(doc, at, direction as "up" | "down")!;
    expect(moved.text).toBe(expected);
    expect(moved.text.slice(moved.caret, moved.caret + at.length)).toBe(at);
  });

  it("refuses a move onto the unit itself or right after it", () => {
    const doc = lines("X", "", "A", "", "B");
    const unit = unitsOf(doc).find((candidate) => doc.slice(candidate.from, candidate.to) === "A")!;
    for (const position of [unit.from, unit.to, unit.to + 1, doc.indexOf("B")]) expect(moveUnit(doc, unit, position)).toEqual([]);
    expect(swap("A", "A", "up")).toBeNull();
  });

  it("duplicates with labels renamed past the ones already taken", () => {
    const doc = lines("\\begin{figure}", "\\includegraphics{a}", "\\label{fig:a}", "\\end{figure}", "\\ref{fig:a-2} \\label{fig:a-2}");
    const unit = unitsOf(doc)[0]!;
    const copy = duplicateUnit(doc, unit as BlockUnit);
    const text = apply(doc, copy.changes);
    expect(text).toContain("\\label{fig:a-3}");
    expect(text.slice(copy.start).startsWith("\\begin{figure}")).toBe(true);
  });
});

describe("block conversions", () => {
  it.each<[string, string, BlockAction, string, string[]?]>([
    ["a paragraph into a heading", lines("My words", "go on"), { kind: "text", to: "section" }, "\\section{My words go on}"],
    ["a heading with its label into text", lines("\\section{A}", "\\label{sec:a}"), { kind: "text", to: "text" }, lines("A", "\\label{sec:a}")],
    ["a paragraph into a list", "Item", { kind: "text", to: "itemize" }, lines("\\begin{itemize}", "  \\item Item", "\\end{itemize}")],
    ["display math into a single equation", lines("\\[", "  x = y", "\\]"), { kind: "math", to: "equation" }, lines("\\begin{equation*}", "  x = y", "\\end{equation*}"), ["amsmath"]],
    [
      "numbered align rows into one aligned equation",
      lines("\\begin{align}", "  a &= b \\\\", "  c &= d", "\\end{align}"),
      { kind: "math", to: "equation" },
      lines("\\begin{equation}", "  \\begin{aligned}", "    a &= b \\\\", "    c &= d", "  \\end{aligned}", "\\end{equation}"),
      ["amsmath"],
    ],
    ["an equation into aligned equations", lines("\\begin{equation}", "  a = b", "\\end{equation}"), { kind: "math", to: "align" }, lines("\\begin{align}", "  a &= b", "\\end{align}"), ["amsmath"]],
    ["math into inline math", lines("\\begin{align}", "  a &= b \\label{eq:x} \\\\", "  c &= d", "\\end{align}"), { kind: "math", to: "inline" }, "$a = b c = d$"],
    ["a theorem into a lemma", lines("\\begin{theorem}", "T", "\\end{theorem}"), { kind: "theorem", to: "lemma" }, lines("\\begin{lemma}", "T", "\\end{lemma}"), ["amsthm"]],
    ["a float placed exactly here", lines("\\begin{figure}[htbp]", "\\includegraphics{a}", "\\end{figure}"), { kind: "placement", to: "here" }, lines("\\begin{figure}[H]", "\\includegraphics{a}", "\\end{figure}"), ["float"]],
    ["a listing set to plain text drops the brackets", lines("\\begin{lstlisting}[language=Python]", "x", "\\end{lstlisting}"), { kind: "language", to: "plain" }, lines("\\begin{lstlisting}", "x", "\\end{lstlisting}"), ["listings", "xcolor"]],
    ["a listing without options gets a language", lines("\\begin{lstlisting}", "x", "\\end{lstlisting}"), { kind: "language", to: "Java" }, lines("\\begin{lstlisting}[language=Java]", "x", "\\end{lstlisting}"), ["listings", "xcolor"]],
    ["columns get a count", lines("\\begin{multicols}{2}", "x", "\\end{multicols}"), { kind: "columns", to: 3 }, lines("\\begin{multicols}{3}", "x", "\\end{multicols}")],
    ["the figure width set to half", lines("\\begin{figure}", "\\includegraphics[width=\\linewidth]{a}", "\\end{figure}"), { kind: "size", to: "half" }, lines("\\begin{figure}", "\\includegraphics[width=0.5\\linewidth]{a}", "\\end{figure}")],
  ])("%s", (_name, doc, action, expected, packages = []) => {
    const done = edit(doc, action)!;
    expect(done.text).toBe(expected);
    expect(done.packages).toEqual(packages);
  });

  it("declares the theorem it turns into and gives the listing its style setup", () => {
    expect(edit(lines("\\begin{theorem}", "T", "\\end{theorem}"), { kind: "theorem", to: "lemma" })!.theorems).toEqual({ lemma: "Lemma" });
    expect(edit(lines("\\begin{lstlisting}", "x", "\\end{lstlisting}"), { kind: "line-numbers", on: true })!.setup?.[0]?.present).toBe("\\lstset");
  });

  it.each<[string, string, string, string]>([
    ["an unlabelled theorem gets its kind's prefix", lines("\\begin{theorem}", "T", "\\end{theorem}"), "my result", "\\label{thm:my-result}"],
    ["a typed prefix is kept", lines("\\begin{theorem}", "T", "\\end{theorem}"), "sec:x", "\\label{sec:x}"],
    ["a heading gets its label on its line", "\\section{Intro}", "start", "\\section{Intro}\\label{sec:start}"],
  ])("reference names: %s", (_name, doc, value, expected) => {
    expect(edit(doc, { kind: "label", value })!.text).toContain(expected);
  });

  it("clearing a heading's name removes its label line", () => {
    expect(edit(lines("\\section{A}", "\\label{sec:a}", "", "B"), { kind: "label", value: " " })!.text).toBe(lines("\\section{A}", "", "B"));
  });

  it("converting to the kind a unit already has changes nothing", () => {
    expect(blockEditFor("\\section{A}", targetAt("\\section{A}", 0), { kind: "text", to: "section" })!.changes).toEqual([]);
    expect(blockEditFor(lines("\\begin{align}", "a", "\\end{align}"), targetAt(lines("\\begin{align}", "a", "\\end{align}"), 0), { kind: "math", to: "align" })).toBeNull();
  });
});

describe("block menu model", () => {
  const entryIds = (doc: string, at = 0) => blockMenu(doc, targetAt(doc, at), { mac: false }).entries.map((entry) => entry.id);
  it.each<[string, string, string, string[]]>([
    ["prose", "Words", "Text", ["turn", "end", "duplicate", "delete"]],
    ["a heading", "\\section{A}", "Heading", ["turn", "label", "end", "duplicate", "delete"]],
    ["math", lines("\\begin{align*}", "a", "\\end{align*}"), "Aligned equations", ["turn", "numbered", "label", "end", "latex", "duplicate", "delete"]],
    ["a list", lines("\\begin{enumerate}", "\\item a", "\\end{enumerate}"), "Numbered list", ["turn", "end", "latex", "delete"]],
    ["columns", lines("\\begin{multicols}{3}", "a", "\\end{multicols}"), "Columns", ["columns", "balance", "end", "latex", "delete"]],
  ])("%s", (_name, doc, title, ids) => {
    expect(blockMenu(doc, targetAt(doc, 0), { mac: false }).title).toBe(title);
    expect(entryIds(doc)).toEqual(ids);
  });

  it("marks the current choices and shows the keys of the platform", () => {
    const doc = lines("\\begin{lstlisting}[language=java, numbers=left]", "x", "\\end{lstlisting}");
    const menu = blockMenu(doc, targetAt(doc, 0), { mac: true });
    const language = menu.entries.find((entry) => entry.id === "language");
    expect(language?.type === "submenu" && language.choices.find((choice) => choice.checked)?.label).toBe("Java");
    const numbers = menu.entries.find((entry) => entry.id === "line-numbers");
    expect(numbers?.type === "switch" && numbers.checked).toBe(true);
    const latex = menu.entries.find((entry) => entry.id === "latex");
    expect(latex?.type === "action" && latex.keys).toBe("⌥⌘E");
  });
});
