import { describe, expect, it } from "vitest";
import { formatSiunitx, siunitxInMath, siunitxOptions, unitNames, unitPrefixes } from "./siunitx";

// Written with "_" for the narrow no-break space, so the tables stay readable.
const shown = (text: string | null) => text?.replaceAll("\u202f", "_") ?? null;
const comma = { decimal: "," };

describe("formatSiunitx", () => {
  it.each([
    ["num", ["12345"], "12_345"],
    ["num", ["1234"], "1234"],
    ["num", ["12345.678901"], "12_345.678_901"],
    ["num", ["-0.5"], "\u22120.5"],
    ["num", ["+2"], "+2"],
    ["num", [",5"], "0.5"],
    ["num", ["6.022e23"], "6.022_×_10²³"],
    ["num", ["e-3"], "10⁻³"],
    ["num", ["1e+3"], "1_×_10³"],
    ["num", ["1e1.5"], "1e1.5"],
    ["num", ["3 \\pm 0.2"], "3_±_0.2"],
    ["num", ["1+-0.1"], "1_±_0.1"],
    ["num", ["2\\times3"], "2_×_3"],
    ["num", ["abc"], "abc"],
    ["num", ["1\\,000\\,000"], "1_000_000"],
    ["si", ["\\kilo\\gram\\metre\\per\\second\\squared"], "kg_m/s²"],
    ["si", ["\\per\\second"], "s⁻¹"],
    ["si", ["\\joule\\per\\mole\\per\\kelvin"], "J/(mol_K)"],
    ["si", ["\\per\\square\\metre\\per\\second"], "m⁻²_s⁻¹"],
    ["unit", ["\\micro\\metre"], "µm"],
    ["unit", ["\\metre\\tothe{4}"], "m⁴"],
    ["unit", ["\\raiseto{3}\\metre"], "m³"],
    ["unit", ["\\cubic\\centi\\metre"], "cm³"],
    ["unit", ["\\gram\\of{H2O}"], "g\u2009H2O"],
    ["unit", ["\\frac{\\metre}{\\second}"], "m/s"],
    ["unit", ["\\ohm"], "Ω"],
    ["unit", ["\\furlong"], "furlong"],
    ["unit", ["m.s^{-1}"], "m_s⁻¹"],
    ["unit", ["km/h"], "km/h"],
    ["unit", ["\\kilo\\metre/\\hour"], "km/h"],
    ["qty", ["1.5e3", "\\kilo\\metre\\per\\second"], "1.5_×_10³_km/s"],
    ["qty", ["3\\pm0.2", "\\metre"], "(3_±_0.2)_m"],
    ["qty", ["90", "\\degree"], "90°"],
    ["qty", ["5", ""], "5"],
    ["SI", ["10", "\\percent"], "10_%"],
    ["ang", ["12;30;"], "12°30′"],
    ["ang", ["45"], "45°"],
    ["ang", ["1;2;3"], "1°2′3″"],
    ["numrange", ["1", "5"], "1–5"],
    ["qtyrange", ["1", "5", "\\metre"], "1–5_m"],
    ["SIrange", ["1", "5", ""], "1–5"],
    ["numlist", ["1;2;3"], "1, 2 and 3"],
    ["numlist", ["1;2"], "1 and 2"],
    ["qtylist", ["1;2", "\\metre"], "1_m and 2_m"],
    ["numproduct", ["2x3x4"], "2_×_3_×_4"],
    ["qtyproduct", ["2x3", "\\metre"], "2_×_3_m"],
    ["emph", ["x"], null],
  ])("\\%s%j gives %j", (command, args, text) => {
    expect(shown(formatSiunitx(command, args))).toBe(text);
  });

  it("writes the document's decimal marker", () => {
    expect(formatSiunitx("num", [",5"], comma)).toBe("0,5");
    expect(formatSiunitx("num", ["0.5"], comma)).toBe("0,5");
  });

  it("knows every unit and prefix name", () => {
    expect(unitNames.size).toBe(97);
    expect(unitPrefixes.size).toBe(27);
  });
});

describe("siunitxOptions", () => {
  it.each([
    ["\\sisetup{locale = DE}", ","],
    ["\\sisetup{locale=FR, per-mode=symbol}", ","],
    ["\\sisetup{output-decimal-marker = {,}}", ","],
    ["\\sisetup{locale = DE, output-decimal-marker = .}", "."],
    ["\\sisetup{locale = UK}", "."],
    ["\\sisetup{group-separator={\\,}, locale=ZA}", ","],
    ["no setup", "."],
  ])("%j uses %j", (text, decimal) => {
    expect(siunitxOptions(text).decimal).toBe(decimal);
  });
});

describe("siunitxInMath", () => {
  it.each([
    ["v = \\qty{3}{\\metre\\per\\second}", "v = \\text{3_m/s}"],
    ["\\num[group-digits=false]{12345} + \\num{2}", "\\text{12_345} + \\text{2}"],
    ["\\numeral{3} \\num{1", "\\numeral{3} \\num{1"],
    ["x^2", "x^2"],
    ["\\si{\\kilo\\gram}\\SIrange{1}{2}{\\metre}", "\\text{kg}\\text{1–2_m}"],
  ])("%j becomes %j", (latex, expected) => {
    expect(shown(siunitxInMath(latex))).toBe(expected);
  });
});
