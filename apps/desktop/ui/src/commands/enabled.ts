// Whether a command can run now, from the facts of the frame.

export interface CommandContext {
  projectOpen: boolean;
  activeFile: boolean;
  rootFile: boolean;
  pdf: boolean;
  researchSpace: boolean;
  zoteroLinked: boolean;
  researchShown: boolean;
  updaterEnabled: boolean;
  opening: boolean;
  importOpen: boolean;
}

const EDITOR_ONLY = new Set([
  "bold", "italic", "underline", "strikethrough", "inline-code", "inline-math", "move-block-up",
  "move-block-down", "toggle-comment", "equation", "code-block", "symbols", "definition", "find",
  "find-next", "find-previous", "replace", "review-added", "review-deleted", "review-comment",
  "review-accept", "review-reject", "extract-section", "inline-file", "cite-zotero", "reveal", "focus",
  "editor-mode-next", "editor-mode-source", "editor-mode-blocks", "editor-mode-visual", "history",
  "pdf-search", "pdf-zoom-in", "pdf-zoom-out", "pdf-zoom-reset",
]);

const NEED_ACTIVE_FILE = new Set([
  "sidebar", "save", "build", "bold", "italic", "underline", "strikethrough", "inline-code",
  "inline-math", "move-block-up", "move-block-down", "toggle-comment", "document", "bibliography",
  "layout", "reveal", "equation", "code-block", "symbols", "definition", "editor-mode-next",
  "editor-mode-source", "editor-mode-blocks", "editor-mode-visual", "focus", "preview", "spellcheck",
  "palette", "benchmark", "history", "clean-build", "submission", "review-added", "review-deleted",
  "review-comment", "review-accept", "review-reject", "find", "find-next", "find-previous", "replace",
  "project-search", "new-file", "new-folder", "extract-section", "inline-file", "sync", "sync-save",
  "sync-pull", "sync-push", "sync-file-history", "sync-branch", "cite-zotero",
]);

export function isEnabled(id: string, context: CommandContext): boolean {
  if (id === "research") return context.researchSpace;
  if (id === "zotero-sync") return context.zoteroLinked;
  if (context.researchShown && EDITOR_ONLY.has(id)) return false;
  if (id === "close-project" || id === "save-template") return context.projectOpen;
  if (id === "check-updates") return context.updaterEnabled;
  if (id.startsWith("import-")) return !context.opening && !context.importOpen;
  if (id.startsWith("export-")) return context.rootFile;
  if (id.startsWith("pdf-")) return context.pdf;
  if (NEED_ACTIVE_FILE.has(id)) {
    if (!context.activeFile) return false;
    if (id === "layout" || id === "document") return context.rootFile;
    return true;
  }
  return true;
}

// The runner: the frame supplies what each id does; a disabled id does nothing.
export type CommandActions = Readonly<Record<string, (() => void) | undefined>>;

export function runCommand(id: string, context: CommandContext, actions: CommandActions): boolean {
  if (!isEnabled(id, context)) return false;
  const action = actions[id];
  if (!action) return false;
  action();
  return true;
}
