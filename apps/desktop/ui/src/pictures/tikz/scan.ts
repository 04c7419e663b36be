// Scanning helpers over a TikZ environment's text; every scan stops at a given end offset.

export function skipSpace(text: string, at: number, end: number): number {
  while (at < end) {
    const c = text[at]!;
    if (c === "%") {
      while (at < end && text[at] !== "\n") at++;
    } else if (c === " " || c === "\t" || c === "\n" || c === "\r") at++;
    else break;
  }
  return at;
}

const partners: Record<string, string> = { "{": "}", "[": "]", "(": ")" };

// The offset of the partner closing the bracket at `open`, or -1.
export function findClose(text: string, open: number, end: number): number {
  const opening = text[open]!;
  const closing = partners[opening];
  if (!closing) return -1;
  let depth = 0;
  for (let i = open; i < end; i++) {
    const c = text[i]!;
    if (c === "\\") i++;
    else if (c === "%") {
      while (i < end && text[i] !== "\n") i++;
    } else if (c === "{" && opening !== "{") {
      const inner = findClose(text, i, end);
      if (inner < 0) return -1;
      i = inner;
    } else if (c === opening) depth++;
    else if (c === closing && --depth === 0) return i;
  }
  return -1;
}

// The ";" that ends a statement at brace and bracket depth 0, or -1.
export function findSemicolon(text: string, at: number, end: number): number {
  let braces = 0;
  let brackets = 0;
  for (let i = at; i < end; i++) {
    const c = text[i]!;
    if (c === "\\") i++;
    else if (c === "%") {
      while (i < end && text[i] !== "\n") i++;
    } else if (c === "{") braces++;
    else if (c === "}") braces--;
    else if (c === "[") brackets++;
    else if (c === "]") brackets--;
    else if (c === ";" && braces <= 0 && brackets <= 0) return i;
  }
  return -1;
}

export interface Item {
  text: string;
  from: number;
  to: number;
}

// Option items split at commas outside braces, trimmed, empty ones left out; offsets are
// relative to `base`.
export function splitOptions(options: string, base = 0): Item[] {
  const items: Item[] = [];
  let depth = 0;
  let start = 0;
  const push = (end: number) => {
    const raw = options.slice(start, end);
    const lead = raw.length - raw.trimStart().length;
    const text = raw.trim();
    if (text) items.push({ text, from: base + start + lead, to: base + start + lead + text.length });
  };
  for (let i = 0; i < options.length; i++) {
    const c = options[i]!;
    if (c === "{") depth++;
    else if (c === "}") depth--;
    else if (c === "," && depth === 0) {
      push(i);
      start = i + 1;
    }
  }
  push(options.length);
  return items;
}

export function lineStarts(text: string): number[] {
  const starts = [0];
  for (let i = 0; i < text.length; i++) if (text[i] === "\n") starts.push(i + 1);
  return starts;
}

export function lineOf(starts: readonly number[], offset: number): number {
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (starts[middle]! <= offset) low = middle;
    else high = middle - 1;
  }
  return low + 1;
}
