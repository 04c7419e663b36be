// A table cell's LaTeX as display runs, close to how it prints: styles, math, breaks, short
// rules, symbols, colours and project macros; what can't be shown stays as muted source.
import { expandMacros } from "../definitions/expand";
import type { DefinitionsMap } from "../definitions/scan";
import { formatSiunitx, siunitxCommands, type SiunitxOptions } from "../render/siunitx";

export interface RunStyle {
  bold: boolean;
  italic: boolean;
  mono: boolean;
  smallcaps: boolean;
  underline: boolean;
}

export type CellRun =
  | ({ kind: "text"; text: string; muted: boolean } & RunStyle)
  | ({ kind: "math"; latex: string } & RunStyle)
  | { kind: "break" }
  | { kind: "rule"; width: number }
  | { kind: "placeholder"; name: string };

export type MacroLookup = (name: string) => string | null;

let definitions: DefinitionsMap | null = null;

// Runs of cells drawn with the current definitions, by cell text.
const runsCache = new Map<string, CellRun[]>();
const runsCacheLimit = 4000;

export function setCellDefinitions(value: DefinitionsMap | null): void {
  if (value !== definitions) runsCache.clear();
  definitions = value;
}

export function cachedCellRuns(latex: string): CellRun[] {
  let runs = runsCache.get(latex);
  if (!runs) {
    runs = renderCellRuns(latex, cellMacroLookup);
    runsCache.set(latex, runs);
    if (runsCache.size > runsCacheLimit) runsCache.delete(runsCache.keys().next().value!);
  }
  return runs;
}

export function cellMacroLookup(name: string): string | null {
  const definition = definitions?.get(name);
  if (!definition || definition.arity !== 0) return null;
  return expandMacros(definition.body, definitions!);
}

const plainStyle: RunStyle = { bold: false, italic: false, mono: false, smallcaps: false, underline: false };

const symbols: Record<string, string> = {
  "%": "%", "&": "&", $: "$", "#": "#", _: "_", "{": "{", "}": "}",
  ",": "\u2009", ";": " ", ":": " ", " ": " ", "-": "", "@": "", "/": "",
  ldots: "...", dots: "...", textbackslash: "\\", textasciitilde: "~", textasciicircum: "^", textbar: "|",
  textless: "<", textgreater: ">", textdegree: "°", textregistered: "®", copyright: "©", texttrademark: "™",
  S: "§", P: "¶", pounds: "£", euro: "€", quad: "\u2003", qquad: "\u2003\u2003", enspace: "\u2002",
  thinspace: "\u2009", checkmark: "✓", times: "×",
};

const textCommands: Record<string, Partial<RunStyle> | null> = {
  textbf: { bold: true }, textit: { italic: true }, textsl: { italic: true }, emph: { italic: true },
  texttt: { mono: true }, textsc: { smallcaps: true }, underline: { underline: true }, uline: { underline: true },
  textup: { italic: false }, textmd: { bold: false },
  textnormal: { bold: false, italic: false, mono: false, smallcaps: false },
  textrm: null, textsf: null, text: null, mbox: null, hbox: null, textcolor: null,
};

const declarations: Record<string, Partial<RunStyle> | null> = {
  bfseries: { bold: true }, bf: { bold: true }, itshape: { italic: true }, it: { italic: true }, slshape: { italic: true },
  em: { italic: true }, ttfamily: { mono: true }, tt: { mono: true }, scshape: { smallcaps: true }, sc: { smallcaps: true },
  normalfont: { bold: false, italic: false, mono: false, smallcaps: false }, mdseries: { bold: false }, upshape: { italic: false },
  rmfamily: null, sffamily: null,
};

const skipped: Record<string, string> = {
  cellcolor: "om", rowcolor: "om", vspace: "m", hspace: "m", label: "m", phantom: "m", hphantom: "m", vphantom: "m", raisebox: "m",
};

const ignored = new Set([
  "tiny", "scriptsize", "footnotesize", "small", "normalsize", "large", "Large", "LARGE", "huge", "Huge", "centering",
  "raggedright", "raggedleft", "arraybackslash", "strut", "hfill", "hss", "noindent", "relax", "selectfont", "null", "bigstrut",
]);

const ruleUnits: Record<string, number> = { cm: 2.845, mm: 0.2845, pt: 0.1, em: 1, in: 7.227 };

function matchingBrace(text: string, open: number, limit: number): number {
  let depth = 0;
  for (let i = open; i < limit; i++) {
    if (text[i] === "\\") i++;
    else if (text[i] === "{") depth++;
    else if (text[i] === "}" && --depth === 0) return i;
  }
  return -1;
}

function skipWhite(text: string, i: number): number {
  while (i < text.length && /\s/.test(text[i]!)) i++;
  return i;
}

interface Arg {
  inner: string;
  from: number;
  end: number;
}

function groupArg(text: string, i: number, limit: number): Arg | null {
  const start = skipWhite(text, i);
  if (text[start] !== "{") return null;
  const close = matchingBrace(text, start, limit);
  return close < 0 ? null : { inner: text.slice(start + 1, close), from: start + 1, end: close + 1 };
}

function optionArg(text: string, i: number): Arg | null {
  const start = skipWhite(text, i);
  if (text[start] !== "[") return null;
  const close = text.indexOf("]", start);
  return close < 0 ? null : { inner: text.slice(start + 1, close), from: start + 1, end: close + 1 };
}

function findMathEnd(text: string, from: number, closer: string, limit: number): number {
  for (let i = from; i < limit; i++) {
    if (text[i] === "\\" && closer !== "\\)") {
      i++;
      continue;
    }
    if (text.startsWith(closer, i)) return i;
    if (text[i] === "\\") i++;
  }
  return -1;
}

export function renderCellRuns(latex: string, lookup: MacroLookup = () => null, units?: SiunitxOptions): CellRun[] {
  const runs: CellRun[] = [];
  let budget = 64;
  const pushText = (text: string, style: RunStyle, muted = false) => {
    if (!text) return;
    const last = runs[runs.length - 1];
    if (last && last.kind === "text" && last.muted === muted && sameStyle(last, style)) last.text += text;
    else runs.push({ kind: "text", text, muted, ...style });
  };
  const walk = (text: string, from: number, limit: number, inherited: RunStyle): void => {
    const style = { ...inherited };
    let i = from;
    while (i < limit) {
      const c = text[i]!;
      if (c === "$") {
        const display = text[i + 1] === "$";
        const open = display ? 2 : 1;
        const end = findMathEnd(text, i + open, display ? "$$" : "$", limit);
        if (end < 0) {
          pushText(text.slice(i, limit), style, true);
          return;
        }
        runs.push({ kind: "math", latex: text.slice(i + open, end), ...style });
        i = end + open;
      } else if (c === "{") {
        const close = matchingBrace(text, i, limit);
        const end = close < 0 ? limit : close;
        walk(text, i + 1, end, style);
        i = close < 0 ? limit : close + 1;
      } else if (c === "}") i++;
      else if (c === "~") {
        pushText("\u00a0", style);
        i++;
      } else if (c !== "\\") {
        let j = i;
        while (j < limit && !"$\\{}~".includes(text[j]!)) j++;
        pushText(text.slice(i, j).replace(/\s+/g, " "), style);
        i = j;
      } else i = command(text, i, limit, style);
    }
  };
  const command = (text: string, i: number, limit: number, style: RunStyle): number => {
    if (text[i + 1] === "(") {
      const end = text.indexOf("\\)", i + 2);
      if (end < 0 || end >= limit) {
        pushText(text.slice(i, limit), style, true);
        return limit;
      }
      runs.push({ kind: "math", latex: text.slice(i + 2, end), ...style });
      return end + 2;
    }
    const word = /^\\([A-Za-z@]+)/.exec(text.slice(i, limit));
    if (!word) {
      const ch = text[i + 1] ?? "";
      if (ch === "\\") {
        runs.push({ kind: "break" });
        const option = text[i + 2] === "[" ? optionArg(text, i + 2) : null;
        return option ? option.end : i + 2;
      }
      if (ch in symbols) pushText(symbols[ch]!, style);
      else pushText(text.slice(i, i + 2), style, true);
      return i + 2;
    }
    const name = word[1]!;
    const after = skipWhite(text, i + word[0].length);
    if (name === "newline" || name === "linebreak" || name === "tabularnewline") {
      runs.push({ kind: "break" });
      return after;
    }
    if (name in symbols && /^[A-Za-z]+$/.test(name)) {
      pushText(symbols[name]!, style);
      return after;
    }
    if (name in textCommands) {
      let j = after;
      if (name === "textcolor") {
        const model = optionArg(text, j);
        if (model) j = model.end;
        const colour = groupArg(text, j, limit);
        if (!colour) {
          pushText(`\\${name}`, style, true);
          return after;
        }
        j = colour.end;
      }
      const arg = groupArg(text, j, limit);
      if (!arg) {
        pushText(`\\${name}`, style, true);
        return after;
      }
      walk(text, arg.from, arg.end - 1, { ...style, ...(textCommands[name] ?? {}) });
      return arg.end;
    }
    if (name === "color") {
      let j = after;
      const model = optionArg(text, j);
      if (model) j = model.end;
      const colour = groupArg(text, j, limit);
      return colour ? colour.end : after;
    }
    if (name in declarations) {
      Object.assign(style, declarations[name] ?? {});
      return after;
    }
    if (name === "makecell" || name === "shortstack" || name === "thead" || name === "parbox" || name === "minipage") {
      let j = after;
      if (name === "makecell" || name === "thead" || name === "minipage") {
        const option = optionArg(text, j);
        if (option) j = option.end;
      }
      if (name === "parbox" || name === "minipage") {
        const width = groupArg(text, j, limit);
        if (width) j = width.end;
      }
      const arg = groupArg(text, j, limit);
      if (!arg) {
        pushText(`\\${name}`, style, true);
        return after;
      }
      walk(text, arg.from, arg.end - 1, style);
      return arg.end;
    }
    if (name in skipped) {
      let j = after;
      for (const shape of skipped[name]!) {
        const arg = shape === "o" ? optionArg(text, j) : groupArg(text, j, limit);
        if (arg) j = arg.end;
      }
      return j;
    }
    if (siunitxCommands.has(name)) {
      let j = after;
      const option = optionArg(text, j);
      if (option) j = option.end;
      const args: string[] = [];
      for (let k = 0; k < siunitxCommands.get(name)!; k++) {
        const arg = groupArg(text, j, limit);
        if (!arg) break;
        args.push(arg.inner.trim());
        j = arg.end;
      }
      const formatted = args.length === siunitxCommands.get(name) ? formatSiunitx(name, args, units) : null;
      if (formatted !== null) {
        pushText(formatted, style);
        return j;
      }
      return muted(text, i, limit, style);
    }
    if (name === "ifcase" || name === "ifnum") {
      const end = conditional(text, i, limit, style);
      if (end !== null) return end;
    }
    if (name === "rule") {
      let j = after;
      const option = optionArg(text, j);
      if (option) j = option.end;
      const w = groupArg(text, j, limit);
      const h = w ? groupArg(text, w.end, limit) : null;
      if (w && h) {
        const width = /^\s*(\d*\.?\d+)\s*(cm|mm|pt|em|in)\s*$/.exec(w.inner);
        const height = /^\s*(\d*\.?\d+)\s*(cm|mm|pt|em|in|ex|bp)\s*$/.exec(h.inner);
        const thin = height && ((height[2] === "mm" && Number(height[1]) <= 1) || (height[2] === "pt" && Number(height[1]) <= 3) || (height[2] === "cm" && Number(height[1]) <= 0.1));
        if (width && thin) runs.push({ kind: "rule", width: Math.round(Number(width[1]) * ruleUnits[width[2]!]! * 10) / 10 });
        return h.end;
      }
    }
    if (ignored.has(name)) return after;
    if (budget > 0) {
      const body = lookup(name);
      if (body !== null) {
        budget--;
        if (body.trim() === "") runs.push({ kind: "placeholder", name });
        else walk(body, 0, body.length, style);
        return after;
      }
    }
    return muted(text, i, limit, style);
  };
  // Anything unknown: the command and up to four arguments as written.
  const muted = (text: string, i: number, limit: number, style: RunStyle): number => {
    const word = /^\\([A-Za-z@]+|.)/.exec(text.slice(i, limit))!;
    let j = i + word[0].length;
    for (let k = 0; k < 4; k++) {
      const start = skipWhite(text, j);
      const arg = text[start] === "[" ? optionArg(text, start) : groupArg(text, start, limit);
      if (!arg) break;
      j = arg.end;
    }
    pushText(text.slice(i, j), style, true);
    return j;
  };
  const conditional = (text: string, i: number, limit: number, style: RunStyle): number | null => {
    const rest = text.slice(i, limit);
    const caseMatch = /^\\ifcase\s*\\([A-Za-z@]+)/.exec(rest);
    const numMatch = /^\\ifnum\s*\\([A-Za-z@]+)\s*([=<>])\s*(-?\d+)/.exec(rest);
    const head = caseMatch ?? numMatch;
    if (!head) return null;
    const branches: string[] = [""];
    let elseBranch: string | null = null;
    let level = 0;
    let j = head[0].length;
    let end = -1;
    const append = (s: string) => {
      if (elseBranch !== null) elseBranch += s;
      else branches[branches.length - 1] += s;
    };
    while (j < rest.length) {
      const w = /^\\([A-Za-z@]+)/.exec(rest.slice(j));
      if (!w) {
        const step = rest[j] === "\\" ? 2 : 1;
        append(rest.slice(j, j + step));
        j += step;
        continue;
      }
      const n = w[1]!;
      if (level === 0 && n === "fi") {
        end = j + w[0].length;
        break;
      }
      if (level === 0 && n === "or") branches.push("");
      else if (level === 0 && n === "else") elseBranch = "";
      else {
        if (n.startsWith("if") && n !== "ifthenelse") level++;
        else if (n === "fi") level--;
        append(w[0]);
      }
      j += w[0].length;
    }
    if (end < 0) return null;
    const value = lookup(head[1]!);
    let shown: string[];
    if (value !== null && /^\s*-?\d+\s*$/.test(value)) {
      const v = Number(value);
      if (caseMatch) shown = [branches[v] ?? elseBranch ?? ""];
      else {
        const n = Number(numMatch![3]);
        const holds = numMatch![2] === "=" ? v === n : numMatch![2] === "<" ? v < n : v > n;
        shown = [holds ? branches[0]! : elseBranch ?? ""];
      }
      walk(shown[0]!.trim(), 0, shown[0]!.trim().length, style);
    } else {
      shown = [...branches, ...(elseBranch !== null ? [elseBranch] : [])].map((b) => b.trim()).filter(Boolean);
      shown.forEach((branch, k) => {
        if (k > 0) pushText(" / ", style, true);
        walk(branch, 0, branch.length, style);
      });
    }
    return i + end;
  };
  walk(latex, 0, latex.length, plainStyle);
  const texts = runs.filter((run) => run.kind === "text") as Extract<CellRun, { kind: "text" }>[];
  if (texts.length > 0) {
    if (runs[0]!.kind === "text") texts[0]!.text = texts[0]!.text.replace(/^\s+/, "");
    const last = runs[runs.length - 1]!;
    if (last.kind === "text") last.text = last.text.replace(/\s+$/, "");
  }
  return runs.filter((run) => run.kind !== "text" || run.text !== "");
}

function sameStyle(a: RunStyle, b: RunStyle): boolean {
  return a.bold === b.bold && a.italic === b.italic && a.mono === b.mono && a.smallcaps === b.smallcaps && a.underline === b.underline;
}

const namedColours: Record<string, string> = {
  red: "#e53935", green: "#2e9d4f", blue: "#2f6fd6", cyan: "#18a8c9", magenta: "#c2378d", yellow: "#e8c12e",
  orange: "#ef8a23", violet: "#7c4fd1", purple: "#8c3fb0", brown: "#8a5a35", pink: "#e56b9b", olive: "#7d7f2a",
  teal: "#1e8f86", lime: "#9ccb3b", gray: "#8a8a8a", lightgray: "#bfbfbf", darkgray: "#404040", black: "#000000", white: "#ffffff",
};

export function cellColor(value: string, model: string | null): string | null {
  const v = value.trim();
  if (model !== null) {
    const numbers = v.split(/\s*,\s*/).map(Number);
    const scaled = (n: number) => Math.round(n * 255);
    switch (model.trim()) {
      case "gray":
        return numbers.length === 1 && numbers.every((n) => Number.isFinite(n)) ? `rgb(${scaled(numbers[0]!)} ${scaled(numbers[0]!)} ${scaled(numbers[0]!)})` : null;
      case "rgb":
        return numbers.length === 3 && numbers.every((n) => Number.isFinite(n)) ? `rgb(${numbers.map(scaled).join(" ")})` : null;
      case "RGB":
        return numbers.length === 3 && numbers.every((n) => Number.isFinite(n)) ? `rgb(${numbers.join(" ")})` : null;
      case "HTML":
        return /^[0-9a-f]{6}$/i.test(v) ? `#${v}` : null;
      default:
        return null;
    }
  }
  const match = /^([a-z]+)(?:!(\d{1,3})(?:!([a-z]+))?)?$/i.exec(v);
  if (!match) return null;
  const base = namedColours[match[1]!.toLowerCase()];
  if (!base) return null;
  if (match[2] === undefined) return base;
  const other = match[3] !== undefined ? namedColours[match[3].toLowerCase()] : "#ffffff";
  if (!other) return null;
  return `color-mix(in srgb, ${base} ${Math.min(100, Number(match[2]))}%, ${other})`;
}

// The tint of a cell: its own \cellcolor, else its row's \rowcolor.
const cellColorCommand = /\\cellcolor(?:\[([^\]]*)\])?\{([^{}]*)\}/;
const rowColorCommand = /\\rowcolor(?:\[([^\]]*)\])?\{([^{}]*)\}/;

export function cellTint(content: string, rowPrefix: string): string | null {
  if (!content.includes("\\cellcolor") && !rowPrefix) return null;
  const own = cellColorCommand.exec(content) ?? rowColorCommand.exec(rowPrefix);
  return own ? cellColor(own[2]!, own[1] ?? null) : null;
}
