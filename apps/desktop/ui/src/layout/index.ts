// The layout catalogue: typefaces, citation styles and bibliography setups, the layout presets
// with their renderer, and the writer that lays them into a document.
export * from "./citations";
export * from "./typefaces";
export * from "./types";
export { layouts, layoutOf, defaultValues, normalizeValues, effectiveOption, layoutOfClass, renderLayout } from "./presets";
export { fnv1a, managedBlock, readBlocks, blockBody, type BlockName, type FoundBlock } from "./blocks";
export { PRESET_PREFIX, applyLayout, readPreset, readTitleMeta, readAbstractMeta, parseAuthors, presetLine, type PresetState, type AppliedLayout } from "./writer";
export { checkLayout, type LayoutWarning } from "./check";
export { starterFiles, SAMPLE_BIB, SAMPLE_CITATION, SAMPLE_KEY, type StarterText } from "./starter";
export { documentCitationStyle } from "./documentStyle";

// The names the conversion dialogs use.
export { readPreset as layoutMarkerOf } from "./writer";
export { layoutOf as layoutById, defaultValues as defaultLayoutOptions } from "./presets";
export { documentCitationStyle as citationStyleOf } from "./documentStyle";
export { emptyMeta as emptyTitleMeta } from "./types";
