// The look of the document editor: theme, highlight styles and the source heading marks.
import type { Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { codeHighlightStyle, codeHighlighter, latexHighlightStyle } from "./highlight";
import { sourceHeadingMarks } from "./headings";
import { editorTheme } from "./theme";
import { treeHighlighting } from "./treeHighlight";
import "./variables.css";

export { editorTheme } from "./theme";
export { latexHighlightStyle, codeHighlightStyle, codeHighlighter } from "./highlight";
export { sourceHeadingMarks } from "./headings";
export { highlightTreeRange, treeHighlighting } from "./treeHighlight";

export function editorLook(): Extension {
  return [
    editorTheme,
    treeHighlighting([latexHighlightStyle, codeHighlighter]),
    [latexHighlightStyle.module, codeHighlightStyle.module].map((module) =>
      module ? EditorView.styleModule.of(module) : [],
    ),
  ];
}
