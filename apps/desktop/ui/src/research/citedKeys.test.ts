import { expect, it } from "vitest";
import { collectCitedKeys } from "./citedKeys";

it.each([
  ["every key of a multi-key citation, in order", ["\\cite{b, a}\\citep[see][p. 2]{c}\\nocite{a,d}"], ["b", "a", "c", "d"]],
  ["commented-out lines don't count, an escaped percent isn't a comment", ["% \\cite{x}\n50\\% \\textcite{y}"], ["y"]],
  ["commands without cite in their name don't count", ["\\ref{r}\\parencite*{p}"], ["p"]],
  ["the first text's order comes first", ["\\cite{b}", "\\cite{a,b}"], ["b", "a"]],
])("collectCitedKeys: %s", (_name, texts, keys) => {
  expect([...collectCitedKeys(texts)]).toEqual(keys);
});
