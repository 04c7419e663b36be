// Macro definitions across the project's files: scanning, expansion, the project index.
export {
  matchBrace,
  scanDefinitions,
  mergeDefinitions,
  mathMacros,
  replaceDefinitionBody,
  type MacroDefinition,
  type ScannedDefinition,
  type DefinitionsMap,
} from "./scan";
export { expandMacros, applyMacroArguments, expansionPasses } from "./expand";
export { includedFiles, normalizePath } from "./includes";
export {
  DefinitionsIndex,
  sourceSizeLimit,
  type DefinitionsResult,
  type DefinitionsIndexOptions,
  type ActiveFilesSource,
  type ActiveFilesAnswer,
} from "./DefinitionsIndex";
export { ProjectVerbatimSet, noProjectVerbatim } from "./verbatim";
