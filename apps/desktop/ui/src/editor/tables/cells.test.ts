import { describe, expect, it } from "vitest";
import { formatSiunitx } from "../render/siunitx";
import { cellColor, cellTint, renderCellRuns, type CellRun } from "./cells";

const plain = { bold: false, italic: false, mono: false, smallcaps: false, underline: false };
const text = (t: string, extra: Partial<typeof plain & { muted: boolean }> = {}): CellRun => ({ kind: "text", text: t, muted: false, ...plain, ...extra });

describe("renderCellRuns", () => {
  const macros: Record<string, string> = { lang: "1", empty: "", self: "\\self x", unit: "m" };
  const lookup = (name: string) => macros[name] ?? null;

  it.each<[string, CellRun[]]>([
    ["\\textbf{Total}", [text("Total", { bold: true })]],
    ["{\\bfseries a} b", [text("a", { bold: true }), text(" b")]],
    ["$x^2$ m", [{ kind: "math", latex: "x^2", ...plain }, text(" m")]],
    ["a\\\\b", [text("a"), { kind: "break" }, text("b")]],
    ["a\\\\[2pt]b", [text("a"), { kind: "break" }, text("b")]],
    ["50\\% \\& \\ldots~x", [text("50% & ...\u00a0x")]],
    ["\\cellcolor{blue!20}x", [text("x")]],
    ["\\empty", [{ kind: "placeholder", name: "empty" }]],
    ["\\foo", [text("\\foo", { muted: true })]],
    ["\\ifnum\\lang=1 A\\else B\\fi", [text("A")]],
    ["\\ifnum\\other=1 A\\else B\\fi", [text("A"), text(" / ", { muted: true }), text("B")]],
    ["\\rule{2cm}{0.4pt}", [{ kind: "rule", width: 5.7 }]],
    ["\\rule{2cm}{1cm}", []],
    ["\\frob[a]{b}{c} d", [text("\\frob[a]{b}{c}", { muted: true }), text(" d")]],
    ["\\textbf", [text("\\textbf", { muted: true })]],
    ["\\SI{3}{\\metre}", [text(formatSiunitx("SI", ["3", "\\metre"])!)]],
    ["$open", [text("$open", { muted: true })]],
  ])("renders %j", (latex, runs) => {
    expect(renderCellRuns(latex, lookup)).toEqual(runs);
  });

  it("stops a self-referring macro after its budget", () => {
    const runs = renderCellRuns("\\self", lookup);
    expect(runs).toEqual([text("\\self", { muted: true }), text(" " + "x".repeat(64))]);
  });
});

describe("colours", () => {
  it.each([
    ["blue!20", null, "color-mix(in srgb, #2f6fd6 20%, #ffffff)"],
    ["red!150!black", null, "color-mix(in srgb, #e53935 100%, #000000)"],
    ["Teal", null, "#1e8f86"],
    ["blue!20!nope", null, null],
    ["FFEE00", "HTML", "#FFEE00"],
    ["1,0,0", "rgb", "rgb(255 0 0)"],
    ["0.5", "gray", "rgb(128 128 128)"],
    ["10,20,30", "RGB", "rgb(10 20 30)"],
    ["x", "cmyk", null],
  ])("reads %s in %s", (value, model, css) => {
    expect(cellColor(value, model)).toBe(css);
  });

  it("tints by the cell's colour, else the row's", () => {
    expect(cellTint("\\cellcolor[HTML]{FFEE00} x", "\\rowcolor{red}")).toBe("#FFEE00");
    expect(cellTint("x", "\\rowcolor{red}")).toBe("#e53935");
    expect(cellTint("x", "")).toBeNull();
  });
});
