// The editor theme. Every colour and size is an application CSS variable, so the same rules
// serve the light and the dark appearance.
import { EditorView } from "@codemirror/view";

const uiFont = "var(--font-ui)";

export const editorTheme = EditorView.theme({
  // Layout and caret.
  "&": {
    height: "100%",
    color: "var(--ink)",
    backgroundColor: "transparent",
    fontSize: "var(--text-body)",
  },
  "&.cm-focused": { outline: "none" },
  ".cm-scroller": {
    fontFamily: "var(--font-text)",
    lineHeight: "var(--leading-body)",
    padding: "var(--space-5) var(--space-6) 40vh",
    scrollbarGutter: "stable both-edges",
  },
  ".cm-content": {
    maxWidth: "var(--column-width)",
    margin: "0 auto",
    padding: "0",
    caretColor: "var(--accent)",
    userSelect: "text",
    // The document font is monospaced, so there is no kerning or ligature to lose; without
    // them WebKit lays a line out on its fast text path, about a millisecond a keystroke.
    fontKerning: "none",
    fontVariantLigatures: "none",
  },
  // Wrapped content fills the column whatever its text, so its width needs no widest-line
  // reading: with the flex item's own basis and floor, WebKit measured the preferred widths of
  // every newly drawn line (formulas' tables most of all) before laying them out.
  ".cm-content.cm-lineWrapping": { flexBasis: "0", minWidth: "0" },
  ".cm-line": { padding: "0", transition: "opacity var(--duration-slow) var(--ease-out)" },
  ".cm-cursor, .cm-dropCursor": { borderLeft: "2px solid var(--accent)" },
  "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection":
    { backgroundColor: "var(--accent-soft)" },
  ".cm-dimmed": { opacity: "var(--dim-opacity)" },

  // Math-environment and algorithm marks.
  ".cm-mathEnvironment": { color: "var(--accent)" },
  ".cm-algorithmKeyword, .cm-algorithmKeyword *": {
    color: "var(--code-keyword)",
    fontWeight: "500",
  },

  // Rendered math.
  ".cm-math": { cursor: "text" },
  ".cm-math-inline": { padding: "0 1px" },
  ".cm-math-inline .katex": { fontSize: "1.08em" },
  ".cm-math-empty": {
    fontFamily: uiFont,
    fontSize: "0.8em",
    color: "var(--mute)",
    backgroundColor: "var(--hover)",
    borderRadius: "999px",
    padding: "0 6px",
  },
  ".cm-math-display": { display: "block", textAlign: "center", padding: "var(--space-2) 0" },
  ".cm-math-display .katex-display": { margin: "0" },
  ".cm-math-number": {
    position: "absolute",
    right: "0",
    top: "50%",
    transform: "translateY(-50%)",
    color: "var(--mute)",
    fontSize: "var(--text-xs)",
  },
  // An inline block takes a hanging line's negative indent for its own first line and would
  // draw over the text before it.
  ".cm-nowrap": { display: "inline-block", whiteSpace: "pre", textIndent: "0" },

  // Citation and reference chips.
  ".cm-chip": {
    fontFamily: uiFont,
    fontSize: "0.82em",
    color: "var(--accent)",
    backgroundColor: "var(--accent-soft)",
    borderRadius: "var(--radius-sm)",
    padding: "0 4px",
  },
  ".cm-chip-unresolved": { color: "var(--err)", backgroundColor: "var(--err-soft)" },

  // Preamble bar and the preamble lines of Visual mode.
  ".cm-preamble-bar-label": {
    fontFamily: uiFont,
    fontSize: "var(--text-2xs)",
    fontWeight: "500",
    textTransform: "uppercase",
    letterSpacing: "var(--tracking-label)",
    color: "var(--mute)",
  },
  ".cm-preamble-show": {
    fontFamily: uiFont,
    fontSize: "var(--text-xs)",
    color: "var(--ink)",
    backgroundColor: "var(--panel)",
    border: "1px solid var(--line)",
    borderRadius: "var(--radius-sm)",
    cursor: "pointer",
  },
  "&.cm-visual-mode .cm-preamble-line": {
    fontSize: "var(--text-sm)",
    lineHeight: "1.75",
    color: "var(--mute)",
    fontStyle: "normal",
  },
  "&.cm-visual-mode .cm-preamble-line *": {
    color: "inherit",
    fontStyle: "normal",
    fontWeight: "inherit",
    fontSize: "inherit",
  },
  "&.cm-visual-mode .cm-preamble-clip": {
    whiteSpace: "nowrap",
    overflow: "hidden",
    textOverflow: "ellipsis",
  },
  "&.cm-visual-mode .cm-preamble-note": {
    fontFamily: uiFont,
    fontSize: "75%",
    color: "var(--mute)",
  },
  "&.cm-visual-mode .cm-preamble-banner": {
    color: "transparent",
    backgroundImage: "linear-gradient(var(--line), var(--line))",
    backgroundSize: "100% 1px",
    backgroundPosition: "center",
    backgroundRepeat: "no-repeat",
  },

  // Rendered headings and formats.
  ".cm-rendered-heading": {
    fontFamily: uiFont,
    fontWeight: "600",
    letterSpacing: "var(--tracking-title)",
  },
  ".cm-rendered-heading-0, .cm-rendered-heading-1": { fontSize: "1.6em" },
  ".cm-rendered-heading-2": { fontSize: "1.35em" },
  ".cm-rendered-heading-3": { fontSize: "1.15em" },
  ".cm-rendered-heading-4, .cm-rendered-heading-5": { fontSize: "1.05em" },
  ".cm-source-heading": { fontWeight: "500" },
  ".cm-rendered-bold": { fontWeight: "600" },
  ".cm-rendered-italic": { fontStyle: "italic" },
  ".cm-rendered-underline": { textDecoration: "underline", textUnderlineOffset: "3px" },

  // Review marks.
  ".cm-review-added": {
    color: "var(--ok)",
    textDecoration: "underline",
    textUnderlineOffset: "3px",
    textDecorationColor: "color-mix(in srgb, var(--ok) 55%, transparent)",
  },
  ".cm-review-deleted": { color: "var(--err)", textDecoration: "line-through", opacity: "0.8" },
  ".cm-review-highlight": { backgroundColor: "var(--accent-soft)" },
  ".cm-review-comment": {
    display: "inline-block",
    maxWidth: "24em",
    overflow: "hidden",
    textOverflow: "ellipsis",
    whiteSpace: "nowrap",
    verticalAlign: "bottom",
    fontFamily: uiFont,
    fontSize: "var(--text-xs)",
    color: "var(--accent)",
    backgroundColor: "var(--accent-soft)",
    borderRadius: "999px",
    padding: "0 6px",
  },
  ".cm-review-source": {
    backgroundColor: "color-mix(in srgb, var(--accent-soft) 60%, transparent)",
  },

  // Spelling.
  // Longhands: WebKit drops a text-decoration shorthand that holds a variable.
  ".cm-misspelled": {
    textDecorationLine: "underline",
    textDecorationStyle: "dotted",
    textDecorationColor: "var(--err)",
    textDecorationThickness: "1.5px",
    textUnderlineOffset: "4px",
  },
  ".cm-spellMenu": {
    display: "flex",
    flexDirection: "column",
    minWidth: "180px",
    fontFamily: uiFont,
    fontSize: "var(--text-ui)",
    padding: "var(--space-1)",
  },
  ".cm-spellItem": { borderRadius: "6px", padding: "2px var(--space-2)", cursor: "pointer" },
  ".cm-spellItem:hover": { backgroundColor: "var(--accent-soft)" },
  ".cm-spellAdd": { borderTop: "1px solid var(--line)", color: "var(--mute)" },
  ".cm-spellEmpty": { color: "var(--mute)", padding: "2px var(--space-2)" },

  // Source marks.
  ".cm-heading": { fontFamily: uiFont, fontWeight: "600", fontSize: "1.2em" },
  ".cm-emph": { fontStyle: "italic" },
  ".cm-strong": { fontWeight: "500" },

  // Diagnostics.
  ".cm-lintRange": {
    backgroundImage: "none",
    textDecorationLine: "underline",
    textDecorationStyle: "wavy",
    textUnderlineOffset: "5px",
    textDecorationSkipInk: "none",
  },
  ".cm-lintRange-error": { textDecorationColor: "var(--err)" },
  ".cm-lintRange-warning": { textDecorationColor: "var(--accent)" },
  ".cm-lintRange-info": { textDecorationColor: "var(--line)" },

  // Tooltips.
  ".cm-tooltip": {
    border: "1px solid var(--line)",
    borderRadius: "var(--radius-lg)",
    backgroundColor: "var(--panel)",
    boxShadow: "var(--shadow-pop)",
    color: "var(--ink)",
  },
  ".cm-tooltip-lint": { maxWidth: "420px" },
  ".cm-diagnostic": { fontFamily: uiFont, fontSize: "var(--text-ui)", borderLeft: "none" },
  ".cm-diagnostic-info": { color: "var(--mute)" },
  ".cm-diagnosticAction": {
    color: "var(--on-accent)",
    backgroundColor: "var(--accent-fill)",
    fontWeight: "500",
    borderRadius: "6px",
  },
  ".cm-diagnosticSource": { display: "none" },

  // Completion list.
  ".cm-tooltip.cm-tooltip-autocomplete > ul": {
    fontFamily: uiFont,
    maxHeight: "280px",
    minWidth: "260px",
  },
  ".cm-tooltip.cm-tooltip-autocomplete > ul > li": {
    display: "flex",
    alignItems: "baseline",
    borderRadius: "6px",
  },
  ".cm-tooltip.cm-tooltip-autocomplete > ul > li[aria-selected]": {
    backgroundColor: "var(--accent-soft)",
    color: "var(--ink)",
  },
  ".cm-completionLabel": { fontFamily: "var(--font-text)", fontSize: "var(--text-sm)" },
  ".cm-completionMatchedText": { fontWeight: "600", textDecoration: "none" },
  ".cm-completionDetail": {
    color: "var(--mute)",
    fontSize: "var(--text-xs)",
    fontStyle: "normal",
    overflow: "hidden",
    textOverflow: "ellipsis",
    whiteSpace: "nowrap",
  },
  ".cm-completionKind": {
    marginLeft: "auto",
    color: "var(--mute)",
    fontSize: "var(--text-2xs)",
  },
});
