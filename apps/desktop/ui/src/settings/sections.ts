// The Settings view's sections, its rows' search texts, and what "Restore defaults" resets.
import type { SettingKey } from "./schema";

export type SectionId = "general" | "editor" | "building" | "research" | "zotero" | "shortcuts" | "about";

export const SECTIONS: readonly { id: SectionId; label: string }[] = [
  { id: "general", label: "General" },
  { id: "editor", label: "Editor" },
  { id: "building", label: "Building" },
  { id: "research", label: "Research" },
  { id: "zotero", label: "Zotero" },
  { id: "shortcuts", label: "Keyboard shortcuts" },
  { id: "about", label: "About" },
];

export type RowKey =
  | "theme" | "reopen" | "autosave" | "updates"
  | "fontSize" | "lineHeight" | "width" | "dim" | "fadeWhileTyping" | "inline" | "includedFiles" | "spellcheck" | "spellLanguage"
  | "buildWhileTyping" | "buildDelay" | "tex" | "pandoc"
  | "fetchPreviews" | "captureAnywhere"
  | "zoteroAccount" | "zoteroLibrary" | "zoteroUploads"
  | "about";

export const ROWS: readonly { key: RowKey; section: SectionId; search: string }[] = [
  { key: "theme", section: "general", search: "Appearance theme light dark mode match system colours" },
  { key: "reopen", section: "general", search: "Reopen the last project startup open recent automatically launch" },
  { key: "autosave", section: "general", search: "Save automatically autosave auto save files disk typing focus write" },
  { key: "updates", section: "general", search: "Check for updates automatically software update new version download install upgrade" },
  { key: "fontSize", section: "editor", search: "Text size font size points zoom" },
  { key: "lineHeight", section: "editor", search: "Line spacing line height" },
  { key: "width", section: "editor", search: "Column width wrap line length narrow wide" },
  { key: "dim", section: "editor", search: "Dim other paragraphs focus mode fade" },
  { key: "fadeWhileTyping", section: "editor", search: "Fade the interface while typing hide sidebar toolbar distraction free writing zen chrome" },
  { key: "inline", section: "editor", search: "Editor mode source blocks visual render math and citations inline rendering equations references markup word processor" },
  { key: "includedFiles", section: "editor", search: "Included files input include subfile in place inline link cards sections chapters other files" },
  { key: "spellcheck", section: "editor", search: "Check spelling spell check misspelled" },
  { key: "spellLanguage", section: "editor", search: "Spelling language dictionary English US UK british american babel polyglossia" },
  { key: "buildWhileTyping", section: "building", search: "Build while typing compile automatically live preview" },
  { key: "buildDelay", section: "building", search: "Time between builds delay debounce battery milliseconds" },
  { key: "tex", section: "building", search: "TeX distribution TeX Live MacTeX MiKTeX Tectonic biber pdflatex xelatex lualatex" },
  { key: "pandoc", section: "building", search: "Pandoc templates download install remove Word docx convert" },
  { key: "fetchPreviews", section: "research", search: "Fetch link previews title description preview image readable copy page offline network research links" },
  { key: "captureAnywhere", section: "research", search: "Add to research from any app global shortcut keyboard clipboard capture system wide" },
  { key: "zoteroAccount", section: "zotero", search: "Zotero account connect disconnect API key sync research cards reference manager web library reconnect" },
  { key: "zoteroLibrary", section: "zotero", search: "Zotero library personal group shared collection where to sync" },
  { key: "zoteroUploads", section: "zotero", search: "Upload PDFs and images Zotero storage quota files attachments" },
  { key: "about", section: "about", search: "About version licence licenses open source software acknowledgements credits third party notices" },
];

export const RESTORE_KEYS: Partial<Record<SectionId, readonly SettingKey[]>> = {
  general: ["theme", "reopenLastProject", "autosave", "checkForUpdates"],
  editor: ["editorFontSize", "editorLineHeight", "editorWidth", "dimParagraphs", "fadeWhileTyping", "editorMode", "includedFiles", "spellcheck", "spellLanguage"],
  building: ["buildWhileTyping", "buildDelay"],
  research: ["fetchPreviews", "captureAnywhere"],
  zotero: ["zoteroUploadFiles"],
};

export function normalizeQuery(text: string): string {
  return text.trim().toLowerCase();
}

export function matchesQuery(search: string, query: string): boolean {
  const haystack = search.toLowerCase();
  return query.split(/\s+/).filter(Boolean).every((word) => haystack.includes(word));
}

// The rows matching a query, by section in section order.
export function searchRows(query: string, updaterEnabled: boolean): Map<SectionId, RowKey[]> {
  const result = new Map<SectionId, RowKey[]>();
  for (const section of SECTIONS) {
    const rows = ROWS.filter(
      (row) => row.section === section.id && (row.key !== "updates" || updaterEnabled) && matchesQuery(row.search, query),
    ).map((row) => row.key);
    if (rows.length > 0) result.set(section.id, rows);
  }
  return result;
}
