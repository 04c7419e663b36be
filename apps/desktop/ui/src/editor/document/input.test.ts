import { describe, expect, it } from "vitest";
import { latexSupport } from "../grammar/language";
import { parsedState } from "../testing";
import { dollarTransaction, emptyPairAt, positionContext } from "./input";

const stateOf = (doc: string) => parsedState({ doc, extensions: latexSupport() });

// "|" marks the position.
const at = (doc: string) => ({ state: stateOf(doc.replace("|", "")), position: doc.indexOf("|") });

describe("position context", () => {
  it.each([
    ["plain |text", "text"],
    ["a % com|ment", "comment"],
    ["\\verb!x|y! z", "verbatim"],
    ["a $x|$ b", "math"],
    ["a $x| b", "math"],
    ["\\begin{align}\nx|\n\\end{align}", "math"],
    ["\\begin{ali|gn}\nx\n\\end{align}", "argument"],
    ["\\cite[p. 3]{ke|y}", "argument"],
    ["\\textbf{wo|rd}", "text"],
    ["\\label{a|", "argument"],
  ])("%j is %s", (doc, expected) => {
    const { state, position } = at(doc);
    expect(positionContext(state, position)).toBe(expected);
  });
});

describe("typing a dollar", () => {
  const typed = (doc: string, from: number, to = from) => {
    const state = stateOf(doc);
    const spec = dollarTransaction(state, from, to);
    if (!spec) return null;
    return state.update(spec).state.doc.toString();
  };

  it.each([
    ["between letters of a word", "ab", 1, 1, null],
    ["after a blank", "a ", 2, 2, "a $$"],
    ["inside an empty pair", "a $$", 3, 3, "a $$$$"],
    ["escaped", "a \\", 3, 3, null],
    ["with two words selected", "x two words y", 2, 11, "x $two words$ y"],
    ["with a selection over a blank line", "a\n\nb", 0, 4, null],
  ])("%s", (_name, doc, from, to, expected) => {
    expect(typed(doc, from, to)).toBe(expected);
  });

  it("steps over the closing dollar of an inline formula", () => {
    const state = stateOf("a $x$ b");
    expect(dollarTransaction(state, 4, 4)).toMatchObject({ userEvent: "select" });
  });

  it.each([
    ["a $|$ b", 1],
    ["a $$|$$ b", 2],
    ["a \\$|$ b", 0],
    ["$x$|$y$", 0],
  ])("empty pair at %j is %i", (doc, size) => {
    const { state, position } = at(doc);
    expect(emptyPairAt(state, position)).toBe(size);
  });
});
