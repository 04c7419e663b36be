// The shapes the layout catalogue works with: a document's title-page data, a preset's options
// and the preset itself.
import type { Choice } from "./citations";

export interface Author {
  name: string;
  affiliation: string;
  email: string;
  country?: string;
}

export interface DocumentMeta {
  title: string;
  authors: Author[];
  date: string;
  abstract: string;
  keywords: string[];
}

export function emptyMeta(): DocumentMeta {
  return { title: "", authors: [], date: "", abstract: "", keywords: [] };
}

export type OptionGroup = "page" | "type" | "structure" | "references";

interface OptionBase {
  id: string;
  label: string;
  description: string;
  group: OptionGroup;
  default: string;
  visibleWhen?: { option: string; values: string[] };
}

export interface ChoiceOption extends OptionBase {
  kind: "choice";
  choices: Choice[];
}

export interface NumberOption extends OptionBase {
  kind: "number";
  min: number;
  max: number;
  step: number;
  unit: string;
}

export interface FontOption extends OptionBase {
  kind: "font";
}

export interface CitationOption extends OptionBase {
  kind: "citation";
}

export type PresetOption = ChoiceOption | NumberOption | FontOption | CitationOption;

export type OptionValues = Record<string, string>;

export interface RenderContext {
  bibFiles: string[];
  userPackages: string[];
}

export interface RenderedLayout {
  preamble: string;
  title: string;
  bibliography: string;
}

export interface LayoutPreset {
  id: string;
  name: string;
  description: string;
  details: string[];
  category: "papers" | "journals" | "books";
  className: string;
  options: PresetOption[];
  chapters: boolean;
  forbiddenPackages: string[];
  usesBiber(values: OptionValues): boolean;
  render(values: OptionValues, meta: DocumentMeta, context: RenderContext): RenderedLayout;
}
