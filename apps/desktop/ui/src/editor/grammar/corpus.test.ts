import { describe, expect, it } from "vitest";
import { latexParser } from "./language";

const corpus = import.meta.glob<string>("./fixtures/*.tex", {
  query: "?raw",
  import: "default",
  eager: true,
});

function errorsIn(text: string): string[] {
  const found: string[] = [];
  latexParser.parse(text).iterate({
    enter(node) {
      if (node.type.isError) {
        const line = text.slice(0, node.from).split("\n").length;
        found.push(`line ${line}: ${JSON.stringify(text.slice(node.from, node.from + 30))}`);
      }
    },
  });
  return found;
}

function count(text: string, name: string): number {
  let n = 0;
  latexParser.parse(text).iterate({
    enter(node) {
      if (node.name === name) n++;
    },
  });
  return n;
}

describe("LaTeX grammar on real documents", () => {
  it.each(Object.entries(corpus))("parses %s without error nodes", (_file, text) => {
    expect(errorsIn(text)).toEqual([]);
  });

  it("takes each listing and verbatim body as one token", () => {
    const text = corpus["./fixtures/listings.tex"]!;
    expect(count(text, "VerbatimEnvironment")).toBe(5);
    expect(count(text, "VerbCommand")).toBe(4);
  });
});
