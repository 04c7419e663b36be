import { describe, expect, it } from "vitest";
import type { DefinitionsMap, MacroDefinition } from "../definitions/scan";
import type { RenderContext } from "../render/context";
import { renderFragment } from "./fragments";
import { isDefinitionsFile, mergeRanges, rangesCover, rangesHit, urlText } from "./ranges";
import { styleMarkSpec } from "./decorations";
import { chipDisplay, citationText, hoverCard, referenceText, tightClasses } from "./widgets";
import { parsedState } from "../testing";

const definition = (name: string, body: string): MacroDefinition => ({ name, body, arity: 0, path: "macros.tex", offset: 0, line: 1 });

describe("fragments", () => {
  it("renders a macro body as styled, text and reference nodes", () => {
    expect(renderFragment("\\textbf{Note:} see \\ref{x}", null)).toEqual([
      { type: "styled", style: "bold", children: [{ type: "text", text: "Note:" }] },
      { type: "text", text: " see " },
      { type: "ref", labels: ["x"], command: "ref" },
    ]);
  });

  it("draws \\fbox as a box", () => {
    expect(renderFragment("\\fbox{A}", null)).toEqual([{ type: "box", children: [{ type: "text", text: "A" }] }]);
  });

  it("shows the fourth level of macros that expand into each other as plain text", () => {
    const definitions: DefinitionsMap = new Map([
      ["one", definition("one", "\\emph{\\two}")],
      ["two", definition("two", "\\emph{\\three}")],
      ["three", definition("three", "\\emph{\\four}")],
      ["four", definition("four", "\\textbf{deep}")],
    ]);
    const nodes = renderFragment(definitions.get("one")!.body, definitions);
    const innermost = JSON.stringify(nodes);
    expect(innermost).toContain('"text":"deep"');
    expect(innermost).not.toContain('"style":"bold"');
  });

  it("keeps one cache per definitions map", () => {
    const a: DefinitionsMap = new Map([["x", definition("x", "first")]]);
    const b: DefinitionsMap = new Map([["x", definition("x", "second")]]);
    expect(renderFragment("\\x{}", a)).toEqual([{ type: "text", text: "first" }]);
    expect(renderFragment("\\x{}", b)).toEqual([{ type: "text", text: "second" }]);
  });
});

describe("range sets and small reads", () => {
  it("merges, drops empty ranges and answers hits and covers", () => {
    const set = mergeRanges([{ from: 5, to: 9 }, { from: 1, to: 3 }, { from: 3, to: 4 }, { from: 8, to: 12 }, { from: 7, to: 7 }]);
    expect(set).toEqual([{ from: 1, to: 4 }, { from: 5, to: 12 }]);
    expect([rangesHit(set, 4, 5), rangesHit(set, 11, 20), rangesCover(set, 5, 12), rangesCover(set, 3, 6)]).toEqual([false, true, true, false]);
  });

  it.each([
    ["https://www.example.org/", "example.org"],
    ["www.example.org", "example.org"],
    ["http://example.org/a//", "example.org/a/"],
    ["  ftp://x ", "ftp://x"],
  ])("urlText(%s)", (url, text) => {
    expect(urlText(url)).toBe(text);
  });

  const lines = (n: number, line: string) => Array.from({ length: n }, (_, i) => line.replace("N", String(i)));
  it.each([
    ["ten definitions, two comments", [...lines(10, "\\newcommand{\\cN}{x}"), "% a", "% b"], true],
    ["with five other lines", [...lines(10, "\\newcommand{\\cN}{x}"), ...lines(5, "text N")], true],
    ["with six other lines", [...lines(10, "\\newcommand{\\cN}{x}"), ...lines(6, "text N")], false],
    ["with a document class", ["\\documentclass{article}", ...lines(10, "\\def\\cN{x}")], false],
    ["a control word that only starts like one", lines(5, "\\define{N}"), false],
  ])("isDefinitionsFile: %s", (_name, text, expected) => {
    expect(isDefinitionsFile(text.join("\n"))).toBe(expected);
  });

  it.each([
    [{ size: 1.2, bold: null, italic: null, family: null, caps: null }, "font-size: calc(var(--text-body) * 1.14); line-height: 1.25"],
    [{ size: 0.5, bold: false, italic: true, family: "mono", caps: null }, "font-size: calc(var(--text-body) * 0.65); font-weight: 400; font-style: italic; font-family: var(--font-text)"],
    [{ size: null, bold: null, italic: null, family: null, caps: null }, undefined],
  ] as const)("styleMarkSpec %#", (style, css) => {
    expect(styleMarkSpec(style).attributes?.style).toBe(css);
  });
});

describe("chip texts", () => {
  const context: RenderContext = {
    macros: {},
    definitions: new Map(),
    acronyms: new Map(),
    citation: (key) => (key === "a" ? "Alpha 2001" : null),
    citations: () => null,
    label: (key) => (key === "sec:x" ? "2" : null),
  };

  it("joins a half-resolved citation and marks it unresolved", () => {
    expect(citationText(["a", "b"], "cite", "", "", context, "", 0)).toEqual({ text: "Alpha 2001; b", resolved: false });
    expect(citationText(["a"], "cite", "see", "p.\u00a03", context, "", 0)).toEqual({ text: "see Alpha 2001, p.\u00a03", resolved: true });
  });

  it("takes the combined text when the formatter gives one", () => {
    const formatted = { ...context, citations: (keys: readonly string[]) => `[${keys.length}]` };
    expect(citationText(["a", "b"], "cite", "", "", formatted, "", 0)).toEqual({ text: "[2]", resolved: false });
  });

  it.each([
    ["eqref", ["eq:x"], "(??)", false],
    ["ref", ["sec:x", "eq:y"], "2, ??", false],
    ["pageref", ["x"], "?", true],
    ["nameref", ["a", "b"], "a, b", true],
  ])("\\%s{%s}", (command, labels, text, resolved) => {
    expect(referenceText(command, labels, context)).toEqual({ text, resolved });
  });

  it("reads a citation's notes into its chip", () => {
    const doc = "\\cite[see][p.~4--5]{a}";
    const item = { kind: "cite" as const, from: 0, to: doc.length, contentFrom: 20, contentTo: 21, command: "cite", keys: ["a"], notes: [{ from: 6, to: 9 }, { from: 11, to: 18 }] };
    expect(chipDisplay(item, context, doc).text).toBe("see Alpha 2001, p. 4\u20135");
  });

  it.each([
    ["(\\cite{a})", 1, 9, " cm-chip-tight-start cm-chip-tight-end"],
    ["\\cite{a}, \\cite{b}", 0, 8, " cm-chip-tight-end"],
    ["\\cite{a}, \\cite{b}", 10, 18, ""],
  ])("tight classes of %s at %i", (doc, from, to, classes) => {
    expect(tightClasses(doc, from, to)).toBe(classes);
  });
});

describe("hover cards", () => {
  const context: RenderContext = {
    macros: {}, definitions: new Map(), acronyms: new Map(), citation: () => null, citations: () => null, label: () => null,
    editDefinition: () => undefined, openDefinition: null,
  };
  const options = {
    items: () => [],
    drawn: () => true,
    context: () => context,
    references: () => ({ citations: () => [{ key: "a", title: "A Title", detail: "Author 2001" }], labels: () => [] }),
  };
  const state = parsedState({ doc: "\\footnote{Some \\emph{text}}", extensions: [] });
  const text = (element: HTMLElement | null) => [...(element?.children ?? [])].map((child) => child.textContent);

  it.each([
    ["a citation lists known and missing keys", { kind: "cite", from: 0, to: 5, contentFrom: 0, contentTo: 0, command: "cite", keys: ["a", "zz"], notes: [] }, ["Citations", "a, zz", "Author 2001 \u00b7 A Title", "zz \u00b7 not in the bibliography"]],
    ["an unknown acronym", { kind: "render", from: 0, to: 5, variant: "inline", nodes: [{ type: "acronym", key: "XYZ", use: { form: "auto", plural: false, capital: false }, first: true, local: null }] }, ["Acronym", "XYZ", "Not defined in this project"]],
    ["a link", { kind: "render", from: 0, to: 5, variant: "inline", nodes: [{ type: "link", url: "https://x.org", children: [{ type: "text", text: "x.org" }] }] }, ["Link", "x.org", "https://x.org"]],
    ["a footnote's plain text", { kind: "footnote", from: 0, to: 27, contentFrom: 10, contentTo: 26, number: 2 }, ["Footnote 2", "Some text"]],
    ["a macro with its place and hint", { kind: "macro", from: 0, to: 5, name: "R", text: "R", definition: definition("R", "\\mathbb{R}") }, ["\\Rmacros.tex:1", "Click to edit"]],
  ] as const)("%s", (_name, item, lines) => {
    expect(text(hoverCard(item as never, 1, state, options))).toEqual(lines);
  });
});
