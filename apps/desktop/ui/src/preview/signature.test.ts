import { describe, expect, it } from "vitest";
import { pageSignature, type SignatureInput } from "./signature";

const ops = { setFont: 1, showText: 2, paintImageXObject: 3, paintSolidColorImageMask: 4 };
const fonts: Record<string, Record<string, unknown>> = {
  g_d0_f1: { bbox: [0, 0, 1, 1], fontMatrix: [0.001, 0, 0, 0.001, 0, 0], fallbackName: "serif", bold: false, italic: false, black: false, vertical: false, missingFile: false, data: "ignored" },
  g_d7_f1: { bbox: [0, 0, 1, 1], fontMatrix: [0.001, 0, 0, 0.001, 0, 0], fallbackName: "serif", bold: false, italic: false, black: false, vertical: false, missingFile: false, data: "other" },
};

const input = (prefix: string, extra: Partial<SignatureInput> = {}): SignatureInput => ({
  view: [0, 0, 595, 842],
  rotate: 0,
  userUnit: 1,
  fnArray: [1, 2],
  argsArray: [[`${prefix}f1`, 10], [[{ unicode: "a", fontChar: "a", width: 500 }]]],
  ops,
  font: (name) => fonts[name] ?? null,
  ...extra,
});

describe("page signature", () => {
  it("is the same for the same drawing in two documents", () => {
    expect(pageSignature(input("g_d0_"))).toBe(pageSignature(input("g_d7_")));
  });

  it("differs when the drawing differs", () => {
    const moved = input("g_d0_", { argsArray: [["g_d0_f1", 11], [[{ unicode: "a", fontChar: "a", width: 500 }]]] });
    expect(pageSignature(moved)).not.toBe(pageSignature(input("g_d0_")));
    expect(pageSignature(input("g_d0_", { rotate: 90 }))).not.toBe(pageSignature(input("g_d0_")));
  });

  it.each([[3], [4]])("is null for a page painting an image (operator %i)", (code) => {
    expect(pageSignature(input("g_d0_", { fnArray: [1, code, 2], argsArray: [["g_d0_f1", 10], [], []] }))).toBeNull();
  });

  it("leaves out glyph characters and missing fonts give null entries", () => {
    const signature = pageSignature(input("g_d0_", { font: () => null }))!;
    expect(signature).not.toContain("fontChar");
    expect(signature).toContain('["f1",null]');
  });
});
