import { describe, expect, it } from "vitest";
import { latexSupport } from "../grammar/language";
import { algorithmKeywordRanges, mathEnvironmentRanges } from "./view";
import { parsedState } from "../testing";

const marked = (find: typeof mathEnvironmentRanges, doc: string) => {
  const state = parsedState({ doc, extensions: latexSupport() });
  return find(state, [{ from: 0, to: doc.length }]).map(({ from, to }) => doc.slice(from, to));
};

describe("math-environment marks", () => {
  it.each([
    ["a starred align body", "\\begin{align*}a&=b\\end{align*}", ["a&=b"]],
    ["an empty equation gets nothing", "\\begin{equation}\\end{equation}", []],
    ["a dmath body", "x\\begin{dmath}y\\end{dmath}", ["y"]],
    ["an environment nested in a list", "\\begin{itemize}\\item \\begin{gather}g\\end{gather}\\end{itemize}", ["g"]],
    ["the body once, not the environments inside it", "\\begin{equation}\\begin{aligned}x\\end{aligned}\\end{equation}",
      ["\\begin{aligned}x\\end{aligned}"]],
    ["no mark without an end", "\\begin{equation}x", []],
    ["no mark for other environments", "\\begin{center}x\\end{center}", []],
  ])("marks %s", (_name, doc, expected) => {
    expect(marked(mathEnvironmentRanges, doc)).toEqual(expected);
  });
});

describe("algorithm-keyword marks", () => {
  it.each([
    ["keywords inside algorithmic", "\\begin{algorithmic}\\State x \\If{y} \\foo \\EndIf\\end{algorithmic}",
      ["\\State", "\\If", "\\EndIf"]],
    ["nothing outside algorithmic", "\\State x \\begin{algorithmic}\\end{algorithmic} \\Return", []],
    ["algorithmic nested in algorithm", "\\begin{algorithm}\\begin{algorithmic}\\Require n\\end{algorithmic}\\end{algorithm}",
      ["\\Require"]],
  ])("marks %s", (_name, doc, expected) => {
    expect(marked(algorithmKeywordRanges, doc)).toEqual(expected);
  });
});
