// The look of the block layer: indentation by list and inset level, widgets, scaffolds and
// the chrome that fades while the user types.
import { EditorView } from "@codemirror/view";

const quiet = "color-mix(in srgb, var(--ink) 3.5%, transparent)";
const selected = "color-mix(in srgb, var(--ink) 5.5%, transparent)";
const strong = "color-mix(in srgb, var(--ink) 82%, var(--bg))";
const faded = "color-mix(in srgb, var(--mute) 70%, var(--bg))";
const offset = "calc(var(--b-list, 0) * 30px + var(--b-inset, 0) * 16px)";

export const blocksTheme = EditorView.theme({
  "&.cm-editor > .cm-scroller": { paddingLeft: "64px", paddingRight: "64px" },
  "&.cm-editor.cm-nested > .cm-scroller": { paddingLeft: "0", paddingRight: "0" },
  ".cm-line.cm-block-line": { "--b-offset": offset, paddingLeft: "var(--b-offset)" },
  ".cm-line.cm-block-item": { textIndent: "-30px" },
  ".cm-line.cm-block-item.cm-block-item-term": { textIndent: "0" },
  ".cm-block-bullet": {
    display: "inline-block", width: "30px", boxSizing: "border-box", paddingRight: "10px", textAlign: "right", whiteSpace: "nowrap",
    textIndent: "0", color: "var(--accent)", fontFamily: "var(--font-ui)", fontVariantNumeric: "tabular-nums", userSelect: "none", cursor: "text",
  },
  ".cm-block-bullet-number": { fontSize: "0.88em", color: "var(--mute)" },
  ".cm-block-term": { fontWeight: "600" },
  ".cm-block-term-gap": { display: "inline-block", width: "0.6em" },
  ".cm-line.cm-block-italic": { fontStyle: "italic" },
  ".cm-line.cm-block-center": { textAlign: "center" },
  ".cm-line.cm-block-right": { textAlign: "right" },
  ".cm-line.cm-block-quote": { borderLeft: "2px solid var(--line)" },
  ".cm-line.cm-block-code": { color: "var(--mute)", fontSize: "0.92em" },
  ".cm-line.cm-block-abstract": { fontSize: "0.95em" },
  ".cm-line.cm-block-math-line": {
    background: `linear-gradient(to right, transparent var(--b-offset), ${quiet} var(--b-offset))`,
    paddingLeft: "calc(var(--b-offset) + 14px)", paddingRight: "14px", color: "var(--ink)",
  },
  ".cm-block-widget": {
    "--b-offset": offset, marginLeft: "var(--b-offset)", fontFamily: "var(--font-ui)", lineHeight: "1.4", cursor: "default", whiteSpace: "normal",
  },
  ".cm-block-head": {
    position: "relative", display: "flex", alignItems: "center", gap: "6px", minHeight: "26px", color: "var(--mute)", fontSize: "var(--text-xs)",
    filter: "opacity(var(--typing-chrome, 1))",
  },
  ".cm-block-caption-line": { display: "flex", gap: "4px", alignItems: "baseline", color: strong, fontSize: "var(--text-xs)" },
  ".cm-block-caption-title": { fontWeight: "600", whiteSpace: "nowrap" },
  ".cm-block-figure-caption": { justifyContent: "center", padding: "6px 0 2px" },
  ".cm-block-preview": { position: "relative", padding: "14px 56px", borderRadius: "8px", textAlign: "center", overflowX: "auto", cursor: "text" },
  ".cm-block-preview.cm-block-selected": { background: selected },
  ".cm-block-preview.cm-block-active": { borderRadius: "8px 8px 0 0", background: quiet },
  ".cm-block-preview .katex-display": { margin: "0" },
  ".cm-block-preview .katex": { fontSize: "1.18em" },
  ".cm-block-number": {
    position: "absolute", right: "14px", top: "50%", transform: "translateY(-50%)", color: "var(--mute)", fontFamily: "var(--font-ui)",
    fontSize: "14px", fontVariantNumeric: "tabular-nums",
  },
  ".cm-block-placeholder": { color: "var(--mute)", fontSize: "var(--text-xs)", padding: "6px 0" },
  ".cm-block-figure": { padding: "8px 0", borderRadius: "8px" },
  ".cm-block-figure.cm-block-selected": { background: selected, outline: "2px solid var(--accent-fill)" },
  ".cm-block-frame": { display: "flex", justifyContent: "center" },
  ".cm-block-picture": { display: "flex", justifyContent: "center", alignItems: "center", minHeight: "40px" },
  ".cm-block-picture-empty, .cm-block-picture-loading": { background: quiet, borderRadius: "6px", minHeight: "120px" },
  ".cm-block-image": { maxWidth: "100%", height: "auto", display: "block" },
  ".cm-inline-field": { outline: "none", borderRadius: "var(--radius-sm)", padding: "0 2px", cursor: "text" },
  ".cm-inline-field:hover, .cm-inline-field:focus": { background: quiet },
  ".cm-inline-field.cm-inline-empty::before": { content: "attr(data-placeholder)", color: "var(--mute)", opacity: "0.75" },
  ".cm-caption-chip": { borderRadius: "var(--radius-sm)", padding: "0 3px", background: "var(--accent-soft)" },
  ".cm-caption-chip-missing": { color: "var(--err)" },
  ".cm-theorem-head": { fontStyle: "normal", marginRight: "0.4em" },
  ".cm-theorem-title": { fontWeight: "700" },
  ".cm-theorem-proof .cm-theorem-title": { fontWeight: "400", fontStyle: "italic" },
  ".cm-theorem-name": { marginLeft: "0.3em" },
  ".cm-theorem-name.cm-block-filled::before": { content: '"("' },
  ".cm-theorem-name.cm-block-filled::after": { content: '")"' },
  ".cm-block-qed": { float: "right", color: "var(--mute)" },
  ".cm-scaffold": { padding: "8px 0", color: "var(--ink)" },
  ".cm-scaffold.cm-block-selected": { background: selected, borderRadius: "8px" },
  ".cm-scaffold-heading": { fontSize: "34px", fontWeight: "600", letterSpacing: "var(--tracking-title)", lineHeight: "1.2" },
  ".cm-scaffold-missing": { color: "var(--mute)" },
  ".cm-scaffold-author": { color: "var(--mute)", marginTop: "6px" },
  ".cm-scaffold-label": { color: "var(--mute)", fontSize: "var(--text-xs)", textTransform: "uppercase", letterSpacing: "0.03em" },
  ".cm-scaffold-entries": { listStyle: "none", margin: "6px 0 0", padding: "0" },
  ".cm-scaffold-entry": { display: "flex", gap: "8px", lineHeight: "24px" },
  ".cm-scaffold-number": { color: "var(--mute)", fontVariantNumeric: "tabular-nums" },
  ".cm-scaffold-empty": { color: "var(--mute)", fontStyle: "italic" },
  ".cm-scaffold-divider": { display: "flex", alignItems: "center", gap: "var(--space-3)" },
  ".cm-scaffold-rule": { flex: "1", borderTop: "1px dashed var(--line)" },
  ".cm-block-show": {
    marginLeft: "8px", font: "var(--text-2xs) var(--font-ui)", color: "var(--mute)", background: "transparent", border: "1px solid var(--line)",
    borderRadius: "var(--radius-sm)", cursor: "pointer", filter: "opacity(var(--typing-chrome, 1))",
  },
  ".cm-heading-number": { color: faded, marginRight: "0.5em", userSelect: "none" },
  ".cm-block-keyboard": { outline: "2px solid var(--accent-fill)", outlineOffset: "2px", borderRadius: "8px" },
});
