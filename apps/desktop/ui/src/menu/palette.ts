// The command palette's items and their ranking for a query.
import { commandEntry, EDITOR_MODES, isCommandId, nextEditorMode, type EditorMode } from "../commands/table";
import { projectName } from "../app/recent";
import { shortenHome } from "../welcome/location";
import { itemScore } from "./score";

export type PaletteGroup = "Run" | "Sections" | "Files" | "Open recent";
export const PALETTE_GROUPS: readonly PaletteGroup[] = ["Run", "Sections", "Files", "Open recent"];
export const RESULT_LIMIT = 60;
export const OTHER_GROUP_LIMIT = 8;

export interface PaletteItem {
  id: string;
  group: PaletteGroup;
  label: string;
  detail?: string;
  chord?: string | null;
  keywords?: string;
  run(): void;
}

export interface RankedItem {
  item: PaletteItem;
  matches: number[];
}

export type PaletteView =
  | { kind: "groups"; groups: { group: PaletteGroup; items: PaletteItem[] }[] }
  | { kind: "ranked"; items: RankedItem[] };

export function rankPalette(items: readonly PaletteItem[], query: string): PaletteView {
  if (query.trim() === "") {
    return {
      kind: "groups",
      groups: PALETTE_GROUPS.map((group) => ({
        group,
        items: items.filter((item) => item.group === group).slice(0, group === "Run" ? RESULT_LIMIT : OTHER_GROUP_LIMIT),
      })).filter((entry) => entry.items.length > 0),
    };
  }
  const scored = items
    .map((item, order) => ({ item, order, score: itemScore(query, item.label, item.keywords) }))
    .filter((entry): entry is { item: PaletteItem; order: number; score: NonNullable<typeof entry.score> } => entry.score !== null);
  scored.sort((a, b) => b.score.score - a.score.score || a.order - b.order);
  return { kind: "ranked", items: scored.slice(0, RESULT_LIMIT).map(({ item, score }) => ({ item, matches: score.matches })) };
}

export const PALETTE_KEYWORDS: Readonly<Record<string, string>> = {
  theme: "theme appearance dark light mode colours colors night",
  settings: "preferences options",
  about: "version acknowledgements credits licences licenses third party open source",
  "editor-mode-next": "editor mode cycle source blocks visual",
  "editor-mode-source": "editor mode plain latex markup raw source",
  "editor-mode-blocks": "editor mode blocks rendered math citations",
  "editor-mode-visual": "editor mode visual word processor rendered hide markup wysiwyg",
  focus: "focus mode dim paragraphs",
  preview: "pdf preview pane",
  "toggle-comment": "comment uncomment percent hide lines disable",
  "zotero-sync": "zotero sync research cards library upload references now",
  "code-block": "code listing source program snippet syntax highlighting lstlisting verbatim",
};

// The palette keywords of a command and its table label, each only when it differs from the label shown.
export function keywordsFor(id: string, label: string): string | undefined {
  const words = [PALETTE_KEYWORDS[id], isCommandId(id) ? commandEntry(id).label : undefined].filter(
    (entry): entry is string => entry !== undefined && entry !== label,
  );
  return words.length > 0 ? words.join(" ") : undefined;
}

// The open project's facts the palette's items are made from.
export interface PaletteFacts {
  missing: readonly string[];
  canClose(path: string): boolean;
  active: string | null;
  dirty: number;
  problems: boolean;
  pdf: boolean;
  researchSpace: boolean;
  researchLabel: string;
  zoteroLinked: boolean;
  documentShown: boolean;
  bibliographyShown: boolean;
  syncShown: boolean;
  // The version-control provider's name, once there is one.
  syncProvider?: string | null;
  updaterEnabled: boolean;
  editorMode: EditorMode;
  dimParagraphs: boolean;
  previewShown: boolean;
  spellcheck: boolean;
  darkTheme: boolean;
  // The layout preset's name, when the layout feature knows it.
  layoutName: string | null;
  sectionAtCursor: string | null;
  includeAtCursor: string | null;
  sections: readonly { path: string; line: number; label: string }[];
  files: readonly { path: string; kind: string }[];
  root: string | null;
  recent: readonly string[];
  openFolder: string;
  chord(id: string): string | null;
}

export interface PaletteActions {
  run(id: string): void;
  keep(path: string): void;
  close(path: string): void;
  showProblems(): void;
  goTo(path: string, line: number): void;
  openFile(path: string): void;
  openProject(path: string): void;
}

const plural = (n: number, one: string) => `${n.toLocaleString("en-US")} ${one}`;

// `extra` holds the items other features add after the project's own (version control).
export function paletteItems(facts: PaletteFacts, actions: PaletteActions, extra: readonly PaletteItem[] = []): PaletteItem[] {
  const items: PaletteItem[] = [];
  const run = (id: string, label: string, detail?: string) => {
    const keywords = keywordsFor(id, label);
    items.push({
      id,
      group: "Run",
      label,
      ...(detail ? { detail } : {}),
      chord: facts.chord(id),
      ...(keywords ? { keywords } : {}),
      run: () => actions.run(id),
    });
  };

  for (const path of facts.missing) {
    items.push({ id: `keep:${path}`, group: "Run", label: `Keep ${path}`, detail: "Save it again from Vask", run: () => actions.keep(path) });
    if (facts.canClose(path)) {
      items.push({ id: `close:${path}`, group: "Run", label: `Close ${path}`, detail: "Moved or deleted outside Vask", run: () => actions.close(path) });
    }
  }

  run("save", "Save all", facts.dirty > 0 ? `${plural(facts.dirty, "unsaved")}` : undefined);
  run("history", "Show file history", facts.active ?? undefined);
  if (facts.problems) items.push({ id: "problems", group: "Run", label: "Show problems", run: () => actions.showProblems() });
  run("build", "Build now");
  run("clean-build", "Clean build files and rebuild");
  run("submission", "Package for arXiv or a journal");
  run("export-docx", "Export as Word document");
  run("export-markdown", "Export as Markdown");
  run("export-html", "Export as HTML");
  run("export-epub", "Export as EPUB");
  run("import-docx", "Import a Word document");
  run("import-markdown", "Import a Markdown file");
  run("cite-zotero", "Cite from Zotero");
  run("capture", "Add to research...");
  if (facts.zoteroLinked) run("zotero-sync", "Sync research with Zotero");
  if (facts.researchSpace) run("research", facts.researchLabel);
  run("document", facts.documentShown ? "Hide document settings" : "Show document settings", facts.layoutName ?? undefined);
  run("bibliography", facts.bibliographyShown ? "Hide bibliography" : "Show bibliography");
  run("sync", facts.syncShown ? "Hide sync panel" : "Show sync panel", facts.syncProvider ?? undefined);

  items.push(...extra);

  run("layout", "Change layout preset", facts.layoutName ?? undefined);
  run("reveal", "Show cursor position in PDF");
  run("equation", "Insert or edit equation");
  run("underline", "Underline");
  run("strikethrough", "Strikethrough");
  run("inline-code", "Code (typewriter text)");
  run("inline-math", "Inline math");
  run("move-block-up", "Move block up");
  run("move-block-down", "Move block down");
  run("code-block", "Insert code block");
  run("symbols", "Insert symbol");
  run("cheatsheet", "Open LaTeX cheat sheet");
  run("guide", "Open Vask Guide");
  run("about", "About Vask and open-source licences");
  if (facts.updaterEnabled) run("check-updates", "Check for updates");
  run("find", "Find in file");
  run("replace", "Replace in file");
  run("project-search", "Find in project");
  run("new-file", "New file");
  run("new-folder", "New folder");
  run("extract-section", "Move section to its own file", facts.sectionAtCursor ?? "Section at the cursor");
  run("inline-file", "Inline included file", facts.includeAtCursor ?? "File on the cursor line");
  run("review-added", "Mark selection as added");
  run("review-deleted", "Mark selection as deleted");
  run("review-comment", "Add a review comment");
  run("review-accept", "Accept all changes in this file");
  run("review-reject", "Reject all changes in this file");
  run("definition", "Go to definition");
  for (const mode of EDITOR_MODES) if (mode.id !== facts.editorMode) run(mode.command, `Switch to ${mode.label} mode`, mode.description);
  const next = EDITOR_MODES.find((mode) => mode.id === nextEditorMode(facts.editorMode));
  run("editor-mode-next", "Switch to the next editor mode", next ? `${next.label} mode` : undefined);
  run("focus", facts.dimParagraphs ? "Stop dimming other paragraphs" : "Dim other paragraphs");
  run("preview", facts.previewShown ? "Hide preview" : "Show preview");
  run("spellcheck", facts.spellcheck ? "Turn off spell check" : "Turn on spell check");
  run("theme", facts.darkTheme ? "Switch to light theme" : "Switch to dark theme");
  run("settings", "Settings");
  run("new-project", "New project");
  run("save-template", "Save project as template");
  run("open-folder", "Open folder");
  run("close-project", "Close project");
  run("benchmark", "Measure preview rendering");
  if (facts.pdf) {
    run("pdf-search", "Find in PDF");
    run("pdf-export", "Export PDF...");
    run("pdf-print", "Print PDF...");
    run("pdf-zoom-in", "Zoom in on PDF");
    run("pdf-zoom-out", "Zoom out of PDF");
    run("pdf-zoom-reset", "Fit PDF to width");
  }

  for (const section of facts.sections) {
    items.push({
      id: `section:${section.path}:${section.line}`,
      group: "Sections",
      label: section.label,
      detail: section.path,
      run: () => actions.goTo(section.path, section.line),
    });
  }
  for (const file of facts.files) {
    if (file.kind === "image") continue;
    items.push({
      id: `file:${file.path}`,
      group: "Files",
      label: file.path,
      ...(file.path === facts.root ? { detail: "root" } : {}),
      run: () => actions.openFile(file.path),
    });
  }
  for (const folder of facts.recent) {
    if (folder.replace(/[/\\]+$/, "") === facts.openFolder.replace(/[/\\]+$/, "")) continue;
    items.push({ id: `recent:${folder}`, group: "Open recent", label: projectName(folder), detail: shortenHome(folder), run: () => actions.openProject(folder) });
  }
  return items;
}
