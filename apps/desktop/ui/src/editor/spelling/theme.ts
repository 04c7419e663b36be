// Look of the underlines and the suggestion menu.
import { EditorView } from "@codemirror/view";

export const spellTheme = EditorView.baseTheme({
  ".cm-misspelled": {
    textDecoration: "underline dotted var(--err)",
    textDecorationThickness: "1.5px",
    textUnderlineOffset: "4px",
  },
  ".cm-underline .cm-misspelled, u .cm-misspelled": { textUnderlineOffset: "0.45em" },
  ".cm-tooltip:has(> .cm-spellMenu)": { border: "1px solid var(--line)", borderRadius: "var(--radius)", background: "var(--panel)" },
  ".cm-spellMenu": {
    display: "flex",
    flexDirection: "column",
    minWidth: "180px",
    padding: "var(--space-1)",
    fontFamily: "var(--font-ui)",
    fontSize: "var(--text-ui)",
    boxShadow: "var(--shadow-pop)",
  },
  ".cm-spellItem": {
    border: "none",
    background: "transparent",
    color: "var(--ink)",
    font: "inherit",
    textAlign: "left",
    padding: "var(--space-1) var(--space-2)",
    borderRadius: "6px",
    cursor: "pointer",
  },
  ".cm-spellItem:hover": { background: "var(--accent-soft)" },
  ".cm-spellEmpty": { padding: "var(--space-1) var(--space-2)", color: "var(--mute)" },
  ".cm-spellAdd": { borderTop: "1px solid var(--line)", borderRadius: "0 0 6px 6px", color: "var(--mute)", marginTop: "var(--space-1)" },
});
