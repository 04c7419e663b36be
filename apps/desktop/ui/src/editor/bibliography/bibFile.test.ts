import { describe, expect, it } from "vitest";
import {
  bibDisplayNames,
  bibDisplayValue,
  bracesBalance,
  entryProblem,
  splitBibFile,
  suggestBibKey,
  typeLabel,
  uniqueBibKey,
  writeBibEntry,
  type BibEntryItem,
  type BibItem,
} from "./bibFile";
import { appendEntry, minimalChange, removalChange } from "./edits";

const shape = (items: BibItem[]) => items.map((item) => (item.kind === "entry" ? `entry ${item.key}` : `${item.broken ? "broken" : "raw"} ${item.text}`));

describe("splitBibFile", () => {
  it("keeps exact offsets of entries and raw pieces", () => {
    const text = "% notes\n\n@string{jp = {J. Phys.}}\n@article{a,\n  title = {T},\n}\n  tail  ";
    const items = splitBibFile(text);
    expect(shape(items)).toEqual(["raw % notes", "raw @string{jp = {J. Phys.}}", "entry a", "raw tail"]);
    for (const item of items) if (item.kind === "raw") expect(text.slice(item.from, item.to)).toBe(item.text);
    const entry = items[2] as BibEntryItem;
    expect(text.slice(entry.from, entry.to)).toBe("@article{a,\n  title = {T},\n}");
  });

  it.each([
    ["a quoted string joined by # to a bare word is one bare field", '@misc{m, title = "The " # jan}', "entry m"],
    ["parentheses instead of braces", "@book(b, year = 2000)", "entry b"],
    ["a } at depth zero inside parentheses", "@book(b, title = x})", "broken @book(b, title = x})"],
    ["a key alone", "@misc{lonely}", "entry lonely"],
    ["a missing comma between fields", "@misc{m, a = {1} b = {2}}", "broken @misc{m, a = {1} b = {2}}"],
  ])("%s", (_name, text, first) => {
    expect(shape(splitBibFile(text))[0]).toBe(first);
  });

  it("reads a concatenation as the whole expression and writes it back unchanged", () => {
    const [entry] = splitBibFile('@misc{m,\n  title = "The " # jan,\n}') as BibEntryItem[];
    expect(entry!.fields).toEqual([{ name: "title", value: '"The " # jan', delimiter: "" }]);
    expect(writeBibEntry(entry!)).toBe('@misc{m,\n  title = "The " # jan,\n}');
  });

  it("ends an unclosed entry before the next line starting with @, and reads the one after", () => {
    const text = "@article{a, title = {T\n\n@book{b, title = {B}}\n";
    expect(shape(splitBibFile(text))).toEqual(["broken @article{a, title = {T", "entry b"]);
  });

  it("leaves an entry commented out at the line start in a comment card", () => {
    expect(shape(splitBibFile("%@book{x, title={X}}\n@book{y, title={Y}}"))).toEqual(["raw %@book{x, title={X}}", "entry y"]);
    expect(shape(splitBibFile("  % @book{x}"))).toEqual(["raw % @book{x}"]);
  });
});

describe("writeBibEntry", () => {
  it.each<[string, BibEntryItem["fields"], string]>([
    [
      "pads names so the equals signs line up",
      [
        { name: "author", value: "Doe, J.", delimiter: "{" },
        { name: "title", value: "T", delimiter: "{" },
      ],
      "@book{k,\n  author = {Doe, J.},\n  title  = {T},\n}",
    ],
    ["a bare number stays bare", [{ name: "year", value: "2020", delimiter: "" }], "@book{k,\n  year = 2020,\n}"],
    ["a bare value with a blank goes in braces", [{ name: "month", value: "June 2020", delimiter: "" }], "@book{k,\n  month = {June 2020},\n}"],
    ["a quoted value with a quote at depth zero goes in braces", [{ name: "note", value: 'say "hi', delimiter: '"' }], '@book{k,\n  note = {say "hi},\n}'],
    ["a quoted value keeps its quotes", [{ name: "note", value: 'a {"} b', delimiter: '"' }], '@book{k,\n  note = "a {"} b",\n}'],
    ["no fields", [], "@book{k,\n}"],
  ])("%s", (_name, fields, text) => {
    expect(writeBibEntry({ type: "book", key: "k", fields })).toBe(text);
  });
});

describe("keys and checks", () => {
  it("makes keys unique with letters, then numbers", () => {
    const keys = new Set(["reference"]);
    expect(uniqueBibKey("reference", new Set())).toBe("reference");
    expect(uniqueBibKey("reference", keys)).toBe("referencea");
    for (let c = 97; c <= 122; c++) keys.add(`reference${String.fromCharCode(c)}`);
    expect(uniqueBibKey("reference", keys)).toBe("reference-2");
  });

  it.each([
    ["M{\\\"u}ller, Hans", "2021", "muller2021"],
    ["Hans Müller and Eva Roe", "ca. 2021", "muller2021"],
    ["", "2021", null],
    ["Doe", "n.d.", null],
    ["{\\\"{}}", "2020", null],
  ])("suggestBibKey(%s, %s)", (author, year, key) => {
    expect(suggestBibKey(author, year)).toBe(key);
  });

  it.each([
    ["a", true],
    ["{a}", true],
    ["{a", false],
    ["a}{", false],
    // Escaped braces count too: `{a \{ b}` would otherwise be written and swallow the file.
    ["{a \\{ b}", false],
    ["\\{a\\}", true],
  ])("bracesBalance(%s) is %s", (value, balanced) => {
    expect(bracesBalance(value)).toBe(balanced);
  });

  it("finds key and field problems", () => {
    const field = { name: "title", value: "ok", delimiter: "{" as const };
    expect(entryProblem({ type: "misc", key: "a b", fields: [field] })).toBe("key");
    expect(entryProblem({ type: "misc", key: "ab", fields: [{ ...field, value: "a \\{ b" }] })).toBe("field");
    expect(entryProblem({ type: "misc", key: "ab", fields: [{ ...field, name: "2x" }] })).toBe("field");
    expect(entryProblem({ type: "misc", key: "ab", fields: [field] })).toBe(null);
  });
});

describe("display", () => {
  it.each([
    ["Doe, Jane and Roe, R.", "Jane Doe and R. Roe"],
    ["Doe, Jr., John", "John Doe, Jr."],
    ["A One and B Two and C Three", "A One, B Two and C Three"],
    ["Doe, Jane AND others", "Jane Doe et al."],
    ["{Barnes and Noble}", "Barnes and Noble"],
  ])("bibDisplayNames(%s)", (value, shown) => {
    expect(bibDisplayNames(value)).toBe(shown);
  });

  it.each([
    ["pages", "10 -- 20", "10–20"],
    ["url", " https://x.org/a\\_b\\%20 ", "https://x.org/a_b%20"],
    ["title", "The {B}ig \\emph{One}", "The Big One"],
  ])("bibDisplayValue(%s, %s)", (name, value, shown) => {
    expect(bibDisplayValue(name, value)).toBe(shown);
  });

  it.each([
    ["article", "Journal article"],
    ["Conference", "Conference paper"],
    ["WEIRDTYPE", "Weirdtype"],
  ])("typeLabel(%s)", (type, label) => {
    expect(typeLabel(type)).toBe(label);
  });
});

describe("card edits", () => {
  it.each([
    ["abcdef", "abXYef", { from: 2, to: 4, insert: "XY" }],
    ["aaa", "aaaa", { from: 3, to: 3, insert: "a" }],
    ["abc", "", { from: 0, to: 3, insert: "" }],
  ])("minimalChange(%s, %s)", (before, after, change) => {
    expect(minimalChange(before, after)).toEqual(change);
    const c = minimalChange(before, after)!;
    expect(before.slice(0, c.from) + c.insert + before.slice(c.to)).toBe(after);
  });

  const apply = (text: string, c: { from: number; to: number; insert: string }) => text.slice(0, c.from) + c.insert + text.slice(c.to);

  it.each([
    ["", "@a{x,\n}\n"],
    ["@b{y,\n}\n\n  ", "@b{y,\n}\n\n@a{x,\n}\n"],
  ])("appendEntry to %j", (text, result) => {
    const { change, from, to } = appendEntry(text, "@a{x,\n}");
    const next = apply(text, change);
    expect(next).toBe(result);
    expect(next.slice(from, to)).toBe("@a{x,\n}");
  });

  it.each([
    ["an entry in the middle loses the blank after it", "@a{1}\n\n@b{2}\n\n@c{3}\n", "@b{2}", "@a{1}\n\n@c{3}\n"],
    ["the last entry takes the blank line before it", "@a{1}\n\n@b{2}\n", "@b{2}", "@a{1}\n"],
    ["the only entry leaves nothing", "@b{2}\n", "@b{2}", ""],
  ])("removalChange: %s", (_name, text, piece, result) => {
    const from = text.indexOf(piece);
    expect(apply(text, removalChange(text, from, from + piece.length))).toBe(result);
  });
});
