// @vitest-environment node
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";
import { getDocument } from "pdfjs-dist/legacy/build/pdf.mjs";
import { firstFrom, pageMatches, searchPattern, searchStatus, statusText, stepFrom, type Match, type Results } from "./find";
import { pageText, searchText, LINE_HYPHEN, type PageText, type TextItemLike, type TextStyleLike } from "./text";

// Two pages from pdflatex (source beside it): page 1 breaks "co-operate" over a line end and
// writes "co-operate" within a line; page 2 has "cooperate" once.
const fixture = fileURLToPath(new URL("./fixtures/hyphenated.pdf", import.meta.url));
let pages: PageText[] = [];

beforeAll(async () => {
  const doc = await getDocument({ data: new Uint8Array(readFileSync(fixture)), isEvalSupported: false }).promise;
  for (let n = 1; n <= doc.numPages; n++) {
    const page = await doc.getPage(n);
    const content = await page.getTextContent();
    const items = content.items.filter((item) => "str" in item) as TextItemLike[];
    pages.push(pageText(items, content.styles as Record<string, TextStyleLike>, page.getViewport({ scale: 1 }).transform));
  }
  await doc.destroy();
});

const find = (page: PageText, query: string) => pageMatches(page, searchPattern(query)!);

describe("find in a real PDF", () => {
  it("joins a word hyphenated over a line end in the search text", () => {
    expect(pages[0]!.indexed.text).toContain(`teams co${LINE_HYPHEN}operate closely, and they co-operate again`);
  });

  it.each([
    ["cooperate", 1],
    ["co-operate", 2],
    ["CO-OPERATE", 2],
    ["operate", 2],
    ["they  co-operate", 1],
    ["second line", 1],
    ["secondline", 0],
    ["nowhere", 0],
  ])("%j is found %i times on page 1", (query, count) => {
    expect(find(pages[0]!, query)).toHaveLength(count);
  });

  it("covers both parts of the hyphenated word with one rectangle per line", () => {
    const [match] = find(pages[0]!, "cooperate");
    expect(match!.rects).toHaveLength(2);
    const [first, second] = match!.rects;
    // The first part ends its line; the rest starts the next line, further down the page.
    expect(second!.y).toBeGreaterThan(first!.y + 5);
    expect(second!.x).toBeLessThan(first!.x);
    for (const rect of match!.rects) {
      expect(rect.width).toBeGreaterThan(5);
      expect(rect.height).toBeGreaterThan(5);
      expect(rect.y).toBeGreaterThan(0);
      expect(rect.y).toBeLessThan(200);
    }
  });

  it("finds the same with two spaces between words as with one", () => {
    expect(find(pages[0]!, "many  teams")).toEqual(find(pages[0]!, "many teams"));
    expect(find(pages[0]!, "many teams")).toHaveLength(1);
  });

  it("finds the word on the second page too", () => {
    expect(find(pages[1]!, "cooperate")).toHaveLength(1);
  });
});

describe("search text", () => {
  const item = (str: string, hasEOL = false): TextItemLike => ({ str, hasEOL, transform: [10, 0, 0, 10, 0, 0], width: str.length * 5 });

  it.each([
    ["white space runs become one space", [item("a \t b")], "a b"],
    ["a line end adds a space", [item("end", true), item("next")], "end next"],
    ["a hyphen at a line end becomes the marker", [item("co-", true), item("op")], `co${LINE_HYPHEN}op`],
    ["a soft hyphen inside an item is dropped", [item("co\u00ADop")], "coop"],
    ["a final soft hyphen at a line end becomes the marker", [item("co\u00AD", true), item("op")], `co${LINE_HYPHEN}op`],
    ["text is lower-cased", [item("ÄBC")], "äbc"],
    ["an empty item ending a line after a hyphen", [item("co-"), item("", true), item("op")], `co${LINE_HYPHEN}op`],
  ])("%s", (_name, items, text) => {
    expect(searchText(items).text).toBe(text);
  });

  it("maps each character back to its item and offset", () => {
    const indexed = searchText([item("Ab", true), item("cd")]);
    expect(indexed.text).toBe("ab cd");
    expect([...indexed.items]).toEqual([0, 0, 0, 1, 1]);
    expect([...indexed.offsets]).toEqual([0, 1, 2, 0, 1]);
  });

  it("a blank query is no search", () => {
    expect(searchPattern("  \t ")).toBeNull();
  });
});

const match = (y: number): Match => ({ start: 0, rects: [{ x: 0, y, width: 1, height: 1 }] });

describe("search status and stepping", () => {
  const results: Results = [[match(10), match(20)], [], [match(5)]];

  it.each([
    ["counts the pages searched so far", [[match(1)], undefined, [match(1), match(2)]], null, { total: 3, index: null, done: false }],
    ["gives no index while a page before the current match is unsearched", [undefined, [match(1)]], { page: 1, ordinal: 0 }, { total: 1, index: null, done: false }],
    ["numbers the current match over the pages before it", [[match(1)], undefined, [match(1), match(2)]], { page: 2, ordinal: 1 }, { total: 3, index: null, done: false }],
    ["is done when every page is searched", [[match(1)], [], [match(1), match(2)]], { page: 2, ordinal: 1 }, { total: 3, index: 3, done: true }],
  ] as [string, Results, { page: number; ordinal: number } | null, object][])("%s", (_name, list, current, expected) => {
    expect(searchStatus("q", list, 3, current)).toEqual({ query: "q", ...expected });
  });

  it("a document without pages is never done", () => {
    expect(searchStatus("q", [], 0, null).done).toBe(false);
  });

  it.each([
    [{ page: 0, ordinal: 0 }, 1, { page: 0, ordinal: 1 }],
    [{ page: 0, ordinal: 1 }, 1, { page: 2, ordinal: 0 }],
    [{ page: 2, ordinal: 0 }, 1, { page: 0, ordinal: 0 }],
    [{ page: 0, ordinal: 0 }, -1, { page: 2, ordinal: 0 }],
    [{ page: 2, ordinal: 0 }, -1, { page: 0, ordinal: 1 }],
  ] as const)("steps from %j by %i to %j, wrapping past pages without matches", (current, direction, expected) => {
    expect(stepFrom(results, 3, current, direction)).toEqual(expected);
  });

  it("without a current match takes the first at or below the scroll top, or the last above it", () => {
    const top = (page: number, found: Match) => page * 100 + found.rects[0]!.y;
    expect(firstFrom(results, 15, 1, top)).toEqual({ page: 0, ordinal: 1 });
    expect(firstFrom(results, 500, 1, top)).toEqual({ page: 0, ordinal: 0 });
    expect(firstFrom(results, 15, -1, top)).toEqual({ page: 0, ordinal: 0 });
    expect(firstFrom(results, 0, -1, top)).toEqual({ page: 2, ordinal: 0 });
    expect(firstFrom([[], undefined], 0, 1, top)).toBeNull();
  });

  it.each([
    ["", { query: "", total: 0, index: null, done: true }, ""],
    ["abc", { query: "ab", total: 4, index: null, done: false }, ""],
    ["abc", { query: "abc", total: 0, index: null, done: true }, "No matches"],
    ["abc", { query: "abc", total: 0, index: null, done: false }, "Searching..."],
    ["abc", { query: "abc", total: 12, index: null, done: false }, "12+"],
    ["abc", { query: "abc", total: 12, index: 3, done: false }, "3 of 12+"],
    ["abc", { query: "abc", total: 12, index: 3, done: true }, "3 of 12"],
  ] as const)("the field %j with %j reads %j", (field, status, text) => {
    expect(statusText(field, status)).toBe(text);
  });
});
