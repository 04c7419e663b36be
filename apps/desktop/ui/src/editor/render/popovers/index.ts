// Popovers for citations, references, footnotes and macros in the rendered modes.
import type { Extension, StateField } from "@codemirror/state";
import { FootnotePopover } from "./footnote";
import { CitationPicker } from "./picker";
import { referencePopoverField, type PopoverTarget, type PopoverValue, type ReferencePopoverOptions } from "./state";
import { popoverTheme } from "./theme";

export function referencePopovers(options: ReferencePopoverOptions): {
  field: StateField<PopoverValue<PopoverTarget> | null>;
  extension: Extension;
} {
  const field = referencePopoverField(options, {
    picker: (view, f) => new CitationPicker(view, f, options),
    footnote: (view, f) => new FootnotePopover(view, f, options),
  });
  return { field, extension: [field, popoverTheme] };
}

export { CitationPicker, emptyResultsMessage } from "./picker";
export { FootnotePopover } from "./footnote";
export { MacroPopover, macroPopoverField, showMacroPopover } from "./macro";
export {
  openReferencePopover,
  closeReferencePopover,
  openMacroPopover,
  closeMacroPopover,
  readCallArguments,
  type PopoverTarget,
  type MacroPopoverTarget,
  type ReferencePopoverOptions,
  type ReferenceSuggestions,
  type SuggestionRow,
} from "./state";
export * from "./texts";
export { popoverTheme } from "./theme";
