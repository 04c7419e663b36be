// Showing user macros as LaTeX would expand them.
import type { DefinitionsMap, MacroDefinition } from "./scan";

export const expansionPasses = 6;

// Argument-less macros are replaced by their bodies, pass after pass; others stay as written.
export function expandMacros(text: string, definitions: DefinitionsMap, passes = expansionPasses): string {
  let current = text;
  for (let pass = 0; pass < passes; pass++) {
    let replaced = false;
    current = current.replace(/\\([A-Za-z@]+)(?:\{\})?/g, (whole, name: string) => {
      const definition = definitions.get(name);
      if (!definition || definition.arity !== 0) return whole;
      replaced = true;
      return definition.body;
    });
    if (!replaced) break;
  }
  return current;
}

export function applyMacroArguments(
  definition: MacroDefinition,
  args: readonly string[],
  optional?: string,
): string {
  const values = definition.optional !== undefined ? [optional ?? definition.optional, ...args] : [...args];
  return definition.body.replace(/#(\d)/g, (whole, digit: string) => values[Number(digit) - 1] ?? whole);
}
