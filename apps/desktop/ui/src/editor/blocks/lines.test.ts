import { describe, expect, it } from "vitest";
import { lineEndAt, lineStartAt, strippedLine, stripLineComment, trimmedSlice, wordAt } from "./lines";

// The character loops stand in for the engine's searches, edge positions included.
describe("line and word reads", () => {
  const texts = ["", "\n", "\n\nab\n", "one\ntwo", "x\r\ny\n", "\\begin{a}\n\\end", " \t\\%a % b\u00a0", "\\\\%x\u2028 "];
  it.each(texts)("line starts and ends in %j are the ones indexOf and lastIndexOf give", (text) => {
    for (let pos = -2; pos <= text.length + 2; pos++) {
      const end = text.indexOf("\n", pos);
      expect([lineStartAt(text, pos), lineEndAt(text, pos)], `at ${pos}`).toEqual([
        text.lastIndexOf("\n", pos - 1) + 1,
        end < 0 ? text.length : end,
      ]);
    }
  });

  it.each(texts)("words in %j are found where startsWith finds them", (text) => {
    for (const word of ["\\begin", "\\end", "\n", "b", ""]) {
      for (let pos = -2; pos <= text.length + 2; pos++) {
        expect(wordAt(text, pos, word), `${JSON.stringify(word)} at ${pos}`).toBe(text.startsWith(word, pos));
      }
    }
  });

  it.each(texts)("pieces of %j trim and lose their comment as slice, trim and stripLineComment do", (text) => {
    for (let from = 0; from <= text.length; from++) {
      for (let to = from; to <= text.length; to++) {
        expect(trimmedSlice(text, from, to), `${from}-${to}`).toBe(text.slice(from, to).trim());
        expect(strippedLine(text, from, to), `${from}-${to}`).toBe(stripLineComment(text.slice(from, to)));
      }
    }
  });
});
