// What the editor theme leaves to the spell checker: the menu's items are buttons drawn as
// plain rows, and the underline keeps clear of an underline the text already has.
import { EditorView } from "@codemirror/view";

export const spellTheme = EditorView.baseTheme({
  ".cm-underline .cm-misspelled, u .cm-misspelled": { textUnderlineOffset: "0.45em" },
  ".cm-spellItem": {
    border: "none",
    background: "transparent",
    color: "var(--ink)",
    font: "inherit",
    textAlign: "left",
  },
  ".cm-spellAdd": { marginTop: "var(--space-1)", borderTop: "1px solid var(--line)" },
});
