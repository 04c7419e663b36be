// Completion of a document editor: language-server items and snippet triggers.
import { autocompletion } from "@codemirror/autocomplete";
import type { Extension } from "@codemirror/state";
import type { Snippet } from "../snippets";
import { documentDelay, maxRenderedRows } from "./config";
import { languageServerSource, snippetSource, type CompletionRequest } from "./sources";
import { completionTheme } from "./theme";
import { kindColumn } from "./view";

export function documentCompletion(
  requestGetter: () => CompletionRequest | null,
  snippetsGetter: () => readonly Snippet[],
): Extension {
  return [
    autocompletion({
      override: [languageServerSource(requestGetter), snippetSource(snippetsGetter)],
      icons: false,
      activateOnTypingDelay: documentDelay,
      maxRenderedOptions: maxRenderedRows,
      closeOnBlur: true,
      addToOptions: [kindColumn],
    }),
    completionTheme,
  ];
}

export { languageServerSource, snippetSource } from "./sources";
export type { CaretPosition, CompletionRequest, ServerItem, KindedCompletion } from "./sources";
export { createLatexField, commandSource, type LatexField, type LatexFieldOptions, type CommandEntry } from "./field";
