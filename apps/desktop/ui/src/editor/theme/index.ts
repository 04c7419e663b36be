// The look of the document editor: theme, highlight styles and the source heading marks.
import { syntaxHighlighting } from "@codemirror/language";
import type { Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { codeHighlightStyle, codeHighlighter, latexHighlightStyle } from "./highlight";
import { sourceHeadingMarks } from "./headings";
import { editorTheme } from "./theme";

export { editorTheme } from "./theme";
export { latexHighlightStyle, codeHighlightStyle, codeHighlighter } from "./highlight";
export { sourceHeadingMarks } from "./headings";

export function editorLook(): Extension {
  return [
    editorTheme,
    syntaxHighlighting(latexHighlightStyle),
    syntaxHighlighting(codeHighlighter),
    codeHighlightStyle.module ? EditorView.styleModule.of(codeHighlightStyle.module) : [],
  ];
}
