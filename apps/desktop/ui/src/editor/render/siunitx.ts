// siunitx quantities as typeset text: numbers with digit groups and exponents, units from their
// macros, angles, ranges, lists and products; and the same inside math as \text{...}.
import { readSignature } from "./style";

const nnbsp = "\u202f";
const times = `${nnbsp}\u00d7${nnbsp}`;

export const unitNames: ReadonlyMap<string, string> = new Map([
  ["metre", "m"],
  ["meter", "m"],
  ["second", "s"],
  ["gram", "g"],
  ["kilogram", "kg"],
  ["ampere", "A"],
  ["kelvin", "K"],
  ["mole", "mol"],
  ["candela", "cd"],
  ["celsius", "\u00b0C"],
  ["degreeCelsius", "\u00b0C"],
  ["hertz", "Hz"],
  ["newton", "N"],
  ["pascal", "Pa"],
  ["joule", "J"],
  ["watt", "W"],
  ["coulomb", "C"],
  ["volt", "V"],
  ["farad", "F"],
  ["ohm", "\u03a9"],
  ["siemens", "S"],
  ["weber", "Wb"],
  ["tesla", "T"],
  ["henry", "H"],
  ["lumen", "lm"],
  ["lux", "lx"],
  ["becquerel", "Bq"],
  ["gray", "Gy"],
  ["sievert", "Sv"],
  ["katal", "kat"],
  ["radian", "rad"],
  ["steradian", "sr"],
  ["minute", "min"],
  ["hour", "h"],
  ["day", "d"],
  ["degree", "\u00b0"],
  ["arcminute", "\u2032"],
  ["arcsecond", "\u2033"],
  ["hectare", "ha"],
  ["litre", "L"],
  ["liter", "L"],
  ["tonne", "t"],
  ["electronvolt", "eV"],
  ["dalton", "Da"],
  ["astronomicalunit", "au"],
  ["bel", "B"],
  ["decibel", "dB"],
  ["neper", "Np"],
  ["percent", "%"],
  ["bar", "bar"],
  ["angstrom", "\u00c5"],
  ["byte", "B"],
  ["bit", "bit"],
  ...[
    "m", "s", "g", "kg", "mg", "km", "cm", "mm", "nm", "ms", "ns", "Hz", "kHz", "MHz", "GHz", "N", "kN", "J",
    "kJ", "W", "kW", "MW", "V", "kV", "mV", "A", "mA", "K", "mol", "L", "mL", "Pa", "kPa", "hPa", "MPa", "GPa",
    "C", "F", "eV", "keV", "MeV",
  ].map((name) => [name, name] as [string, string]),
  ["um", "\u00b5m"],
  ["us", "\u00b5s"],
  ["uA", "\u00b5A"],
]);

export const unitPrefixes: ReadonlyMap<string, string> = new Map([
  ["quecto", "q"],
  ["ronto", "r"],
  ["yocto", "y"],
  ["zepto", "z"],
  ["atto", "a"],
  ["femto", "f"],
  ["pico", "p"],
  ["nano", "n"],
  ["micro", "\u00b5"],
  ["milli", "m"],
  ["centi", "c"],
  ["deci", "d"],
  ["deca", "da"],
  ["deka", "da"],
  ["hecto", "h"],
  ["kilo", "k"],
  ["mega", "M"],
  ["giga", "G"],
  ["tera", "T"],
  ["peta", "P"],
  ["exa", "E"],
  ["zetta", "Z"],
  ["yotta", "Y"],
  ["kibi", "Ki"],
  ["mebi", "Mi"],
  ["gibi", "Gi"],
  ["tebi", "Ti"],
]);

const superscriptCharacters: ReadonlyMap<string, string> = new Map([
  ..."\u2070\u00b9\u00b2\u00b3\u2074\u2075\u2076\u2077\u2078\u2079".split("").map((c, digit) => [String(digit), c] as [string, string]),
  ["-", "\u207b"],
  ["+", "\u207a"],
  [".", "\u22c5"],
]);

function superscript(text: string): string {
  const chars = [...text];
  if (chars.every((c) => superscriptCharacters.has(c))) return chars.map((c) => superscriptCharacters.get(c)).join("");
  return `^${text}`;
}

export const siunitxCommands: ReadonlyMap<string, number> = new Map([
  ["SI", 2],
  ["qty", 2],
  ["si", 1],
  ["unit", 1],
  ["num", 1],
  ["ang", 1],
  ["SIrange", 3],
  ["qtyrange", 3],
  ["numrange", 2],
  ["SIlist", 2],
  ["qtylist", 2],
  ["numlist", 1],
  ["qtyproduct", 2],
  ["numproduct", 1],
]);

export interface SiunitxOptions {
  decimal: string;
}

export const defaultSiunitxOptions: SiunitxOptions = { decimal: "." };

function groupDigits(digits: string, fromLeft: boolean): string {
  if (digits.length < 5) return digits;
  const groups: string[] = [];
  if (fromLeft) {
    for (let i = 0; i < digits.length; i += 3) groups.push(digits.slice(i, i + 3));
  } else {
    for (let i = digits.length; i > 0; i -= 3) groups.unshift(digits.slice(Math.max(0, i - 3), i));
  }
  return groups.join(nnbsp);
}

function plainNumber(text: string, options: SiunitxOptions): string {
  const match = /^([+-]?)(\d*)(?:[.,](\d*))?$/.exec(text);
  if (!match || (match[2] === "" && match[3] === undefined)) return text;
  const sign = match[1] === "-" ? "\u2212" : match[1]!;
  const integer = groupDigits(match[2] || "0", false);
  const fraction = match[3] === undefined ? "" : options.decimal + groupDigits(match[3], true);
  return sign + integer + fraction;
}

function numberWithExponent(text: string, options: SiunitxOptions): string {
  const match = /^(.*?)[eEdD]([+-]?\d+)$/.exec(text);
  if (!match) return plainNumber(text, options);
  const power = `10${superscript(match[2]!.replace(/^\+/, ""))}`;
  return match[1] ? plainNumber(match[1], options) + times + power : power;
}

export function formatNumber(text: string, options: SiunitxOptions = defaultSiunitxOptions): string {
  const cleaned = text
    .replace(/\\pm(?![A-Za-z@])|\+-/g, "\u00b1")
    .replace(/\\(?:times|cdot)(?![A-Za-z@])/g, "x")
    .replace(/\\[,;: ]/g, "")
    .replace(/[{}~\s]/g, "");
  return cleaned
    .split("\u00b1")
    .map((piece) =>
      piece
        .split("x")
        .map((factor) => numberWithExponent(factor, options))
        .join(times),
    )
    .join(`${nnbsp}\u00b1${nnbsp}`);
}

function unitWithoutMacros(text: string): string {
  return text
    .replace(/\^\{([-+.\d]+)\}|\^([-+.\d]+)/g, (_whole, braced?: string, bare?: string) => superscript(braced ?? bare!))
    .replace(/\\mu(?![A-Za-z@])/g, "\u00b5")
    .replace(/\\(?:Omega|ohm)(?![A-Za-z@])/g, "\u03a9")
    .replace(/\\percent(?![A-Za-z@])|\\%/g, "%")
    .replace(/[~.]/g, nnbsp)
    .replace(/[{}\\]/g, "")
    .trim();
}

interface Factor {
  symbol: string;
  power: string | null;
  below: boolean;
}

// Brace argument at or after `from` (blanks skipped): its text and the index after it.
function braceArgument(text: string, from: number): { text: string; end: number } | null {
  let i = from;
  while (text[i] === " " || text[i] === "\t") i++;
  if (text[i] !== "{") return null;
  let depth = 0;
  for (let j = i; j < text.length; j++) {
    const c = text[j];
    if (c === "\\") j++;
    else if (c === "{") depth++;
    else if (c === "}" && --depth === 0) return { text: text.slice(i + 1, j), end: j + 1 };
  }
  return null;
}

export function formatUnit(text: string): string {
  const source = text.trim();
  if (!source.includes("\\")) return unitWithoutMacros(source);
  const factors: Factor[] = [];
  let prefix = "";
  let power: string | null = null;
  let below = false;
  const last = () => factors[factors.length - 1];
  let i = 0;
  while (i < source.length) {
    if (source[i] !== "\\") {
      let end = source.indexOf("\\", i);
      if (end < 0) end = source.length;
      const result = unitWithoutMacros(source.slice(i, end));
      i = end;
      if (result === "" || result === nnbsp) continue;
      if (result.startsWith("/")) {
        below = true;
        const rest = result.slice(1).trim();
        if (rest) {
          factors.push({ symbol: rest, power: null, below: true });
          below = false;
        }
      } else {
        factors.push({ symbol: result, power: null, below });
      }
      continue;
    }
    let end = i + 1;
    while (end < source.length && /[A-Za-z]/.test(source[end]!)) end++;
    if (end === i + 1) end = Math.min(source.length, i + 2);
    const name = source.slice(i + 1, end);
    i = end;
    const argument = () => {
      const read = braceArgument(source, i);
      if (read) i = read.end;
      return read?.text ?? null;
    };
    switch (name) {
      case "per":
        below = true;
        break;
      case "square":
      case "cubic":
        power = name === "square" ? "2" : "3";
        break;
      case "squared":
      case "cubed": {
        const factor = last();
        if (factor) factor.power = name === "squared" ? "2" : "3";
        break;
      }
      case "tothe": {
        const value = argument();
        const factor = last();
        if (value !== null && factor) factor.power = value.trim();
        break;
      }
      case "raiseto": {
        const value = argument();
        if (value !== null) power = value.trim();
        break;
      }
      case "of": {
        const value = argument();
        const factor = last();
        if (value !== null && factor) factor.symbol += `\u2009${value.trim()}`;
        break;
      }
      case "frac": {
        const upper = argument();
        const lower = argument();
        if (upper !== null) factors.push({ symbol: formatUnit(upper), power: null, below });
        if (lower !== null) factors.push({ symbol: formatUnit(lower), power: null, below: true });
        below = false;
        break;
      }
      default: {
        const prefixSymbol = unitPrefixes.get(name);
        if (prefixSymbol !== undefined) {
          prefix += prefixSymbol;
          break;
        }
        factors.push({ symbol: prefix + (unitNames.get(name) ?? name), power, below });
        prefix = "";
        power = null;
        below = false;
      }
    }
  }
  const written = (factor: Factor, negative: boolean) => {
    if (negative) return factor.symbol + superscript(factor.power ? `-${factor.power}` : "-1");
    return factor.symbol + (factor.power && factor.power !== "1" ? superscript(factor.power) : "");
  };
  const upper = factors.filter((factor) => !factor.below);
  const lower = factors.filter((factor) => factor.below);
  if (lower.length === 0) return upper.map((factor) => written(factor, false)).join(nnbsp);
  if (upper.length === 0) return lower.map((factor) => written(factor, true)).join(nnbsp);
  const denominator = lower.map((factor) => written(factor, false)).join(nnbsp);
  return `${upper.map((factor) => written(factor, false)).join(nnbsp)}/${lower.length > 1 ? `(${denominator})` : denominator}`;
}

export function formatQuantity(number: string, unit: string, options: SiunitxOptions = defaultSiunitxOptions): string {
  const value = formatNumber(number, options);
  if (unit.trim() === "") return value;
  const symbol = formatUnit(unit);
  if (symbol === "\u00b0" || symbol === "\u2032" || symbol === "\u2033") return value + symbol;
  if (value.includes("\u00b1")) return `(${value})${nnbsp}${symbol}`;
  return value + nnbsp + symbol;
}

function formatAngle(text: string, options: SiunitxOptions): string {
  const pieces = text.split(";").map((piece) => piece.trim());
  if (pieces.length === 1) return `${formatNumber(pieces[0]!, options)}\u00b0`;
  const marks = ["\u00b0", "\u2032", "\u2033"];
  return pieces
    .map((piece, index) => (piece === "" || index >= marks.length ? "" : formatNumber(piece, options) + marks[index]))
    .join("");
}

function list(items: readonly string[]): string {
  if (items.length <= 2) return items.join(" and ");
  return `${items.slice(0, -1).join(", ")} and ${items[items.length - 1]}`;
}

function product(text: string, options: SiunitxOptions): string {
  return text
    .split("x")
    .map((factor) => formatNumber(factor, options))
    .join(times);
}

export function formatSiunitx(
  command: string,
  args: readonly string[],
  options: SiunitxOptions = defaultSiunitxOptions,
): string | null {
  const [a1 = "", a2 = "", a3 = ""] = args;
  switch (command) {
    case "num":
      return formatNumber(a1, options);
    case "si":
    case "unit":
      return formatUnit(a1);
    case "SI":
    case "qty":
      return formatQuantity(a1, a2, options);
    case "ang":
      return formatAngle(a1, options);
    case "numrange":
      return `${formatNumber(a1, options)}\u2013${formatNumber(a2, options)}`;
    case "SIrange":
    case "qtyrange": {
      const unit = formatUnit(a3);
      const range = `${formatNumber(a1, options)}\u2013${formatNumber(a2, options)}`;
      return unit === "" ? range : range + nnbsp + unit;
    }
    case "numlist":
      return list(a1.split(";").map((item) => formatNumber(item, options)));
    case "SIlist":
    case "qtylist":
      return list(a1.split(";").map((item) => formatQuantity(item, a2, options)));
    case "numproduct":
      return product(a1, options);
    case "qtyproduct":
      return product(a1, options) + nnbsp + formatUnit(a2);
    default:
      return null;
  }
}

export function siunitxOptions(documentText: string): SiunitxOptions {
  const setup = /\\sisetup\s*\{((?:[^{}]|\{[^{}]*\})*)\}/.exec(documentText);
  if (setup) {
    const marker = /output-decimal-marker\s*=\s*\{?\s*([.,])\s*\}?/.exec(setup[1]!);
    if (marker) return { decimal: marker[1]! };
    if (/locale\s*=\s*\{?\s*(?:DE|FR|ZA)\b/.test(setup[1]!)) return { decimal: "," };
  }
  return { decimal: "." };
}

const mathCommands = /\\(SI|qty|si|unit|num|ang|SIrange|qtyrange|numrange)(?![A-Za-z@])/g;

export function siunitxInMath(latex: string, options: SiunitxOptions = defaultSiunitxOptions): string {
  if (!latex.includes("\\")) return latex;
  let out = "";
  let copied = 0;
  for (const match of latex.matchAll(mathCommands)) {
    if (match.index < copied) continue;
    const name = match[1]!;
    const after = match.index + match[0].length;
    const reading = readSignature(latex.slice(after), `O${"g".repeat(siunitxCommands.get(name)!)}`);
    if (!reading.complete) continue;
    const args = reading.parts
      .filter((part) => part.kind === "g")
      .map((part) => latex.slice(after + part.from + 1, after + part.to - 1));
    const formatted = formatSiunitx(name, args, options);
    if (formatted === null) continue;
    out += `${latex.slice(copied, match.index)}\\text{${formatted.replace(/[{}\\]/g, "")}}`;
    copied = after + reading.end;
  }
  return out + latex.slice(copied);
}
