// Macro definitions read out of LaTeX text: \newcommand and its kin and \def, the math
// macros the formula renderer takes, and rewriting a definition's body in place.

export interface MacroDefinition {
  name: string;
  body: string;
  arity: number;
  optional?: string;
  path: string;
  offset: number;
  line: number;
}

export interface ScannedDefinition {
  definition: MacroDefinition;
  provided: boolean;
}

export type DefinitionsMap = Map<string, MacroDefinition>;

// Index of the brace that closes the one at `open`, or -1; escaped characters do not count.
export function matchBrace(text: string, open: number): number {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "{") depth++;
    else if (c === "}" && --depth === 0) return i;
  }
  return -1;
}

// Whether an unescaped "%" stands before `index` on its line.
export function commentedOut(text: string, index: number): boolean {
  const lineStart = text.lastIndexOf("\n", index - 1) + 1;
  for (let i = lineStart; i < index; i++) {
    if (text[i] === "\\") i++;
    else if (text[i] === "%") return true;
  }
  return false;
}

function lineAt(text: string, index: number): number {
  let line = 1;
  for (let i = text.indexOf("\n"); i >= 0 && i < index; i = text.indexOf("\n", i + 1)) line++;
  return line;
}

const definitionPattern =
  /\\(newcommand|renewcommand|providecommand|DeclareRobustCommand)\*?\s*(?:\{\s*\\([A-Za-z@]+)\s*\}|\\([A-Za-z@]+))\s*(?:\[(\d)\])?\s*(?:\[([^\]]*)\])?\s*\{|\\(?:def|gdef|edef|xdef)\s*\\([A-Za-z@]+)((?:#\d)*)\s*\{/g;

export function scanDefinitions({ path, text }: { path: string; text: string }): ScannedDefinition[] {
  const found: ScannedDefinition[] = [];
  for (const match of text.matchAll(definitionPattern)) {
    if (commentedOut(text, match.index)) continue;
    const open = match.index + match[0].length - 1;
    const close = matchBrace(text, open);
    if (close < 0) continue;
    const isDef = match[6] !== undefined;
    const definition: MacroDefinition = {
      name: (isDef ? match[6] : (match[2] ?? match[3]))!,
      body: text.slice(open + 1, close),
      arity: isDef ? match[7]!.length / 2 : Number(match[4] ?? 0),
      path,
      offset: open + 1,
      line: lineAt(text, match.index),
    };
    if (!isDef && match[5] !== undefined) definition.optional = match[5];
    found.push({ definition, provided: match[1] === "providecommand" });
  }
  return found;
}

// Later definitions win, except that \providecommand never replaces one.
export function mergeDefinitions(scans: readonly (readonly ScannedDefinition[])[]): DefinitionsMap {
  const merged: DefinitionsMap = new Map();
  for (const scan of scans) {
    for (const { definition, provided } of scan) {
      if (provided && merged.has(definition.name)) continue;
      merged.set(definition.name, definition);
    }
  }
  return merged;
}

const mathCommandPattern = /\\(?:re)?newcommand\*?\s*\{?\s*(\\[A-Za-z@]+)\s*\}?\s*(?:\[(\d)\])?(?:\[[^\]]*\])?\s*\{/g;
const operatorPattern = /\\DeclareMathOperator(\*?)\s*\{\s*(\\[A-Za-z@]+)\s*\}\s*\{/g;

export function mathMacros(text: string): Record<string, string> {
  const macros: Record<string, string> = {};
  for (const match of text.matchAll(mathCommandPattern)) {
    const open = match.index + match[0].length - 1;
    const close = matchBrace(text, open);
    if (close >= 0) macros[match[1]!] = text.slice(open + 1, close);
  }
  for (const match of text.matchAll(operatorPattern)) {
    const open = match.index + match[0].length - 1;
    const close = matchBrace(text, open);
    if (close >= 0) macros[match[2]!] = `\\operatorname${match[1]}{${text.slice(open + 1, close)}}`;
  }
  return macros;
}

export function replaceDefinitionBody(text: string, name: string, body: string): string | null {
  const definition = mergeDefinitions([scanDefinitions({ path: "", text })]).get(name);
  if (!definition) return null;
  return text.slice(0, definition.offset) + body + text.slice(definition.offset + definition.body.length);
}
