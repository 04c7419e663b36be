// Every user action of the main window, with its label, group and default chord. Order
// matters: the first id in this order wins a chord that two commands share.

export type CommandGroup = "Project" | "Research" | "Build" | "Writing" | "Format" | "View";

export interface CommandEntry {
  id: string;
  label: string;
  group: CommandGroup;
  chord: string | null;
}

const row = (id: string, label: string, group: CommandGroup, chord: string | null = null): CommandEntry => ({
  id,
  label,
  group,
  chord,
});

export const COMMANDS: readonly CommandEntry[] = [
  row("new-project", "New project", "Project", "Mod+N"),
  row("open-folder", "Open folder", "Project", "Mod+O"),
  row("save", "Save all", "Project", "Mod+S"),
  row("save-template", "Save project as template", "Project"),
  row("close-project", "Close project", "Project"),
  row("history", "Show file history", "Project"),
  row("new-file", "New file", "Project", "Mod+Alt+N"),
  row("new-folder", "New folder", "Project"),
  row("bibliography", "Show bibliography", "Writing", "Mod+Shift+B"),
  row("sync", "Show sync panel", "Project", "Mod+Alt+G"),
  row("sync-save", "Save a version", "Project"),
  row("sync-pull", "Get changes from the server", "Project"),
  row("sync-push", "Send changes to the server", "Project"),
  row("sync-file-history", "Show version history of this file", "Project"),
  row("sync-branch", "Create a branch", "Project"),
  row("review-added", "Mark selection as added", "Writing"),
  row("review-deleted", "Mark selection as deleted", "Writing"),
  row("review-comment", "Add a review comment", "Writing", "Mod+Alt+M"),
  row("review-accept", "Accept all changes in this file", "Writing"),
  row("review-reject", "Reject all changes in this file", "Writing"),
  row("research", "Show research", "Research"),
  row("capture", "Add to research, from any app", "Research", "Mod+Shift+K"),
  row("zotero-sync", "Sync research with Zotero", "Research"),
  row("layout", "Change layout preset", "Project", "Mod+Shift+L"),
  row("document", "Show document settings", "Project", "Mod+Shift+D"),
  row("build", "Build now", "Build", "Mod+R"),
  row("reveal", "Show cursor position in PDF", "Build", "Mod+J"),
  row("benchmark", "Measure preview rendering", "Build", "Mod+Alt+B"),
  row("clean-build", "Clean build files and rebuild", "Build"),
  row("submission", "Package for submission", "Build"),
  row("equation", "Insert or edit equation", "Writing", "Mod+Alt+Shift+E"),
  row("bold", "Bold", "Format", "Mod+B"),
  row("italic", "Italic (emphasis)", "Format", "Mod+I"),
  row("underline", "Underline", "Format", "Mod+U"),
  row("strikethrough", "Strikethrough", "Format", "Mod+Shift+S"),
  row("inline-code", "Code (typewriter text)", "Format", "Mod+E"),
  row("inline-math", "Inline math", "Format", "Mod+Shift+E"),
  row("move-block-up", "Move block up", "Format", "Mod+Shift+ArrowUp"),
  row("move-block-down", "Move block down", "Format", "Mod+Shift+ArrowDown"),
  row("toggle-comment", "Comment out lines or restore them", "Writing", "Mod+Alt+/"),
  row("code-block", "Insert code block", "Writing"),
  row("symbols", "Insert symbol", "Writing", "Mod+Shift+M"),
  row("cheatsheet", "LaTeX cheat sheet", "Writing", "Mod+Shift+C"),
  row("guide", "Open Vask Guide", "Project"),
  row("definition", "Go to definition", "Writing", "F12"),
  row("spellcheck", "Toggle spell check", "Writing"),
  row("find", "Find in file", "Writing", "Mod+F"),
  row("find-next", "Find next", "Writing", "Mod+G"),
  row("find-previous", "Find previous", "Writing", "Mod+Shift+G"),
  row("replace", "Replace in file", "Writing", "Mod+Alt+F"),
  row("project-search", "Find in project", "Writing", "Mod+Shift+H"),
  row("extract-section", "Move section to its own file", "Writing"),
  row("inline-file", "Inline included file", "Writing"),
  row("palette", "Command palette", "View", "Mod+K"),
  row("sidebar", "Toggle sidebar", "View", "Mod+Alt+S"),
  row("settings", "Settings", "View", "Mod+,"),
  row("about", "About Vask", "View"),
  row("check-updates", "Check for updates", "View"),
  row("editor-mode-next", "Switch to the next editor mode", "View", "Mod+Shift+R"),
  row("editor-mode-source", "Source mode", "View", "Mod+Alt+1"),
  row("editor-mode-blocks", "Blocks mode", "View", "Mod+Alt+2"),
  row("editor-mode-visual", "Visual mode", "View", "Mod+Alt+3"),
  row("focus", "Dim other paragraphs (focus mode)", "View", "Mod+Shift+F"),
  row("preview", "Toggle preview", "View", "Mod+Alt+P"),
  row("theme", "Switch between light and dark", "View"),
  row("pdf-search", "Find in PDF", "View", "Mod+Alt+Shift+F"),
  row("pdf-zoom-in", "Zoom in on PDF", "View", "Mod+="),
  row("pdf-zoom-out", "Zoom out of PDF", "View", "Mod+-"),
  row("pdf-zoom-reset", "Fit PDF to width", "View", "Mod+0"),
  row("pdf-export", "Export PDF", "Build"),
  row("pdf-print", "Print PDF", "Build", "Mod+P"),
  row("export-docx", "Export as Word document", "Project"),
  row("export-markdown", "Export as Markdown", "Project"),
  row("export-html", "Export as HTML", "Project"),
  row("export-epub", "Export as EPUB", "Project"),
  row("import-docx", "Import Word document", "Project"),
  row("import-markdown", "Import Markdown", "Project"),
  row("cite-zotero", "Cite from Zotero", "Writing", "Mod+Alt+C"),
];

export const GROUP_ORDER: readonly CommandGroup[] = ["Project", "Research", "Build", "Writing", "Format", "View"];

const byId = new Map(COMMANDS.map((entry) => [entry.id, entry]));

export function commandEntry(id: string): CommandEntry {
  const entry = byId.get(id);
  if (!entry) throw new Error(`There is no command with the id "${id}".`);
  return entry;
}

export function isCommandId(id: string): boolean {
  return byId.has(id);
}

export type EditorMode = "source" | "blocks" | "visual";

export interface EditorModeEntry {
  id: EditorMode;
  label: string;
  command: string;
  description: string;
}

export const EDITOR_MODES: readonly EditorModeEntry[] = [
  { id: "source", label: "Source", command: "editor-mode-source", description: "Plain LaTeX, exactly as it is saved." },
  {
    id: "blocks",
    label: "Blocks",
    command: "editor-mode-blocks",
    description: "Equations, lists and figures as blocks, with math and citations rendered inline.",
  },
  {
    id: "visual",
    label: "Visual",
    command: "editor-mode-visual",
    description: "Hides the remaining markup in your prose, like a word processor.",
  },
];

export function nextEditorMode(mode: EditorMode, step = 1): EditorMode {
  const index = EDITOR_MODES.findIndex((entry) => entry.id === mode);
  const count = EDITOR_MODES.length;
  return (EDITOR_MODES[(((index + step) % count) + count) % count] as EditorModeEntry).id;
}

// Chords that belong to the system or the editor; no command may take them.
export const RESERVED_CHORDS: ReadonlyMap<string, string> = new Map([
  ["Mod+C", "Copy"],
  ["Mod+V", "Paste"],
  ["Mod+X", "Cut"],
  ["Mod+Z", "Undo"],
  ["Mod+Shift+Z", "Redo"],
  ["Mod+Y", "Redo"],
  ["Mod+A", "Select all"],
  ["Mod+Q", "Quit"],
  ["Mod+W", "Close window"],
  ["Mod+H", "Hide Vask"],
  ["Mod+M", "Minimize"],
  ["Mod+/", "the block menu, or Comment out lines in Source mode"],
  ["Mod+D", "Select next occurrence, or Duplicate block in Blocks and Visual mode"],
  ["Mod+Alt+E", "Edit block as LaTeX"],
  ["Mod+L", "Select line"],
  ["Mod+[", "Outdent"],
  ["Mod+]", "Indent"],
  ["Mod+Enter", "Insert blank line"],
  ["Mod+Space", "Show completions"],
  ["Mod+Shift+Backspace", "Delete line"],
]);

// Fixed chords the shortcut editor lists; `chord` is a chord text, `text` a description.
export interface FixedShortcut {
  label: string;
  chord?: string;
  text?: string;
}

export const EDITOR_SHORTCUTS: readonly FixedShortcut[] = [
  { label: "Insert a block (at the start of an empty line)", text: "/" },
  { label: "Open the block menu (Blocks and Visual mode)", chord: "Mod+/" },
  { label: "Duplicate the block", chord: "Mod+D" },
  { label: "Edit the block as LaTeX, or a TikZ picture on a canvas", chord: "Mod+Alt+E" },
  { label: "Show completions", chord: "Mod+Space" },
  { label: "Delete line", chord: "Mod+Shift+Backspace" },
];

export const CANVAS_SHORTCUTS: readonly FixedShortcut[] = [
  { label: "Move between cards", text: "Arrow keys" },
  { label: "Move the selected cards", text: "Alt + arrow keys" },
  { label: "Select more cards", text: "Shift-click, or drag across the canvas" },
  { label: "Pan the canvas", text: "Scroll, or hold Space and drag" },
  { label: "Zoom", text: "Pinch, or Ctrl + scroll" },
  { label: "Zoom in", chord: "Mod+=" },
  { label: "Zoom out", chord: "Mod+-" },
  { label: "Show everything", chord: "Mod+0" },
  { label: "Actual size", chord: "Mod+1" },
  { label: "Make a group of the selected cards", chord: "Mod+G" },
  { label: "Ungroup", chord: "Mod+Shift+G" },
  { label: "Undo a move or a group change", chord: "Mod+Z" },
  { label: "Close the card panel", text: "Esc" },
];
