import { describe, expect, it } from "vitest";
import { latexSupport } from "../grammar/language";
import { parsedState } from "../testing";
import { activeBranch, branchLabel, branchValue, conditionalBlocks, conditionalSegments, documentDefinition } from "./conditionals";
import { buildBlocks, environmentWords, setOptionValue, subfigurePanels } from "./model";
import { parseOptionList } from "../grammar/listingHead";
import {
  commandNameAt,
  displayWidth,
  documentTitle,
  findClosingBrace,
  findManagedRegions,
  flattenLatex,
  hasComment,
  headingOutline,
  readBracketed,
} from "./scan";

const stateOf = (doc: string) => parsedState({ doc, extensions: latexSupport() });
const blocksOf = (doc: string) => buildBlocks(stateOf(doc));
const lines = (...rows: string[]) => rows.join("\n");

describe("scanning functions", () => {
  it.each([
    ["{a\\}b}", 0, 5],
    ["{a % }", 0, -1],
    ["{a % }\n}", 0, 7],
    ["x{a}", 0, -1],
  ])("findClosingBrace(%j, %i) is %i", (text, at, expected) => {
    expect(findClosingBrace(text, at)).toBe(expected);
  });

  it("reads a bracketed argument with a braced ]", () => {
    expect(readBracketed("[a{]}b]c", 0)).toEqual({ inner: "a{]}b", end: 7 });
  });

  it.each([
    ["\\section*{x}", "section*"],
    ["\\\\", "\\"],
    ["\\@startsection", "@startsection"],
    ["\\", null],
  ])("commandNameAt(%j) is %j", (text, expected) => {
    expect(commandNameAt(text, 0)).toBe(expected);
  });

  it.each([
    ["50\\% off", false],
    ["a % b", true],
  ])("hasComment(%j) is %s", (text, expected) => expect(hasComment(text)).toBe(expected));

  it.each([
    ["漢", 2],
    ["e\u0301", 1],
    ["ab", 2],
  ])("displayWidth(%j) is %i", (text, expected) => expect(displayWidth(text)).toBe(expected));
});

describe("managed regions and outline", () => {
  it("keeps the first region of a kind and starts the preamble at a preset line right above", () => {
    const text = lines(
      '%% Vask preset {"id":"thesis"}',
      "%% BEGIN VASK PREAMBLE",
      "\\usepackage{a}",
      "%% END VASK PREAMBLE",
      "%% BEGIN VASK PREAMBLE",
      "%% END VASK PREAMBLE",
      "%% BEGIN VASK TITLE extra",
      "%% END VASK TITLE",
    );
    const regions = findManagedRegions(text);
    expect(regions.map((r) => [r.kind, r.from, r.presetId])).toEqual([
      ["preamble", 0, "thesis"],
      ["title", text.indexOf("%% BEGIN VASK TITLE"), "thesis"],
    ]);
    expect(regions[0]!.to).toBe(text.indexOf("%% END VASK PREAMBLE") + "%% END VASK PREAMBLE".length);
  });

  it("a preset line elsewhere only supplies the id", () => {
    const text = lines("%% BEGIN VASK PREAMBLE", "%% END VASK PREAMBLE", '%% Vask preset {"id":"x"}', "");
    expect(findManagedRegions(text)[0]).toMatchObject({ from: 0, presetId: "x" });
  });

  it("reads headings with one level of nested braces and titles as plain text", () => {
    expect(headingOutline("intro\n\\section{The \\emph{new} method} % c\n%\\section{gone}")).toEqual([
      { level: 2, title: "The \\emph{new} method", label: "The new method", line: 2 },
    ]);
    expect(documentTitle("\\title[short]{A~Study}")).toBe("A Study");
    expect(flattenLatex("\\textbf{\\emph{x}} \\LaTeX\\ and \\& y")).toBe("x and & y");
  });
});

describe("block shapes", () => {
  it.each([
    ["text after \\begin{equation}", lines("\\begin{equation} x", "a", "\\end{equation}"), []],
    ["text before \\end{equation}", lines("\\begin{equation}", "a", "x \\end{equation}"), []],
    ["no body line", lines("\\begin{equation}", "\\end{equation}"), []],
    ["math with an option", lines("\\begin{equation}[x]", "a", "\\end{equation}"), []],
    ["a well-formed equation", lines("\\begin{equation}", "a", "\\end{equation} % ok"), ["math:equation"]],
    ["starred align", lines("\\begin{align*}", "a", "\\end{align*}"), ["math:align*"]],
    ["starred itemize", lines("\\begin{itemize*}", "\\item a", "\\end{itemize*}"), []],
    ["starred theorem", lines("\\begin{theorem*}", "a", "\\end{theorem*}"), []],
    ["display math", lines("\\[", "x", "\\]"), ["math:\\["]],
    ["doubled dollars", lines("$$", "x", "$$"), ["math:$$"]],
    ["an environment named like an object's member", lines("\\begin{constructor}", "a", "\\end{constructor}"), []],
  ])("%s", (_name, doc, expected) => {
    expect(blocksOf(doc).map((b) => `${b.family}:${b.name}`)).toEqual(expected);
  });

  it("takes the option and label of the opening line; a body label only without one", () => {
    const [figure] = blocksOf(lines("\\begin{figure}[htbp]\\label{fig:a}", "\\label{fig:b}", "x", "\\end{figure}"));
    expect(figure!.option!.text).toBe("htbp");
    expect(figure!.label!.text).toBe("fig:a");
    const doc = lines("\\begin{figure}", "x", "\\label{fig:b}", "\\end{figure}");
    const [other] = blocksOf(doc);
    expect(other!.label).toEqual({ from: doc.indexOf("fig:b"), to: doc.indexOf("fig:b") + 5, text: "fig:b" });
  });

  const simpleFigure = [
    "\\begin{figure}[h]",
    "  \\centering",
    "  \\includegraphics[width=3cm]{a.png}",
    "  \\caption{A {nice} one}",
    "  \\label{fig:a}",
    "\\end{figure}",
  ];
  it.each([
    ["centering, one picture, caption and label", simpleFigure, true],
    ["a \\vspace line", [...simpleFigure.slice(0, 2), "  \\vspace{1em}", ...simpleFigure.slice(2)], false],
    ["a second picture", [...simpleFigure.slice(0, 3), "  \\includegraphics{b.png}", ...simpleFigure.slice(3)], false],
  ])("a figure with %s: simple %s", (_name, rows, simple) => {
    const [figure] = blocksOf(lines(...rows));
    expect(figure!.simple).toBe(simple);
  });

  it("a simple figure has its graphic, caption and head and foot lines", () => {
    const doc = lines(...simpleFigure);
    const [figure] = blocksOf(doc);
    expect(figure!.graphic!.file.text).toBe("a.png");
    expect(figure!.graphic!.options!.text).toBe("width=3cm");
    expect(figure!.caption!.text).toBe("A {nice} one");
    expect(doc.slice(figure!.bodyFrom, figure!.bodyTo)).toBe("  \\includegraphics[width=3cm]{a.png}");
    expect(doc.slice(figure!.footFrom, figure!.to)).toBe("  \\caption{A {nice} one}\n  \\label{fig:a}\n\\end{figure}");
  });

  it("marks nested lists by level and label templates", () => {
    const doc = lines(
      "\\begin{enumerate}",
      "  \\item a",
      "  \\begin{enumerate}",
      "    \\item x",
      "    \\item y",
      "    \\item z",
      "  \\end{enumerate}",
      "\\end{enumerate}",
      "\\begin{enumerate}[label=(\\roman*)]",
      "  \\item p",
      "  \\item[Q] q",
      "\\end{enumerate}",
    );
    const blocks = blocksOf(doc);
    expect(blocks.map((b) => [b.parent, b.depth, b.listLevel])).toEqual([
      [-1, 0, 1],
      [0, 1, 2],
      [-1, 0, 1],
    ]);
    expect(blocks[1]!.items.map((i) => i.marker)).toEqual(["(a)", "(b)", "(c)"]);
    expect(blocks[0]!.items.map((i) => i.marker)).toEqual(["1."]);
    expect(blocks[2]!.items.map((i) => [i.marker, i.term?.text ?? null])).toEqual([
      ["(i)", null],
      ["(ii)", "Q"],
    ]);
  });

  it.each([
    "\\begin{quote}\\end{quote}",
    "\\begin{figure}\\label{a}\\caption{b}\\begin{x}",
    "\\begin{x}$$ \\[",
    "\\begin{x}\\\\[2pt] \\includegraphic",
    "$$\\begin",
    "\\begin{x}\\includegraphics{a}$",
  ])("reads the words of %j as bounded searches find them", (text) => {
    const holds = (word: string, from: number, to: number) => text.slice(from, to).includes(word);
    for (let from = 0; from <= text.length; from++) {
      for (let to = from; to <= text.length; to++) {
        const blocks = holds("\\begin", from + 1, to) || holds("\\[", from + 1, to) || holds("$$", from + 1, to);
        const commands = holds("\\label", from, to) || holds("\\caption", from, to) || holds("\\includegraphics", from, to);
        expect(environmentWords(text, from, to), `${from}-${to}`).toBe((blocks ? 1 : 0) | (commands ? 2 : 0));
      }
    }
  });

  it("reads item lines as the item pattern does", () => {
    const rows = ["\\item a", "  \\item[T] b", "\\item[T b", "\\itemx", "\\item@", "\t\\item\t\tc", "\\item[]d", "\\item[a]] e", "\\item"];
    const doc = lines("\\begin{description}", ...rows, "\\end{description}");
    const pattern = /^([^\S\n]*)\\item(?![A-Za-z@])(?:\[([^\]\n]*)\])?[^\S\n]*/;
    let at = doc.indexOf("\n") + 1;
    const expected = [];
    for (const row of rows) {
      const match = pattern.exec(row);
      if (match) expected.push({ content: at + match[0].length, term: match[2] ?? null });
      at += row.length + 1;
    }
    const items = blocksOf(doc)[0]!.items.map((item) => ({ content: item.content, term: item.term?.text ?? null }));
    expect(items).toEqual(expected);
    expect(items).toHaveLength(7);
  });

  it("an itemize four deep uses a middle dot", () => {
    const open = (n: number) => `${" ".repeat(n)}\\begin{itemize}\n${" ".repeat(n)}\\item a`;
    const close = (n: number) => `${" ".repeat(n)}\\end{itemize}`;
    const doc = [open(0), open(2), open(4), open(6), close(6), close(4), close(2), close(0)].join("\n");
    expect(blocksOf(doc).map((b) => b.items[0]!.marker)).toEqual(["•", "–", "∗", "·"]);
  });

  it("a \\bibitem alone on its line has its content on the next line", () => {
    const doc = lines("\\begin{thebibliography}{9}", "\\bibitem{a}", "  Entry text.", "\\bibitem[K]{b} More.", "\\end{thebibliography}");
    const [refs] = blocksOf(doc);
    expect(refs!.items.map((i) => [i.key!.text, i.marker, doc.slice(i.content, i.content + 5)])).toEqual([
      ["a", "[1]", "Entry"],
      ["b", "K", "More."],
    ]);
  });

  it.each([
    ["two comment lines", lines("\\begin{document}", "% a", "% b", "\\end{document}"), ["begin-document", "end-document"]],
    ["three comment lines", lines("\\begin{document}", "% a", "% b", "  % c", "\\end{document}"), ["begin-document", "comment:lines", "end-document"]],
    ["comment lines inside an align", lines("\\begin{align}", "% a", "% b", "% c", "\\end{align}"), ["math:align"]],
    ["comment lines in the preamble", lines("% a", "% b", "% c", "\\begin{document}", "x", "\\end{document}"), ["begin-document", "end-document"]],
    ["managed marker lines", lines("%% BEGIN VASK TITLE", "% a", "% b", "%% END VASK TITLE"), []],
  ])("%s", (_name, doc, expected) => {
    expect(blocksOf(doc).map((b) => (b.family === "scaffold" ? b.name : `${b.family}:${b.name}`))).toEqual(expected);
  });

  it("scaffolds: title arguments, a label under a heading, a style with its files", () => {
    const doc = lines(
      "\\title{On \\emph{Things}}",
      "\\author{A \\and B\\thanks{x}}",
      "\\begin{document}",
      "\\maketitle",
      "\\section{X}",
      "\\label{sec:x}",
      "Text.",
      "\\label{not:one}",
      "\\bibliographystyle{plain}",
      "\\bibliography{refs}",
      "\\input{chapter1}",
      "\\cleardoublepage\\include{chapter2} % a new page",
      "\\end{document}",
    );
    const blocks = blocksOf(doc).filter((b) => b.family === "scaffold");
    expect(blocks.map((b) => [b.name, b.args])).toEqual([
      ["begin-document", []],
      ["title", ["On Things", "A, B", "Today"]],
      ["label", ["sec:x"]],
      ["bibliography", ["plain", "refs"]],
      ["include", ["chapter1"]],
      ["include", ["chapter2"]],
      ["end-document", []],
    ]);
    const label = blocks[2]!;
    expect(label.anchor).toBe(doc.indexOf("\\section{X}") + "\\section{X}".length);
    expect(doc.slice(blocks[3]!.from, blocks[3]!.to)).toBe("\\bibliographystyle{plain}\n\\bibliography{refs}");
  });

  it("a TikZ option over three lines ends the head at its ]", () => {
    const doc = lines("\\begin{tikzpicture}[", "  scale=2,", "  x=1cm]", "\\draw (0,0);", "\\end{tikzpicture}");
    const [diagram] = blocksOf(doc);
    expect(diagram!.family).toBe("diagram");
    expect(diagram!.beginTo).toBe(doc.indexOf("x=1cm]") + 6);
    expect(diagram!.option!.text).toBe("\n  scale=2,\n  x=1cm");
  });

  it.each([
    ["a blank line between", lines("\\nomenclature{$a$}{A}", "", "\\nomenclature[x]{$b$}{B} % c"), [["$a$", "A"], ["$b$", "B"]]],
    ["a paragraph line between", lines("\\nomenclature{$a$}{A}", "Text", "\\nomenclature{$b$}{B}"), null],
  ])("nomenclature entries with %s", (_name, doc, items) => {
    const runs = blocksOf(doc).filter((b) => b.name === "nomenclature");
    if (items === null) expect(runs).toEqual([]);
    else expect(runs.map((b) => b.items.map((i) => [i.term!.text, i.key!.text]))).toEqual([items]);
  });

  it("listings take language, numbers, caption and label from their head", () => {
    const doc = lines("\\begin{lstlisting}[language={Python}, numbers=left, caption={A, b}]", "x = 1", "\\end{lstlisting}");
    const [code] = blocksOf(doc);
    expect(code!.args).toEqual(["Python", "numbers"]);
    expect(code!.caption!.text).toBe("A, b");
  });

  it("counts ordinals by base name and nests blocks inside theorems", () => {
    const doc = lines(
      "\\begin{theorem}[Main]",
      "\\begin{equation}",
      "a",
      "\\end{equation}",
      "\\end{theorem}",
      "\\begin{equation*}",
      "b",
      "\\end{equation*}",
    );
    expect(blocksOf(doc).map((b) => [b.name, b.parent, b.depth, b.ordinal])).toEqual([
      ["theorem", -1, 0, 0],
      ["equation", 0, 1, 0],
      ["equation*", -1, 0, 1],
    ]);
  });

  it("wraps align content and drops labels from the math", () => {
    const [align] = blocksOf(lines("\\begin{align}", "a &= b \\label{eq:x} \\nonumber", "\\end{align}"));
    expect(align!.math).toBe("\\begin{aligned}a &= b\\end{aligned}");
    expect(align!.label!.text).toBe("eq:x");
  });
});

describe("option lists and subfigures", () => {
  it("setOptionValue replaces the first entry, drops later ones and appends a new key", () => {
    const list = parseOptionList("a=1, b, a=2");
    expect(setOptionValue(list, "a", "3")).toBe("a=3, b");
    expect(setOptionValue(list, "a", null)).toBe("b");
    expect(setOptionValue(list, "c", "x")).toBe("a=1, b, a=2, c=x");
  });

  it.each([
    [
      "two panels",
      "\\centering\n\\begin{subfigure}{0.4\\linewidth}\\includegraphics{a}\\caption{A}\\end{subfigure}\\hfill\n\\begin{subfigure}{0.4\\linewidth}\\includegraphics{b}\\end{subfigure}\n\\caption{Both}",
      [
        { file: "a", width: "0.4\\linewidth", caption: "A" },
        { file: "b", width: "0.4\\linewidth", caption: null },
      ],
    ],
    ["one panel", "\\begin{subfigure}{1cm}\\includegraphics{a}\\end{subfigure}", null],
    ["text outside", "\\begin{subfigure}{1cm}\\includegraphics{a}\\end{subfigure}\\begin{subfigure}{1cm}\\includegraphics{b}\\end{subfigure} words", null],
  ])("subfigurePanels with %s", (_name, text, expected) => {
    expect(subfigurePanels(text)).toEqual(expected);
  });
});

describe("conditional blocks", () => {
  const conditionals = (doc: string) => conditionalBlocks(stateOf(doc));

  it("an \\ifcase with two cases, chosen by the macro's value", () => {
    const [block] = conditionals(lines("\\ifcase\\v", "x", "\\or", "y", "\\fi"));
    expect(block!.branches.map((b) => b.case)).toEqual([0, 1]);
    expect([1, 5, undefined].map((v) => activeBranch(block!, () => (v === undefined ? null : String(v))))).toEqual([1, -1, null]);
    expect(branchLabel(block!, block!.branches[1]!)).toBe("v = 1");
  });

  it("an \\ifnum with an else branch and the values that select each branch", () => {
    const [block] = conditionals(lines("\\ifnum\\n>2", "big", "\\else", "small", "\\fi"));
    expect(activeBranch(block!, () => "3")).toBe(0);
    expect(activeBranch(block!, () => "2")).toBe(1);
    expect(block!.branches.map((b) => branchValue(block!, b))).toEqual(["3", "2"]);
    expect(block!.branches.map((b) => branchLabel(block!, b))).toEqual(["n > 2", "Otherwise"]);
  });

  it.each([
    ["\\or inside \\ifnum", lines("\\ifnum\\n=1", "a", "\\or", "b", "\\fi"), 0],
    ["\\fi beside text", lines("\\ifcase\\v", "a", "\\or", "b \\fi"), 0],
    ["inside an align", lines("\\begin{align}", "\\ifcase\\v", "a", "\\or", "b", "\\fi", "\\end{align}"), 0],
    ["header and \\fi on consecutive lines", lines("\\ifcase\\v", "\\fi"), 0],
    ["a nested \\ifx with its own \\fi", lines("\\ifcase\\v", "\\ifx\\a\\b", "x", "\\fi", "\\or", "y", "\\fi"), 1],
    ["an \\ifthenelse with the macro second", lines("\\ifthenelse{\\equal{draft}{\\mode}}{", "d", "} {", "f", "}"), 1],
  ])("%s", (_name, doc, count) => {
    expect(conditionals(doc)).toHaveLength(count);
  });

  it("\\ifthenelse compares either way round and the else branch has no selecting value", () => {
    const [block] = conditionals(lines("\\ifthenelse{\\equal{draft}{\\mode}}{", "d", "}{", "f", "}"));
    expect(block!.args).toEqual(["mode", "=", "draft"]);
    expect(activeBranch(block!, () => "draft")).toBe(0);
    expect(activeBranch(block!, () => "final")).toBe(1);
    expect(block!.branches.map((b) => branchValue(block!, b))).toEqual(["draft", null]);
  });

  it("segments hide the inactive branch and merge adjacent hidden lines", () => {
    const doc = lines("\\ifcase\\v", "x", "\\or", "y", "\\fi");
    const [block] = conditionals(doc);
    const { segments, hidden, shown } = conditionalSegments(block!, 0, false);
    expect(shown.map((s) => doc.slice(s.from, s.to))).toEqual(["x"]);
    expect(hidden.map((s) => doc.slice(s.from, s.to))).toEqual(["y"]);
    expect(segments.map((s) => [doc.slice(s.from, s.to), s.widget])).toEqual([
      ["\\ifcase\\v", "head"],
      ["\\or\ny\n\\fi", null],
    ]);
  });

  it.each([
    ["\\newcommand{\\mode}{1}", "1"],
    ["% \\def\\mode{0}\n\\def\\mode{2}", "2"],
    ["\\renewcommand\\mode{a{b}c}", "a{b}c"],
    ["\\newcommand{\\modes}{1}", null],
  ])("documentDefinition in %j is %j", (text, body) => {
    expect(documentDefinition(text, "mode")?.body ?? null).toBe(body);
  });
});
