import { describe, expect, it } from "vitest";
import { insertionCaret } from "../core/text";
import { pushRecent, readRecent, recentLimit, recentSymbols, searchSymbols, storeRecent, symbolGroups, symbols } from "./symbols";

const find = (command: string) => symbols.find((symbol) => symbol.command === command)!;

describe("the symbols table", () => {
  it("holds 228 distinct rows in ten groups, 37 of them with their own insertion text", () => {
    expect(symbols).toHaveLength(228);
    expect(new Set(symbols.map((symbol) => symbol.command)).size).toBe(228);
    expect(symbolGroups).toHaveLength(10);
    expect(symbols.filter((symbol) => symbol.insert !== symbol.command || symbol.command.startsWith("\\mathbb"))).toHaveLength(37);
  });

  it.each([
    ["\\alpha", null, "\\alpha", "\\alpha"],
    ["\\varkappa", "amssymb", "\\varkappa", "\\varkappa"],
    ["\\coloneqq", "mathtools", "\\coloneqq", "\\coloneqq"],
    ["\\mathbb{R}", "amssymb", "\\mathbb{R}", "\\mathbb{R}"],
    ["\\hat{x}", null, "\\hat{}", "\\hat{x}"],
    ["\\langle x \\rangle", null, "\\langle  \\rangle", "\\langle x \\rangle"],
    ["^{\\circ}", null, "^{\\circ}", "90^{\\circ}"],
    ["\\quad", null, "\\quad", "a\\quad b"],
    ["\\text{if}", "amsmath", "\\text{}", "\\text{if}"],
  ])("%s: package %s, inserts %j, previews %j", (command, pkg, insert, preview) => {
    expect(find(command)).toMatchObject({ package: pkg, insert, preview });
  });
});

describe("the caret after inserting a symbol", () => {
  it.each([
    ["\\hat{x}", "\\hat{", "}"],
    ["\\frac{a}{b}", "\\frac{", "}{}"],
    ["\\lvert x \\rvert", "\\lvert ", " \\rvert"],
    ["\\alpha", "\\alpha", ""],
    ["^{\\circ}", "^{\\circ}", ""],
  ])("%s leaves the caret between %j and %j", (command, before, after) => {
    const insert = find(command).insert;
    const caret = insertionCaret(insert);
    expect([insert.slice(0, caret), insert.slice(caret)]).toEqual([before, after]);
  });
});

describe("searchSymbols", () => {
  it("puts the exact command first, then shorter names", () => {
    const found = searchSymbols("leq").map((symbol) => symbol.command);
    expect(found.slice(0, 2)).toEqual(["\\leq", "\\leqslant"]);
  });

  it("keeps only symbols that hold every word, in command or name", () => {
    const found = searchSymbols("arrow right");
    expect(found.length).toBeGreaterThan(5);
    for (const symbol of found) expect(`${symbol.command} ${symbol.name}`.toLowerCase()).toMatch(/(?=.*arrow)(?=.*right)/);
    expect(found.map((symbol) => symbol.command)).toContain("\\to");
    expect(found.map((symbol) => symbol.command)).not.toContain("\\gets");
  });

  it("answers the whole list for a blank query and nothing for a word no row has", () => {
    expect(searchSymbols("   ")).toBe(symbols);
    expect(searchSymbols("zzz")).toEqual([]);
  });
});

describe("recent symbols", () => {
  it("drops the oldest at the 25th distinct symbol and moves a repeated one to the front", () => {
    let recent: string[] = [];
    for (const symbol of symbols.slice(0, recentLimit + 1)) recent = pushRecent(recent, symbol.command);
    expect(recent).toHaveLength(24);
    expect(recent[0]).toBe(symbols[24]!.command);
    expect(recent).not.toContain(symbols[0]!.command);
    recent = pushRecent(recent, symbols[10]!.command);
    expect(recent[0]).toBe(symbols[10]!.command);
    expect(recent.filter((command) => command === symbols[10]!.command)).toHaveLength(1);
  });

  it.each([
    ["not json", []],
    ['{"a":1}', []],
    ['["\\\\alpha", 3, null, "\\\\gone"]', ["\\alpha", "\\gone"]],
  ])("reads %j as %j and shows only rows still in the table", (stored, expected) => {
    const recent = readRecent({ getItem: () => stored });
    expect(recent).toEqual(expected);
    expect(recentSymbols(recent).map((symbol) => symbol.command)).toEqual(expected.filter((command) => command !== "\\gone"));
  });

  it("ignores a storage that refuses to write", () => {
    expect(() => storeRecent(["\\alpha"], { setItem: () => { throw new Error("full"); } })).not.toThrow();
  });
});
