import { describe, expect, it } from "vitest";
import { pageSignature, type SignatureInput } from "./signature";

const ops = { setFont: 1, showText: 2, paintImageXObject: 3, paintSolidColorImageMask: 4, constructPath: 5 };
const font = { bbox: [0, 0, 1, 1], fontMatrix: [0.001, 0, 0, 0.001, 0, 0], fallbackName: "serif", bold: false, italic: false, black: false, vertical: false, missingFile: false, data: "ignored" };
const fonts: Record<string, Record<string, unknown>> = { g_d0_f1: font, g_d7_f1: { ...font, data: "other" } };
const glyph = (unicode: string, extra: Record<string, unknown> = {}) => ({ unicode, fontChar: unicode, width: 500, isSpace: false, ...extra });

// A line of text and a path, as pdf.js lists them.
const input = (prefix: string, extra: Partial<SignatureInput> = {}): SignatureInput => ({
  view: [0, 0, 595, 842],
  rotate: 0,
  userUnit: 1,
  fnArray: [1, 2, 5],
  argsArray: [[`${prefix}f1`, 10], [[glyph("a"), glyph("b")]], [new Float32Array([0.5, 1, 2]), null]],
  ops,
  font: (name) => fonts[name] ?? null,
  ...extra,
});
const base = pageSignature(input("g_d0_"));

describe("page signature", () => {
  it.each<[string, SignatureInput]>([
    ["the same drawing in another document", input("g_d7_")],
    ["a glyph's converted character", input("g_d0_", { argsArray: [["g_d0_f1", 10], [[glyph("a", { fontChar: "x" }), glyph("b")]], [new Float32Array([0.5, 1, 2]), null]] })],
    ["a font field the drawing doesn't use", input("g_d0_", { font: (name) => (fonts[name] ? { ...fonts[name], data: "changed" } : null) })],
  ])("stays the same across %s", (_, other) => {
    expect(pageSignature(other)).toBe(base);
  });

  it.each<[string, SignatureInput]>([
    ["a moved font size", input("g_d0_", { argsArray: [["g_d0_f1", 11], [[glyph("a"), glyph("b")]], [new Float32Array([0.5, 1, 2]), null]] })],
    ["another letter", input("g_d0_", { argsArray: [["g_d0_f1", 10], [[glyph("a"), glyph("c")]], [new Float32Array([0.5, 1, 2]), null]] })],
    ["a glyph's width", input("g_d0_", { argsArray: [["g_d0_f1", 10], [[glyph("a"), glyph("b", { width: 501 })]], [new Float32Array([0.5, 1, 2]), null]] })],
    ["a path's coordinates", input("g_d0_", { argsArray: [["g_d0_f1", 10], [[glyph("a"), glyph("b")]], [new Float32Array([0.5, 1, 2.25]), null]] })],
    ["a list split elsewhere", input("g_d0_", { argsArray: [["g_d0_f1", 10], [[glyph("a")], glyph("b")], [new Float32Array([0.5, 1, 2]), null]] })],
    ["a number written as text", input("g_d0_", { argsArray: [["g_d0_f1", "10"], [[glyph("a"), glyph("b")]], [new Float32Array([0.5, 1, 2]), null]] })],
    ["a missing font", input("g_d0_", { font: () => null })],
    ["a bold font", input("g_d0_", { font: (name) => (fonts[name] ? { ...fonts[name], bold: true } : null) })],
    ["a rotation", input("g_d0_", { rotate: 90 })],
    ["another operator", input("g_d0_", { fnArray: [1, 2, 2] })],
  ])("changes with %s", (_, other) => {
    expect(pageSignature(other)).not.toBe(base);
  });

  it.each([[3], [4]])("is null for a page painting an image (operator %i)", (code) => {
    expect(pageSignature(input("g_d0_", { fnArray: [1, code, 2], argsArray: [["g_d0_f1", 10], [], []] }))).toBeNull();
  });

  it("stays short for a page of many lines, as each slot keeps it", () => {
    const lines = Array.from({ length: 60 }, (_, i) => [Array.from({ length: 80 }, (_, j) => glyph(String.fromCharCode(97 + ((i + j) % 26))))]);
    const page = input("g_d0_", { fnArray: [1, ...lines.map(() => 2)], argsArray: [["g_d0_f1", 10], ...lines] });
    expect(pageSignature(page)!.length).toBeLessThan(64);
  });
});
