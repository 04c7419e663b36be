// Where the bodies of macro and environment definitions lie: a `\chapter*{#1}` or `\title{#1}`
// written there is a template for later calls, never part of the document's structure.

// From an opening brace at `start`, the offset after its matching closing brace.
function braceEnd(text: string, start: number): number {
  let depth = 0;
  for (let i = start; i < text.length; i++) {
    const ch = text[i];
    if (ch === "\\") {
      i++;
      continue;
    }
    if (ch === "{") depth++;
    else if (ch === "}" && --depth === 0) return i + 1;
  }
  return text.length;
}

// From an opening bracket at `start`, the offset after its closing bracket; a bracket inside
// braces (`[{a]b}]`) doesn't close it.
function bracketEnd(text: string, start: number): number {
  for (let i = start + 1; i < text.length; i++) {
    const ch = text[i];
    if (ch === "\\") i++;
    else if (ch === "{") i = braceEnd(text, i) - 1;
    else if (ch === "]") return i + 1;
  }
  return -1;
}

const definition =
  /\\(newcommand|renewcommand|providecommand|DeclareRobustCommand|newenvironment|renewenvironment|(?:New|Renew|Provide|Declare)Document(?:Command|Environment)|def|gdef|edef|xdef)(?![A-Za-z@])\*?/g;

// The braced bodies of the definitions in `text` (comments already blanked), as [from, to)
// ranges, in order.
export function definitionBodies(text: string): [number, number][] {
  const bodies: [number, number][] = [];
  const pattern = new RegExp(definition);
  for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
    const kind = match[1] as string;
    let i = match.index + match[0].length;
    const skipSpace = () => {
      while (i < text.length && /\s/.test(text[i] as string)) i++;
    };
    skipSpace();
    const xparse = kind.includes("Document");
    if (kind.endsWith("def")) {
      // \def\name<parameter text>{body}
      while (i < text.length && text[i] !== "{") i++;
    } else {
      if (text[i] === "{") i = braceEnd(text, i);
      else if (text[i] === "\\") {
        i++;
        while (i < text.length && /[A-Za-z@]/.test(text[i] as string)) i++;
      }
      skipSpace();
      if (xparse && text[i] === "{") {
        // The argument specification.
        i = braceEnd(text, i);
      }
      while (!xparse && text[i] === "[") {
        const close = bracketEnd(text, i);
        if (close < 0) break;
        i = close;
        skipSpace();
      }
    }
    const count = kind.endsWith("nvironment") ? 2 : 1;
    for (let n = 0; n < count; n++) {
      skipSpace();
      if (text[i] !== "{") break;
      const end = braceEnd(text, i);
      bodies.push([i, end]);
      i = end;
    }
    pattern.lastIndex = Math.max(pattern.lastIndex, i);
  }
  return bodies;
}

// Whether `offset` lies inside one of `bodies` (sorted by start).
export function insideBodies(bodies: readonly [number, number][], offset: number): boolean {
  for (const [from, to] of bodies) {
    if (from >= offset) return false;
    if (offset < to) return true;
  }
  return false;
}
