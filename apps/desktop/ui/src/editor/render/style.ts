// Reading definition and setup commands by argument shape, TeX lengths as on-screen sizes, and
// the two font-state models of the rendered modes (Blocks mode's with the CSS it yields).
import { fontSizeScale, fontSwitches } from "./vocabulary";

export interface SignaturePart {
  kind: string;
  from: number;
  to: number;
}

export interface SignatureReading {
  end: number;
  parts: SignaturePart[];
  complete: boolean;
}

// Index after the argument that opens at `open` (a `{` or `[`), or -1 when it never closes.
function argumentEnd(text: string, open: number): number {
  const bracket = text[open] === "[";
  let depth = 0;
  for (let i = open + (bracket ? 1 : 0); i < text.length; i++) {
    const c = text[i];
    if (c === "\\") {
      i++;
    } else if (c === "%") {
      const newline = text.indexOf("\n", i);
      if (newline < 0) return -1;
      i = newline - 1;
    } else if (c === "{") {
      depth++;
    } else if (c === "}") {
      depth--;
      if (depth < 0) return -1;
      if (depth === 0 && !bracket) return i + 1;
    } else if (bracket && c === "]" && depth === 0) {
      return i + 1;
    } else if (bracket && c === "\n" && text[i + 1] === "\n") {
      return -1;
    }
  }
  return -1;
}

function skipSpaceAndNewline(text: string, from: number): number {
  let i = from;
  while (text[i] === " " || text[i] === "\t") i++;
  if (text[i] === "\n") {
    i++;
    while (text[i] === " " || text[i] === "\t") i++;
  }
  return i;
}

// `text` starts right after the command name.
export function readSignature(text: string, signature: string): SignatureReading {
  let n = 0;
  const parts: SignaturePart[] = [];
  const stop = (): SignatureReading => ({ end: n, parts, complete: false });
  for (const letter of signature) {
    if (letter === "*") {
      if (text[n] === "*") n++;
      continue;
    }
    if (letter === "p") {
      let i = n;
      while (i < text.length && text[i] !== "{" && text[i] !== "\n" && text[i] !== "%") i++;
      parts.push({ kind: "p", from: n, to: i });
      n = i;
      continue;
    }
    const t = skipSpaceAndNewline(text, n);
    if (letter === "=") {
      if (text[t] === "=") n = t + 1;
      continue;
    }
    if (letter === "O") {
      if (text[t] !== "[") continue;
      const end = argumentEnd(text, t);
      if (end < 0) return stop();
      parts.push({ kind: "O", from: t, to: end });
      n = end;
      continue;
    }
    if (text[t] === "{") {
      const end = argumentEnd(text, t);
      if (end < 0) return stop();
      parts.push({ kind: letter, from: t, to: end });
      n = end;
      continue;
    }
    if (letter === "c" && text[t] === "\\" && t + 1 < text.length) {
      let end = t + 1;
      if (/[A-Za-z@]/.test(text[end]!)) {
        while (end < text.length && /[A-Za-z@]/.test(text[end]!)) end++;
      } else {
        end++;
      }
      parts.push({ kind: "c", from: t, to: end });
      n = end;
      continue;
    }
    return stop();
  }
  return { end: n, parts, complete: true };
}

export const texLengthUnits: ReadonlyMap<string, number> = new Map([
  ["pt", 1],
  ["mm", 2.845],
  ["cm", 28.45],
  ["in", 72.27],
  ["bp", 1.004],
  ["pc", 12],
  ["em", 12],
  ["ex", 5.2],
  ["sp", 1 / 65536],
  ["dd", 1.07],
  ["cc", 12.84],
]);

export const namedDimensions: ReadonlyMap<string, number> = new Map([
  ["baselineskip", 14.5],
  ["normalbaselineskip", 14.5],
  ["textheight", 650],
  ["textwidth", 430],
  ["linewidth", 430],
  ["columnwidth", 430],
  ["hsize", 430],
  ["paperwidth", 430],
]);

export const paragraphBreakEm = 1.2;
export const fillEm = 2;

const unitLength = new RegExp(`^([+-]?(?:\\d+(?:[.,]\\d*)?|[.,]\\d+))\\s*(${[...texLengthUnits.keys()].join("|")})(?![A-Za-z])`);
const namedLength = new RegExp(
  `^([+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+))?\\s*\\\\(${[...namedDimensions.keys()].join("|")})(?![A-Za-z@])`,
);

export function lengthToPoints(text: string): number | null {
  const trimmed = text.trim();
  const unit = unitLength.exec(trimmed);
  if (unit) return Number(unit[1]!.replace(",", ".")) * texLengthUnits.get(unit[2]!)!;
  const named = namedLength.exec(trimmed);
  if (named) return (named[1] === undefined ? 1 : Number(named[1])) * namedDimensions.get(named[2]!)!;
  return null;
}

const round2 = (value: number) => Math.round(value * 100) / 100;

export function verticalSpaceEm(points: number): number {
  if (!(points > 0)) return 0;
  return round2(Math.min(3, Math.max(0.3, (points / 12) * 0.5)));
}

export function horizontalSpaceEm(points: number): number {
  return round2(Math.max(0, points / 12));
}

export interface BlocksStyle {
  size: string | null;
  bold: boolean;
  italic: boolean;
  sans: boolean;
  smallcaps: boolean;
}

export const plainBlocksStyle: BlocksStyle = { size: null, bold: false, italic: false, sans: false, smallcaps: false };

// The old one-word forms reset the other switches, as LaTeX 2.09's did.
const resettingForms: ReadonlySet<string> = new Set(["bf", "it", "sl", "rm", "sf", "tt", "sc", "em"]);

export function applyFontSwitch(style: BlocksStyle, name: string): BlocksStyle {
  if (fontSizeScale.has(name)) return { ...style, size: name };
  const value = fontSwitches.get(name);
  if (!value) return style;
  const next: BlocksStyle =
    resettingForms.has(name) || value === "normal" ? { ...plainBlocksStyle, size: style.size } : { ...style };
  switch (value) {
    case "bold":
      next.bold = true;
      break;
    case "medium":
      next.bold = false;
      break;
    case "italic":
      next.italic = true;
      break;
    case "upright":
      next.italic = false;
      break;
    case "sans":
      next.sans = true;
      break;
    case "serif":
    case "mono":
      next.sans = false;
      break;
    case "smallcaps":
      next.smallcaps = true;
      break;
    case "normal":
      break;
  }
  return next;
}

export function isStyled(style: BlocksStyle): boolean {
  return (
    (style.size !== null && style.size !== "normalsize") || style.bold || style.italic || style.sans || style.smallcaps
  );
}

export function blocksStyleCss(style: BlocksStyle): string {
  const declarations: string[] = [];
  const factor = style.size !== null && style.size !== "normalsize" ? fontSizeScale.get(style.size) : undefined;
  if (factor !== undefined) {
    const size = factor <= 1 ? factor : round2(1 + (factor - 1) * 0.5);
    declarations.push(`font-size: ${size}em`);
    if (factor > 1) declarations.push("letter-spacing: -0.03em", "line-height: 1.3");
  }
  if (style.bold) declarations.push("font-weight: 600");
  if (style.italic) declarations.push("font-style: italic");
  if (style.smallcaps) declarations.push("font-variant: small-caps");
  return declarations.join("; ");
}

export interface VisualFontState {
  size: number | null;
  bold: boolean | null;
  italic: boolean | null;
  family: "serif" | "sans" | "mono" | null;
  caps: boolean | null;
}

export const initialVisualFontState: VisualFontState = { size: null, bold: null, italic: null, family: null, caps: null };

const visualResettingForms: ReadonlySet<string> = new Set(["bf", "it", "rm", "sf", "tt", "sc", "sl"]);

export function applyDeclaration(state: VisualFontState, name: string): VisualFontState {
  const scale = fontSizeScale.get(name);
  if (scale !== undefined) return { ...state, size: scale };
  const value = fontSwitches.get(name);
  if (!value) return state;
  const next: VisualFontState = visualResettingForms.has(name)
    ? { size: state.size, bold: false, italic: false, family: "serif", caps: false }
    : { ...state };
  switch (value) {
    case "bold":
      next.bold = true;
      break;
    case "medium":
      next.bold = false;
      break;
    case "italic":
      next.italic = true;
      break;
    case "upright":
      next.italic = false;
      break;
    case "mono":
    case "sans":
    case "serif":
      next.family = value;
      break;
    case "smallcaps":
      next.caps = true;
      break;
    case "normal":
      next.bold = false;
      next.italic = false;
      next.family = "serif";
      next.caps = false;
      break;
  }
  return next;
}

export function isFontDeclaration(name: string): boolean {
  return fontSizeScale.has(name) || fontSwitches.has(name);
}
