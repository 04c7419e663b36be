import { describe, expect, it } from "vitest";
import { cheatSheetEntry } from "./entries";
import { addEntryPreamble, cellRefusal, expandTemplate, fitsInCell, indentTemplate, insertionPoint, lineIndent, planInsertion } from "./insertion";

const apply = (text: string, plan: { from: number; to: number; insert: string }) => text.slice(0, plan.from) + plan.insert + text.slice(plan.to);
const selected = (text: string, plan: ReturnType<typeof planInsertion>) => {
  if ("refused" in plan) throw new Error(plan.refused);
  return apply(text, plan).slice(plan.selection.from, plan.selection.to);
};

describe("expandTemplate and indentTemplate", () => {
  it.each([
    ["\\frac{${numerator}}{${denominator}}", "\\frac{numerator}{denominator}", "numerator"],
    ["\\hat{${}}", "\\hat{}", ""],
    ["\tx ${a b}", "  x a b", "a b"],
    ["no placeholder", "no placeholder", null],
  ])("%j expands to %j selecting %j", (template, text, chosen) => {
    const expanded = expandTemplate(template);
    expect(expanded.text).toBe(text);
    expect(expanded.selection ? text.slice(expanded.selection.from, expanded.selection.to) : null).toBe(chosen);
  });

  it("indents the lines after the first, not empty ones, and moves the selection with its line", () => {
    const expanded = indentTemplate(expandTemplate("a\n\n\t${x}\nb"), "    ");
    expect(expanded.text).toBe("a\n\n      x\n    b");
    expect(expanded.text.slice(expanded.selection!.from, expanded.selection!.to)).toBe("x");
    expect(lineIndent("one\n\t  two", 8)).toBe("\t  ");
  });
});

describe("insertionPoint", () => {
  const root = "\\documentclass{article}\n\\begin{document}\nHello\n\\end{document}\n";
  it.each([
    ["in the preamble, before \\end{document} with a newline before", root, 3, true, { from: root.indexOf("\\end{document}"), before: "\n", after: "\n" }],
    ["in the body, at the selection", root, root.indexOf("Hello"), true, { from: root.indexOf("Hello"), before: "", after: "" }],
    ["in another file, at the selection", root, 3, false, { from: 3, before: "", after: "" }],
    ["after an empty body, without a newline before", "\\begin{document}\n\n\\end{document}", 0, true, { from: 18, before: "", after: "\n" }],
    ["without \\end{document}, at the end", "\\begin{document}\nx", 0, true, { from: 18, before: "\n", after: "\n" }],
  ])("%s", (_name, text, at, isRoot, expected) => {
    expect(insertionPoint(text, { from: at, to: at }, isRoot)).toMatchObject(expected);
  });
});

describe("planInsertion", () => {
  const frac = cheatSheetEntry("frac")!;

  it("puts the fraction before \\end{document} with numerator selected when the cursor is in the root's preamble", () => {
    const root = "\\documentclass{article}\n\\begin{document}\nText.\n\\end{document}\n";
    const plan = planInsertion(frac, root, { from: 5, to: 5 }, true);
    expect(apply(root, plan as never)).toBe("\\documentclass{article}\n\\begin{document}\nText.\n\n\\frac{numerator}{denominator}\n\\end{document}\n");
    expect(selected(root, plan)).toBe("numerator");
  });

  it("indents a multi-line entry to the cursor's line", () => {
    const text = "\\begin{itemize}\n  \\item x\n  ";
    const plan = planInsertion({ template: "\\begin{center}\n  ${text}\n\\end{center}", code: "" }, text, { from: text.length, to: text.length }, false);
    expect(apply(text, plan as never)).toBe(`${text}\\begin{center}\n    text\n  \\end{center}`);
    expect(selected(text, plan)).toBe("text");
  });

  it.each([
    ["textbf", true],
    ["itemize", false],
    ["figure-env", false],
    ["display-math", false],
  ])("in a table cell, %s fits: %s", (id, fits) => {
    const entry = cheatSheetEntry(id)!;
    const plan = planInsertion(entry, "a & b", { from: 4, to: 5, cell: true }, true);
    if (fits) expect(selected("a & b", plan)).toBe("text");
    else expect(plan).toEqual({ refused: cellRefusal });
  });

  it.each([["\\section{A}"], ["\\item x"], ["$$x$$"], ["\\caption{x}"], ["\\label{a}"], ["\\newpage"], ["\\[x\\]"]])("%j does not fit in a cell", (text) => {
    expect(fitsInCell(text)).toBe(false);
  });
});

describe("addEntryPreamble", () => {
  const root = "\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\nx\n\\end{document}\n";

  it("adds definecolor's package and setup line once, however often it is inserted", () => {
    const entry = cheatSheetEntry("definecolor")!;
    const once = addEntryPreamble(root, entry)!;
    expect(once).toBe("\\documentclass{article}\n\\usepackage{amsmath}\n\\usepackage{xcolor}\n\\definecolor{uniblue}{HTML}{1F4E79}\n\\begin{document}\nx\n\\end{document}\n");
    expect(addEntryPreamble(once, entry)).toBe(once);
  });

  it("writes package options and leaves loaded packages alone", () => {
    expect(addEntryPreamble(root, { packages: [{ name: "biblatex", options: "style=authoryear" }, { name: "amsmath", options: "" }], setup: null })).toContain(
      "\\usepackage[style=authoryear]{biblatex}\n\\begin{document}",
    );
  });

  it("answers null when the root has no readable preamble", () => {
    expect(addEntryPreamble("just text", { packages: [{ name: "xcolor", options: "" }], setup: null })).toBeNull();
  });
});
