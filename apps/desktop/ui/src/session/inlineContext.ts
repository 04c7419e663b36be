// The context the editor's rendered modes draw citations, labels and macros with. The session
// keeps one object while its inputs are the same ones, because the rendered layers compare it
// by identity to decide what to redraw.
import type { CitationMark } from "../build/aux";
import type { DefinitionsMap, MacroDefinition } from "../editor/definitions/scan";
import type { Acronym } from "../editor/render/acronyms";

// The project's definitions as the definitions index answers them.
export interface ProjectMacros {
  definitions: DefinitionsMap;
  macros: Record<string, string>;
  acronyms: ReadonlyMap<string, Acronym>;
}

// One entry of the project's bibliography, by citation key.
export interface BibliographyRecord {
  key: string;
  title?: string;
  authors?: readonly string[];
  year?: string;
  doi?: string;
}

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
}

// The frame's callbacks, read when the context is used, so installing them later reaches a
// context the editor already holds.
export interface DefinitionCallbacks {
  open(): ((definition: MacroDefinition) => void) | null;
  edit(): ((definition: MacroDefinition, body: string) => void) | null;
}

export function makeRenderContext(inputs: InlineInputs, callbacks: DefinitionCallbacks): RenderContext {
  const { projectMacros, labels, citationMarks } = inputs;
  return {
    macros: projectMacros.macros,
    definitions: projectMacros.definitions,
    acronyms: projectMacros.acronyms,
    openDefinition: (definition) => callbacks.open()?.(definition),
    editDefinition: (definition, body) => callbacks.edit()?.(definition, body),
    // The label the last build printed. Keys only the bibliography knows, and whole citation
    // commands, need the reference formatter, which answers them in the document's style.
    citation: (key) => citationMarks.get(key)?.number ?? null,
    citations: () => null,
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
      last.citationMarks !== inputs.citationMarks
    ) {
      this.inputs = inputs;
      this.context = makeRenderContext(inputs, this.callbacks);
    }
    return this.context;
  }
}
