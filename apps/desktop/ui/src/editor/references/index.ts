// Reference and citation suggestions and the services around the bibliography.
export { referenceSuggestions, maxRows, type ReferenceInput, type ReferenceSuggestions, type SuggestionRow, type BibliographyEntry } from "./suggestions";
export { plainTitle, shortAuthors } from "./plain";
export { labelKind, labelContext, labelContexts } from "./labels";
export {
  mergeReferences,
  movedReferencesMessage,
  bibliographyFileFor,
  bibliographyCommand,
  appendBibEntry,
  loadedPackages,
  type MovedReference,
  type MergeResult,
  type LayoutBibliography,
} from "./bibliography";
export { relabelOutline, type RelabelEntry } from "./outline";
