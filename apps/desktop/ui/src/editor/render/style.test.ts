import { describe, expect, it } from "vitest";
import {
  applyDeclaration,
  applyFontSwitch,
  blocksStyleCss,
  horizontalSpaceEm,
  initialVisualFontState,
  isStyled,
  lengthToPoints,
  plainBlocksStyle,
  readSignature,
  verticalSpaceEm,
  type BlocksStyle,
} from "./style";
import { definitionSignatures, ignoredCommands, namedSkips } from "./vocabulary";

describe("readSignature", () => {
  // The text starts right after the command name.
  it.each([
    ["\\newcommand*{\\x}[1][a]{#1}".slice("\\newcommand".length), "*cOOg", true, ["c", "O", "O", "g"]],
    ["\\def\\x#1{y}".slice("\\def".length), "cpg", true, ["c", "p", "g"]],
    ["\\let\\a=\\b".slice("\\let".length), "c=c", true, ["c", "c"]],
    ["\\let\\a\\b".slice("\\let".length), "c=c", true, ["c", "c"]],
    ["{\\R}\n  {\\mathbb{R}}", "cg", true, ["c", "g"]],
    ["[opt\n\nmore]{x}", "Og", false, []],
    ["{a % }\n}", "g", true, ["g"]],
    ["{a % }", "g", false, []],
    ["{open", "g", false, []],
    ["x{y}", "g", false, []],
    ["{\\}}", "g", true, ["g"]],
    ["{a}{b}", "gO", true, ["g"]],
    ["", "", true, []],
  ])("reads %j as %s", (text, signature, complete, kinds) => {
    const reading = readSignature(text, signature);
    expect(reading.complete).toBe(complete);
    if (complete) expect(reading.parts.map((part) => part.kind)).toEqual(kinds);
  });

  it("records the parameter text and the positions of each argument", () => {
    const text = "\\x#1#2{y}";
    const reading = readSignature(text, "cpg");
    expect(reading.parts.map((part) => text.slice(part.from, part.to))).toEqual(["\\x", "#1#2", "{y}"]);
    expect(reading.end).toBe(text.length);
  });

  it("stops before text that follows the last argument", () => {
    const text = "{a}[b] rest";
    expect(readSignature(text, "gO").end).toBe(6);
  });

  it("has an entry for every definition command it names", () => {
    expect(definitionSignatures.size).toBe(72);
    expect(definitionSignatures.get("newtheorem")).toBe("*gOgO");
    expect(definitionSignatures.get("makeindex")).toBe("");
    expect(ignoredCommands.size).toBe(53);
  });
});

describe("lengths", () => {
  it.each([
    ["0,5cm", 14.225],
    ["  12pt ", 12],
    ["-3pt", -3],
    ["2\\baselineskip", 29],
    [".5\\textwidth", 215],
    ["\\linewidth", 430],
    ["1in", 72.27],
    ["1 fil", null],
    ["1fil", null],
    ["1inch", null],
    ["wide", null],
    ["", null],
  ])("%j is %s points", (text, points) => {
    const value = lengthToPoints(text);
    if (points === null) expect(value).toBeNull();
    else expect(value).toBeCloseTo(points, 9);
  });

  it.each([
    [namedSkips.get("smallskip")!, 0.3],
    [namedSkips.get("medskip")!, 0.3],
    [namedSkips.get("bigskip")!, 0.5],
    ["-3pt", 0],
    ["200pt", 3],
  ])("vertical space %s is %s em", (length, em) => {
    expect(verticalSpaceEm(lengthToPoints(length)!)).toBe(em);
  });

  it.each([
    [-4, 0],
    [6, 0.5],
    [10, 0.83],
  ])("horizontal space of %s pt is %s em", (points, em) => {
    expect(horizontalSpaceEm(points)).toBe(em);
  });
});

describe("Blocks font switches", () => {
  const apply = (...names: string[]) => names.reduce<BlocksStyle>(applyFontSwitch, plainBlocksStyle);

  it.each([
    [["bfseries", "itshape"], { bold: true, italic: true }],
    [["bfseries", "em"], { bold: false, italic: true }],
    [["Large", "bf"], { size: "Large", bold: true }],
    [["bfseries", "sffamily", "normalfont"], { bold: false, sans: false }],
    [["sffamily", "ttfamily"], { sans: false }],
    [["scshape", "upshape"], { smallcaps: true, italic: false }],
    [["bfseries", "mdseries"], { bold: false }],
    [["unknown"], {}],
  ])("%j gives %j", (names, expected) => {
    expect(apply(...names)).toEqual({ ...plainBlocksStyle, ...expected });
  });

  it.each([
    [["Huge"], "font-size: 1.75em; letter-spacing: -0.03em; line-height: 1.3", true],
    [["large"], "font-size: 1.1em; letter-spacing: -0.03em; line-height: 1.3", true],
    [["LARGE"], "font-size: 1.37em; letter-spacing: -0.03em; line-height: 1.3", true],
    [["tiny"], "font-size: 0.5em", true],
    [["small"], "font-size: 0.9em", true],
    [["normalsize"], "", false],
    [["sffamily"], "", true],
    [["bfseries", "itshape", "scshape"], "font-weight: 600; font-style: italic; font-variant: small-caps", true],
  ])("%j is drawn as %j", (names, css, styled) => {
    const style = apply(...names);
    expect(blocksStyleCss(style)).toBe(css);
    expect(isStyled(style)).toBe(styled);
  });
});

describe("Visual font declarations", () => {
  it.each([
    [["large"], { size: 1.2 }],
    [["bfseries"], { bold: true }],
    [["bf"], { bold: true, italic: false, family: "serif", caps: false }],
    [["itshape", "bf"], { bold: true, italic: false, family: "serif", caps: false }],
    [["small", "tt"], { size: 0.9, bold: false, italic: false, family: "mono", caps: false }],
    [["sffamily", "normalfont"], { bold: false, italic: false, family: "serif", caps: false }],
    [["scshape"], { caps: true }],
    [["relax"], {}],
  ])("%j gives %j", (names, expected) => {
    expect(names.reduce(applyDeclaration, initialVisualFontState)).toEqual({ ...initialVisualFontState, ...expected });
  });
});
