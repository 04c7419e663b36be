// The normalised symbol list, its search, and the recently inserted symbols.
import { symbolTable } from "./table";

export interface MathSymbol {
  command: string;
  name: string;
  group: string;
  package: string | null;
  insert: string;
  preview: string;
}

const previews: Record<string, string> = {
  "^{\\circ}": "90^{\\circ}",
  "\\,": "a\\,b",
  "\\quad": "a\\quad b",
  "\\qquad": "a\\qquad b",
};

const isInsertion = (third: string) => third.startsWith("\\") || third.startsWith("^");

export const symbolGroups: readonly string[] = symbolTable.map((entry) => entry.group);

export const symbols: readonly MathSymbol[] = symbolTable.flatMap(({ group, blocks }) =>
  blocks.flatMap((block) =>
    block.rows.map(([command, name, third]) => ({
      command,
      name,
      group,
      package: third !== undefined && !isInsertion(third) ? third : (block.package ?? null),
      insert: third !== undefined && isInsertion(third) ? third : command,
      preview: previews[command] ?? command,
    })),
  ),
);

export function searchSymbols(query: string, list: readonly MathSymbol[] = symbols): readonly MathSymbol[] {
  const terms = query.trim().toLowerCase().split(/\s+/).filter(Boolean);
  if (terms.length === 0) return list;
  const first = terms[0];
  const ranked: { symbol: MathSymbol; rank: number; index: number }[] = [];
  list.forEach((symbol, index) => {
    const haystack = `${symbol.command.toLowerCase()} ${symbol.name.toLowerCase()}`;
    if (!terms.every((term) => haystack.includes(term))) return;
    const exact = symbol.command.toLowerCase() === `\\${first}` || symbol.name.toLowerCase().split(" ")[0] === first;
    ranked.push({ symbol, rank: (exact ? 0 : 1) + symbol.name.length / 100, index });
  });
  ranked.sort((a, b) => a.rank - b.rank || a.index - b.index);
  return ranked.map((entry) => entry.symbol);
}

export const recentKey = "symbols-recent";
export const recentLimit = 24;

export function readRecent(storage: Pick<Storage, "getItem"> | null = globalStorage()): string[] {
  try {
    const value: unknown = JSON.parse(storage?.getItem(recentKey) ?? "[]");
    return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string").slice(0, recentLimit) : [];
  } catch {
    return [];
  }
}

// The list after choosing `command`: it first, without a second copy, at most the limit long.
export function pushRecent(recent: readonly string[], command: string): string[] {
  return [command, ...recent.filter((item) => item !== command)].slice(0, recentLimit);
}

export function storeRecent(list: readonly string[], storage: Pick<Storage, "setItem"> | null = globalStorage()): void {
  try {
    storage?.setItem(recentKey, JSON.stringify(list));
  } catch {
    // A full or missing storage only loses the list.
  }
}

export function recentSymbols(recent: readonly string[]): MathSymbol[] {
  const byCommand = new Map(symbols.map((symbol) => [symbol.command, symbol]));
  return recent.map((command) => byCommand.get(command)).filter((symbol): symbol is MathSymbol => symbol !== undefined);
}

function globalStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}
