// The look of the tools that work on blocks: gutter handles, backdrop and drop line, the block
// menu, the slash menu, code and columns heads, included files and their cards.
import { EditorView } from "@codemirror/view";

const tint = (percent: number) => `color-mix(in srgb, var(--ink) ${percent}%, transparent)`;
const ring = "0 0 0 1.5px var(--accent), 0 0 0 4px var(--accent-soft)";

export const blockToolsTheme = EditorView.theme({
  "&.cm-editor > .cm-scroller": { position: "relative" },
  "& > .cm-scroller.cm-block-narrow": { paddingLeft: "50px", paddingRight: "18px" },
  ".cm-block-gutter": { position: "absolute", zIndex: "3", gap: "2px", alignItems: "center", filter: "opacity(var(--typing-chrome, 1))" },
  ".cm-block-gutter button": {
    display: "flex", alignItems: "center", justifyContent: "center", width: "20px", height: "24px", padding: "0", border: "none",
    borderRadius: "var(--radius-sm)", background: "transparent", color: "var(--mute)", cursor: "pointer",
  },
  ".cm-block-gutter button:hover, .cm-block-gutter-active .cm-block-grip": { background: "var(--hover)", color: "var(--ink)" },
  ".cm-block-grip": { cursor: "grab" },
  ".cm-block-backdrop": { position: "absolute", zIndex: "0", pointerEvents: "none", borderRadius: "var(--radius)", background: tint(2.5) },
  ".cm-block-backdrop.cm-block-backdrop-active": { background: tint(4.5) },
  ".cm-block-drop": { position: "absolute", zIndex: "4", height: "2px", borderRadius: "1px", background: "var(--accent)", pointerEvents: "none" },
  "&.cm-block-dragging, &.cm-block-dragging *": { cursor: "grabbing !important" },
  ".cm-line.cm-block-dragged, .cm-block-widget.cm-block-dragged": { opacity: "var(--dim-opacity)" },

  ".cm-block-menu": {
    position: "fixed", zIndex: "50", minWidth: "220px", maxWidth: "300px", maxHeight: "min(440px, 80vh)", overflowY: "auto", padding: "6px",
    background: "var(--panel)", border: "1px solid var(--line)", borderRadius: "var(--radius-lg)", boxShadow: "var(--shadow-pop)",
    fontFamily: "var(--font-ui)", fontSize: "var(--text-ui)", color: "var(--ink)", outline: "none",
  },
  ".cm-block-menu-title": { padding: "4px 8px 6px", fontSize: "var(--text-2xs)", letterSpacing: "var(--tracking-label)", textTransform: "uppercase", color: "var(--mute)" },
  ".cm-block-menu-item": { display: "flex", alignItems: "center", gap: "8px", padding: "5px 8px", borderRadius: "6px", cursor: "default", outline: "none" },
  ".cm-block-menu-item:focus, .cm-block-menu-item:focus-within, .cm-block-menu-open": { background: tint(6) },
  ".cm-block-menu-label": { flex: "1", whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" },
  ".cm-block-menu-keys, .cm-block-menu-hint": { color: "var(--mute)", fontSize: "var(--text-xs)" },
  ".cm-block-menu-danger": { color: "var(--err)" },
  ".cm-block-menu-item[aria-disabled=true]": { opacity: "var(--dim-opacity)" },
  ".cm-block-menu-side": { display: "flex", color: "var(--mute)" },
  ".cm-block-menu-separator": { height: "1px", margin: "5px 4px", background: "var(--line)" },
  ".cm-block-menu-field": { flexDirection: "column", alignItems: "stretch", gap: "4px" },
  ".cm-block-menu-input": {
    font: "inherit", fontSize: "var(--text-sm)", padding: "4px 6px", border: "1px solid var(--line)", borderRadius: "var(--radius-sm)",
    background: "var(--bg)", color: "var(--ink)", outline: "none",
  },
  ".cm-block-menu-input:focus": { boxShadow: ring },
  ".cm-block-menu-caption": { padding: "4px 8px 2px", fontSize: "var(--text-2xs)", color: "var(--mute)" },
  ".cm-block-segments": { display: "flex", gap: "2px", margin: "2px 8px 4px", padding: "2px", borderRadius: "var(--radius)", background: "var(--side)" },
  ".cm-block-segment": {
    flex: "1", font: "inherit", fontSize: "var(--text-xs)", padding: "3px 6px", border: "none", borderRadius: "5px", background: "transparent",
    color: "var(--mute)", outline: "none",
  },
  ".cm-block-segment-on": { background: "var(--panel)", color: "var(--ink)", boxShadow: "0 1px 2px #0000001a" },
  ".cm-block-segment:focus-visible": { boxShadow: ring },
  ".cm-block-menu-check": { display: "inline-flex", width: "12px", color: "var(--accent)" },
  ".cm-block-switch": { position: "relative", width: "26px", height: "15px", borderRadius: "8px", background: "var(--line)", flex: "none" },
  ".cm-block-switch::after": { content: '""', position: "absolute", top: "2px", left: "2px", width: "11px", height: "11px", borderRadius: "50%", background: "var(--panel)" },
  ".cm-block-switch-on": { background: "var(--accent-fill)" },
  ".cm-block-switch-on::after": { left: "13px" },

  ".cm-code-head": { display: "flex", alignItems: "center", gap: "10px", padding: "10px 0 6px" },
  ".cm-code-language": {
    display: "inline-flex", alignItems: "center", gap: "4px", height: "22px", padding: "0 7px 0 8px", border: "none", borderRadius: "6px",
    background: tint(5.5), color: "var(--ink)", fontFamily: "var(--font-ui)", fontSize: "var(--text-xs)", fontWeight: "500", cursor: "pointer",
  },
  ".cm-code-language:hover": { background: tint(6) },
  ".cm-code-language-arrow": { display: "inline-flex", color: "var(--mute)" },
  ".cm-code-caption": { flex: "1", minWidth: "0" },
  ".cm-code-numbers": {
    display: "inline-flex", alignItems: "center", justifyContent: "center", width: "24px", height: "22px", padding: "0", border: "none",
    borderRadius: "6px", background: "transparent", color: "var(--mute)", cursor: "pointer",
  },
  ".cm-code-numbers-on": { color: "var(--accent)", background: "var(--accent-soft)" },
  ".cm-code-language-menu": { width: "200px", minWidth: "200px", maxHeight: "min(340px, 60vh)" },
  ".cm-columns-head": { display: "flex", alignItems: "center", gap: "8px", padding: "6px 0 4px" },
  ".cm-columns-count": { display: "inline-flex", gap: "2px", padding: "2px", borderRadius: "7px", background: "var(--side)" },
  ".cm-columns-option": {
    minWidth: "24px", height: "20px", padding: "0 6px", border: "none", borderRadius: "5px", background: "transparent", color: "var(--mute)",
    fontFamily: "var(--font-ui)", fontVariantNumeric: "tabular-nums", cursor: "pointer",
  },
  ".cm-columns-option-on": { background: "var(--panel)", color: "var(--ink)", boxShadow: "0 1px 2px #0000001a" },
  ".cm-code-language:focus-visible, .cm-code-numbers:focus-visible, .cm-columns-option:focus-visible": { outline: "none", boxShadow: ring },

  ".cm-include": { margin: "10px 0 6px" },
  ".cm-include-path": {
    display: "flex", alignItems: "center", gap: "8px", height: "20px", marginBottom: "6px", fontFamily: "var(--font-ui)", fontSize: "12px",
    color: "color-mix(in srgb, var(--mute) 70%, var(--bg))", filter: "opacity(var(--typing-chrome, 1))", cursor: "default",
  },
  ".cm-include-icon": { display: "inline-flex" },
  ".cm-include-body": { paddingLeft: "18px", borderLeft: "2px solid var(--line)" },
  ".cm-include-body > .cm-editor > .cm-scroller": { paddingLeft: "72px", marginLeft: "-72px", overflow: "visible" },
  ".cm-include-body .cm-content": { maxWidth: "none" },
  ".cm-include-fallback": { padding: "6px 0", color: "var(--mute)", fontFamily: "var(--font-ui)", fontSize: "var(--text-xs)" },
  ".cm-include-open": { border: "none", padding: "0", background: "none", color: "var(--accent)", fontWeight: "500", fontFamily: "var(--font-ui)", fontSize: "var(--text-xs)", cursor: "pointer" },
  ".cm-include-card": {
    display: "flex", alignItems: "center", gap: "12px", margin: "3px 0", padding: "10px 12px", borderRadius: "8px", background: tint(3.5),
    fontFamily: "var(--font-ui)", cursor: "pointer",
  },
  ".cm-include-card:hover, .cm-include-card.cm-block-selected": { background: tint(5.5) },
  ".cm-include-card.cm-block-selected": { boxShadow: "0 0 0 1.5px var(--accent)" },
  ".cm-include-card-icon": { display: "inline-flex", color: "var(--mute)" },
  ".cm-include-card-text": { display: "flex", flexDirection: "column", flex: "1", minWidth: "0" },
  ".cm-include-card-title": { fontWeight: "500", whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" },
  ".cm-include-card-detail": { fontSize: "12px", color: "var(--mute)", whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" },
  ".cm-include-missing .cm-include-card-title": { color: "var(--mute)" },
  ".cm-include-card-chevron": { display: "inline-flex", color: "var(--mute)" },
  ".cm-pdf-thumb": { width: "38px", height: "50px", alignItems: "center", justifyContent: "center", flex: "none", overflow: "hidden" },
  ".cm-pdf-thumb-filled": { background: "#fff", borderRadius: "3px", boxShadow: "0 0 0 1px var(--line)" },
  ".cm-pdf-image": { width: "100%", height: "100%", objectFit: "cover", objectPosition: "top" },
  ".cm-inactive-banner": {
    display: "flex", flexWrap: "wrap", alignItems: "center", gap: "4px 10px", margin: "4px 0 14px", padding: "8px 12px", borderRadius: "8px",
    background: tint(3.5), color: "var(--mute)", fontFamily: "var(--font-ui)", fontSize: "12.5px",
  },
  ".cm-inactive-name": { fontFamily: "var(--font-text)", fontSize: "11.5px" },
  ".cm-inactive-link": { marginLeft: "auto", border: "none", background: "none", padding: "0", color: "var(--accent)", fontWeight: "500", fontFamily: "var(--font-ui)", fontSize: "12.5px", cursor: "pointer" },
  ".cm-inactive-link:hover": { textDecoration: "underline" },
  ".cm-inactive-link:focus-visible": { outline: "none", boxShadow: ring },

  ".cm-tooltip.cm-slash": { padding: "0", border: "none", background: "transparent" },
  // The list kept between openings, laid out but out of sight; inherited styles as a
  // tooltip's, so that showing it restyles none of its rows.
  ".cm-slash-idle": { color: "var(--ink)" },
  // Rows in block layout, the icon set beside the text: nested flex boxes made a query
  // keystroke's relayout of the rows cost a few milliseconds. The list itself is one flex
  // column that shows the rows by their `order`, so that a query letter moves none.
  ".cm-slash-list": {
    display: "flex", flexDirection: "column", gap: "1px",
    position: "relative", width: "300px", maxHeight: "340px", overflowY: "auto", padding: "6px", boxSizing: "content-box",
    fontFamily: "var(--font-ui)", fontSize: "13px", background: "var(--panel)", border: "1px solid var(--line)", borderRadius: "var(--radius-lg)",
    boxShadow: "var(--shadow-pop)",
  },
  ".cm-slash-list > *": { flex: "none" },
  ".cm-slash-list > [hidden]": { display: "none" },
  ".cm-slash-item": { position: "relative", minHeight: "28px", padding: "6px 8px 6px 46px", borderRadius: "6px", lineHeight: "1.4", cursor: "pointer" },
  ".cm-slash-item[aria-selected=true]": { background: tint(6) },
  ".cm-slash-icon": {
    position: "absolute", left: "8px", top: "50%", marginTop: "-14px", width: "28px", height: "28px", boxSizing: "border-box", padding: "5px",
    border: "1px solid var(--line)", borderRadius: "6px", background: "var(--panel)", color: "color-mix(in srgb, var(--ink) 82%, var(--bg))",
  },
  ".cm-slash-icon svg": { display: "block" },
  ".cm-slash-text, .cm-slash-label": { display: "block" },
  ".cm-slash-detail": { display: "block", fontSize: "12px", color: "var(--mute)", whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" },
  ".cm-slash-section": { fontSize: "11.5px", color: "var(--mute)", padding: "4px 8px 6px" },
  ".cm-slash-empty": { padding: "6px 8px", color: "var(--mute)" },
});
