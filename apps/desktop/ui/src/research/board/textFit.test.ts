import { describe, expect, it } from "vitest";
import { TextFit, wrappedLines, type Wrap } from "./textFit";

// Ten pixels a character (a space too): the lines below are 100 pixels, ten characters, wide.
const measure = (text: string) => text.length * 10;

describe("wrappedLines", () => {
  it.each<[string, string, Wrap, number]>([
    ["one short line", "a few", "normal", 1],
    ["words carried over greedily", "aaaa bbbb cccc dddd", "normal", 2],
    ["a line filled to its last pixel but for the measure's slack", "aaaa bbbbb", "normal", 2],
    ["runs of spaces collapsed", "aaa    bbb", "normal", 1],
    ["no line broken at a no-break space", "aaaaa\u00a0bbbbb", "normal", Infinity],
    ["a word past the line's side", "aaaaaaaaaaaa", "normal", Infinity],
    ["a tab, drawn its own way", "a\tb", "pre-wrap", Infinity],
    ["pre-wrapped paragraphs and an empty line between them", "aaa\n\nbbb", "pre-wrap", 3],
    ["pre-wrapped spaces kept", "aaa    bbb", "pre-wrap", 2],
    ["broken anywhere: an address over lines", "https://example.org/a/b/c", "anywhere", 3],
    ["nothing at all", "", "normal", 1],
  ])("%s", (_name, text, wrap, lines) => {
    expect(wrappedLines(text, measure, 100, wrap)).toBe(lines);
  });
});

describe("TextFit", () => {
  const fit = new TextFit(new Map([["card-title", { measure, width: 100, wrap: "normal" as const }]]));
  it.each([
    ["card-title", "aaaa bbbb cccc dddd", 2, true],
    ["card-title", "aaaa bbbb cccc dddd eeee", 2, false],
    ["card-title", "aaaaaaaaaaaa", Infinity, false],
    ["card-title", "aaaa bbbb cccc dddd eeee", Infinity, true],
    // A class it has no style for (a face still loading) keeps its clip.
    ["card-meta", "a", 3, false],
  ])("%s %j in %d lines: %s", (name, text, lines, fits) => {
    expect(fit.fits(name, text, lines)).toBe(fits);
  });
});
