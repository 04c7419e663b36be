// What the rendered modes know about the project beyond the open file: its macros, acronyms,
// citation labels and label numbers. The project session builds it; the editor takes it
// through its `inline` option.
import type { DefinitionsMap, MacroDefinition } from "../definitions/scan";
import type { Acronym } from "./acronyms";

// Where a citation command stands, for the styles whose text depends on it.
export interface CitationCommand {
  command: string;
  from: number;
  doc: string;
  prenote?: string;
  postnote?: string;
}

export interface RenderContext {
  // KaTeX macro map (name with backslash → replacement).
  macros: Readonly<Record<string, string>>;
  definitions: DefinitionsMap;
  acronyms: ReadonlyMap<string, Acronym>;
  openDefinition?: ((definition: MacroDefinition) => void) | null;
  editDefinition?: ((definition: MacroDefinition, body: string) => void) | null;
  // The label a citation shows, or null when the last build did not give one.
  citation(key: string): string | null;
  citations(keys: readonly string[], command: CitationCommand): string | null;
  // The number of a label, or null.
  label(key: string): string | null;
}
