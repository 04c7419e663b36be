// Small LaTeX scanners for the layout writer. They work on a copy of the text whose comments
// are blanked out, so positions in it are positions in the original.

// The text with every comment replaced by blanks; newlines and lengths stay.
export function maskComments(text: string): string {
  let out = "";
  let from = 0;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === "\\") i++;
    else if (ch === "%") {
      let end = text.indexOf("\n", i);
      if (end < 0) end = text.length;
      out += text.slice(from, i) + " ".repeat(end - i);
      from = end;
      i = end - 1;
    }
  }
  return out + text.slice(from);
}

export function bodyStart(code: string): number {
  return code.indexOf("\\begin{document}");
}

export interface CommandUse {
  start: number;
  end: number;
  // The brace group's inside, from the original text.
  argument: string;
  argumentStart: number;
}

// A backslash that is itself escaped ("\\title") starts no command.
function escaped(code: string, at: number): boolean {
  let count = 0;
  for (let i = at - 1; i >= 0 && code[i] === "\\"; i--) count++;
  return count % 2 === 1;
}

function matchBrace(code: string, open: number): number {
  let depth = 0;
  for (let i = open; i < code.length; i++) {
    const ch = code[i];
    if (ch === "\\") i++;
    else if (ch === "{") depth++;
    else if (ch === "}" && --depth === 0) return i;
  }
  return -1;
}

// Every use of \name with its argument, in order, within [from, to).
export function commandUses(text: string, code: string, name: string, from = 0, to = code.length, needsArgument = true): CommandUse[] {
  const uses: CommandUse[] = [];
  const pattern = new RegExp(`\\\\${name.replace(/[*@]/g, "\\$&")}(?![A-Za-z@])`, "g");
  pattern.lastIndex = from;
  for (let match = pattern.exec(code); match && match.index < to; match = pattern.exec(code)) {
    if (escaped(code, match.index)) continue;
    let i = match.index + match[0].length;
    if (code[i] === "*") i++;
    const skipBlank = () => {
      while (i < code.length && /\s/.test(code[i]!)) i++;
    };
    skipBlank();
    if (code[i] === "[") {
      const close = code.indexOf("]", i);
      if (close < 0) continue;
      i = close + 1;
      skipBlank();
    }
    if (code[i] !== "{") {
      if (!needsArgument) uses.push({ start: match.index, end: i, argument: "", argumentStart: i });
      continue;
    }
    const close = matchBrace(code, i);
    if (close < 0 || close >= to) continue;
    uses.push({ start: match.index, end: close + 1, argument: text.slice(i + 1, close), argumentStart: i + 1 });
    pattern.lastIndex = close + 1;
  }
  return uses;
}

// A command with an optional bracket group and no argument (\maketitle, \printbibliography[..]).
export function bareCommandUses(code: string, name: string, from = 0, to = code.length): { start: number; end: number }[] {
  const uses: { start: number; end: number }[] = [];
  const pattern = new RegExp(`\\\\${name}(?![A-Za-z@])(\\s*\\[[^\\]]*\\])?`, "g");
  pattern.lastIndex = from;
  for (let match = pattern.exec(code); match && match.index < to; match = pattern.exec(code))
    if (!escaped(code, match.index)) uses.push({ start: match.index, end: match.index + match[0].length });
  return uses;
}

// The packages that \usepackage and \RequirePackage load in a preamble.
export function loadedPackages(text: string, code = maskComments(text)): string[] {
  const names: string[] = [];
  for (const command of ["usepackage", "RequirePackage"])
    for (const use of commandUses(text, code, command))
      for (const name of maskComments(use.argument).split(",")) if (name.trim()) names.push(name.trim());
  return names;
}

// Splits at a separator command or character that lies outside braces.
export function splitOutsideBraces(text: string, separator: RegExp): string[] {
  const parts: string[] = [];
  let depth = 0;
  let from = 0;
  const sticky = new RegExp(separator.source, "y");
  for (let i = 0; i < text.length; ) {
    const ch = text[i];
    if (depth === 0) {
      sticky.lastIndex = i;
      const match = sticky.exec(text);
      if (match && match[0].length > 0) {
        parts.push(text.slice(from, i));
        i += match[0].length;
        from = i;
        continue;
      }
    }
    if (ch === "\\") i += 2;
    else {
      if (ch === "{") depth++;
      else if (ch === "}") depth = Math.max(0, depth - 1);
      i++;
    }
  }
  parts.push(text.slice(from));
  return parts;
}
