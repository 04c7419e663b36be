// The menu model: every command the window offers as menu items, from the frame's state. The
// in-window menu is drawn from it.
import { projectName } from "../app/recent";

export type MenuNode =
  | { kind: "item"; id: string; text: string; chord: string | null; enabled: boolean }
  | { kind: "check"; id: string; text: string; chord: string | null; enabled: boolean; checked: boolean }
  | { kind: "separator" }
  | { kind: "submenu"; text: string; items: MenuNode[] };

export interface SyncTerms {
  save: string;
  pull: string;
  push: string;
  remote: boolean;
  history: boolean;
  branches: boolean;
}

export const DEFAULT_SYNC_TERMS: SyncTerms = { save: "Save a Version", pull: "Get Changes", push: "Send Changes", remote: true, history: true, branches: true };

export interface MenuState {
  chord(id: string): string | null;
  isEnabled(id: string): boolean;
  dialogOpen: boolean;
  checked: {
    sidebar: boolean;
    document: boolean;
    bibliography: boolean;
    sync: boolean;
    preview: boolean;
    focus: boolean;
    spellcheck: boolean;
    reopenLastProject: boolean;
  };
  theme: "system" | "light" | "dark";
  editorMode: "source" | "blocks" | "visual";
  recent: readonly string[];
  sync: SyncTerms | null;
  updaterEnabled: boolean;
  windows: boolean;
}

const SEPARATOR: MenuNode = { kind: "separator" };

// Folder names, with the holding folder's name where two are the same.
export function recentLabels(paths: readonly string[]): string[] {
  const names = paths.map((path) => projectName(path));
  return paths.map((path, index) => {
    const name = names[index] as string;
    if (names.filter((other) => other === name).length < 2) return name;
    const parts = path.replace(/[/\\]+$/, "").split(/[/\\]/);
    return `${name} (${parts[parts.length - 2] ?? ""})`;
  });
}

// Separators never lead, end or double up, and empty submenus go.
export function tidy(nodes: readonly MenuNode[]): MenuNode[] {
  const out: MenuNode[] = [];
  for (const node of nodes) {
    if (node.kind === "submenu") {
      const items = tidy(node.items);
      if (items.length > 0) out.push({ ...node, items });
    } else if (node.kind === "separator") {
      if (out.length > 0 && out[out.length - 1]?.kind !== "separator") out.push(node);
    } else out.push(node);
  }
  while (out[out.length - 1]?.kind === "separator") out.pop();
  return out;
}

export function buildMenuModel(state: MenuState): MenuNode[] {
  const enabled = (id: string) => !state.dialogOpen && state.isEnabled(id);
  const item = (id: string, text: string): MenuNode => ({ kind: "item", id, text, chord: state.chord(id), enabled: enabled(id) });
  const check = (id: string, text: string, checked: boolean, always = false): MenuNode => ({
    kind: "check",
    id,
    text,
    chord: state.chord(id),
    enabled: always || enabled(id),
    checked,
  });
  const submenu = (text: string, items: MenuNode[]): MenuNode => ({ kind: "submenu", text, items });
  const { checked } = state;

  const labels = recentLabels(state.recent);
  const recentItems: MenuNode[] = state.recent.map((path, index) => ({
    kind: "item",
    id: `recent:${path}`,
    text: labels[index] as string,
    chord: null,
    enabled: enabled("open-folder"),
  }));
  const openRecent = submenu("Open Recent", [
    ...recentItems,
    ...(recentItems.length > 0 ? [SEPARATOR] : []),
    { kind: "item", id: "clear-recent", text: "Clear Menu", chord: null, enabled: state.recent.length > 0 && enabled("open-folder") },
  ]);
  const quit: MenuNode = state.windows
    ? { kind: "item", id: "quit", text: "Exit", chord: null, enabled: !state.dialogOpen }
    : { kind: "item", id: "quit", text: "Quit Vask", chord: "Mod+Q", enabled: !state.dialogOpen };

  const file = submenu("File", [
    item("new-project", "New Project..."),
    item("new-file", "New File..."),
    item("new-folder", "New Folder..."),
    item("open-folder", "Open Folder..."),
    openRecent,
    SEPARATOR,
    item("close-project", "Close Project"),
    SEPARATOR,
    item("save", "Save All"),
    item("save-template", "Save Project as Template..."),
    item("history", "Show File History..."),
    SEPARATOR,
    submenu("Import", [item("import-docx", "Word Document..."), item("import-markdown", "Markdown...")]),
    submenu("Export", [
      item("pdf-export", "PDF..."),
      SEPARATOR,
      item("export-docx", "Word Document..."),
      item("export-markdown", "Markdown..."),
      item("export-html", "HTML..."),
      item("export-epub", "EPUB..."),
    ]),
    item("pdf-print", "Print..."),
    SEPARATOR,
    check("reopen-last", "Reopen Last Project at Startup", checked.reopenLastProject, true),
    SEPARATOR,
    quit,
  ]);

  const edit = submenu("Edit", [
    submenu("Find", [
      item("find", "Find..."),
      item("find-next", "Find Next"),
      item("find-previous", "Find Previous"),
      item("replace", "Find and Replace..."),
      SEPARATOR,
      item("project-search", "Find in Project..."),
    ]),
    SEPARATOR,
    item("equation", "Insert or Edit Equation..."),
    item("code-block", "Insert Code Block"),
    item("symbols", "Insert Symbol..."),
    item("cite-zotero", "Cite from Zotero..."),
    item("definition", "Go to Definition"),
    submenu("Format", [
      item("bold", "Bold"),
      item("italic", "Italic"),
      item("underline", "Underline"),
      item("strikethrough", "Strikethrough"),
      item("inline-code", "Code"),
      item("inline-math", "Inline Math"),
      SEPARATOR,
      item("move-block-up", "Move Block Up"),
      item("move-block-down", "Move Block Down"),
      SEPARATOR,
      item("toggle-comment", "Comment Out Lines"),
    ]),
    SEPARATOR,
    item("extract-section", "Move Section to Its Own File"),
    item("inline-file", "Inline Included File"),
    SEPARATOR,
    submenu("Track Changes", [
      item("review-added", "Mark Selection as Added"),
      item("review-deleted", "Mark Selection as Deleted"),
      item("review-comment", "Add Comment"),
      SEPARATOR,
      item("review-accept", "Accept All Changes in File"),
      item("review-reject", "Reject All Changes in File"),
    ]),
    check("spellcheck", "Check Spelling While Typing", checked.spellcheck),
  ]);

  const view = submenu("View", [
    check("sidebar", "Show Sidebar", checked.sidebar),
    check("document", "Show Document Settings", checked.document),
    check("bibliography", "Show Bibliography", checked.bibliography),
    check("preview", "Show Preview", checked.preview),
    SEPARATOR,
    submenu("Editor Mode", [
      check("editor-mode-source", "Source", state.editorMode === "source"),
      check("editor-mode-blocks", "Blocks", state.editorMode === "blocks"),
      check("editor-mode-visual", "Visual", state.editorMode === "visual"),
      SEPARATOR,
      item("editor-mode-next", "Next Mode"),
    ]),
    check("focus", "Dim Other Paragraphs", checked.focus),
    SEPARATOR,
    item("pdf-zoom-in", "Zoom In on PDF"),
    item("pdf-zoom-out", "Zoom Out of PDF"),
    item("pdf-zoom-reset", "Fit PDF to Width"),
    item("pdf-search", "Find in PDF..."),
    SEPARATOR,
    submenu("Appearance", [
      check("theme:system", "Match System", state.theme === "system", true),
      check("theme:light", "Light", state.theme === "light", true),
      check("theme:dark", "Dark", state.theme === "dark", true),
    ]),
    SEPARATOR,
    item("palette", "Command Palette..."),
  ]);

  const build = submenu("Build", [
    item("build", "Build Now"),
    item("reveal", "Show Cursor Position in PDF"),
    SEPARATOR,
    item("layout", "Change Layout Preset..."),
    SEPARATOR,
    item("benchmark", "Measure Preview Rendering"),
    SEPARATOR,
    item("submission", "Package for Submission..."),
  ]);

  const terms = state.sync ?? DEFAULT_SYNC_TERMS;
  const sync = submenu("Sync", [
    check("sync", "Show Sync Panel", checked.sync),
    SEPARATOR,
    item("sync-save", `${terms.save}...`),
    ...(terms.remote ? [item("sync-pull", terms.pull), item("sync-push", terms.push)] : []),
    ...(terms.history || terms.branches ? [SEPARATOR] : []),
    ...(terms.history ? [item("sync-file-history", "Show Version History of This File...")] : []),
    ...(terms.branches ? [item("sync-branch", "New Branch...")] : []),
  ]);

  const help = submenu("Help", [
    item("guide", "Open Vask Guide"),
    item("cheatsheet", "LaTeX Cheat Sheet"),
    SEPARATOR,
    { kind: "item", id: "help", text: "TeX Users Group Website", chord: null, enabled: !state.dialogOpen },
    SEPARATOR,
    item("about", "About Vask"),
    ...(state.updaterEnabled ? [item("check-updates", "Check for Updates...")] : []),
  ]);

  return tidy([file, edit, view, build, sync, help, SEPARATOR, item("settings", "Settings")]);
}
