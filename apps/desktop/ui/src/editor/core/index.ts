export { createEditor } from "./factory";
export { EditorHost, includePath, type EditorHostProps, type EditorHostHandle, type FindKeys } from "./EditorHost";
export { baseKeymap, latexArgumentEnter, insideArgument } from "./keymap";
export { isTypingTransaction } from "./typing";
export { initialCaretPosition, caretCandidates } from "./caret";
export { mapDiagnostics } from "./diagnostics";
export { revealProviders, revealEffects, type RevealProvider } from "./reveal";
export { editorModes, availableEditorModes, isRenderedMode, startingMode, type ModeEntry } from "./modes";
export * from "./types";
