// Reading the head of a code listing: `\begin{lstlisting}[options]` or `\begin{minted}[options]{lang}`.

export interface TextSpan {
  from: number;
  to: number;
  text: string;
}

export interface OptionEntry {
  key: string;
  value: string | null;
  from: number;
  to: number;
}

export interface ListingHead {
  env: "lstlisting" | "minted";
  options: TextSpan | null;
  entries: OptionEntry[];
  language: string | null;
  caption: string | null;
  label: string | null;
  numbers: boolean;
  headEnd: number;
}

// Splits a key=value list at commas outside braces.
export function parseOptionList(text: string, base = 0): OptionEntry[] {
  const entries: OptionEntry[] = [];
  let depth = 0;
  let start = 0;
  const push = (end: number) => {
    const piece = text.slice(start, end);
    const lead = piece.length - piece.trimStart().length;
    const trimmed = piece.trim();
    if (trimmed) {
      const equals = trimmed.indexOf("=");
      entries.push({
        key: (equals < 0 ? trimmed : trimmed.slice(0, equals)).trim(),
        value: equals < 0 ? null : trimmed.slice(equals + 1).trim(),
        from: base + start + lead,
        to: base + start + lead + trimmed.length,
      });
    }
  };
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "{") depth++;
    else if (c === "}") depth = Math.max(0, depth - 1);
    else if (c === "," && depth === 0) {
      push(i);
      start = i + 1;
    }
  }
  push(text.length);
  return entries;
}

function unbrace(value: string | null): string | null {
  if (value === null) return null;
  const trimmed = value.trim();
  if (trimmed.startsWith("{") && trimmed.endsWith("}")) {
    // Only when the whole value is one group.
    let depth = 0;
    for (let i = 0; i < trimmed.length; i++) {
      if (trimmed[i] === "\\") i++;
      else if (trimmed[i] === "{") depth++;
      else if (trimmed[i] === "}" && --depth === 0 && i < trimmed.length - 1) return trimmed;
    }
    return trimmed.slice(1, -1);
  }
  return trimmed;
}

function lastEntry(entries: OptionEntry[], key: string): OptionEntry | undefined {
  for (let i = entries.length - 1; i >= 0; i--) if (entries[i]!.key === key) return entries[i];
  return undefined;
}

function skipLineBlanks(text: string, index: number): number {
  while (text[index] === " " || text[index] === "\t") index++;
  return index;
}

export function parseListingHead(text: string, base = 0): ListingHead | null {
  const start = /^\\begin\{(lstlisting|minted)\}/.exec(text);
  if (!start) return null;
  const env = start[1] as "lstlisting" | "minted";
  let index = start[0].length;
  let options: TextSpan | null = null;
  let after = skipLineBlanks(text, index);
  if (text[after] === "[") {
    let depth = 0;
    let close = -1;
    for (let i = after + 1; i < text.length; i++) {
      const c = text[i];
      if (c === "\n") return null;
      if (c === "\\") i++;
      else if (c === "{") depth++;
      else if (c === "}") depth = Math.max(0, depth - 1);
      else if (c === "]" && depth === 0) {
        close = i;
        break;
      }
    }
    if (close < 0) return null;
    options = { from: base + after + 1, to: base + close, text: text.slice(after + 1, close) };
    index = close + 1;
  }
  const entries = options ? parseOptionList(options.text, options.from) : [];
  let language: string | null = null;
  if (env === "minted") {
    after = skipLineBlanks(text, index);
    if (text[after] !== "{") return null;
    const close = text.indexOf("}", after);
    const newline = text.indexOf("\n", after);
    if (close < 0 || (newline >= 0 && newline < close)) return null;
    language = text.slice(after + 1, close).trim();
    index = close + 1;
  } else {
    language = unbrace(lastEntry(entries, "language")?.value ?? null);
  }
  const numbersEntry =
    env === "minted" ? lastEntry(entries, "linenos") : lastEntry(entries, "numbers");
  const numbers =
    env === "minted"
      ? numbersEntry !== undefined && numbersEntry.value !== "false"
      : numbersEntry !== undefined && numbersEntry.value !== "none";
  return {
    env,
    options,
    entries,
    language,
    caption: unbrace(lastEntry(entries, "caption")?.value ?? null),
    label: unbrace(lastEntry(entries, "label")?.value ?? null),
    numbers,
    headEnd: base + index,
  };
}
