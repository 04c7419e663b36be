// The context the editor's rendered modes draw citations, labels and macros with. The session
// keeps one object while its inputs are the same ones, because the rendered layers compare it
// by identity to decide what to redraw.
import type { CitationMark } from "../build/aux";
import type { BibtexEntry } from "../editor/bibliography/bibtex";
import { assignCitationLabels, formatCitation, footnoteNumberAt, type CitationItem } from "../editor/bibliography/citations";
import type { ReferenceStyle } from "../layout";
import type { DefinitionsMap, MacroDefinition } from "../editor/definitions/scan";
import type { Acronym } from "../editor/render/acronyms";

// The project's definitions as the definitions index answers them.
export interface ProjectMacros {
  definitions: DefinitionsMap;
  macros: Record<string, string>;
  acronyms: ReadonlyMap<string, Acronym>;
}

// One entry of the project's bibliography, by citation key.
export type BibliographyRecord = BibtexEntry;

import type { RenderContext as EditorRenderContext } from "../editor/render/context";
export type { CitationCommand } from "../editor/render/context";

// The editor's context, whose definition callbacks the session always provides (they do
// nothing until the frame has set its own).
export interface RenderContext extends EditorRenderContext {
  openDefinition(definition: MacroDefinition): void;
  editDefinition(definition: MacroDefinition, body: string): void;
}

export interface InlineInputs {
  projectMacros: ProjectMacros;
  bibliography: ReadonlyMap<string, BibliographyRecord>;
  labels: ReadonlyMap<string, string>;
  citationMarks: ReadonlyMap<string, CitationMark>;
  style: ReferenceStyle;
  // The keys the project cites, root file first.
  cited: ReadonlySet<string>;
  german: boolean;
}

// Commands that name the authors in the running text.
const textualCommands = new Set(["citet", "Citet", "textcite", "Textcite", "citeauthor"]);

// The frame's callbacks, read when the context is used, so installing them later reaches a
// context the editor already holds.
export interface DefinitionCallbacks {
  open(): ((definition: MacroDefinition) => void) | null;
  edit(): ((definition: MacroDefinition, body: string) => void) | null;
}

export function makeRenderContext(inputs: InlineInputs, callbacks: DefinitionCallbacks): RenderContext {
  const { projectMacros, labels, citationMarks, bibliography, style, cited, german } = inputs;
  let assigned: Map<string, string> | null = null;
  const item = (key: string): CitationItem => {
    assigned ??= assignCitationLabels(style, cited, bibliography, citationMarks);
    const label = assigned.get(key) ?? citationMarks.get(key)?.number;
    const entry = bibliography.get(key);
    return { key, ...(entry ? { entry } : {}), ...(label !== undefined ? { label } : {}) };
  };
  return {
    macros: projectMacros.macros,
    definitions: projectMacros.definitions,
    acronyms: projectMacros.acronyms,
    openDefinition: (definition) => callbacks.open()?.(definition),
    editDefinition: (definition, body) => callbacks.edit()?.(definition, body),
    // In the document's style: the label the last build printed, else the one the style would
    // give; the entry's own names and year for author-and-year styles.
    citation: (key) => (bibliography.has(key) || citationMarks.has(key) ? formatCitation(style, [item(key)]) : null),
    citations: (keys, command) => {
      if (keys.length === 0) return null;
      const name = command.command.replace(/^\\/, "").replace(/\*$/, "");
      return formatCitation(style, keys.map(item), {
        textual: textualCommands.has(name),
        ...(style.kind === "notes" ? { note: footnoteNumberAt(command.doc, command.from) } : {}),
        ...(command.prenote !== undefined ? { prenote: command.prenote } : {}),
        ...(command.postnote !== undefined ? { postnote: command.postnote } : {}),
        german,
      });
    },
    label: (name) => labels.get(name) ?? null,
  };
}

export class InlineContextCache {
  private inputs: InlineInputs | null = null;
  private context: RenderContext | null = null;

  constructor(private readonly callbacks: DefinitionCallbacks) {}

  get(inputs: InlineInputs): RenderContext {
    const last = this.inputs;
    if (
      this.context === null ||
      last === null ||
      last.projectMacros !== inputs.projectMacros ||
      last.bibliography !== inputs.bibliography ||
      last.labels !== inputs.labels ||
      last.citationMarks !== inputs.citationMarks ||
      last.style !== inputs.style ||
      last.cited !== inputs.cited ||
      last.german !== inputs.german
    ) {
      this.inputs = inputs;
      this.context = makeRenderContext(inputs, this.callbacks);
    }
    return this.context;
  }
}
